// A layer view of 1600 x 1000 points at device pixel ratio 2 holding 5,000 card-like layers
// (background, rounded corners, border, text and picture; every third with a shadow), 500 of them
// moving: one animation frame (clock tick plus a full offscreen paint) and one hover update per
// mouse move.
#include "layers/AnimationClock.h"
#include "layers/TextLayer.h"
#include "layers/Transaction.h"
#include "panes/BaseCALayerView.h"
#include "panes/ImageLayer.h"

#include <QApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

class CardLayer : public CALayerResponder
{
};

struct World {
    World()
    {
        AnimationClock::setUsesManualTime(true);
        view.resize(1600, 1000);
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(120, 160, 200));
        picture.setDevicePixelRatio(2);
        Transaction::begin();
        Transaction::setDisableActions(true);
        for (int i = 0; i < 5000; ++i) {
            auto card = std::make_shared<CardLayer>();
            card->setFrame(QRectF((i % 100) * 16, (i / 100) * 20, 60, 36));
            card->setBackgroundColor(QColor(250, 245, 230));
            card->setCornerRadius(6);
            card->setBorderWidth(1);
            card->setBorderColor(QColor(90, 90, 90));
            if (i % 3 == 0) {
                card->setShadowColor(Qt::black);
                card->setShadowOpacity(0.4);
                card->setShadowRadius(3);
                card->setShadowOffset(QSizeF(1, -2));
            }
            auto text = TextLayer::layer();
            text->setFrame(QRectF(22, 4, 36, 28));
            text->setFontSize(10);
            text->setForegroundColor(Qt::black);
            text->setString(QStringLiteral("Person %1").arg(i));
            text->setContentsScale(2);
            card->addSublayer(text);
            auto image = ImageLayer::layer();
            image->setFrame(QRectF(2, 4, 18, 28));
            image->setImage(picture);
            image->setContentsScale(2);
            card->addSublayer(image);
            view.rootLayer()->addSublayer(card);
            cards.push_back(card);
        }
        Transaction::commit();
        Transaction::flush();
        // The canvas stands in for a window's backing store, whose memory is in use long before.
        canvas = QImage(QSize(3200, 2000), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(2);
        canvas.fill(Qt::white);
        view.show();
        view.activateWindow();
        if (view.devicePixelRatioF() != 2.0)
            qWarning("The view is shown at device pixel ratio %g, not 2", view.devicePixelRatioF());
        // The view's first paint happens here, when it is shown.
        QElapsedTimer shown;
        shown.start();
        const double cpuStart = cpuMs();
        QCoreApplication::processEvents();
        showPaintMs = double(shown.nsecsElapsed()) / 1e6;
        showPaintCpuMs = cpuMs() - cpuStart;
    }
    ~World() { AnimationClock::setUsesManualTime(false); }

    BaseCALayerView view;
    std::vector<std::shared_ptr<CardLayer>> cards;
    QImage canvas;
    double showPaintMs = 0, showPaintCpuMs = 0;
};

std::unique_ptr<World> g_world;

World& world()
{
    if (!g_world)
        g_world = std::make_unique<World>();
    return *g_world;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// The slowest frames with their index and what happened in them, so a bad percentile can be traced.
void printWorstFrames(const char* title, const std::vector<double>& wall, const std::vector<double>& cpu,
                      const std::function<const char*(std::size_t)>& what, std::size_t count = 10)
{
    std::vector<std::size_t> order(wall.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    count = std::min(count, order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(count), order.end(),
                      [&](std::size_t a, std::size_t b) { return wall[a] > wall[b]; });
    std::printf("%s: %zu slowest frames (index: wall ms / cpu ms, what happened)\n", title, count);
    for (std::size_t k = 0; k < count; ++k)
        std::printf("  frame %3zu: %8.2f / %8.2f  %s\n", order[k], wall[order[k]], cpu[order[k]], what(order[k]));
    std::fflush(stdout);
}

// A view just filled: its first paint when shown and the frames after, nothing moving; the slowest
// of them is the freeze a user sees.
void BM_FirstFrames(benchmark::State& state)
{
    std::vector<double> frames, cpu;
    double settledAfter = 0, keptMB = 0;
    for (auto _ : state) {
        World w;
        frames.assign(1, w.showPaintMs);
        cpu.assign(1, w.showPaintCpuMs);
        for (int f = 0; f < 180; ++f) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuMs();
            AnimationClock::advanceTime(1.0 / 60);
            QPainter painter(&w.canvas);
            w.view.render(&painter);
            painter.end();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpu.push_back(cpuMs() - cpuStart);
        }
        // Frames until the last that missed 60 frames a second.
        std::size_t k = frames.size();
        while (k > 0 && frames[k - 1] < 1000.0 / 60)
            --k;
        settledAfter = double(k);
        keptMB = double(Layer::keptPixelBytes()) / double(1 << 20);
    }
    printWorstFrames("First frames (frame 0 is the paint when shown)", frames, cpu, [](std::size_t f) {
        return f == 0 ? "first paint when shown" : "nothing changed";
    });
    state.counters["show_paint_ms"] = frames.front();
    // The frames after the paint when shown: what a user sees while the new view settles.
    state.counters["max_after_show_ms"] = *std::max_element(frames.begin() + 1, frames.end());
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["cpu_max_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["frames_until_settled"] = settledAfter;
    state.counters["kept_MB"] = keptMB;
}
BENCHMARK(BM_FirstFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

// 600 frames: 500 cards get a new position each frame (an implicit animation), the clock ticks one
// frame on, and the whole view is painted.
void BM_AnimationFrame(benchmark::State& state)
{
    World& w = world();
    std::vector<double> frames, moving, resting, cpu;
    int frame = 0;
    for (auto _ : state) {
        frames.clear();
        moving.clear();
        resting.clear();
        cpu.clear();
        for (int f = 0; f < 600; ++f, ++frame) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuMs();
            if (f % 30 == 0) {
                for (int i = 0; i < 500; ++i) {
                    auto& card = w.cards[std::size_t(i * 10)];
                    card->setPosition(card->position() + QPointF((frame / 30 % 2) ? -40 : 40, 0));
                }
                Transaction::flush();
            }
            AnimationClock::advanceTime(1.0 / 60);
            QPainter painter(&w.canvas);
            w.view.render(&painter);
            painter.end();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            frames.push_back(ms);
            cpu.push_back(cpuMs() - cpuStart);
            // The moves animate for a quarter second (15 frames); the rest of each 30 shows the cards at rest.
            (f % 30 < 15 ? moving : resting).push_back(ms);
        }
    }
    const auto what = [](std::size_t f) {
        const std::size_t phase = f % 30;
        if (f < 5)
            return phase == 0 ? "first frames after show; moves start" : "first frames after show; moving";
        if (phase == 0)
            return "moves start (500 cards leave rest)";
        if (phase < 14)
            return "moving";
        if (phase <= 16)
            return "moves end";
        if (phase <= 22)
            return "cards just come to rest";
        return "at rest";
    };
    printWorstFrames("Animation frames", frames, cpu, what);
    state.counters["median_ms"] = percentile(frames, 0.5);
    state.counters["p99_ms"] = percentile(frames, 0.99);
    // The same with the view's paint when shown counted as one more frame, when this run showed it.
    if (w.showPaintMs > 0) {
        std::vector<double> all = frames;
        all.push_back(w.showPaintMs);
        state.counters["show_paint_ms"] = w.showPaintMs;
        state.counters["p99_with_show_paint_ms"] = percentile(all, 0.99);
    }
    state.counters["moving_median_ms"] = percentile(moving, 0.5);
    state.counters["resting_median_ms"] = percentile(resting, 0.5);
    // CPU of every thread (the raster engine may spread large fills over its own).
    state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    // After the first second: the cards at rest have been kept as runs by then.
    state.counters["steady_p99_ms"] = percentile(std::vector<double>(frames.begin() + 60, frames.end()), 0.99);
    state.counters["kept_MB"] = double(Layer::keptPixelBytes()) / double(1 << 20);
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// A mouse move: hit test and hover update.
void BM_HoverUpdate(benchmark::State& state)
{
    World& w = world();
    int step = 0;
    std::size_t hovered = 0;
    for (auto _ : state) {
        const QPointF p((step * 37) % 1600, (step * 53) % 1000);
        ++step;
        QMouseEvent move(QEvent::MouseMove, p, w.view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        w.view.innerMouseMoved(&move);
        hovered += w.view.currentlyHoveredLayers().size();
    }
    // Hover runs only in the active window: a run that never hovered measured nothing.
    state.counters["hovered_per_move"] = double(hovered) / double(std::max(1, step));
}
BENCHMARK(BM_HoverUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The screen is one of ratio 2, so the view's paint when shown is at the ratio its frames are drawn at.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
