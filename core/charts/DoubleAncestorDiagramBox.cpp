#include "charts/DoubleAncestorDiagramBox.h"

QString DoubleAncestorDiagramBox::diagramClassName() const
{
    return QStringLiteral("DoubleAncestorDiagramBox");
}

void DoubleAncestorDiagramBox::moveBoxAndSubBoxesBy(const QPointF& delta)
{
    moveObjectByDelta(delta);
    for (DoubleAncestorDiagramBox* box : std::as_const(m_ancestorBoxes))
        box->moveBoxAndSubBoxesBy(delta);
}

QSet<DoubleAncestorDiagramBox*> DoubleAncestorDiagramBox::collectAllAncestorBoxes()
{
    QSet<DoubleAncestorDiagramBox*> set;
    addBoxAndAncestorBoxesToSet(set);
    return set;
}

void DoubleAncestorDiagramBox::addBoxAndAncestorBoxesToSet(QSet<DoubleAncestorDiagramBox*>& set)
{
    set.insert(this);
    for (DoubleAncestorDiagramBox* box : std::as_const(m_ancestorBoxes))
        box->addBoxAndAncestorBoxesToSet(set);
}
