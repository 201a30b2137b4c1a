// The source edit pane: its title, its text count, and the records that cite it.
#include "EditingTestSupport.h"

#include "editing/EditSourcePane.h"
#include "editing/EditingSupport.h"

#include "panes/ObjectSelectionWidget.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "objectstore/UndoManager.h"

#include <QMenu>

namespace {

constexpr int kBirth = 5;

class SourcePaneTest : public EditingTest
{
protected:
    Source* newSource(const QString& title)
    {
        auto* source = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
        if (!title.isNull())
            source->setValue(title, QStringLiteral("title"));
        return source;
    }
};

TEST_F(SourcePaneTest, TitleAndTextCountFollowTheSource)
{
    Source* census = newSource(QString());
    startUndoHistory();
    open(census);
    auto* pane = dynamic_cast<EditSourcePane*>(this->pane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(EditSourcePane::displayNameWithDescription(pane->functionPaneDescription().get()), QStringLiteral("Source"));
    census->setValue(QStringLiteral("Census 1900"), QStringLiteral("title"));
    EXPECT_EQ(EditSourcePane::displayNameWithDescription(pane->functionPaneDescription().get()),
              QStringLiteral("Source Census 1900"));
    EXPECT_TRUE(pane->shouldShowAddToDoButtonInBottomBar());
    EXPECT_EQ(pane->objectsToAddToToDo(), QList<ManagedObject*>{census});

    auto* info = subView<EditSourcePane_StandardInfo>("EditSourcePane_StandardInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->minFrameSize(), QSizeF(200, 290));
    EXPECT_EQ(info->field(QStringLiteral("title"))->text(), QStringLiteral("Census 1900"));
    info->field(QStringLiteral("author"))->setText(QStringLiteral("Registrar <b>&amp;</b>"));
    Q_EMIT info->field(QStringLiteral("author"))->editingFinished();
    EXPECT_EQ(census->value(QStringLiteral("author")).toString(), QStringLiteral("Registrar <b>&amp;</b>"));

    auto* text = subView<EditSourcePane_Text>("EditSourcePane_Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->numberOfItemsForDisplayName(), 0);
    text->textView()->insertPlainText(QStringLiteral("Ab"));
    EXPECT_EQ(text->numberOfItemsForDisplayName(), 2);
    text->textView()->insertPlainText(QStringLiteral("ö\n"));
    EXPECT_EQ(text->numberOfItemsForDisplayName(), 4);
    text->commitText();
    EXPECT_EQ(census->value(QStringLiteral("text")).toString(), QStringLiteral("Abö\n"));
    shoot(QStringLiteral("editing-source-pane"));
}

TEST_F(SourcePaneTest, CitingRecordsAreAddedOnceRemovedTogetherAndOpened)
{
    Source* census = newSource(QStringLiteral("Census"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    SourceRelation* existing = census->addObjectToSource(birth);
    census->addObjectToSource(carl);
    startUndoHistory();
    open(census);
    auto* cited = subView<EditSourcePane_ObjectsWithSource>("EditSourcePane_ObjectsWithSource");
    ASSERT_NE(cited, nullptr);
    PreferenceSavingArrayController* rows = cited->objectsWithSourceArrayController();
    EXPECT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(cited->numberOfItemsForDisplayName(), 2);
    EXPECT_FALSE(cited->removeButton()->isEnabled());
    // The add item is offered without a selection; remove only with one.
    std::unique_ptr<QMenu> menu = cited->menuForSelectedObjects({});
    EXPECT_EQ(menu->actions().size(), 1);

    // A record that already cites the source: its citation is selected, none is added.
    cited->addObject();
    ObjectSelectionWidget* picker = cited->objectSelectionWidget();
    ASSERT_NE(picker, nullptr);
    picker->arrayController()->setSelectedObjects({birth->variant()});
    cited->addDidCommit();
    EXPECT_EQ(birth->sourceRelations().size(), 1);
    EXPECT_EQ(rows->selectedObjects(), QVariantList{existing->variant()});
    EXPECT_TRUE(cited->removeButton()->isEnabled());
    // A new one.
    picker->arrayController()->setSelectedObjects({anna->variant()});
    cited->addDidCommit();
    picker->close();
    settle();
    EXPECT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(cited->menuForSelectedObjects(rows->selectedObjects())->actions().size(), 3);

    // Three selected citations go in one step, unasked.
    startUndoHistory();
    rows->setSelectedObjects(rows->arrangedObjects());
    cited->removeObject();
    settle();
    EXPECT_EQ(census->objectsCountAsNumber(), 0);
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);
    EXPECT_EQ(undoManager()->undoCount(), 1);
    undoManager()->undo();
    settle();
    EXPECT_EQ(census->objectsCountAsNumber(), 3);

    // Editing opens the citing record's own pane.
    rows->fetch();
    rows->setSelectedObjects({existing->variant()});
    cited->editObject();
    settle();
    EXPECT_EQ(ManagedObject::fromVariant(this->pane()->functionPaneDescription()->localFunctionPaneAttributes().value(
                  QStringLiteral("personEventObject"))),
              birth);
}

} // namespace
