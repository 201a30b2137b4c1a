// A pane of 16 parts: one step of a divider drag (layout and an offscreen repaint), and a rebuild of
// all parts from the settings.
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneLayoutGrid.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class BenchPart : public BaseFunctionPaneContainerSubViewController
{
public:
    using BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController;

protected:
    QWidget* buildContentViewInCode() override { return new QLineEdit; }
};

class BenchPane : public BaseFunctionPaneController
{
public:
    BenchPane() : BaseFunctionPaneController(nullptr) {}
    QStringList names;
    QString nameForSavingPreferences() const override { return QStringLiteral("PaneGridBenchmark"); }
    QVariant classDefaultValueForKey(const QString& key) const override
    {
        if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames"))
            return names;
        // A 4 x 4 grid: two levels of side-by-side splits, each part then split twice one above the other.
        for (int i = 0; i < names.size(); ++i) {
            if (key != names[i] + QStringLiteral("_layoutGridPath"))
                continue;
            const int column = i % 4, row = i / 4;
            return QStringLiteral("%1;0.5;V/%2;0.5;V/%3;0.5;H/%4;0.5;H")
                .arg(column < 2 ? QStringLiteral("L") : QStringLiteral("R"), column % 2 == 0 ? QStringLiteral("L") : QStringLiteral("R"),
                     row < 2 ? QStringLiteral("L") : QStringLiteral("R"), row % 2 == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        }
        return {};
    }
};

struct World {
    World()
    {
        for (int i = 0; i < 16; ++i) {
            const QString name = QStringLiteral("BenchPart%1").arg(i);
            SubViewClass::registerClass<BenchPart>(name);
            pane.names.append(name);
        }
        host.resize(1600, 1000);
        view = new FunctionPaneContainerView(QRectF(0, 0, 1600, 1000), &host);
        view->setFunctionPaneController(&pane);
        host.show();
        QCoreApplication::processEvents();
    }
    BenchPane pane;
    QWidget host;
    FunctionPaneContainerView* view = nullptr;
};

// Made on first use, ended before the application object goes.
std::unique_ptr<World> g_world;

World& world()
{
    if (!g_world)
        g_world = std::make_unique<World>();
    return *g_world;
}

void BM_DividerDragStep(benchmark::State& state)
{
    World& w = world();
    auto* root = static_cast<FunctionPaneLayoutGridSplitNode*>(w.view->layoutGridRootNode().get());
    QImage canvas(w.host.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const double x = 600 + (step++ % 200);
        root->dragSplitterToPoint(QPointF(x, 500));
        w.host.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_DividerDragStep)->Unit(benchmark::kMillisecond);

void BM_RebuildFromSettings(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.view->rebuildSubViewsFromDefaults();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["parts"] = double(w.view->subViewControllers().size());
}
BENCHMARK(BM_RebuildFromSettings)->Unit(benchmark::kMillisecond);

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
