/*
 * Drives the hosting panes (login, registration, site list, upload) against a fake HTTP server
 * inside the test process. A test sets the server's answers with route(), works the pane as a user
 * would, lets wait() run the event loop until the pane is done, and then checks the alerts, the
 * requests received and the pane now on top. The fixture swaps the service address, the secret
 * store and Qt's message handler, and takes the process-wide ones back afterwards. Routes have to
 * be set before the action that needs them.
 */
#include "PublishingTestSupport.h"
#include "TestSupport.h"

#include "publishing/GNRWebSitePanes.h"
#include "publishing/HostingService.h"
#include "publishing/PublishingSecrets.h"
#include "publishing/PublishingSupport.h"
#include "publishing/WebSitePane.h"

#include "FakeHttpServer.h"
#include "panes/AppImages.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"
#include "shell/ProgressWindow.h"
#include "sync/SyncDeviceIdentity.h"
#include "website/classic/WebSiteArchive_p.h"
#include "website/classic/WebSiteExport.h"

#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

using namespace Qt::StringLiterals;
using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;
using TestSupport::HttpRequest;

namespace {

// Holds characters with a meaning of their own in forms and URLs (& = # + / ? and a space) and one
// letter outside ASCII, so a missed or doubled escape reaches the server as a different password.
const QString kPassword = u"p&w=1#+ é/?"_s;
QStringList g_log;

// Takes the place of Qt's message handler, so messages land in g_log, where the upload test
// searches them for the password.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

// Every file below `folder` by relative path, with its bytes.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    // Folders are not listed, hidden files are. An unreadable file is left out and shows up as a
    // difference when the map is compared with zipContents().
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            contents.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return contents;
}

// Every file entry of a ZIP archive in memory, with its bytes.
QMap<QString, QByteArray> zipContents(const QByteArray& zip)
{
    // Keyed by path like folderContents(), so the two maps can be compared whatever the order of
    // entries in the archive.
    QMap<QString, QByteArray> contents;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // Bytes that do not open as a ZIP leave the map empty.
    if (archive_read_open_memory(a, zip.constData(), size_t(zip.size())) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            // Skips folder entries, which folderContents() does not list either.
            if (archive_entry_filetype(entry) != AE_IFREG)
                continue;
            QByteArray data;
            char buffer[65536];
            la_ssize_t n = 0;
            // Reads in pieces of up to 64 KiB; 0 marks the end of the entry and a negative value
            // an error, and both end the loop.
            while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
                data.append(buffer, qsizetype(n));
            contents.insert(QString::fromUtf8(archive_entry_pathname_utf8(entry)), data);
        }
    }
    archive_read_free(a);
    return contents;
}

// The picture a progress window shows, and the one the upload windows should show.
QImage shownIcon(const ProgressWindow* window)
{
    // A null image comes back when there is no window or no label named "iconView", so a
    // comparison with the real picture fails instead of crashing.
    const auto* view = window && window->progressWindow() ? window->progressWindow()->findChild<QLabel*>(u"iconView"_s) : nullptr;
    // QImage compares the pixel format too, so both pictures are brought to ARGB32 first.
    return view ? view->pixmap().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
}
QImage uploadPicture()
{
    return AppImages::iconNamed(u"LargeDotMacIcon.png"_s).pixmap(QSize(128, 128)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Fixture with a listening server, a document filled with sample records, a secret store in memory
// and a captured log.
class GNRPanesTest : public PublishingTest
{
protected:
    // The base class goes first, since the settings and documents come from it. The log capture
    // starts last, so messages from the set-up stay out of g_log.
    void SetUp() override
    {
        PublishingTest::SetUp();
        PublishingSecrets::setStoreForTesting(&m_secrets);
        ASSERT_TRUE(m_server.listen());
        // The address is known only once the server listens.
        defaults().setObject(m_server.url().toString(), HostingService::BaseAddressKey);
        m_document = newDocument(u"Hosting"_s);
        ASSERT_NE(m_document, nullptr);
        fillFixture(m_document);
        // g_log is global and would otherwise still hold the lines of the test before.
        g_log.clear();
        m_previousHandler = qInstallMessageHandler(captureLog);
    }
    // The archiver, the confirmation answer and the secret store are set for the whole process, so
    // leaving them would carry them into the next test. The store has to be let go before
    // m_secrets dies with the fixture.
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        GNRWebSitePane::setArchiverForTesting({});
        PublishingSupport::setConfirmationAnswerForTesting({});
        PublishingSecrets::setStoreForTesting(nullptr);
        PublishingTest::TearDown();
    }

    // Runs the event loop until the condition holds and returns the top pane as T, or null when it
    // is of another type. Without a condition it waits for a request beyond those seen at the end
    // of the previous wait.
    template <class T>
    T* wait(const std::function<bool()>& until = {})
    {
        const bool reached = QTest::qWaitFor([&] { return until ? until() : m_server.requests().size() > m_seen; }, TestSupport::HangGuardMs);
        EXPECT_TRUE(reached) << "timed out waiting for the pane";
        settle();
        // Moves the mark forward: with 3 requests seen, the next wait without a condition ends at
        // the fourth.
        m_seen = m_server.requests().size();
        return qobject_cast<T*>(current(m_document));
    }
    // Needs at least one request to have arrived.
    [[nodiscard]] HttpRequest last() const { return m_server.requests().last(); }
    // The login attributes that one hosting pane hands to the next; an entry of the same name in
    // the argument replaces the default.
    QVariantMap account(const QVariantMap& more = {}) const
    {
        QVariantMap a{{u"loginName"_s, u"member7"_s}, {u"loginPassword"_s, kPassword}};
        a.insert(more);
        return a;
    }
    // A site list as the service sends it. An empty argument gives a valid list without sites,
    // which the panes must tell apart from a failed answer.
    static QByteArray plist(const QByteArray& trees)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\"><dict><key>trees</key><array>"
               + trees + "</array></dict></plist>";
    }

    FakeHttpServer m_server;
    MemorySecretStore m_secrets;
    MyDocument* m_document = nullptr;
    qsizetype m_seen = 0;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

// Walks through the reasons a login can fail and expects one fitting alert for each.
TEST_F(GNRPanesTest, LoginSaysWhatWentWrong)
{
    auto* login = qobject_cast<GNRLoginWebSitePane*>(open(m_document, u"GNRLoginWebSitePane"_s));
    ASSERT_NE(login, nullptr);
    auto* name = login->contentView()->findChild<QLineEdit*>(u"loginName"_s);
    auto* password = login->contentView()->findChild<QLineEdit*>(u"loginPassword"_s);
    ASSERT_TRUE(name && password);
    // The name is tested before the password, so two empty fields bring the alert about the name.
    // A name of blanks counts as empty.
    const struct {
        QString name, password;
        const char* alert;
    } missing[] = {{QString(), QString(), "Enter your account name."},
                   {u"   "_s, kPassword, "Enter your account name."},
                   {u"member7"_s, QString(), "Enter your password."}};
    for (const auto& m : missing) {
        m_alerts.clear();
        name->setText(m.name);
        password->setText(m.password);
        login->loginToGNR();
        ASSERT_EQ(m_alerts.size(), 1);
        EXPECT_TRUE(m_alerts.first().startsWith(QString::fromLatin1(m.alert))) << m_alerts.first().toStdString();
    }
    // All three cases were settled in the pane, without a request.
    EXPECT_TRUE(m_server.requests().isEmpty());

    // No service set up: said so, nothing sent.
    name->setText(u"member7"_s);
    password->setText(kPassword);
    // Kept to be put back at the end of the connection checks.
    const QString base = defaults().stringForKey(HostingService::BaseAddressKey);
    defaults().removeObjectForKey(HostingService::BaseAddressKey);
    m_alerts.clear();
    login->loginToGNR();
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(u"No hosting service is set up."_s)) << m_alerts.first().toStdString();

    // A service that refuses the connection is out of reach, not a wrong password.
    QTcpServer closed;
    // Listening and closing again yields a port that was free a moment ago and on which nothing
    // answers, so connecting to it is refused at once.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    defaults().setObject(u"http://127.0.0.1:%1"_s.arg(port), HostingService::BaseAddressKey);
    m_alerts.clear();
    login->loginToGNR();
    // Getting the same pane back shows that the failed login did not move on.
    EXPECT_EQ(wait<GNRLoginWebSitePane>([&] { return !login->loginConnection()->isRunning(); }), login);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(u"The hosting service cannot be reached."_s)) << m_alerts.first().toStdString();
    defaults().setObject(base, HostingService::BaseAddressKey);

    // No network (no name lookup, no answer in time) reads as such; an answer with an error or a
    // refusal is the service's.
    using Failure = HostingServiceConnection::Failure;
    // Status 0 stands for no HTTP answer. A refused connection or a failed TLS handshake counts as
    // the service's failure, since something at its address was reached; NoError with 500 shows
    // that the status counts too.
    const struct {
        QNetworkReply::NetworkError error;
        int status;
        Failure failure;
    } kinds[] = {{QNetworkReply::HostNotFoundError, 0, Failure::Network},
                 {QNetworkReply::TimeoutError, 0, Failure::Network},
                 {QNetworkReply::OperationCanceledError, 0, Failure::Network},
                 {QNetworkReply::TemporaryNetworkFailureError, 0, Failure::Network},
                 {QNetworkReply::ConnectionRefusedError, 0, Failure::Service},
                 {QNetworkReply::SslHandshakeFailedError, 0, Failure::Service},
                 {QNetworkReply::NoError, 500, Failure::Service},
                 {QNetworkReply::NoError, 200, Failure::None}};
    for (const auto& k : kinds)
        EXPECT_EQ(HostingServiceConnection::failureFor(k.error, k.status), k.failure) << int(k.error) << " " << k.status;
}

// Follows one user from refused logins to the site list, back to the login, and through making an
// account.
TEST_F(GNRPanesTest, LoginAndRegister)
{
    auto* login = qobject_cast<GNRLoginWebSitePane*>(open(m_document, u"GNRLoginWebSitePane"_s));
    ASSERT_NE(login, nullptr);
    auto* name = login->contentView()->findChild<QLineEdit*>(u"loginName"_s);
    auto* password = login->contentView()->findChild<QLineEdit*>(u"loginPassword"_s);
    ASSERT_TRUE(name && password);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    login->loginToGNR(); // empty fields
    EXPECT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_server.requests().isEmpty());

    name->setText(u"member7"_s);
    password->setText(kPassword);
    // With status 200 the body decides, and "0" or nothing means wrong credentials. The last row
    // sends the body of a success with status 500, so it fails if the body is read without the
    // status.
    const struct {
        HttpReply reply;
        const char* alert;
    } refusals[] = {{HttpReply::text(200, "0"), "The account name or the password is wrong."},
                    {HttpReply::text(200, ""), "The account name or the password is wrong."},
                    {HttpReply::text(500, "1"), "The hosting service cannot be reached."}};
    for (const auto& r : refusals) {
        m_alerts.clear();
        // Replaces the answer set for this path in the round before.
        m_server.route("POST", u"/checkuser"_s, r.reply);
        login->loginToGNR();
        EXPECT_EQ(wait<GNRLoginWebSitePane>([&] { return !login->loginConnection()->isRunning(); }), login);
        ASSERT_EQ(m_alerts.size(), 1);
        EXPECT_TRUE(m_alerts.first().startsWith(QString::fromLatin1(r.alert))) << m_alerts.first().toStdString();
    }
    // Order and values are compared exactly, so the password must come out of the form decoding
    // just as it was typed.
    EXPECT_EQ(last().queryItems, (QList<QPair<QString, QString>>{{u"username"_s, u"member7"_s}, {u"password"_s, kPassword}}));

    // Set before the login, because the list pane fetches the sites as it opens.
    m_server.route("POST", u"/listtrees"_s, HttpReply::text(200, plist({})));
    m_server.route("POST", u"/checkuser"_s, HttpReply::text(200, "1"));
    login->loginToGNR();
    auto* manage = wait<GNRManageWebSitePane>([&] { return qobject_cast<GNRManageWebSitePane*>(current(m_document)); });
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(manage->loginPassword(), kPassword);
    // The login pane lies below the list pane and becomes current again.
    m_document->pathPaneContainerController()->removeLastFunctionPane();
    settle();

    // A new account: trimmed, remembered, the password only in the keyring.
    login = qobject_cast<GNRLoginWebSitePane*>(current(m_document));
    ASSERT_NE(login, nullptr);
    login->registerToGNR();
    settle();
    auto* reg = qobject_cast<GNRRegisterWebSitePane*>(current(m_document));
    ASSERT_NE(reg, nullptr);
    auto* regName = reg->contentView()->findChild<QLineEdit*>(u"loginName"_s);
    auto* regPassword = reg->contentView()->findChild<QLineEdit*>(u"loginPassword"_s);
    // "&" is refused in an account name by the pane itself: one alert and no request.
    regName->setText(u"a&b"_s);
    regPassword->setText(kPassword);
    m_alerts.clear();
    const auto before = m_server.requests().size();
    reg->registerToGNR();
    EXPECT_EQ(m_server.requests().size(), before);
    EXPECT_EQ(m_alerts.size(), 1);

    // The blanks around the name must be gone in the request checked further down.
    regName->setText(u" member7 "_s);
    // For /createuser a "0" means that the name cannot be had; the form stays open with an alert.
    m_server.route("POST", u"/createuser"_s, HttpReply::text(200, "0"));
    m_alerts.clear();
    reg->registerToGNR();
    wait<GNRRegisterWebSitePane>([&] { return !reg->loginConnection()->isRunning(); });
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(u"This name cannot be used."_s));

    // This answer counts as success and leads back to the login pane.
    m_server.route("POST", u"/createuser"_s, HttpReply::text(200, "2"));
    reg->registerToGNR();
    auto* back = wait<GNRLoginWebSitePane>([&] { return qobject_cast<GNRLoginWebSitePane*>(current(m_document)); });
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(last().queryItems, (QList<QPair<QString, QString>>{{u"username"_s, u"member7"_s}, {u"password"_s, kPassword}}));
    // The trimmed name goes into the settings, the password into the secret store alone; the last
    // check makes sure that the settings hold no entry for it.
    EXPECT_EQ(defaults().stringForKey(GNRLoginWebSitePane::LastLoginNameKey), u"member7"_s);
    EXPECT_EQ(m_secrets.readSecret(GNRLoginWebSitePane::LastLoginPasswordKey), kPassword.toUtf8());
    EXPECT_FALSE(defaults().objectForKey(u"GNRLoginWebSitePane_lastLoginPassword"_s).isValid());
}

// Covers showing, deleting and refreshing the list, and the attributes handed to the next pane.
TEST_F(GNRPanesTest, SiteListDeleteAndHandingOn)
{
    // In XML "&amp;" stands for "&", so the pane should show and later send "Ahnen & Co".
    m_server.route("POST", u"/listtrees"_s,
                   HttpReply::text(200, plist("<dict><key>treeName</key><string>Ahnen &amp; Co</string><key>public</key><integer>1</integer></dict>"
                                              "<dict><key>treeName</key><string>B</string><key>public</key><integer>0</integer></dict>")));
    open(m_document, u"BookPane"_s);
    auto* manage = qobject_cast<GNRManageWebSitePane*>(open(m_document, u"GNRManageWebSitePane"_s, account()));
    ASSERT_NE(manage, nullptr);
    // The pane fetches its list on opening, so the rows can be read only when it is no longer
    // busy.
    wait<GNRManageWebSitePane>([&] { return !manage->isBusy(); });
    ASSERT_EQ(manage->pageList()->topLevelItemCount(), 2);
    EXPECT_EQ(manage->pageList()->topLevelItem(0)->text(1), u"Yes"_s);
    EXPECT_EQ(manage->pageList()->topLevelItem(1)->text(1), u"No"_s);
    // isVisibleTo() asks whether the label would show if the content view did, so the answer does
    // not hang on the window's state.
    EXPECT_FALSE(manage->emptyListLabel()->isVisibleTo(manage->contentView()));
    shoot(manage->contentView(), u"GNRManageWebSitePane"_s);

    // Delete: cancel sends nothing; confirm sends the name.
    PublishingSupport::setConfirmationAnswerForTesting([](const QString&) { return false; });
    const auto before = m_server.requests().size();
    manage->deletePage();
    EXPECT_EQ(m_server.requests().size(), before);
    PublishingSupport::setConfirmationAnswerForTesting([](const QString&) { return true; });
    m_server.route("POST", u"/deletetree"_s, HttpReply::text(200, "1"));
    manage->deletePage();
    // A confirmed deletion makes two requests, the deletion and then a fresh list. With before =
    // 1, index 1 is /deletetree and index 2 is /listtrees.
    wait<GNRManageWebSitePane>([&] { return m_server.requests().size() >= before + 2 && !manage->isBusy(); });
    ASSERT_GE(m_server.requests().size(), before + 2);
    EXPECT_EQ(m_server.requests()[before].path, u"/deletetree"_s);
    // No row was chosen by the test, and the first site is the one deleted.
    EXPECT_EQ(m_server.requests()[before].queryItems.last(), (QPair<QString, QString>{u"treename"_s, u"Ahnen & Co"_s}));
    EXPECT_EQ(m_server.requests()[before + 1].path, u"/listtrees"_s);
    // The body says success and the status failure; the status has to win and bring one alert.
    m_server.route("POST", u"/deletetree"_s, HttpReply::text(500, "1"));
    m_alerts.clear();
    manage->deletePage();
    wait<GNRManageWebSitePane>([&] { return !manage->isBusy(); });
    EXPECT_EQ(m_alerts.size(), 1);

    // Failed lists.
    const HttpReply failures[] = {HttpReply::text(200, "0"), HttpReply::text(500, plist({})), HttpReply::text(200, "<html>")};
    for (const HttpReply& failure : failures) {
        m_alerts.clear();
        m_server.route("POST", u"/listtrees"_s, failure);
        manage->refresh();
        wait<GNRManageWebSitePane>([&] { return !manage->isBusy(); });
        EXPECT_EQ(m_alerts.size(), 1) << failure.body.toStdString();
    }
    // An empty list is a success, so the label for "no sites" appears in place of an alert.
    m_server.route("POST", u"/listtrees"_s, HttpReply::text(200, plist({})));
    manage->refresh();
    wait<GNRManageWebSitePane>([&] { return !manage->isBusy(); });
    EXPECT_TRUE(manage->emptyListLabel()->isVisibleTo(manage->contentView()));

    // New and replaced sites reach the site pane without and with "treeName".
    manage->createNewPage();
    settle();
    auto* site = qobject_cast<WebSitePane*>(current(m_document));
    ASSERT_NE(site, nullptr);
    // A missing "treeName" marks a new site. The follow-up attribute names the pane that
    // WebSitePane opens on Next, which brings the user back to the hosting upload.
    EXPECT_FALSE(site->functionPaneDescription()->localFunctionPaneAttributes().contains(u"treeName"_s));
    EXPECT_EQ(site->functionPaneDescription()->localFunctionPaneAttributes().value(u"followUpPaneClassName"_s).toString(),
              u"GNRWebSitePane"_s);
}

// Takes one pane through refused names, a name already taken, a failed upload, a stalled upload
// and a complete one, so it also shows that the pane can start again after each failure.
TEST_F(GNRPanesTest, UploadRunsFromRegistrationToTheSuccessPane)
{
    // Built by hand in the form WebSitePane hands on, with just a title, a theme and a language.
    const QVariantMap description{{u"title"_s, u"Site"_s}, {u"themePath"_s, WebSiteExport::availableThemePaths().first()},
                                  {u"localization"_s, u"en"_s}};
    open(m_document, u"BookPane"_s);
    auto* pane = qobject_cast<GNRWebSitePane*>(
        open(m_document, u"GNRWebSitePane"_s, account({{u"webSiteDescription"_s, description}})));
    ASSERT_NE(pane, nullptr);

    // Blanks alone and letters outside the permitted set are turned down before anything is sent.
    // The table holds UTF-8 bytes, hence fromUtf8() below.
    const struct {
        const char* name;
        const char* alert;
    } refused[] = {{"   ", "Enter a name for the site."}, {"Größe", "The site name contains characters"}};
    for (const auto& r : refused) {
        m_alerts.clear();
        pane->treeNameField()->setText(QString::fromUtf8(r.name));
        pane->createOrUpdateTreeInfoAndStartUpload();
        ASSERT_EQ(m_alerts.size(), 1);
        EXPECT_TRUE(m_alerts.first().startsWith(QString::fromLatin1(r.alert)));
    }
    EXPECT_TRUE(m_server.requests().isEmpty());

    // Blanks at the ends are cut off, while those inside and the "&" stay, as the request below
    // shows.
    pane->treeNameField()->setText(u" Ahnen & Co "_s);
    pane->treePasswordField()->setText(u"v&w=2"_s);
    pane->treePublicCheckBox()->setChecked(true);
    // For /createtree a "0" means that the name is taken, and the upload does not start.
    m_server.route("POST", u"/createtree"_s, HttpReply::text(200, "0"));
    m_alerts.clear();
    pane->createOrUpdateTreeInfoAndStartUpload();
    wait<GNRWebSitePane>([&] { return !m_alerts.isEmpty(); });
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(u"A site of this name exists already."_s));
    EXPECT_EQ(last().queryItems, (QList<QPair<QString, QString>>{{u"username"_s, u"member7"_s}, {u"password"_s, kPassword},
                                                                {u"treename"_s, u"Ahnen & Co"_s}, {u"public"_s, u"1"_s},
                                                                {u"viewpassword"_s, u"v&w=2"_s}}));

    // An upload the service refuses with 500: the failure alert, nothing left behind.
    m_server.route("POST", u"/createtree"_s, HttpReply::text(200, "1"));
    m_server.route("POST", u"/uploadtree"_s, HttpReply::text(500, "1"));
    m_alerts.clear();
    // Created before the run starts, so that an early end is not missed; the signal's argument
    // tells whether the upload succeeded.
    QSignalSpy ended(pane, &GNRWebSitePane::uploadDidEnd);
    pane->createOrUpdateTreeInfoAndStartUpload();
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_FALSE(ended.first().first().toBool());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(u"The site could not be uploaded."_s));
    // The export folder has to go after a failure as well.
    EXPECT_TRUE(pane->temporaryFolder().isEmpty());

    // A stall past the time-out, with the progress display checked on the way.
    defaults().setObject(1.0, HostingService::UploadTimeoutKey);
    HttpReply stall;
    stall.stall = true;
    m_server.route("POST", u"/uploadtree"_s, stall);
    ended.clear();
    m_alerts.clear();
    pane->createOrUpdateTreeInfoAndStartUpload();
    // Connection and window both exist only while the upload runs, so the display has to be
    // checked inside this stretch.
    wait<GNRWebSitePane>([&] { return pane->uploadConnection() != nullptr && pane->uploadProgressWindow(); });
    ASSERT_TRUE(pane->uploadProgressWindow());
    ASSERT_FALSE(uploadPicture().isNull());
    EXPECT_EQ(shownIcon(pane->uploadProgressWindow()), uploadPicture());
    // Called by hand with chosen numbers, so the result does not depend on the real traffic: 500
    // of 1000 bytes gives 50 percent.
    pane->POSTRequestProgress(pane->uploadConnection(), 500, 1000, {});
    EXPECT_FLOAT_EQ(pane->uploadProgressWindow()->progress(), 50.0f);
    // At 990 of 1000 the bar turns indeterminate: the bytes are nearly all out and what remains is
    // waiting for the service.
    pane->POSTRequestProgress(pane->uploadConnection(), 990, 1000, {});
    EXPECT_TRUE(pane->uploadProgressWindow()->isIndeterminate());
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_FALSE(ended.first().first().toBool());
    EXPECT_EQ(m_alerts.size(), 1);

    // The whole road.
    QByteArray archive;
    // Keeps the body for the checks below. The lambda refers to local variables, so it may run
    // only while this test does.
    m_server.route("POST", u"/uploadtree"_s, [&](const HttpRequest& r) {
        archive = r.body;
        return HttpReply::text(200, "1");
    });
    QImage personInfoIcon;
    // The picture is taken while the request is being answered, since the window for the person
    // data is there only during this step.
    m_server.route("POST", u"/uploadtreeinfo"_s, [&](const HttpRequest&) {
        personInfoIcon = shownIcon(pane->uploadPersonInfoProgressWindow());
        return HttpReply::text(200, "1");
    });
    ended.clear();
    m_alerts.clear();
    pane->createOrUpdateTreeInfoAndStartUpload();
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_TRUE(ended.first().first().toBool()) << m_alerts.join(u'|').toStdString();
    // A ZIP begins with the signature of its first entry, PK 03 04, and stores file names
    // uncompressed, so a plain search finds "index.html".
    EXPECT_TRUE(archive.startsWith("PK\x03\x04"));
    EXPECT_TRUE(archive.contains("index.html"));
    // The person data follows the archive and is the last request; its body has to equal what the
    // service class makes from the same records.
    EXPECT_EQ(last().path, u"/uploadtreeinfo"_s);
    EXPECT_EQ(personInfoIcon, uploadPicture());
    EXPECT_EQ(last().body, HostingService::personInformation(m_document->managedObjectContext(), false));
    settle();
    auto* success = qobject_cast<GNRSuccessWebSitePane*>(current(m_document));
    ASSERT_NE(success, nullptr);
    // The site name is one path segment of the address, so its blanks become %20 and "&" becomes
    // %26.
    EXPECT_EQ(success->internetAdress()->text(), m_server.url().toString() + u"/member7/Ahnen%20%26%20Co/index.html"_s);
    shoot(success->contentView(), u"GNRSuccessWebSitePane"_s);
    EXPECT_TRUE(success->openPageInSafari());

    // The password never shows in the log or the settings, in any form.
    defaults().synchronize();
    QDirIterator files(m_dir.filePath(u"defaults"_s), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        // The password as it would read inside XML and, on the next line, inside a URL or form.
        EXPECT_FALSE(data.contains("p&amp;w=1")) << f.fileName().toStdString();
        EXPECT_FALSE(data.contains("p%26w")) << f.fileName().toStdString();
    }
    for (const QString& line : g_log) {
        EXPECT_FALSE(line.contains(u"p&w=1"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"p%26w"_s)) << line.toStdString();
    }
    // Shows that the capture did work; with no lines at all the loop above would prove nothing.
    EXPECT_FALSE(g_log.isEmpty());
}

// Replaces the archiver to look at the step between export and upload, first with a failing one
// and then with the real one under observation.
TEST_F(GNRPanesTest, UploadSendsTheArchiveOfTheExportedFolderAndNothingWithoutOne)
{
    const QVariantMap description{{u"title"_s, u"Site"_s}, {u"themePath"_s, WebSiteExport::availableThemePaths().first()},
                                  {u"localization"_s, u"en"_s}};
    open(m_document, u"BookPane"_s);
    // With "treeName" the pane updates an existing site, so the registration goes to /changetree
    // in place of /createtree.
    auto* pane = qobject_cast<GNRWebSitePane*>(
        open(m_document, u"GNRWebSitePane"_s, account({{u"webSiteDescription"_s, description}, {u"treeName"_s, u"Ahnen"_s}})));
    ASSERT_NE(pane, nullptr);
    // Counts the uploads, because a missing request cannot be seen in the body alone.
    int uploads = 0;
    QByteArray body;
    QByteArray contentType;
    m_server.route("POST", u"/changetree"_s, HttpReply::text(200, "1"));
    m_server.route("POST", u"/uploadtree"_s, [&](const HttpRequest& r) {
        ++uploads;
        body = r.body;
        contentType = r.headers.value("content-type");
        return HttpReply::text(200, "1");
    });
    m_server.route("POST", u"/uploadtreeinfo"_s, HttpReply::text(200, "1"));

    // The archiver fails after leaving a stale archive behind: nothing is sent, the folder goes.
    QString temporary;
    // Called with the exported folder and the path the archive should get. The folder's parent is
    // the pane's temporary folder, noted here to check its removal.
    GNRWebSitePane::setArchiverForTesting([&](const QString& folder, const QString& archivePath, QString* reason) {
        temporary = QFileInfo(folder).path();
        QFile stale(archivePath);
        if (stale.open(QIODevice::WriteOnly))
            stale.write("PK\x03\x04 stale");
        *reason = u"disk full"_s;
        // False has to stop the run even though a file with a ZIP signature now stands at
        // archivePath.
        return false;
    });
    QSignalSpy ended(pane, &GNRWebSitePane::uploadDidEnd);
    pane->createOrUpdateTreeInfoAndStartUpload();
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_FALSE(ended.first().first().toBool());
    EXPECT_EQ(uploads, 0);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(u"The site could not be uploaded."_s));
    ASSERT_FALSE(temporary.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temporary));

    // The real archive: the body is its bytes exactly, and it holds the exported folder's files.
    QMap<QString, QByteArray> exported;
    QByteArray archived;
    // Wraps the real archiver and records its input and output now, since the pane removes its
    // temporary folder after the run.
    GNRWebSitePane::setArchiverForTesting([&](const QString& folder, const QString& archivePath, QString* reason) {
        exported = folderContents(folder);
        const bool ok = WebSiteArchive::zipFolderContents(folder, archivePath, reason);
        QFile file(archivePath);
        if (ok && file.open(QIODevice::ReadOnly))
            archived = file.readAll();
        return ok;
    });
    ended.clear();
    m_alerts.clear();
    pane->createOrUpdateTreeInfoAndStartUpload();
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_TRUE(ended.first().first().toBool()) << m_alerts.join(u'|').toStdString();
    EXPECT_EQ(uploads, 1);
    ASSERT_FALSE(archived.isEmpty());
    // Compared inside EXPECT_TRUE, so a difference does not print two whole archives.
    EXPECT_TRUE(body == archived);
    EXPECT_TRUE(contentType.startsWith("multipart/form-data; boundary=")) << contentType.toStdString();
    EXPECT_TRUE(exported.contains(u"index.html"_s));
    // Equal maps mean the same file names with the same bytes, with nothing missing and nothing
    // added.
    EXPECT_EQ(zipContents(body), exported);
    EXPECT_FALSE(QFileInfo::exists(temporary));
}
