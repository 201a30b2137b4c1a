#include "panes/BubbleLayer.h"

#include "layers/Animation.h"
#include "layers/LayerAction.h"
#include "layers/TextLayer.h"
#include "layers/Transaction.h"
#include "panes/BaseCALayerView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

BubbleLayer::BubbleLayer()
{
    setShadowColor(QColor::fromRgbF(0, 0, 0, 1));
    setShadowOpacity(1.0);
    setShadowRadius(3.0);
    setShadowOffset(QSizeF(2.0, -2.0));
    setZPosition(1000);
    setNeedsDisplayOnBoundsChange(true);
}

void BubbleLayer::setContentLayer(const std::shared_ptr<Layer>& layer)
{
    if (m_contentLayer && m_contentLayer->superlayer() == this)
        m_contentLayer->removeFromSuperlayer();
    m_contentLayer = layer;
    if (m_contentLayer)
        addSublayer(m_contentLayer);
}

void BubbleLayer::setMessageString(const QString& string)
{
    auto text = TextLayer::layer();
    // Measured and drawn in one font: the text layer's own default size is far larger.
    QFont font = QApplication::font();
    font.setPixelSize(13);
    text->setFont(font);
    text->setFontSize(13);
    text->setString(string);
    text->setWrapped(true);
    const QRectF needed = QFontMetricsF(font).boundingRect(QRectF(0, 0, 250, 1000),
        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, string);
    text->setBounds(QRectF(0, 0, 250, std::ceil(needed.height())));
    setContentLayer(text);
}

QString BubbleLayer::messageString() const
{
    const auto* text = dynamic_cast<const TextLayer*>(m_contentLayer.get());
    return text ? text->string() : QString();
}

void BubbleLayer::addButtonLayer(const std::shared_ptr<Layer>& button)
{
    if (!button)
        return;
    button->setZPosition(1001);
    m_buttons.push_back(button);
}

void BubbleLayer::openAtPointInRect(const QRectF& spot, Layer* host, const QRectF& constrainRect)
{
    const QSizeF content = m_contentLayer ? m_contentLayer->bounds().size() : QSizeF();
    const qreal cw = content.width(), ch = content.height();
    QPointF anchor = spot.center();
    if (constrainRect.width() != 0 && constrainRect.height() != 0) {
        // A spot partly outside points at the centre of the part inside.
        if (spot.width() > 0 && spot.height() > 0) {
            const QRectF cut = spot.intersected(constrainRect);
            if (!cut.isEmpty())
                anchor = cut.center();
        }
        const qreal W = cw + 40, H = ch + 40, ax = anchor.x(), ay = anchor.y();
        const struct {
            QRectF rect;
            unsigned edge;
        } candidates[] = {
            {{ax - W / 2, ay, W, H}, Bottom},
            {{ax - W / 2, ay - H, W, H}, Top},
            {{ax, ay - H / 2, W, H}, Left},
            {{ax - W, ay - H / 2, W, H}, Right},
        };
        m_edgeForArrow = Bottom;
        // Inclusive edges: a bubble that touches the constraint's border still fits.
        const auto fits = [&](const QRectF& r) {
            return r.left() >= constrainRect.left() && r.right() <= constrainRect.right()
                && r.top() >= constrainRect.top() && r.bottom() <= constrainRect.bottom();
        };
        for (const auto& c : candidates) {
            if (fits(c.rect)) {
                m_edgeForArrow = c.edge;
                break;
            }
        }
    }

    QSizeF size;
    QRectF contentFrame;
    QPointF anchorPoint;
    switch (m_edgeForArrow) {
    case Top:
        size = {cw + 20, ch + 40};
        contentFrame = {10, 10, cw, ch};
        anchorPoint = {0.5, 1.0};
        break;
    case Left:
        size = {cw + 40, ch + 20};
        contentFrame = {30, 10, cw, ch};
        anchorPoint = {0.0, 0.5};
        break;
    case Right:
        size = {cw + 40, ch + 20};
        contentFrame = {10, 10, cw, ch};
        anchorPoint = {1.0, 0.5};
        break;
    default:
        m_edgeForArrow = Bottom;
        size = {cw + 20, ch + 40};
        contentFrame = {10, 30, cw, ch};
        anchorPoint = {0.5, 0.0};
        break;
    }
    size = QSizeF(std::round(size.width()), std::round(size.height()));
    setBounds(QRectF(QPointF(0, 0), size));
    setAnchorPoint(anchorPoint);
    if (m_contentLayer)
        m_contentLayer->setFrame(contentFrame);
    setNeedsDisplay();
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const auto& button = m_buttons[i];
        button->removeFromSuperlayer();
        addSublayer(button);
        button->setFrame(QRectF(size.width() - 28, size.height() - 4 - buttonSize * qreal(i + 1), buttonSize, buttonSize));
    }
    setPosition(QPointF(std::round(anchor.x()), std::round(anchor.y())));
    if (host)
        host->addSublayer(shared_from_this());
}

void BubbleLayer::openAtPoint(const QPointF& point, Layer* host)
{
    openAtPointInRect(QRectF(point, QSizeF(0, 0)), host, QRectF());
}

void BubbleLayer::close()
{
    removeFromSuperlayer();
}

std::shared_ptr<LayerAction> BubbleLayer::actionForKey(const QString& key)
{
    if (key == QLatin1String("onOrderIn"))
        return BaseCALayerView::popUpAnimation();
    return nullptr;
}

QPainterPath BubbleLayer::bubblePathWithRect(const QRectF& rect, int roundEdges, int arrow) const
{
    const qreal a = arrow;
    QRectF body = rect;
    switch (m_edgeForArrow) {
    case Left: body.adjust(a, 0, 0, 0); break;
    case Bottom: body.adjust(0, a, 0, 0); break;
    case Right: body.adjust(0, 0, -a, 0); break;
    case Top: body.adjust(0, 0, 0, -a); break;
    default: break;
    }
    const qreal W = body.width(), H = body.height();
    qreal r = roundEdges;
    if (r > std::min(W, H) / 2)
        r = std::trunc(std::min(W, H) / 2);
    r = std::max<qreal>(r, 0);

    // Clockwise in y-up coordinates, arrow inserted in the middle of its side. Qt's arc angles turn
    // the other way in y-up coordinates.
    QPainterPath path;
    path.moveTo(0, r);
    if (m_edgeForArrow == Left) {
        path.lineTo(0, H / 2 - a);
        path.lineTo(-a, H / 2);
        path.lineTo(0, H / 2 + a);
    }
    path.lineTo(0, H - r);
    path.arcTo(QRectF(0, H - 2 * r, 2 * r, 2 * r), 180, 90);
    if (m_edgeForArrow == Top) {
        path.lineTo(W / 2 - a, H);
        path.lineTo(W / 2, H + a);
        path.lineTo(W / 2 + a, H);
    }
    path.lineTo(W - r, H);
    path.arcTo(QRectF(W - 2 * r, H - 2 * r, 2 * r, 2 * r), 270, 90);
    if (m_edgeForArrow == Right) {
        path.lineTo(W, H / 2 + a);
        path.lineTo(W + a, H / 2);
        path.lineTo(W, H / 2 - a);
    }
    path.lineTo(W, r);
    path.arcTo(QRectF(W - 2 * r, 0, 2 * r, 2 * r), 0, 90);
    if (m_edgeForArrow == Bottom) {
        path.lineTo(W / 2 + a, 0);
        path.lineTo(W / 2, -a);
        path.lineTo(W / 2 - a, 0);
    }
    path.lineTo(r, 0);
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    path.closeSubpath();
    path.translate(body.topLeft());
    return path;
}

void BubbleLayer::drawInContext(QPainter* painter)
{
    const qreal w = bounds().width(), h = bounds().height();
    if (w <= 0 || h <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath path = bubblePathWithRect(QRectF(0, 0, w, h), cornerRadius, arrowSize);

    QLinearGradient gradient(0, 0, 0, h); // location 0 at the bottom (y up)
    auto grey = [](qreal g) { return QColor::fromRgbF(float(g), float(g), float(g), 0.7f); };
    auto at = [](qreal v) { return std::clamp<qreal>(v, 0.0, 1.0); };
    gradient.setColorAt(0.0, grey(0.0));
    gradient.setColorAt(0.01, grey(0.0));
    gradient.setColorAt(at(24 / h), grey(0.0));
    gradient.setColorAt(at(28 / h), grey(0.0));
    gradient.setColorAt(at(1 - 16 / h), grey(0.1));
    gradient.setColorAt(1.0, grey(0.3));
    painter->fillPath(path, gradient);

    // The rim, 2 points inside the body.
    QPointF centre;
    qreal sx = 1, sy = 1;
    if (m_edgeForArrow == Bottom || m_edgeForArrow == Top) {
        centre = {w / 2, h / 2 + (m_edgeForArrow == Bottom ? 10 : -10)};
        sx = (w - 4) / w;
        sy = (h - 24) / (h - 20);
    } else {
        centre = {w / 2 + (m_edgeForArrow == Left ? 10 : -10), h / 2};
        sx = (w - 24) / (w - 20);
        sy = (h - 4) / h;
    }
    QTransform scale;
    scale.translate(centre.x(), centre.y());
    scale.scale(sx, sy);
    scale.translate(-centre.x(), -centre.y());
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5f), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(scale.map(path));
    painter->restore();
}
