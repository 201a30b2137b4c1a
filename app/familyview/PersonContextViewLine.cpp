/*
 * Draws straight lines as rotated layers and keeps connection lines attached to the two elements
 * they join. A line is laid out flat along its own x axis, then moved to its start point and
 * turned towards its end; changing a point or the width repeats that layout. A connection line
 * listens to the positions of both elements and computes its end points again when either moves.
 * It stays hidden until both are set.
 */
#include "familyview/PersonContextViewLine.h"

#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewConnectionNode.h"

#include "layers/Transaction.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A half disc closing one end of a line.
class LineCapLayer : public Layer
{
public:
    LineCapLayer(bool start, QColor color) : m_start(start), m_color(std::move(color)) { setNeedsDisplayOnBoundsChange(true); }
    void setColor(const QColor& color)
    {
        // The colour is part of the drawn path, so a new one shows only after a redraw.
        m_color = color;
        setNeedsDisplay();
    }
    void drawInContext(QPainter* painter) override
    {
        const QRectF b = bounds();
        const qreal x = b.x(), y = b.y(), cw = b.width(), ch = b.height(), m = y + ch / 2;
        QPainterPath path;
        // The start cap has its tip at the left middle and its flat side on the right, against the
        // line's body; the end cap is the mirror image.
        if (m_start) {
            path.moveTo(x, m);
            path.cubicTo(x, y, x + cw, y, x + cw, y);
            path.lineTo(x + cw, y + ch);
            path.cubicTo(x, y + ch, x, m, x, m);
        } else {
            path.moveTo(x + cw, m);
            path.cubicTo(x + cw, y, x, y, x, y);
            path.lineTo(x, y + ch);
            path.cubicTo(x + cw, y + ch, x + cw, m, x + cw, m);
        }
        path.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(path, m_color);
    }

private:
    bool m_start;
    QColor m_color;
};

} // namespace

PersonContextViewLine::PersonContextViewLine(PersonContextView* view)
    : PersonContextViewBaseElement(view), m_middleLayer(Layer::layer())
{
    m_middleLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    addSublayer(m_middleLayer);
    // Both setters reach into the middle layer, so it has to exist before they are called.
    setLineWidth(2);
    setColor(Qt::white);
}

void PersonContextViewLine::setStartPoint(const QPointF& point)
{
    m_startPoint = point;
    realignLayer();
}

void PersonContextViewLine::setEndPoint(const QPointF& point)
{
    m_endPoint = point;
    realignLayer();
}

void PersonContextViewLine::setLineWidth(int width)
{
    m_lineWidth = width;
    realignLayer();
}

void PersonContextViewLine::setColor(const QColor& color)
{
    m_color = color.toRgb();
    m_middleLayer->setBackgroundColor(m_color);
    // Caps are created only when round ends are first laid out. The cast yields null for one that
    // does not exist yet, which skips it.
    for (Layer* cap : {m_startLayer.get(), m_endLayer.get()}) {
        if (auto* c = dynamic_cast<LineCapLayer*>(cap))
            c->setColor(m_color);
    }
}

// Gives the ray's angle in radians, between -pi and pi. atan covers only the right half plane, so
// rays to the left are shifted by pi: (-3, 3) has atan -pi/4 and becomes 3pi/4, and (-3, -3)
// becomes -3pi/4.
float PersonContextViewLine::angleOfRay(const QPointF& ray)
{
    float dx = float(ray.x());
    const float dy = float(ray.y());
    // Keeps dx away from zero so the division is defined. A dx of 0 counts as slightly negative:
    // (0, 5) gives about -pi/2 and, after the shift, pi/2.
    if (dx > 0 && dx < 0.000001f)
        dx = 0.000001f;
    else if (dx > -0.000001f && dx <= 0)
        dx = -0.000001f;
    const float a = std::atan(dy / dx);
    if (dx > 0)
        return a;
    return dy >= 0 ? a + float(M_PI) : a - float(M_PI);
}

void PersonContextViewLine::realignLayer()
{
    const QPointF d = m_endPoint - m_startPoint;
    const float length = std::max(10.0f, float(std::hypot(d.x(), d.y())));
    setBounds(QRectF(0, 0, length, m_lineWidth));
    // The anchor is the middle of the left edge, so the position puts that spot on the start point
    // and the rotation turns about it.
    setAnchorPoint(QPointF(0, 0.5));
    setPosition(m_startPoint);
    QTransform turn;
    turn.rotateRadians(angleOfRay(d));
    setTransform(turn);
    realignSublayers();
}

void PersonContextViewLine::realignSublayers()
{
    const qreal length = bounds().width();
    const int w = m_lineWidth;
    // At a width of 1, half the width rounds down to 0 and leaves no room for caps, so the line is
    // drawn plain. Existing caps are hidden rather than removed and can be shown again.
    if (m_roundEndPoints && w > 1) {
        if (!m_startLayer) {
            m_startLayer = std::make_shared<LineCapLayer>(true, m_color);
            m_startLayer->setAutoresizingMask(Layer::MinXMargin | Layer::HeightSizable);
            addSublayer(m_startLayer);
        }
        if (!m_endLayer) {
            m_endLayer = std::make_shared<LineCapLayer>(false, m_color);
            m_endLayer->setAutoresizingMask(Layer::MaxXMargin | Layer::HeightSizable);
            addSublayer(m_endLayer);
        }
        const int half = w / 2;
        m_startLayer->setHidden(false);
        m_endLayer->setHidden(false);
        m_startLayer->setFrame(QRectF(0, 0, half, w));
        m_endLayer->setFrame(QRectF(length - half, 0, half, w));
        // The middle reaches 1.5 into each cap at even widths so that no seam shows: at length 100
        // and width 6 the caps cover 0 to 3 and 97 to 100, the middle 1.5 to 98.5.
        m_middleLayer->setFrame(QRectF(half - 1.5, 0, length - w + 3, w));
    } else {
        if (m_startLayer)
            m_startLayer->setHidden(true);
        if (m_endLayer)
            m_endLayer->setHidden(true);
        m_middleLayer->setFrame(QRectF(0, 0, length, w));
    }
}

// No point counts as inside a line, so a hit test that asks here does not pick it.
bool PersonContextViewLine::containsPoint(const QPointF&) const
{
    return false;
}

PersonContextViewConnectionLine::~PersonContextViewConnectionLine()
{
    // The listeners capture this and the elements can outlive the line, so they must be removed
    // here.
    if (m_layer1)
        m_layer1->removePositionListener(m_listener1);
    if (m_layer2)
        m_layer2->removePositionListener(m_listener2);
}

void PersonContextViewConnectionLine::attach(std::shared_ptr<PersonContextViewBaseElement>& slot, int& listener,
                                             const std::shared_ptr<PersonContextViewBaseElement>& layer)
{
    // The listener number belongs to the old element, so it is taken off before the slot changes.
    // Passing null detaches this end.
    if (slot)
        slot->removePositionListener(listener);
    slot = layer;
    listener = 0;
    if (slot)
        listener = slot->addPositionListener([this] { updateStartAndEndPoint(); });
    // The listener reports later moves only, so the present position is read once here. With one
    // end still empty this hides the line.
    updateStartAndEndPoint();
}

void PersonContextViewConnectionLine::setLayer1(const std::shared_ptr<PersonContextViewBaseElement>& layer)
{
    attach(m_layer1, m_listener1, layer);
}

void PersonContextViewConnectionLine::setLayer2(const std::shared_ptr<PersonContextViewBaseElement>& layer)
{
    attach(m_layer2, m_listener2, layer);
}

// Cards and nodes choose their own point facing fromPoint; another element is joined at its
// position, and null gives the origin.
QPointF PersonContextViewConnectionLine::connectionForLayer(const PersonContextViewBaseElement* layer, const QPointF& fromPoint)
{
    if (const auto* card = dynamic_cast<const PersonContextViewBasePerson*>(layer))
        return card->connectionPointFromPoint(fromPoint);
    if (const auto* node = dynamic_cast<const PersonContextViewConnectionNode*>(layer))
        return node->connectionPointFromPoint(fromPoint);
    return layer ? layer->position() : QPointF();
}

void PersonContextViewConnectionLine::updateStartAndEndPoint()
{
    if (!m_layer1 || !m_layer2) {
        setHidden(true);
        return;
    }
    // Each end aims at the other element's position, not at its computed connection point, so
    // neither result depends on the other.
    setStartPoint(connectionForLayer(m_layer1.get(), m_layer2->position()));
    setEndPoint(connectionForLayer(m_layer2.get(), m_layer1->position()));
    setHidden(false);
}
