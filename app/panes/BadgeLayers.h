#pragma once

#include "layers/Layer.h"

#include <QColor>

#include <memory>

class QPainter;
class QTimer;
class ImageLayer;
class AdvancedTextLayer;

// Stacks layers from top to bottom, each as wide as the stack less its borders.
class LayerOrderingLayer : public Layer
{
public:
    explicit LayerOrderingLayer(int width = 0);
    static std::shared_ptr<LayerOrderingLayer> layer(int width) { return std::make_shared<LayerOrderingLayer>(width); }

    void beginAddingLayers() {}
    void addLayer(const std::shared_ptr<Layer>& layer);
    void addSpace(int height);
    // Sets the height and places the layers; the first added is at the top.
    void endAddingLayers();

    int borderSpacing() const { return m_borderSpacing; }
    void setBorderSpacing(int spacing) { m_borderSpacing = spacing; }
    int interLayerSpacing() const { return m_interLayerSpacing; }
    void setInterLayerSpacing(int spacing) { m_interLayerSpacing = spacing; }
    const std::vector<std::shared_ptr<Layer>>& layers() const { return m_layers; }

private:
    std::vector<std::shared_ptr<Layer>> m_layers;
    int m_borderSpacing = 2;
    int m_interLayerSpacing = 8;
};

// The spinning progress indicator: twelve rays whose bright head moves on every 0.1 s.
class ProgressIndicatorLayer : public Layer
{
public:
    ProgressIndicatorLayer();
    ~ProgressIndicatorLayer() override;
    static std::shared_ptr<ProgressIndicatorLayer> layer() { return std::make_shared<ProgressIndicatorLayer>(); }

    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    int currentHighlightedRay() const { return m_currentHighlightedRay; }
    void timerFired();
    void drawInContext(QPainter* painter) override;

private:
    QColor m_color = Qt::white;
    int m_currentHighlightedRay = 11;
    std::unique_ptr<QTimer> m_tickTimer;
};

// A large warning picture above a centred text, popped into a host layer.
class ErrorBadgeLayer : public Layer
{
public:
    explicit ErrorBadgeLayer(const QString& errorString, const QColor& textColor = Qt::black);

    ImageLayer* imageLayer() const { return m_imageLayer.get(); }
    AdvancedTextLayer* textLayer() const { return m_textLayer.get(); }
    void showInLayer(Layer* host);
    // The host keeps the badge until its user removes it.
    static ErrorBadgeLayer* showErrorBadgeWithString(const QString& errorString, Layer* host,
        const QColor& textColor = Qt::black);

private:
    std::shared_ptr<ImageLayer> m_imageLayer;
    std::shared_ptr<AdvancedTextLayer> m_textLayer;
};

// The badge a report view draws when it has no page, into a flipped (y down) painter.
void drawErrorBadge(QPainter& painter, const QRectF& viewBounds);
