// The person and family edit panes built offscreen in a document window, for 200 random persons
// (and their representative families) of a generated family database of 100,000 persons and of
// one of 1,000: from appending the pane to the path to the first paint, median and worst. Target:
// median under 150 ms, and the large database at most 1.5 times the small one.
#include "BenchSupport.h"

#include "editing/EditingSupport.h"

#include "panes/AppRegistration.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace BenchSupport;

// Times how long an edit pane needs from being appended to being painted, and compares a small
// database with a large one. measure opens a generated package, shows one window, then builds and
// flushes panes in it one by one. BM_EditPanes calls it for both sizes, and the seconds land in
// g_figures under a label of pane kind and size. main looks up the same labels afterwards, so the
// two spellings must agree.
constexpr int kSamples = 200;

struct Times
{
    std::vector<double> values;
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> s = values;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

std::map<std::string, Times> g_figures;

void measure(int persons, const QString& folder)
{
    std::unique_ptr<CoreDataPackageController> controller =
        generateAndReopenFamilyPackage(folder, persons, std::max(20, persons / 50));
    ManagedObjectContext* context = controller->managedObjectContext();
    const QList<ManagedObject*> all = ContextPersons::allPersonsInContext(context);
    check(!all.isEmpty(), "persons");
    // Both sizes start from the same seed, so each run picks the same positions in its list.
    QRandomGenerator random(4711);
    PathPaneContainerWindow window;
    window.resize(1200, 900);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    PathPaneContainerController panes;
    panes.addAsSubViewToContainerView(central);
    window.setPathPaneContainerController(&panes);
    window.show();
    // Lets the window's own first events run before the loop, so that they are not charged to the
    // first pane.
    QApplication::processEvents();
    // Sizes from 100,000 up share one label; main asks for exactly 1000 and 100000.
    const std::string size = persons >= 100000 ? "100000" : std::to_string(persons);
    for (int i = 0; i < kSamples; ++i) {
        auto* person = dynamic_cast<Person*>(all.at(int(random.bounded(quint32(all.size())))));
        for (bool familyPane : {false, true}) {
            ManagedObject* record = person;
            if (familyPane)
                record = person->representativeFamily();
            // A person without a representative family gives no family sample, so that pane can
            // have fewer than 200.
            if (!record)
                continue;
            QElapsedTimer timer;
            timer.start();
            EditingSupport::appendEditPaneForObject(&panes, record);
            // repaint paints at once, inside the timed span; update would just queue a paint event
            // for later.
            window.repaint();
            g_figures[(familyPane ? "family " : "person ") + size].values.push_back(seconds(timer));
            panes.flushAllPanes();
            // Objects passed to deleteLater wait for an event loop, which does not run here.
            // Delivering their deletion by hand keeps old panes from piling up over as many as 400
            // builds, and it happens after the sample is taken.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    panes.flushAllPanes();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_EditPanes(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir small;
        QTemporaryDir large;
        check(small.isValid() && large.isValid(), "temporary folders");
        QElapsedTimer timer;
        timer.start();
        measure(1000, small.path());
        measure(100000, large.path());
        state.SetIterationTime(seconds(timer));
    }
}

} // namespace

BENCHMARK(BM_EditPanes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("animateFloatingWidgets"));
    AppRegistration::registerAll();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* pane : {"person", "family"}) {
        // A label without samples is created empty here, which makes its median 0; without a small
        // median the ratio prints as 0.00. Adding a key to a std::map leaves the reference small
        // valid.
        const Times& small = g_figures[std::string(pane) + " 1000"];
        const Times& large = g_figures[std::string(pane) + " 100000"];
        std::printf("%s pane, %zu builds each: 1,000 persons median %.1f ms (worst %.1f ms); 100,000 persons median %.1f ms "
                    "(worst %.1f ms); ratio %.2f\n",
                    pane, large.values.size(), small.median() * 1000, small.worst() * 1000, large.median() * 1000,
                    large.worst() * 1000, small.median() > 0 ? large.median() / small.median() : 0.0);
    }
    return 0;
}
