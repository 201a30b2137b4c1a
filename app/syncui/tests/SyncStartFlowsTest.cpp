/*
 * Runs the start of a sync through SyncOrganizerWindowController::startSyncFor with a real
 * document package on disk and fakes around it. The fixture saves a one-person database in a
 * temporary folder, and a replaced sync starter notes the URLs that would be synced instead of
 * syncing. Questions to the user land in the scripted presenter, where a test replies by button
 * index; save errors land in `errors`. The tests then compare three things: whether the document
 * is still open, what was asked, and what was started.
 */
#include "SyncUITestSupport.h"

#include "syncui/SyncOrganizerWindowController.h"
#include "syncui/SyncUIStrings.h"

#include "foundation/UserDefaults.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppRegistration.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using SyncUIStrings::syncText;

namespace {

// While alive, no file of this process may grow past `bytes` (writes fail as on a full disk).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. Ignored, the signal lets write() fail
        // with an error the save can report, so this has to come before the limit.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit drops. The hard limit stays as it was, which lets the destructor
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The reverse of the constructor: the limit goes first, so that no write can hit it once
        // the old signal action is back.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

struct StartFlowsFixture : ::testing::Test
{
    QTemporaryDir settings;
    QTemporaryDir dir;
    FakeSyncStack stack;
    std::unique_ptr<MyDocumentController> documents;
    std::unique_ptr<SyncOrganizerWindowController> controller;
    // `answer` stays unset in these tests, so a request waits in `seen` until the test calls its
    // reply.
    ScriptedPresenter presenter;
    QList<QUrl> started;
    QList<Error> errors;
    QUrl package;
    const QVariantMap device = onlineDevice(QStringLiteral("Study"), QStringLiteral("study"));

    void SetUp() override
    {
        AppRegistration::registerAll();
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(settings.path());
        documents = std::make_unique<MyDocumentController>();
        documents->awakeFromNib();
        documents->setErrorPresenterForTesting([this](const Error& error, QWidget*) { errors.append(error); });
        controller = SyncOrganizerWindowController::create(stack.organizer.get(), stack.gui.get(), nullptr);
        // The starter is static and captures this fixture, so TearDown has to clear it before the
        // fixture goes.
        SyncOrganizerWindowController::setSyncStarterForTesting([this](const QUrl& url, const QVariant&) {
            started.append(url);
            return true;
        });
        MyDocument* document = documents->openUntitledDocumentAndDisplay();
        ASSERT_NE(document, nullptr);
        addPersons(document, 1);
        package = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Family.gnrpkg")));
        ASSERT_TRUE(document->saveToURL(package, MyDocument::SaveOperation::SaveAs));
    }
    void TearDown() override
    {
        SyncOrganizerWindowController::setSyncStarterForTesting({});
        MyDocument::setCloseQuestionForTesting({});
        // The window controller goes before the documents, and deferred deletions are run last so
        // that they do not spill into the next test.
        controller.reset();
        documents.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void addPersons(MyDocument* document, int count)
    {
        for (int i = 0; i < count; ++i) {
            ManagedObject* person = document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
            person->setValue(QStringLiteral("Person %1").arg(i), QStringLiteral("firstName"));
            // The long name gives the file its bulk: 300 persons carry 450,000 characters, far
            // beyond the 65,536 bytes that the failing save is allowed.
            person->setValue(QString(1500, QLatin1Char('x')), QStringLiteral("lastName"));
        }
        // Pending changes and queued events are worked off here, so a caller can check
        // isDocumentEdited() right after.
        document->managedObjectContext()->processPendingChanges();
        QCoreApplication::processEvents();
    }
    MyDocument* open() { return documents->documentForURL(package) ? documents->documentForURL(package)
                                                                    : documents->openDocumentWithContentsOfURL(package, true); }
};

TEST_F(StartFlowsFixture, AnUnchangedOpenDatabaseClosesUnaskedFromTheSyncMenuOnly)
{
    ASSERT_TRUE(open());
    ASSERT_FALSE(stack.organizer->canEnableSyncModeForFileURL(package));
    // The sync menu: closed without a question, then started.
    EXPECT_TRUE(controller->startSyncFor(package, device, true));
    EXPECT_TRUE(presenter.seen.empty());
    EXPECT_EQ(documents->documentForURL(package), nullptr);
    EXPECT_EQ(started, QList<QUrl>{package});

    // The window: always asked while it is open; Cancel leaves it open and starts nothing.
    ASSERT_TRUE(open());
    // Here the bare netService value is passed instead of the whole device map, and the last
    // argument is false.
    controller->startSyncFor(package, device.value(QStringLiteral("netService")), false);
    ASSERT_EQ(presenter.seen.size(), 1u);
    EXPECT_EQ(presenter.seen[0].request.message, syncText("_DATABASE_OPEN_MESSAGE"));
    EXPECT_EQ(presenter.seen[0].request.buttons, (QStringList{syncText("_CANCEL"), syncText("_CLOSE")}));
    // A reply is an index into the buttons checked above: 0 is Cancel, 1 is Close.
    presenter.seen[0].reply(0);
    EXPECT_NE(documents->documentForURL(package), nullptr);
    // Still the one start from the first half of the test.
    EXPECT_EQ(started.size(), 1);
    controller->startSyncFor(package, device.value(QStringLiteral("netService")), false);
    presenter.seen[1].reply(1);
    EXPECT_EQ(documents->documentForURL(package), nullptr);
    EXPECT_EQ(started.size(), 2);
}

TEST_F(StartFlowsFixture, SaveAndCloseClosesNothingWhenTheSaveFails)
{
    MyDocument* document = open();
    ASSERT_TRUE(document);
    addPersons(document, 300);
    ASSERT_TRUE(document->isDocumentEdited());
    // Even from the sync menu a changed database is asked about.
    controller->startSyncFor(package, device, true);
    ASSERT_EQ(presenter.seen.size(), 1u);
    EXPECT_EQ(presenter.seen[0].request.message, syncText("_DATABASE_OPEN_AND_NEEDS_SAVE_MESSAGE"));
    EXPECT_EQ(presenter.seen[0].request.buttons.value(1), syncText("_SAVE_AND_CLOSE"));
    {
        // The limit lives for this block alone; the second attempt below must be able to write
        // again.
        FileSizeLimit full(64 * 1024);
        presenter.seen[0].reply(1);
    }
    EXPECT_EQ(errors.size(), 1) << "the failed save shows its error";
    EXPECT_EQ(documents->documentForURL(package), document);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(started.isEmpty());

    // With room on the disk it saves, closes and starts.
    controller->startSyncFor(package, device, true);
    presenter.seen[1].reply(1);
    EXPECT_EQ(documents->documentForURL(package), nullptr);
    EXPECT_EQ(started, QList<QUrl>{package});
    MyDocument* reopened = open();
    ASSERT_TRUE(reopened);
    // One person from SetUp plus the 300 added here: the second attempt saved what the first could
    // not.
    EXPECT_EQ(reopened->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 301);
}

} // namespace
