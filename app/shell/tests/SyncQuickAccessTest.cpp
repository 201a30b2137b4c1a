/*
 * Checks the sync menu of a document and how its database is closed for a run and opened again
 * afterwards. ShellHooks takes the place of the sync organizer: one hook lists the reachable
 * devices, the other starts a run. In a run startSync() calls the hook, the hook enters the
 * database as waiting and removes its document, and a notification or syncEnded() brings the
 * document back. That order matters, and after it the document has to be looked up by its address
 * again.
 */
#include "ShellTestSupport.h"

#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowTitleBarButton.h"
#include "shell/ShellHooks.h"
#include "shell/SyncQuickAccessController.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Looks the wording up in the same string table as the program, so the tests hold in whatever
// language is loaded.
QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Opens one untitled document for each test. m_document is a plain pointer that the fixture does
// not delete; once a run has removed the document, the tests go through documentForURL() instead.
class SyncQuickAccessTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        m_controller->setErrorPresenterForTesting([](const Error&, QWidget*) {});
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        m_document = m_controller->openUntitledDocumentAndDisplay();
        ASSERT_NE(m_document, nullptr);
    }
    void TearDown() override
    {
        // The hooks are shared by the process and hold references to variables of the test, so
        // they are emptied before anything else is taken down.
        ShellHooks::shared().onlineSyncDevices = {};
        ShellHooks::shared().startSyncForDevice = {};
        SyncQuickAccessController::setNeedsSaveAlertForTesting({});
        MyDocument::setCloseQuestionForTesting({});
        MyDocument::setSavePanelForTesting({});
        m_controller.reset();
        ShellTest::TearDown();
    }
    // Enters a device as already synced with this database. The last sync lies three days back, so
    // the title of an offline device has a date to show.
    void link(const QString& deviceID, const QString& name)
    {
        ManagedObject* client = m_document->managedObjectContext()->insertNewObjectForEntityForName(u"SyncClient"_s);
        client->setValue(deviceID, u"deviceID"_s);
        client->setValue(name, u"displayName"_s);
        client->setValue(QDateTime::currentDateTimeUtc().addDays(-3), u"lastSyncDate"_s);
    }
    // Describes a device as the organizer hook does. An empty type leaves the key out altogether.
    static QVariantMap device(const QString& id, const QString& name, const QString& type = {})
    {
        QVariantMap d{{u"deviceID"_s, id}, {u"deviceName"_s, name}};
        if (!type.isEmpty())
            d.insert(u"deviceType"_s, type);
        return d;
    }
    // Goes through m_document, so it may be used just as long as that first document is open.
    SyncQuickAccessController* sync() const { return m_document->syncQuickAccessController(); }

    QTemporaryDir m_dir;
    std::unique_ptr<MyDocumentController> m_controller;
    MyDocument* m_document = nullptr;
};

TEST_F(SyncQuickAccessTest, NothingLinkedNothingReachable)
{
    const MenuModel model = sync()->menuModel();
    // The headline, the separator and at least one line of text.
    ASSERT_GE(model.size(), 3u);
    EXPECT_EQ(model[0].title, text("_SyncQuickAccessController_NoSyncedDevicesFound"));
    EXPECT_TRUE(model[1].separator);
    QString joined;
    // The explanation is spread over disabled items. Joined again, with the space each line ends
    // in, they must give the whole text, so no word is lost in wrapping.
    for (size_t i = 2; i < model.size(); ++i) {
        EXPECT_FALSE(model[i].enabled);
        EXPECT_LE(model[i].title.size(), 60);
        joined += model[i].title;
    }
    // simplified() turns line breaks and runs of spaces into single spaces, as the wrapping does.
    EXPECT_EQ(joined.trimmed(), text("_SyncQuickAccessController_NoDevices").simplified());
    // Wrapping: words stay whole, lines stop at 59 characters plus the trailing space.
    const QStringList lines = SyncQuickAccessController::wrappedLines(QString(20, u'a') + u' ' + QString(30, u'b') + u' ' + QString(9, u'c'));
    // The first two words take 20 + 1 + 30 = 51 characters. The third would make it 61, over the
    // limit of 59, so it starts a line of its own.
    EXPECT_EQ(lines, (QStringList{QString(20, u'a') + u' ' + QString(30, u'b') + u' ', QString(9, u'c') + u' '}));
}

TEST_F(SyncQuickAccessTest, LinkedAndReachableDevices)
{
    link(u"mac-1"_s, u"Study Mac"_s);
    // The same ID as the linked device, which makes it both linked and reachable.
    ShellHooks::shared().onlineSyncDevices = [] { return QVariantList{device(u"mac-1"_s, u"Study Mac"_s, u"Mac"_s)}; };
    MenuModel model = sync()->menuModel();
    ASSERT_EQ(model.size(), 2u); // headline and the device, no separator
    EXPECT_EQ(model[0].title, text("_SyncQuickAccessController_SyncedDevices"));
    EXPECT_TRUE(model[1].enabled);
    EXPECT_EQ(model[1].tag, 1); // the Mac picture
    EXPECT_FALSE(model[1].image.isNull());
    EXPECT_EQ(model[1].indentation, 1);

    // Linked but offline, and another computer that is reachable.
    ShellHooks::shared().onlineSyncDevices = [] { return QVariantList{device(u"pad-2"_s, u"Tablet"_s, u"iPad"_s)}; };
    model = sync()->menuModel();
    // The headline, the linked device, a separator, the second headline and the device that is
    // reachable but not linked.
    ASSERT_EQ(model.size(), 5u);
    EXPECT_FALSE(model[1].enabled);
    // Start and end of the title are compared, but not the date between them, whose form is left
    // open.
    EXPECT_TRUE(model[1].title.startsWith(u"Study Mac ("_s + text("_SyncQuickAccessController_DeviceOffline") + u", "_s
                                          + text("_SyncQuickAccessController_LastSync") + u": "_s))
        << model[1].title.toStdString();
    EXPECT_TRUE(model[1].title.endsWith(u")"_s));
    EXPECT_TRUE(model[2].separator);
    EXPECT_EQ(model[3].title, text("_SyncQuickAccessController_NotSyncedDevices"));
    EXPECT_TRUE(model[4].enabled);
    EXPECT_EQ(model[4].tag, 1); // the iOS picture
    EXPECT_FALSE(model[4].image.isNull());
    // A type that is not known gets tag 0, while the Mac and the iPad above get 1.
    EXPECT_EQ(sync()->itemForDeviceDictionary(device(u"x"_s, u"Other"_s, u"Toaster"_s), true).tag, 0);
}

// Covers a document without a file, three ways a run can end, and a start that is refused.
TEST_F(SyncQuickAccessTest, TheDatabaseComesBackHoweverTheRunEnds)
{
    // Never saved: only the alert.
    int alerts = 0;
    SyncQuickAccessController::setNeedsSaveAlertForTesting([&](MyDocument*) { ++alerts; });
    bool started = false;
    ShellHooks::shared().startSyncForDevice = [&](const QUrl&, const QVariantMap&, bool) { return started = true; };
    // The document has no file yet, so the alert comes once and the start hook must not be called.
    sync()->startSync(device(u"mac-1"_s, u"Mac"_s));
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(started);

    MyDocument::setSavePanelForTesting([&](MyDocument*) { return m_dir.filePath(u"Synced.gnrpkg"_s); });
    ASSERT_TRUE(m_document->saveDocumentAs());
    const QUrl url = QUrl::fromLocalFile(m_dir.filePath(u"Synced.gnrpkg"_s));
    // The organizer closes the database for the run.
    ShellHooks::shared().startSyncForDevice = [&](const QUrl& at, const QVariantMap&, bool force) {
        EXPECT_TRUE(force);
        EXPECT_EQ(QDir::cleanPath(at.toLocalFile()), QDir::cleanPath(url.toLocalFile()));
        // The wait is entered before the document goes, so there is no moment at which the
        // database is closed and nobody is due to open it.
        SyncQuickAccessController::waitToReopenAfterSync(at);
        m_controller->removeDocument(m_controller->documentForURL(at));
        return true;
    };
    // Returns a function that posts later, when the run is under way. It copies its values because
    // the arguments are gone by then.
    const auto post = [](const char* name, const QVariantMap& userInfo) {
        return [=] { NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(name), nullptr, userInfo); };
    };
    // The success case spells the path with an extra "/./", so the database has to be matched by
    // its cleaned path and not by the bare text.
    const struct {
        const char* name;
        std::function<void()> end;
    } endings[] = {
        {"cancel naming no database", post("SYNC_CANCELED", {})},
        {"success", post("SYNC_FINISHED_SUCESSFULL", {{u"databaseURL"_s, QUrl::fromLocalFile(m_dir.path() + u"/./Synced.gnrpkg"_s)}})},
        // An error, a refusal or a cancel that the engine tells only its window about.
        {"any other end", [] { SyncQuickAccessController::syncEnded(); }},
    };
    // Each round uses the document that the round before it brought back, so a failure to reopen
    // stops the test at the next look-up.
    for (const auto& ending : endings) {
        MyDocument* document = m_controller->documentForURL(url);
        ASSERT_NE(document, nullptr);
        document->syncQuickAccessController()->startSync(device(u"mac-1"_s, u"Mac"_s));
        // The hook has already run inside startSync(), so the document pointer is not used again
        // from here.
        EXPECT_EQ(m_controller->documentForURL(url), nullptr);
        EXPECT_TRUE(SyncQuickAccessController::isWaitingToReopen(url));
        ending.end();
        // Checked straight after the end, without the event loop: reopening has to be done when
        // the call returns.
        EXPECT_NE(m_controller->documentForURL(url), nullptr) << ending.name;
        EXPECT_FALSE(SyncQuickAccessController::isWaitingToReopen(url));
    }
    // A start the organizer refuses ends the wait at once; the database stays open.
    ShellHooks::shared().startSyncForDevice = [](const QUrl&, const QVariantMap&, bool) { return false; };
    m_controller->documentForURL(url)->syncQuickAccessController()->startSync(device(u"mac-1"_s, u"Mac"_s));
    EXPECT_FALSE(SyncQuickAccessController::isWaitingToReopen(url));
    EXPECT_NE(m_controller->documentForURL(url), nullptr);
}

TEST_F(SyncQuickAccessTest, TheProgramRunsOnWhileTheDatabaseIsClosedForARun)
{
    MyDocument::setSavePanelForTesting([&](MyDocument*) { return m_dir.filePath(u"Run.gnrpkg"_s); });
    ASSERT_TRUE(m_document->saveDocumentAs());
    const QUrl url = QUrl::fromLocalFile(m_dir.filePath(u"Run.gnrpkg"_s));
    ShellHooks::shared().startSyncForDevice = [&](const QUrl& at, const QVariantMap&, bool) {
        SyncQuickAccessController::waitToReopenAfterSync(at);
        m_controller->removeDocument(m_controller->documentForURL(at));
        return true;
    };
    // Records what happens inside the event loop. A run as expected leaves the one entry "ended";
    // a window still visible at the start of the run adds an entry of its own.
    QStringList steps;
    QPointer<QMessageBox> message;
    // The run is cancelled: its error box is the only window, and the user clicks its OK.
    QTimer::singleShot(0, qApp, [&] {
        // Run from a timer so that it happens inside exec(), where the closing of the last window
        // can make Qt quit.
        sync()->startSync(device(u"mac-1"_s, u"Mac"_s));
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                steps << u"visible "_s + QString::fromLatin1(window->metaObject()->className());
        auto* box = new QMessageBox(QMessageBox::Warning, u"Genorra"_s, u"The synchronisation was cancelled."_s);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        QTimer::singleShot(0, qApp, [&, box] {
            // The box is the last visible window, so closing it is the moment at which the program
            // might end.
            box->close();
            // The program must still be running for the end of the run to bring the database back. A
            // quit would be handled before any timer fires, so this one shows whether it came.
            QTimer::singleShot(1, qApp, [&] {
                steps << u"ended"_s;
                // The reason for the end, still open, stays above the window that comes back.
                message = new QMessageBox(QMessageBox::Warning, u"Genorra"_s, u"The pairing was refused."_s);
                message->setAttribute(Qt::WA_DeleteOnClose);
                message->show();
                // Ends the run while the second message is still open, so the reopened window and
                // the message are on screen together.
                SyncQuickAccessController::syncEnded();
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            });
        });
    });
    QApplication::exec();
    // If the program had quit, exec() would have returned before the inner timer fired, and the
    // list would be empty.
    EXPECT_EQ(steps, QStringList{u"ended"_s}) << "the program quit with the database closed";
    MyDocument* back = m_controller->documentForURL(url);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(SyncQuickAccessController::isWaitingToReopen(url));
    // The QPointer turns null if the box was deleted meanwhile, and the window handle exists only
    // once the box was shown.
    ASSERT_TRUE(message && message->windowHandle());
    // The transient parent is what keeps the message above the window that came back.
    EXPECT_EQ(message->windowHandle()->transientParent(), back->windowForSheet()->window()->windowHandle());
    // The box was not closed, so WA_DeleteOnClose did not delete it.
    delete message.data();
}

TEST_F(SyncQuickAccessTest, DeviceChangesFlashTheButton)
{
    auto* window = m_document->window();
    ASSERT_NE(window, nullptr);
    NotificationCenter::defaultCenter().postNotification(u"SYNC_AVAILABLE_DEVICES_CHANGED"_s);
    const auto buttons = window->findChildren<MainWindowTitleBarButton*>();
    bool flashing = false;
    // Looks through all title bar buttons; one flashing button is enough, whichever it is.
    for (auto* b : buttons)
        flashing = flashing || b->isFlashing();
    EXPECT_TRUE(flashing);
}

} // namespace
