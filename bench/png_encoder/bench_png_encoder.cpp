// The PNG encoder alone on person charts of the classic site: each picture decoded once, then
// encoded again and again on one thread. Reports the time per chart (wall and CPU, best and median
// round) as the site encodes a chart just drawn and from pictures out of the caches, the bytes per
// chart, a digest of all files and whether every file decodes to the picture it came from.
//
// bench_png_encoder [folder [rounds]]   (default, or folder "": charts of a generated 2,000-person site; 12 rounds)
//
// A folder holds the PNG files to encode, such as the person charts of a site kept by
// BENCH_KEEP_SITE=1 bench_classic_website 10000.
#include "BenchCpuTime.h"
#include "BenchSupport.h"

#include "PngEncoder.h"

#include "website/classic/WebSiteExport.h"

#include "charts/CommonColorsHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/HistoryDatabase.h"

#include <QBuffer>
#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int kMostCharts = 300;

// Up to kMostCharts files spread evenly over the folder's PNG files, in name order.
QStringList chartFiles(const QString& folder)
{
    QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("*.png")}, QDir::Files);
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    QStringList files;
    const qsizetype step = std::max<qsizetype>(1, names.size() / kMostCharts);
    for (qsizetype i = 0; i < names.size() && files.size() < kMostCharts; i += step)
        files.append(dir.filePath(names.at(i)));
    return files;
}

// A site of a generated package, person charts only worth keeping.
QStringList generatedCharts(const QString& folder)
{
    auto controller = generateAndReopenFamilyPackage(folder, 2000, 40);
    const QVariantMap description{
        {QStringLiteral("title"), QStringLiteral("Benchmark family")},
        {QStringLiteral("exportGraphicsViews"), 0},
        {QStringLiteral("exportGedcomFile"), 0},
        {QStringLiteral("exportMedia"), 0},
        {QStringLiteral("showPersonCharts"), 1},
        {QStringLiteral("showKinshipReports"), false},
        {QStringLiteral("showHistory"), false},
        {QStringLiteral("themePath"), WebSiteExport::availableThemePaths().value(0)},
        {QStringLiteral("localization"), QStringLiteral("en")},
    };
    const QString site = QDir(folder).filePath(QStringLiteral("site"));
    WebSiteExport exporter(site, controller->managedObjectContext(), description);
    const auto error = exporter.startExport();
    check(!error, "export", error);
    QDir images(QDir(site).filePath(QStringLiteral("images")));
    QStringList files;
    for (const QString& file : chartFiles(images.path()))
        if (QFileInfo(file).fileName().startsWith(QLatin1String("personchart")))
            files.append(file);
    return files;
}

bool samePixels(const QImage& expected, const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    const QImage decoded = reader.read().convertToFormat(expected.format());
    return decoded.size() == expected.size()
           && std::equal(expected.constBits(), expected.constBits() + expected.sizeInBytes(), decoded.constBits());
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Genorra"));
    QCoreApplication::setApplicationName(QStringLiteral("GenorraBench"));
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 12;

    QTemporaryDir temporary;
    QStringList files;
    if (argc > 1 && argv[1][0] != 0) {
        files = chartFiles(QString::fromLocal8Bit(argv[1]));
    } else {
        check(temporary.isValid(), "temporary folder");
        HistoryDatabase::initializeHistoryDatabase();
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
        files = generatedCharts(temporary.path());
        HistoryDatabase::closeHistoryDatabase();
    }
    check(!files.isEmpty(), "PNG files to encode");

    // Drawn charts are premultiplied; so the pictures are made.
    std::vector<QImage> pictures;
    qint64 inputBytes = 0;
    for (const QString& file : std::as_const(files)) {
        QImage image(file);
        check(!image.isNull(), "decoding a chart");
        pictures.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        inputBytes += QFileInfo(file).size();
    }

    qint64 outputBytes = 0;
    int mismatches = 0;
    // Tells whether a change to the encoder changed the files, not only their pixels.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (const QImage& picture : pictures) {
        const QByteArray png = PngEncoder::encode(picture, 1);
        outputBytes += png.size();
        digest.addData(png);
        mismatches += samePixels(picture, png) ? 0 : 1;
    }

    // Each round encodes every picture twice: straight from memory that the caches have long let go
    // of, and as the site does, cleared while encoded from a canvas the picture was just copied into
    // (warm in the caches, as a chart just drawn); the copying is timed apart and taken off.
    struct Times
    {
        std::vector<double> wall, cpu;
        void add(double wallSeconds, double cpuSeconds, size_t count)
        {
            wall.push_back(wallSeconds * 1000.0 / double(count));
            cpu.push_back(cpuSeconds * 1000.0 / double(count));
        }
        void print(const char* what)
        {
            std::sort(wall.begin(), wall.end());
            std::sort(cpu.begin(), cpu.end());
            std::printf("  %s: %.3f ms wall best, %.3f ms median; %.3f ms CPU best, %.3f ms median\n", what, wall.front(),
                        wall[wall.size() / 2], cpu.front(), cpu[cpu.size() / 2]);
        }
    };
    Times cold, warm;
    // Each chart's best time over the rounds, as the site encodes it: a figure that another
    // program's bursts on the same machine disturb far less than whole rounds.
    std::vector<double> bestEach(pictures.size());
    QImage canvas;
    const auto copyIntoCanvas = [&](const QImage& picture) {
        if (canvas.size() != picture.size())
            canvas = QImage(picture.size(), picture.format());
        std::memcpy(canvas.bits(), picture.constBits(), size_t(picture.sizeInBytes()));
    };
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        double cpuAtStart = threadCpuSeconds();
        qint64 bytes = 0;
        for (const QImage& picture : pictures)
            bytes += PngEncoder::encode(picture, 1).size();
        cold.add(seconds(timer), threadCpuSeconds() - cpuAtStart, pictures.size());
        check(bytes == outputBytes, "the same bytes every round");

        timer.restart();
        cpuAtStart = threadCpuSeconds();
        bytes = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            copyIntoCanvas(pictures[i]);
            const qint64 start = timer.nsecsElapsed();
            bytes += PngEncoder::encodeAndClear(canvas, 1).size();
            const double ms = double(timer.nsecsElapsed() - start) / 1e6;
            bestEach[i] = round == 0 ? ms : std::min(bestEach[i], ms);
        }
        const double copyAndEncodeWall = seconds(timer), copyAndEncodeCpu = threadCpuSeconds() - cpuAtStart;
        check(bytes == outputBytes, "the same bytes when clearing");
        timer.restart();
        cpuAtStart = threadCpuSeconds();
        for (const QImage& picture : pictures)
            copyIntoCanvas(picture);
        warm.add(copyAndEncodeWall - seconds(timer), copyAndEncodeCpu - (threadCpuSeconds() - cpuAtStart), pictures.size());
    }
    const QSize size = pictures.front().size();
    std::printf("PNG encoder, %zu charts (first %d x %d), %d rounds, one thread; a chart:\n", pictures.size(), size.width(),
                size.height(), rounds);
    warm.print("as the site, from a canvas just filled, cleared");
    cold.print("from pictures out of the caches");
    double bestSum = 0;
    for (const double ms : bestEach)
        bestSum += ms;
    std::printf("  each chart's best round, as the site: %.3f ms wall\n", bestSum / double(pictures.size()));
    std::printf("  bytes a chart: %.1f KB written, %.1f KB in the files read\n", double(outputBytes) / 1e3 / double(pictures.size()),
                double(inputBytes) / 1e3 / double(pictures.size()));
    std::printf("  SHA-1 of all files: %s\n", digest.result().toHex().constData());
    std::printf("  pixels after decoding: %s\n", mismatches == 0 ? "all equal" : qPrintable(QStringLiteral("%1 charts differ").arg(mismatches)));
    std::printf("  load average %s\n", loadAverage().constData());
    return mismatches == 0 ? 0 : 1;
}
