// The world map of the edit panes with 500 pinned places in an 800 × 600 view: one frame drawn at
// device pixel ratio 1 and 2 (at rest and while panning), and a refit of the view around all 500
// places. Target: at most 8 ms per frame.
#include "BenchSupport.h"

#include "editing/SharedSubView_MapView.h"
#include "editing/SharedSubView_MapViewPin.h"

#include "panes/AppRegistration.h"

#include "foundation/UserDefaults.h"
#include "layers/AnimationClock.h"
#include "model/Coordinate.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace BenchSupport;

// Measures how long the map view takes to show, refit and paint, and prints the median and the
// worst of each. main prepares the process and hands over to the benchmark library, which runs
// measure once through BM_EditMaps. measure fills a new package and drives a single view through
// the timed groups, so each group starts from the state the one before it left. The samples gather
// in g_figures, which main reads after the library has finished.
constexpr int kPlaces = 500;
constexpr int kFrames = 60;

struct Times
{
    std::vector<double> values;
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> s = values;
        std::sort(s.begin(), s.end());
        // With an even count this picks the upper of the two middle values: 60 samples give index
        // 30. Sorting a copy keeps values in recording order.
        return s[s.size() / 2];
    }
    double worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// Samples in seconds under the label they are printed with; main multiplies by 1,000. The map
// yields the labels in alphabetical order, not in the order measured.
std::map<std::string, Times> g_figures;

void measure(const QString& folder)
{
    CoreDataPackageController package(QUrl::fromLocalFile(folder + QStringLiteral("/maps.gnrpkg")));
    const auto error = package.open();
    check(!error, "package", error);
    ManagedObjectContext* context = package.managedObjectContext();
    QRandomGenerator random(4711);
    QList<Place*> places;
    for (int i = 0; i < kPlaces; ++i) {
        Place* place = Place::createPlaceForPlaceName(QStringLiteral("Place %1").arg(i), QString(), QString(), context);
        Coordinate* c = place->createCoordinate();
        // Europe and North America, where most family places lie.
        const bool europe = random.bounded(2) == 0;
        // generateDouble stays below 1, so the latitudes run from 36 to 60 or from 28 to 48, and
        // the longitudes from -9 to 26 or from -120 to -70.
        c->setLatitude(europe ? 36 + random.generateDouble() * 24 : 28 + random.generateDouble() * 20);
        c->setLongitude(europe ? -9 + random.generateDouble() * 35 : -120 + random.generateDouble() * 50);
        places.append(place);
    }
    context->processPendingChanges();

    SharedSubView_MapView view;
    view.resize(800, 600);
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        view.showPlaces(places);
        g_figures["show 500 places"].values.push_back(seconds(timer));
    }
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer timer;
        timer.start();
        view.updateViewToShowAllPlaces();
        g_figures["refit 500 places"].values.push_back(seconds(timer));
    }
    for (int ratio : {1, 2}) {
        for (float scale : {1.0f, 2.0f}) {
            QImage frame(QSize(800, 600) * ratio, QImage::Format_ARGB32_Premultiplied);
            frame.setDevicePixelRatio(ratio);
            view.setScale(scale);
            view.setFocusedPoint(QPointF(2560 + 60, 1280 + 800));
            // An untimed paint after the scale and focus change, so that one-off work of the first
            // paint stays out of the frames at rest.
            view.render(&frame);
            const std::string still = "frame at rest, ratio " + std::to_string(ratio) + ", scale " + std::to_string(int(scale));
            const std::string moving = "frame while panning, ratio " + std::to_string(ratio) + ", scale " + std::to_string(int(scale));
            for (int i = 0; i < kFrames; ++i) {
                QElapsedTimer timer;
                timer.start();
                view.render(&frame);
                g_figures[still].values.push_back(seconds(timer));
            }
            for (int i = 0; i < kFrames; ++i) {
                // The drag comes before the timer starts, so the sample holds just the paint. The
                // steps of -5 and 7 nearly cancel: 60 frames add up to 60 in x and 180 in y.
                view.dragBy(i % 2 ? 7 : -5, 3);
                QElapsedTimer timer;
                timer.start();
                view.render(&frame);
                g_figures[moving].values.push_back(seconds(timer));
            }
        }
    }
}

void BM_EditMaps(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        check(dir.isValid(), "temporary folder");
        QElapsedTimer timer;
        timer.start();
        measure(dir.path());
        state.SetIterationTime(seconds(timer));
    }
}

} // namespace

// One iteration, because a further one would append its samples to the same labels. The reported
// time is the one BM_EditMaps sets and includes building the package.
BENCHMARK(BM_EditMaps)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt reads the platform when QApplication is constructed, so this must come first; a platform
    // chosen by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    AnimationClock::setAnimationsFinishInstantly(true);
    AppRegistration::registerAll();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, times] : g_figures)
        std::printf("%s: median %.2f ms, worst %.2f ms (%zu runs)\n", name.c_str(), times.median() * 1000,
                    times.worst() * 1000, times.values.size());
    return 0;
}
