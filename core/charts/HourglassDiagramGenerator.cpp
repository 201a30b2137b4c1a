#include "charts/HourglassDiagramGenerator.h"

#include "charts/ChartRecordOrder.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/HourglassDiagramBox.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "reports/KinshipAnalyser.h"

#include <algorithm>
#include <limits>

EnabledEventIdentifiers HourglassDiagramGenerator::enabledEventIdentifiers() const
{
    if (!m_enabledEventIdentifiers)
        return EnabledEventIdentifiers::all();
    return EnabledEventIdentifiers::only(*m_enabledEventIdentifiers);
}

QSet<QString> HourglassDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("HourglassDiagramBox"),
                                                    QStringLiteral("DiagramConnectionLineObject")};
}

BaseDiagramObject* HourglassDiagramGenerator::rootObject() const
{
    return m_rootBox;
}

void HourglassDiagramGenerator::configureKinshipAnalyzer()
{
    KinshipAnalyser* analyser = kinshipAnalyser();
    if (!analyser)
        return;
    analyser->setDepthOfGrandparents(quint32(std::max(0, m_parentGenerations)));
    analyser->setDepthOfInLawGrandparents(quint32(std::max(0, m_parentGenerations)));
    analyser->setDepthOfGrandchildren(quint32(std::max(0, m_childGenerations)));
    analyser->setDepthOfInLawGrandchildren(quint32(std::max(0, m_childGenerations)));
    analyser->setAnalyseParents(true);
    analyser->setAnalyseParents_InLaw(m_showParentsInLaw);
    analyser->setAnalyseGrandparents_InLaw(m_showParentsInLaw);
    analyser->setAnalyseGrandparents(true);
    analyser->setAnalysePartners(true);
    analyser->setAnalyseChildren(true);
    analyser->setAnalyseGrandchildren(true);
    analyser->setAnalyseBrothersAndSisters(true);
    analyser->setAnalyseNephewsAndNieces(false);
    analyser->setAnalyseUnclesAndAunts(false);
}

std::optional<Error> HourglassDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    m_rootPartnerBoxes.clear();
    m_rootBox = nullptr;
    m_fullPlaces.clear();
    m_drawnFamilies.clear();
    m_referenceBoxes.clear();
    if (!m_person)
        return genericNotEnoughDataError();
    m_largestBoxHeight = 0;
    computeDescendantLevels();
    m_rootBox = boxForPerson(m_person, container, 0, m_boxWidth);
    m_rootBox->setPedigreeRangeMaximum(1.0f);
    m_rootBox->setPedigreeRangeMinimum(0.0f);
    m_rootBox->setIsRootPerson(true);
    claim(m_rootBox, true, DiagramPersonObject::ReferenceToStart, nullptr);
    track(m_rootBox);
    m_ancestorDepths = ancestorDepthsOf(m_person);
    buildParentsForBox(m_rootBox, 1, container);
    buildChildsForBox(m_rootBox, 0, container);
    if (m_showParentsInLaw) {
        for (HourglassDiagramBox* partner : QList<HourglassDiagramBox*>(m_rootPartnerBoxes)) {
            if (partner->isReference())
                continue;
            m_ancestorDepths = ancestorDepthsOf(partner->person());
            buildParentsForBox(partner, 1, container);
        }
    }
    noteReferences();
    alignRootBoxAndSubBoxes();
    m_descendantLevels.clear();
    m_ancestorDepths.clear();
    return std::nullopt;
}

// Breadth first: the fewest generations from the start person to each descendant inside the limit.
void HourglassDiagramGenerator::computeDescendantLevels()
{
    m_descendantLevels.clear();
    m_descendantLevels.insert(m_person, 0);
    QList<Person*> queue{m_person};
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const qint32 level = m_descendantLevels.value(queue[next]);
        if (level + 1 >= m_childGenerations)
            continue;
        for (Family* family : ChartRecordOrder::familiesByMarriageDate(queue[next])) {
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

// Breadth first: the fewest generations from `person` up to each ancestor inside the limit (parents 1).
QHash<Person*, qint32> HourglassDiagramGenerator::ancestorDepthsOf(Person* person) const
{
    QHash<Person*, qint32> depths{{person, 0}};
    QList<Person*> queue{person};
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const qint32 depth = depths.value(queue[next]);
        if (depth + 1 >= m_parentGenerations)
            continue;
        for (ChildRelation* relation : ChartRecordOrder::childRelationsOfPerson(queue[next])) {
            Family* family = relation->family();
            if (!family || (relation->relationType() != 0 && m_onlyEvaluateBloodRelationships))
                continue;
            for (Person* parent : {family->man(), family->woman()}) {
                if (parent && !depths.contains(parent)) {
                    depths.insert(parent, depth + 1);
                    queue.append(parent);
                }
            }
        }
    }
    return depths;
}

bool HourglassDiagramGenerator::claim(HourglassDiagramBox* box, bool nearestPlace, DiagramPersonObject::ReferenceRole role,
                                      Person* relative)
{
    Person* person = box->person();
    if (nearestPlace && !m_fullPlaces.contains(person)) {
        m_fullPlaces.insert(person, Place{role, relative});
        return true;
    }
    // The wording waits for the end of the build, when every full place is known.
    box->setReferenceNote(DiagramPersonObject::referenceNoteFor(DiagramPersonObject::ReferenceToChild, nullptr));
    m_referenceBoxes.append(box);
    return false;
}

void HourglassDiagramGenerator::noteReferences()
{
    for (HourglassDiagramBox* box : std::as_const(m_referenceBoxes)) {
        const auto place = m_fullPlaces.constFind(box->person());
        box->setReferenceNote(place == m_fullPlaces.constEnd()
                                  ? DiagramPersonObject::referenceNoteFor(DiagramPersonObject::ReferenceToChild, nullptr)
                                  : DiagramPersonObject::referenceNoteFor(place->role, place->relative));
        track(box);
    }
}

// Configures and fits a box and keeps the tallest height.
void HourglassDiagramGenerator::track(HourglassDiagramBox* box)
{
    box->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    box->scaleFitContent();
    if (box->frame().height() > m_largestBoxHeight)
        m_largestBoxHeight = qint32(box->frame().height());
}

HourglassDiagramBox* HourglassDiagramGenerator::boxForPerson(Person* person, DiagramObjectsContainer* container,
                                                             qint32 level, qint32 width)
{
    auto* box = container->findDiagramObjectOfClass<HourglassDiagramBox>(DiagramComparisonInfo(person),
                                                                        &usedObjectsWhileInnerGenerate());
    if (box) {
        box->partnerBoxes().clear();
        box->childBoxes().clear();
        box->parentBoxes().clear();
        box->setIsRootPerson(false);
        box->setRelativeFamily(nullptr);
        box->setReferenceNote(QString());
    } else {
        auto created = std::make_shared<HourglassDiagramBox>();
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

void HourglassDiagramGenerator::connect(HourglassDiagramBox* from, const QList<HourglassDiagramBox*>& to,
                                        DiagramObjectsContainer* container, qint32 fromMode, qint32 toMode)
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
    line->setFromObjectConnectionPointMode(fromMode);
    line->setToObjectConnectionPointMode(toMode);
    line->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    addToUsedObjects(line);
}

void HourglassDiagramGenerator::buildChildsForBox(HourglassDiagramBox* box, qint32 level, DiagramObjectsContainer* container)
{
    if (level + 1 >= m_childGenerations)
        return;
    Person* person = box->person();
    const float lo = box->pedigreeRangeMinimum();
    const float hi = box->pedigreeRangeMaximum();
    const QList<Family*> families = ChartRecordOrder::familiesByMarriageDate(person);
    const float s = families.isEmpty() ? 0.0f : (hi - lo) / float(families.size());
    for (qsizetype i = 0; i < families.size(); ++i) {
        Family* family = families[i];
        HourglassDiagramBox* parentBox = box;
        Person* partner = family->partnerForPerson(person);
        // A couple of two descendants is drawn with its children once, beside the one of them nearer
        // to the start person (the first reached when both are as near).
        const qint32 partnerLevel = partner ? m_descendantLevels.value(partner, std::numeric_limits<qint32>::max())
                                            : std::numeric_limits<qint32>::max();
        const bool familyHere = !m_drawnFamilies.contains(family) && partnerLevel >= level;
        if (familyHere)
            m_drawnFamilies.insert(family);
        if (partner) {
            HourglassDiagramBox* q = boxForPerson(partner, container, level, m_boxWidth);
            if (level == 0)
                m_rootPartnerBoxes.append(q);
            q->setPedigreeRangeMinimum(lo + float(i) * s);
            q->setPedigreeRangeMaximum(lo + float(i + 1) * s);
            q->setRelativeFamily(family);
            // A partner who is a descendant has a full box of its own.
            claim(q, familyHere && !m_descendantLevels.contains(partner), DiagramPersonObject::ReferenceToPartner, person);
            track(q);
            box->partnerBoxes().append(q);
            if (isVertical())
                connect(box, {q}, container, 1, 0);
            else
                connect(box, {q}, container, 3, 4);
            parentBox = q;
        }
        if (!familyHere)
            continue;
        const QList<ChildRelation*> relations = ChartRecordOrder::childRelationsOfFamily(family);
        const float plo = parentBox->pedigreeRangeMinimum();
        const float phi = parentBox->pedigreeRangeMaximum();
        const float t = relations.isEmpty() ? 0.0f : (phi - plo) / float(relations.size());
        QList<HourglassDiagramBox*> children;
        for (qsizetype j = 0; j < relations.size(); ++j) {
            Person* child = relations[j]->child();
            if (!child || (relations[j]->relationType() != 0 && m_onlyEvaluateBloodRelationships))
                continue;
            HourglassDiagramBox* k = boxForPerson(child, container, level + 1, m_boxWidth);
            k->setPedigreeRangeMinimum(plo + float(j) * t);
            k->setPedigreeRangeMaximum(plo + float(j + 1) * t);
            const bool full = claim(k, m_descendantLevels.value(child, -1) == level + 1, DiagramPersonObject::ReferenceToChild,
                                    person);
            track(k);
            parentBox->childBoxes().append(k);
            children.append(k);
            if (full)
                buildChildsForBox(k, level + 1, container);
        }
        if (!children.isEmpty()) {
            static constexpr qint32 modes[4][2] = {{1, 0}, {0, 1}, {3, 4}, {4, 3}};
            const qint32 d = std::clamp(m_direction, 1, 4) - 1;
            connect(parentBox, children, container, modes[d][0], modes[d][1]);
        }
    }
    drainAutoreleasePoolIfNecessary();
}

void HourglassDiagramGenerator::buildParentsForBox(HourglassDiagramBox* box, qint32 level, DiagramObjectsContainer* container)
{
    if (m_parentGenerations <= level)
        return;
    Person* person = box->person();
    const float lo = box->pedigreeRangeMinimum();
    const float r = box->pedigreeRangeMaximum() - lo;
    QList<Family*> families;
    QList<ChildRelation*> relations;
    for (ChildRelation* relation : ChartRecordOrder::childRelationsOfPerson(person)) {
        if (Family* family = relation->family()) {
            families.append(family);
            relations.append(relation);
        }
    }
    const qsizetype f = families.size();
    QSet<Person*> seen;
    QList<HourglassDiagramBox*> parents;
    for (qsizetype i = 0; i < f; ++i) {
        Family* family = families[i];
        if (relations[i]->relationType() != 0 && m_onlyEvaluateBloodRelationships)
            continue;
        Person* man = family->man();
        Person* woman = family->woman();
        const int n = (man ? 1 : 0) + (woman ? 1 : 0);
        if (n == 0)
            continue;
        // Family i of F takes the i-th F-th of the range; its parents split it as one family does.
        const float u = r / float(n * f);
        const float familyLow = lo + float(i) * (r / float(f));
        if (man && !seen.contains(man)) {
            seen.insert(man);
            HourglassDiagramBox* m = boxForPerson(man, container, level + 1, m_boxWidth);
            m->setPedigreeRangeMinimum(familyLow);
            m->setPedigreeRangeMaximum(familyLow + u);
            m->setRelativeFamily(family);
            const bool full = claim(m, m_ancestorDepths.value(man, -1) == level, DiagramPersonObject::ReferenceToParent, person);
            track(m);
            box->parentBoxes().append(m);
            parents.append(m);
            if (full)
                buildParentsForBox(m, level + 1, container);
        }
        if (woman && !seen.contains(woman)) {
            seen.insert(woman);
            HourglassDiagramBox* w = boxForPerson(woman, container, level + 1, m_boxWidth);
            const float womanLow = familyLow + float(n - 1) * u;
            w->setPedigreeRangeMinimum(womanLow);
            w->setPedigreeRangeMaximum(womanLow + u);
            const bool full = claim(w, m_ancestorDepths.value(woman, -1) == level, DiagramPersonObject::ReferenceToParent,
                                    person);
            track(w);
            box->parentBoxes().append(w);
            parents.append(w);
            if (full)
                buildParentsForBox(w, level + 1, container);
        }
    }
    if (!parents.isEmpty()) {
        static constexpr qint32 modes[4][2] = {{0, 1}, {1, 0}, {4, 3}, {3, 4}};
        const qint32 d = std::clamp(m_direction, 1, 4) - 1;
        connect(box, parents, container, modes[d][0], modes[d][1]);
    }
    drainAutoreleasePoolIfNecessary();
}

// ---- Spacing ----

qint32 HourglassDiagramGenerator::gap(const HourglassDiagramBox* box1, const HourglassDiagramBox* box2) const
{
    const QRectF a = box1->frame();
    const QRectF b = box2->frame();
    if (isVertical())
        return qint32(a.x() + a.width() + m_xSpacing - b.x());
    return qint32(b.y() + b.height() + m_xSpacing - a.y());
}

qint32 HourglassDiagramGenerator::requiredSpaceBetweenChild1(const HourglassDiagramBox* b1, const HourglassDiagramBox* b2,
                                                             bool p1, bool p2) const
{
    qint32 r = std::max(gap(b1, b2), 0);
    QList<const HourglassDiagramBox*> list1, list2;
    if (p1)
        for (const HourglassDiagramBox* b : b1->partnerBoxes())
            list1.append(b);
    list1.append(b1);
    if (p2)
        for (const HourglassDiagramBox* b : b2->partnerBoxes())
            list2.append(b);
    list2.append(b2);
    for (const HourglassDiagramBox* a : list1)
        for (const HourglassDiagramBox* b : list2)
            if (a != b1 || b != b2)
                r = std::max(r, requiredSpaceBetweenChild1(a, b, a != b1, b != b2));
    for (const HourglassDiagramBox* c1 : b1->childBoxes())
        for (const HourglassDiagramBox* c2 : b2->childBoxes())
            r = std::max(r, requiredSpaceBetweenChild1(c1, c2, true, true));
    return r;
}

qint32 HourglassDiagramGenerator::requiredSpaceBetweenParent1(const HourglassDiagramBox* b1,
                                                              const HourglassDiagramBox* b2) const
{
    qint32 r = std::max(gap(b1, b2), 0);
    for (const HourglassDiagramBox* p1 : b1->parentBoxes())
        for (const HourglassDiagramBox* p2 : b2->parentBoxes())
            r = std::max(r, requiredSpaceBetweenParent1(p1, p2));
    return r;
}

void HourglassDiagramGenerator::add(Contour& contour, std::size_t depth, const HourglassDiagramBox* box)
{
    const QRectF f = box->frame();
    const Level level{f.x(), f.x() + f.width(), f.y(), f.y() + f.height()};
    if (contour.size() <= depth) {
        contour.resize(depth + 1, Level{1e300, -1e300, 1e300, -1e300});
    }
    Level& l = contour[depth];
    l.minLeft = std::min(l.minLeft, level.minLeft);
    l.maxRight = std::max(l.maxRight, level.maxRight);
    l.minBottom = std::min(l.minBottom, level.minBottom);
    l.maxTop = std::max(l.maxTop, level.maxTop);
}

// The boxes the child recursion reaches from `box`, by generation: the box, its partners (when
// asked) with theirs, and the children of all of them with their partners.
void HourglassDiagramGenerator::collectChildSide(const HourglassDiagramBox* box, bool withPartners, std::size_t depth,
                                                 Contour& contour)
{
    add(contour, depth, box);
    if (withPartners)
        for (const HourglassDiagramBox* partner : box->partnerBoxes())
            collectChildSide(partner, true, depth, contour);
    for (const HourglassDiagramBox* child : box->childBoxes())
        collectChildSide(child, true, depth + 1, contour);
}

void HourglassDiagramGenerator::collectParentSide(const HourglassDiagramBox* box, std::size_t depth, Contour& contour)
{
    add(contour, depth, box);
    for (const HourglassDiagramBox* parent : box->parentBoxes())
        collectParentSide(parent, depth + 1, contour);
}

void HourglassDiagramGenerator::merge(Contour& into, const Contour& other)
{
    if (into.size() < other.size())
        into.resize(other.size(), Level{1e300, -1e300, 1e300, -1e300});
    for (std::size_t d = 0; d < other.size(); ++d) {
        Level& l = into[d];
        l.minLeft = std::min(l.minLeft, other[d].minLeft);
        l.maxRight = std::max(l.maxRight, other[d].maxRight);
        l.minBottom = std::min(l.minBottom, other[d].minBottom);
        l.maxTop = std::max(l.maxTop, other[d].maxTop);
    }
}

// The recursions compare every box of one generation on one side with every box of the same
// generation on the other; the extremes of each generation decide.
qint32 HourglassDiagramGenerator::requiredSpace(const Contour& side1, const Contour& side2) const
{
    qint32 r = 0;
    const std::size_t depth = std::min(side1.size(), side2.size());
    for (std::size_t d = 0; d < depth; ++d) {
        if (isVertical())
            r = std::max(r, qint32(side1[d].maxRight + m_xSpacing - side2[d].minLeft));
        else
            r = std::max(r, qint32(side2[d].maxTop + m_xSpacing - side1[d].minBottom));
    }
    return r;
}

qint32 HourglassDiagramGenerator::requiredSpaceFromContoursBetweenChild1(const HourglassDiagramBox* b1,
                                                                         const HourglassDiagramBox* b2, bool p1,
                                                                         bool p2) const
{
    Contour a, b;
    collectChildSide(b1, p1, 0, a);
    collectChildSide(b2, p2, 0, b);
    return requiredSpace(a, b);
}

qint32 HourglassDiagramGenerator::requiredSpaceFromContoursBetweenParent1(const HourglassDiagramBox* b1,
                                                                          const HourglassDiagramBox* b2) const
{
    Contour a, b;
    collectParentSide(b1, 0, a);
    collectParentSide(b2, 0, b);
    return requiredSpace(a, b);
}

// ---- Layout ----

void HourglassDiagramGenerator::alignRootBoxAndSubBoxes()
{
    if (!m_rootBox)
        return;
    m_rootBox->moveObjectByDelta(QPointF(0, (m_largestBoxHeight - m_rootBox->frame().height()) * 0.5));
    alignParentsOfBox(m_rootBox);
    for (HourglassDiagramBox* partner : std::as_const(m_rootPartnerBoxes))
        alignParentsOfBox(partner);
    alignChildsOfBox(m_rootBox);
}

void HourglassDiagramGenerator::alignParentsOfBox(HourglassDiagramBox* box)
{
    const QList<HourglassDiagramBox*> parents = box->parentBoxes();
    for (HourglassDiagramBox* parent : parents)
        alignParentsOfBox(parent);
    drainAutoreleasePoolIfNecessary();
    for (qsizetype k = 0; k < parents.size(); ++k) {
        HourglassDiagramBox* x = parents[k];
        const qint32 required = k > 0 ? requiredSpaceFromContoursBetweenParent1(parents[k - 1], x) : 0;
        double dx = 0, dy = 0;
        if (isVertical()) {
            dy = m_direction == 3 ? m_largestBoxHeight + m_ySpacing : -(m_largestBoxHeight + m_ySpacing);
            dx = required;
            x->moveObjectByDelta(QPointF(0, (m_largestBoxHeight - x->frame().height()) * 0.5));
        } else {
            dx = m_direction == 1 ? -(m_boxWidth + m_ySpacing) : m_boxWidth + m_ySpacing;
            dy = -required;
        }
        x->moveBoxAndSubBoxesBy(QPointF(dx, dy));
    }
    if (parents.isEmpty())
        return;
    const QRectF b = box->frame();
    const QRectF first = parents.first()->frame();
    const QRectF last = parents.last()->frame();
    QPointF delta;
    if (isVertical()) {
        const qint32 a = qint32(first.x());
        const qint32 z = qint32(last.x() + last.width());
        const qint32 c = a + (z - a) / 2;
        delta = QPointF((b.x() + 0.5 * b.width()) - c, 0);
    } else {
        const qint32 a = qint32(first.y() + first.height());
        const qint32 z = qint32(last.y());
        const qint32 c = a + (z - a) / 2;
        delta = QPointF(0, (b.y() + 0.5 * b.height()) - c);
    }
    for (HourglassDiagramBox* parent : parents)
        parent->moveBoxAndSubBoxesBy(delta);
}

void HourglassDiagramGenerator::alignChildsOfBox(HourglassDiagramBox* box)
{
    const QList<HourglassDiagramBox*> children = box->childBoxes();
    const QList<HourglassDiagramBox*> partners = box->partnerBoxes();
    for (HourglassDiagramBox* child : children)
        alignChildsOfBox(child);
    for (HourglassDiagramBox* partner : partners)
        alignChildsOfBox(partner);
    drainAutoreleasePoolIfNecessary();

    Contour earlier;
    for (qsizetype k = 0; k < children.size(); ++k) {
        HourglassDiagramBox* child = children[k];
        Contour own;
        collectChildSide(child, true, 0, own);
        const qint32 required = k > 0 ? requiredSpace(earlier, own) : 0;
        double dx = 0, dy = 0;
        if (isVertical()) {
            dy = m_direction == 3 ? -(m_largestBoxHeight + m_ySpacing) : m_largestBoxHeight + m_ySpacing;
            dx = required;
            child->moveObjectByDelta(QPointF(0, (m_largestBoxHeight - child->frame().height()) * 0.5));
        } else {
            dx = m_direction == 1 ? m_boxWidth + m_ySpacing : -(m_boxWidth + m_ySpacing);
            dy = -required;
        }
        child->moveBoxAndSubBoxesBy(QPointF(dx, dy));
        Contour moved;
        collectChildSide(child, true, 0, moved);
        merge(earlier, moved);
    }
    if (!children.isEmpty()) {
        const QRectF b = box->frame();
        const QRectF first = children.first()->frame();
        const QRectF last = children.last()->frame();
        QPointF delta;
        if (isVertical()) {
            const qint32 a = qint32(first.x());
            const qint32 z = qint32(last.x() + last.width());
            delta = QPointF((b.x() + 0.5 * b.width()) - (a + (z - a) / 2), 0);
        } else {
            const qint32 a = qint32(first.y() + first.height());
            const qint32 z = qint32(last.y());
            delta = QPointF(0, (b.y() + 0.5 * b.height()) - (a + (z - a) / 2));
        }
        for (HourglassDiagramBox* child : children)
            child->moveBoxAndSubBoxesBy(delta);
    }

    for (qsizetype k = 0; k < partners.size(); ++k) {
        HourglassDiagramBox* q = partners[k];
        double dx = 0, dy = 0;
        for (qsizetype j = 0; j <= k; ++j) {
            const HourglassDiagramBox* o = j == 0 ? box : partners[j - 1];
            qint32 required = requiredSpaceFromContoursBetweenChild1(o, q, j > 0, true);
            if (box == m_rootBox)
                required = std::max(required, requiredSpaceFromContoursBetweenParent1(o, q));
            if (isVertical())
                dx = std::max(dx, double(required));
            else
                dy = std::min(dy, -double(required));
        }
        q->moveBoxAndSubBoxesBy(QPointF(dx, dy));
        if (isVertical())
            q->moveObjectByDelta(QPointF(0, (m_largestBoxHeight - q->frame().height()) * 0.5));
    }
}
