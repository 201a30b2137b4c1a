/*
 * Loads, encodes, scales, crops, tints and draws pictures held as QImage. Encoded bytes go through
 * decodeData, which tries the PNG reader first for PNG or unspecified data and then Qt, while
 * files go straight to Qt. Functions that make a new picture by drawing begin a context, paint
 * into it and release it as an image. Decoding and encoding failures come back as a null image or
 * empty data, so callers check the result.
 */
#include "VTImagesHelper.h"

#include "PngDecoder.h"
#include "VTBundlesHelper.h"
#include "VTCGContextCreationHelper.h"

#include <QBuffer>
#include <QDataStream>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

QImage decode(QIODevice* device, const QByteArray& format)
{
    QImageReader reader(device, format);
    // The content decides the format only when the caller names none.
    reader.setDecideFormatFromContent(format.isEmpty());
    QImage image = reader.read();
    if (image.isNull() && !reader.errorString().isEmpty())
        qDebug().noquote() << "Image not decoded:" << reader.errorString();
    return image;
}

// `reuse`: memory the fast PNG reader may decode into (PngDecoder::decode).
QImage decodeData(const QByteArray& data, const QByteArray& format, QImage reuse = {})
{
    if (data.isEmpty())
        return {};
    // Most pictures are PNGs of a kind read faster here; Qt reads all others.
    if (format.isEmpty() || format == "png") {
        QImage image = PngDecoder::decode(data, std::move(reuse));
        // A null result means the fast reader did not take the data, so the Qt reader below gets
        // its turn.
        if (!image.isNull())
            return image;
    }
    // QBuffer needs a non-const array. The copy shares its bytes with the original, and it is
    // declared before the buffer so that it outlives it.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer, format);
}

QByteArray encode(const QImage& image, const char* format, int quality)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the writer's default in place.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image)) {
        qWarning().noquote() << "Image not encoded as" << format << ':' << writer.errorString();
        return {};
    }
    return data;
}

// Non-separable "Color" blend: the colour's hue and saturation with the backdrop's luminosity.
double lum(const double c[3])
{
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

// Shifts the colour to luminosity l, then pulls components outside 0..1 back towards l without
// changing the luminosity. Blue (0, 0, 1) with l = 0.5 is shifted by 0.39 to (0.39, 0.39, 1.39)
// and then compressed to about (0.438, 0.438, 1).
void setLum(const double colour[3], double l, double out[3])
{
    const double d = l - lum(colour);
    for (int i = 0; i < 3; ++i)
        out[i] = colour[i] + d;
    // L, n and x must be taken before the loop, which overwrites out one component at a time.
    const double L = lum(out);
    const double n = std::min({out[0], out[1], out[2]});
    const double x = std::max({out[0], out[1], out[2]});
    for (int i = 0; i < 3; ++i) {
        if (n < 0 && L - n != 0)
            out[i] = L + (out[i] - L) * L / (L - n);
        if (x > 1 && x - L != 0)
            out[i] = L + (out[i] - L) * (1 - L) / (x - L);
    }
}

} // namespace

QImage VTImagesHelper::imageNamed(const QString& resourceFileName)
{
    const QString path = VTBundlesHelper::pathForResourceFileName(resourceFileName);
    if (path.isEmpty())
        return {};
    QImage image(path);
    return image;
}

QImage VTImagesHelper::createImageRefFromFileName(const QString& resourceFileName)
{
    return createImageRefFromFile(VTBundlesHelper::pathForResourceFileName(resourceFileName));
}

QImage VTImagesHelper::createImageRefFromFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    // The comparison is case-sensitive: a suffix such as "PNG" or "jpeg" gives a null image
    // without the file being opened.
    const QString extension = QFileInfo(path).suffix();
    QByteArray format;
    if (extension == QLatin1String("png"))
        format = "png";
    else if (extension == QLatin1String("jpg"))
        format = "jpeg";
    else
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(&file, format);
}

QImage VTImagesHelper::createImageRefFromData(const QByteArray& data)
{
    return decodeData(data, {});
}

QImage VTImagesHelper::createImageRefFromDataReusing(const QByteArray& data, QImage reuse)
{
    // Moved along rather than copied, because a further QImage copy would share the pixels and
    // writing to them would then detach.
    return decodeData(data, {}, std::move(reuse));
}

QImage VTImagesHelper::createImageRefFromPNGData(const QByteArray& data)
{
    return decodeData(data, "png");
}

QImage VTImagesHelper::createImageRefFromJPGData(const QByteArray& data)
{
    return decodeData(data, "jpeg");
}

QImage VTImagesHelper::createImageRefFromPlattformImage(const QImage& image)
{
    if (image.isNull())
        return {};
    // The logical size: 200 x 100 pixels at a device pixel ratio of 2 count as 100 x 50.
    const QSizeF size = image.deviceIndependentSize();
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(size);
    QPainter* p = context->painter();
    if (p->isActive()) {
        // Source replaces the context's pixels, alpha included, instead of blending with them.
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->drawImage(QRectF(QPointF(0, 0), size), image);
    }
    // The painter comes from the context, so p must not be used once the context has been handed
    // over.
    return VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
}

QByteArray VTImagesHelper::jpegDataFromCGImageRef(const QImage& image)
{
    return encode(image, "jpeg", -1);
}

QByteArray VTImagesHelper::jpegDataFromCGImageRef(const QImage& image, float compressionFactor)
{
    // NaN and infinities count as full quality; NaN would pass through clamp and have no valid
    // integer form. A factor of 0.85 becomes quality 85.
    const float factor = std::isfinite(compressionFactor) ? std::clamp(compressionFactor, 0.0f, 1.0f) : 1.0f;
    return encode(image, "jpeg", int(std::lround(factor * 100.0f)));
}

QByteArray VTImagesHelper::pngDataFromCGImageRef(const QImage& image)
{
    return encode(image, "png", -1);
}

QImage VTImagesHelper::platformImageFromCGImage(const QImage& image)
{
    return image;
}

QImage VTImagesHelper::platformImageFromPNGData(const QByteArray& data)
{
    return createImageRefFromData(data);
}

QByteArray VTImagesHelper::pngDataFromPlatformImage(const QImage& image)
{
    return pngDataFromCGImageRef(image);
}

QByteArray VTImagesHelper::dataForPreferencesFromPlatformImage(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // Must match the version set in platformImageFromDataFromPreferences, since the bytes do not
    // record which one was used.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << image;
    return stream.status() == QDataStream::Ok ? data : QByteArray();
}

QImage VTImagesHelper::platformImageFromDataFromPreferences(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_0);
    QImage image;
    stream >> image;
    // Truncated or damaged data sets the stream status, and whatever was read by then is dropped.
    return stream.status() == QDataStream::Ok ? image : QImage();
}

QSizeF VTImagesHelper::sizeOfPlattformImage(const QImage& image)
{
    return image.isNull() ? QSizeF(0, 0) : image.deviceIndependentSize();
}

QImage VTImagesHelper::createSubImageFromImage(const QImage& image, const QRectF& rect)
{
    if (image.isNull())
        return {};
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(rect.size());
    QPainter* p = context->painter();
    if (p->isActive()) {
        // The rectangle counts from the lower left; the bitmap from the upper left.
        const double top = double(image.height()) - rect.y() - rect.height();
        // The whole picture is drawn shifted so that the wanted part lands at the origin. For a
        // picture 100 high and a rectangle with y = 10 and height 30, top is 60, so row 60 becomes
        // row 0.
        p->drawImage(QRectF(-rect.x(), -top, image.width(), image.height()), image);
    }
    return VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
}

QImage VTImagesHelper::createScaledImageRefFromImageRef(const QImage& image, const QSizeF& toSize)
{
    // Written as a negated test so that NaN is refused along with zero and negative sizes.
    if (!(toSize.width() > 0) || !(toSize.height() > 0))
        return {};
    const QSizeF rounded(std::round(float(toSize.width())), std::round(float(toSize.height())));
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(rounded);
    QPainter* p = context->painter();
    // A null source is simply not drawn; the caller still gets the image of the context.
    if (p->isActive() && !image.isNull())
        p->drawImage(QRectF(QPointF(0, 0), rounded), image);
    return VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
}

QList<QImage> VTImagesHelper::createScaledImageRefsFromImageRef(const QImage& image, const QList<QSizeF>& toSizes)
{
    // Sized in advance so that results keep the order of toSizes; a size that cannot be used
    // leaves a null image at its index.
    QList<QImage> scaled(toSizes.size());
    const auto scaleAll = [&] {
        for (qsizetype i = 0; i < toSizes.size(); ++i)
            scaled[i] = createScaledImageRefFromImageRef(image, toSizes.at(i));
    };
    // Qt draws smaller pictures on the calling thread anyway.
    constexpr qint64 kSplitPixels = qint64(1) << 17;
    // The threshold is 131072 pixels: 512 x 256 reaches it and goes to the pool, 300 x 300 does
    // not. The multiplication is done in 64 bits so that large pictures do not overflow int.
    if (image.isNull() || qint64(image.width()) * image.height() < kSplitPixels)
        scaleAll();
    else
        runOnImageThread(scaleAll);
    return scaled;
}

// Runs work on a thread of the global pool and returns when it has finished, so work may refer to
// the caller's local variables. The caller must not hold a lock that work needs.
void VTImagesHelper::runOnImageThread(const std::function<void()>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // A pool thread does the work itself. If it queued the work and waited, all pool threads could
    // end up waiting for a free one.
    if (pool->contains(QThread::currentThread())) {
        work();
        return;
    }
    QSemaphore done;
    // Captures by reference, which is valid because acquire below keeps this stack frame alive
    // until work is done.
    pool->start([&] {
        work();
        done.release();
    });
    done.acquire();
}

QImage VTImagesHelper::createColorizedImage(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(QSizeF(image.width(), image.height()));
    QPainter* p = context->painter();
    if (p->isActive())
        p->drawImage(QRectF(0, 0, image.width(), image.height()), image);
    QImage result = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
    // With an invalid colour the result is the untinted redrawn picture.
    if (result.isNull() || !color.isValid())
        return result;

    // Qt has no "Color" blend mode; apply it per pixel, masked by the image's own alpha.
    const QColor fill = color.toRgb();
    const double cs[3] = {fill.redF(), fill.greenF(), fill.blueF()};
    const double fillAlpha = fill.alphaF();
    for (int y = 0; y < result.height(); ++y) {
        // The loop reads and writes 32-bit premultiplied ARGB, so the context must deliver its
        // image in that layout.
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb px = line[x];
            const double ab = qAlpha(px) / 255.0;
            // Fully transparent pixels stay as they are, and the division by ab below never meets
            // zero.
            if (ab <= 0)
                continue;
            // Unpremultiplied backdrop.
            const double cb[3] = {qRed(px) / 255.0 / ab, qGreen(px) / 255.0 / ab, qBlue(px) / 255.0 / ab};
            double blended[3];
            setLum(cs, lum(cb), blended);
            const double as = fillAlpha * ab; // the fill, masked by the image's alpha
            double out[3];
            for (int i = 0; i < 3; ++i) {
                // Premultiplied result of source-over with the blend term.
                out[i] = as * (1 - ab) * cs[i] + as * ab * std::clamp(blended[i], 0.0, 1.0) + (1 - as) * ab * cb[i];
            }
            // Source-over alpha: an opaque fill on a pixel with alpha 0.5 has as = 0.5 and gives
            // 0.5 + 0.5 * 0.5 = 0.75, so translucent edges become denser.
            const double ao = as + ab * (1 - as);
            // A premultiplied channel may not exceed its alpha, so rounding is capped at the
            // rounded alpha.
            auto channel = [ao](double v) { return std::clamp(int(std::lround(v * 255.0)), 0, int(std::lround(ao * 255.0))); };
            line[x] = qRgba(channel(out[0]), channel(out[1]), channel(out[2]), int(std::lround(ao * 255.0)));
        }
    }
    return result;
}

void VTImagesHelper::drawPlattformImage(const QImage& image, const QRectF& rect, int mode, float fraction)
{
    // Draws into whichever context is current, and does nothing without an active one.
    QPainter* p = VTCGContextCreationHelper::currentPlattformContext();
    if (!p || !p->isActive() || image.isNull())
        return;
    // Mode and opacity are changed on a shared painter, so they are restored for whoever draws
    // next.
    p->save();
    // Modes other than 0 and 1 keep the composition mode the painter already has.
    if (mode == 0)
        p->setCompositionMode(QPainter::CompositionMode_Source);
    else if (mode == 1)
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Multiplied with the opacity already set: a fraction of 0.5 on a painter at 0.5 draws at
    // 0.25.
    p->setOpacity(std::clamp(double(fraction), 0.0, 1.0) * p->opacity());
    p->drawImage(rect, image);
    p->restore();
}

void VTImagesHelper::drawPlattformImage(const QImage& image, const QRectF& rect, int mode)
{
    drawPlattformImage(image, rect, mode, 1.0f);
}
