#pragma once

#include "charts/BaseDiagramGenerator.h"
#include "charts/RelationshipDiagramBox.h"

#include <QSet>

#include <optional>

class DiagramConnectionLineObject;
class Person;

// How two persons are related: the shortest chain of steps to a parent, a partner or a child from
// the start person to the target person, drawn as a staircase of boxes with the other parent of each
// family beside its step and arrows along the chain.
//
// Use: set startPerson and targetPerson (and the settings), then buildDiagramInObjectsContainer().
// Errors (domain "Genorra_DiagramGenerator", code 1001): a person missing, the same person twice, no
// chain. findShortestPathFromPerson() answers the chain alone.
class RelationshipDiagramGenerator : public BaseDiagramGenerator
{
public:
    RelationshipDiagramGenerator() = default;

    [[nodiscard]] Person* startPerson() const { return m_startPerson; }
    void setStartPerson(Person* person) { m_startPerson = person; }
    [[nodiscard]] Person* targetPerson() const { return m_targetPerson; }
    void setTargetPerson(Person* person) { m_targetPerson = person; }
    // nullopt: every event kind; an empty set: none.
    [[nodiscard]] const std::optional<QSet<QString>>& enabledEventIdentifierSet() const { return m_enabledEventIdentifiers; }
    void setEnabledEventIdentifiers(std::optional<QSet<QString>> keys) { m_enabledEventIdentifiers = std::move(keys); }
    EnabledEventIdentifiers enabledEventIdentifiers() const override;
    [[nodiscard]] qint32 xSpacing() const { return m_xSpacing; }
    void setXSpacing(qint32 spacing) { m_xSpacing = spacing; }
    [[nodiscard]] qint32 ySpacing() const { return m_ySpacing; }
    void setYSpacing(qint32 spacing) { m_ySpacing = spacing; }
    [[nodiscard]] qint32 boxWidth() const { return m_boxWidth; }
    void setBoxWidth(qint32 width) { m_boxWidth = width; }

    [[nodiscard]] RelationshipDiagramBox* rootBox() const { return m_rootBox; }
    [[nodiscard]] qint32 largestBoxHeight() const { return m_largestBoxHeight; }
    // The chain of the last successful build.
    [[nodiscard]] const std::optional<RelationshipDiagramGeneratorPath>& lastPath() const { return m_lastPath; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override;
    Person* personForKinshipAnalyzer() const override { return m_startPerson; }
    void configureKinshipAnalyzer() override;
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    // A shortest chain (breadth first, neighbours in the order parents (man first), children
    // (youngest first), partners; the first such chain in that order among equals), or nullopt.
    [[nodiscard]] std::optional<RelationshipDiagramGeneratorPath> findShortestPathFromPerson(Person* from,
                                                                                             Person* toPerson) const;
    RelationshipDiagramBox* boxForPerson(Person* person, DiagramObjectsContainer* inContainer);
    void buildDiagramObjectsWithPath(const RelationshipDiagramGeneratorPath& path, DiagramObjectsContainer* inContainer);
    void alignRootBoxAndSubBoxes();

    [[nodiscard]] static Error relationshipError(const char* key);

private:
    void configureAndFit(RelationshipDiagramBox* box);

    Person* m_startPerson = nullptr;  // not owned
    Person* m_targetPerson = nullptr; // not owned
    RelationshipDiagramBox* m_rootBox = nullptr;
    qint32 m_largestBoxHeight = 0;
    qint32 m_boxWidth = 250;
    std::optional<QSet<QString>> m_enabledEventIdentifiers;
    qint32 m_xSpacing = 60;
    qint32 m_ySpacing = 30;
    std::optional<RelationshipDiagramGeneratorPath> m_lastPath;
};
