// The media browser over a database with thousands of pictures, offscreen at 1200 x 800:
// - first paint: from opening the pane (fetch, cards, layout) to the wall painted once;
// - visible thumbnails: from opening until every card in view shows its thumbnail;
// - the loader idle: every card the memory budget holds near the view is made;
// - scrolling the whole wall one column per frame, 60 frames a second, while thumbnails load: the
//   longest and the 99th-percentile main-thread frame (scroll, events, painting) and stalls over 50 ms;
// - all loaded: until every card has had its thumbnail at least once;
// - peak memory of the process and of the decoded thumbnails.
//
//   bench_media_browser [uses=5000] [distinct=4000]
//
// `distinct` pictures (the rest of the uses share them with another record), one in ten uses with
// a region of the picture and one in a hundred with a small region (cut from the full picture). The
// thumbnails are 40 generated photos linked under a name per picture, so each is decoded on its own.
#include "BenchSupport.h"

#include "media/MediaBrowserItem.h"
#include "media/MediaBrowserPane.h"
#include "media/MediaBrowserView.h"

#include "panes/AppRegistration.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Source.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace {

using namespace BenchSupport;

QByteArray photo(int seed)
{
    QImage image(1200, 900, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 1200, 900);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 180, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), gradient);
    p.setPen(QPen(Qt::white, 6));
    for (int i = 0; i < 30; ++i)
        p.drawEllipse(QPoint((i * 211 + seed * 97) % 1200, (i * 137 + seed * 53) % 900), 40 + i * 5, 30 + i * 4);
    p.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return data;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1)))];
}

long peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void buildDatabase(const QString& folder, int uses, int distinct)
{
    auto controller = generateAndReopenFamilyPackage(folder, std::max(200, distinct), std::max(20, distinct / 50));
    ManagedObjectContext* context = controller->managedObjectContext();
    QList<Person*> persons;
    for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        if (auto* p = dynamic_cast<Person*>(o))
            persons << p;
    QList<Family*> families;
    for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("Family"))))
        if (auto* f = dynamic_cast<Family*>(o))
            families << f;
    check(!persons.isEmpty() && !families.isEmpty(), "family records");

    QElapsedTimer timer;
    timer.start();
    // Forty real pictures, stored as the program stores them.
    constexpr int kBase = 40;
    QList<MediaPicture*> base;
    for (int i = 0; i < kBase; ++i) {
        MediaPicture* picture = persons[i % persons.size()]->createNewMediaPicture();
        check(picture && picture->setPictureData(photo(i)), "store a picture");
        picture->setTitle(QStringLiteral("Photo %1").arg(i));
        base << picture;
    }
    check(!controller->save(), "save the pictures");

    // Every further picture: the picture file of one of them, and a thumbnail file of its own (a
    // link, so that the disk is not filled).
    QList<MediaPicture*> pictures = base;
    for (int i = kBase; i < distinct; ++i) {
        MediaPicture* model = base[i % kBase];
        const QString thumbnail = model->thumbnailFileIdentifier().section(QLatin1Char('/'), 0, 0) +
                                  QStringLiteral("/bench-thumbnail-%1.png").arg(i);
        const QString from = model->thumbnailFilePath().toLocalFile();
        const QString to = QFileInfo(from).absolutePath() + QStringLiteral("/bench-thumbnail-%1.png").arg(i);
        check(link(qPrintable(from), qPrintable(to)) == 0 || QFile::copy(from, to), "link a thumbnail");
        MediaContainer* owner = nullptr;
        const int kind = i % 20;
        if (kind < 15)
            owner = persons[i % persons.size()];
        else if (kind < 18)
            owner = families[i % families.size()];
        else if (kind < 19)
            owner = persons[(i * 7) % persons.size()]->createNewPersonEvent();
        else
            owner = dynamic_cast<Source*>(ContextSources::createNewSource(context));
        MediaPicture* picture = owner->createNewMediaPicture();
        picture->setPictureFileIdentifier(model->pictureFileIdentifier());
        picture->setThumbnailFileIdentifier(thumbnail);
        picture->setTitle(QStringLiteral("Picture %1").arg(i));
        pictures << picture;
    }
    // The other uses share a picture with a second record.
    for (int i = distinct; i < uses; ++i)
        families[(i * 13) % families.size()]->addMedia(pictures[(i * 31) % pictures.size()]);

    int index = 0;
    for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("MediaRelation")))) {
        auto* relation = dynamic_cast<MediaRelation*>(o);
        if (!relation || index++ % 10 != 0)
            continue;
        auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(relation->createMediaRelationAssignment());
        if (region)
            region->setRect(index % 100 == 1 ? QRectF(0.45, 0.45, 0.05, 0.06) : QRectF(0.2, 0.3, 0.35, 0.4));
    }
    check(!controller->save(), "save the media");
    std::printf("stored %d pictures (%d distinct files) in %d uses in %.1f s\n", distinct, kBase, uses, seconds(timer));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int uses = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int distinct = argc > 2 ? std::clamp(atoi(argv[2]), 40, uses) : std::min(uses, 4000);
    AppRegistration::registerAll();

    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    buildDatabase(dir.path(), uses, distinct);
    CoreDataPackageController package(QUrl::fromLocalFile(dir.filePath(QStringLiteral("family.gnrpkg"))));
    check(!package.open(), "reopen the database");
    const long memoryBefore = peakResidentKilobytes();

    PathPaneContainerWindow window;
    auto* central = new QWidget;
    window.setCentralWidget(central);
    PathPaneContainerController controller;
    controller.addAsSubViewToContainerView(central);
    window.setPathPaneContainerController(&controller);
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();

    // First paint.
    QElapsedTimer open;
    open.start();
    controller.appendFunctionPaneWithFunctionPaneDescription(
        FunctionPaneDescription::create(QStringLiteral("MediaBrowserPane"), package.managedObjectContext()));
    auto* pane = dynamic_cast<MediaBrowserPane*>(controller.currentPaneController());
    check(pane && pane->mediaBrowserView(), "open the media browser");
    MediaBrowserView* view = pane->mediaBrowserView();
    QApplication::processEvents();
    view->repaint();
    const double firstPaint = msSince(open);
    const int cards = int(view->items().size());

    std::set<MediaBrowserItem*> everLoaded;
    view->setItemLoadedObserver([&](MediaBrowserItem* item) { everLoaded.insert(item); });
    const auto visibleLoaded = [view] {
        const QRectF bounds = view->visibleBounds();
        for (const auto& item : view->items())
            if (item->frame().intersects(bounds) && item->hasImageToLoad() && !item->isCached() && !item->loadFailed())
                return false;
        return true;
    };
    while (!visibleLoaded() && open.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    const double visible = msSince(open);
    while ((view->isCaching() || view->pendingCacheCount() > 0) && open.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    const double windowLoaded = msSince(open);
    const size_t windowCount = everLoaded.size();

    // Scrolling during loading: one column per frame at 60 frames a second.
    std::vector<double> frames;
    QScrollBar* bar = pane->scrollView()->horizontalScrollBar();
    QElapsedTimer scroll;
    scroll.start();
    QElapsedTimer frame;
    int stalls = 0;
    while (bar->value() < bar->maximum()) {
        frame.start();
        bar->setValue(bar->value() + int(MediaBrowserView::SlotSize));
        QApplication::processEvents();
        view->repaint(view->visibleBounds().toAlignedRect());
        const double ms = msSince(frame);
        frames.push_back(ms);
        stalls += ms > 50;
        // The rest of the 16.7 ms frame belongs to the loader.
        while (frame.nsecsElapsed() < 16'666'667)
            QThread::usleep(500);
    }
    const double scrollSeconds = seconds(scroll);
    while (int(everLoaded.size()) < cards && open.elapsed() < 300000) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        if (!view->isCaching() && view->pendingCacheCount() == 0)
            break;
    }
    const double allLoaded = msSince(open);

    std::printf("cards: %d (rows %d, columns %d), window 1200 x 800, memory budget %lld MB\n", cards, view->rows(),
                view->columns(), view->memoryBudget() / (1024 * 1024));
    std::printf("first paint: %.1f ms (target 300 ms)\n", firstPaint);
    std::printf("visible thumbnails shown: %.1f ms after opening (target 500 ms)\n", visible);
    std::printf("loader idle (the %zu cards the budget holds near the view): %.1f ms\n", windowCount, windowLoaded);
    std::printf("scrolling %zu frames over %.1f s while loading: longest frame %.2f ms, 99th percentile %.2f ms, median %.2f ms, "
                "frames over 16 ms: %lld, stalls over 50 ms: %d (target: under 16 ms, none over 50 ms)\n",
                frames.size(), scrollSeconds, frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end()),
                percentile(frames, 0.99), percentile(frames, 0.5),
                (long long)std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16.0; }), stalls);
    std::printf("all loaded at least once: %zu of %d cards, %.1f s after opening\n", everLoaded.size(), cards, allLoaded / 1000);
    std::printf("decoded thumbnails: peak %.1f MB; process peak resident %.1f MB (%.1f MB before opening)\n",
                double(view->peakCachedImageBytes()) / (1024 * 1024), double(peakResidentKilobytes()) / 1024,
                double(memoryBefore) / 1024);
    controller.flushAllPanes();
    QApplication::processEvents();
    return 0;
}
