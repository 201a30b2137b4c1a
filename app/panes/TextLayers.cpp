#include "panes/TextLayers.h"

#include "foundation/ResourceBundles.h"
#include "panes/Drawing_Additions.h"
#include "panes/ImageLayer.h"
#include "panes/String_Additions.h"

#include "VTGeometryHelper.h"

#include <QDebug>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMutexLocker>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace {

QFont systemFont(int pixelSize, bool bold)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

AdvancedTextLayer::AdvancedTextLayer() : m_font(systemFont(16, false))
{
    setNeedsDisplayOnBoundsChange(true);
}

void AdvancedTextLayer::setString(const QString& string)
{
    m_string = string;
    setNeedsDisplay();
}

void AdvancedTextLayer::setFont(const QFont& font)
{
    m_font = font;
    setNeedsDisplay();
}

void AdvancedTextLayer::setColor(const QColor& color)
{
    m_color = color;
    setNeedsDisplay();
}

void AdvancedTextLayer::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    setNeedsDisplay();
}

void AdvancedTextLayer::setMaximumLineHeight(float height)
{
    m_maximumLineHeight = height;
    setNeedsDisplay();
}

int AdvancedTextLayer::calculateMinimumRequiredHeightForWidth(int width) const
{
    return int(StringAdditions::heightOfStringWhenDrawingWithWidth(m_string, float(width), m_font));
}

QRectF AdvancedTextLayer::textRect() const
{
    const QRectF b = bounds();
    QRectF r = b;
    if (m_verticalAlignment != 0) {
        const int t = calculateMinimumRequiredHeightForWidth(int(b.width()));
        if (m_verticalAlignment == 2)
            r = QRectF(b.x(), b.y() + 0.5 * b.height() - (t / 2), b.width(), t);
        else
            r = QRectF(b.x(), b.y() + b.height() - t, b.width(), t);
    }
    return VTGeometryHelper::roundRect(r);
}

void AdvancedTextLayer::drawInContext(QPainter* painter)
{
    if (m_string.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = textRect();
    auto draw = [&](QPainter* p) {
        const QTransform base = p->transform();
        p->setTransform(Layer::uprightTransform(r) * base);
        p->setFont(m_font);
        p->setPen(m_color);
        QTextOption option(m_alignment);
        option.setWrapMode(m_lineBreakMode);
        // Lines are laid out one by one so that none is taller than the maximum line height.
        QTextLayout layout(m_string, m_font, p->device());
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(r.width());
            line.setPosition(QPointF(0, y));
            y += std::min<qreal>(line.height(), m_maximumLineHeight > 0 ? m_maximumLineHeight : line.height());
            if (y > r.height() + line.height())
                break;
        }
        layout.endLayout();
        p->setClipRect(QRectF(0, 0, r.width(), r.height()), Qt::IntersectClip);
        layout.draw(p, QPointF(0, 0));
        p->setClipping(false);
        p->setTransform(base);
    };
    if (m_textShadowOpacity > 0)
        drawWithShadow(painter, r, QColor::fromRgbF(0, 0, 0, m_textShadowOpacity), m_textShadowBlurRadius,
            m_textShadowOffset, draw);
    else
        draw(painter);
    painter->restore();
}

ShadedTextLayer::ShadedTextLayer() : m_font(systemFont(24, true))
{
    setShadowColor(QColor::fromRgbF(0, 0, 0, 1));
    setShadowOpacity(1.0);
    setShadowRadius(2.0);
    setShadowOffset(QSizeF(2.0, -2.0));
    setNeedsDisplayOnBoundsChange(true);
}

QSizeF ShadedTextLayer::requiredSize() const
{
    const QFontMetricsF fm(m_font);
    return {fm.horizontalAdvance(m_string), fm.height()};
}

void ShadedTextLayer::drawInContext(QPainter* painter)
{
    if (m_string.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path = DrawingAdditions::bezierPathForString(m_string, m_font);
    const qreal up = std::floor(0.5 * bounds().height() - 0.5 * path.boundingRect().height());
    path.translate(bounds().x(), bounds().y() + up);
    DrawingAdditions::fillPath(painter, path, m_fromColor, m_toColor);
    painter->restore();
}

LargeImageCoordinator::LargeImageCoordinator(Loader loader) : m_loader(std::move(loader))
{
    if (!m_loader) {
        m_loader = [](const QString& name) {
            const QFileInfo info(name);
            const QString path = ResourceBundles::pathForResource(info.completeBaseName(), info.suffix(),
                QStringLiteral("images"));
            return path.isEmpty() ? QImage() : QImage(path);
        };
    }
}

LargeImageCoordinator& LargeImageCoordinator::sharedLargeImageCoordinator()
{
    // Function-local: its creation is safe when the first requests come from two threads at once.
    static LargeImageCoordinator coordinator;
    return coordinator;
}

QImage LargeImageCoordinator::imageNamed(const QString& name)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_imageCache.constFind(name);
    if (it != m_imageCache.constEnd())
        return *it;
    const QImage image = m_loader(name);
    if (image.isNull()) {
        qWarning().noquote() << QStringLiteral("Failed to load image %1").arg(name);
        return {};
    }
    m_imageCache.insert(name, image);
    return image;
}
