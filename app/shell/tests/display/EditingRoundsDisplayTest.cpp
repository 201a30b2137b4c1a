// Editing rounds in the document window on a real display, driven by keyboard and mouse: undo and redo
// of an event's date as the table shows them, the missing-coordinates sheet without a place service,
// and the search pane worked from the keyboard alone. Each step leaves a PNG to look at.
#include "../ShellTestSupport.h"
#include "TestSupport.h"

#include "editing/EditPersonPane_Events.h"
#include "editing/EditRecordPane.h"
#include "editing/EditingSupport.h"
#include "editing/FindCoordinatesWrapper.h"
#include "editing/FindMissingCoordinatesForPlacesSheet.h"
#include "lists/SearchPane.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"

#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

constexpr int kBirth = 5;

QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(SHELL_ARTIFACTS_DIR "/editing-rounds"));
    return QStringLiteral(SHELL_ARTIFACTS_DIR "/editing-rounds/") + name + QStringLiteral(".png");
}

// What the X server shows of the window: stale painting shows here, where a fresh grab would redraw.
QImage onScreen(QWidget* window)
{
    QCoreApplication::processEvents();
    return window->screen()->grabWindow(window->winId()).toImage();
}

void shoot(QWidget* window, const QString& name)
{
    EXPECT_TRUE(onScreen(window).save(artifact(name))) << name.toStdString();
}

class EditingRoundsTest : public DocumentControllerTest
{
protected:
    void SetUp() override
    {
        DocumentControllerTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        m_document = m_controller->openUntitledDocumentAndDisplay();
        ASSERT_NE(m_document, nullptr);
        m_window = m_document->window();
        m_window->resize(1100, 750);
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, TestSupport::HangGuardMs));
    }

    ManagedObjectContext* context() const { return m_document->managedObjectContext(); }
    PathPaneContainerController* path() const { return m_document->pathPaneContainerController(); }

    Person* person(const QString& first, const QString& last)
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
        p->setFirstName(first);
        p->setLastName(last);
        return p;
    }

    // Lets timers, queued commits and repaints run, as the event loop does between two key presses.
    static void settle(int ms = 120) { QTest::qWait(ms); }

    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QTest::keyClick(target, k, modifiers);
    }

    MyDocument* m_document = nullptr;
    QWidget* m_window = nullptr;
};

TEST_F(EditingRoundsTest, UndoAndRedoOfAnEventDateShowInTheTableAtOnce)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = anna->createNewPersonEvent();
    birth->setType(kBirth);
    birth->setDate(QStringLiteral("12 MAR 1965"));
    // Records not saved yet, as they are right after the user added them.
    context()->processPendingChanges();
    m_document->undoManager()->removeAllActions();
    ASSERT_TRUE(EditingSupport::appendEditPaneForObject(path(), anna));
    settle(400);
    auto* pane = dynamic_cast<EditRecordPane*>(path()->currentPaneController());
    ASSERT_NE(pane, nullptr);
    auto* events = dynamic_cast<EditPersonPane_Events*>(
        pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(QStringLiteral("EditPersonPane_Events")));
    ASSERT_NE(events, nullptr);
    AquaSelectionTableView* table = events->tableView();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 1);
    const QModelIndex date = table->model()->index(0, 2);
    ASSERT_EQ(date.data().toString(), QStringLiteral("12 MAR 1965"));
    const QRect cell = table->visualRect(date);
    const auto cellOnScreen = [&] {
        const QPoint topLeft = table->viewport()->mapTo(m_window, cell.topLeft());
        return onScreen(m_window).copy(QRect(topLeft, cell.size()));
    };
    // What the cell would show if it were drawn afresh now.
    const auto cellRedrawn = [&] {
        table->viewport()->repaint();
        settle(150);
        return cellOnScreen();
    };
    settle(300);
    const QImage before = cellOnScreen();

    // The user clicks the date cell, opens it with F2, types a new date, Return.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, TestSupport::HangGuardMs));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    settle(200);
    key(Qt::Key_F2);
    (void)QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, TestSupport::HangGuardMs);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the date cell opens for typing";
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("1 APR 1970"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle(400);
    ASSERT_EQ(birth->date(), QStringLiteral("1 APR 1970"));
    const QImage changed = cellOnScreen();
    EXPECT_NE(changed, before);
    shoot(m_window, QStringLiteral("undo-1-typed"));

    // Ctrl+Z: the data and the cell on the screen go back at once, without leaving the pane.
    key(Qt::Key_Z, Qt::ControlModifier);
    settle(400);
    EXPECT_EQ(birth->date(), QStringLiteral("12 MAR 1965"));
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), QStringLiteral("12 MAR 1965"));
    shoot(m_window, QStringLiteral("undo-2-undone"));
    const QImage undone = cellOnScreen();
    EXPECT_EQ(undone, cellRedrawn()) << "the cell still shows the undone date";
    EXPECT_NE(undone, changed);

    // Ctrl+Shift+Z: back to the typed date, on the screen too.
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle(400);
    EXPECT_EQ(birth->date(), QStringLiteral("1 APR 1970"));
    shoot(m_window, QStringLiteral("undo-3-redone"));
    const QImage redone = cellOnScreen();
    EXPECT_EQ(redone, cellRedrawn()) << "the cell does not show the redone date";
    EXPECT_NE(redone, undone);
}

TEST_F(EditingRoundsTest, MissingCoordinatesWithoutAPlaceServiceSayWhyAndFitTheScreen)
{
    // No service answers: its address is a port of this machine that nobody listens on (discard).
    defaults().setObject(QStringLiteral("http://127.0.0.1:9"), FindCoordinatesWrapper::ServiceURLKey);
    for (const char* name : {"Hyannis", "Brookline", "Boston"})
        Place::createPlaceForPlaceName(QString::fromLatin1(name), QStringLiteral("Massachusetts"), QStringLiteral("USA"), context());
    context()->processPendingChanges();

    // Database menu, Find Missing Coordinates, with the mouse.
    auto* bar = m_window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QAction* item = nullptr;
    QMenu* database = nullptr;
    for (QAction* top : bar->actions())
        if (QMenu* menu = top->menu())
            for (QAction* a : menu->actions())
                if (a->objectName() == QLatin1String("_MainMenu_FindMissingCoordinates")) {
                    item = a;
                    database = menu;
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
                }
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return database->isVisible(); }, TestSupport::HangGuardMs));
    settle();
    QTest::mouseClick(database, Qt::LeftButton, {}, database->actionGeometry(item).center());

    FindMissingCoordinatesForPlacesSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    if (auto* found = top->findChild<FindMissingCoordinatesForPlacesSheet*>())
                        sheet = found;
            return sheet != nullptr;
        }, TestSupport::HangGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isEvaluating(); }, TestSupport::HangGuardMs));
    QWidget* sheetWindow = sheet->placesTableView()->window();
    settle(300);

    // Why every list of matches is empty is said in the sheet itself.
    auto* message = sheetWindow->findChild<QLabel*>(QStringLiteral("messageText"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(QStringLiteral(" 3 of 3 "))) << message->text().toStdString();
    EXPECT_TRUE(message->text().contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << message->text().toStdString();
    EXPECT_GT(message->visibleRegion().boundingRect().height(), 10);

    // The sheet fits a screen 1000 pixels high, title bar included.
    EXPECT_LE(sheetWindow->frameGeometry().height(), 1000);
    EXPECT_LE(sheetWindow->height(), 700);
    const QRect screen = sheetWindow->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(sheetWindow->frameGeometry())) << sheetWindow->frameGeometry().height();
    shoot(sheetWindow, QStringLiteral("coordinates-sheet-no-service"));
    const QPointer<FindMissingCoordinatesForPlacesSheet> guard(sheet);
    QTest::keyClick(sheetWindow, Qt::Key_Escape);
    settle();
    if (guard)
        guard->close();
    settle();
}

TEST_F(EditingRoundsTest, SearchHitsAreReachedAndOpenedFromTheKeyboard)
{
    person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    person(QStringLiteral("Anton"), QStringLiteral("Berg"));
    person(QStringLiteral("Karl"), QStringLiteral("Stein"));
    context()->processPendingChanges();

    // Ctrl+F shows the search pane with the keyboard in its first field.
    key(Qt::Key_F, Qt::ControlModifier);
    settle(400);
    auto* search = dynamic_cast<SearchPane*>(path()->currentPaneController());
    ASSERT_NE(search, nullptr);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << "the search text field has the keyboard";
    QTest::keyClicks(field, QStringLiteral("Berg"));
    settle(400);
    AquaSelectionInfoTableView* hits = search->listTableView();
    ASSERT_EQ(hits->model()->rowCount(), 2);

    // Tab walks the criteria and then reaches the hits, never the window's toolbar.
    QWidget* reached = nullptr;
    for (int tabs = 0; tabs < 8 && reached != hits; ++tabs) {
        key(Qt::Key_Tab);
        settle(60);
        reached = QApplication::focusWidget();
        ASSERT_TRUE(reached && search->contentView()->isAncestorOf(reached))
            << "Tab left the pane for " << (reached ? reached->metaObject()->className() : "nothing");
    }
    ASSERT_EQ(reached, hits);
    EXPECT_EQ(search->arrayController()->selectionIndexes(), QList<int>{0});
    settle(200);
    shoot(m_window, QStringLiteral("search-1-hits-focused"));
    // The focus is drawn: the list's frame differs from the same list without the keyboard.
    const QRect frame(hits->viewport()->mapTo(m_window, QPoint(0, 0)), hits->viewport()->size());
    const QImage focused = onScreen(m_window).copy(frame);
    field->setFocus(Qt::MouseFocusReason);
    settle(200);
    const QImage unfocused = onScreen(m_window).copy(frame);
    EXPECT_NE(focused.pixel(1, focused.height() / 2), unfocused.pixel(1, unfocused.height() / 2)) << "no focus ring on the list";

    // Down in the field goes to the hits as well; Down again and Return open the second one.
    key(Qt::Key_Down);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), hits);
    key(Qt::Key_Down);
    settle();
    const QList<int> selected = search->arrayController()->selectionIndexes();
    ASSERT_EQ(selected, QList<int>{1});
    auto* chosen = dynamic_cast<Person*>(ManagedObject::fromVariant(search->arrayController()->objectAtRow(1)));
    ASSERT_NE(chosen, nullptr);
    key(Qt::Key_Return);
    settle(400);
    const auto& descriptions = path()->functionPaneDescriptionContainer()->functionPaneDescriptions();
    ASSERT_FALSE(descriptions.empty());
    EXPECT_EQ(descriptions.back()->functionPaneName(), QStringLiteral("EditPersonPane"));
    EXPECT_EQ(EditingSupport::recordOfDescription(descriptions.back().get(), QStringLiteral("personObject")), chosen);
    shoot(m_window, QStringLiteral("search-2-opened"));
}

// What the records hold, attribute by attribute: a key that edits a record shows here.
QList<QVariantList> recordValues(const QList<Person*>& persons)
{
    QList<QVariantList> values;
    for (Person* p : persons) {
        QVariantList row;
        for (const AttributeDescription* a : p->entity()->attributes())
            row.append(p->value(a->name()));
        values.append(row);
    }
    return values;
}

TEST_F(EditingRoundsTest, FindAfterOpeningAHitTakesTheTypingFromEveryWindow)
{
    const QList<Person*> persons{person(QStringLiteral("Anne"), QStringLiteral("Bronte")),
                                 person(QStringLiteral("Emily"), QStringLiteral("Bronte")),
                                 person(QStringLiteral("Mary Ellen"), QStringLiteral("Nussey"))};
    context()->processPendingChanges();
    settle();
    const int undoSteps = m_document->undoManager()->undoCount();
    const QList<QVariantList> before = recordValues(persons);
    // Typed key by key into whatever has the keyboard at that moment, as a person types.
    const auto typeSlowly = [](const QString& text) {
        for (const QChar c : text) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            QTest::keyClick(target, c.toLatin1());
            QTest::qWait(60);
        }
    };
    const auto searchField = [this]() -> QLineEdit* {
        auto* search = dynamic_cast<SearchPane*>(path()->currentPaneController());
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return search && field && search->contentView()->isAncestorOf(field) ? field : nullptr;
    };

    // Ctrl+F, "Anne Bront", Down, Return: Anne's pane.
    key(Qt::Key_F, Qt::ControlModifier);
    settle(400);
    ASSERT_NE(searchField(), nullptr);
    typeSlowly(QStringLiteral("Anne Bront"));
    settle(300);
    key(Qt::Key_Down);
    settle();
    key(Qt::Key_Return);
    settle(500);
    ASSERT_EQ(path()->functionPaneDescriptionContainer()->functionPaneDescriptions().back()->functionPaneName(),
              QStringLiteral("EditPersonPane"));
    // The keyboard goes into one of the record's fields, as a user clicking there would.
    QLineEdit* recordField = nullptr;
    for (QLineEdit* edit : path()->currentPaneController()->contentView()->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly()) {
            recordField = edit;
            break;
        }
    ASSERT_NE(recordField, nullptr);
    recordField->setFocus(Qt::MouseFocusReason);
    settle();
    shoot(m_window, QStringLiteral("find-1-hit-opened"));

    // Ctrl+F from the record's pane: back to the search, the keyboard in its field.
    key(Qt::Key_F, Qt::ControlModifier);
    settle(400);
    QLineEdit* field = searchField();
    ASSERT_NE(field, nullptr) << "Find left the keyboard in "
                              << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    typeSlowly(QStringLiteral("Emily"));
    settle(300);
    EXPECT_EQ(field->text(), QStringLiteral("Emily")) << "the new search replaces the last one";
    shoot(m_window, QStringLiteral("find-2-searched-again"));
    EXPECT_EQ(recordValues(persons), before);

    // Edit > Find does the same.
    ASSERT_TRUE(EditingSupport::appendEditPaneForObject(path(), persons.at(1)));
    settle(400);
    QAction* find = nullptr;
    for (QAction* a : m_window->findChildren<QAction*>())
        if (a->objectName() == QLatin1String("_MainMenu_Find"))
            find = a;
    ASSERT_NE(find, nullptr);
    find->trigger();
    settle(400);
    ASSERT_NE(searchField(), nullptr);

    // From a pane window of its own: the main window comes forward with its search.
    PathPaneDeferedWindowController* other =
        m_document->newPathPaneDeferedWindowForFunctionPaneDescription(EditingSupport::editDescriptionForObject(persons.at(2)));
    ASSERT_NE(other, nullptr);
    other->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other->window(), TestSupport::HangGuardMs));
    settle(300);
    for (QLineEdit* edit : other->pathPaneContainerController()->currentPaneController()->contentView()->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly()) {
            edit->setFocus(Qt::MouseFocusReason);
            break;
        }
    settle();
    ASSERT_TRUE(other->window()->isAncestorOf(QApplication::focusWidget()));
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, TestSupport::HangGuardMs));
    settle(400);
    field = searchField();
    ASSERT_NE(field, nullptr);
    typeSlowly(QStringLiteral("Mary Ellen"));
    settle(300);
    EXPECT_EQ(field->text(), QStringLiteral("Mary Ellen"));
    shoot(m_window, QStringLiteral("find-3-from-pane-window"));

    EXPECT_EQ(recordValues(persons), before) << "a key meant for the search edited a record";
    EXPECT_EQ(m_document->undoManager()->undoCount(), undoSteps);
}

} // namespace
