#pragma once

#include "charts/DiagramPersonObject.h"

#include <QList>

// A person box of the tree chart with the boxes of the person's parents, partners and children (each
// listed once, in the order the build met them). The links are not archived.
class TreeDiagramBox : public DiagramPersonObject
{
public:
    TreeDiagramBox() = default;

    QString diagramClassName() const override;

    void addParentBox(TreeDiagramBox* box) { addOnce(m_parentBoxes, box); }
    void addPartnerBox(TreeDiagramBox* box) { addOnce(m_partnerBoxes, box); }
    void addChildBox(TreeDiagramBox* box) { addOnce(m_childBoxes, box); }
    [[nodiscard]] const QList<TreeDiagramBox*>& parentBoxes() const { return m_parentBoxes; }
    [[nodiscard]] const QList<TreeDiagramBox*>& partnerBoxes() const { return m_partnerBoxes; }
    [[nodiscard]] const QList<TreeDiagramBox*>& childBoxes() const { return m_childBoxes; }
    void clearLinks();

private:
    static void addOnce(QList<TreeDiagramBox*>& list, TreeDiagramBox* box)
    {
        if (box && !list.contains(box))
            list.append(box);
    }

    QList<TreeDiagramBox*> m_parentBoxes;  // same container, not owned
    QList<TreeDiagramBox*> m_partnerBoxes; // likewise
    QList<TreeDiagramBox*> m_childBoxes;   // likewise
};
