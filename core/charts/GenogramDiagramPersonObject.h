#pragma once

#include "charts/DiagramPersonObject.h"

#include <QList>

// A person of the genogram: a square (a circle for a woman) with the name inside, beside a rounded
// panel listing the enabled events and notes. The parent and sibling links serve one build's layout
// and are neither archived nor copied.
class GenogramDiagramPersonObject : public DiagramPersonObject
{
public:
    GenogramDiagramPersonObject() = default;

    QString diagramClassName() const override;

    [[nodiscard]] QList<GenogramDiagramPersonObject*>& parentBoxes() { return m_parentBoxes; }
    [[nodiscard]] const QList<GenogramDiagramPersonObject*>& parentBoxes() const { return m_parentBoxes; }
    [[nodiscard]] QList<GenogramDiagramPersonObject*>& brothersAndSistersBoxes() { return m_brothersAndSistersBoxes; }
    [[nodiscard]] const QList<GenogramDiagramPersonObject*>& brothersAndSistersBoxes() const
    {
        return m_brothersAndSistersBoxes;
    }

    // Moves the box, then its parents and its brothers and sisters, with everything hanging from them.
    void moveBoxAndSubBoxesBy(const QPointF& delta);
    void scaleFitContent() override;
    [[nodiscard]] int heightOfEvents() const;
    // Where the name stands inside the symbol (content space); at most 75 high.
    [[nodiscard]] QRectF nameRectangle() const;
    QPointF dockingPointForConnectionLine(const DiagramLineObject* line, int mode) const override;
    bool needsDrawCallForLayer() const override;
    void drawBackgroundWithMode(int mode, float zoom, QPainter* context) override;
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;

private:
    void fillShape(const QPainterPath& shape, const QRectF& rect, const QColor& color, QPainter* context) const;

    QList<GenogramDiagramPersonObject*> m_parentBoxes;             // same container, not owned
    QList<GenogramDiagramPersonObject*> m_brothersAndSistersBoxes; // likewise
};
