// The source edit pane: its title, its text count, and the records that cite it.
#include "EditingTestSupport.h"

#include "editing/EditSourcePane.h"
#include "editing/EditingSupport.h"
#include "editing/SharedSubView_Source.h"

#include "panes/AquaSelectionTableView.h"

#include "panes/ObjectSelectionWidget.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "objectstore/UndoManager.h"

#include <QComboBox>
#include <QMenu>

namespace {

constexpr int kBirth = 5;

class SourcePaneTest : public EditingTest
{
protected:
    // A null title leaves the attribute unset, while an empty but non-null string would still be
    // written. The first test depends on this to get a source that has no title at all.
    Source* newSource(const QString& title)
    {
        auto* source = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
        if (!title.isNull())
            source->setValue(title, QStringLiteral("title"));
        return source;
    }
};

// Works on one open pane throughout. The title is changed on the record to see the pane follow,
// the author is changed in its field to see the record follow, and the text is read both before
// and after its commit.
TEST_F(SourcePaneTest, TitleAndTextCountFollowTheSource)
{
    Source* census = newSource(QString());
    startUndoHistory();
    open(census);
    auto* pane = dynamic_cast<EditSourcePane*>(this->pane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(EditSourcePane::displayNameWithDescription(pane->functionPaneDescription().get()), QStringLiteral("Source"));
    // Set on the record while its pane is open. Both the display name and the title field checked
    // further down have to pick the value up without the pane being opened again.
    census->setValue(QStringLiteral("Census 1900"), QStringLiteral("title"));
    EXPECT_EQ(EditSourcePane::displayNameWithDescription(pane->functionPaneDescription().get()),
              QStringLiteral("Source Census 1900"));
    EXPECT_TRUE(pane->shouldShowAddToDoButtonInBottomBar());
    EXPECT_EQ(pane->objectsToAddToToDo(), QList<ManagedObject*>{census});

    auto* info = subView<EditSourcePane_StandardInfo>("EditSourcePane_StandardInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->minFrameSize(), QSizeF(200, 290));
    EXPECT_EQ(info->field(QStringLiteral("title"))->text(), QStringLiteral("Census 1900"));
    QLineEdit* author = info->field(QStringLiteral("author"));
    // setText() does not emit textEdited, and editingFinished otherwise needs Return or a loss of
    // focus, so both signals are raised by hand. The markup characters check that the field stores
    // literal text: "&amp;" must not turn into "&", nor may the tags vanish.
    author->setText(QStringLiteral("Registrar <b>&amp;</b>"));
    Q_EMIT author->textEdited(author->text()); // as typing does
    Q_EMIT author->editingFinished();
    EXPECT_EQ(census->value(QStringLiteral("author")).toString(), QStringLiteral("Registrar <b>&amp;</b>"));

    auto* text = subView<EditSourcePane_Text>("EditSourcePane_Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->numberOfItemsForDisplayName(), 0);
    // The count is of characters, line breaks included, and it follows the editor before anything
    // is committed. "Ab" gives 2, then "ö" and the newline make 4; counting UTF-8 bytes would give
    // 5, since "ö" takes two.
    text->textView()->insertPlainText(QStringLiteral("Ab"));
    EXPECT_EQ(text->numberOfItemsForDisplayName(), 2);
    text->textView()->insertPlainText(QStringLiteral("ö\n"));
    EXPECT_EQ(text->numberOfItemsForDisplayName(), 4);
    text->commitText();
    EXPECT_EQ(census->value(QStringLiteral("text")).toString(), QStringLiteral("Abö\n"));
    shoot(QStringLiteral("editing-source-pane"));
}

// Takes the list of citing records through its whole cycle: adding a record twice, removing
// several rows, undoing that, and opening one. The steps build on each other, so the row counts
// depend on their order.
TEST_F(SourcePaneTest, CitingRecordsAreAddedOnceRemovedTogetherAndOpened)
{
    Source* census = newSource(QStringLiteral("Census"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    // The relation is kept because the rows of the list hold SourceRelation objects, not the
    // events or persons behind them. Later selections and comparisons therefore use `existing` and
    // not `birth`.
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
    // The test picks in the open picker and then calls addDidCommit() itself. The event already
    // has one citation, so its count must stay at 1, and the row that ends up selected is that old
    // citation.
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
    // An empty selection gave one action above. Three actions here show that the add left a
    // selection behind, as the test has set none on the rows since.
    EXPECT_EQ(cited->menuForSelectedObjects(rows->selectedObjects())->actions().size(), 3);

    // Three selected citations go in one step, unasked.
    startUndoHistory();
    // The undo history was started afresh just before, so the count of 1 below belongs to this
    // removal alone. Three citations must form a single undo step, and one undo() has to bring
    // back all three.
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
    // The rows were emptied by the removal and are fetched again before anything is selected.
    // `existing` is the pointer from before the removal, so this also counts on the undo reviving
    // that same object.
    rows->setSelectedObjects({existing->variant()});
    cited->editObject();
    settle();
    // pane() is asked again because editObject() has changed the current pane. The selected row
    // was a citation, yet the opened pane must hold the event it points to.
    EXPECT_EQ(ManagedObject::fromVariant(this->pane()->functionPaneDescription()->localFunctionPaneAttributes().value(
                  QStringLiteral("personEventObject"))),
              birth);
}

} // namespace

// Looks at one citation from both of its ends: first in the source's pane, then in the event's.
// The same checks run on either table, and a choice made in the row must reach the shared citation
// record.
TEST_F(SourcePaneTest, CitationRowsShowLabelsAndChooseTheirCertaintyInPlace)
{
    Source* census = newSource(QStringLiteral("Census"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    SourceRelation* citation = census->addObjectToSource(birth);
    auto* red = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    red->setLabelColor(QColor(200, 0, 0));

    using Pair = std::pair<QTableView*, PreferenceSavingArrayController*>;
    // The source pane lists the citing records with their labels; a record's citations list the
    // cited sources with theirs. Either way the certainty is a pop-up in the row.
    const struct {
        const char* name;
        // `opened` is the record whose pane is shown, and `labelled` is the one at the other end
        // of the citation. The row must show the label of the far record, not of the one being
        // edited.
        ManagedObject* opened;
        BaseObject* labelled;
        // A function and not a finished pair, because the sub view can be looked up only once
        // open() has run for that case.
        std::function<Pair()> list;
        int labelColumn;
    } cases[] = {
        {"citing records", census, birth,
         [this]() -> Pair {
             auto* s = subView<EditSourcePane_ObjectsWithSource>("EditSourcePane_ObjectsWithSource");
             return s ? Pair(s->objectsWithSourceTableView(),
                                                                                       s->objectsWithSourceArrayController())
                      : Pair(nullptr, nullptr);
         },
         1},
        {"cited sources", birth, census,
         [this]() -> Pair {
             auto* s = subView<SharedSubView_Source>("SharedSubView_Source");
             return s ? Pair(s->sourcesTableView(), s->sourcesArrayController())
                      : Pair(nullptr, nullptr);
         },
         0},
    };
    constexpr int kCertaintyColumn = 4;
    // Carried over from case to case so that the choices differ: the first pass stores 2, the
    // second finds 2 in the pop-up and stores 3.
    int level = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records lose their labels before one gets the red one, so a mark in the row can
        // come only from `labelled`. The casts give the braced list a single element type, which
        // the loop needs.
        for (BaseObject* record : {static_cast<BaseObject*>(census), static_cast<BaseObject*>(birth)})
            for (Label* l : record->labels())
                record->removeLabel(l);
        c.labelled->addLabel(red);
        context()->processPendingChanges();
        open(c.opened);
        const auto [table, rows] = c.list();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(rows->rowCount(), 1);
        EXPECT_FALSE(rows->headerData(c.labelColumn, Qt::Horizontal, Qt::DecorationRole).isNull());
        EXPECT_FALSE(rows->index(0, c.labelColumn).data(Qt::DecorationRole).isNull());

        auto* certainty = qobject_cast<QComboBox*>(table->indexWidget(rows->index(0, kCertaintyColumn)));
        ASSERT_NE(certainty, nullptr);
        EXPECT_EQ(certainty->currentData().toInt(), citation->value(QStringLiteral("certainty")).toInt());
        ++level;
        // Items are matched by their data and not by position. findData() returns -1 for a missing
        // level, which the check below stops before it is used as an index.
        const int item = certainty->findData(level);
        ASSERT_GE(item, 0);
        certainty->setCurrentIndex(item);
        // setCurrentIndex() does not emit activated, which Qt reserves for a choice by the user,
        // so the signal is sent by hand.
        Q_EMIT certainty->activated(item);
        EXPECT_EQ(citation->value(QStringLiteral("certainty")).toInt(), level);
    }
    // Without a label the row shows no mark.
    birth->removeLabel(red);
    // After the loop it is the census that still carries the red label, since the second pass took
    // it off the birth.
    census->removeLabel(red);
    context()->processPendingChanges();
    open(census);
    auto* records = subView<EditSourcePane_ObjectsWithSource>("EditSourcePane_ObjectsWithSource");
    ASSERT_NE(records, nullptr);
    EXPECT_TRUE(records->objectsWithSourceArrayController()->index(0, 1).data(Qt::DecorationRole).isNull());
}
