// The start window with news and recent databases, the date-formats pane, and the GEDCOM import
// report over a database window, as PNGs for a person to look at.
#include "../ShellTestSupport.h"

#include <TestSupport.h>

#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "VanPreferencePane.h"
#include "gedcom/GedcomImporter.h"
#include "foundation/StringTables.h"
#include "model/DateParser.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "plist/PropertyList.h"
#include "model/BaseObject.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "shell/GedcomImporterWarningSheet.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowTitleBarButton.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/NewsAndTutorialsLayer.h"
#include "shell/PreferencePanes.h"
#include "shell/StartupWindowController.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>
#include <QApplication>

using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;

namespace {

// Creates the artifact directory on each call, because QImage::save does not create missing
// directories. mkpath also succeeds when the directory is already there, so repeated calls do no
// harm. SHELL_ARTIFACTS_DIR has to expand to a string literal, since it is joined to "/" at
// compile time.
QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(SHELL_ARTIFACTS_DIR));
    return QStringLiteral(SHELL_ARTIFACTS_DIR "/") + name;
}

// A cheap check that something was really painted: it samples every third pixel in both
// directions, so a 320 by 180 image costs 107 × 60 = 6420 lookups. A window in one flat colour
// gives 1 and a null image gives 0, both below every threshold used here.
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Builds the news thumbnail in memory, so the test needs no image file. The gradient fill covers
// the whole rectangle, which matters because a new QImage starts with undefined pixels.
QByteArray picture()
{
    QImage image(320, 180, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 180);
    gradient.setColorAt(0, QColor(70, 120, 180));
    gradient.setColorAt(1, QColor(200, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Finding parish records"));
    // The painter has to let go of the image before it is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives each test a fresh controller and a temporary directory. The tests open real windows and
// wait for them to be exposed, so they are skipped where DISPLAY is unset or empty.
class DatabaseScreensTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // A skip here keeps the test body from running, but TearDown still runs, then with a null
        // m_controller, on which reset() does nothing.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        ASSERT_TRUE(m_dir.isValid());
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
    }
    void TearDown() override
    {
        // The tests leave documents with unsaved edits behind. The canned DontSave answer must be
        // in place before the controller is destroyed, so that no close question can wait for a
        // user, and it is cleared afterwards so that it does not leak into other tests.
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        m_controller.reset();
        MyDocument::setCloseQuestionForTesting({});
        ShellTest::TearDown();
    }
    QTemporaryDir m_dir;
    std::unique_ptr<MyDocumentController> m_controller;
};

} // namespace

TEST_F(DatabaseScreensTest, TheStartWindowWithNewsAndRecentDatabases)
{
    // The news list and its thumbnail both come from this local server, so the result does not
    // depend on the network. Both routes and the defaults entry are set before the window opens
    // and starts to query.
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", QStringLiteral("/p.png"), HttpReply::text(200, picture(), "image/png"));
    const QVariantList items{QVariantMap{{QStringLiteral("title"), QStringLiteral("Finding parish records")},
                                         {QStringLiteral("description"), QStringLiteral("Where baptisms and marriages were written down")},
                                         {QStringLiteral("thumbnailurl"), server.url(QStringLiteral("/p.png")).toString()},
                                         {QStringLiteral("url"), QStringLiteral("https://example.org/parish")}}};
    server.route("GET", QStringLiteral("/news.plist"),
                 HttpReply::text(200, *PropertyList::dataFromPropertyList(items, PropertyList::Format::Xml), "application/xml"));
    // Points the news layer at the local list instead of its usual address.
    defaults().setObject(server.url(QStringLiteral("/news.plist")).toString(), NewsAndTutorialsLayer::NewsListURLKey);
    QVariantList recent;
    for (const char* name : {"Miller Family", "Schmidt und Weber", "Our Ancestors", "Old Research"}) {
        const QString path = m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".gnrpkg"));
        // Each recent entry is an empty directory that exists on disk, so the list holds four real
        // paths.
        QDir().mkpath(path);
        recent << path;
    }
    defaults().setObject(recent, MyDocumentController::RecentDocumentsKey);

    StartupWindowController* start = m_controller->startupWindowController();
    start->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(start->window(), TestSupport::HangGuardMs));
    // hasError() is only worth asking once the query has ended, hence the wait before the check.
    ASSERT_WAIT_FOR(!start->newsAndTutorialsLayer()->isQuerying(), TestSupport::HangGuardMs);
    EXPECT_FALSE(start->newsAndTutorialsLayer()->hasError());
    QTest::qWait(2300); // the intro animation and the fade
    const QImage image = start->window()->grab().toImage();
    EXPECT_TRUE(image.save(artifact(QStringLiteral("start-window.png"))));
    // The bar is higher than the 20 used for the other windows, because the thumbnail's gradient
    // alone brings many shades.
    EXPECT_GT(distinctColours(image), 200);
}

TEST_F(DatabaseScreensTest, TheDateFormatsPane)
{
    // Puts the standard formats in place before the pane is created, so the picture does not
    // depend on formats that another test set.
    DateParser::setStandardDateFormats();
    std::unique_ptr<VanPreferencePane> pane(VanPreferencePane::createPaneOfClass(QStringLiteral("PreferencePaneDateFormats")));
    pane->setNibName(QStringLiteral("PreferencePaneDateFormats"));
    pane->loadNib();
    ASSERT_NE(pane->contentView(), nullptr);
    pane->contentView()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane->contentView(), TestSupport::HangGuardMs));
    const QImage image = pane->contentView()->grab().toImage();
    EXPECT_TRUE(image.save(artifact(QStringLiteral("date-formats-pane.png"))));
    EXPECT_GT(distinctColours(image), 20);
}

TEST_F(DatabaseScreensTest, TheImportReportOverTheDatabaseWindow)
{
    // With just these two formats, "12.01.1900" fits the first and "1901-03-04" the second, while
    // "spring of 1850" and "about the war" fit neither and give the report something to show. The
    // formats are set and the cache is reset before any birth date is assigned.
    DateParser::setDateFormats({QVariantMap{{QStringLiteral("formatString"), QStringLiteral("dd.MM.yyyy")}},
                                QVariantMap{{QStringLiteral("formatString"), QStringLiteral("yyyy-MM-dd")}}});
    DateParser::resetDateCache();
    DateParser::rebuildDateFormatters();
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    const std::pair<const char*, const char*> persons[] = {
        {"Anna", "12.01.1900"}, {"Bernd", "1901-03-04"}, {"Carla", "spring of 1850"}, {"Dieter", "about the war"}};
    for (const auto& [name, date] : persons) {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
        p->setNameParts(QString::fromLatin1(name), QStringLiteral("Weber"), {}, {}, {});
        p->setBirthDate(QString::fromLatin1(date));
    }
    auto* sheet = new GedcomImporterWarningSheet(nullptr, document->window());
    sheet->prepareOpenWithManagedObjectContext(context);
    // The sheet opens only when there is something to report, so a true result also shows that the
    // unreadable dates were noticed.
    ASSERT_TRUE(sheet->openSheetIfNeccessary());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->sheet(), TestSupport::HangGuardMs));
    QTest::qWait(700); // the empty-list text appears after a quiet moment
    // Grabbing window 0 takes the whole screen, which shows the sheet lying over the document
    // window. The colour count below uses the sheet's own grab, since the rest of the screen could
    // hide an empty sheet.
    const QImage screen = document->window()->screen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.save(artifact(QStringLiteral("import-report-over-window.png"))));
    const QImage own = sheet->sheet()->grab().toImage();
    EXPECT_TRUE(own.save(artifact(QStringLiteral("import-report-sheet.png"))));
    EXPECT_GT(distinctColours(own), 20);
    sheet->commitSheet();
}

// A file cut off in the middle of a record, as a stopped download leaves it: the report that opens
// over the new database says so, with the line numbers and the links that lead nowhere.
TEST_F(DatabaseScreensTest, TheImportReportOfAFileCutOffSaysItEndsEarly)
{
    // The inner scope closes the file, and so flushes it, before the import reads it. The text
    // ends in "1 MAR" with no line break, and there is no TRLR record.
    const QString file = m_dir.filePath(QStringLiteral("Cut.ged"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("0 HEAD\r\n1 CHAR UTF-8\r\n"
                  "0 @I1@ INDI\r\n1 NAME Anna /Berg/\r\n1 FAMS @F1@\r\n"
                  "0 @I2@ INDI\r\n1 NAME Paul /Berg/\r\n1 FAMS @F1@\r\n"
                  "1 NOTE From Bremen\r\nwith his sister\r\n"
                  "0 @I3@ INDI\r\n1 NAME Karl /Berg/\r\n1 FAMC @F1@\r\n1 FAMS @F2@\r\n"
                  "0 @F1@ FAM\r\n1 HUSB @I2@\r\n1 WIFE @I1@\r\n1 CHIL @I3@\r\n1 MAR");
    }
    // Accepts the proposed save location without showing a panel, and is cleared right after the
    // import.
    MyDocumentController::setGedcomSavePanelForTesting([](const QString& proposed) { return proposed; });
    std::optional<Error> error;
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, &error);
    MyDocumentController::setGedcomSavePanelForTesting({});
    ASSERT_NE(document, nullptr) << (error ? error->toString().toStdString() : "");
    QTableView* table = nullptr;
    QWidget* sheetWindow = nullptr;
    // The import opens the report itself and hands no pointer back, so the sheet is found by
    // looking through the visible top-level windows for its table's object name.
    ASSERT_WAIT_FOR(([&] {
                        for (QWidget* window : QApplication::topLevelWidgets())
                            if (window->isVisible())
                                if (auto* found = window->findChild<QTableView*>(QStringLiteral("droppedLinesTableView"))) {
                                    table = found;
                                    sheetWindow = window;
                                }
                        return table != nullptr;
                    }()),
                    TestSupport::HangGuardMs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheetWindow, TestSupport::HangGuardMs));
    QTest::qWait(300);
    QStringList rows;
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->data(model->index(row, column)).toString();
        rows << cells.join(u'|');
    }
    // Expected reasons are read from the same string table as the report, so a change of wording
    // or language does not break the comparison.
    const auto text = [](const char* key) {
        return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
    };
    const QString missing = text("_GedcomImporter_Dropped_MissingRecord");
    // In the file's order of lines.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("10|||with his sister|") + text("_GedcomImporter_Dropped_NotAGedcomLine"),
                                 QStringLiteral("14|FAMS|@I3@|@F2@|") + missing,
                                 QStringLiteral("19|TRLR|||") + text("_GedcomImporter_Dropped_FileEndsEarly").replace(QStringLiteral("%@"), QStringLiteral("19")),
                                 QStringLiteral("19|MAR|@F1@||")}))
        << rows.join(u'\n').toStdString();
    const QImage screen = document->window()->screen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.save(artifact(QStringLiteral("import-report-cut-off-file.png"))));
    QTest::keyClick(sheetWindow, Qt::Key_Escape);
}

TEST_F(DatabaseScreensTest, TheMainWindowWithBookmarksAndLabelsAndItsBookmarksMenu)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    const QList<ManagedObject*> labels = ContextLabels::allLabelsInContext(context);
    // Two labels are needed because the loop below picks labels.at(index % 2).
    ASSERT_GE(labels.size(), 2);
    const std::pair<const char*, const char*> persons[] = {
        {"Anna", "Weber"}, {"Bernd", "Weber"}, {"Carla", "Schmidt"}, {"Dieter", "M\u00fcller"}};
    int index = 0;
    for (const auto& [first, last] : persons) {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
        // The last name is read as UTF-8 because of the ü in "Müller"; fromLatin1 would turn its
        // two bytes into two characters.
        p->setNameParts(QString::fromLatin1(first), QString::fromUtf8(last), {}, {}, {});
        // Indexes 0 to 2 are bookmarked, so Dieter is not and must be absent from the menu count
        // at the end. Labels alternate: Anna and Carla get the first, Bernd and Dieter the second.
        p->setValue(index < 3, QStringLiteral("isBookmarked"));
        p->addLabel(dynamic_cast<Label*>(labels.at(index % 2)));
        ++index;
    }
    context->processPendingChanges();
    QMainWindow* window = document->window();
    window->resize(1100, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::HangGuardMs));
    QTest::qWait(800); // counts and their flash settle
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(artifact(QStringLiteral("main-window-bookmarks-labels.png"))));
    EXPECT_GT(distinctColours(shot), 20);

    auto* mainWindow = dynamic_cast<MainWindow*>(window);
    ASSERT_NE(mainWindow, nullptr);
    QImage menuShot;
    int menuItems = 0;
    // popup() returns at once, so the menu can be photographed and closed from inside the click.
    // The lambda captures locals by reference, so it must be removed before the test ends.
    MainWindowTitleBarPopupButton::setMenuRunnerForTesting([&](QMenu* menu, const QPoint& position) {
        menu->popup(position);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu, TestSupport::HangGuardMs));
        QTest::qWait(300);
        menuItems = int(menu->actions().size());
        // The window with the open menu over it, where the user sees it.
        menuShot = window->grab().toImage();
        QPainter painter(&menuShot);
        // The menu is a window of its own and is missing from the grab of the main window, so it
        // is painted in at its offset. With the window at (100, 50) and the menu at (400, 90), it
        // lands at (300, 40).
        painter.drawPixmap(menu->pos() - window->mapToGlobal(QPoint(0, 0)), menu->grab());
        menu->close();
    });
    QTest::mouseClick(mainWindow->quickAccessButton(), Qt::LeftButton);
    MainWindowTitleBarPopupButton::setMenuRunnerForTesting({});
    // Still null if the click never reached the menu runner.
    ASSERT_FALSE(menuShot.isNull());
    EXPECT_TRUE(menuShot.save(artifact(QStringLiteral("main-window-bookmarks-menu.png"))));
    EXPECT_EQ(menuItems, 8 + 3); // the eight fixed items and three bookmarked persons
}
