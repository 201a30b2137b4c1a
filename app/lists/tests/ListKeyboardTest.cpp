// The keyboard in the list panes: Tab and Shift+Tab leave a list as they leave any other control.
#include "ListsTestSupport.h"

#include "BaseListPane.h"
#include "TestSupport.h"

#include "model/Person.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace {

class ListKeyboardTest : public ListsTest
{
protected:
    // Opens a list by its class name through the controller and returns it, or null when the pane
    // now current is not a BaseListPane.
    BaseListPane* openList(const QString& className)
    {
        // The persons made by the test are taken in before the list opens and loads its rows.
        context()->processPendingChanges();
        m_controller.appendFunctionPaneWithFunctionPaneDescription(FunctionPaneDescription::create(className, context()));
        settle();
        return dynamic_cast<BaseListPane*>(m_controller.currentPaneController());
    }
};

// By default QTableView uses Tab to step through its cells, which would hold the keyboard inside
// the list. The test covers five lists and both directions.
TEST_F(ListKeyboardTest, TabAndShiftTabLeaveEveryList)
{
    person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    person(QStringLiteral("Nils"), QStringLiteral("Berg"));
    m_window.activateWindow();
    // Qt reports a focus widget only while the window is active, so the focus checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
    for (const char* name : {"PersonListPane", "FamilyListPane", "PlacesListPane", "SourcesListPane", "ToDosListPane"}) {
        SCOPED_TRACE(name);
        BaseListPane* pane = openList(QString::fromLatin1(name));
        ASSERT_NE(pane, nullptr);
        QTableView* table = pane->tableView();
        ASSERT_NE(table, nullptr);
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            // The focus is set for each key, since the Tab of the first turn has moved it away.
            table->setFocus(Qt::OtherFocusReason);
            // Without this check a table that never got the focus would pass the test below.
            ASSERT_EQ(QApplication::focusWidget(), table);
            const QModelIndex before = table->currentIndex();
            // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so the two are sent
            // together.
            QTest::keyClick(table, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            EXPECT_NE(QApplication::focusWidget(), table) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
            EXPECT_EQ(table->currentIndex(), before); // no walk from cell to cell
        }
        // Closes the list again so that the next one opens from the same starting point.
        m_controller.removeLastFunctionPane();
        settle();
    }
}

TEST_F(ListKeyboardTest, TheFilterFieldLeadsIntoItsListAndReturnOpensTheHit)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* nils = person(QStringLiteral("Nils"), QStringLiteral("Berg"));
    Person* karl = person(QStringLiteral("Karl"), QStringLiteral("Stein"));
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
    // Gives the person shown by the last pane if that is an EditPersonPane, otherwise null. Null
    // thus stands for "nothing was opened", which the last step relies on.
    const auto opened = [this]() -> ManagedObject* {
        const auto& path = m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions();
        if (path.isEmpty() || path.constLast()->functionPaneName() != QLatin1String("EditPersonPane"))
            return nullptr;
        return ManagedObject::fromVariant(path.constLast()->localFunctionPaneAttributes().value(QStringLiteral("personObject")));
    };
    // Leaves the edit pane and looks the list up again, so the steps below use the pane that is
    // current now and not an earlier pointer.
    const auto back = [this] {
        m_controller.removeLastFunctionPane();
        settle();
        return dynamic_cast<BaseListPane*>(m_controller.currentPaneController());
    };

    BaseListPane* pane = openPersonList();
    ASSERT_NE(pane, nullptr);
    QLineEdit* field = pane->searchField();
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, QStringLiteral("Berg"));
    settle();
    ASSERT_EQ(pane->arrayController()->rowCount(), 2);
    // Clears the selection so that row 0, checked after the key, can only have been selected by
    // Down.
    pane->arrayController()->setSelectionIndexes({});

    // Down: into the list, on its first hit; Down again and Return open the second.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), pane->tableView());
    EXPECT_EQ(pane->arrayController()->selectionIndexes(), QList<int>{0});
    QTest::keyClick(pane->tableView(), Qt::Key_Down);
    // Remembered before Return leaves the list. Reading it from the selection avoids assuming
    // whether Anna or Nils is sorted second.
    const ManagedObject* second = pane->arrayController()->selectedObjects().value(0);
    QTest::keyClick(pane->tableView(), Qt::Key_Return);
    settle();
    ASSERT_NE(opened(), nullptr);
    EXPECT_EQ(opened(), second);

    // One hit left: Return in the field opens it.
    pane = back();
    ASSERT_NE(pane, nullptr);
    pane->searchField()->setFocus(Qt::OtherFocusReason);
    // Emptied first, because keyClicks adds to the text and a remaining "Berg" would spoil the
    // search.
    pane->searchField()->clear();
    QTest::keyClicks(pane->searchField(), QStringLiteral("Karl"));
    settle();
    ASSERT_EQ(pane->arrayController()->rowCount(), 1);
    // With nothing selected, Return has to find its target from the single hit alone.
    pane->arrayController()->setSelectionIndexes({});
    QTest::keyClick(pane->searchField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(opened(), karl);

    // Several hits, none selected, the keyboard on a row: Return opens that row, no Space first.
    pane = back();
    pane->searchField()->clear();
    settle();
    ASSERT_EQ(pane->arrayController()->rowCount(), 3);
    pane->arrayController()->setSelectionIndexes({});
    pane->tableView()->setFocus(Qt::OtherFocusReason);
    const auto& rows = pane->arrayController()->arrangedObjects();
    // The row is looked up because it depends on how the list is sorted.
    const int nilsRow = int(std::find(rows.begin(), rows.end(), nils) - rows.begin());
    // NoUpdate moves only the current index and selects nothing, which is the state this step
    // needs; the assertion below confirms it.
    pane->tableView()->selectionModel()->setCurrentIndex(pane->arrayController()->index(nilsRow, 0),
                                                         QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(pane->arrayController()->selectionIndexes().isEmpty());
    QTest::keyClick(pane->tableView(), Qt::Key_Return);
    settle();
    EXPECT_EQ(opened(), nils);

    // Several hits and none chosen: Return in the field opens nothing.
    pane = back();
    pane->searchField()->setFocus(Qt::OtherFocusReason);
    pane->searchField()->setText(QStringLiteral("Berg"));
    settle();
    pane->arrayController()->setSelectionIndexes({});
    QTest::keyClick(pane->searchField(), Qt::Key_Return);
    settle();
    // Two hits and an empty selection give no single target, and here the keyboard is in the
    // field, not on a row as in the step before.
    EXPECT_EQ(opened(), nullptr);
    (void)anna;
}

} // namespace
