/*
 * Shows merge conflicts in the window of SyncConflictGUIController, presses its buttons and checks
 * which answer reaches the target. Most tests hand displayConflict a map built by conflictOf and
 * collect the answers in a RecordingTarget. One test runs real merges between two packages
 * instead: WindowAnsweringMerge receives the conflict from the DatabaseSyncManager, shows it,
 * presses a button and passes the answer back to the manager. Layout and drawing happen in the
 * event loop, so tests process events after a resize before they measure. The remembered window
 * size and the temporary root are shared by the process, and the tests that set them clear them
 * again.
 */
#include "SyncUITestSupport.h"

#include "syncui/SyncConflictGUIBGView.h"
#include "syncui/SyncConflictGUIController.h"
#include "syncui/SyncUIStrings.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/DatabaseSyncManager.h"
#include "panes/AppImages.h"
#include "panes/tests/ShownTextCost.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using SyncUIStrings::syncText;

namespace {

// Keeps every answer in order, not just the last one. Comparing the whole list therefore also
// catches a button that answers twice or a window that answers without being pressed.
struct RecordingTarget : SyncConflictSolvedProtocol
{
    QStringList answers;
    void conflictSolve(const QString& result) override { answers << result; }
};

// The keys are those the controller reads. The two states are HTML pages, while the device names
// are plain text that ends up in button titles. Tests replace or remove single entries to reach a
// special case.
QVariantMap conflictOf(const QString& type, const QString& description = QStringLiteral("Two birth dates"))
{
    return {{QStringLiteral("TypeConflictInfoKey"), type},
            {QStringLiteral("DescriptionConflictInfoKey"), description},
            {QStringLiteral("ServerStateConflictInfoKey"), QStringLiteral("<p>1 May 1900</p>")},
            {QStringLiteral("ClientStateConflictInfoKey"), QStringLiteral("<p>2 May 1900</p>")},
            {QStringLiteral("server_device_name"), QStringLiteral("Study")},
            {QStringLiteral("client_device_name"), QStringLiteral("Laptop")}};
}

TEST(SyncConflictWindowTest, ButtonsAndAnswersFollowTheConflictType)
{
    // One row per conflict type. The number of answers also sets how many buttons are pressed, so
    // a third answer belongs only in a row with both set to true; otherwise the missing third
    // button would be clicked.
    struct Case
    {
        QString type;
        bool withNames;
        QString serverTitle, clientTitle;
        bool both;
        QStringList answers; // server, client, both
    };
    const QString take = syncText("_TAKE");
    // A merge question shows yes and no and leaves the device names out. For the select types, the
    // third row removes only the client's name, yet both titles fall back to the bare verb: the
    // names are used together or not at all.
    const Case cases[] = {
        {QStringLiteral("MergeQuestion"), true, syncText("_YES"), syncText("_NO"), false,
         {QStringLiteral("Merge"), QStringLiteral("DontMerge")}},
        {QStringLiteral("Select"), true, take + QStringLiteral(" \"Study\""), take + QStringLiteral(" \"Laptop\""), false,
         {QStringLiteral("Server"), QStringLiteral("Client")}},
        {QStringLiteral("Select"), false, take, take, false, {QStringLiteral("Server"), QStringLiteral("Client")}},
        {QStringLiteral("SelectOrBoth"), true, take + QStringLiteral(" \"Study\""), take + QStringLiteral(" \"Laptop\""), true,
         {QStringLiteral("Server"), QStringLiteral("Client"), QStringLiteral("Both")}},
    };
    for (const Case& c : cases) {
        for (int pressed = 0; pressed < c.answers.size(); ++pressed) {
            // An answer closes the window, so each press gets a new controller and a new target.
            // The answers compared below then come from this press alone.
            SyncConflictGUIController controller;
            RecordingTarget target;
            QVariantMap conflict = conflictOf(c.type);
            if (!c.withNames)
                conflict.remove(QStringLiteral("client_device_name"));
            controller.displayConflict(conflict, &target);
            EXPECT_EQ(controller.serverButton()->text(), c.serverTitle) << qPrintable(c.type);
            EXPECT_EQ(controller.clientButton()->text(), c.clientTitle) << qPrintable(c.type);
            // Fatal on purpose: the geometry check below reads through the third button whenever
            // the row expects one.
            ASSERT_EQ(bool(controller.bothButton()), c.both) << qPrintable(c.type);
            QWidget* window = controller.conflictWindow();
            const int H = window->height();
            // The band under the panels: 34 points, 68 with the full-width third button at the bottom.
            const int band = c.both ? 68 : 34;
            // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge.
            // Below the panels lie the band and a margin of 12, so the edge is at H − 46 with two
            // buttons and at H − 80 with three.
            EXPECT_EQ(controller.serverDescriptionView()->geometry().bottom() + 1, H - 12 - band) << qPrintable(c.type);
            if (c.both) {
                // The third button is 24 high and keeps 12 free on the left, on the right and
                // below. Its top is thus at H − 36, inside the lower half of the band of 68.
                EXPECT_EQ(controller.bothButton()->geometry(), QRect(12, H - 12 - 24, window->width() - 24, 24));
            }
            QPushButton* buttons[] = {controller.serverButton(), controller.clientButton(), controller.bothButton()};
            buttons[pressed]->click();
            EXPECT_EQ(target.answers, QStringList{c.answers[pressed]}) << qPrintable(c.type) << pressed;
            EXPECT_FALSE(window->isVisible());
        }
    }
}

TEST(SyncConflictWindowTest, LayoutFollowsSizeAndDescription)
{
    SyncConflictGUIController controller;
    RecordingTarget target;
    controller.displayConflict(conflictOf(QStringLiteral("Select")), &target);
    QWidget* window = controller.conflictWindow();
    // The widget geometry is valid only after the resize has been processed. The size is then
    // asserted, because a minimum size above 400 × 300 would change what the following numbers
    // mean.
    window->resize(400, 300);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), QSize(400, 300));
    const QRect server = controller.serverDescriptionView()->geometry();
    const QRect client = controller.clientDescriptionView()->geometry();
    EXPECT_EQ(server.width(), client.width());
    // QRect::right() is also inclusive, so the extra 1 turns the difference into the true gap of
    // 32 between the panels.
    EXPECT_EQ(client.left() - server.right() - 1, 32);
    const int shortHeader = server.height();

    // The same controller takes a second conflict before the first is answered. The header must
    // grow for the long text, and since the window keeps its size, the panels have to give up that
    // height.
    controller.displayConflict(conflictOf(QStringLiteral("Select"), QStringLiteral("Several facts differ. ").repeated(30)), &target);
    EXPECT_LT(controller.serverDescriptionView()->height(), shortHeader);
    EXPECT_GT(controller.bgViewBottom()->labelRect().height(), 24 + 17);

    // The window manager cannot close it: the merge waits for an answer.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    controller.clientButton()->click();
    // Two conflicts were shown but one button was pressed, so exactly one answer may arrive. The
    // refused close must not have produced one either.
    EXPECT_EQ(target.answers, QStringList{QStringLiteral("Client")});
}

TEST(SyncConflictWindowTest, EachConflictOpensCentredAtTheSizeLeftBefore)
{
    // Removes a size kept from an earlier run, so the first window opens as if it had never been
    // resized. The same line at the end stops this test's size from reaching later ones.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("ConflictWindow"));
    RecordingTarget target;
    // Centred up to the window frame, which is known only once the window is shown.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QSize left;
    {
        SyncConflictGUIController first;
        first.displayConflict(conflictOf(QStringLiteral("Select")), &target);
        QWidget* window = first.conflictWindow();
        // Manhattan length adds the horizontal and the vertical distance, so both together may be
        // 8 off, for example 4 and 4.
        EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 8);
        // The user makes it larger and drags it to a corner before answering.
        window->resize(520, 410);
        window->move(screen.topLeft());
        QApplication::processEvents();
        // The size is read back after the events instead of taking 520 × 410 for granted, because
        // the window system may grant another size.
        left = window->size();
        // The controller leaves scope right after the answer, so the second one can know the size
        // only from what was stored, not from a living window.
        first.serverButton()->click();
    }
    SyncConflictGUIController second;
    second.displayConflict(conflictOf(QStringLiteral("Select")), &target);
    QWidget* window = second.conflictWindow();
    EXPECT_EQ(window->size(), left);
    // Size and place are treated differently. The first window was dragged to the corner, but the
    // second must open centred again, with only the size carried over.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 8);
    second.clientButton()->click();
    EXPECT_EQ(target.answers, (QStringList{QStringLiteral("Server"), QStringLiteral("Client")}));
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("ConflictWindow"));
}

TEST(SyncConflictWindowTest, LongDeviceNamesLoseTheirMiddleAndTheHeaderShowsItsPattern)
{
    SyncConflictGUIController controller;
    RecordingTarget target;
    QVariantMap conflict = conflictOf(QStringLiteral("Select"));
    const QString longName = QStringLiteral("Arbeitszimmer-Rechner von Doris Müller-Lüdenscheidt");
    conflict.insert(QStringLiteral("server_device_name"), longName);
    controller.displayConflict(conflict, &target);
    QWidget* window = controller.conflictWindow();
    window->resize(400, 300);
    QApplication::processEvents();
    // The picture is needed for the header check, and drawing also brings the shortened title up
    // to date: the button works out what it shows, and its tooltip, when it paints.
    const QImage shot = saveArtifact(window, QStringLiteral("sync-conflict-long-names"));

    const QString take = syncText("_TAKE");
    const QString full = take + QStringLiteral(" \"") + longName + QLatin1Char('"');
    QPushButton* server = controller.serverButton();
    // The full title stays in text(), and the shortened form is kept apart in the shownText
    // property. Writing the shortened form back to text() would lose the name for good, even if
    // the window grew later.
    EXPECT_EQ(server->text(), full);
    const QString shown = server->property("shownText").toString();
    // Both ends stay: the verb and the end of the name; the middle gives way.
    EXPECT_TRUE(shown.startsWith(take + QStringLiteral(" \"Arb"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("denscheidt\""))) << qPrintable(shown);
    // U+2026 is the single ellipsis character, which stands where the middle was removed.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
    EXPECT_EQ(server->toolTip(), full);
    // A short name shows whole, without a tooltip.
    QPushButton* client = controller.clientButton();
    EXPECT_EQ(client->property("shownText").toString(), take + QStringLiteral(" \"Laptop\""));
    EXPECT_TRUE(client->toolTip().isEmpty());

    // The header's pattern is shipped and drawn: a text-free strip at the header's left edge is striped,
    // not one flat shade.
    EXPECT_FALSE(AppImages::iconNamed(QStringLiteral("SyncGUIConflictHeaderBar.png")).isNull());
    const QRectF header = controller.bgViewBottom()->labelRect();
    // The header rectangle counts y upwards in points, while the picture counts downwards with two
    // pixels per point. With a window 300 high and a header at y 240 of height 40, the middle is
    // 300 − 240 − 20 = 40 points from the top, which is pixel row 80.
    const int y = int(2 * (window->height() - header.y() - header.height() / 2));
    QSet<QRgb> shades;
    // Covers the first 10 points from the left, where no text is drawn. Text there would add
    // shades of its own and let a flat header pass.
    for (int x = 2; x < 2 * 10; ++x)
        shades.insert(shot.pixel(x, y));
    EXPECT_GE(shades.size(), 2);
    server->click();
}

// The description names records, escaped as the merge writes it; a device name is the other computer's
// choice. Both show as text, markup and all, at once however deeply it nests.
TEST(SyncConflictWindowTest, NamesOfNestedTablesShowAsTextAtOnce)
{
    SyncConflictGUIController controller;
    RecordingTarget target;
    // Thirty tables nested in one another are costly for a rich text layout, so the name shows
    // whether anything on the way treats it as markup.
    const QString name = ShownTextCost::nestedTablesName(30);
    // The name goes in escaped and must come out of the label unescaped, exactly as typed. The
    // bare ampersand in "Anna & Karl" checks that text which was never escaped survives the same
    // step.
    QVariantMap conflict = conflictOf(QStringLiteral("Select"),
                                      QStringLiteral("The source \"%1\" is cited twice by Anna & Karl.").arg(name.toHtmlEscaped()));
    conflict.insert(QStringLiteral("server_device_name"), name);
    controller.displayConflict(conflict, &target);
    QWidget* window = controller.conflictWindow();
    window->resize(500, 400);
    QApplication::processEvents();

    QLabel* description = controller.conflictDescriptionLabel();
    EXPECT_EQ(description->text(), QStringLiteral("The source \"%1\" is cited twice by Anna & Karl.").arg(name));
    // With the automatic format, QLabel would guess from the content and could take the unescaped
    // name for rich text. Plain text rules that out.
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    const qint64 labelMs = ShownTextCost::labelMs(description);

    QPushButton* server = controller.serverButton();
    (void)server->grab(); // the button sets its tool tip when it shortens its title
    const QString tip = server->toolTip();
    // Fatal, because the next line lays the tooltip out. If the tip held live markup, that layout
    // could take very long, so the test stops before it.
    ASSERT_TRUE(ShownTextCost::showsAsText(tip, name)) << tip.left(80).toStdString();
    const qint64 tipMs = ShownTextCost::toolTipMs(tip, server);
    // The times are printed for the reader and not compared here, so a slow machine does not fail
    // the test.
    std::printf("conflict window, 30 nested tables: description %lld ms, device tool tip %lld ms\n",
                static_cast<long long>(labelMs), static_cast<long long>(tipMs));
    server->click();
}

// The other computer's person with a first name of five million characters, in the conflict the merge
// asks about: both sides show as text, the long value cut to its start and end.
TEST(SyncConflictWindowTest, AHugeValueOfTheOtherComputerShowsCutAsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CoreDataPackageController server(QUrl::fromLocalFile(dir.filePath(QStringLiteral("server.gnrpkg"))));
    CoreDataPackageController client(QUrl::fromLocalFile(dir.filePath(QStringLiteral("client.gnrpkg"))));
    ASSERT_FALSE(server.open());
    ASSERT_FALSE(client.open());
    const auto newPerson = [](ManagedObjectContext* c, const QString& first) {
        auto* p = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(QStringLiteral("Berg"));
        return p;
    };
    // The value is 7 + 5,000,000 + 9 characters long. The distinct start and end make it possible
    // to see that both survive the cut, and the italic tags must appear as characters instead of
    // slanting the text.
    const QString huge = QStringLiteral("<i>Anna") + QString(5 * 1000 * 1000, QLatin1Char('a')) + QStringLiteral("Maria</i>");
    Person* mine = newPerson(server.managedObjectContext(), QStringLiteral("Anna"));
    Person* theirs = newPerson(client.managedObjectContext(), huge);
    // Called on the server's person with the client's as the other side, so the long value lands
    // in the client state. The type and the device names are added by hand below, as the window
    // needs them too.
    QVariantMap conflict = mine->attributeConflictInfoForKey(QStringLiteral("firstName"), theirs);
    conflict.insert(QStringLiteral("TypeConflictInfoKey"), QStringLiteral("Select"));
    conflict.insert(QStringLiteral("server_device_name"), QStringLiteral("Study"));
    conflict.insert(QStringLiteral("client_device_name"), QStringLiteral("Laptop"));
    // Checks the page before it reaches the window. The cut has to happen while the page is built,
    // so the text view never has to lay out millions of characters.
    EXPECT_LT(conflict.value(QStringLiteral("ClientStateConflictInfoKey")).toString().size(), 40000);

    SyncConflictGUIController controller;
    RecordingTarget target;
    QElapsedTimer shown;
    shown.start();
    controller.displayConflict(conflict, &target);
    QWidget* window = controller.conflictWindow();
    window->resize(600, 420);
    QApplication::processEvents();
    std::printf("conflict window with a 5,000,000-character value: shown in %lld ms\n", static_cast<long long>(shown.elapsed()));
    const QString clientText = controller.clientDescriptionView()->toPlainText();
    EXPECT_TRUE(clientText.contains(QStringLiteral("<i>Anna"))) << clientText.left(200).toStdString();
    EXPECT_TRUE(clientText.contains(QStringLiteral("Maria</i>")));
    EXPECT_TRUE(clientText.contains(QChar(0x2026)));
    // The visible text is held to a tighter limit than the page source, which also carries the
    // markup around it.
    EXPECT_LT(clientText.size(), 5000);
    EXPECT_TRUE(controller.serverDescriptionView()->toPlainText().contains(QStringLiteral("Anna")));
    saveArtifact(window, QStringLiteral("sync-conflict-huge-value"));
    controller.clientButton()->click();
    EXPECT_EQ(target.answers, QStringList{QStringLiteral("Client")});
    (void)server.close();
    (void)client.close();
}

// A merge run that shows its questions in the conflict window and presses one of its buttons.
class WindowAnsweringMerge : public DatabaseSyncManagerDelegate, public SyncConflictSolvedProtocol
{
public:
    bool pressServer = true;
    SyncConflictGUIController controller;
    QStringList descriptions, serverPages, clientPages;
    // Stays empty unless the run fails. Since done is set on success and on failure alike, a test
    // has to look here to tell the two apart.
    std::optional<Error> failure;
    bool done = false;
    // Set when a conflict is reported and used by conflictSolve. It is not owned and points to a
    // manager that lives only as long as the merge call, so it must not be used after the run has
    // ended.
    DatabaseSyncManager* manager = nullptr;

    void databaseSyncManagerFinishedSyncingWithResourceFileIDs(DatabaseSyncManager*, const QSet<QString>&) override { done = true; }
    void databaseSyncManagerFailedWithError(DatabaseSyncManager*, const Error& error) override
    {
        failure = error;
        // A failed run also counts as done. Otherwise the waiting loop would sit out its full
        // minute before the error was reported.
        done = true;
    }
    void databaseSyncManagerDetectedConflict(DatabaseSyncManager* m, const QVariantMap& info) override
    {
        manager = m;
        QVariantMap conflict = info;
        // The device names are put into the copy before it is shown, so the buttons carry them in
        // their titles.
        conflict.insert(QStringLiteral("server_device_name"), QStringLiteral("Study"));
        conflict.insert(QStringLiteral("client_device_name"), QStringLiteral("Laptop"));
        controller.displayConflict(conflict, this);
        QApplication::processEvents();
        descriptions << controller.conflictDescriptionLabel()->text();
        serverPages << controller.serverDescriptionView()->toPlainText();
        clientPages << controller.clientDescriptionView()->toPlainText();
        QPushButton* button = pressServer ? controller.serverButton() : controller.clientButton();
        // The click is posted, not made here, so this callback returns to the manager before the
        // answer calls back into it. The button is the timer's context, so the click is dropped if
        // the button is destroyed first.
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }
    void databaseSyncManagerRequestsResourceFileWithID(DatabaseSyncManager* m, const QString&) override
    {
        // Answers at once with an empty path, so a request for a resource file cannot hold up the
        // merge.
        m->continueWithResourcePath({});
    }
    void conflictSolve(const QString& result) override { manager->solveConflictUsingResult(result); }
};

// Anna changed on the study's copy and deleted on the laptop's: the window shows the changed person
// against the deletion; "Study" keeps her with her birth and family, "Laptop" deletes her.
TEST(SyncConflictWindowTest, AnEditAgainstADeletionIsAnsweredInTheWindow)
{
    // Each answer gets its own folder with fresh packages, because a merge writes its outcome into
    // both of them and the second answer would find the conflict already settled.
    for (const bool pressServer : {true, false}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        // Keeps the temporary files of the merge inside the test's folder, which is removed with
        // it. The root is reset at the end of the round, when that folder is about to go.
        Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
        const QString study = dir.filePath(QStringLiteral("study.gnrpkg"));
        const QString laptop = dir.filePath(QStringLiteral("laptop.gnrpkg"));
        // Opens, changes, saves and closes a package in one go, so nothing is left open or unsaved
        // when the merge reads the file. It returns nothing because the ASSERT macros leave the
        // enclosing function with a plain return.
        const auto edit = [](const QString& path, const std::function<void(ManagedObjectContext*)>& change) {
            CoreDataPackageController controller(QUrl::fromLocalFile(path));
            ASSERT_FALSE(controller.open());
            change(controller.managedObjectContext());
            ASSERT_FALSE(controller.save());
            ASSERT_FALSE(controller.close());
        };
        // Searches by first name, since the last name changes from Berg to Lind during the test. A
        // null result means she is gone, which the "Laptop" answer expects.
        const auto anna = [](ManagedObjectContext* c) -> Person* {
            for (ManagedObject* o : c->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
                if (static_cast<Person*>(o)->firstName() == QLatin1String("Anna"))
                    return static_cast<Person*>(o);
            return nullptr;
        };
        // Only the study's package is filled by hand. The first merge brings Anna to the laptop,
        // so both copies hold the same record and the later change and deletion concern one
        // person.
        edit(study, [](ManagedObjectContext* c) {
            auto* person = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
            person->setFirstName(QStringLiteral("Anna"));
            person->setLastName(QStringLiteral("Berg"));
            person->createNewPersonEvent()->setDate(QStringLiteral("1 JAN 1900"));
            auto* family = static_cast<Family*>(c->insertNewObjectForEntityForName(QStringLiteral("Family")));
            family->setToOne(person, QStringLiteral("woman"));
        });
        const auto merge = [&](WindowAnsweringMerge& run) {
            // The manager is local and must outlive the wait, because the merge proceeds in the
            // event loop that qWaitFor runs. It is destroyed once the run is done or 60 seconds
            // have passed.
            DatabaseSyncManager manager(study, QStringLiteral("study-device"), QStringLiteral("Study"), laptop,
                                        QStringLiteral("laptop-device"), QStringLiteral("Laptop"), &run);
            manager.beginSyncing();
            EXPECT_TRUE(QTest::qWaitFor([&run] { return run.done; }, 60000));
        };
        WindowAnsweringMerge first;
        merge(first);
        // The wait inside the merge step reports a timeout without ending the test, so this check
        // stops it before the edits build on an unfinished merge.
        ASSERT_TRUE(first.done);
        ASSERT_FALSE(first.failure) << first.failure->localizedDescription().toStdString();
        // Both sides now change the same person without a merge in between: a new name on one, a
        // deletion on the other. Doing a merge between these two edits would remove the conflict.
        edit(study, [&](ManagedObjectContext* c) {
            ASSERT_NE(anna(c), nullptr);
            anna(c)->setLastName(QStringLiteral("Lind"));
        });
        edit(laptop, [&](ManagedObjectContext* c) {
            ASSERT_NE(anna(c), nullptr);
            c->deleteObject(anna(c));
        });

        WindowAnsweringMerge run;
        run.pressServer = pressServer;
        merge(run);
        ASSERT_TRUE(run.done);
        ASSERT_FALSE(run.failure) << run.failure->localizedDescription().toStdString();
        // One question for the whole deletion. Her event and her family must not raise questions
        // of their own, and the entries read below exist only if a conflict was shown.
        ASSERT_EQ(run.descriptions.size(), 1) << pressServer;
        EXPECT_TRUE(run.descriptions[0].contains(QStringLiteral("Anna Lind"))) << run.descriptions[0].toStdString();
        EXPECT_TRUE(run.serverPages[0].contains(QStringLiteral("Lind"))) << run.serverPages[0].toStdString();
        // The deletion text is looked up in the same string table the program uses, so the check
        // holds in whatever language the test runs.
        EXPECT_TRUE(run.clientPages[0].contains(StringTables::localizedString(
            QStringLiteral("_ConflictState_EditedAndDeleted_Deleted"), QStringLiteral("LocalizedGNRCoreSync"), QStringLiteral("GenorraCore"))))
            << run.clientPages[0].toStdString();
        // Both packages are opened again from disk, since after a merge the two copies must agree,
        // whichever side was chosen.
        for (const QString& path : {study, laptop}) {
            CoreDataPackageController controller(QUrl::fromLocalFile(path));
            ASSERT_FALSE(controller.open());
            ManagedObjectContext* c = controller.managedObjectContext();
            Person* kept = anna(c);
            if (pressServer) {
                ASSERT_NE(kept, nullptr);
                EXPECT_EQ(kept->lastName(), QStringLiteral("Lind"));
                // Choosing the edited side has to keep more than the name: her one event is still
                // there, and the family still points to this very person, not to a duplicate.
                EXPECT_EQ(kept->events().size(), 1);
                const QList<ManagedObject*> families = c->executeFetchRequest(FetchRequest(QStringLiteral("Family")));
                ASSERT_EQ(families.size(), 1);
                EXPECT_EQ(families.first()->toOne(QStringLiteral("woman")), kept);
            } else {
                EXPECT_EQ(kept, nullptr);
                // Deleting her has to take her event along, so a count of 0 shows that no event
                // without a person is left in either copy.
                EXPECT_EQ(c->countForFetchRequest(FetchRequest(QStringLiteral("PersonEvent"))), 0);
            }
            (void)controller.close();
        }
        Paths::setTemporaryRootForTesting({});
    }
}

// For a type it does not know, the controller fills in neither the description nor the pages. The
// buttons still answer, so a merge that sends such a type is not left waiting.
TEST(SyncConflictWindowTest, UnsupportedTypeLeavesTheWindowUnfilledButAnswering)
{
    SyncConflictGUIController controller;
    RecordingTarget target;
    controller.displayConflict(conflictOf(QStringLiteral("Whatever")), &target);
    EXPECT_TRUE(controller.conflictDescriptionLabel()->text().isEmpty());
    EXPECT_TRUE(controller.serverDescriptionView()->toPlainText().isEmpty());
    controller.serverButton()->click();
    EXPECT_EQ(target.answers, QStringList{QStringLiteral("Server")});
}

TEST(SyncConflictWindowTest, PagesRunNoScriptAndFetchNothingButDataPictures)
{
    QTcpServer server;
    // Listening on the local host without naming a port lets the system pick a free one, which is
    // then built into the page's addresses. Any fetch the page made would arrive here as a
    // connection.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        ++connections;
        // The connection is counted first and then dropped, as its content does not matter.
        delete server.nextPendingConnection();
    });
    QImage red(24, 24, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    // One address is used three times: arg() replaces every %1 in the string, so the picture, the
    // style sheet and the link all lead to the counting server.
    const QString hostile = QStringLiteral("<p>Before</p><script>document.write('ran')</script>"
                                           "<img src=\"%1picture.png\"><link rel=\"stylesheet\" href=\"%1style.css\">"
                                           "<a href=\"%1page\">link</a>").arg(remote);
    const QString embedded = QStringLiteral("<img src=\"data:image/png;base64,%1\">").arg(QString::fromLatin1(png.toBase64()));
    QVariantMap conflict = conflictOf(QStringLiteral("Select"));
    conflict.insert(QStringLiteral("ServerStateConflictInfoKey"), hostile);
    conflict.insert(QStringLiteral("ClientStateConflictInfoKey"), embedded);

    SyncConflictGUIController controller;
    RecordingTarget target;
    controller.displayConflict(conflict, &target);
    // New connections are reported through the event loop, so the count means something only after
    // the loop has run for a while.
    QTest::qWait(300);
    EXPECT_EQ(connections, 0);
    // A count of zero connections alone could also mean that the page never asked for anything. At
    // least one refused resource shows that a request was made and turned down.
    EXPECT_GE(controller.serverDescriptionView()->refusedResourceCount(), 1);
    // The word also stands in the script's source, so this fails both if the script ran and if its
    // source were shown as text.
    EXPECT_FALSE(controller.serverDescriptionView()->toPlainText().contains(QLatin1String("ran")));
    EXPECT_EQ(controller.serverDescriptionView()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(controller.serverDescriptionView()->acceptDrops());
    // Clicking the link follows nothing.
    QTest::mouseClick(controller.serverDescriptionView()->viewport(), Qt::LeftButton, {}, QPoint(20, 40));
    // Gives a followed link time to reach the server before the connections are counted again.
    QTest::qWait(100);
    EXPECT_EQ(connections, 0);

    // The embedded picture shows.
    const QImage shot = controller.clientDescriptionView()->grab().toImage();
    // One pixel of exactly the picture's red is enough, and both loops end at the first hit. It
    // proves that refusing remote resources does not also refuse pictures embedded in the page.
    bool seenRed = false;
    for (int y = 0; y < shot.height() && !seenRed; ++y)
        for (int x = 0; x < shot.width() && !seenRed; ++x)
            seenRed = shot.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(seenRed);
    saveArtifact(controller.conflictWindow(), QStringLiteral("sync-conflict-window"));
    controller.serverButton()->click();
}

} // namespace
