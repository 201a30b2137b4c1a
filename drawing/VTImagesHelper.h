#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

// The one place that loads images from the libraries' resources, decodes and encodes them, and
// scales, cuts, tints and draws them. "Platform images" and bitmap images are both QImage; a null
// QImage stands for "none". Operations that draw build their result in a bitmap context
// (VTCGContextCreationHelper) and hand back its ARGB32-premultiplied image.
class VTImagesHelper
{
public:
    VTImagesHelper() = delete;

    // CGImages: loading and decoding.
    // A resource of the searched bundles (VTBundlesHelper::pathForResourceFileName); null when missing.
    [[nodiscard]] static QImage imageNamed(const QString& resourceFileName);
    [[nodiscard]] static QImage createImageRefFromFileName(const QString& resourceFileName);
    // PNG for the extension exactly "png", JPEG for exactly "jpg"; anything else gives a null image.
    [[nodiscard]] static QImage createImageRefFromFile(const QString& path);
    // The first image of any readable format; null for empty data or data that holds no image.
    [[nodiscard]] static QImage createImageRefFromData(const QByteArray& data);
    // The same, a PNG of the common kinds decoded into the memory of `reuse` where that fits it
    // (PngDecoder::decode): for work that decodes one picture after another.
    [[nodiscard]] static QImage createImageRefFromDataReusing(const QByteArray& data, QImage reuse);
    [[nodiscard]] static QImage createImageRefFromPNGData(const QByteArray& data);
    [[nodiscard]] static QImage createImageRefFromJPGData(const QByteArray& data);
    // The image drawn (copy) into a bitmap context of its size.
    [[nodiscard]] static QImage createImageRefFromPlattformImage(const QImage& image);

    // Encoding; empty data for a null image or a failed encoder.
    [[nodiscard]] static QByteArray jpegDataFromCGImageRef(const QImage& image);
    // With a compression factor from 0 (smallest) to 1 (best quality).
    [[nodiscard]] static QByteArray jpegDataFromCGImageRef(const QImage& image, float compressionFactor);
    [[nodiscard]] static QByteArray pngDataFromCGImageRef(const QImage& image);

    // PlattformImages
    [[nodiscard]] static QImage platformImageFromCGImage(const QImage& image);
    [[nodiscard]] static QImage platformImageFromPNGData(const QByteArray& data);
    [[nodiscard]] static QByteArray pngDataFromPlatformImage(const QImage& image);
    // The sequential archive (QDataStream) in which images are kept in the user defaults.
    [[nodiscard]] static QByteArray dataForPreferencesFromPlatformImage(const QImage& image);
    [[nodiscard]] static QImage platformImageFromDataFromPreferences(const QByteArray& data);
    // In points (device-independent pixels).
    [[nodiscard]] static QSizeF sizeOfPlattformImage(const QImage& image);

    // CGImageManipulation
    // The region of `fromRect`, whose origin is at the image's lower left corner (as picture regions
    // are stored), cut into an image of the rectangle's size.
    [[nodiscard]] static QImage createSubImageFromImage(const QImage& image, const QRectF& fromRect);
    // Each side rounded (halves away from zero); null when a side is not above 0.
    [[nodiscard]] static QImage createScaledImageRefFromImageRef(const QImage& image, const QSizeF& toSize);
    // The image scaled to each of the sizes as above, all on one thread (see runOnImageThread).
    [[nodiscard]] static QList<QImage> createScaledImageRefsFromImageRef(const QImage& image, const QList<QSizeF>& toSizes);
    // Runs `work` on a thread of Qt's global pool and waits for it; at once when called on one. Qt
    // draws a large image there in one piece, while from any other thread it hands the image's rows
    // to that pool in parts, which on a busy machine costs more than the drawing. Work that decodes,
    // scales and encodes a picture runs there whole, so that the picture stays in one core's caches.
    static void runOnImageThread(const std::function<void()>& work);
    // The image tinted inside its own shape with the "Color" blend mode: hue and saturation of the
    // colour, luminosity of the image; the colour's alpha sets how strongly.
    [[nodiscard]] static QImage createColorizedImage(const QImage& image, const QColor& withPlattformColor);

    // DrawImage: into the current platform context; mode 0 copies, 1 draws source-over, other modes
    // keep the context's composition.
    static void drawPlattformImage(const QImage& image, const QRectF& inRect, int withCompositeMode,
                                   float andFraction);
    static void drawPlattformImage(const QImage& image, const QRectF& inRect, int withCompositeMode);
};
