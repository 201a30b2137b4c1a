#pragma once

#include "charts/BaseDiagramGenerator.h"

#include <QSet>

#include <vector>

class AncestorDiagramBox;
class Family;
class Person;

// A person's ancestors as a tree of boxes growing in one of four directions (0 parents right of
// their child, 1 left, 2 below, 3 above), optionally with the person's partners and their
// ancestors, and lines from every child to its parents.
class AncestorDiagramGenerator : public BaseDiagramGenerator
{
public:
    AncestorDiagramGenerator();

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    [[nodiscard]] const std::optional<QSet<QString>>& enabledEventIdentifierSet() const { return m_enabledEventIdentifiers; }
    // nullopt: every event kind.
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
    [[nodiscard]] bool showPartners() const { return m_showPartners; }
    void setShowPartners(bool show) { m_showPartners = show; }
    [[nodiscard]] bool onlyEvaluateBloodRelationships() const { return m_onlyEvaluateBloodRelationships; }
    void setOnlyEvaluateBloodRelationships(bool only) { m_onlyEvaluateBloodRelationships = only; }

    [[nodiscard]] AncestorDiagramBox* rootBox() const { return m_rootBox; }
    [[nodiscard]] const QList<AncestorDiagramBox*>& partnerBoxes() const { return m_partnerBoxes; }
    [[nodiscard]] qint32 largestBoxHeight() const { return m_largestBoxHeight; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override;
    Person* personForKinshipAnalyzer() const override { return m_person; }
    void configureKinshipAnalyzer() override;
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    AncestorDiagramBox* buildBoxAndSubBoxesForPerson(Person* person, DiagramObjectsContainer* inContainer, qint32 withLevel,
                                                     QSet<Person*>& andTraversedPersons, float andPedigreeMinimumRange,
                                                     float andPedigreeMaximumRange, Family* andRelativeFamily);
    void buildPartnerBoxesInContainer(DiagramObjectsContainer* container, QSet<Person*>& andTraversedPersons);
    void alignRootBoxAndSubBoxes();
    void alignBoxAndSubBoxes(AncestorDiagramBox* box);
    // The move that clears A's subtree from B's, compared generation by generation. This is the
    // literal pairwise recursion (exponential on deep pedigrees); layout uses the contour form.
    [[nodiscard]] qint32 requiredSpacingForBox1(const AncestorDiagramBox* box1, const AncestorDiagramBox* andBox2) const;
    // The same value from the subtrees' per-generation extremes.
    [[nodiscard]] qint32 requiredSpacingFromContoursForBox1(const AncestorDiagramBox* box1,
                                                            const AncestorDiagramBox* andBox2) const;

private:
    // Per generation of a subtree: the lowest bottom, highest top, leftmost left and rightmost right.
    struct Level
    {
        double minBottom, maxTop, minLeft, maxRight;
    };
    using Contour = std::vector<Level>;
    static void collectContour(const AncestorDiagramBox* box, std::size_t depth, Contour& contour);
    [[nodiscard]] static Contour contourOf(const AncestorDiagramBox* box);
    static void mergeContour(Contour& into, const Contour& other);
    [[nodiscard]] qint32 requiredSpacing(const Contour& a, const Contour& b) const;
    [[nodiscard]] bool isHorizontal() const { return m_direction == 0 || m_direction == 1; }
    void connect(AncestorDiagramBox* from, const QList<AncestorDiagramBox*>& to, DiagramObjectsContainer* container,
                 qint32 fromMode, qint32 toMode, bool straight);

    Person* m_person = nullptr; // not owned
    AncestorDiagramBox* m_rootBox = nullptr; // held by the container
    QList<AncestorDiagramBox*> m_partnerBoxes;
    qint32 m_largestBoxHeight = 0;
    std::optional<QSet<QString>> m_enabledEventIdentifiers;
    qint32 m_direction = 0;
    qint32 m_generations = 100;
    qint32 m_xSpacing = 50;
    qint32 m_ySpacing = 10;
    qint32 m_boxWidth = 200;
    bool m_showPartners = true;
    bool m_onlyEvaluateBloodRelationships = false;
};
