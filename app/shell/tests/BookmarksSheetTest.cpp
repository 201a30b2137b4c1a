/*
 * Drives the sheet that moves persons between a list of available records and a list of bookmarked
 * ones. The test fills an untitled document with three persons, opens the sheet on that document's
 * context, narrows the left list through the search field and moves one person across, back by
 * undo, and across and back again by the sheet's own methods. Sheet, document and test share one
 * context, so a move is checked both on the person and on the two controllers.
 */
#include "ShellTestSupport.h"

#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/QuickAccessControllerEditBookmarksDialog.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QItemSelectionModel>
#include <QDir>
#include <QLineEdit>

class BookmarksSheetTest : public DocumentControllerTest
{
protected:
    // Reads arrangedObjects(), so the result holds what the search leaves in the list, in the
    // controller's order. An entry that is no BaseObject is skipped, not reported.
    static QStringList descriptions(const PreferenceSavingArrayController* controller)
    {
        QStringList list;
        for (const QVariant& object : controller->arrangedObjects())
            if (auto* record = dynamic_cast<BaseObject*>(ManagedObject::fromVariant(object)))
                list.append(record->objectDescription());
        return list;
    }
    // ClearAndSelect drops the previous selection, so the next add() or remove() acts on this row
    // alone.
    static void selectRow(PreferenceSavingArrayController* controller, int row)
    {
        controller->selectionModel()->select(controller->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

TEST_F(BookmarksSheetTest, SearchIgnoresCaseAndAccentsAndMovingARecordIsOneUndoableStep)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    Person* mueller = nullptr;
    // Two last names differ only in case and umlaut, so "mül" has to find 2 of the 3 persons.
    for (const auto& [first, last] : {std::pair{"Anna", "Müller"}, std::pair{"Bernd", "MULLER"}, std::pair{"Carla", "Schmidt"}}) {
        auto* p = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
        ASSERT_NE(p, nullptr);
        p->setFirstName(QString::fromUtf8(first));
        p->setLastName(QString::fromUtf8(last));
        if (!mueller)
            mueller = p;
    }
    context->processPendingChanges();

    auto* sheet = new QuickAccessControllerEditBookmarksDialog(context, QStringLiteral("Person"));
    ASSERT_TRUE(sheet->openAsSheetModalForWindow(document->windowForSheet()));
    QPointer<QuickAccessControllerEditBookmarksDialog> guard(sheet);
    EXPECT_EQ(sheet->availableController()->rowCount(), 3);
    EXPECT_EQ(sheet->bookmarkedController()->rowCount(), 0);

    // Setting the text is enough to filter: the list is read right after, with no event loop in
    // between.
    sheet->availablePersonsSearchField()->setText(QStringLiteral("mül"));
    const QStringList found = descriptions(sheet->availableController());
    ASSERT_EQ(found.size(), 2) << found.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(found.join(QLatin1Char(' ')).contains(QStringLiteral("Müller")));
    EXPECT_TRUE(found.join(QLatin1Char(' ')).contains(QStringLiteral("MULLER")));

    // Moving Anna Müller across bookmarks her; the right list is never filtered.
    const int row = int(sheet->availableController()->arrangedObjects().indexOf(mueller->variant()));
    // The row counts within the filtered list, as selectRow() does; -1 would mean the search had
    // hidden her.
    ASSERT_GE(row, 0);
    selectRow(sheet->availableController(), row);
    sheet->add();
    EXPECT_TRUE(mueller->value(QStringLiteral("isBookmarked")).toBool());
    EXPECT_EQ(sheet->bookmarkedController()->rowCount(), 1);
    // The search is still in force: of its two matches only MULLER is left.
    EXPECT_EQ(descriptions(sheet->availableController()).size(), 1);
    QDir().mkpath(QStringLiteral("test-artifacts"));
    sheet->sheet()->grab().save(QStringLiteral("test-artifacts/bookmarks-sheet.png"));

    // The document's undo takes it back.
    ASSERT_NE(document->undoManager(), nullptr);
    ASSERT_TRUE(document->undoManager()->canUndo());
    document->undoManager()->undo();
    context->processPendingChanges();
    EXPECT_FALSE(mueller->value(QStringLiteral("isBookmarked")).toBool());

    // And back from the right list.
    selectRow(sheet->availableController(), int(sheet->availableController()->arrangedObjects().indexOf(mueller->variant())));
    sheet->add();
    // Row 0 can only be Anna, the one bookmarked record.
    selectRow(sheet->bookmarkedController(), 0);
    sheet->remove();
    EXPECT_FALSE(mueller->value(QStringLiteral("isBookmarked")).toBool());
    EXPECT_EQ(sheet->bookmarkedController()->rowCount(), 0);
    sheet->close();
}
