#pragma once

#include "charts/DiagramPersonObject.h"

#include <memory>

class Family;
class Person;

// One step of a relationship chain: from a person to a parent (0), a partner (1) or a child (2),
// through `family`; `relationPerson` is the other parent of that family beside the step.
struct RelationshipDiagramGeneratorPathElement
{
    enum JumpType : qint32 { ToParent = 0, ToPartner = 1, ToChild = 2 };

    Person* fromPerson = nullptr;
    Person* toPerson = nullptr;
    Person* relationPerson = nullptr;
    Family* family = nullptr;
    qint32 jumpType = ToParent;

    [[nodiscard]] QString description() const;
};

// A chain of steps from `pathStartPerson`; not a blood relation when it starts with a partner.
struct RelationshipDiagramGeneratorPath
{
    Person* pathStartPerson = nullptr;
    QList<RelationshipDiagramGeneratorPathElement> pathElements;
    bool isBloodPath = true;

    [[nodiscard]] qsizetype level() const { return pathElements.size(); }
};

// A person box of the relationship chart, linked to the next box of the chain and to the other
// parent shown beside its step (the links are not archived).
class RelationshipDiagramBox : public DiagramPersonObject
{
public:
    RelationshipDiagramBox() = default;

    QString diagramClassName() const override;

    [[nodiscard]] RelationshipDiagramBox* subBox() const { return m_subBox; }
    void setSubBox(RelationshipDiagramBox* box) { m_subBox = box; }
    [[nodiscard]] RelationshipDiagramBox* relationBox() const { return m_relationBox; }
    void setRelationBox(RelationshipDiagramBox* box) { m_relationBox = box; }
    // The step that reached this box; none for the start person's box.
    [[nodiscard]] const std::optional<RelationshipDiagramGeneratorPathElement>& pathElement() const { return m_pathElement; }
    void setPathElement(std::optional<RelationshipDiagramGeneratorPathElement> element) { m_pathElement = std::move(element); }
    // The box alone moves.
    void moveBoxByX(float x, float andByY);

private:
    RelationshipDiagramBox* m_subBox = nullptr;      // same container, not owned
    RelationshipDiagramBox* m_relationBox = nullptr; // likewise
    std::optional<RelationshipDiagramGeneratorPathElement> m_pathElement;
};
