#include "panes/BadgeLayers.h"

#include "foundation/StringTables.h"
#include "panes/AppImages.h"
#include "layers/Animation.h"
#include "panes/BaseCALayerView.h"
#include "panes/ImageLayer.h"
#include "panes/String_Additions.h"
#include "panes/TextLayers.h"

#include "VTGeometryHelper.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

// The warning picture at twice its size in points, sharp at ratio 2.
QImage warningSign()
{
    const QSizeF points = AppImages::sizeOfImageNamed(QStringLiteral("LargeWarningSign.png"));
    if (points.isEmpty())
        return {};
    QImage image = AppImages::iconNamed(QStringLiteral("LargeWarningSign.png")).pixmap((points * 2).toSize()).toImage();
    image.setDevicePixelRatio(2.0);
    return image;
}

} // namespace

LayerOrderingLayer::LayerOrderingLayer(int width)
{
    setBounds(QRectF(0, 0, width, 0));
}

void LayerOrderingLayer::addLayer(const std::shared_ptr<Layer>& layer)
{
    if (!layer)
        return;
    m_layers.push_back(layer);
    addSublayer(layer);
}

void LayerOrderingLayer::addSpace(int height)
{
    auto space = Layer::layer();
    space->setBounds(QRectF(0, 0, bounds().width(), height));
    addLayer(space);
}

void LayerOrderingLayer::endAddingLayers()
{
    const qreal b = m_borderSpacing, s = m_interLayerSpacing, width = bounds().width();
    qreal total = 0;
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        if (i > 0)
            total += s;
        total = std::trunc(total + m_layers[i]->bounds().height());
    }
    setBounds(QRectF(0, 0, width, total + 2 * b));
    qreal top = total + b;
    for (const auto& layer : m_layers) {
        const qreal h = layer->bounds().height();
        layer->setFrame(QRectF(b, top - h, width - 2 * b, h));
        top = std::trunc(top - (s + h));
    }
}

ProgressIndicatorLayer::ProgressIndicatorLayer() : m_tickTimer(std::make_unique<QTimer>())
{
    setNeedsDisplayOnBoundsChange(true);
    m_tickTimer->setInterval(100);
    // The timer dies with the layer, so it never outlives what it ticks.
    QObject::connect(m_tickTimer.get(), &QTimer::timeout, [this] { timerFired(); });
    m_tickTimer->start();
}

ProgressIndicatorLayer::~ProgressIndicatorLayer()
{
    m_tickTimer->stop();
}

void ProgressIndicatorLayer::timerFired()
{
    m_currentHighlightedRay = (m_currentHighlightedRay + 1) % 12;
    setNeedsDisplay();
}

void ProgressIndicatorLayer::drawInContext(QPainter* painter)
{
    const QRectF r = VTGeometryHelper::fittedRectInBounds(bounds(), QSizeF(64, 64));
    const qreal d = r.width();
    const QPointF c = r.center();
    const qreal ri = std::trunc(d * 0.25), ro = std::trunc(0.5 * d - 3);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int first = m_currentHighlightedRay;
    for (int i = first; i < first + 12; ++i) {
        QColor color = m_color;
        color.setAlphaF(float(color.alphaF() * (i - first) / 12.0));
        painter->setPen(QPen(color, d / 11, Qt::SolidLine, Qt::RoundCap));
        const float phi = -2.0f * std::numbers::pi_v<float> * float(i) / 12.0f;
        painter->drawLine(QPointF(c.x() + ri * std::cos(phi), c.y() + ri * std::sin(phi)),
            QPointF(c.x() + ro * std::cos(phi), c.y() + ro * std::sin(phi)));
    }
    painter->restore();
}

ErrorBadgeLayer::ErrorBadgeLayer(const QString& errorString, const QColor& textColor)
    : m_imageLayer(ImageLayer::layer()), m_textLayer(AdvancedTextLayer::layer())
{
    QFont font;
    font.setPixelSize(14);
    m_textLayer->setFont(font);
    m_textLayer->setString(errorString);
    m_textLayer->setAlignment(Qt::AlignHCenter);
    m_textLayer->setTextShadowOpacity(0.25f);
    m_textLayer->setColor(textColor);
    const int t = m_textLayer->calculateMinimumRequiredHeightForWidth(300);
    setBounds(QRectF(0, 0, 300, t + 100));
    setAutoresizingMask(MinXMargin | MaxXMargin | MinYMargin | MaxYMargin);
    m_textLayer->setFrame(QRectF(0, 0, 300, t));
    m_imageLayer->setFrame(QRectF(0, t, 300, 100));
    m_imageLayer->setImage(warningSign());
    addSublayer(m_textLayer);
    addSublayer(m_imageLayer);
}

void ErrorBadgeLayer::showInLayer(Layer* host)
{
    if (!host)
        return;
    setFrame(VTGeometryHelper::roundRect(VTGeometryHelper::fittedRectInBounds(host->bounds(), bounds().size())));
    host->addSublayer(shared_from_this());
    addAnimation(BaseCALayerView::popUpAnimation(), QStringLiteral("popup"));
}

ErrorBadgeLayer* ErrorBadgeLayer::showErrorBadgeWithString(const QString& errorString, Layer* host,
    const QColor& textColor)
{
    auto badge = std::make_shared<ErrorBadgeLayer>(errorString, textColor);
    badge->showInLayer(host);
    return badge.get();
}

void drawErrorBadge(QPainter& painter, const QRectF& viewBounds)
{
    QFont font;
    font.setPixelSize(14);
    const QString text = StringTables::localizedString(QStringLiteral("_ReportView_NotEnoughDataErrorString"),
        QStringLiteral("Localizable"));
    const int t = int(StringAdditions::heightOfStringWhenDrawingWithWidth(text, 300, font));
    const QRectF box = VTGeometryHelper::centerRect(QRectF(0, 0, 300, t + 100), viewBounds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF textRect(box.x(), box.y() + box.height() - t, box.width(), t);
    // The shadow falls right and down: 1.5 points each way in this flipped painter.
    drawWithShadow(&painter, textRect, QColor::fromRgbF(0, 0, 0, 0.5f), 2.0, QSizeF(1.5, 1.5), [&](QPainter* p) {
        p->setFont(font);
        p->setPen(Qt::black);
        p->drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    });
    const QImage sign = warningSign();
    if (!sign.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(VTGeometryHelper::fittedRectInBounds(QRectF(box.x(), box.y(), box.width(), 100),
            sign.deviceIndependentSize()), sign);
    }
    painter.restore();
}
