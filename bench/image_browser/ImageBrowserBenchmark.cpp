// The picture grid over thousands of large photos: how long a main-thread paint takes while the
// user scrolls and pictures load, how soon a screen of thumbnails is there, and the cache's peak.
//
//   bench_image_browser [count=5000] [distinct=16]
//
// The photos are `distinct` generated 3000 x 2000 JPEGs, linked under `count` names, so every item
// is decoded on its own without filling the disk.
#include "VTImageBrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

class Source : public VTImageBrowserDataSource
{
public:
    QStringList paths;
    int numberOfItemsInImageBrowser(VTImageBrowser*) override { return int(paths.size()); }
    QString imageBrowserItemIDAtIndex(VTImageBrowser*, int index) override { return QString::number(index); }
    void imageBrowserImageOrPathOfItemAtIndex(VTImageBrowser*, QImage*, QString* path, int index) override
    {
        *path = paths.value(index);
    }
    QString imageBrowserTitleOfItemAtIndex(VTImageBrowser*, int index) override
    {
        return QStringLiteral("IMG_%1.jpg").arg(index, 5, 10, QLatin1Char('0'));
    }
};

QImage photo(int seed)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 3000, 2000);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 180, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), gradient);
    p.setPen(QPen(Qt::white, 12));
    for (int i = 0; i < 40; ++i)
        p.drawEllipse(QPoint((i * 211 + seed * 97) % 3000, (i * 137 + seed * 53) % 2000), 80 + i * 7, 60 + i * 5);
    return image;
}

// Times the view's own painting, apart from the window system's copying of the window.
class TimedBrowser : public VTImageBrowser
{
public:
    std::vector<double> paints;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QElapsedTimer t;
        t.start();
        VTImageBrowser::paintEvent(event);
        paints.push_back(t.nsecsElapsed() / 1e6);
    }
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1)))];
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 5000;
    const int distinct = argc > 2 ? atoi(argv[2]) : 16;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QElapsedTimer timer;
    timer.start();
    QStringList originals;
    for (int i = 0; i < distinct; ++i) {
        const QString path = dir.filePath(QStringLiteral("original%1.jpg").arg(i));
        if (!photo(i).save(path, "JPEG", 85))
            return 1;
        originals.append(path);
    }
    Source source;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        if (link(qPrintable(originals.at(i % distinct)), qPrintable(path)) != 0 && !QFile::copy(originals.at(i % distinct), path))
            return 1;
        source.paths.append(path);
    }
    std::printf("generated %d photos of 3000 x 2000 (%d distinct) in %.1f s\n", count, distinct, timer.elapsed() / 1000.0);

    QScrollArea area;
    area.setWidgetResizable(true);
    auto* browser = new TimedBrowser;
    browser->setDataSource(&source);
    area.setWidget(browser);
    area.resize(1200, 800);
    area.show();

    // A screen of thumbnails: from the first paint until every visible item has its picture.
    std::vector<double>& paints = browser->paints;
    auto paintNow = [&] { browser->repaint(); };
    browser->reloadData();
    QApplication::processEvents();
    const int visibleItems = std::min(count, browser->numberOfColumns() * int(std::ceil(800.0 / browser->cellHeight())));
    int loadedVisible = 0;
    QObject::connect(browser, &VTImageBrowser::itemLoaded, [&](const QString&, int index) {
        if (index < visibleItems)
            ++loadedVisible;
    });
    timer.restart();
    paintNow();
    while (loadedVisible < visibleItems && timer.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        paintNow();
    }
    const double firstScreen = timer.elapsed() / 1000.0;

    // Scroll through the whole grid at 60 steps a second while pictures keep loading; every paint is
    // timed, and so is every turn of the event loop.
    std::vector<double> turns;
    QScrollBar* bar = area.verticalScrollBar();
    const int step = std::max(1, int(browser->cellHeight() / 3));
    QElapsedTimer turn;
    turn.start();
    timer.restart();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + step);
        paintNow();
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        turns.push_back(turn.nsecsElapsed() / 1e6);
        turn.restart();
        usleep(16000);
        turn.restart();
    }
    const double scrollSeconds = timer.elapsed() / 1000.0;

    std::printf("grid %d columns, %d items visible, cell %.0f x %.0f\n", browser->numberOfColumns(), visibleItems,
                double(browser->itemWidth()), double(browser->cellHeight()));
    std::printf("first screen of thumbnails: %.3f s\n", firstScreen);
    const double over16 = double(std::count_if(paints.begin(), paints.end(), [](double ms) { return ms > 16.0; }));
    std::printf("scrolled %d rows in %.1f s; main-thread paints: %zu, median %.2f ms, p95 %.2f ms, p99 %.2f ms, "
                "max %.2f ms, over 16 ms: %.0f\n",
                browser->numberOfRows(), scrollSeconds, paints.size(), percentile(paints, 0.5),
                percentile(paints, 0.95), percentile(paints, 0.99), percentile(paints, 1.0), over16);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("machine load average while measuring: %.1f\n", load[0]);
    std::printf("event-loop turns while scrolling: max %.2f ms\n", percentile(turns, 1.0));
    std::printf("image cache: peak %.1f MiB (limit %.0f MiB), now %.1f MiB\n", browser->peakCacheBytes() / 1048576.0,
                browser->cacheLimitBytes() / 1048576.0, browser->cacheBytes() / 1048576.0);
    const bool ok = percentile(paints, 1.0) <= 16.0 && firstScreen <= 1.0;
    std::printf("%s\n", ok ? "targets met" : "targets missed");
    return 0;
}
