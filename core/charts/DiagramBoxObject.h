#pragma once

#include "charts/BaseDiagramFrameObject.h"
#include "charts/DiagramConnectionLineObjectProtocol.h"

#include <QColor>
#include <QList>
#include <QVariantList>

class QPainterPath;
class QPen;

// A framed box: a rounded rectangle with a solid (0), gradient (1) or glossy (2) background, a
// border inside the frame and a strip at the bottom kept free (bottom padding). Colours compare by
// value; an invalid colour stands for none.
class DiagramBoxObject : public BaseDiagramFrameObject, public DiagramConnectionLineObjectProtocol
{
public:
    DiagramBoxObject() = default;

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    [[nodiscard]] float backgroundColorOpacity() const { return m_backgroundColorOpacity; }
    void setBackgroundColorOpacity(float opacity);
    [[nodiscard]] qint32 backgroundMode() const { return m_backgroundMode; }
    void setBackgroundMode(qint32 mode);
    [[nodiscard]] qint32 cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qint32 radius);
    [[nodiscard]] qint32 bottomPadding() const { return m_bottomPadding; }
    [[nodiscard]] QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    [[nodiscard]] float borderWidth() const { return m_borderWidth; }
    void setBorderWidth(float width);

    // The background as shown: below opacity 1 mixed with white, never see-through.
    [[nodiscard]] QColor fadedBackgroundColorWithBackgroundOpacity() const;

    bool needsDrawCallForLayer() const override;
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;
    virtual void drawBackgroundWithMode(int mode, float zoom, QPainter* context);
    void updateLayerForZoomFactor(float zoom, bool andForChangedProperties) override;
    QPointF dockingPointForConnectionLine(const DiagramLineObject* line, int mode) const override;

protected:
    // Fills the part of `shape` inside `band` with `solid`, or with the gradient of `colors` (at
    // `locations`) from the band's top to its bottom: what filling the band clipped to the shape
    // draws.
    static void fillShapeInBand(QPainter* context, const QPainterPath& shape, const QRectF& band, const QColor& solid,
                                const QList<QColor>& colors = {}, const QVariantList& locations = {});
    // Strokes `path` with `pen` and no fill, leaving the painter's pen and brush as they were.
    static void strokePath(QPainter* context, const QPainterPath& path, const QPen& pen);

    // Set by subclasses directly (no setter, no change report of its own).
    qint32 m_bottomPadding = 0;

private:
    // The line width a docking point is inset by.
    [[nodiscard]] static double lineWidthOf(const DiagramLineObject* line);

    QColor m_backgroundColor;
    float m_backgroundColorOpacity = 1.0f;
    qint32 m_backgroundMode = 0;
    qint32 m_cornerRadius = 10;
    QColor m_borderColor;
    float m_borderWidth = 0.0f;
};
