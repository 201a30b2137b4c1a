// The compare list with a generated pair of records: 100 names, 200 events and 10 families of 10
// children on each side. One refresh as the compare list does it (every value's cell looked up,
// refilled, columns sorted, the whole list laid out), the hover tint over the largest group, and a
// change of the view's width.
#include "familysearch/CompareListView.h"
#include "familysearch/ComparePaneCells.h"

#include "layers/Transaction.h"

#include <QApplication>
#include <QDateTime>
#include <QScrollBar>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

QVariantMap nameEntry(int side, int i)
{
    return {{QStringLiteral("fullName"), QStringLiteral("Given%1 Family%2").arg(i).arg(side)},
            {QStringLiteral("firstName"), QStringLiteral("Given%1").arg(i)},
            {QStringLiteral("lastName"), QStringLiteral("Family%1").arg(i % 7)},
            {QStringLiteral("ID"), QStringLiteral("N%1-%2").arg(side).arg(i)}};
}

QVariantMap eventEntry(int side, int i)
{
    const QDateTime date(QDate(1800 + i % 150, 1 + i % 12, 1 + i % 28), QTime(0, 0), Qt::UTC);
    return {{QStringLiteral("gnrType"), i % 12},
            {QStringLiteral("date"), date.toString(QStringLiteral("d MMM yyyy"))},
            {QStringLiteral("dateAsDate"), date},
            {QStringLiteral("place"), QStringLiteral("Town%1, County%2").arg(i % 40).arg(side)},
            {QStringLiteral("id"), QStringLiteral("E%1-%2").arg(side).arg(i)}};
}

QVariantMap personRecord(const QString& id, int i)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("fullName"), QStringLiteral("Child%1 Meier").arg(i)},
            {QStringLiteral("names"), QVariantList{QVariantMap{{QStringLiteral("firstName"), QStringLiteral("Child%1").arg(i)},
                                                               {QStringLiteral("lastName"), QStringLiteral("Meier")}}}},
            {QStringLiteral("isFemale"), i % 2 == 0},
            {QStringLiteral("birthDateForDisplay"), QStringLiteral("%1 JAN %2").arg(1 + i % 28).arg(1850 + i % 60)}};
}

struct World
{
    QWidget window;
    CompareListView* view = nullptr;
    CompareListViewScroller* scroller = nullptr;

    World()
    {
        window.resize(916, 700);
        view = new CompareListView(&window);
        scroller = new CompareListViewScroller(new QScrollBar(&window), &window);
        view->setVerticalScroller(scroller);
        view->setGeometry(0, 0, 900, 700);
        window.show();
        QCoreApplication::processEvents();
        for (const char* name : {"name", "events", "parents", "partners"}) {
            auto group = std::make_shared<CompareListViewGroup>();
            group->setIdentifier(QString::fromLatin1(name));
            group->setDisplayName(QString::fromLatin1(name));
            view->addGroup(group);
        }
        refresh();
    }

    template <class Cell, class Fill>
    static void refreshColumn(CompareListViewGroup* group, int column, const QVariantList& values, Fill fill)
    {
        std::vector<CompareListViewBaseCell*> produced;
        for (const QVariant& value : values) {
            auto* cell = dynamic_cast<Cell*>(group->cellForObject(value, column));
            if (!cell) {
                auto made = std::make_shared<Cell>();
                group->addCell(made, column);
                cell = made.get();
            }
            fill(cell, value);
            produced.push_back(cell);
        }
        group->dropAllCellsNotInArray(produced, column);
    }

    void refreshPartners(CompareListViewGroup* group, int column)
    {
        std::vector<CompareListViewBaseCell*> produced;
        for (int f = 0; f < 10; ++f) {
            const QString partnerID = QStringLiteral("P%1-%2").arg(column).arg(f);
            auto* partner = dynamic_cast<ComparePaneFSPersonCell*>(group->cellForObject(partnerID, column));
            if (!partner) {
                auto made = std::make_shared<ComparePaneFSPersonCell>();
                group->addCell(made, column);
                partner = made.get();
                partner->setFsPersonID(partnerID);
                partner->setPersonDictionary(personRecord(partnerID, f));
            }
            partner->setGroupForOrdering(1000 * f);
            produced.push_back(partner);
            for (int k = 0; k < 10; ++k) {
                const QString childID = QStringLiteral("C%1-%2-%3").arg(column).arg(f).arg(k);
                auto* child = dynamic_cast<ComparePaneFSPersonCell*>(group->cellForObject(childID, partnerID, column));
                if (!child) {
                    auto made = std::make_shared<ComparePaneFSPersonCell>();
                    group->addCell(made, column);
                    child = made.get();
                    child->setRelativeFSPersonID(partnerID);
                    child->setFsPersonID(childID);
                    child->setPersonDictionary(personRecord(childID, k));
                }
                child->setIndentLevel(1);
                // Online children look for their most similar local sibling, as the pairing does.
                if (column == 1 && group->mostSimilarCellForCell(child, 0, QVariant()))
                    child->setGroupForOrdering(1000 * f + 5);
                else
                    child->setGroupForOrdering(1000 * f + 10 + 10 * k);
                produced.push_back(child);
            }
        }
        group->dropAllCellsNotInArray(produced, column);
        std::stable_sort(group->cellsForColumn(column).begin(), group->cellsForColumn(column).end(),
                         [](const auto& a, const auto& b) { return a->groupForOrdering() < b->groupForOrdering(); });
    }

    void refresh()
    {
        Transaction::begin();
        for (int side : {0, 1}) {
            QVariantList names, events;
            for (int i = 0; i < 100; ++i)
                names << nameEntry(side, i);
            for (int i = 0; i < 200; ++i)
                events << eventEntry(side, i);
            refreshColumn<ComparePaneFSNameCell>(view->groupForIdentifier(QStringLiteral("name")), side, names,
                                                 [](ComparePaneFSNameCell* c, const QVariant& v) { c->setNameDictionary(v.toMap()); });
            refreshColumn<ComparePaneFSEventCell>(view->groupForIdentifier(QStringLiteral("events")), side, events,
                                                  [](ComparePaneFSEventCell* c, const QVariant& v) { c->setEventDictionary(v.toMap()); });
            auto& cells = view->groupForIdentifier(QStringLiteral("events"))->cellsForColumn(side);
            std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a->groupForOrdering() < b->groupForOrdering(); });
            refreshPartners(view->groupForIdentifier(QStringLiteral("partners")), side);
        }
        view->recalculateSize();
        Transaction::commit();
    }
};

std::unique_ptr<World> g_world;

World& world()
{
    if (!g_world)
        g_world = std::make_unique<World>();
    return *g_world;
}

void BM_RefreshWithLayout(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.refresh();
}
BENCHMARK(BM_RefreshWithLayout)->Unit(benchmark::kMillisecond);

// The two largest groups: 400 event cells, and 220 person cells whose likeness reads birth dates.
void BM_HoverTint(benchmark::State& state)
{
    World& w = world();
    CompareListViewGroup* group = w.view->groupForIdentifier(state.range(0) == 0 ? QStringLiteral("events") : QStringLiteral("partners"));
    const auto& cells = group->cellsForColumn(0);
    std::size_t i = 0;
    for (auto _ : state) {
        Transaction::begin();
        group->highlightAllSimilarCellsForCell(cells[i++ % cells.size()].get());
        Transaction::commit();
    }
    state.SetLabel(state.range(0) == 0 ? "events" : "partners");
}
BENCHMARK(BM_HoverTint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WidthChange(benchmark::State& state)
{
    World& w = world();
    int width = 900;
    for (auto _ : state) {
        width = width == 900 ? 860 : 900;
        w.view->resize(width, 700);
    }
}
BENCHMARK(BM_WidthChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
