/*
 * Plays the sync engine against one SyncGUIControllerMac: the tests call its mediator and pairing
 * methods and check the windows that open and the answers that reach the callbacks. Alerts and
 * save panels go through ScriptedPresenter, which replies at once when its `answer` is set and
 * otherwise keeps the request in `seen` until the test replies. Time comes from a clock the
 * fixture moves by hand, so redraw limits are tested without waiting. Windows removed by deferred
 * deletion are followed with QPointer, and the tests deliver the deletion events themselves before
 * they expect null.
 */
#include "SyncUITestSupport.h"

#include "syncui/SyncConflictGUIController.h"
#include "syncui/SyncUIStrings.h"

#include "foundation/UserDefaults.h"
#include "sync/SyncDatabasesOrganizerMac.h"

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using SyncUIStrings::syncText;

namespace {

// Steps `time` by hand, in seconds. The clock is set on the class, not on `gui`, so it needs
// undoing after a test.
struct GUIControllerFixture : ::testing::Test
{
    double time = 100.0;
    SyncGUIControllerMac gui;
    void SetUp() override
    {
        SyncGUIControllerMac::setClockForTesting([this] { return time; });
    }
    // The installed lambda captures this fixture; left in place, it would read `time` after the
    // fixture is destroyed.
    void TearDown() override { SyncGUIControllerMac::setClockForTesting({}); }
};

// The throttle is checked as differences from a starting count, so redraws made while the window
// opens do not matter.
TEST_F(GUIControllerFixture, ProgressRepaintsAtMostFiveTimesASecondButAlwaysAtItsEnds)
{
    gui.mediatorSyncStart();
    ASSERT_TRUE(gui.syncStatusWindow());
    ASSERT_TRUE(gui.progressIndicator());
    // In the middle of the screen, up to the window frame that is known only once it is shown.
    EXPECT_EQ(gui.syncStatusWindow()->size(), QSize(400, 100));
    // The tolerance is the sum of both axes: 3 pixels across and 5 down still pass, 5 and 5 do
    // not.
    EXPECT_LE((gui.syncStatusWindow()->frameGeometry().center()
               - QApplication::primaryScreen()->availableGeometry().center()).manhattanLength(),
              8);
    const int before = gui.progressRedrawCount();
    // From 100.0 the clock goes to 100.3, more than 0.2 s on, so 0.1 is painted. The next two
    // values come at 100.34 and 100.38, only 0.04 and 0.08 s after that redraw, and are not.
    time += 0.3;
    gui.mediatorDisplayProgress(0.1);
    EXPECT_EQ(gui.progressRedrawCount(), before + 1);
    time += 0.04;
    gui.mediatorDisplayProgress(0.2);
    time += 0.04;
    gui.mediatorDisplayProgress(0.3);
    EXPECT_EQ(gui.progressRedrawCount(), before + 1) << "within 0.2 s of the last redraw";
    // The bar counts in thousandths: 0.3 becomes 300.
    EXPECT_EQ(gui.progressIndicator()->value(), 300) << "the bar still takes every value";
    // The clock stays at 100.38, still inside the 0.2 s, so these two redraws show that 1.0 and
    // 0.0 pass the limit. Without that a finished bar could stay painted short of its end.
    gui.mediatorDisplayProgress(1.0);
    EXPECT_EQ(gui.progressRedrawCount(), before + 2);
    gui.mediatorDisplayProgress(0.0);
    EXPECT_EQ(gui.progressRedrawCount(), before + 3);

    // The engine's text goes on a second line below the fixed heading. QLabel by default guesses
    // the format from the text and could take the tags for markup, hence the check for PlainText.
    gui.mediatorDisplaySyncStatus(QStringLiteral("Sending <b>media</b>"));
    EXPECT_EQ(gui.syncStatusTextField()->text(), syncText("_SYNC_IN_PROGRESS") + QStringLiteral("\nSending <b>media</b>"));
    EXPECT_EQ(gui.syncStatusTextField()->textFormat(), Qt::PlainText);
    // Brings the bar back from 0.0, so the saved picture shows it partly filled.
    gui.mediatorDisplayProgress(0.4);
    saveArtifact(gui.syncStatusWindow(), QStringLiteral("sync-status-window"));
    gui.mediatorSyncFinished();
    QApplication::processEvents();
    EXPECT_FALSE(gui.syncStatusWindow());
    gui.mediatorDisplayProgress(0.5); // no window: nothing happens
}

// One question can take two requests: an alert, where button 0 accepts and 1 denies, then a save
// panel that replies with a path. The callback gets plain false for a refusal, or a map with
// `accepted` and `savePath`.
TEST_F(GUIControllerFixture, ImportQuestionAnswers)
{
    QTemporaryDir folder;
    ScriptedPresenter presenter;
    SyncDatabasesOrganizerMac databases;
    gui.setMacDatabasesOrganizer(&databases);
    QList<QVariant> answers;
    // The name travels in the info map and comes back as the name proposed in the save panel. The
    // presenter has an `answer` in this test, so `answers` has grown by the time ask() returns.
    auto ask = [&](const QString& name) {
        gui.askUserForAcceptOrDenie(QStringLiteral("Import?"), [&](const QVariant& a) { answers << a; },
                                    QVariantMap{{QStringLiteral("databaseName"), name}});
    };

    // Deny, and cancel in the save panel: false.
    presenter.answer = [](const SyncUIRequest& r) { return r.kind == SyncUIRequest::Kind::Alert ? QVariant(1) : QVariant(); };
    ask(QStringLiteral("Family"));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0], QVariant(false));
    // Accepting the alert is not enough: a panel reply without a path still gives false, not an
    // accepted map with nothing to save to.
    presenter.answer = [](const SyncUIRequest& r) { return r.kind == SyncUIRequest::Kind::Alert ? QVariant(0) : QVariant(QString()); };
    ask(QStringLiteral("Family"));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1], QVariant(false));

    // Accept: the extension is added once and the folder proposed next time.
    UserDefaults::standardUserDefaults().setObject(folder.path(), QStringLiteral("lastSyncImportDirectory"));
    // A folder other than the one just stored as the last directory, so the two proposals can be
    // told apart: the first panel must start in `folder`, the next in `folder`/imports.
    const QString subfolder = folder.filePath(QStringLiteral("imports"));
    QDir().mkpath(subfolder);
    const QString chosen = subfolder + QStringLiteral("/Family");
    // Emptied so that seen[0] is the alert and seen[1] the save panel of the next question.
    presenter.seen.clear();
    presenter.answer = [&](const SyncUIRequest& r) { return r.kind == SyncUIRequest::Kind::Alert ? QVariant(0) : QVariant(chosen); };
    ask(QStringLiteral("Family"));
    ASSERT_EQ(answers.size(), 3);
    const QVariantMap accepted = answers[2].toMap();
    EXPECT_TRUE(accepted.value(QStringLiteral("accepted")).toBool());
    // The reply ".../imports/Family" comes out as ".../imports/Family.gnrpkg".
    EXPECT_EQ(accepted.value(QStringLiteral("savePath")).toString(), chosen + QStringLiteral(".gnrpkg"));
    ASSERT_EQ(presenter.seen.size(), 2u);
    EXPECT_EQ(presenter.seen[1].request.directory, folder.path());
    EXPECT_EQ(presenter.seen[1].request.proposedName, QStringLiteral("Family"));
    presenter.seen.clear();
    // This reply already ends in .gnrpkg and must come back unchanged, not as
    // Family.gnrpkg.gnrpkg.
    presenter.answer = [&](const SyncUIRequest& r) {
        return r.kind == SyncUIRequest::Kind::Alert ? QVariant(0) : QVariant(chosen + QStringLiteral(".gnrpkg"));
    };
    // With no database name to propose, the panel falls back to the localized default checked
    // below.
    ask(QString());
    EXPECT_EQ(answers[3].toMap().value(QStringLiteral("savePath")).toString(), chosen + QStringLiteral(".gnrpkg"));
    EXPECT_EQ(presenter.seen[1].request.directory, subfolder);
    EXPECT_EQ(presenter.seen[1].request.proposedName, syncText("_SYNC_IMPORTED_DATABASE"));

    // The imported database joins the list when its synchronisation finished, once.
    QDir().mkpath(chosen + QStringLiteral(".gnrpkg"));
    // The accepted path waits in the controller until a synchronisation finishes. The second
    // finish must not list it again, so the count is 1; it also relies on the list being empty
    // before this test.
    gui.mediatorSyncStart();
    gui.mediatorSyncFinished();
    gui.mediatorSyncFinished();
    databases.loadAvailableDatabases();
    EXPECT_EQ(databases.databases().size(), 1);

    // After a cancel it does not.
    const QString other = folder.filePath(QStringLiteral("Other.gnrpkg"));
    QDir().mkpath(other);
    presenter.answer = [&](const SyncUIRequest& r) { return r.kind == SyncUIRequest::Kind::Alert ? QVariant(0) : QVariant(other); };
    ask(QStringLiteral("Other"));
    // The cancel has to forget the accepted path, or the finish after it would list Other. Its
    // folder exists, so a missing package cannot be why the count stays at 1.
    gui.mediatorSyncCanceled();
    gui.mediatorSyncFinished();
    databases.loadAvailableDatabases();
    EXPECT_EQ(databases.databases().size(), 1);
}

// Only the newest question may be answered; a late reply to an earlier one must reach neither
// callback.
TEST_F(GUIControllerFixture, AnAnswerToAReplacedQuestionIsDropped)
{
    ScriptedPresenter presenter; // requests wait for the test to answer
    QList<QVariant> first, second;
    gui.askUserForAcceptOrDenie(QStringLiteral("One?"), [&](const QVariant& a) { first << a; }, {});
    gui.askUserForAcceptOrDenie(QStringLiteral("Two?"), [&](const QVariant& a) { second << a; }, {});
    ASSERT_EQ(presenter.seen.size(), 2u);
    // Button 1 would normally deliver false. Here not even that arrives, and the reply below shows
    // that the stale one did not use up the second question.
    presenter.seen[0].reply(1);
    EXPECT_TRUE(first.isEmpty());
    presenter.seen[1].reply(1);
    EXPECT_EQ(second, QList<QVariant>{QVariant(false)});
}

// No ScriptedPresenter is installed here, so a real SyncAlertDialog opens. The text holds a format
// placeholder and a tag, which must both survive as they are.
TEST_F(GUIControllerFixture, EngineTextsAreShownLiterally)
{
    gui.mediatorDisplayErrorForUser(QStringLiteral("%@ <b>x</b>"));
    // The dialog is looked for among the top-level widgets; hidden ones are passed over, as they
    // may be left from earlier.
    SyncAlertDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<SyncAlertDialog*>(w); d && d->isVisible())
            dialog = d;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->informativeText(), QStringLiteral("%@ <b>x</b>"));
    for (QLabel* label : dialog->findChildren<QLabel*>())
        EXPECT_NE(label->textFormat(), Qt::RichText);
    EXPECT_EQ(dialog->messageText(), SyncUIStrings::commonText("_Common_Error"));
    dialog->findChildren<QPushButton*>().value(0)->click();
}

// Follows one window from waiting through the list of requests to the code and its end, then the
// ways to close it. The QPointer shows both that the window is reused and that it is deleted at
// last.
TEST_F(GUIControllerFixture, PairingWindowWaitsThenAsksAndOnlyAClickOnPairConfirms)
{
    int stops = 0;
    QList<bool> answers;
    gui.pairingAllowed(120, [&] { ++stops; });
    QPointer<SyncPairingWindow> window = gui.pairingWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->code().isEmpty());
    // The 120 seconds are shown as minutes and seconds: 120 / 60 gives 2:00.
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("2:00"))) << window->statusText().toStdString();
    EXPECT_FALSE(window->pairButton()->isVisible());
    saveArtifact(window, QStringLiteral("sync-pairing-waiting"));

    // Every computer asking is listed, its address in a column of its own (a name that imitates one
    // stays in the name's column), with how many asked since the window opened; the user picks one, once.
    QList<int> chosen;
    gui.showPairingRequests({{{QStringLiteral("id"), 7}, {QStringLiteral("deviceName"), QStringLiteral("<b>Desk</b> (192.168.1.20)")},
                              {QStringLiteral("address"), QStringLiteral("192.168.1.66")}},
                             {{QStringLiteral("id"), 9}, {QStringLiteral("deviceName"), QStringLiteral("<b>Desk</b>")},
                              {QStringLiteral("address"), QStringLiteral("192.168.1.20")}}},
                            5, [&](int id) { chosen << id; });
    // The ids 7 and 9 differ from the rows 0 and 1, so the callback cannot pass by handing over a
    // row number. The first name imitates the address of the second computer, and column 1 must
    // still show its own.
    ASSERT_EQ(window->requestsList()->topLevelItemCount(), 2);
    EXPECT_EQ(window->requestsList()->topLevelItem(0)->text(0), QStringLiteral("“<b>Desk</b> (192.168.1.20)”"));
    EXPECT_EQ(window->requestsList()->topLevelItem(0)->text(1), QStringLiteral("192.168.1.66"));
    EXPECT_EQ(window->requestsList()->topLevelItem(1)->text(1), QStringLiteral("192.168.1.20"));
    // The 5 is the count passed along with the requests, not the number of rows, which is 2.
    EXPECT_TRUE(window->askedText().contains(QStringLiteral(": 5"))) << window->askedText().toStdString();
    EXPECT_TRUE(window->chooseButton()->isVisible());
    EXPECT_FALSE(window->chooseButton()->isEnabled()) << "nothing chosen yet";
    saveArtifact(window, QStringLiteral("sync-pairing-requests"));
    // Selecting row 1 makes the button usable. Two clicks follow, but only one id, 9, may arrive:
    // a request is chosen once.
    window->requestsList()->topLevelItem(1)->setSelected(true);
    QTest::mouseClick(window->chooseButton(), Qt::LeftButton);
    QTest::mouseClick(window->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(chosen, QList<int>{9});

    // The chosen request: the code appears in the same window, the name as plain text.
    gui.askUserToConfirmPairing(QStringLiteral("042917"), QStringLiteral("<i>Study</i>"), true, [&](bool ok) { answers << ok; });
    ASSERT_EQ(gui.pairingWindow(), window.data());
    // The code is handled as text, so its leading zero is kept.
    EXPECT_EQ(window->code(), QStringLiteral("042917"));
    for (QLabel* label : window->findChildren<QLabel*>())
        EXPECT_NE(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(window->pairButton()->isVisible());
    EXPECT_EQ(window->refuseButton()->text(), syncText("_SYNC_PAIRING_REFUSE"));
    saveArtifact(window, QStringLiteral("sync-pairing-confirm"));
    // Enter does not pair; the Pair button does, once, and the window says what it waits for.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(answers.isEmpty());
    // The Pair button has the focus, and yet Return gave no answer; Space sent to the button is
    // what presses it.
    EXPECT_EQ(window->focusWidget(), window->pairButton()) << "keyboard users start on the button";
    QTest::keyClick(window->pairButton(), Qt::Key_Space);
    EXPECT_EQ(answers, QList<bool>{true});
    // Disabled after the click, so the same request cannot be confirmed twice.
    EXPECT_FALSE(window->pairButton()->isEnabled());
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("<i>Study</i>")));
    gui.pairingEnded();
    // Deferred deletions are not carried out by themselves here, as the test does not return to an
    // event loop; they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    // An end reported by the engine is no user decision: it adds no refusal to `answers` and does
    // not call the stop callback.
    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_EQ(stops, 0);

    // Escape refuses a request; closing a waiting window stops the offer.
    gui.pairingAllowed(120, [&] { ++stops; });
    gui.askUserToConfirmPairing(QStringLiteral("111111"), QStringLiteral("Study"), true, [&](bool ok) { answers << ok; });
    QTest::keyClick(gui.pairingWindow(), Qt::Key_Escape);
    EXPECT_EQ(answers, (QList<bool>{true, false}));
    // With a request open, Escape answers that request with false and leaves the stop callback
    // alone. The close below finds no request, so it is the stop callback that runs and `stops`
    // goes from 0 to 1.
    EXPECT_EQ(stops, 0);
    gui.pairingAllowed(120, [&] { ++stops; });
    gui.pairingWindow()->close();
    EXPECT_EQ(stops, 1);

    // The starting computer's window: Cancel instead of Refuse; closing it cancels.
    gui.askUserToConfirmPairing(QStringLiteral("222222"), QStringLiteral("Laptop"), false, [&](bool ok) { answers << ok; });
    // No pairingAllowed() came before, so the question opens the window by itself; the false
    // passed above selects the Cancel label.
    ASSERT_TRUE(gui.pairingWindow());
    EXPECT_EQ(gui.pairingWindow()->refuseButton()->text(), syncText("_CANCEL"));
    gui.pairingWindow()->close();
    EXPECT_EQ(answers, (QList<bool>{true, false, false}));
}

// Runs the warning once with each button: 0 keeps the old pairing, 1 removes it, so `removed` must
// end at 1.
TEST_F(GUIControllerFixture, PairingWarningRemovesTheOldPairingOnlyWhenAsked)
{
    ScriptedPresenter presenter;
    int removed = 0;
    for (const int button : {0, 1}) {
        presenter.answer = [button](const SyncUIRequest&) { return QVariant(button); };
        gui.showPairingWarning(QStringLiteral("“Study” asked to pair as “Laptop” %@"), [&] { ++removed; });
        EXPECT_EQ(presenter.seen.back().request.informative, QStringLiteral("“Study” asked to pair as “Laptop” %@"));
    }
    // Keeping is the first (default) button.
    EXPECT_EQ(presenter.seen.front().request.buttons.value(0), syncText("_SYNC_PAIRING_KEEP_OLD"));
    EXPECT_EQ(removed, 1);
}

// Takes the place of the engine's conflict and keeps the results in the order they arrive.
struct RecordingTarget : SyncConflictSolvedProtocol
{
    QStringList answers;
    void conflictSolve(const QString& result) override { answers << result; }
};

// A second conflict is shown while the first controller may still await deletion; clearing the old
// one must not take the new window along.
TEST_F(GUIControllerFixture, EachConflictGetsAWindowOfItsOwn)
{
    RecordingTarget target;
    const QVariantMap conflict{{QStringLiteral("TypeConflictInfoKey"), QStringLiteral("Select")},
                               {QStringLiteral("DescriptionConflictInfoKey"), QStringLiteral("Birth date differs")}};
    gui.displayConflict(conflict, &target);
    QPointer<SyncConflictGUIController> first = gui.conflictGUIController();
    ASSERT_TRUE(first);
    QPointer<QWidget> firstWindow = first->conflictWindow();
    first->clientButton()->click();
    EXPECT_EQ(target.answers, QStringList{QStringLiteral("Client")});
    QApplication::processEvents();
    // The answered window may be hidden or already deleted by now; both count as gone.
    EXPECT_FALSE(firstWindow && firstWindow->isVisible());

    gui.displayConflict(conflict, &target);
    QPointer<SyncConflictGUIController> second = gui.conflictGUIController();
    ASSERT_TRUE(second);
    // Delivers the first controller's deletion with the second already on screen, the moment when
    // the two could be mixed up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the answered window's controller went";
    EXPECT_TRUE(second->conflictWindow()->isVisible());
    // Withdrawn: closed, no answer.
    gui.stopDisplayingConflictWithoutSolve();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
    // Still only the "Client" from the first window: a withdrawn conflict sends no result.
    EXPECT_EQ(target.answers.size(), 1);
}

} // namespace
