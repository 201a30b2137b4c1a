#pragma once

#include "charts/DiagramPersonObject.h"

// A person box of the ancestor chart that knows the boxes of its parents (not archived).
class AncestorDiagramBox : public DiagramPersonObject
{
public:
    AncestorDiagramBox() = default;

    QString diagramClassName() const override;

    [[nodiscard]] const QList<AncestorDiagramBox*>& subBoxes() const { return m_subBoxes; }
    void setSubBoxes(const QList<AncestorDiagramBox*>& boxes) { m_subBoxes = boxes; }
    void appendSubBox(AncestorDiagramBox* box) { m_subBoxes.append(box); }
    // Moves the box and, recursively, the boxes of its ancestors.
    void moveBoxAndSubBoxesBy(const QPointF& delta);

private:
    QList<AncestorDiagramBox*> m_subBoxes; // boxes of the same container (not owned)
};
