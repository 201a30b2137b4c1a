#include "charts/DescendantDiagramBox.h"

QString DescendantDiagramBox::diagramClassName() const
{
    return QStringLiteral("DescendantDiagramBox");
}

void DescendantDiagramBox::moveBoxAndSubBoxesBy(const QPointF& delta)
{
    moveObjectByDelta(delta);
    for (DescendantDiagramBox* box : std::as_const(m_partnerSubBoxes))
        box->moveBoxAndSubBoxesBy(delta);
    for (DescendantDiagramBox* box : std::as_const(m_childrenSubBoxes))
        box->moveBoxAndSubBoxesBy(delta);
}
