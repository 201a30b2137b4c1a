#pragma once

#include "charts/BaseDiagramGenerator.h"
#include "charts/TreeDiagramBox.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

class Family;
class Person;

// The whole family network around one person: every person reachable through parent, partner and
// child links gets exactly one box, in rows by generation (parents a row up, children a row down,
// partners side by side), without overlaps, joined by one line per couple and one per family from
// the parents to the children. The layout is described in TreeChartLayout.md.
//
// Use: set the person (and event kinds), then buildDiagramInObjectsContainer().
class TreeDiagramGenerator : public BaseDiagramGenerator
{
public:
    static constexpr double kBoxWidth = 200;
    static constexpr double kHorizontalGap = 30;
    static constexpr double kVerticalGap = 40;

    TreeDiagramGenerator() = default;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    // nullopt: every event kind; an empty set: none.
    [[nodiscard]] const std::optional<QSet<QString>>& enabledEventIdentifierSet() const { return m_enabledEventIdentifiers; }
    void setEnabledEventIdentifiers(std::optional<QSet<QString>> keys) { m_enabledEventIdentifiers = std::move(keys); }
    EnabledEventIdentifiers enabledEventIdentifiers() const override;

    [[nodiscard]] TreeDiagramBox* rootBox() const { return m_rootBox; }
    // Every box of the last build, in the order the traversal met the persons.
    [[nodiscard]] const QList<TreeDiagramBox*>& allBoxes() const { return m_allBoxes; }
    // The generation row of a box of the last build (0 the start person, parents +1).
    [[nodiscard]] int levelOfBox(const TreeDiagramBox* box) const { return m_levels.value(box); }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override { return m_rootBox; }
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    TreeDiagramBox* boxForPerson(Person* person, DiagramObjectsContainer* container);
    // Breadth first from `person` at `level`: boxes, links and levels of the whole network.
    TreeDiagramBox* buildBoxAndSubboxesForPerson(Person* person, int level, DiagramObjectsContainer* container);
    void alignRootBoxAndSubBoxes();

private:
    struct Unit; // partners of one row kept side by side
    void buildConnectionLines(DiagramObjectsContainer* container);
    void addLine(const QList<BaseDiagramObject*>& from, const QList<BaseDiagramObject*>& to, qint32 fromMode,
                 qint32 toMode, DiagramObjectsContainer* container);

    Person* m_person = nullptr; // not owned
    std::optional<QSet<QString>> m_enabledEventIdentifiers;
    TreeDiagramBox* m_rootBox = nullptr; // in the container, not owned
    QList<TreeDiagramBox*> m_allBoxes;
    QHash<const TreeDiagramBox*, int> m_levels;
    QHash<Person*, TreeDiagramBox*> m_boxOfPerson;
    QList<Family*> m_families; // every family met, in traversal order
};
