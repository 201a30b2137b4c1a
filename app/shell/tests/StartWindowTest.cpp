/*
 * Checks the news panel and the start window against settings, a local HTTP server and files in a
 * temporary folder. The news tests route a list and its pictures on the server, start a query, run
 * the event loop until it ends, and then look at the item shown, the timer and the addresses a
 * click hands over. The start window tests write the recent files into the settings first and open
 * the window after that. Hooks set on a class outlive the test that set them, so the fixtures
 * clear them in TearDown. The moc include at the end is needed because UrlCatcher declares
 * Q_OBJECT in a .cpp file.
 */
#include "ShellTestSupport.h"

#include "FakeHttpServer.h"
#include "panes/ButtonLayer.h"
#include "panes/TextLayers.h"
#include "plist/PropertyList.h"
#include "shell/MainMenu.h"
#include "shell/MyDocumentController.h"
#include "shell/NewsAndTutorialsLayer.h"
#include "shell/StartupWindowController.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QDesktopServices>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;
using TestSupport::HttpRequest;

namespace {

// Takes the addresses handed to the desktop instead of starting a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Registers this object for three schemes. Qt calls the handler by its name as text, so the
    // slot has to keep the name "open" and take one QUrl, or the addresses would not arrive here.
    UrlCatcher()
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        // The handlers belong to the process, not to this object, so the same three schemes are
        // given back before it goes.
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // In the order of opening; the tests clear it before each step so that a size of 1 speaks for
    // that step alone.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Encodes a 40 by 30 picture of one colour in memory. The buffer writes straight into the byte
// array, which is complete once save() returns.
QByteArray png(QColor color)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Wraps a value as an XML property list under status 200. The encoder's result is dereferenced
// unchecked, so callers must pass values a property list can hold, such as the lists of string
// maps used here.
HttpReply plistReply(const QVariant& plist)
{
    return HttpReply::text(200, *PropertyList::dataFromPropertyList(plist, PropertyList::Format::Xml), "application/xml");
}

// Runs the event loop in turns of at most 20 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so one that came true in the last turn still counts.
bool waitUntil(const std::function<bool()>& done, int ms = TestSupport::HangGuardMs)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Points a news layer at a server of its own. The layer is declared after the server and is
// therefore destroyed before it.
class NewsTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_server.listen());
        // Comes after listen(), because the address written to the settings has to name the
        // running server. Tests that need another address overwrite this key.
        defaults().setObject(m_server.url(QStringLiteral("/news.plist")).toString(), NewsAndTutorialsLayer::NewsListURLKey);
        // The hook is static and captures this fixture, so it must be cleared before the fixture
        // goes.
        NewsAndTutorialsLayer::setURLOpenerForTesting([this](const QUrl& url) { m_opened << url; });
        m_news.setFrame(QRectF(0, 0, 440, 270));
    }
    void TearDown() override
    {
        NewsAndTutorialsLayer::setURLOpenerForTesting({});
        // Undoes the 300 ms that the error test sets for the whole class.
        NewsAndTutorialsLayer::setTransferTimeoutForTesting(0);
        // The default locale is shared by the process, and the slideshow test switches it to
        // German.
        QLocale::setDefault(QLocale::system());
        ShellTest::TearDown();
    }
    QVariantMap item(int n, const QString& picture, const QString& url = {})
    {
        return {{QStringLiteral("title"), QStringLiteral("Item %1").arg(n)},
                {QStringLiteral("description"), QStringLiteral("About %1").arg(n)},
                {QStringLiteral("thumbnailurl"), m_server.url(picture).toString()},
                {QStringLiteral("url"), url.isEmpty() ? QStringLiteral("https://example.org/%1").arg(n) : url}};
    }
    // Sends the release of the mouse at a point inside the 440 by 270 frame that SetUp gives the
    // layer.
    void click() { m_news.mouseUp(QPointF(100, 100), true, false); }
    // Waits for the end of the query, good or bad. A true result does not mean that news arrived,
    // so callers check hasError() or the item as well.
    bool loaded()
    {
        return waitUntil([this] { return !m_news.isQuerying(); });
    }
    // Gives an empty string when no item is shown, so a comparison fails instead of the test
    // crashing.
    QString shownTitle() const
    {
        auto* layer = m_news.currentItemLayer();
        return layer ? layer->newsDictionary().value(QStringLiteral("title")).toString() : QString();
    }

    FakeHttpServer m_server;
    NewsAndTutorialsLayer m_news;
    QList<QUrl> m_opened;
};

} // namespace

TEST_F(NewsTest, ItemsShowInTurnAndSkipAPictureThatCannotBeRead)
{
    m_server.route("GET", QStringLiteral("/p0.png"), HttpReply::text(200, png(Qt::red), "image/png"));
    m_server.route("GET", QStringLiteral("/p1.png"), HttpReply::text(200, png(Qt::green), "image/png"));
    m_server.route("GET", QStringLiteral("/p2.png"), HttpReply::text(200, png(Qt::blue), "image/png"));
    m_server.route("GET", QStringLiteral("/bad.png"), HttpReply::text(404, "<html>missing</html>", "text/html"));
    m_server.route("GET", QStringLiteral("/news.plist"),
                   plistReply(QVariantList{item(0, QStringLiteral("/p0.png")), item(1, QStringLiteral("/p1.png")),
                                           item(2, QStringLiteral("/p2.png"))}));
    // Has to be set before the query starts: the request carries the language, and "de" is looked
    // for in it below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_news.startQuery();
    EXPECT_TRUE(m_news.isQuerying());
    EXPECT_NE(m_news.progressIndicator(), nullptr);
    click(); // while loading: nothing
    ASSERT_TRUE(loaded());
    ASSERT_FALSE(m_server.requests().isEmpty());
    EXPECT_EQ(m_server.requests().first().query.queryItemValue(QStringLiteral("lng")), QStringLiteral("de"));
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_news.progressIndicator(), nullptr);
    ASSERT_NE(m_news.slideshowTimer(), nullptr);
    EXPECT_TRUE(m_news.slideshowTimer()->isActive());
    EXPECT_EQ(m_news.slideshowTimer()->interval(), 10000);
    // Starts with the item shown after loading and adds one title for each of three steps. The
    // timer's handler is called directly, so nobody waits the ten seconds: 0, 1, 2, and the third
    // step wraps round to 0.
    QStringList shown{shownTitle()};
    for (int i = 0; i < 3; ++i) {
        m_news.nextTimerFired();
        shown << shownTitle();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Item 0"), QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 0")}));
    // The steps ended on item 0 again, so its address is the one to be opened.
    click();
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/0"))});

    // A picture that is an error page is skipped: the list finishes and the item is passed over.
    m_server.route("GET", QStringLiteral("/news.plist"),
                   plistReply(QVariantList{item(0, QStringLiteral("/p0.png")), item(1, QStringLiteral("/bad.png")),
                                           item(2, QStringLiteral("/p2.png"), QStringLiteral("file:///etc/passwd"))}));
    // Drops the requests of the first query, so that the count of "/bad.png" below belongs to the
    // second one.
    m_server.clearRequests();
    m_news.startQuery();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(m_news.hasError());
    // The unreadable picture still counts: three items give 3.
    EXPECT_EQ(m_news.newsImagesCount(), 3);
    int badRequests = 0;
    // Each comparison adds 1 or 0. A sum of one shows that the failed picture was asked for and
    // not tried again.
    for (const HttpRequest& request : m_server.requests())
        badRequests += request.path == QStringLiteral("/bad.png");
    EXPECT_EQ(badRequests, 1);
    // One step from item 0 lands on item 2, since item 1 has no picture to show.
    m_news.nextTimerFired();
    EXPECT_EQ(shownTitle(), QStringLiteral("Item 2"));
    // A file address is never opened.
    m_opened.clear();
    click();
    EXPECT_TRUE(m_opened.isEmpty());
}

// Runs four bad answers through the same layer, one after the other, and expects the same state
// after each: error text, no progress indicator, no item, no running timer.
TEST_F(NewsTest, AnythingButAListOfItemsShowsTheErrorText)
{
    // Lets the stalled case end by the layer's own time-out and not by the guard in waitUntil().
    NewsAndTutorialsLayer::setTransferTimeoutForTesting(300);
    struct Case
    {
        const char* name;
        HttpReply reply;
    };
    HttpReply stalled;
    stalled.stall = true;
    const QList<Case> cases = {
        {"empty array", plistReply(QVariantList{})},
        {"html page", HttpReply::text(200, "<html><body>Oops</body></html>", "text/html")},
        {"server error", HttpReply::text(500, "")},
        {"time-out", stalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.route("GET", QStringLiteral("/news.plist"), c.reply);
        m_news.startQuery();
        ASSERT_TRUE(loaded());
        EXPECT_TRUE(m_news.hasError());
        EXPECT_NE(m_news.errorTextLayer(), nullptr);
        EXPECT_EQ(m_news.progressIndicator(), nullptr);
        EXPECT_EQ(m_news.currentItemLayer(), nullptr);
        // No query has succeeded here, so there may be no timer yet. A missing timer and a stopped
        // one are both right.
        EXPECT_TRUE(!m_news.slideshowTimer() || !m_news.slideshowTimer()->isActive());
        click();
        EXPECT_TRUE(m_opened.isEmpty());
    }
}

// Separates a missing address, which is no error, from two that are refused: plain http to another
// host, and ftp.
TEST_F(NewsTest, NoUsableAddressSendsNothing)
{
    // No address at all (a new user's first launch) is no failure: the panel stays calm.
    for (const QString& setting : {QString(), QStringLiteral("http://news.example.org/news.plist"), QStringLiteral("ftp://127.0.0.1/x")}) {
        SCOPED_TRACE(setting.toStdString());
        defaults().setObject(setting, NewsAndTutorialsLayer::NewsListURLKey);
        m_news.startQuery();
        // Checked without running the event loop, so the refusal has to happen inside startQuery()
        // itself.
        EXPECT_FALSE(m_news.isQuerying());
        EXPECT_EQ(m_news.hasError(), !setting.isEmpty());
        EXPECT_EQ(m_news.errorTextLayer() != nullptr, !setting.isEmpty());
        EXPECT_EQ(m_news.progressIndicator(), nullptr);
        EXPECT_TRUE(!m_news.slideshowTimer() || !m_news.slideshowTimer()->isActive());
    }
    // Gives a request that was queued by mistake the chance to go out. SetUp had stored this
    // server's address, so a query that still used the old setting would be seen here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// Loads a good list first, so that there is a running slideshow for the second, pictureless list
// to stop.
TEST_F(NewsTest, NoPictureAtAllShowsTheErrorTextAndStopsTheSlideshow)
{
    m_server.route("GET", QStringLiteral("/p0.png"), HttpReply::text(200, png(Qt::red), "image/png"));
    m_server.route("GET", QStringLiteral("/bad.png"), HttpReply::text(404, "<html>missing</html>", "text/html"));
    m_server.route("GET", QStringLiteral("/news.plist"), plistReply(QVariantList{item(0, QStringLiteral("/p0.png"))}));
    m_news.startQuery();
    ASSERT_TRUE(loaded());
    // Must stop the test when it fails, because the timer is used without a further check from
    // here on.
    ASSERT_NE(m_news.slideshowTimer(), nullptr);
    ASSERT_TRUE(m_news.slideshowTimer()->isActive());

    // Routes the same path again, so the next query gets this list in place of the first.
    m_server.route("GET", QStringLiteral("/news.plist"),
                   plistReply(QVariantList{item(0, QStringLiteral("/bad.png")), item(1, QStringLiteral("/bad.png"))}));
    m_news.startQuery();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(m_news.hasError());
    EXPECT_NE(m_news.errorTextLayer(), nullptr);
    EXPECT_EQ(m_news.currentItemLayer(), nullptr);
    EXPECT_FALSE(m_news.slideshowTimer()->isActive());
}

namespace {

// Gives each test a document controller and a folder for its databases. Errors are collected in
// m_errors instead of being shown, so a test can count them.
class StartWindowTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        m_controller->setErrorPresenterForTesting([this](const Error& error, QWidget*) { m_errors.append(error); });
    }
    void TearDown() override
    {
        // The controller goes before the base class runs its clean-up, which then also deletes
        // objects the controller left to deleteLater().
        m_controller.reset();
        ShellTest::TearDown();
    }
    // Creates a file with missing parent folders, such as ".Trash". Its content is the single byte
    // "x", so it exists but is no database that could be opened.
    QString file(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    // Replaces the whole stored list. The order counts: the first path is taken as the newest.
    void setRecent(const QStringList& paths)
    {
        QVariantList list;
        for (const QString& p : paths)
            list << p;
        defaults().setObject(list, MyDocumentController::RecentDocumentsKey);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MyDocumentController> m_controller;
    QList<Error> m_errors;
};

} // namespace

TEST_F(StartWindowTest, TheFourNewestRecentDatabasesShowAsTilesOutsideTheTrash)
{
    StartupWindowController* start = m_controller->startupWindowController();
    // An empty list comes first, to see the text that stands in for the tiles.
    setRecent({});
    start->open();
    ASSERT_NE(start->noRecentTreesFoundTextLayer(), nullptr);
    EXPECT_DOUBLE_EQ(start->noRecentTreesFoundTextLayer()->opacity(), 0.5);
    EXPECT_TRUE(start->recentFileLayers().empty());
    // The sync organizer button follows whether the organizer can open; the newsletter is not offered
    // without a service.
    EXPECT_EQ(start->showSyncOrganizerButtonLayer()->enabled(), m_controller->canOpenSyncOrganizerWindow());
    EXPECT_TRUE(start->newsletterSubscriptionButton()->isHidden());

    QStringList paths;
    // Put in front of the six others, so it would take the first tile if files in the trash were
    // not left out.
    paths << file(QStringLiteral(".Trash/Old.gnrpkg"));
    for (int i = 0; i < 6; ++i)
        paths << file(QStringLiteral("Tree %1.gnrpkg").arg(i));
    setRecent(paths);
    // Closed and opened again so that the window takes up the new list.
    start->close();
    start->open();
    EXPECT_EQ(start->noRecentTreesFoundTextLayer(), nullptr);
    const auto& tiles = start->recentFileLayers();
    // Seven paths less the one in the trash leave six, of which four are shown.
    ASSERT_EQ(tiles.size(), 4u);
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        // The shift by one steps over the trash entry: tile 0 is "Tree 0" at index 1, tile 3 is
        // "Tree 3" at index 4.
        EXPECT_EQ(tiles[k]->filePath(), paths.at(qsizetype(k) + 1));
        if (k > 0) {
            // A distance of 34 with tiles 30 high leaves a gap of 4.
            EXPECT_DOUBLE_EQ(tiles[k - 1]->frame().y() - tiles[k]->frame().y(), 34.0);
        }
        EXPECT_DOUBLE_EQ(tiles[k]->frame().height(), 30.0);
    }
    EXPECT_TRUE(start->appVersionLayer()->string().contains(QCoreApplication::applicationVersion()));
    // The background picture fills the window behind everything.
    EXPECT_FALSE(start->containerLayer()->contents().isNull());
}

TEST_F(StartWindowTest, ADeletedOrBrokenDatabaseLeavesTheWindowOpen)
{
    StartupWindowController* start = m_controller->startupWindowController();
    // Just a path; no file is made there. The other one exists but cannot be read as a database.
    const QString gone = m_dir.filePath(QStringLiteral("Gone.gnrpkg"));
    const QString broken = file(QStringLiteral("Broken.gnrsql"));
    setRecent({gone, broken});
    start->open();
    ASSERT_EQ(start->recentFileLayers().size(), 2u);
    // Clicking the tile of the missing file must neither report an error nor close the window.
    start->recentFileLayers()[0]->mouseUp(QPointF(5, 5), true, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_errors.isEmpty());
    EXPECT_TRUE(start->isVisible());
    // The broken file does report one error, and no document may be left behind in the controller.
    start->openDocumentAtPath(broken);
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(start->isVisible());
    EXPECT_TRUE(m_controller->documents().empty());
}

TEST_F(StartWindowTest, TheGuideAndTheSupportPagesOpenFromTheHelpMenuAndTheStartWindow)
{
    UrlCatcher catcher;
    QMainWindow window;
    MainMenu::install(&window, nullptr);
    // Finds an action by its object name; null when the menu bar has none of that name.
    const auto item = [&](const char* name) {
        return window.menuBar()->findChild<QAction*>(QString::fromLatin1(name));
    };
    QMenu* help = nullptr;
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        if (menu->actions().contains(item("_MainMenu_About")))
            help = menu;
    ASSERT_NE(help, nullptr);

    struct Page { const char* action; const char* path; };
    const Page pages[] = {
        {"_MainMenu_SendFeedback", "/support/"},
        {"_MainMenu_FAQs", "/support/"},
        {"_MainMenu_VideoTutorials", "/support/videos.html"},
    };
    // Without the maker's site the three pages are offered disabled and open nothing.
    Q_EMIT help->aboutToShow();
    // The signal sent by hand stands for the user opening the menu, which is when the items are
    // brought up to date.
    for (const Page& page : pages) {
        ASSERT_NE(item(page.action), nullptr) << page.action;
        EXPECT_FALSE(item(page.action)->isEnabled()) << page.action;
        // Triggering a disabled action does nothing in Qt, so no address may reach the catcher.
        item(page.action)->trigger();
    }
    EXPECT_TRUE(catcher.opened.isEmpty());

    defaults().setObject(QStringLiteral("https://site.example.org/start"), StartupWindowController::SupportSiteURLKey);
    Q_EMIT help->aboutToShow();
    for (const Page& page : pages) {
        SCOPED_TRACE(page.action);
        EXPECT_TRUE(item(page.action)->isEnabled());
        catcher.opened.clear();
        item(page.action)->trigger();
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(catcher.opened.first(), QUrl(QStringLiteral("https://site.example.org") + QLatin1String(page.path)));
    }

    // The guide: the shipped page, copied into the temporary folder so that a browser can open it.
    QFile shipped(MyDocumentController::quickstartGuideResourcePath());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << shipped.fileName().toStdString();
    const QByteArray guide = shipped.readAll();
    EXPECT_TRUE(guide.contains("<html")) ;
    catcher.opened.clear();
    item("_MainMenu_QuickStartGuide")->trigger();
    ASSERT_EQ(catcher.opened.size(), 1);
    ASSERT_TRUE(catcher.opened.first().isLocalFile());
    const QString copy = catcher.opened.first().toLocalFile();
    // The copy has to lie in the controller's own temporary folder, or the purge at the end would
    // not reach it.
    EXPECT_TRUE(copy.startsWith(m_controller->temporaryFolder()));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), guide);

    // The start window's manual button opens the same guide.
    StartupWindowController* start = m_controller->startupWindowController();
    start->open();
    ASSERT_TRUE(start->showManualButtonLayer()->enabled());
    catcher.opened.clear();
    start->showManualButtonLayer()->callActionOnTarget();
    // The button's action need not have run when the call returns, so the event loop is given time
    // for it.
    EXPECT_TRUE(waitUntil([&] { return !catcher.opened.isEmpty(); }, TestSupport::HangGuardMs));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_TRUE(catcher.opened.first().isLocalFile());
    EXPECT_TRUE(m_errors.isEmpty());
    start->close();
    // Gone at quit with the rest of the temporary files.
    m_controller->purgeTemporaryFiles();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

#include "StartWindowTest.moc"
