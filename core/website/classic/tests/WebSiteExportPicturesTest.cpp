// The pictures' JPEG files: the bytes that decoding with Qt, scaling and writing give, for every
// kind of stored picture, and none for a damaged one.
#include "ClassicSiteFixture.h"

#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QImageReader>
#include <QMutex>
#include <QPainter>

namespace {

// Exports a site with pictures and compares the JPEG files on disk with bytes the tests make
// themselves. photo() paints a test image, pngOf() turns it into PNG data for the store, and
// expectedJpeg() decodes, scales and writes that data once more with Qt. Since whole files are
// compared, each step in expectedJpeg() must match the export exactly. The second test stores
// damaged data and expects a warning in place of files, while the run itself still succeeds.
class WebSiteExportPicturesTest : public ClassicSiteFixture
{
protected:
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray pngOf(const QImage& image)
    {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "PNG"));
        return data;
    }
    // The JPEG of the stored picture fitted into the box, made with Qt's own reader and on white.
    static QByteArray expectedJpeg(const QByteArray& stored, int box)
    {
        QBuffer buffer;
        buffer.setData(stored);
        QImageReader reader(&buffer);
        const QImage full = reader.read();
        const QImage scaled = VTImagesHelper::createScaledImageRefFromImageRef(
            full, VTGeometryHelper::proportionallyScaleSize(QSizeF(full.size()), QSizeF(box, box)));
        // JPEG has no alpha channel, so the scaled picture is drawn on an opaque white ground
        // first. The picture with transparent parts would otherwise get another colour there.
        QImage flat(scaled.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, scaled);
        painter.end();
        QByteArray data;
        QBuffer out(&data);
        out.open(QIODevice::WriteOnly);
        // The quality of 50 is part of the comparison: another value in the export or here changes
        // the bytes and fails the test.
        EXPECT_TRUE(flat.save(&out, "JPEG", 50));
        return data;
    }
};

QImage photo(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The noise runs from 0 to 22 and depends only on the position, so each run paints the
            // same picture. For x = 1, y = 0 it is 7919 % 23 = 7, which makes red 8.
            const int noise = (x * 7919 + y * 104729) % 23;
            image.setPixel(x, y, qRgba((x + noise) % 256, (y * 2 + noise) % 256, (x * y / 64) % 256, x < width / 3 ? (x * 5) % 256 : 255));
        }
    }
    return image.convertToFormat(format);
}

TEST_F(WebSiteExportPicturesTest, JpegsAreWhatQtsDecodingGives)
{
    Person* p = deceased(QStringLiteral("Pia"), QStringLiteral("Bild"), true, QStringLiteral("1800"), QStringLiteral("1870"));
    // Stored pictures are PNG: RGB, RGBA with transparent parts, grey, and small, tall and wide ones.
    const QList<QImage> images = {photo(640, 480, QImage::Format_RGB32), photo(333, 517, QImage::Format_ARGB32),
                                  photo(701, 45, QImage::Format_Grayscale8), photo(90, 61, QImage::Format_RGB32)};
    QList<MediaPicture*> pictures;
    for (const QImage& image : images)
        pictures.append(picture(p, pngOf(image)));
    ASSERT_FALSE(exportSite());

    WebSiteExport exporter(sitePath(), context(), defaults());
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    for (MediaPicture* pic : pictures) {
        // The expected bytes start from what the model holds, not from the PNG handed to it, so a
        // change made while storing would not count as an export difference.
        const QByteArray stored = pic->pictureData();
        const QString image = sitePath() + QLatin1Char('/') + exporter.pathToImageForMedia(pic);
        const QString thumbnail = sitePath() + QLatin1Char('/') + exporter.pathToThumbnailForMedia(pic);
        const QByteArray jpeg = fileBytes(image);
        ASSERT_FALSE(jpeg.isEmpty()) << image.toStdString();
        // Both sizes are expected from the stored picture itself, 512 for the image and 192 for
        // the thumbnail. A thumbnail scaled down from the 512 image would have other bytes.
        EXPECT_TRUE(jpeg == expectedJpeg(stored, 512)) << image.toStdString();
        EXPECT_TRUE(fileBytes(thumbnail) == expectedJpeg(stored, 192)) << thumbnail.toStdString();
    }
}

TEST_F(WebSiteExportPicturesTest, DamagedPictureGivesNoFiles)
{
    Person* p = deceased(QStringLiteral("Pia"), QStringLiteral("Bild"), true, QStringLiteral("1800"), QStringLiteral("1870"));
    const QByteArray good = pngOf(photo(300, 200, QImage::Format_RGB32));
    MediaPicture* fine = picture(p, good);
    // Cut off inside the image data, and the same with a byte of the data changed.
    const QByteArray cut = good.left(good.size() / 2);
    QByteArray changed = good;
    // XOR with a non-zero value changes the byte whatever it was, and the length stays the same,
    // so only the content is wrong.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x5a);
    MediaPicture* damaged = picture(p, cut);
    MediaPicture* altered = picture(p, changed);
    // Without these two checks a picture that still decodes would make the expectations below fail
    // for the wrong reason.
    ASSERT_TRUE(VTImagesHelper::createImageRefFromData(damaged->pictureData()).isNull());
    ASSERT_TRUE(VTImagesHelper::createImageRefFromData(altered->pictureData()).isNull());

    QStringList warnings;
    // A Qt message handler is a plain function pointer, so the lambda can't capture. It reaches
    // the list and the lock through these statics.
    static QStringList* s_warnings = nullptr;
    static QMutex s_warningsLock;
    s_warnings = &warnings;
    // The pictures are made on several threads at once, and each may warn.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtWarningMsg)
            return;
        const QMutexLocker lock(&s_warningsLock);
        s_warnings->append(message);
    });
    const auto error = exportSite();
    // The handler goes back before the result is asserted. A failing ASSERT leaves the test at
    // once, and a handler still installed would then append to a list that no longer exists.
    qInstallMessageHandler(previous);
    s_warnings = nullptr;
    ASSERT_FALSE(error);

    WebSiteExport exporter(sitePath(), context(), defaults());
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    EXPECT_TRUE(exists(exporter.pathToImageForMedia(fine)));
    EXPECT_TRUE(exists(exporter.pathToThumbnailForMedia(fine)));
    for (MediaPicture* pic : {damaged, altered}) {
        EXPECT_FALSE(exists(exporter.pathToImageForMedia(pic)));
        EXPECT_FALSE(exists(exporter.pathToThumbnailForMedia(pic)));
        EXPECT_TRUE(warnings.contains(QStringLiteral("Failed with image ") + pic->objectIDString())) << warnings.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
