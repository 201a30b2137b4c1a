#pragma once

#include "charts/BaseDiagramGenerator.h"
#include "charts/DiagramPersonObject.h"

#include <QHash>
#include <QSet>

#include <vector>

class Family;
class HourglassDiagramBox;
class Person;

// A person with the ancestors on one side and the descendants, with their partners, on the other.
// Directions: 1 ancestors left, 2 right, 3 above, 4 below.
class HourglassDiagramGenerator : public BaseDiagramGenerator
{
public:
    HourglassDiagramGenerator() = default;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    // nullopt: every event kind; an empty set: none.
    [[nodiscard]] const std::optional<QSet<QString>>& enabledEventIdentifierSet() const { return m_enabledEventIdentifiers; }
    void setEnabledEventIdentifiers(std::optional<QSet<QString>> keys) { m_enabledEventIdentifiers = std::move(keys); }
    EnabledEventIdentifiers enabledEventIdentifiers() const override;
    [[nodiscard]] qint32 direction() const { return m_direction; }
    void setDirection(qint32 direction) { m_direction = direction; }
    [[nodiscard]] qint32 parentGenerations() const { return m_parentGenerations; }
    void setParentGenerations(qint32 generations) { m_parentGenerations = generations; }
    [[nodiscard]] qint32 childGenerations() const { return m_childGenerations; }
    void setChildGenerations(qint32 generations) { m_childGenerations = generations; }
    [[nodiscard]] bool showParentsInLaw() const { return m_showParentsInLaw; }
    void setShowParentsInLaw(bool show) { m_showParentsInLaw = show; }
    [[nodiscard]] qint32 xSpacing() const { return m_xSpacing; }
    void setXSpacing(qint32 spacing) { m_xSpacing = spacing; }
    [[nodiscard]] qint32 ySpacing() const { return m_ySpacing; }
    void setYSpacing(qint32 spacing) { m_ySpacing = spacing; }
    [[nodiscard]] qint32 boxWidth() const { return m_boxWidth; }
    void setBoxWidth(qint32 width) { m_boxWidth = width; }
    [[nodiscard]] bool onlyEvaluateBloodRelationships() const { return m_onlyEvaluateBloodRelationships; }
    void setOnlyEvaluateBloodRelationships(bool only) { m_onlyEvaluateBloodRelationships = only; }

    [[nodiscard]] HourglassDiagramBox* rootBox() const { return m_rootBox; }
    [[nodiscard]] const QList<HourglassDiagramBox*>& rootPartnerBoxes() const { return m_rootPartnerBoxes; }
    [[nodiscard]] qint32 largestBoxHeight() const { return m_largestBoxHeight; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override;
    Person* personForKinshipAnalyzer() const override { return m_person; }
    void configureKinshipAnalyzer() override;
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    HourglassDiagramBox* boxForPerson(Person* person, DiagramObjectsContainer* inContainer, qint32 withLevel,
                                      qint32 andBoxWidth);
    // Each person is drawn in full once, where the fewest generations lead to it; everywhere else a
    // reference box names that place.
    void buildParentsForBox(HourglassDiagramBox* box, qint32 level, DiagramObjectsContainer* inObjectsContainer);
    void buildChildsForBox(HourglassDiagramBox* box, qint32 level, DiagramObjectsContainer* inObjectsContainer);
    void alignRootBoxAndSubBoxes();
    void alignParentsOfBox(HourglassDiagramBox* box);
    void alignChildsOfBox(HourglassDiagramBox* box);
    // The literal pairwise recursions (exponential on large trees); layout uses the contour forms.
    [[nodiscard]] qint32 requiredSpaceBetweenParent1(const HourglassDiagramBox* parent1,
                                                     const HourglassDiagramBox* andParent2) const;
    [[nodiscard]] qint32 requiredSpaceBetweenChild1(const HourglassDiagramBox* child1, const HourglassDiagramBox* andChild2,
                                                    bool checkP1Partners, bool checkP2Partners) const;
    // The same values from per-generation extremes.
    [[nodiscard]] qint32 requiredSpaceFromContoursBetweenParent1(const HourglassDiagramBox* parent1,
                                                                 const HourglassDiagramBox* andParent2) const;
    [[nodiscard]] qint32 requiredSpaceFromContoursBetweenChild1(const HourglassDiagramBox* child1,
                                                                const HourglassDiagramBox* andChild2, bool checkP1Partners,
                                                                bool checkP2Partners) const;

private:
    struct Level
    {
        double minLeft, maxRight, minBottom, maxTop;
    };
    using Contour = std::vector<Level>;
    static void add(Contour& contour, std::size_t depth, const HourglassDiagramBox* box);
    static void collectChildSide(const HourglassDiagramBox* box, bool withPartners, std::size_t depth, Contour& contour);
    static void collectParentSide(const HourglassDiagramBox* box, std::size_t depth, Contour& contour);
    static void merge(Contour& into, const Contour& other);
    [[nodiscard]] qint32 gap(const HourglassDiagramBox* box1, const HourglassDiagramBox* box2) const;
    [[nodiscard]] qint32 requiredSpace(const Contour& side1, const Contour& side2) const;
    [[nodiscard]] bool isVertical() const { return m_direction == 3 || m_direction == 4; }
    void track(HourglassDiagramBox* box);
    void connect(HourglassDiagramBox* from, const QList<HourglassDiagramBox*>& to, DiagramObjectsContainer* container,
                 qint32 fromMode, qint32 toMode);
    [[nodiscard]] QHash<Person*, qint32> ancestorDepthsOf(Person* person) const;
    void computeDescendantLevels();
    // Takes the person's full box here, or marks the box as a reference: answers whether it is full.
    bool claim(HourglassDiagramBox* box, bool nearestPlace, DiagramPersonObject::ReferenceRole role, Person* relative);
    void noteReferences();

    struct Place
    {
        DiagramPersonObject::ReferenceRole role = DiagramPersonObject::ReferenceToStart;
        Person* relative = nullptr;
    };

    Person* m_person = nullptr; // not owned
    HourglassDiagramBox* m_rootBox = nullptr; // held by the container
    QList<HourglassDiagramBox*> m_rootPartnerBoxes;
    qint32 m_largestBoxHeight = 0;
    std::optional<QSet<QString>> m_enabledEventIdentifiers;
    qint32 m_direction = 3;
    qint32 m_parentGenerations = 100;
    qint32 m_childGenerations = 100;
    bool m_showParentsInLaw = true;
    qint32 m_xSpacing = 50;
    qint32 m_ySpacing = 30;
    qint32 m_boxWidth = 200;
    bool m_onlyEvaluateBloodRelationships = false;
    // Per build: the fewest generations from the start person to each descendant and (for the side
    // being built) to each ancestor inside the limits; where each person is drawn in full; the
    // families drawn; the reference boxes made.
    QHash<Person*, qint32> m_descendantLevels;
    QHash<Person*, qint32> m_ancestorDepths;
    QHash<Person*, Place> m_fullPlaces;
    QSet<Family*> m_drawnFamilies;
    QList<HourglassDiagramBox*> m_referenceBoxes;
};
