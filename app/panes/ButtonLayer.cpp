#include "panes/ButtonLayer.h"

#include "panes/ImageLayer.h"

#include "VTGeometryHelper.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

ButtonLayer::ButtonLayer() = default;

ButtonLayer::~ButtonLayer()
{
    stopRepeating();
}

void ButtonLayer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_imageLayer)
        m_imageLayer->setOpacity(normalOpacity());
}

QImage ButtonLayer::image() const
{
    return m_imageLayer ? m_imageLayer->image() : QImage();
}

void ButtonLayer::setImage(const QImage& image)
{
    if (!m_imageLayer) {
        m_imageLayer = ImageLayer::layer();
        // Behind whatever the user adds to the button.
        m_imageLayer->setZPosition(-1);
        addSublayer(m_imageLayer);
        m_imageLayer->setAutoresizingMask(WidthSizable | HeightSizable);
        m_imageLayer->setFrame(bounds());
        m_imageLayer->setOpacity(normalOpacity());
    }
    m_imageLayer->setImage(image);
}

void ButtonLayer::setBackgroundImage(const QImage& image)
{
    m_backgroundImage = image;
    setNeedsDisplay();
}

void ButtonLayer::setTarget(QObject* target)
{
    m_target = target;
    m_hasTarget = target != nullptr;
}

void ButtonLayer::callActionOnTarget()
{
    if (!m_action || (m_hasTarget && !m_target))
        return;
    m_action(this);
}

void ButtonLayer::setStandardLightWhiteBorderAndBackground()
{
    setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.2f));
    setCornerRadius(8);
    setBorderWidth(1);
    setBorderColor(QColor::fromRgbF(1, 1, 1, 0.25f));
}

void ButtonLayer::setStandardDarkBorderAndBackground()
{
    setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.4f));
    setCornerRadius(8);
    setBorderWidth(1);
    setBorderColor(QColor::fromRgbF(0, 0, 0, 0.2f));
}

void ButtonLayer::stopRepeating()
{
    if (m_actionRepeatTimer) {
        m_actionRepeatTimer->stop();
        m_actionRepeatTimer.reset();
    }
}

bool ButtonLayer::mouseDown(const QPointF&)
{
    if (m_enabled && m_imageLayer)
        m_imageLayer->setOpacity(0.85);
    stopRepeating();
    if (m_enabled && m_repeatInterval > 0) {
        m_actionRepeatTimer = std::make_unique<QTimer>();
        m_actionRepeatTimer->setTimerType(Qt::PreciseTimer);
        m_actionRepeatTimer->setInterval(qRound(m_repeatInterval * 1000));
        // The timer dies with the button, so the raw pointer cannot outlive it.
        QObject::connect(m_actionRepeatTimer.get(), &QTimer::timeout, [this] { callActionOnTarget(); });
        m_actionRepeatTimer->start();
    }
    // Taken even when disabled: the press must not fall through to what lies behind.
    return true;
}

bool ButtonLayer::mouseUp(const QPointF&, bool inside, bool)
{
    stopRepeating();
    // The action may remove this button from its tree; keep it alive until we are done.
    const auto self = shared_from_this();
    if (m_enabled && inside)
        callActionOnTarget();
    if (m_imageLayer)
        m_imageLayer->setOpacity(normalOpacity());
    return true;
}

Layer* ButtonLayer::glowLayer()
{
    return m_imageLayer ? static_cast<Layer*>(m_imageLayer.get()) : this;
}

bool ButtonLayer::mouseEntered()
{
    if (!m_enabled)
        return true;
    Layer* l = glowLayer();
    m_previousShadowColor = l->shadowColor();
    m_previousShadowOffset = l->shadowOffset();
    m_previousShadowBlurRadius = float(l->shadowRadius());
    m_previousShadowOpacity = float(l->shadowOpacity());
    l->setShadowColor(QColor::fromRgbF(1, 1, 1, 1));
    l->setShadowOpacity(1.0);
    l->setShadowOffset(QSizeF(0, 0));
    l->setShadowRadius(3.0);
    return true;
}

bool ButtonLayer::mouseExited()
{
    Layer* l = glowLayer();
    l->setShadowColor(m_previousShadowColor);
    l->setShadowOpacity(m_previousShadowOpacity);
    l->setShadowOffset(m_previousShadowOffset);
    l->setShadowRadius(m_previousShadowBlurRadius);
    m_previousShadowColor = QColor();
    return true;
}

void ButtonLayer::drawInContext(QPainter* painter)
{
    if (!m_backgroundImage.isNull()) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF b = bounds();
        painter->setTransform(Layer::uprightTransform(b) * painter->transform());
        painter->drawImage(QRectF(0, 0, b.width(), b.height()), m_backgroundImage);
        painter->restore();
    }
    Layer::drawInContext(painter);
}

TextButtonLayer::TextButtonLayer()
{
    setNeedsDisplayOnBoundsChange(true);
}

void TextButtonLayer::setTitle(const QString& title)
{
    m_title = title;
    setNeedsDisplay();
}

void TextButtonLayer::setTitleFontSize(int size)
{
    m_titleFontSize = size;
    setNeedsDisplay();
}

void TextButtonLayer::setTitleColor(const QColor& color)
{
    m_titleColor = color;
    setNeedsDisplay();
}

void TextButtonLayer::setTitleAlignment(Qt::Alignment alignment)
{
    m_titleAlignment = alignment;
    setNeedsDisplay();
}

void TextButtonLayer::setTitleShadowBlurRadius(int radius)
{
    m_titleShadowBlurRadius = radius;
    setNeedsDisplay();
}

void TextButtonLayer::setIcon(const QImage& icon)
{
    m_icon = icon;
    setNeedsDisplay();
}

QRectF TextButtonLayer::titleRect() const
{
    const QRectF b = bounds();
    const qreal y = b.y() + 0.5 * b.height() - (m_titleFontSize / 2) - 2;
    const qreal h = m_titleFontSize + 4;
    if (m_icon.isNull())
        return {b.x(), y, b.width(), h};
    return {b.x() + 30, y, b.width() - 30, h};
}

QRectF TextButtonLayer::iconRect() const
{
    if (m_icon.isNull())
        return {};
    const QRectF b = bounds();
    return VTGeometryHelper::fittedRectInBounds(QRectF(b.x(), b.y() + 4, 26, b.height() - 8),
        m_icon.deviceIndependentSize());
}

void TextButtonLayer::drawInContext(QPainter* painter)
{
    ButtonLayer::drawInContext(painter);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font;
    font.setPixelSize(m_titleFontSize);
    font.setBold(true);
    const QRectF tr = titleRect();
    const QRectF ir = iconRect();
    auto draw = [&](QPainter* p) {
        const QTransform base = p->transform();
        if (!m_title.isEmpty()) {
            p->setTransform(Layer::uprightTransform(tr) * base);
            p->setFont(font);
            p->setPen(m_titleColor);
            p->drawText(QRectF(0, 0, tr.width(), tr.height()), int(m_titleAlignment | Qt::AlignVCenter),
                m_title);
        }
        if (!ir.isEmpty()) {
            p->setTransform(Layer::uprightTransform(ir) * base);
            p->drawImage(QRectF(0, 0, ir.width(), ir.height()), m_icon);
        }
        p->setTransform(base);
    };
    QRectF area = tr;
    if (!ir.isEmpty())
        area = area.united(ir);
    if (m_titleShadowOpacity > 0)
        drawWithShadow(painter, area, QColor::fromRgbF(0, 0, 0, m_titleShadowOpacity), m_titleShadowBlurRadius,
            m_titleShadowOffset, draw);
    else
        draw(painter);
    painter->restore();
}

bool checkForButtonHitAtPointAndCallAction(Layer*, const QPointF&)
{
    return false;
}
