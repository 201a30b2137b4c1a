#include "charts/HourglassDiagramBox.h"

QString HourglassDiagramBox::diagramClassName() const
{
    return QStringLiteral("HourglassDiagramBox");
}

QList<HourglassDiagramBox*> HourglassDiagramBox::childAndPartnersOfChildsBoxes() const
{
    QList<HourglassDiagramBox*> list;
    for (HourglassDiagramBox* child : m_childBoxes) {
        list.append(child);
        list.append(child->m_partnerBoxes);
    }
    return list;
}

void HourglassDiagramBox::moveBoxAndSubBoxesBy(const QPointF& delta)
{
    moveObjectByDelta(delta);
    for (HourglassDiagramBox* box : std::as_const(m_parentBoxes))
        box->moveBoxAndSubBoxesBy(delta);
    for (HourglassDiagramBox* box : std::as_const(m_childBoxes))
        box->moveBoxAndSubBoxesBy(delta);
    for (HourglassDiagramBox* box : std::as_const(m_partnerBoxes))
        box->moveBoxAndSubBoxesBy(delta);
}
