#include "charts/AncestorDiagramBox.h"

QString AncestorDiagramBox::diagramClassName() const
{
    return QStringLiteral("AncestorDiagramBox");
}

void AncestorDiagramBox::moveBoxAndSubBoxesBy(const QPointF& delta)
{
    const QRectF f = frame();
    setFrame(QRectF(f.topLeft() + delta, f.size()));
    for (AncestorDiagramBox* box : std::as_const(m_subBoxes))
        box->moveBoxAndSubBoxesBy(delta);
}
