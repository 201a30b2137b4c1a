#pragma once

#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <memory>

// An off-screen bitmap drawing surface: a QPainter over an ARGB32-premultiplied QImage at 72 dots
// per inch, so that one point of text or geometry is one pixel. Made and closed by
// VTCGContextCreationHelper.
class VTBitmapContext
{
public:
    VTBitmapContext(const VTBitmapContext&) = delete;
    VTBitmapContext& operator=(const VTBitmapContext&) = delete;
    ~VTBitmapContext();

    // Inactive (draws nothing) when the size was below one pixel in either direction.
    [[nodiscard]] QPainter* painter() { return &m_painter; }
    [[nodiscard]] const QImage& image() const { return m_image; }
    [[nodiscard]] bool isValid() const { return !m_image.isNull(); }

private:
    friend class VTCGContextCreationHelper;
    VTBitmapContext(int width, int height, const QColorSpace& colorSpace);
    QImage m_image;
    QPainter m_painter;
};

// Opens and closes bitmap contexts and keeps the per-thread stack of "current platform contexts":
// the painter that plain string and image drawing (and setPlattformColorInCurrentContext) go into.
// Every begin is matched by one release (or end), in reverse order, on the same thread.
class VTCGContextCreationHelper
{
public:
    VTCGContextCreationHelper() = delete;

    // Width and height truncated toward zero; device RGB (sRGB) when no colour space is given.
    // The context becomes the current platform context.
    [[nodiscard]] static std::unique_ptr<VTBitmapContext> beginCGContextWithSize(const QSizeF& size,
                                                                                 const QColorSpace& withColorSpace);
    [[nodiscard]] static std::unique_ptr<VTBitmapContext> beginCGContextWithSize(const QSizeF& size);

    // Makes `context` the current platform context until the matching end.
    static void beginPlattformContextWithCGContext(QPainter* context);
    static void endPlattformContextWithCGContext(QPainter* context);

    // The bitmap's pixels; ends the platform context and releases the context.
    [[nodiscard]] static QImage releaseCGContextAndCreateImage(std::unique_ptr<VTBitmapContext> context);
    [[nodiscard]] static QImage releaseContextAndCreatePlattformImage(std::unique_ptr<VTBitmapContext> context);

    // The current platform context of this thread, or null.
    [[nodiscard]] static QPainter* currentPlattformContext();

    // A 72-dpi paint device for measuring text in points (one point = one unit).
    [[nodiscard]] static const QPaintDevice* referenceDevice();
    // Dots per meter of 72 dpi, as our bitmaps use.
    static constexpr int kDotsPerMeter = 2835;
};
