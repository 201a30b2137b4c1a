// The person and family list sub-views that chart and report panes embed, on a generated family
// database of 100,000 persons with realistic names, saved and reopened, in an offscreen window of
// 1200 × 800:
//  - the person list's first fill, until the table's first paint;
//  - typing a one-word search ("maria") and a two-word one ("maria  sch", two blanks) key by key,
//    each keystroke until the repaint: median and worst;
//  - the family list's first fill, and typing "maria sch" there (a child's or partner's name finds
//    the family): median and worst.
#include "BenchSupport.h"

#include "editing/EditRecordPane.h"
#include "editing/SharedSubView_FamilyList.h"
#include "editing/SharedSubView_PersonList.h"

#include "panes/AppRegistration.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFounders = 2000;

// A pane that embeds one list, as the chart and report panes do.
class ListHostPane : public EditRecordPane, public SharedSubView_PersonListProtocol, public SharedSubView_FamilyListProtocol
{
    Q_OBJECT
public:
    explicit ListHostPane(const FunctionPaneDescriptionPtr& description) : EditRecordPane(description, QStringLiteral("unused")) {}
    static QString& subView()
    {
        static QString name;
        return name;
    }
    [[nodiscard]] QVariantMap paneDefaults() const override { return defaultsWithSubViews({subView()}, {}); }
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription*) { return true; }
    Person* personToSelectInitiallyForPersonList(QObject*) override { return nullptr; }
    void personListDidSelectPerson(Person*) override {}
    void familyListDidSelectFamily(Family*) override {}
};

struct Times
{
    std::vector<double> times;
    double median() const
    {
        if (times.empty())
            return 0;
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return times.empty() ? 0 : *std::max_element(times.begin(), times.end()); }
};

struct Figures
{
    double personFill = 0;
    int persons = 0;
    Times oneWord;
    Times twoWords;
    int oneWordRows = 0;
    int twoWordRows = 0;
    double familyFill = 0;
    int families = 0;
    Times familyKeys;
    int familyRows = 0;
} figures;

std::unique_ptr<CoreDataPackageController> g_controller;
PathPaneContainerController* g_paneController = nullptr;

template <class T>
T* openList(const QString& name)
{
    g_paneController->flushAllPanes();
    QApplication::processEvents();
    ListHostPane::subView() = name;
    auto description = FunctionPaneDescription::create(QStringLiteral("ListHostPane"), g_controller->managedObjectContext());
    g_paneController->appendFunctionPaneWithFunctionPaneDescription(description);
    auto* pane = dynamic_cast<EditRecordPane*>(g_paneController->currentPaneController());
    check(pane && pane->functionPaneContainerView(), "list host pane");
    auto* list = dynamic_cast<T*>(pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(name));
    check(list != nullptr, "list sub-view");
    return list;
}

// Types `text` key by key; each keystroke until the table has repainted.
void type(QLineEdit* field, QWidget* viewport, const QString& text, Times& times)
{
    for (int n = 1; n <= text.size(); ++n) {
        QElapsedTimer timer;
        timer.start();
        field->setText(text.left(n));
        viewport->repaint();
        times.times.push_back(seconds(timer));
    }
}

void BM_PersonList(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto* list = openList<SharedSubView_PersonList>(QStringLiteral("SharedSubView_PersonList"));
        list->personsTableView()->viewport()->repaint();
        figures.personFill = seconds(timer);
        figures.persons = list->personsArrayController()->rowCount();
        type(list->searchField(), list->personsTableView()->viewport(), QStringLiteral("maria"), figures.oneWord);
        figures.oneWordRows = list->personsArrayController()->rowCount();
        list->searchField()->clear();
        type(list->searchField(), list->personsTableView()->viewport(), QStringLiteral("maria  sch"), figures.twoWords);
        figures.twoWordRows = list->personsArrayController()->rowCount();
        state.SetIterationTime(figures.personFill);
    }
}

void BM_FamilyList(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto* list = openList<SharedSubView_FamilyList>(QStringLiteral("SharedSubView_FamilyList"));
        list->familiesTableView()->viewport()->repaint();
        figures.familyFill = seconds(timer);
        figures.families = list->familiesArrayController()->rowCount();
        type(list->searchField(), list->familiesTableView()->viewport(), QStringLiteral("maria sch"), figures.familyKeys);
        figures.familyRows = list->familiesArrayController()->rowCount();
        state.SetIterationTime(figures.familyFill);
    }
}

} // namespace

BENCHMARK(BM_PersonList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    AppRegistration::registerAll();
    FunctionPaneClass::registerClass<ListHostPane>();
    NetworkOptions options;
    options.realisticNames = true;
    g_controller = generateAndReopenNetworkPackage(dir.path(), kPersons, kFounders, options);

    PathPaneContainerWindow window;
    PathPaneContainerController controller;
    window.resize(1200, 800);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    controller.addAsSubViewToContainerView(central);
    window.setPathPaneContainerController(&controller);
    window.show();
    QApplication::processEvents();
    g_paneController = &controller;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("person list sub-view on %d persons, window 1200 x 800:\n", figures.persons);
    std::printf("  first fill until the first paint: %.1f ms (target 500 ms)\n", figures.personFill * 1000);
    std::printf("  typing \"maria\": %zu keystrokes, median %.1f ms, worst %.1f ms (target 150 ms); %d rows\n",
                figures.oneWord.times.size(), figures.oneWord.median() * 1000, figures.oneWord.worst() * 1000,
                figures.oneWordRows);
    std::printf("  typing \"maria  sch\": %zu keystrokes, median %.1f ms, worst %.1f ms (target 150 ms); %d rows\n",
                figures.twoWords.times.size(), figures.twoWords.median() * 1000, figures.twoWords.worst() * 1000,
                figures.twoWordRows);
    std::printf("family list sub-view on %d families:\n", figures.families);
    std::printf("  first fill until the first paint: %.1f ms\n", figures.familyFill * 1000);
    std::printf("  typing \"maria sch\": %zu keystrokes, median %.1f ms, worst %.1f ms (target 300 ms); %d rows\n",
                figures.familyKeys.times.size(), figures.familyKeys.median() * 1000, figures.familyKeys.worst() * 1000,
                figures.familyRows);
    controller.flushAllPanes();
    QApplication::processEvents();
    g_controller.reset();
    return 0;
}

#include "bench_edit_lists.moc"
