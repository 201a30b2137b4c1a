#pragma once

#include "charts/BaseDiagramGenerator.h"
#include "charts/DiagramPersonObject.h"

#include <QHash>
#include <QSet>

#include <vector>

class DescendantDiagramBox;
class Family;
class Person;

// A person's descendants with their partners: direction 0 children right of their parents, 1 left,
// 2 below, 3 above.
class DescendantDiagramGenerator : public BaseDiagramGenerator
{
public:
    DescendantDiagramGenerator() = default;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    // nullopt: every event kind; an empty set: none.
    void setEnabledEventIdentifiers(std::optional<QSet<QString>> keys) { m_enabledEventIdentifiers = std::move(keys); }
    EnabledEventIdentifiers enabledEventIdentifiers() const override;
    [[nodiscard]] qint32 direction() const { return m_direction; }
    void setDirection(qint32 direction) { m_direction = direction; }
    [[nodiscard]] qint32 generations() const { return m_generations; }
    void setGenerations(qint32 generations) { m_generations = generations; }
    [[nodiscard]] qint32 xSpacing() const { return m_xSpacing; }
    void setXSpacing(qint32 spacing) { m_xSpacing = spacing; }
    [[nodiscard]] qint32 ySpacing() const { return m_ySpacing; }
    void setYSpacing(qint32 spacing) { m_ySpacing = spacing; }
    [[nodiscard]] qint32 boxWidth() const { return m_boxWidth; }
    void setBoxWidth(qint32 width) { m_boxWidth = width; }
    [[nodiscard]] qint32 partnerIndent() const { return m_partnerIndent; }
    void setPartnerIndent(qint32 indent) { m_partnerIndent = indent; }
    [[nodiscard]] bool onlyEvaluateBloodRelationships() const { return m_onlyEvaluateBloodRelationships; }
    void setOnlyEvaluateBloodRelationships(bool only) { m_onlyEvaluateBloodRelationships = only; }

    [[nodiscard]] DescendantDiagramBox* rootBox() const { return m_rootBox; }
    [[nodiscard]] qint32 largestBoxHeight() const { return m_largestBoxHeight; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override;
    Person* personForKinshipAnalyzer() const override { return m_person; }
    void configureKinshipAnalyzer() override;
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    DescendantDiagramBox* boxForPerson(Person* person, DiagramObjectsContainer* inContainer, qint32 withLevel,
                                       qint32 andBoxWidth);
    // Each person is drawn in full once, where the fewest generations lead to it; everywhere else a
    // reference box names that place (`andTraversedPersons` holds the persons drawn in full).
    DescendantDiagramBox* buildBoxAndSubBoxesForPerson(Person* person, DiagramObjectsContainer* inContainer,
                                                       qint32 withLevel, QSet<Person*>& andTraversedPersons,
                                                       float andPedigreeMinimumRange, float andPedigreeMaximumRange);
    void alignRootBoxAndSubBoxes();
    void alignBoxAndSubBoxes(DescendantDiagramBox* box);
    // The literal pairwise recursion (never positive); layout uses the contour form.
    [[nodiscard]] qint32 requiredYSpacingForBox1(const DescendantDiagramBox* box1, const DescendantDiagramBox* andBox2,
                                                 bool checkB1Partners, bool checkB2Partners) const;
    [[nodiscard]] qint32 requiredYSpacingFromContoursForBox1(const DescendantDiagramBox* box1,
                                                             const DescendantDiagramBox* andBox2, bool checkB1Partners,
                                                             bool checkB2Partners) const;

private:
    struct Level
    {
        double minLeft, maxRight, minBottom, maxTop;
    };
    using Contour = std::vector<Level>;
    static void collect(const DescendantDiagramBox* box, bool withPartners, std::size_t depth, Contour& contour);
    static void merge(Contour& into, const Contour& other);
    [[nodiscard]] qint32 requiredSpacing(const Contour& side1, const Contour& side2) const;
    [[nodiscard]] bool isHorizontal() const { return m_direction == 0 || m_direction == 1; }
    void fit(DescendantDiagramBox* box, bool countsForHeight);
    void connect(DescendantDiagramBox* from, const QList<DescendantDiagramBox*>& to, DiagramObjectsContainer* container,
                 bool partnerLine);
    DescendantDiagramBox* buildPerson(Person* person, DiagramObjectsContainer* container, qint32 level,
                                      QSet<Person*>& drawn, float minimum, float maximum,
                                      DiagramPersonObject::ReferenceRole role, Person* relative);
    void computeDescendantLevels();
    [[nodiscard]] qint32 descendantLevel(Person* person) const;
    void markAsReference(DescendantDiagramBox* box);
    void noteReferences();

    struct Place
    {
        DiagramPersonObject::ReferenceRole role = DiagramPersonObject::ReferenceToStart;
        Person* relative = nullptr;
    };

    Person* m_person = nullptr; // not owned
    DescendantDiagramBox* m_rootBox = nullptr; // held by the container
    qint32 m_largestBoxHeight = 0;
    std::optional<QSet<QString>> m_enabledEventIdentifiers;
    qint32 m_direction = 0;
    qint32 m_generations = 100;
    qint32 m_xSpacing = 50;
    qint32 m_ySpacing = 10;
    qint32 m_boxWidth = 200;
    qint32 m_partnerIndent = 28;
    bool m_onlyEvaluateBloodRelationships = false;
    // Per build: the fewest generations from the start person to each descendant inside the limit,
    // where each person is drawn in full, the families drawn and the reference boxes made.
    QHash<Person*, qint32> m_descendantLevels;
    QHash<Person*, Place> m_fullPlaces;
    QSet<Family*> m_drawnFamilies;
    QList<DescendantDiagramBox*> m_referenceBoxes;
};
