#include "charts/DescendantDiagramGenerator.h"

#include "charts/ChartRecordOrder.h"
#include "charts/DescendantDiagramBox.h"
#include "charts/DiagramConnectionLineObject.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "reports/KinshipAnalyser.h"

#include <algorithm>
#include <cmath>
#include <limits>

EnabledEventIdentifiers DescendantDiagramGenerator::enabledEventIdentifiers() const
{
    if (!m_enabledEventIdentifiers)
        return EnabledEventIdentifiers::all();
    return EnabledEventIdentifiers::only(*m_enabledEventIdentifiers);
}

QSet<QString> DescendantDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("DescendantDiagramBox"),
                                                    QStringLiteral("DiagramConnectionLineObject")};
}

BaseDiagramObject* DescendantDiagramGenerator::rootObject() const
{
    return m_rootBox;
}

void DescendantDiagramGenerator::configureKinshipAnalyzer()
{
    KinshipAnalyser* analyser = kinshipAnalyser();
    if (!analyser)
        return;
    analyser->setDepthOfGrandchildren(quint32(std::max(0, m_generations)));
    analyser->setDepthOfInLawGrandchildren(quint32(std::max(0, m_generations)));
    analyser->setAnalyseParents(false);
    analyser->setAnalyseParents_InLaw(false);
    analyser->setAnalyseGrandparents_InLaw(false);
    analyser->setAnalyseGrandparents(false);
    analyser->setAnalysePartners(true);
    analyser->setAnalyseChildren(true);
    analyser->setAnalyseBrothersAndSisters(true);
    analyser->setAnalyseNephewsAndNieces(true);
    analyser->setAnalyseUnclesAndAunts(false);
}

std::optional<Error> DescendantDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    m_rootBox = nullptr;
    m_fullPlaces.clear();
    m_drawnFamilies.clear();
    m_referenceBoxes.clear();
    if (!m_person)
        return genericNotEnoughDataError();
    computeDescendantLevels();
    QSet<Person*> traversed;
    m_largestBoxHeight = 0;
    m_rootBox = buildBoxAndSubBoxesForPerson(m_person, container, 0, traversed, 0.0f, 1.0f);
    noteReferences();
    alignRootBoxAndSubBoxes();
    m_descendantLevels.clear();
    return std::nullopt;
}

// Breadth first, so that each descendant gets the fewest generations by which it is reached; only
// persons whose level lies inside the limit are kept.
void DescendantDiagramGenerator::computeDescendantLevels()
{
    m_descendantLevels.clear();
    m_descendantLevels.insert(m_person, 0);
    QList<Person*> queue{m_person};
    for (qsizetype next = 0; next < queue.size(); ++next) {
        Person* person = queue[next];
        const qint32 level = m_descendantLevels.value(person);
        if (level + 1 >= m_generations)
            continue;
        for (Family* family : ChartRecordOrder::familiesByMarriageDate(person)) {
            for (ChildRelation* relation : ChartRecordOrder::childRelationsOfFamily(family)) {
                Person* child = relation->child();
                if (!child || (relation->relationType() != 0 && m_onlyEvaluateBloodRelationships))
                    continue;
                if (!m_descendantLevels.contains(child)) {
                    m_descendantLevels.insert(child, level + 1);
                    queue.append(child);
                }
            }
        }
    }
}

qint32 DescendantDiagramGenerator::descendantLevel(Person* person) const
{
    return m_descendantLevels.value(person, std::numeric_limits<qint32>::max());
}

void DescendantDiagramGenerator::markAsReference(DescendantDiagramBox* box)
{
    // The wording waits for the end of the build, when every full place is known.
    box->setReferenceNote(DiagramPersonObject::referenceNoteFor(DiagramPersonObject::ReferenceToChild, nullptr));
    m_referenceBoxes.append(box);
}

void DescendantDiagramGenerator::noteReferences()
{
    for (DescendantDiagramBox* box : std::as_const(m_referenceBoxes)) {
        const auto place = m_fullPlaces.constFind(box->person());
        box->setReferenceNote(place == m_fullPlaces.constEnd()
                                  ? DiagramPersonObject::referenceNoteFor(DiagramPersonObject::ReferenceToChild, nullptr)
                                  : DiagramPersonObject::referenceNoteFor(place->role, place->relative));
        box->scaleFitContent();
    }
}

DescendantDiagramBox* DescendantDiagramGenerator::boxForPerson(Person* person, DiagramObjectsContainer* container,
                                                               qint32 level, qint32 width)
{
    auto* box = container->findDiagramObjectOfClass<DescendantDiagramBox>(DiagramComparisonInfo(person),
                                                                         &usedObjectsWhileInnerGenerate());
    if (box) {
        box->childrenSubBoxes().clear();
        box->partnerSubBoxes().clear();
        box->setIsRootPerson(false);
        box->setRelativeFamily(nullptr);
        box->setReferenceNote(QString());
    } else {
        auto created = std::make_shared<DescendantDiagramBox>();
        container->addDiagramObject(created);
        created->setPerson(person);
        box = created.get();
    }
    addToUsedObjects(box);
    box->setFrame(QRectF(0, 0, width, 24));
    box->setZPosition(10);
    box->setGeneration(level);
    return box;
}

void DescendantDiagramGenerator::fit(DescendantDiagramBox* box, bool countsForHeight)
{
    box->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    box->scaleFitContent();
    if (countsForHeight && box->frame().height() > m_largestBoxHeight)
        m_largestBoxHeight = qint32(box->frame().height());
}

void DescendantDiagramGenerator::connect(DescendantDiagramBox* from, const QList<DescendantDiagramBox*>& to,
                                         DiagramObjectsContainer* container, bool partnerLine)
{
    QList<BaseDiagramObject*> targets(to.cbegin(), to.cend());
    auto* line = container->findDiagramObjectOfClass<DiagramConnectionLineObject>(
        DiagramConnectionLineObject::comparisonInfoFor({from}, targets));
    if (!line) {
        auto created = std::make_shared<DiagramConnectionLineObject>();
        container->addDiagramObject(created);
        created->addFromObject(from);
        created->setToObjects(targets);
        line = created.get();
    }
    static constexpr qint32 childModes[4][2] = {{1, 0}, {0, 1}, {3, 4}, {4, 3}};
    static constexpr qint32 partnerModes[4][2] = {{2, 0}, {5, 1}, {7, 4}, {8, 3}};
    const qint32 d = std::clamp(m_direction, 0, 3);
    const auto& modes = partnerLine ? partnerModes[d] : childModes[d];
    line->setFromObjectConnectionPointMode(modes[0]);
    line->setToObjectConnectionPointMode(modes[1]);
    line->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    if (partnerLine && !isHorizontal() && line->lineMode() == DiagramLineObject::DiagramLineObject_LineMode_Angled)
        line->setLineMode(DiagramLineObject::DiagramLineObject_LineMode_Adjusted_HorizontalLShaped);
    addToUsedObjects(line);
}

DescendantDiagramBox* DescendantDiagramGenerator::buildBoxAndSubBoxesForPerson(Person* person, DiagramObjectsContainer* container,
                                                                               qint32 level, QSet<Person*>& traversed,
                                                                               float minimum, float maximum)
{
    if (m_descendantLevels.isEmpty() && m_person)
        computeDescendantLevels();
    return buildPerson(person, container, level, traversed, minimum, maximum, DiagramPersonObject::ReferenceToStart,
                       nullptr);
}

DescendantDiagramBox* DescendantDiagramGenerator::buildPerson(Person* person, DiagramObjectsContainer* container,
                                                              qint32 level, QSet<Person*>& drawn, float minimum,
                                                              float maximum, DiagramPersonObject::ReferenceRole role,
                                                              Person* relative)
{
    if (!person)
        return nullptr;
    DescendantDiagramBox* box = boxForPerson(person, container, level, m_boxWidth);
    box->setPedigreeRangeMaximum(maximum);
    box->setPedigreeRangeMinimum(minimum);
    // Drawn in full already, or to be drawn closer to the start person: here a reference only, which
    // also ends a loop in faulty data.
    if (drawn.contains(person) || descendantLevel(person) < level) {
        markAsReference(box);
        fit(box, true);
        drainAutoreleasePoolIfNecessary();
        return box;
    }
    drawn.insert(person);
    m_fullPlaces.insert(person, Place{role, relative});
    if (level == 0)
        box->setIsRootPerson(true);
    fit(box, true);
    if (level + 1 < m_generations) {
        const QList<Family*> families = ChartRecordOrder::familiesByMarriageDate(person);
        const float s = families.isEmpty() ? 0.0f : (maximum - minimum) / float(families.size());
        QList<DescendantDiagramBox*> partnerBoxes;
        for (qsizetype i = 0; i < families.size(); ++i) {
            Family* family = families[i];
            Person* partner = family->partnerForPerson(person);
            // A couple of two descendants is drawn with its children once, beside the one of them
            // nearer to the start person (the first reached when both are as near); the other shows
            // the partner as a reference.
            const bool familyHere = !m_drawnFamilies.contains(family) && (!partner || descendantLevel(partner) >= level);
            if (familyHere)
                m_drawnFamilies.insert(family);
            DescendantDiagramBox* parentBox = box;
            float lo = minimum, hi = maximum;
            if (partner) {
                DescendantDiagramBox* q = boxForPerson(partner, container, level, m_boxWidth);
                lo = minimum + float(i) * s;
                hi = minimum + float(i + 1) * s;
                q->setPedigreeRangeMaximum(hi);
                q->setPedigreeRangeMinimum(lo);
                q->setRelativeFamily(family);
                // A partner who is a descendant has a full box of its own; one met before is a reference too.
                if (familyHere && !drawn.contains(partner) && !m_descendantLevels.contains(partner)) {
                    drawn.insert(partner);
                    m_fullPlaces.insert(partner, Place{DiagramPersonObject::ReferenceToPartner, person});
                } else {
                    markAsReference(q);
                }
                fit(q, false);
                if (!box->partnerSubBoxes().contains(q))
                    box->partnerSubBoxes().append(q);
                partnerBoxes.append(q);
                parentBox = q;
            }
            if (!familyHere)
                continue;
            const QList<ChildRelation*> relations = ChartRecordOrder::childRelationsOfFamily(family);
            const float t = relations.isEmpty() ? 0.0f : (hi - lo) / float(relations.size());
            QList<DescendantDiagramBox*> children;
            for (qsizetype j = 0; j < relations.size(); ++j) {
                Person* child = relations[j]->child();
                if (!child || (relations[j]->relationType() != 0 && m_onlyEvaluateBloodRelationships))
                    continue;
                if (DescendantDiagramBox* k = buildPerson(child, container, level + 1, drawn, lo + float(j) * t,
                                                          lo + float(j + 1) * t, DiagramPersonObject::ReferenceToChild,
                                                          person)) {
                    if (!parentBox->childrenSubBoxes().contains(k))
                        parentBox->childrenSubBoxes().append(k);
                    children.append(k);
                }
            }
            if (!children.isEmpty())
                connect(parentBox, children, container, false);
        }
        if (!partnerBoxes.isEmpty())
            connect(box, partnerBoxes, container, true);
    }
    drainAutoreleasePoolIfNecessary();
    return box;
}

// ---- Spacing ----

qint32 DescendantDiagramGenerator::requiredYSpacingForBox1(const DescendantDiagramBox* b1, const DescendantDiagramBox* b2,
                                                           bool p1, bool p2) const
{
    const QRectF f1 = b1->frame();
    const QRectF f2 = b2->frame();
    const qint32 g = isHorizontal() ? qint32(f2.y() - (f1.y() + f1.height()) - m_ySpacing)
                                    : qint32(f1.x() - (f2.x() + f2.width()) - m_ySpacing);
    qint32 r = std::min(g, 0);
    QList<const DescendantDiagramBox*> list1, list2;
    if (p1)
        for (const DescendantDiagramBox* b : b1->partnerSubBoxes())
            list1.append(b);
    list1.append(b1);
    if (p2)
        for (const DescendantDiagramBox* b : b2->partnerSubBoxes())
            list2.append(b);
    list2.append(b2);
    for (const DescendantDiagramBox* a : list1)
        for (const DescendantDiagramBox* b : list2)
            if (a != b1 || b != b2)
                r = std::min(r, requiredYSpacingForBox1(a, b, a != b1, b != b2));
    for (const DescendantDiagramBox* c1 : b1->childrenSubBoxes())
        for (const DescendantDiagramBox* c2 : b2->childrenSubBoxes())
            r = std::min(r, requiredYSpacingForBox1(c1, c2, true, true));
    return r;
}

void DescendantDiagramGenerator::collect(const DescendantDiagramBox* box, bool withPartners, std::size_t depth,
                                         Contour& contour)
{
    const QRectF f = box->frame();
    if (contour.size() <= depth)
        contour.resize(depth + 1, Level{1e300, -1e300, 1e300, -1e300});
    Level& l = contour[depth];
    l.minLeft = std::min(l.minLeft, f.x());
    l.maxRight = std::max(l.maxRight, f.x() + f.width());
    l.minBottom = std::min(l.minBottom, f.y());
    l.maxTop = std::max(l.maxTop, f.y() + f.height());
    if (withPartners)
        for (const DescendantDiagramBox* partner : box->partnerSubBoxes())
            collect(partner, true, depth, contour);
    for (const DescendantDiagramBox* child : box->childrenSubBoxes())
        collect(child, true, depth + 1, contour);
}

void DescendantDiagramGenerator::merge(Contour& into, const Contour& other)
{
    if (into.size() < other.size())
        into.resize(other.size(), Level{1e300, -1e300, 1e300, -1e300});
    for (std::size_t d = 0; d < other.size(); ++d) {
        into[d].minLeft = std::min(into[d].minLeft, other[d].minLeft);
        into[d].maxRight = std::max(into[d].maxRight, other[d].maxRight);
        into[d].minBottom = std::min(into[d].minBottom, other[d].minBottom);
        into[d].maxTop = std::max(into[d].maxTop, other[d].maxTop);
    }
}

// The recursion compares boxes of one generation of both sides; the extremes of each decide.
qint32 DescendantDiagramGenerator::requiredSpacing(const Contour& side1, const Contour& side2) const
{
    qint32 r = 0;
    for (std::size_t d = 0; d < std::min(side1.size(), side2.size()); ++d) {
        if (isHorizontal())
            r = std::min(r, qint32(side2[d].minBottom - side1[d].maxTop - m_ySpacing));
        else
            r = std::min(r, qint32(side1[d].minLeft - side2[d].maxRight - m_ySpacing));
    }
    return r;
}

qint32 DescendantDiagramGenerator::requiredYSpacingFromContoursForBox1(const DescendantDiagramBox* b1,
                                                                       const DescendantDiagramBox* b2, bool p1, bool p2) const
{
    Contour a, b;
    collect(b1, p1, 0, a);
    collect(b2, p2, 0, b);
    return requiredSpacing(a, b);
}

// ---- Layout ----

void DescendantDiagramGenerator::alignRootBoxAndSubBoxes()
{
    if (m_rootBox)
        alignBoxAndSubBoxes(m_rootBox);
}

void DescendantDiagramGenerator::alignBoxAndSubBoxes(DescendantDiagramBox* box)
{
    const QList<DescendantDiagramBox*> children = box->childrenSubBoxes();
    const QList<DescendantDiagramBox*> partners = box->partnerSubBoxes();
    for (DescendantDiagramBox* child : children)
        alignBoxAndSubBoxes(child);
    for (DescendantDiagramBox* partner : partners)
        alignBoxAndSubBoxes(partner);

    Contour earlier;
    for (qsizetype k = 0; k < children.size(); ++k) {
        DescendantDiagramBox* child = children[k];
        Contour own;
        collect(child, true, 0, own);
        const qint32 required = k > 0 ? requiredSpacing(own, earlier) : 0;
        double dx = 0, dy = 0;
        if (isHorizontal()) {
            dx = qint32(m_direction == 0 ? m_xSpacing + child->frame().width() : -(m_xSpacing + child->frame().width()));
            dy = required;
        } else {
            const qint32 step = m_largestBoxHeight + m_xSpacing + m_partnerIndent;
            dy = m_direction == 3 ? step : -step;
            dx = -required;
        }
        child->moveBoxAndSubBoxesBy(QPointF(dx, dy));
        for (Level& l : own) {
            l.minLeft += dx;
            l.maxRight += dx;
            l.minBottom += dy;
            l.maxTop += dy;
        }
        merge(earlier, own);
    }
    if (!children.isEmpty()) {
        const QRectF b = box->frame();
        const QRectF first = children.first()->frame();
        const QRectF last = children.last()->frame();
        QPointF delta;
        if (isHorizontal()) {
            const qint32 a = qint32(first.y() + first.height());
            const qint32 z = qint32(last.y());
            delta = QPointF(0, (b.y() + 0.5 * b.height()) - (a - (a - z) / 2));
        } else {
            const qint32 a = qint32(first.x() + first.width());
            const qint32 z = qint32(last.x());
            delta = QPointF((b.x() + 0.5 * b.width()) - (a - (a - z) / 2), 0);
        }
        for (DescendantDiagramBox* child : children)
            child->moveBoxAndSubBoxesBy(delta);
    }

    for (qsizetype k = 0; k < partners.size(); ++k) {
        DescendantDiagramBox* q = partners[k];
        qint32 required = 0;
        for (qsizetype j = 0; j <= k; ++j) {
            const DescendantDiagramBox* o = j == 0 ? box : partners[j - 1];
            required = std::min(required, requiredYSpacingFromContoursForBox1(q, o, true, j > 0));
        }
        double dx = 0, dy = 0;
        if (isHorizontal()) {
            dx = m_direction == 0 ? m_partnerIndent : -m_partnerIndent;
            dy = required;
        } else {
            dy = m_direction == 3 ? double(qint32(m_partnerIndent + (m_largestBoxHeight - q->frame().height())))
                                  : -double(m_largestBoxHeight);
            dx = -required;
        }
        q->moveBoxAndSubBoxesBy(QPointF(dx, dy));
    }
    drainAutoreleasePoolIfNecessary();
}
