#pragma once

#include "charts/BaseDiagramGenerator.h"
#include "charts/FanDiagramPersonObject.h"

class Person;

// The fan chart: the person as a disc in the centre and the ancestors (mode 0) or descendants
// (mode 1) as rings of segments, each relative sharing out the angle of the segment inside it.
//
// Use: set the person, mode and geometry, then buildDiagramInObjectsContainer().
class FanDiagramGenerator : public BaseDiagramGenerator
{
public:
    FanDiagramGenerator() = default;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    [[nodiscard]] qint32 mode() const { return m_mode; }
    void setMode(qint32 mode) { m_mode = mode; }
    [[nodiscard]] qint32 generations() const { return m_generations; }
    void setGenerations(qint32 generations) { m_generations = generations; }
    [[nodiscard]] qint32 startAngle() const { return m_startAngle; }
    void setStartAngle(qint32 angle) { m_startAngle = angle; }
    [[nodiscard]] qint32 elementHeight() const { return m_elementHeight; }
    void setElementHeight(qint32 height) { m_elementHeight = height; }
    [[nodiscard]] qint32 elementHeightSpacing() const { return m_elementHeightSpacing; }
    void setElementHeightSpacing(qint32 spacing) { m_elementHeightSpacing = spacing; }
    [[nodiscard]] qint32 elementWidthSpacing() const { return m_elementWidthSpacing; }
    void setElementWidthSpacing(qint32 spacing) { m_elementWidthSpacing = spacing; }
    [[nodiscard]] FanDiagramPersonObject* rootFanObject() const { return m_rootFanObject; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    BaseDiagramObject* rootObject() const override { return m_rootFanObject; }
    Person* personForKinshipAnalyzer() const override { return m_person; }
    void configureKinshipAnalyzer() override;
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;
    void buildSubSegmentsForSegment(FanDiagramPersonObject* segment, DiagramObjectsContainer* container, qint32 level,
                                    QSet<Person*>& traversedPersons);

private:
    Person* m_person = nullptr;                        // not owned
    FanDiagramPersonObject* m_rootFanObject = nullptr; // in the container, not owned
    qint32 m_mode = 0;
    qint32 m_generations = 50;
    qint32 m_startAngle = 0;
    qint32 m_elementHeight = 100;
    qint32 m_elementHeightSpacing = 0;
    qint32 m_elementWidthSpacing = 0;
};
