// To-dos from the edit panes: the to-do button and its widget, and the to-do's own pane.
#include "EditingTestSupport.h"

#include "editing/EditToDoPane.h"
#include "editing/EditingSupport.h"

#include "panes/ButtonBarButton.h"
#include "panes/ObjectSelectionWidget.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Family.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ToDos.h"
#include "model/Person.h"
#include "model/ToDo.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/UndoManager.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

class ToDoTest : public EditingTest
{
protected:
    Family* family()
    {
        Person* man = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
        Person* woman = person(QStringLiteral("Anna"), QStringLiteral("Lind"));
        return dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), man, woman, {}));
    }
    ToDo* toDo(const QString& title)
    {
        auto* t = dynamic_cast<ToDo*>(ToDos::createNewToDo(context()));
        t->setValue(title, QStringLiteral("title"));
        return t;
    }
    // Calls the pane's handler with its button and then takes the widget from lastOpenedWidget().
    // EXPECT is used with a plain return because the ASSERT macros return void and cannot stand in
    // a function with a result. An empty pointer means the pane offers no button, so callers
    // assert on it first.
    std::shared_ptr<AddToDoWidget> pressToDoButton()
    {
        ButtonBarButton* button = pane()->addToDoButtonBarButton();
        EXPECT_NE(button, nullptr);
        if (!button)
            return {};
        pane()->addToDoForObject(button);
        return AddToDoWidget::lastOpenedWidget();
    }
};

// Follows one to-do from the family's pane into the store, then into its own pane and back to the
// family. Each stage uses the record made by the one before.
TEST_F(ToDoTest, TheFamilyPaneButtonMakesANewToDoAsTyped)
{
    Family* f = family();
    startUndoHistory();
    open(f);
    auto widget = pressToDoButton();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isOpen());
    EXPECT_EQ(widget->titleTextField()->text(), f->objectDescription());
    widget->titleTextField()->setText(QStringLiteral("Find the marriage record"));
    // The due date is free text and not a parsed date, so a phrase like this has to come back word
    // for word.
    widget->dateTextField()->setText(QStringLiteral("before spring, maybe 2027"));
    // The position in the pop-up is the number that gets stored. Type takes 2 and priority 1, so
    // swapping the two would show in the checks below; status is never touched here and must come
    // out as 0.
    widget->typePopUpButton()->setCurrentIndex(2);
    widget->priorityPopUpButton()->setCurrentIndex(1);
    widget->noteTextView()->setPlainText(QStringLiteral("Ask the parish <office>"));
    widget->addNewToDo();
    settle();
    EXPECT_FALSE(widget->isOpen());
    // No to-do was made before this point, so the single result can only be the one from the
    // widget.
    const QList<ManagedObject*> all = context()->executeFetchRequest(FetchRequest(QStringLiteral("ToDo")));
    ASSERT_EQ(all.size(), 1);
    auto* created = dynamic_cast<ToDo*>(all.first());
    EXPECT_EQ(created->value(QStringLiteral("title")).toString(), QStringLiteral("Find the marriage record"));
    EXPECT_EQ(created->value(QStringLiteral("dueDate")).toString(), QStringLiteral("before spring, maybe 2027"));
    EXPECT_EQ(created->value(QStringLiteral("type")).toInt(), 2);
    EXPECT_EQ(created->value(QStringLiteral("priority")).toInt(), 1);
    EXPECT_EQ(created->value(QStringLiteral("status")).toInt(), 0);
    EXPECT_EQ(created->value(QStringLiteral("note")).toString(), QStringLiteral("Ask the parish <office>"));

    // Its pane lists the family and opens it again.
    open(created);
    auto* records = subView<EditToDoPane_ObjectsForToDo>("EditToDoPane_ObjectsForToDo");
    ASSERT_NE(records, nullptr);
    // The rows here hold the records themselves, unlike the source pane's list, whose rows are the
    // citations in between.
    EXPECT_EQ(records->objectsForToDoArrayController()->arrangedObjects(), QVariantList{f->variant()});
    EXPECT_EQ(EditToDoPane::displayNameWithDescription(pane()->functionPaneDescription().get()),
              QStringLiteral("To-Do Find the marriage record"));
    auto* details = subView<EditToDoPane_Details>("EditToDoPane_Details");
    ASSERT_NE(details, nullptr);
    details->titleField()->setText(QStringLiteral("Marriage record"));
    Q_EMIT details->titleField()->textEdited(details->titleField()->text()); // as typing does
    Q_EMIT details->titleField()->editingFinished();
    // The name follows the edited title straight away, with no settle() between the edit and this
    // check.
    EXPECT_EQ(EditToDoPane::displayNameWithDescription(pane()->functionPaneDescription().get()), QStringLiteral("To-Do Marriage record"));
    EXPECT_EQ(pane()->addToDoButtonBarButton(), nullptr) << "no to-do button on a to-do";
    shoot(QStringLiteral("editing-todo-pane"));
    records->objectsForToDoArrayController()->setSelectedObjects({f->variant()});
    records->editObject();
    settle();
    // pane() is asked anew, because editObject() has replaced the to-do's pane with the family's.
    EXPECT_EQ(ManagedObject::fromVariant(pane()->functionPaneDescription()->localFunctionPaneAttributes().value(
                  QStringLiteral("familyObject"))),
              f);
}

// Opens the widget twice on the same family: once to cancel, and once to hand the family to a
// to-do that exists already. The fixture makes two to-dos so that the choice between several
// selected ones can be seen.
TEST_F(ToDoTest, ExistingToDosTakeTheRecordsAndCancelChangesNothing)
{
    Family* f = family();
    Person* other = person(QStringLiteral("Otto"), QStringLiteral("Berg"));
    ToDo* first = toDo(QStringLiteral("A first"));
    ToDo* second = toDo(QStringLiteral("B second"));
    // Gives the first to-do a record of its own, so that a later add which replaced the list
    // instead of extending it would be noticed.
    first->addObjectToToDo(other);
    startUndoHistory();
    open(f);

    // Cancelled: nothing made, nothing changed.
    auto widget = pressToDoButton();
    ASSERT_NE(widget, nullptr);
    widget->cancel();
    settle();
    EXPECT_EQ(context()->executeFetchRequest(FetchRequest(QStringLiteral("ToDo"))).size(), 2);
    EXPECT_EQ(first->objectsInToDo(), 1);
    // The history was started after the fixture records were made, so a count of 0 shows that
    // opening and cancelling left no undo step.
    EXPECT_EQ(undoManager()->undoCount(), 0);

    // No selection: nothing happens and the widget stays.
    widget = pressToDoButton();
    widget->addExistingToDo();
    EXPECT_TRUE(widget->isOpen());
    // Of several selected, the last gets the records; the others keep theirs.
    PreferenceSavingArrayController* toDos = widget->toDosArrayController();
    ASSERT_EQ(toDos->rowCount(), 2);
    toDos->setSelectedObjects({first->variant(), second->variant()});
    // "Last" means last in the order the table shows, not the order of the list passed to
    // setSelectedObjects(). Reading it from arrangedObjects() keeps the test independent of how
    // the rows are sorted.
    const ToDo* last = dynamic_cast<ToDo*>(ManagedObject::fromVariant(toDos->arrangedObjects().last()));
    widget->addExistingToDo();
    settle();
    EXPECT_FALSE(widget->isOpen());
    EXPECT_TRUE(last->toManyContains(QStringLiteral("objects"), f));
    const ToDo* notLast = last == first ? second : first;
    EXPECT_FALSE(notLast->toManyContains(QStringLiteral("objects"), f));
    // Holds whichever to-do was last: if it was the first, that one now has both records,
    // otherwise it is unchanged.
    EXPECT_TRUE(first->toManyContains(QStringLiteral("objects"), other));
}

// Covers the to-do's own list of records, then deletes the to-do while its pane is open.
TEST_F(ToDoTest, RecordsListAddsRemovesAndADeletedToDoLeavesThePath)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Lind"));
    ToDo* t = toDo(QStringLiteral("Census"));
    // Opened before the to-do so that the path has an entry to fall back on. With anna and then
    // the to-do it is two long, and the deletion at the end must leave 1.
    open(anna);
    startUndoHistory();
    open(t);
    auto* records = subView<EditToDoPane_ObjectsForToDo>("EditToDoPane_ObjectsForToDo");
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->menuForSelectedObjects({})->actions().size(), 1);
    EXPECT_FALSE(records->removeButton()->isEnabled());
    records->addObject();
    ObjectSelectionWidget* picker = records->objectSelectionWidget();
    ASSERT_NE(picker, nullptr);
    picker->arrayController()->setSelectedObjects({anna->variant()});
    records->addDidCommit();
    picker->close();
    settle();
    EXPECT_EQ(records->numberOfItemsForDisplayName(), 1);
    // The button was off while the list was empty. No row has been selected by the test since, so
    // the add itself must have selected the new one, and removeObject() below works on that
    // selection.
    EXPECT_TRUE(records->removeButton()->isEnabled());
    // The row marks the record's label, under the label column's picture.
    PreferenceSavingArrayController* rows = records->objectsForToDoArrayController();
    EXPECT_FALSE(rows->headerData(1, Qt::Horizontal, Qt::DecorationRole).isNull());
    EXPECT_TRUE(rows->index(0, 1).data(Qt::DecorationRole).isNull());
    auto* red = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    red->setLabelColor(QColor(200, 0, 0));
    anna->addLabel(red);
    // Read right after addLabel() with no settle() or fetch, so the row has to answer from the
    // labels the record has now.
    EXPECT_FALSE(rows->index(0, 1).data(Qt::DecorationRole).isNull());
    anna->removeLabel(red);
    context()->deleteObject(red);
    records->removeObject();
    settle();
    // Removing takes the person out of the to-do's list and must not delete her, which the next
    // check confirms.
    EXPECT_EQ(t->objectsInToDo(), 0);
    EXPECT_TRUE(EditingSupport::isLiveRecord(anna)) << "the record itself stays";

    context()->deleteObject(t);
    context()->processPendingChanges();
    settle();
    settle();
    // The cast gives null for a pane of another kind, so this shows that the deleted to-do's pane
    // is no longer the current one.
    EXPECT_EQ(dynamic_cast<EditToDoPane*>(pane()), nullptr);
    EXPECT_EQ(pathLength(), 1);
}

} // namespace
