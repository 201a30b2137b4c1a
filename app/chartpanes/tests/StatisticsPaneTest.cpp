/*
 * Runs the statistics pane through a fixture that opens panes by name, checking that the type
 * list, the pane's stored values and the generated chart agree. Choosing a row writes its code to
 * the pane's "type" value, which triggers a rebuild, and the test then reads the generator's
 * values back. Closing and reopening the pane shows whether the stored code alone is enough to
 * mark the right row. The order matters: the date format is set before any birth date is entered,
 * and the persons exist before the pane opens.
 */
#include "ChartPanesTestSupport.h"

#include "chartpanes/StatisticsDiagramPane.h"

#include "charts/StatisticsDiagramGenerator.h"
#include "foundation/UserDefaults.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include <QItemSelectionModel>

using namespace ChartPanesTest;

class StatisticsPaneTest : public ChartPaneFixture
{
protected:
    // Looks the list up through the current pane on each call, so after a reopen it yields the new
    // pane's list. Null means no statistics pane is open, it has no container, or the sub-view has
    // another type.
    StatisticsDiagramPane_StatisticsTypeSelection* typeList() const
    {
        auto* pane = dynamic_cast<StatisticsDiagramPane*>(this->pane());
        if (!pane || !pane->functionPaneContainerView())
            return nullptr;
        return dynamic_cast<StatisticsDiagramPane_StatisticsTypeSelection*>(
            pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(
                QStringLiteral("StatisticsDiagramPane_StatisticsTypeSelection")));
    }
    static int selectedRow(StatisticsDiagramPane_StatisticsTypeSelection* list)
    {
        const QModelIndexList rows = list->tableView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
};

TEST_F(StatisticsPaneTest, TheTypeListStoresTheChosenStatisticAndReselectsItOnReopen)
{
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
    for (int i = 0; i < 6; ++i) {
        Person* p = person(QStringLiteral("Child%1").arg(i), QStringLiteral("Brandt"), i % 2);
        PersonEvent* birth = p->createNewPersonEvent();
        birth->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
        // Gives 10.01.1910 for i = 0 up to 15.06.1915 for i = 5, one birth per year, in the
        // day-first format set above.
        birth->setDate(QStringLiteral("1%1.0%2.19%3").arg(i).arg(1 + i).arg(10 + i));
    }
    auto* pane = dynamic_cast<StatisticsDiagramPane*>(open(QStringLiteral("StatisticsDiagramPane"), nullptr));
    ASSERT_NE(pane, nullptr);
    StatisticsDiagramPane_StatisticsTypeSelection* list = typeList();
    ASSERT_NE(list, nullptr);

    // One row per type, ascending, each as tall as its text at the table's width.
    ASSERT_EQ(list->statisticTypes(), StatisticsDiagramGenerator::allAvailableTypes());
    ASSERT_EQ(list->statisticTypes().size(), 22);
    EXPECT_TRUE(std::is_sorted(list->statisticTypes().begin(), list->statisticTypes().end()));
    ASSERT_EQ(list->tableView()->model()->rowCount(), 22);
    EXPECT_TRUE(list->nameAndDescriptionForStatisticsType(25).contains(
        StatisticsDiagramGenerator::nameOfStatisticType(25).value_or(QStringLiteral("?")).toHtmlEscaped()));
    // Heights depend on the table's width, so they are worked out for the current frame before
    // being compared.
    list->tableViewFrameDidChange();
    for (int row : {0, 5, 21}) {
        EXPECT_GT(list->heightOfRow(row), 10) << row;
        EXPECT_EQ(list->tableView()->rowHeight(row), list->heightOfRow(row)) << row;
    }
    // A pane never set shows the first statistic and marks it.
    EXPECT_EQ(selectedRow(list), 0);

    // Choosing birth months (25) stores the code and rebuilds the chart.
    const int builds = pane->rebuildCount();
    const int row = int(list->statisticTypes().indexOf(25));
    list->tableView()->selectRow(row);
    settle();
    EXPECT_EQ(pane->valueForKey(QStringLiteral("type")).toInt(), 25);
    EXPECT_GT(pane->rebuildCount(), builds);
    EXPECT_FALSE(pane->objectsContainer()->objects().empty());
    shoot(QStringLiteral("statistics-pane-birth-months"));
    // "To 1915" takes in the whole of 1915, not only its first of January.
    auto counted = [&] {
        double sum = 0;
        for (const StatisticsDiagramValue& v : dynamic_cast<StatisticsDiagramGenerator*>(pane->usedGenerator())->values())
            sum += v.valueAtSubValue(0) + v.valueAtSubValue(1);
        return sum;
    };
    EXPECT_EQ(counted(), 6);
    pane->setValue(QStringLiteral("1915"), QStringLiteral("toYear"));
    EXPECT_EQ(counted(), 6) << "born 15.06.1915";
    pane->setValue(QStringLiteral("1914"), QStringLiteral("toYear"));
    EXPECT_EQ(counted(), 5);
    pane->setValue(QVariant(), QStringLiteral("toYear"));

    // Reopened, the list shows the stored statistic.
    m_controller.removeLastFunctionPane();
    settle();
    open(QStringLiteral("StatisticsDiagramPane"), nullptr);
    ASSERT_NE(typeList(), nullptr);
    EXPECT_EQ(selectedRow(typeList()), row);

    // A stored code that is not in the list selects nothing.
    this->pane()->setValue(7, QStringLiteral("type"));
    m_controller.removeLastFunctionPane();
    settle();
    open(QStringLiteral("StatisticsDiagramPane"), nullptr);
    ASSERT_NE(typeList(), nullptr);
    EXPECT_EQ(selectedRow(typeList()), -1);
}
