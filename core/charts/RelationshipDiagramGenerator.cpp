#include "charts/RelationshipDiagramGenerator.h"

#include "charts/ChartRecordOrder.h"
#include "charts/DiagramConnectionLineObject.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "reports/KinshipAnalyser.h"

#include "foundation/StringTables.h"

#include <QHash>

#include <algorithm>
#include <deque>

using PathElement = RelationshipDiagramGeneratorPathElement;

namespace {

// The steps out of a person in search order: parents (man first), children (youngest first),
// partners.
QList<PathElement> stepsFrom(Person* person)
{
    QList<PathElement> steps;
    QList<Family*> parentFamilies;
    for (ChildRelation* relation : ChartRecordOrder::childRelationsOfPerson(person)) {
        if (Family* family = relation->family(); family && !parentFamilies.contains(family))
            parentFamilies.append(family);
    }
    for (Family* family : std::as_const(parentFamilies)) {
        for (Person* parent : family->allParentsInFamily())
            steps.append({person, parent, family->partnerForPerson(parent), family, PathElement::ToParent});
    }
    const QList<Family*> ownFamilies = ChartRecordOrder::familiesWithPersonAsParent(person);
    for (Family* family : ownFamilies) {
        QList<ChildRelation*> relations = ChartRecordOrder::childRelationsOfFamily(family);
        std::reverse(relations.begin(), relations.end());
        for (ChildRelation* relation : std::as_const(relations)) {
            if (Person* child = relation->child())
                steps.append({person, child, family->partnerForPerson(person), family, PathElement::ToChild});
        }
    }
    for (Family* family : ownFamilies) {
        if (Person* partner = family->partnerForPerson(person))
            steps.append({person, partner, nullptr, family, PathElement::ToPartner});
    }
    return steps;
}

} // namespace

EnabledEventIdentifiers RelationshipDiagramGenerator::enabledEventIdentifiers() const
{
    if (!m_enabledEventIdentifiers)
        return EnabledEventIdentifiers::all();
    return EnabledEventIdentifiers::only(*m_enabledEventIdentifiers);
}

QSet<QString> RelationshipDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("DiagramPersonObject"),
                                                    QStringLiteral("DiagramConnectionLineObject")};
}

BaseDiagramObject* RelationshipDiagramGenerator::rootObject() const
{
    return m_rootBox;
}

void RelationshipDiagramGenerator::configureKinshipAnalyzer()
{
    KinshipAnalyser* analyser = kinshipAnalyser();
    if (!analyser)
        return;
    analyser->setDepthOfGrandparents(100);
    analyser->setDepthOfGrandchildren(100);
    analyser->setDepthOfNephewsAndNieces(100);
    analyser->setWidthOfUnclesAndAunts(100);
    analyser->setDepthOfSiblingsOfUnclesAndAunts(100);
    analyser->setDepthOfInLawGrandparents(100);
    analyser->setDepthOfInLawGrandchildren(100);
    analyser->setAnalyseParents(true);
    analyser->setAnalyseGrandparents(true);
    analyser->setAnalyseChildren(true);
    analyser->setAnalyseGrandchildren(true);
    analyser->setAnalysePartners(true);
    analyser->setAnalyseBrothersAndSisters(true);
    analyser->setAnalyseNephewsAndNieces(true);
    analyser->setAnalyseUnclesAndAunts(true);
    analyser->setAnalyseChildrenOfUncleAndAunts(true);
    analyser->setAnalyseParents_InLaw(true);
    analyser->setAnalyseGrandparents_InLaw(true);
    analyser->setAnalyseChildren_InLaw(true);
    analyser->setAnalyseGrandchildren_InLaw(true);
    analyser->setAnalyseUncleAndAunts_InLaw(true);
    analyser->setAnalyseBrothersAndSisters_InLaw(true);
}

Error RelationshipDiagramGenerator::relationshipError(const char* key)
{
    const QString name = QString::fromLatin1(key);
    QString text = StringTables::localizedString(name, QStringLiteral("RelationshipDiagram"), QStringLiteral("GenorraCore"));
    if (text == name)
        text.clear();
    return Error(QStringLiteral("Genorra_DiagramGenerator"), 1001, text);
}

std::optional<Error> RelationshipDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    m_largestBoxHeight = 0;
    m_rootBox = nullptr;
    m_lastPath.reset();
    if (!m_startPerson || !m_targetPerson)
        return genericNotEnoughDataError();
    if (m_startPerson == m_targetPerson)
        return relationshipError("_RelationshipDiagramGenerator_SelectDifferentPersonsError");
    std::optional<RelationshipDiagramGeneratorPath> path = findShortestPathFromPerson(m_startPerson, m_targetPerson);
    if (!path)
        return relationshipError("_RelationshipDiagramGenerator_NoRelationError");
    buildDiagramObjectsWithPath(*path, container);
    alignRootBoxAndSubBoxes();
    m_lastPath = std::move(path);
    return std::nullopt;
}

// Breadth first and iterative: a long network neither overflows the stack nor yields a longer
// chain than needed. Each person keeps the first step that reached it.
std::optional<RelationshipDiagramGeneratorPath> RelationshipDiagramGenerator::findShortestPathFromPerson(Person* from,
                                                                                                         Person* to) const
{
    if (!from || !to || from == to)
        return std::nullopt;
    QHash<Person*, PathElement> reachedBy;
    std::deque<Person*> queue{from};
    QSet<Person*> seen{from};
    bool found = false;
    while (!queue.empty() && !found) {
        Person* person = queue.front();
        queue.pop_front();
        for (const PathElement& step : stepsFrom(person)) {
            if (seen.contains(step.toPerson))
                continue;
            seen.insert(step.toPerson);
            reachedBy.insert(step.toPerson, step);
            if (step.toPerson == to) {
                found = true;
                break;
            }
            queue.push_back(step.toPerson);
        }
    }
    if (!found)
        return std::nullopt;
    RelationshipDiagramGeneratorPath path;
    path.pathStartPerson = from;
    for (Person* p = to; p != from;) {
        const PathElement step = reachedBy.value(p);
        path.pathElements.prepend(step);
        p = step.fromPerson;
    }
    path.isBloodPath = path.pathElements.first().jumpType != PathElement::ToPartner;
    return path;
}

RelationshipDiagramBox* RelationshipDiagramGenerator::boxForPerson(Person* person, DiagramObjectsContainer* container)
{
    auto* box = container->findDiagramObjectOfClass<RelationshipDiagramBox>(DiagramComparisonInfo(person));
    if (box) {
        // A person met again in this build keeps the links already made.
        if (!usedObjectsWhileInnerGenerate().contains(box)) {
            box->setSubBox(nullptr);
            box->setRelationBox(nullptr);
            box->setPathElement(std::nullopt);
            box->setIsRootPerson(false);
            box->setPedigreeRangeMinimum(0.0f);
            box->setPedigreeRangeMaximum(1.0f);
        }
    } else {
        auto created = std::make_shared<RelationshipDiagramBox>();
        container->addDiagramObject(created);
        created->setPerson(person);
        box = created.get();
    }
    addToUsedObjects(box);
    box->setFrame(QRectF(0, 0, m_boxWidth, 24));
    box->setZPosition(10);
    return box;
}

void RelationshipDiagramGenerator::configureAndFit(RelationshipDiagramBox* box)
{
    box->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    box->scaleFitContent();
    m_largestBoxHeight = std::max(m_largestBoxHeight, qint32(box->frame().height()));
}

void RelationshipDiagramGenerator::buildDiagramObjectsWithPath(const RelationshipDiagramGeneratorPath& path,
                                                               DiagramObjectsContainer* container)
{
    m_rootBox = boxForPerson(path.pathStartPerson, container);
    m_rootBox->setGeneration(0);
    m_rootBox->setIsRootPerson(true);
    configureAndFit(m_rootBox);

    RelationshipDiagramBox* previous = m_rootBox;
    qint32 g = 0;
    float lo = 0.0f;
    float hi = 0.25f;
    DiagramConnectionLineObject* lastLine = nullptr;
    const qsizetype count = path.pathElements.size();
    for (qsizetype k = 0; k < count; ++k) {
        const PathElement& element = path.pathElements[k];
        const PathElement* next = k + 1 < count ? &path.pathElements[k + 1] : nullptr;
        const bool previousCameUp = previous->pathElement() && previous->pathElement()->jumpType == PathElement::ToParent;
        RelationshipDiagramBox* box = boxForPerson(element.toPerson, container);
        QList<BaseDiagramObject*> to{box};
        QList<BaseDiagramObject*> from{previous};
        RelationshipDiagramBox* relation = nullptr;
        previous->setSubBox(box);
        switch (element.jumpType) {
        case PathElement::ToParent: {
            Person* other = next && next->jumpType == PathElement::ToChild && next->relationPerson ? next->relationPerson
                                                                                                   : element.relationPerson;
            if (other) {
                relation = boxForPerson(other, container);
                box->setRelationBox(relation);
                to.append(relation);
            }
            --g;
            break;
        }
        case PathElement::ToChild:
            if (element.relationPerson) {
                relation = boxForPerson(element.relationPerson, container);
                box->setRelationBox(relation);
                from.append(relation);
            }
            ++g;
            break;
        default:
            break;
        }

        if ((element.jumpType == PathElement::ToChild && (previousCameUp || previous == m_rootBox))
            || element.jumpType == PathElement::ToPartner) {
            if (hi >= 0.99f) {
                hi = 0.5f * (1.0f - lo);
                lo = 0.0f;
            } else {
                const float width = hi - lo;
                lo = hi;
                hi += width;
            }
        }
        if (relation) {
            relation->setGeneration(element.jumpType == PathElement::ToChild ? previous->generation() : g);
            relation->setPathElement(element);
            configureAndFit(relation);
        }
        box->setGeneration(g);
        box->setPathElement(element);
        if (k == count - 1)
            box->setIsRootPerson(true);
        box->setPedigreeRangeMinimum(lo);
        box->setPedigreeRangeMaximum(hi);
        configureAndFit(box);

        if (lastLine && element.jumpType == PathElement::ToChild && previousCameUp) {
            // Brother or sister and the start of the step share the line to their parents.
            lastLine->addFromObject(box);
            lastLine->setHasArrowAtFromPointIndex(1);
        } else {
            const DiagramComparisonInfo info = DiagramConnectionLineObject::comparisonInfoFor(from, to);
            auto* line = container->findDiagramObjectOfClass<DiagramConnectionLineObject>(info);
            if (!line) {
                auto created = std::make_shared<DiagramConnectionLineObject>();
                container->addDiagramObject(created);
                created->setFromObjects(from);
                created->setToObjects(to);
                line = created.get();
            }
            static constexpr qint32 modes[3][2] = {{4, 3}, {1, 0}, {3, 4}};
            line->setFromObjectConnectionPointMode(modes[element.jumpType][0]);
            line->setToObjectConnectionPointMode(modes[element.jumpType][1]);
            line->setHasArrowAtToPointIndex(0);
            line->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
            addToUsedObjects(line);
            lastLine = line;
        }
        previous = box;
        drainAutoreleasePoolIfNecessary();
    }
}

void RelationshipDiagramGenerator::alignRootBoxAndSubBoxes()
{
    if (!m_rootBox)
        return;
    const float rowHeight = float(m_largestBoxHeight);
    const auto centred = [rowHeight](const RelationshipDiagramBox* box) {
        return (rowHeight - float(box->frame().height())) * 0.5f;
    };
    m_rootBox->moveBoxByX(0.0f, centred(m_rootBox));
    float x = 0.0f;
    float y = 0.0f;
    float m = 1.0f;
    int upSteps = 0;
    std::optional<qint32> previousStep;
    const float column = float(m_boxWidth + m_xSpacing);
    const float besideColumn = float(m_boxWidth + m_xSpacing / 2);
    QSet<RelationshipDiagramBox*> visited{m_rootBox};
    for (RelationshipDiagramBox* box = m_rootBox->subBox(); box && box->pathElement() && !visited.contains(box);
         box = box->subBox()) {
        visited.insert(box);
        RelationshipDiagramBox* relation = box->relationBox();
        switch (box->pathElement()->jumpType) {
        case PathElement::ToParent:
            y += rowHeight + float(m_ySpacing);
            box->moveBoxByX(x, y + centred(box));
            if (relation) {
                relation->moveBoxByX(x + besideColumn, y + centred(relation));
                m = 2.0f;
            }
            ++upSteps;
            break;
        case PathElement::ToPartner:
            x += column * m;
            box->moveBoxByX(x, y + centred(box));
            m = 1.0f;
            upSteps = 0;
            break;
        default:
            if (previousStep == PathElement::ToParent) {
                if (upSteps == 1)
                    m = 1.0f;
                x += column * m;
                m = 1.0f;
            } else if (relation) {
                // The other parent stands in the parents' row beside the column going down.
                relation->moveBoxByX(x + besideColumn, y + centred(relation));
                m = 2.0f;
            }
            y -= rowHeight + float(m_ySpacing);
            box->moveBoxByX(x, y + centred(box));
            upSteps = 0;
            break;
        }
        previousStep = box->pathElement()->jumpType;
    }
}
