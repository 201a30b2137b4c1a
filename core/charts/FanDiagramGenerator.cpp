#include "charts/FanDiagramGenerator.h"

#include "charts/ChartRecordOrder.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "reports/KinshipAnalyser.h"

namespace {

// Parents (mode 0) or children (mode 1) in the stable chart order, each once.
QList<Person*> relativesOf(const Person* person, qint32 mode)
{
    QList<Person*> relatives;
    auto add = [&](Person* p) {
        if (p && !relatives.contains(p))
            relatives.append(p);
    };
    if (mode == 0) {
        for (ChildRelation* relation : ChartRecordOrder::childRelationsOfPerson(person)) {
            if (Family* family = relation->family()) {
                add(family->man());
                add(family->woman());
            }
        }
    } else if (mode == 1) {
        for (Family* family : ChartRecordOrder::familiesWithPersonAsParent(person)) {
            for (ChildRelation* relation : ChartRecordOrder::childRelationsOfFamily(family))
                add(relation->child());
        }
    }
    return relatives;
}

} // namespace

QSet<QString> FanDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("FanDiagramPersonObject")};
}

void FanDiagramGenerator::configureKinshipAnalyzer()
{
    KinshipAnalyser* analyser = kinshipAnalyser();
    if (!analyser)
        return;
    analyser->setDepthOfGrandparents(m_generations);
    analyser->setDepthOfGrandchildren(m_generations);
    analyser->setAnalyseParents(m_mode == 0);
    analyser->setAnalyseGrandparents(m_mode == 0);
    analyser->setAnalyseChildren(m_mode == 1);
    analyser->setAnalyseGrandchildren(m_mode == 1);
    analyser->setAnalyseParents_InLaw(false);
    analyser->setAnalyseGrandparents_InLaw(false);
    analyser->setAnalysePartners(false);
    analyser->setAnalyseBrothersAndSisters(false);
    analyser->setAnalyseNephewsAndNieces(false);
    analyser->setAnalyseUnclesAndAunts(false);
}

std::optional<Error> FanDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    if (!m_person) {
        m_rootFanObject = nullptr;
        return genericNotEnoughDataError();
    }
    auto disc = std::make_shared<FanDiagramPersonObject>();
    m_rootFanObject = disc.get();
    addToUsedObjects(m_rootFanObject);
    container->addDiagramObject(disc);
    m_rootFanObject->setPerson(m_person);
    m_rootFanObject->setCenterPoint(QPointF(0, 0));
    m_rootFanObject->setInnerWidth(0);
    m_rootFanObject->setOuterWidth(float(m_elementHeight));
    m_rootFanObject->setStartAngle(float(m_startAngle));
    m_rootFanObject->setSizeAngle(360);
    m_rootFanObject->setPedigreeRangeMaximum(1);
    m_rootFanObject->setPedigreeRangeMinimum(0);
    m_rootFanObject->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    QSet<Person*> traversed;
    buildSubSegmentsForSegment(m_rootFanObject, container, 0, traversed);
    return std::nullopt;
}

void FanDiagramGenerator::buildSubSegmentsForSegment(FanDiagramPersonObject* segment, DiagramObjectsContainer* container,
                                                     qint32 level, QSet<Person*>& traversedPersons)
{
    if (m_generations < level || segment->sizeAngle() <= 0.5f || !segment->person())
        return;
    const QList<Person*> relatives = relativesOf(segment->person(), m_mode);
    if (relatives.isEmpty())
        return;
    const float n = float(relatives.size());
    const float share = segment->sizeAngle() / n;
    const float g = float(m_elementWidthSpacing) / 100.0f / float(level + 1);
    const float minimum = segment->pedigreeRangeMinimum();
    const float range = segment->pedigreeRangeMaximum() - minimum;
    for (qsizetype i = 0; i < relatives.size(); ++i) {
        Person* relative = relatives[i];
        auto* sub = container->findDiagramObjectOfClass<FanDiagramPersonObject>(DiagramComparisonInfo(relative),
                                                                                &usedObjectsWhileInnerGenerate());
        if (!sub) {
            auto created = std::make_shared<FanDiagramPersonObject>();
            container->addDiagramObject(created);
            created->setPerson(relative);
            sub = created.get();
        }
        sub->setStartAngle(segment->startAngle() + float(i) * share + g);
        sub->setSizeAngle(share - 2 * g);
        sub->setGeneration(level);
        sub->setPedigreeRangeMinimum(minimum + range / n * float(i));
        sub->setPedigreeRangeMaximum(minimum + range / n * float(i + 1));
        sub->setInnerWidth(segment->outerWidth() + float(m_elementHeightSpacing));
        sub->setOuterWidth(segment->outerWidth() + float(m_elementHeightSpacing + m_elementHeight));
        sub->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
        addToUsedObjects(sub);
        buildSubSegmentsForSegment(sub, container, level + 1, traversedPersons);
        drainAutoreleasePoolIfNecessary();
    }
}
