#pragma once

#include "familyview/PersonContextViewBaseElement.h"

#include <QColor>

#include <memory>

// A straight bar between two points of the element layer: the layer's own geometry is the line
// (bounds length x width, anchored at the middle of its left edge, placed at the start and turned
// toward the end). Lines shorter than 10 points are drawn 10 long in their direction.
class PersonContextViewLine : public PersonContextViewBaseElement
{
public:
    explicit PersonContextViewLine(PersonContextView* view);

    [[nodiscard]] QPointF startPoint() const { return m_startPoint; }
    void setStartPoint(const QPointF& point);
    [[nodiscard]] QPointF endPoint() const { return m_endPoint; }
    void setEndPoint(const QPointF& point);
    [[nodiscard]] int lineWidth() const { return m_lineWidth; }
    void setLineWidth(int width);
    // Takes effect at the next realignment.
    [[nodiscard]] bool roundEndPoints() const { return m_roundEndPoints; }
    void setRoundEndPoints(bool on) { m_roundEndPoints = on; }
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void realignLayer();
    void realignSublayers();
    // In radians, in (-pi, pi]; a zero dx counts as negative.
    [[nodiscard]] static float angleOfRay(const QPointF& ray);

    [[nodiscard]] Layer* startLayer() const { return m_startLayer.get(); }
    [[nodiscard]] Layer* middleLayer() const { return m_middleLayer.get(); }
    [[nodiscard]] Layer* endLayer() const { return m_endLayer.get(); }
    // Lines are drawn, not clicked.
    bool containsPoint(const QPointF& point) const override;

private:
    QPointF m_startPoint;
    QPointF m_endPoint;
    bool m_roundEndPoints = false;
    int m_lineWidth = 2;
    QColor m_color = Qt::white;
    std::shared_ptr<Layer> m_startLayer;
    std::shared_ptr<Layer> m_middleLayer;
    std::shared_ptr<Layer> m_endLayer;
};

// A line that joins two elements (a family node or a stand-in card, and a card) and follows them when
// they move. Without either element it hides.
class PersonContextViewConnectionLine : public PersonContextViewLine
{
public:
    explicit PersonContextViewConnectionLine(PersonContextView* view) : PersonContextViewLine(view) {}
    ~PersonContextViewConnectionLine() override;

    [[nodiscard]] PersonContextViewBaseElement* layer1() const { return m_layer1.get(); }
    void setLayer1(const std::shared_ptr<PersonContextViewBaseElement>& layer);
    [[nodiscard]] PersonContextViewBaseElement* layer2() const { return m_layer2.get(); }
    void setLayer2(const std::shared_ptr<PersonContextViewBaseElement>& layer);

    void updateStartAndEndPoint();
    [[nodiscard]] static QPointF connectionForLayer(const PersonContextViewBaseElement* layer, const QPointF& fromPoint);

private:
    void attach(std::shared_ptr<PersonContextViewBaseElement>& slot, int& listener, const std::shared_ptr<PersonContextViewBaseElement>& layer);

    std::shared_ptr<PersonContextViewBaseElement> m_layer1;
    std::shared_ptr<PersonContextViewBaseElement> m_layer2;
    int m_listener1 = 0;
    int m_listener2 = 0;
};
