/*
 * Drives the application's start, its single-copy channel, autosave and temporary files through
 * real controller and document objects. Most tests write settings first, then build a
 * MyDocumentController, call awakeFromNib(), perhaps pass launch arguments, call
 * applicationDidFinishLaunching(), and read back windows, documents or the timer. Settings, the
 * notification center and the standard secret store are shared across the process, so what a test
 * puts there before the controller exists shapes what it sees. The socket tests add a runtime
 * folder of their own, and one of them starts the built binary as a second process.
 */
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "model/DateParser.h"
#include "model/CoreDataPackageController.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/StartupWindowController.h"
#include "sync/SyncDeviceIdentity.h"
#include "sync/SyncOrganizer.h"
#include "sync/SyncProtocols.h"
#include "sync/tests/HeldKeyring.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Adds nothing to ShellTest; it gives these tests their own suite name and serves as the base for
// the parameterised and socket fixtures below.
class LaunchTest : public ShellTest
{
};

// Each expected value picks its own comparison, so the number type the store hands back does not
// matter: an expected int 90 is compared as a 64-bit integer, a bool as a bool, the date format as
// text.
TEST_F(LaunchTest, FirstLaunchWritesEveryDefault)
{
    MyDocumentController::setStandardUserDefaults();
    const std::vector<std::pair<const char*, QVariant>> expected{
        {"maxPersonAge", 90},
        {"reduceLargePictureSizesForMedia", false},
        {"propagateCoordinatesToOtherEventsOnSet", true},
        {"showHelpTextInEmptyList", true},
        {"showHelpBars", true},
        {"panePositionsEditable", true},
        {"showRemoveItemsWarning", true},
        {"alwaysSizeToFitCharts", true},
        {"animateFloatingWidgets", true},
        {"keyboardPaneNavigationEnabled", true},
        {"showNumberOfItemsInSubPaneDisplayName", true},
        {"AutoStartSlideShowInMediaPane", true},
        {"adjustDateDateFormat", QVariant(QStringLiteral("MM/dd/yyyy"))},
        {"AutoCompletitionEnabled", true},
        {"databaseNameFormat", 0},
        {"databaseNameFormatForSorting", 0},
        {"databaseNameFormatForSortingIncludesPrefix", false},
        {"familySearchStartBackgroundTaskMatch", true},
        {"familySearchStartBackgroundTaskCheckUpdate", true},
        {"familySearchStartBackgroundTaskCheckFurtherInfo", true},
        {"familySearchBackgroundTaskCheckFurtherInfoParents", true},
        {"familySearchBackgroundTaskCheckFurtherInfoParters", true},
        {"familySearchBackgroundTaskCheckFurtherInfoEvents", true},
        {"AutoSaveActive", false},
        {"AutoSaveInterval", 10},
        {"panesBackgroundColor", 0},
        {"mainWindowFunctionsListColorMode", 0},
    };
    for (const auto& [key, value] : expected) {
        const QVariant stored = defaults().objectForKey(QString::fromLatin1(key));
        // A missing key converts to false or 0, which would satisfy rows such as AutoSaveActive or
        // databaseNameFormat. Checking validity first keeps an unwritten default from passing.
        ASSERT_TRUE(stored.isValid()) << key;
        if (value.typeId() == QMetaType::Bool) {
            EXPECT_EQ(stored.toBool(), value.toBool()) << key;
        } else if (value.typeId() == QMetaType::Int) {
            EXPECT_EQ(stored.toLongLong(), value.toLongLong()) << key;
        } else {
            EXPECT_EQ(stored.toString(), value.toString()) << key;
        }
    }
    // For these entries only presence is checked, so their contents can change without touching
    // this test.
    EXPECT_FALSE(defaults().stringForKey(QStringLiteral("dateFormatForDatePicker")).isEmpty());
    EXPECT_FALSE(defaults().arrayForKey(QStringLiteral("eventInfosV2")).isEmpty());
    EXPECT_FALSE(defaults().arrayForKey(QStringLiteral("databaseDateFormats")).isEmpty());
    for (const char* colour : {"paneTabHeaderColor", "manColor", "womanColor", "childColor"})
        EXPECT_TRUE(defaults().objectForKey(QString::fromLatin1(colour)).isValid()) << colour;
    EXPECT_FALSE(DateParser::stringFromDateInDefaultFormat(QDateTime(QDate(1901, 3, 4), QTime(12, 0), Qt::UTC)).isEmpty());
}

// Values stored before the defaults are written must win over them: maxPersonAge stays 110 instead
// of going back to 90.
TEST_F(LaunchTest, UserChoicesSurviveARelaunch)
{
    defaults().setInteger(110, QStringLiteral("maxPersonAge"));
    defaults().setBool(true, QStringLiteral("AutoSaveActive"));
    defaults().setInteger(3, QStringLiteral("databaseNameFormat"));
    // The choices have to be written out before the storage folder is set again, because the store
    // is then expected to read them from there.
    defaults().synchronize();
    // A relaunch reads the same folder.
    defaults().setStorageFolderForTesting(m_settings.path());
    MyDocumentController::setStandardUserDefaults();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("maxPersonAge")), 110);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("AutoSaveActive")));
    // This key was not set above, yet it must read 3 rather than the first-launch 0: the sorting
    // format takes its starting value from the name format the user already chose.
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("databaseNameFormatForSorting")), 3);

    // The stored AutoSaveActive is enough to get a running timer out of awakeFromNib(); no setting
    // changes after the controller exists.
    MyDocumentController controller;
    controller.awakeFromNib();
    ASSERT_NE(controller.autoSaveTimer(), nullptr);
    EXPECT_TRUE(controller.autoSaveTimer()->isActive());
}

// The flag decides between filling gaps and overwriting. With false, the stored 3 and the changed
// manColor stay; with true, both modes return to 0 and manColor to the value read at the start.
TEST_F(LaunchTest, ColourResetRestoresColoursAndModes)
{
    MyDocumentController::setStandardUserDefaults();
    const QVariant standardMan = defaults().objectForKey(QStringLiteral("manColor"));
    // womanColor serves as a colour value the store already accepts. The check after the first
    // call depends on the two standard colours being different.
    defaults().setObject(defaults().objectForKey(QStringLiteral("womanColor")), QStringLiteral("manColor"));
    defaults().setInteger(3, QStringLiteral("panesBackgroundColor"));
    defaults().setInteger(4, QStringLiteral("mainWindowFunctionsListColorMode"));

    MyDocumentController::setStandardUserDefaultColors(false);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("panesBackgroundColor")), 3);
    EXPECT_NE(defaults().objectForKey(QStringLiteral("manColor")), standardMan);

    MyDocumentController::setStandardUserDefaultColors(true);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("panesBackgroundColor")), 0);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("mainWindowFunctionsListColorMode")), 0);
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("manColor")), standardMan);
}

// A saved package to open.
QString makeFixturePackage(const QString& folder, const QString& name)
{
    // Googletest's ASSERT macros need a function returning void, so failures here are recorded
    // with EXPECT and the helper goes on. An empty path means that no document could be made,
    // which callers can check; a failed save is reported too, but the path is still returned.
    std::optional<Error> error;
    std::unique_ptr<MyDocument> document = MyDocument::makeUntitledDocument(&error);
    EXPECT_TRUE(document) << (error ? error->toString().toStdString() : std::string());
    if (!document)
        return {};
    const QString path = QDir(folder).filePath(name + QStringLiteral(".gnrpkg"));
    EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path), MyDocument::SaveOperation::SaveAs, &error))
        << (error ? error->toString().toStdString() : std::string());
    // Closed before returning, so that a test opens the package through its own controller instead
    // of sharing this document.
    document->close();
    return path;
}

// One row of the start table: the settings and arguments before launch, and which of start window
// and document should appear.
struct StartCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    QVariant startupAction; // invalid: absent
    bool withRecent;
    bool withFileArgument;
    bool expectStartWindow;
    bool expectDocument;
};

class StartActionTest : public LaunchTest, public ::testing::WithParamInterface<StartCase>
{
};

// Rebuilds the state of one row and launches once. In the row "recentWithEntry", action 1 plus one
// recent package must open one document and leave the start window hidden.
TEST_P(StartActionTest, ShowsTheWindowTheSettingNames)
{
    const StartCase& c = GetParam();
    QTemporaryDir folder;
    const QString package = makeFixturePackage(folder.path(), QStringLiteral("Family"));
    ASSERT_FALSE(package.isEmpty());
    // Clears the list so that withRecent alone decides whether there is an entry; making the
    // fixture has already saved a package.
    defaults().removeObjectForKey(MyDocumentController::RecentDocumentsKey);
    // The key is written only for a valid value, which keeps "absent" a different case from a
    // stored 0.
    if (c.startupAction.isValid())
        defaults().setObject(c.startupAction, MyDocumentController::StartupActionKey);
    if (c.withRecent)
        defaults().setObject(QVariantList{package}, MyDocumentController::RecentDocumentsKey);

    MyDocumentController controller;
    controller.awakeFromNib();
    // Arguments go in before launching finishes, because the choice between start window and
    // document is made there and a named file has to count in it.
    if (c.withFileArgument)
        controller.handleLaunchArguments({package}, false);
    controller.applicationDidFinishLaunching();
    EXPECT_EQ(controller.startupWindowController()->isVisible(), c.expectStartWindow) << c.name;
    EXPECT_EQ(controller.documents().size(), c.expectDocument ? 1u : 0u) << c.name;
    if (c.expectDocument) {
        EXPECT_TRUE(controller.documents().front()->window()->isVisible());
    }
}

// The rows pair up to separate causes. "zero" has a recent entry and still shows the start window;
// action 1 falls back to that window when the list is empty; action 2 shows neither, even with an
// entry; and a file argument opens its document although action 0 alone would show the start
// window.
INSTANTIATE_TEST_SUITE_P(
    Launch, StartActionTest,
    ::testing::Values(StartCase{"absent", QVariant(), false, false, true, false},
                      StartCase{"zero", 0, true, false, true, false},
                      StartCase{"recentWithoutEntries", 1, false, false, true, false},
                      StartCase{"recentWithEntry", 1, true, false, false, true},
                      StartCase{"nothing", 2, true, false, false, false},
                      StartCase{"fileArgument", 0, false, true, false, true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// A first start asks the keyring nothing, so the start window shows whatever the keyring does; the
// sync organizer asks it for this computer's identity and says that it waits, without waiting.
TEST_F(LaunchTest, AFirstStartAsksTheKeyringNothing)
{
    auto keyring = std::make_shared<HeldKeyring>();
    SyncSecretStore::setStandardStoreForTesting(keyring);
    // With no certificate on disk the computer has no identity yet, so opening the organizer must
    // create one and offer its key to the keyring.
    QFile::remove(QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncCertificate.pem")));
    {
        // The inner block destroys the controller while the held keyring is still installed; the
        // store is switched back only afterwards.
        MyDocumentController controller;
        controller.awakeFromNib();
        controller.applicationDidFinishLaunching();
        EXPECT_TRUE(controller.startupWindowController()->isVisible());
        // Checked before the organizer window opens: neither a read nor a write may have reached
        // the keyring during the launch itself.
        EXPECT_TRUE(keyring->asked.isEmpty() && keyring->kept.isEmpty());
        SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
        ASSERT_NE(organizer, nullptr);
        ASSERT_NE(organizer->syncService(), nullptr);
        EXPECT_EQ(organizer->syncService()->identityState(), SyncServiceProtocol::IdentityState::NotAsked);

        controller.openSyncOrganizerWindow();
        EXPECT_EQ(keyring->kept.size(), 1) << "the new identity's key was not offered to the keyring";
        // The held keyring has not answered, so the state must stay at Asking while
        // openSyncOrganizerWindow() has already returned.
        EXPECT_EQ(organizer->syncService()->identityState(), SyncServiceProtocol::IdentityState::Asking);
        // The test has no handle on the organizer's window, so it searches the labels of all
        // top-level windows. Only visible ones count, since a hidden label would tell the user
        // nothing.
        bool saysSo = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            for (QLabel* label : window->findChildren<QLabel*>())
                saysSo = saysSo || (label->isVisible() && label->text().contains(QStringLiteral("keyring")));
        EXPECT_TRUE(saysSo) << "the sync organizer does not say what it waits for";
    }
    // The store setting outlives this test, so the held keyring is taken out again for those that
    // follow.
    SyncSecretStore::setStandardStoreForTesting(nullptr);
}

// The argument tells whether some window is already visible. applicationDidFinishLaunching() is
// left out, so the start window can only come from the reopen call.
TEST_F(LaunchTest, ReopenShowsTheStartWindowOnlyWithoutVisibleWindows)
{
    MyDocumentController controller;
    controller.awakeFromNib();
    controller.applicationShouldHandleReopen(true);
    EXPECT_FALSE(controller.startupWindowController()->isVisible());
    controller.applicationShouldHandleReopen(false);
    EXPECT_TRUE(controller.startupWindowController()->isVisible());
}

// A later start naming an open database brings its window back: minimised, it is restored as it
// was (maximised stays maximised); covered, it is raised.
TEST_F(LaunchTest, ALaterStartOnAMinimisedDatabaseRestoresItsWindow)
{
    QTemporaryDir folder;
    const QString package = makeFixturePackage(folder.path(), QStringLiteral("Family"));
    ASSERT_FALSE(package.isEmpty());
    MyDocumentController controller;
    controller.awakeFromNib();
    controller.handleLaunchArguments({package}, false);
    controller.applicationDidFinishLaunching();
    ASSERT_EQ(controller.documents().size(), 1u);
    QWidget* window = controller.documents().front()->window();
    ASSERT_TRUE(window && window->isVisible());
    for (const Qt::WindowStates before : {Qt::WindowStates(Qt::WindowNoState), Qt::WindowStates(Qt::WindowMaximized)}) {
        // Window states are flags, so a maximised window that is minimised carries both. Restoring
        // must clear the minimised flag alone: Maximized|Minimized becomes Maximized, and
        // NoState|Minimized becomes NoState. Setting the whole state also makes each round
        // independent of the one before.
        window->setWindowState(before | Qt::WindowMinimized);
        ASSERT_TRUE(window->isMinimized());
        // The same package is already open, so this call has to find the existing document by its
        // path and act on that window.
        controller.handleLaunchArguments({package}, true);
        EXPECT_FALSE(window->isMinimized()) << int(before);
        EXPECT_EQ(window->isMaximized(), before == Qt::WindowMaximized);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(controller.documents().size(), 1u) << "never opened twice";
    }
}

// Both notifications name the same package and differ only in isImportSync. Without the flag
// nothing opens; with it one document does. The counts are read straight after posting, so the
// controller has to react before postNotification() returns.
TEST_F(LaunchTest, ImportSyncOpensTheNewDatabaseOthersDoNot)
{
    QTemporaryDir folder;
    const QString package = makeFixturePackage(folder.path(), QStringLiteral("Synced"));
    MyDocumentController controller;
    controller.awakeFromNib();
    NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("SyncFinished_NewDatabaseAdded"), nullptr,
        {{QStringLiteral("databaseURL"), QUrl::fromLocalFile(package)}});
    EXPECT_TRUE(controller.documents().empty());
    NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("SyncFinished_NewDatabaseAdded"), nullptr,
        {{QStringLiteral("databaseURL"), QUrl::fromLocalFile(package)}, {QStringLiteral("isImportSync"), true}});
    EXPECT_EQ(controller.documents().size(), 1u);
}

// Single copy

class InstanceTest : public LaunchTest
{
protected:
    // Lays out <runtime>/genorra/instance, the place where the second process looks once
    // XDG_RUNTIME_DIR points to m_runtime. Renaming the folder or the socket here would keep the
    // two copies from meeting.
    void SetUp() override
    {
        LaunchTest::SetUp();
        ASSERT_TRUE(m_runtime.isValid());
        // Runtime folders are meant for their owner alone. The rights are set explicitly on both
        // levels because those of a freshly made folder depend on the umask.
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_folder = m_runtime.filePath(QStringLiteral("genorra"));
        QDir().mkpath(m_folder);
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_socket = m_folder + QStringLiteral("/instance");
    }

    // Removed with its contents when the fixture is destroyed, so no socket file carries over into
    // another test.
    QTemporaryDir m_runtime;
    QString m_folder;
    QString m_socket;
};

// Runs the whole path: the child gets a callback URL, finds this process listening, sends the URL
// and exits, and the controller posts it as a notification.
TEST_F(InstanceTest, ASecondProcessHandsItsCallbackToTheFirst)
{
    MyDocumentController controller;
    controller.awakeFromNib();
    auto* channel = new ApplicationInstanceChannel(m_socket);
    // Listening has to begin before the child starts; otherwise the child would find no running
    // copy and carry on as the first one.
    ASSERT_TRUE(channel->listen());
    controller.setInstanceChannel(channel);
    QStringList posted;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("URLHasBeenCalled"), nullptr, [&](const Notification& n) {
            EXPECT_EQ(n.object, nullptr);
            posted.append(n.userInfo.value(QStringLiteral("url")).toString());
        });

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the child to this test's socket, lets it run without a display, and gives it a home
    // folder apart from the user's.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), m_runtime.path());
    second.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    second.start(QStringLiteral(GENORRA_BINARY), {QStringLiteral("gnrfscallback://x?oauth_verifier=1")});
    ASSERT_TRUE(second.waitForStarted(TestSupport::HangGuardMs));
    // The event loop must run for the first copy to read; the second exits once it has sent.
    while (second.state() != QProcess::NotRunning && clock.elapsed() < TestSupport::HangGuardMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A child still running at the time limit is killed and waited for, so that no process
    // outlives the test.
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished();
        FAIL() << "the second copy did not exit";
    }
    EXPECT_EQ(second.exitCode(), 0);
    // The child can exit before its bytes have been handled here, so up to 100 more passes of the
    // event loop give the notification time to arrive.
    for (int i = 0; i < 100 && posted.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(posted, QStringList{QStringLiteral("gnrfscallback://x?oauth_verifier=1")});
}

TEST_F(InstanceTest, AKilledCopysSocketBlocksNothing)
{
    // A socket file nobody listens on, as a killed copy leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_socket);
    // Strictly less, so that one byte of the zeroed address remains to end the path.
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // bind() creates the file and closing the descriptor does not remove it. As listen() is never
    // called, a connection to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(m_socket));

    ApplicationInstanceChannel later(m_socket);
    // Must report that nobody took the arguments, so that a later start goes on as the first copy.
    EXPECT_FALSE(later.forwardToRunningInstance({}, 300));
    // Binding to a path that already exists fails, so listen() has to clear the dead file out of
    // the way first.
    EXPECT_TRUE(later.listen());
    // Other users may neither read nor write the new socket.
    EXPECT_EQ(QFileInfo(m_socket).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
}

// Whatever arrives on the socket, argumentsReceived may fire only for a complete, well-formed list
// of strings, and a bad sender must not stop the channel from serving the next one.
TEST_F(InstanceTest, BadFramesChangeNothing)
{
    ApplicationInstanceChannel channel(m_socket);
    ASSERT_TRUE(channel.listen());
    QSignalSpy received(&channel, &ApplicationInstanceChannel::argumentsReceived);
    // A frame is a four-byte big-endian length followed by the payload. The length is passed
    // separately so that it can disagree with the payload: 70000 goes out with only 100 bytes
    // behind it.
    const auto frame = [](quint32 length, const QByteArray& payload) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(length, bytes.data());
        return bytes + payload;
    };
    // "hello" has the announced 5 bytes but is not JSON; [1,2] also has 5 and is valid JSON, but
    // holds numbers where strings are needed.
    const QList<QByteArray> bad{
        frame(0, {}),
        frame(70000, QByteArray(100, 'x')),
        frame(5, "hello"),
        frame(9, "{\"a\": 1}"),
        frame(5, "[1,2]"),
        frame(12, "[\"a\""), // shorter than announced: never completes
    };
    for (const QByteArray& bytes : bad) {
        // Each frame gets its own connection, so leftover bytes of one cannot run into the next.
        QLocalSocket socket;
        socket.connectToServer(m_socket);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        // The channel lives in this thread and reads only while events are processed, so each
        // frame gets several passes before its socket closes.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(received.count(), 0);

    // The channel still answers a good frame afterwards.
    ApplicationInstanceChannel sender(m_socket);
    EXPECT_TRUE(sender.forwardToRunningInstance({QStringLiteral("/tmp/x.gnrpkg")}));
    // Sender and receiver share this thread, so the signal may come only after the forwarding call
    // has returned.
    for (int i = 0; i < 50 && received.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("/tmp/x.gnrpkg")});
}

// A second copy may run in another working folder, so relative paths must be resolved before they
// are handed over. Against /home/user/docs, ../up/Tree.ged becomes /home/user/up/Tree.ged. A file
// URL turns into a plain path with %20 decoded to a space, while the callback URL passes through
// unchanged.
TEST(InstanceArguments, PathsBecomeAbsoluteURLsStay)
{
    const QStringList normalized = ApplicationInstanceChannel::normalizedArguments(
        {QStringLiteral("Family.gnrpkg"), QStringLiteral("file:///home/a/Smith%20b.ged"),
         QStringLiteral("gnrfscallback://x?oauth_verifier=1"), QStringLiteral("../up/Tree.ged")},
        QStringLiteral("/home/user/docs"));
    EXPECT_EQ(normalized, (QStringList{QStringLiteral("/home/user/docs/Family.gnrpkg"),
                                       QStringLiteral("/home/a/Smith b.ged"),
                                       QStringLiteral("gnrfscallback://x?oauth_verifier=1"),
                                       QStringLiteral("/home/user/up/Tree.ged")}));
}

// Autosave and temporary files

TEST_F(LaunchTest, AutosaveFollowsItsSettings)
{
    // Sets the starting point explicitly: autosave off and an interval of 10.
    MyDocumentController::setStandardUserDefaults();
    MyDocumentController controller;
    controller.awakeFromNib();
    EXPECT_EQ(controller.autoSaveTimer(), nullptr);

    // From here on only settings change; the controller must notice by itself. The timer is
    // fetched anew after each change, because it may have been replaced or removed.
    defaults().setBool(true, MyDocumentController::AutoSaveActiveKey);
    ASSERT_NE(controller.autoSaveTimer(), nullptr);
    // The setting counts minutes and the timer milliseconds: 10 × 60 × 1000 = 600000.
    EXPECT_EQ(controller.autoSaveTimer()->interval(), 600 * 1000);

    defaults().setInteger(5, MyDocumentController::AutoSaveIntervalKey);
    ASSERT_NE(controller.autoSaveTimer(), nullptr);
    EXPECT_EQ(controller.autoSaveTimer()->interval(), 300 * 1000);
    EXPECT_GT(controller.autoSaveTimer()->remainingTime(), 299 * 1000); // the period starts again

    // Zero is raised to one minute. A QTimer with interval 0 would fire on every pass of the event
    // loop.
    defaults().setInteger(0, MyDocumentController::AutoSaveIntervalKey);
    ASSERT_NE(controller.autoSaveTimer(), nullptr);
    EXPECT_EQ(controller.autoSaveTimer()->interval(), 60 * 1000);

    defaults().setBool(false, MyDocumentController::AutoSaveActiveKey);
    EXPECT_EQ(controller.autoSaveTimer(), nullptr);
}

// Calls the timer's handler directly instead of waiting for it, with one document that has a file
// and one that has never been saved.
TEST_F(LaunchTest, AutosaveSavesSavedDocumentsAndSkipsNewOnes)
{
    QTemporaryDir folder;
    const QString package = makeFixturePackage(folder.path(), QStringLiteral("Saved"));
    MyDocumentController controller;
    controller.awakeFromNib();
    MyDocument* saved = controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), false);
    ASSERT_NE(saved, nullptr);
    MyDocument* fresh = controller.openUntitledDocumentAndDisplay();
    ASSERT_NE(fresh, nullptr);
    const QString temporaryPackage = fresh->coreDataPackageController()->url().toLocalFile();
    // Counting starts after both documents are open, so only saves made by the autosave itself are
    // seen.
    int saves = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DocumentHasBeenSaved"), nullptr, [&](const Notification&) { ++saves; });
    controller.autoSaveTimerFired();
    EXPECT_EQ(saves, 1); // unchanged, still saved; the new one skipped
    // Skipping must leave the new document as it was: still without a file URL, its temporary
    // package still on disk.
    EXPECT_TRUE(fresh->fileURL().isEmpty());
    EXPECT_TRUE(QFileInfo(temporaryPackage).isDir());
}

// Two files with the same suffix must get different names and keep their own data, and quitting
// must remove the folder along with the list of paths.
TEST_F(LaunchTest, TemporaryFilesAreUniqueAndGoAtQuit)
{
    MyDocumentController controller;
    controller.awakeFromNib();
    const QString a = controller.createTemporaryFileForData("one", QStringLiteral("pdf"));
    const QString b = controller.createTemporaryFileForData("two", QStringLiteral("pdf"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(QLatin1String(".pdf")));
    QFile file(b);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("two"));
    // A suffix from data cannot leave the folder.
    const QString c = controller.createTemporaryFileForData("x", QStringLiteral("../../evil"));
    // Either answer is accepted: an empty path for a refused suffix, or a file that still lies
    // inside the temporary folder.
    EXPECT_TRUE(c.isEmpty() || Paths::isInside(c, controller.temporaryFolder()));
    // Kept in a variable so that the same path can be checked after the quit.
    const QString folder = controller.temporaryFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A refused suffix must leave no entry behind: two paths if c is empty, three if it was
    // created.
    EXPECT_EQ(controller.temporaryFilePaths().size(), c.isEmpty() ? 2 : 3);
    controller.applicationWillTerminate();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(controller.temporaryFilePaths().isEmpty());
}

} // namespace
