// A site picture on one thread: decoded, fitted into the 512 and 192 boxes and written as JPEG, as
// the classic site does for each published picture. Reports CPU per picture for each step (of the
// calling thread and of all threads: Qt's scaling may hand rows to other threads) and a digest of
// the JPEG bytes, so that a change can be checked to give the same files.
//
// bench_pictures [rounds [file]]   (default: 200 rounds of a 640 x 480 picture made as the site bench makes it)
// BENCH_IN_GLOBAL_POOL=1 runs all rounds on one thread of Qt's global pool (no hand-over per picture).
#include "BenchCpuTime.h"

#include "JpegEncoder.h"
#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using namespace BenchSupport;

// What the site bench stores: a JPEG drawing converted to PNG when it is added.
QByteArray benchPicture()
{
    QImage image(QSize(640, 480), QImage::Format_RGB32);
    image.fill(QColor(200, 180, 150));
    QPainter painter(&image);
    painter.setBrush(QColor(90, 60, 40));
    painter.drawEllipse(QRectF(0, 0, 640, 480).adjusted(160, 80, -160, -80));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return VTImagesHelper::pngDataFromCGImageRef(VTImagesHelper::createImageRefFromData(jpeg));
}

// As the site writes a picture.
QByteArray jpeg(const QImage& image)
{
    return JpegEncoder::encodeOnWhite(image, 50);
}

double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Step
{
    const char* name;
    double thread = 0;
    double all = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QByteArray data;
    if (argc > 2) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        data = file.readAll();
    } else {
        data = benchPicture();
    }
    Step steps[] = {{"decode"}, {"scale 512 and 192"}, {"jpeg 512"}, {"jpeg 192"}};
    QCryptographicHash digest(QCryptographicHash::Md5);
    auto run = [&] {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int r = 0; r < rounds; ++r) {
            // As the site does: each picture on one thread of Qt's pool.
            VTImagesHelper::runOnImageThread([&] {
                int s = 0;
                double t = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
                double a = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
                auto lap = [&] {
                    const double t1 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
                    const double a1 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
                    steps[s].thread += t1 - t;
                    steps[s].all += a1 - a;
                    t = t1;
                    a = a1;
                    ++s;
                };
                thread_local QImage lastPicture;
                QImage full = VTImagesHelper::createImageRefFromDataReusing(data, std::move(lastPicture));
                lap();
                const QSizeF size(full.size());
                const QList<QImage> scaled = VTImagesHelper::createScaledImageRefsFromImageRef(
                    full, {VTGeometryHelper::proportionallyScaleSize(size, QSizeF(512, 512)),
                           VTGeometryHelper::proportionallyScaleSize(size, QSizeF(192, 192))});
                const QImage& big = scaled.at(0);
                const QImage& small = scaled.at(1);
                lap();
                const QByteArray a512 = jpeg(big);
                lap();
                const QByteArray a192 = jpeg(small);
                lap();
                lastPicture = full;
                if (r == 0) {
                    digest.addData(a512);
                    digest.addData(a192);
                    std::printf("picture %d bytes, %d x %d, format %d; JPEGs %lld + %lld bytes\n", int(data.size()), full.width(),
                                full.height(), int(full.format()), qlonglong(a512.size()), qlonglong(a192.size()));
                }
            });
        }
        const double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        std::printf("per picture (ms): ");
        for (const Step& s : steps)
            std::printf("%s %.3f (all threads %.3f)  ", s.name, s.thread * 1e3 / rounds, s.all * 1e3 / rounds);
        std::printf("\ntotal: CPU all threads %.3f ms, wall %.3f ms per picture; load %s; jpeg md5 %s\n", cpu * 1e3 / rounds,
                    double(wall.nsecsElapsed()) / 1e6 / rounds, loadAverage().constData(), digest.result().toHex().constData());
    };
    if (qEnvironmentVariableIsSet("BENCH_IN_GLOBAL_POOL")) {
        QThreadPool::globalInstance()->start(run);
        QThreadPool::globalInstance()->waitForDone();
    } else {
        run();
    }
    return 0;
}
