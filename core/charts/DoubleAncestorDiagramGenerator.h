#pragma once

#include "charts/BaseDiagramGenerator.h"

#include <QList>
#include <QSet>

#include <vector>

class DoubleAncestorDiagramBox;
class Person;

// The start person in a row with the brothers and sisters, the parents above the row, the father's
// ancestors spreading to the left and the mother's to the right. Each parent family of the start
// person gets its own parent pair; later pairs stand above the earlier ones, clear of their trees.
//
// Use: set the person and the settings, then buildDiagramInObjectsContainer(). Afterwards rootBox(),
// childrenBoxes() (the sibling row, start person first) and parentBoxArrays() (per parent family
// [father or nullptr, mother or nullptr]) describe the chart; every box is in the container.
class DoubleAncestorDiagramGenerator : public BaseDiagramGenerator
{
public:
    DoubleAncestorDiagramGenerator() = default;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    // nullopt: every event kind; an empty set: none.
    [[nodiscard]] const std::optional<QSet<QString>>& enabledEventIdentifierSet() const { return m_enabledEventIdentifiers; }
    void setEnabledEventIdentifiers(std::optional<QSet<QString>> keys) { m_enabledEventIdentifiers = std::move(keys); }
    EnabledEventIdentifiers enabledEventIdentifiers() const override;
    // Deepest ancestor generation shown (parents 1); the parents always show.
    [[nodiscard]] qint32 generations() const { return m_generations; }
    void setGenerations(qint32 generations) { m_generations = generations; }
    [[nodiscard]] qint32 xSpacing() const { return m_xSpacing; }
    void setXSpacing(qint32 spacing) { m_xSpacing = spacing; }
    [[nodiscard]] qint32 ySpacing() const { return m_ySpacing; }
    void setYSpacing(qint32 spacing) { m_ySpacing = spacing; }
    [[nodiscard]] qint32 boxWidth() const { return m_boxWidth; }
    void setBoxWidth(qint32 width) { m_boxWidth = width; }

    [[nodiscard]] DoubleAncestorDiagramBox* rootBox() const { return m_rootBox; }
    [[nodiscard]] qint32 largestBoxHeight() const { return m_largestBoxHeight; }
    [[nodiscard]] const QList<DoubleAncestorDiagramBox*>& childrenBoxes() const { return m_childrenBoxes; }
    [[nodiscard]] const QList<QList<DoubleAncestorDiagramBox*>>& parentBoxArrays() const { return m_parentBoxArrays; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override;
    Person* personForKinshipAnalyzer() const override { return m_person; }
    void configureKinshipAnalyzer() override;
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    DoubleAncestorDiagramBox* boxForPerson(Person* person, DiagramObjectsContainer* inContainer, qint32 withLevel);
    void buildParentsAndBrothersAndSistersArrayWithContainer(DiagramObjectsContainer* container,
                                                             QSet<Person*>& andTraversedPersons);
    // `andTraversedPersons` holds the persons on the current line of descent: a person found again
    // among their own ancestors (a loop in the data) is shown but not followed further.
    void buildAncestorBoxesForBox(DoubleAncestorDiagramBox* box, DiagramObjectsContainer* withContainer,
                                  QSet<Person*>& andTraversedPersons, bool toLeft);
    void alignRootBoxAndSubBoxes();
    void alignAncestorsOfParentBox(DoubleAncestorDiagramBox* box, bool toLeft);
    // The literal pairwise recursion (exponential on deep pedigrees); layout uses the contour form.
    [[nodiscard]] qint32 requiredAncestorSpacingForBox1(const DoubleAncestorDiagramBox* box1,
                                                        const DoubleAncestorDiagramBox* andBox2) const;
    [[nodiscard]] qint32 requiredAncestorSpacingFromContoursForBox1(const DoubleAncestorDiagramBox* box1,
                                                                    const DoubleAncestorDiagramBox* andBox2) const;
    // The literal pairwise form; layout uses the column index of collideBoxesByColumns.
    [[nodiscard]] qint32 collideBoxes(const QList<DoubleAncestorDiagramBox*>& boxes,
                                      const QList<DoubleAncestorDiagramBox*>& withBoxes, bool byMovingUp) const;
    [[nodiscard]] qint32 collideBoxesByColumns(const QList<DoubleAncestorDiagramBox*>& boxes,
                                               const QList<DoubleAncestorDiagramBox*>& withBoxes, bool byMovingUp) const;

private:
    // Per generation below a box: the lowest bottom and the highest top.
    struct Level
    {
        double minBottom, maxTop;
    };
    using Contour = std::vector<Level>;
    static void collectContour(const DoubleAncestorDiagramBox* box, std::size_t depth, Contour& contour);
    static void mergeContour(Contour& into, const Contour& other);
    [[nodiscard]] qint32 requiredSpacing(const Contour& lower, const Contour& upper) const;
    void configureAndFit(DoubleAncestorDiagramBox* box);
    void connect(const QList<DoubleAncestorDiagramBox*>& from, const QList<DoubleAncestorDiagramBox*>& to,
                 DiagramObjectsContainer* container, qint32 fromMode, qint32 toMode, bool lShaped);

    Person* m_person = nullptr;                   // not owned
    DoubleAncestorDiagramBox* m_rootBox = nullptr; // held by the container
    qint32 m_largestBoxHeight = 0;
    std::optional<QSet<QString>> m_enabledEventIdentifiers;
    qint32 m_generations = 100;
    qint32 m_xSpacing = 50;
    qint32 m_ySpacing = 10;
    qint32 m_boxWidth = 200;
    QList<DoubleAncestorDiagramBox*> m_childrenBoxes;
    QList<QList<DoubleAncestorDiagramBox*>> m_parentBoxArrays;
};
