#pragma once

#include "charts/BaseDiagramGenerator.h"
#include "charts/GenogramDiagramPersonObject.h"

#include <QSet>

#include <optional>

class Person;

// The genogram: a person with the parents of every family the person is a child of, up to
// `generations` rows, and at every row the brothers and sisters of each person shown, the children
// of a family joined to its parents by one connection line.
//
// Use: set the person (and event kinds, generations, spacings), then buildDiagramInObjectsContainer().
class GenogramDiagramGenerator : public BaseDiagramGenerator
{
public:
    GenogramDiagramGenerator() = default;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    // nullopt: every event kind; an empty set: none.
    [[nodiscard]] const std::optional<QSet<QString>>& enabledEventIdentifierSet() const { return m_enabledEventIdentifiers; }
    void setEnabledEventIdentifiers(std::optional<QSet<QString>> keys) { m_enabledEventIdentifiers = std::move(keys); }
    EnabledEventIdentifiers enabledEventIdentifiers() const override;
    [[nodiscard]] qint32 generations() const { return m_generations; }
    void setGenerations(qint32 generations) { m_generations = generations; }
    [[nodiscard]] qint32 xSpacing() const { return m_xSpacing; }
    void setXSpacing(qint32 spacing) { m_xSpacing = spacing; }
    [[nodiscard]] qint32 ySpacing() const { return m_ySpacing; }
    void setYSpacing(qint32 spacing) { m_ySpacing = spacing; }
    [[nodiscard]] qint32 largestHeightOfBoxes() const { return m_largestHeightOfBoxes; }
    [[nodiscard]] GenogramDiagramPersonObject* rootBox() const { return m_rootBox; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override { return m_rootBox; }
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    void buildParentsAndSubParentsForBox(GenogramDiagramPersonObject* box, DiagramObjectsContainer* container, qint32 level,
                                         QSet<Person*>& traversedPersons);
    void alignRootBoxAndSubBoxes();
    void alignParentsAndBrothersSistersOfBox(GenogramDiagramPersonObject* box);
    [[nodiscard]] qint32 requiredXSpacingBetweenBox1(const GenogramDiagramPersonObject* box1,
                                                     const GenogramDiagramPersonObject* box2) const;

private:
    GenogramDiagramPersonObject* boxForPerson(Person* person, DiagramObjectsContainer* container);
    void configureAndFit(GenogramDiagramPersonObject* box);

    GenogramDiagramPersonObject* m_rootBox = nullptr; // in the container, not owned
    Person* m_person = nullptr;                       // not owned
    std::optional<QSet<QString>> m_enabledEventIdentifiers;
    qint32 m_generations = 10;
    qint32 m_xSpacing = 10;
    qint32 m_ySpacing = 50;
    qint32 m_largestHeightOfBoxes = 0;
};
