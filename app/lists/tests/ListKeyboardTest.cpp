// The keyboard in the list panes: Tab and Shift+Tab leave a list as they leave any other control.
#include "ListsTestSupport.h"

#include "BaseListPane.h"

#include "model/Person.h"

#include <QApplication>
#include <QTest>

namespace {

class ListKeyboardTest : public ListsTest
{
protected:
    BaseListPane* openList(const QString& className)
    {
        context()->processPendingChanges();
        m_controller.appendFunctionPaneWithFunctionPaneDescription(FunctionPaneDescription::create(className, context()));
        settle();
        return dynamic_cast<BaseListPane*>(m_controller.currentPaneController());
    }
};

TEST_F(ListKeyboardTest, TabAndShiftTabLeaveEveryList)
{
    person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    person(QStringLiteral("Nils"), QStringLiteral("Berg"));
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    for (const char* name : {"PersonListPane", "FamilyListPane", "PlacesListPane", "SourcesListPane", "ToDosListPane"}) {
        SCOPED_TRACE(name);
        BaseListPane* pane = openList(QString::fromLatin1(name));
        ASSERT_NE(pane, nullptr);
        QTableView* table = pane->tableView();
        ASSERT_NE(table, nullptr);
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            table->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), table);
            const QModelIndex before = table->currentIndex();
            QTest::keyClick(table, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            EXPECT_NE(QApplication::focusWidget(), table) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
            EXPECT_EQ(table->currentIndex(), before); // no walk from cell to cell
        }
        m_controller.removeLastFunctionPane();
        settle();
    }
}

} // namespace
