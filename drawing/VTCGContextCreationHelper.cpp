#include "VTCGContextCreationHelper.h"

#include "foundation/FreeMemory.h"

#include <QtDebug>

#include <cstddef>
#include <limits>
#include <vector>

namespace {

thread_local std::vector<QPainter*> t_contextStack;

// A chart's picture can be tens of megabytes, made and dropped within a moment: from pages of its
// own it needs no clearing (transparent is all zero bytes) and goes back to the system at once.
// Smaller ones, or where the system refuses, come from the allocator.
constexpr qint64 kOwnPagesFrom = 8 * 1024 * 1024;

struct OwnPages
{
    void* data;
    std::size_t size;
};

QImage transparentImageOnOwnPages(int width, int height)
{
    const qint64 bytesPerLine = qint64(width) * 4;
    const qint64 size = bytesPerLine * height;
    if (size < kOwnPagesFrom || bytesPerLine > std::numeric_limits<int>::max())
        return {};
    void* data = FreeMemory::mapZeroedPages(std::size_t(size));
    if (!data)
        return {};
    auto* pages = new OwnPages{data, std::size_t(size)};
    const QImageCleanupFunction release = [](void* info) {
        const auto* own = static_cast<OwnPages*>(info);
        FreeMemory::unmapPages(own->data, own->size);
        delete own;
    };
    QImage image(static_cast<uchar*>(data), width, height, qsizetype(bytesPerLine), QImage::Format_ARGB32_Premultiplied,
                 release, pages);
    if (image.isNull())
        release(pages);
    return image;
}

bool removeFromStack(QPainter* context)
{
    for (auto it = t_contextStack.rbegin(); it != t_contextStack.rend(); ++it) {
        if (*it == context) {
            t_contextStack.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

} // namespace

VTBitmapContext::VTBitmapContext(int width, int height, const QColorSpace& colorSpace)
{
    if (width < 1 || height < 1)
        return;
    m_image = transparentImageOnOwnPages(width, height);
    if (m_image.isNull()) {
        m_image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        if (m_image.isNull()) {
            qWarning("Bitmap context of %d x %d pixels could not be allocated", width, height);
            return;
        }
        m_image.fill(Qt::transparent);
    }
    m_image.setDotsPerMeterX(VTCGContextCreationHelper::kDotsPerMeter);
    m_image.setDotsPerMeterY(VTCGContextCreationHelper::kDotsPerMeter);
    m_image.setColorSpace(colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb));
    m_painter.begin(&m_image);
    m_painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
}

VTBitmapContext::~VTBitmapContext()
{
    if (m_painter.isActive())
        m_painter.end();
    // A context dropped without its release must not stay current.
    removeFromStack(&m_painter);
}

std::unique_ptr<VTBitmapContext> VTCGContextCreationHelper::beginCGContextWithSize(const QSizeF& size,
                                                                                   const QColorSpace& colorSpace)
{
    // Truncation toward zero; sizes beyond int range or NaN give an empty context.
    auto pixels = [](double v) { return (v >= 1.0 && v < 1.0e9) ? int(v) : 0; };
    std::unique_ptr<VTBitmapContext> context(new VTBitmapContext(pixels(size.width()), pixels(size.height()), colorSpace));
    beginPlattformContextWithCGContext(context->painter());
    return context;
}

std::unique_ptr<VTBitmapContext> VTCGContextCreationHelper::beginCGContextWithSize(const QSizeF& size)
{
    return beginCGContextWithSize(size, QColorSpace());
}

void VTCGContextCreationHelper::beginPlattformContextWithCGContext(QPainter* context)
{
    t_contextStack.push_back(context);
}

void VTCGContextCreationHelper::endPlattformContextWithCGContext(QPainter* context)
{
    if (t_contextStack.empty()) {
        qWarning("endPlattformContextWithCGContext without a matching begin");
        return;
    }
    if (t_contextStack.back() != context)
        qWarning("Platform contexts closed out of order");
    // Restores what was current before the matching begin, even when closed out of order.
    removeFromStack(context);
}

QImage VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::unique_ptr<VTBitmapContext> context)
{
    if (!context)
        return {};
    if (context->m_painter.isActive())
        context->m_painter.end();
    endPlattformContextWithCGContext(context->painter());
    return context->m_image;
}

QImage VTCGContextCreationHelper::releaseContextAndCreatePlattformImage(std::unique_ptr<VTBitmapContext> context)
{
    return releaseCGContextAndCreateImage(std::move(context));
}

QPainter* VTCGContextCreationHelper::currentPlattformContext()
{
    return t_contextStack.empty() ? nullptr : t_contextStack.back();
}

const QPaintDevice* VTCGContextCreationHelper::referenceDevice()
{
    // One per thread: paint devices are not shared across threads.
    thread_local const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(kDotsPerMeter);
        image.setDotsPerMeterY(kDotsPerMeter);
        return image;
    }();
    return &device;
}
