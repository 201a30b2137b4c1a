#pragma once

#include "layers/Layer.h"

#include <QPainterPath>

#include <vector>

// A dark translucent speech bubble with an arrow on one edge, showing a content layer and a column of
// small buttons at its right. Opened into a host layer so that the arrow's tip lies on a spot; given a
// constraint rectangle it picks the side of the spot on which it fits. Pops up when opened.
class BubbleLayer : public Layer
{
public:
    // The edge that carries the arrow.
    enum Edge : unsigned { Left = 0, Bottom = 1, Right = 2, Top = 3 };
    static constexpr int arrowSize = 20;
    static constexpr int cornerRadius = 10;
    static constexpr int buttonSize = 24;

    BubbleLayer();
    static std::shared_ptr<BubbleLayer> layer() { return std::make_shared<BubbleLayer>(); }

    Layer* contentLayer() const { return m_contentLayer.get(); }
    void setContentLayer(const std::shared_ptr<Layer>& layer);
    // Makes a text layer 250 wide and as high as the text needs; it becomes the content.
    void setMessageString(const QString& string);
    // Empty when the content is not such a text layer.
    QString messageString() const;

    void addButtonLayer(const std::shared_ptr<Layer>& button);
    const std::vector<std::shared_ptr<Layer>>& buttons() const { return m_buttons; }
    unsigned edgeForArrow() const { return m_edgeForArrow; }
    void setEdgeForArrow(unsigned edge) { m_edgeForArrow = edge; }

    // Rectangles in the host's coordinates; an empty constraint keeps the arrow edge as it is.
    void openAtPointInRect(const QRectF& spot, Layer* host, const QRectF& constrainRect);
    void openAtPoint(const QPointF& point, Layer* host);
    void close();

    std::shared_ptr<LayerAction> actionForKey(const QString& key) override;
    QPainterPath bubblePathWithRect(const QRectF& rect, int roundEdges, int arrowSize) const;
    void drawInContext(QPainter* painter) override;

private:
    std::shared_ptr<Layer> m_contentLayer;
    std::vector<std::shared_ptr<Layer>> m_buttons;
    unsigned m_edgeForArrow = Bottom;
};
