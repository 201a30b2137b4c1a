#pragma once

#include "charts/DiagramPersonObject.h"

// A person box of the descendant chart that knows its partners' and children's boxes (not archived).
class DescendantDiagramBox : public DiagramPersonObject
{
public:
    DescendantDiagramBox() = default;

    QString diagramClassName() const override;

    [[nodiscard]] QList<DescendantDiagramBox*>& childrenSubBoxes() { return m_childrenSubBoxes; }
    [[nodiscard]] const QList<DescendantDiagramBox*>& childrenSubBoxes() const { return m_childrenSubBoxes; }
    [[nodiscard]] QList<DescendantDiagramBox*>& partnerSubBoxes() { return m_partnerSubBoxes; }
    [[nodiscard]] const QList<DescendantDiagramBox*>& partnerSubBoxes() const { return m_partnerSubBoxes; }
    // Moves the box, then its partners and children with theirs.
    void moveBoxAndSubBoxesBy(const QPointF& delta);

private:
    QList<DescendantDiagramBox*> m_childrenSubBoxes; // boxes of the same container (not owned)
    QList<DescendantDiagramBox*> m_partnerSubBoxes;
};
