// Layer tree speed: one frame of a large tree, a hit test, one animation tick.
#include "layers/AnimationClock.h"
#include "layers/Layer.h"
#include "layers/Transaction.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLayers = 10000;
constexpr int kColumns = 100;
// Tiles are 20 wide on a pitch of 24, so 4 units stay empty between neighbours.
constexpr double kCell = 24.0;
// A 10-column by 100-row window of the 100 x 100 grid is in view: 1,000 layers.
constexpr int kViewWidth = int(10 * kCell);
constexpr int kViewHeight = int(100 * kCell);

// Fills the grid row by row: layer 205 gets column 5, row 2, so its origin is (120, 48).
std::shared_ptr<Layer> makeTree()
{
    Transaction::begin();
    // Keeps the property changes below from starting implicit animations, which would add to the
    // measured work.
    Transaction::setDisableActions(true);
    auto root = Layer::layer();
    root->setBounds({0, 0, kViewWidth, kViewHeight});
    root->setBackgroundColor(Qt::white);
    QImage tile(20, 20, QImage::Format_ARGB32_Premultiplied);
    tile.fill(QColor(80, 120, 200));
    for (int i = 0; i < kLayers; ++i) {
        auto l = Layer::layer();
        l->setFrame({(i % kColumns) * kCell, (i / kColumns) * kCell, 20, 20});
        l->setContents(tile);
        root->addSublayer(l);
    }
    Transaction::commit();
    return root;
}

void BM_RenderFrame(benchmark::State& state)
{
    auto root = makeTree();
    QImage target(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        // Flips the y axis: layer y = 0 is drawn at the bottom edge, 2400, and y = 2400 at the
        // top.
        painter.setTransform(QTransform(1, 0, 0, -1, 0, kViewHeight));
        root->renderInContext(&painter);
    }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state)
{
    auto root = makeTree();
    double x = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->hitTest({x, 1200}));
        // x runs 3, 10, ... 206 and restarts; some points, such as 45, fall in the gap between two
        // columns.
        x = x > 200 ? 3 : x + 7;
    }
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

void BM_AnimationTick(benchmark::State& state)
{
    AnimationClock::setUsesManualTime(true);
    auto root = makeTree();
    Transaction::flush();
    Transaction::begin();
    // At 0.016 a tick this lasts 62.5 million ticks, so the moves don't finish while ticks are
    // being timed.
    Transaction::setAnimationDuration(1e6);
    for (int i = 0; i < 500; ++i) {
        Layer& l = *root->sublayers()[std::size_t(i)];
        l.setPosition(l.position() + QPointF(100, 50));
    }
    Transaction::commit();
    for (auto _ : state)
        AnimationClock::advanceTime(0.016);
    state.counters["animating"] = AnimationClock::instance()->animatingLayerCount();
}
BENCHMARK(BM_AnimationTick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
