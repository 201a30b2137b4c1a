#pragma once

#include "charts/DiagramPersonObject.h"

// A person box of the hourglass chart that knows the boxes of its parents, children and partners
// (not archived).
class HourglassDiagramBox : public DiagramPersonObject
{
public:
    HourglassDiagramBox() = default;

    QString diagramClassName() const override;

    [[nodiscard]] QList<HourglassDiagramBox*>& parentBoxes() { return m_parentBoxes; }
    [[nodiscard]] const QList<HourglassDiagramBox*>& parentBoxes() const { return m_parentBoxes; }
    [[nodiscard]] QList<HourglassDiagramBox*>& childBoxes() { return m_childBoxes; }
    [[nodiscard]] const QList<HourglassDiagramBox*>& childBoxes() const { return m_childBoxes; }
    [[nodiscard]] QList<HourglassDiagramBox*>& partnerBoxes() { return m_partnerBoxes; }
    [[nodiscard]] const QList<HourglassDiagramBox*>& partnerBoxes() const { return m_partnerBoxes; }
    // Each child box followed by that child's partner boxes.
    [[nodiscard]] QList<HourglassDiagramBox*> childAndPartnersOfChildsBoxes() const;
    // Moves the box, then its parents, children and partners with theirs.
    void moveBoxAndSubBoxesBy(const QPointF& delta);

private:
    // Boxes of the same container (not owned).
    QList<HourglassDiagramBox*> m_parentBoxes;
    QList<HourglassDiagramBox*> m_childBoxes;
    QList<HourglassDiagramBox*> m_partnerBoxes;
};
