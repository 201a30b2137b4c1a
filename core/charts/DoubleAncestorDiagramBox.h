#pragma once

#include "charts/DiagramPersonObject.h"

#include <QSet>

// A person box of the double ancestor chart that knows the boxes of its parents, family by family
// (not archived). The start person's box keeps the list empty: its parents stand in the generator.
class DoubleAncestorDiagramBox : public DiagramPersonObject
{
public:
    DoubleAncestorDiagramBox() = default;

    QString diagramClassName() const override;

    [[nodiscard]] QList<DoubleAncestorDiagramBox*>& ancestorBoxes() { return m_ancestorBoxes; }
    [[nodiscard]] const QList<DoubleAncestorDiagramBox*>& ancestorBoxes() const { return m_ancestorBoxes; }
    // Moves the box, then every ancestor box with its own ancestors.
    void moveBoxAndSubBoxesBy(const QPointF& delta);
    // This box and all its ancestor boxes.
    [[nodiscard]] QSet<DoubleAncestorDiagramBox*> collectAllAncestorBoxes();
    void addBoxAndAncestorBoxesToSet(QSet<DoubleAncestorDiagramBox*>& set);

private:
    QList<DoubleAncestorDiagramBox*> m_ancestorBoxes; // boxes of the same container (not owned)
};
