#include "charts/AncestorDiagramGenerator.h"

#include "charts/AncestorDiagramBox.h"
#include "charts/ChartRecordOrder.h"
#include "charts/DiagramConnectionLineObject.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "reports/KinshipAnalyser.h"

#include <algorithm>

AncestorDiagramGenerator::AncestorDiagramGenerator() = default;

EnabledEventIdentifiers AncestorDiagramGenerator::enabledEventIdentifiers() const
{
    if (!m_enabledEventIdentifiers)
        return EnabledEventIdentifiers::all();
    return EnabledEventIdentifiers::only(*m_enabledEventIdentifiers);
}

QSet<QString> AncestorDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("AncestorDiagramBox"),
                                                    QStringLiteral("DiagramConnectionLineObject")};
}

BaseDiagramObject* AncestorDiagramGenerator::rootObject() const
{
    return m_rootBox;
}

void AncestorDiagramGenerator::configureKinshipAnalyzer()
{
    KinshipAnalyser* analyser = kinshipAnalyser();
    if (!analyser)
        return;
    const quint32 depth = quint32(std::max(0, m_generations));
    analyser->setDepthOfGrandparents(depth);
    analyser->setDepthOfInLawGrandparents(depth);
    analyser->setAnalyseParents(true);
    analyser->setAnalyseGrandparents(true);
    analyser->setAnalyseParents_InLaw(m_showPartners);
    analyser->setAnalyseGrandparents_InLaw(m_showPartners);
    analyser->setAnalysePartners(m_showPartners);
    analyser->setAnalyseChildren(false);
    analyser->setAnalyseBrothersAndSisters(false);
    analyser->setAnalyseNephewsAndNieces(false);
    analyser->setAnalyseUnclesAndAunts(false);
}

std::optional<Error> AncestorDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    m_rootBox = nullptr;
    m_partnerBoxes.clear();
    if (!m_person)
        return genericNotEnoughDataError();
    m_largestBoxHeight = 0;
    QSet<Person*> traversed;
    m_rootBox = buildBoxAndSubBoxesForPerson(m_person, container, 0, traversed, 0.0f, 1.0f, nullptr);
    if (m_showPartners)
        buildPartnerBoxesInContainer(container, traversed);
    alignRootBoxAndSubBoxes();
    return std::nullopt;
}

void AncestorDiagramGenerator::connect(AncestorDiagramBox* from, const QList<AncestorDiagramBox*>& to,
                                       DiagramObjectsContainer* container, qint32 fromMode, qint32 toMode, bool straight)
{
    QList<BaseDiagramObject*> targets;
    targets.reserve(to.size());
    for (AncestorDiagramBox* box : to)
        targets.append(box);
    const DiagramComparisonInfo info = DiagramConnectionLineObject::comparisonInfoFor({from}, targets);
    auto* line = container->findDiagramObjectOfClass<DiagramConnectionLineObject>(info);
    if (!line) {
        auto created = std::make_shared<DiagramConnectionLineObject>();
        container->addDiagramObject(created);
        created->addFromObject(from);
        created->setToObjects(targets);
        line = created.get();
    }
    line->setFromObjectConnectionPointMode(fromMode);
    line->setToObjectConnectionPointMode(toMode);
    line->setZPosition(1);
    line->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    if (straight)
        line->setLineMode(DiagramLineObject::DiagramLineObject_LineMode_Straight);
    addToUsedObjects(line);
}

AncestorDiagramBox* AncestorDiagramGenerator::buildBoxAndSubBoxesForPerson(Person* person, DiagramObjectsContainer* container,
                                                                           qint32 level, QSet<Person*>& traversed,
                                                                           float minimum, float maximum, Family* family)
{
    if (!person)
        return nullptr;
    traversed.insert(person);
    auto* box = container->findDiagramObjectOfClass<AncestorDiagramBox>(DiagramComparisonInfo(person),
                                                                       &usedObjectsWhileInnerGenerate());
    if (box) {
        box->setSubBoxes({});
    } else {
        auto created = std::make_shared<AncestorDiagramBox>();
        container->addDiagramObject(created);
        created->setPerson(person);
        box = created.get();
    }
    box->setIsRootPerson(level == 0);
    box->setPedigreeRangeMaximum(maximum);
    box->setPedigreeRangeMinimum(minimum);
    box->setRelativeFamily(family);
    addToUsedObjects(box);
    box->setFrame(QRectF(0, 0, m_boxWidth, 24));
    box->setZPosition(10);
    box->setGeneration(level);
    box->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    box->scaleFitContent();
    if (box->frame().height() > m_largestBoxHeight)
        m_largestBoxHeight = qint32(box->frame().height());

    if (level + 1 < m_generations) {
        const QList<ChildRelation*> relations = ChartRecordOrder::childRelationsOfPerson(person);
        const qsizetype n = relations.size();
        QList<AncestorDiagramBox*> newSubBoxes;
        QSet<Person*> handled;
        for (qsizetype i = 0; i < n; ++i) {
            ChildRelation* relation = relations[i];
            if (relation->relationType() != 0 && m_onlyEvaluateBloodRelationships)
                continue;
            Family* parents = relation->family();
            if (!parents)
                continue;
            Person* man = parents->man();
            Person* woman = parents->woman();
            const int p = (man ? 1 : 0) + (woman ? 1 : 0);
            if (p == 0)
                continue;
            // Relation i of n takes the i-th n-th of the range; its parents split it as one family does.
            const float share = (maximum - minimum) / float(n);
            const float low = minimum + float(i) * share;
            const float d = share / float(p);
            if (man && !handled.contains(man)) {
                handled.insert(man);
                if (AncestorDiagramBox* sub =
                        buildBoxAndSubBoxesForPerson(man, container, level + 1, traversed, low, low + d, parents)) {
                    box->appendSubBox(sub);
                    newSubBoxes.append(sub);
                }
            }
            if (woman && !handled.contains(woman)) {
                handled.insert(woman);
                const float womanLow = low + float(p - 1) * d;
                if (AncestorDiagramBox* sub =
                        buildBoxAndSubBoxesForPerson(woman, container, level + 1, traversed, womanLow, womanLow + d, nullptr)) {
                    box->appendSubBox(sub);
                    newSubBoxes.append(sub);
                }
            }
        }
        if (!newSubBoxes.isEmpty()) {
            static constexpr qint32 modes[4][2] = {{1, 0}, {0, 1}, {3, 4}, {4, 3}};
            const qint32 d = std::clamp(m_direction, 0, 3);
            connect(box, newSubBoxes, container, modes[d][0], modes[d][1], false);
        }
    }
    drainAutoreleasePoolIfNecessary();
    return box;
}

void AncestorDiagramGenerator::buildPartnerBoxesInContainer(DiagramObjectsContainer* container, QSet<Person*>& traversed)
{
    m_partnerBoxes.clear();
    const QList<Family*> families = ChartRecordOrder::familiesWithPersonAsParent(m_person);
    for (qsizetype i = 0; i < families.size(); ++i) {
        if (Person* partner = families[i]->partnerForPerson(m_person)) {
            if (AncestorDiagramBox* box = buildBoxAndSubBoxesForPerson(partner, container, 0, traversed, float(i) + 0.5f,
                                                                        float(i) + 1.5f, families[i]))
                m_partnerBoxes.append(box);
        }
        drainAutoreleasePoolIfNecessary();
    }
    if (!families.isEmpty() && m_rootBox && !m_partnerBoxes.isEmpty())
        connect(m_rootBox, m_partnerBoxes, container, 100, 100, true);
}

// ---- Layout ----

qint32 AncestorDiagramGenerator::requiredSpacingForBox1(const AncestorDiagramBox* a, const AncestorDiagramBox* b) const
{
    const QRectF fa = a->frame();
    const QRectF fb = b->frame();
    qint32 result;
    if (isHorizontal()) {
        const qint32 s = qint32(fb.y() - (fa.y() + fa.height()) - m_ySpacing);
        result = s <= 0 ? s : 0;
        for (const AncestorDiagramBox* sa : a->subBoxes())
            for (const AncestorDiagramBox* sb : b->subBoxes())
                result = std::min(result, requiredSpacingForBox1(sa, sb));
    } else {
        const qint32 s = qint32(fb.x() + fb.width() - fa.x() + m_xSpacing);
        result = s >= 0 ? s : 0;
        for (const AncestorDiagramBox* sa : a->subBoxes())
            for (const AncestorDiagramBox* sb : b->subBoxes())
                result = std::max(result, requiredSpacingForBox1(sa, sb));
    }
    return result;
}

void AncestorDiagramGenerator::collectContour(const AncestorDiagramBox* box, std::size_t depth, Contour& contour)
{
    const QRectF f = box->frame();
    const Level level{f.y(), f.y() + f.height(), f.x(), f.x() + f.width()};
    if (contour.size() <= depth) {
        contour.push_back(level);
    } else {
        Level& l = contour[depth];
        l.minBottom = std::min(l.minBottom, level.minBottom);
        l.maxTop = std::max(l.maxTop, level.maxTop);
        l.minLeft = std::min(l.minLeft, level.minLeft);
        l.maxRight = std::max(l.maxRight, level.maxRight);
    }
    for (const AncestorDiagramBox* sub : box->subBoxes())
        collectContour(sub, depth + 1, contour);
}

AncestorDiagramGenerator::Contour AncestorDiagramGenerator::contourOf(const AncestorDiagramBox* box)
{
    Contour contour;
    collectContour(box, 0, contour);
    return contour;
}

void AncestorDiagramGenerator::mergeContour(Contour& into, const Contour& other)
{
    for (std::size_t d = 0; d < other.size(); ++d) {
        if (d >= into.size()) {
            into.push_back(other[d]);
            continue;
        }
        Level& l = into[d];
        l.minBottom = std::min(l.minBottom, other[d].minBottom);
        l.maxTop = std::max(l.maxTop, other[d].maxTop);
        l.minLeft = std::min(l.minLeft, other[d].minLeft);
        l.maxRight = std::max(l.maxRight, other[d].maxRight);
    }
}

// The pairwise recursion compares boxes of equal depth below A and B; the extreme pair of each
// depth decides, so the per-depth extremes give the same value in linear time.
qint32 AncestorDiagramGenerator::requiredSpacing(const Contour& a, const Contour& b) const
{
    const std::size_t depth = std::min(a.size(), b.size());
    qint32 result = 0;
    for (std::size_t d = 0; d < depth; ++d) {
        if (isHorizontal())
            result = std::min(result, qint32(b[d].minBottom - a[d].maxTop - m_ySpacing));
        else
            result = std::max(result, qint32(b[d].maxRight - a[d].minLeft + m_xSpacing));
    }
    return result;
}

qint32 AncestorDiagramGenerator::requiredSpacingFromContoursForBox1(const AncestorDiagramBox* a,
                                                                    const AncestorDiagramBox* b) const
{
    return requiredSpacing(contourOf(a), contourOf(b));
}

void AncestorDiagramGenerator::alignBoxAndSubBoxes(AncestorDiagramBox* box)
{
    const QList<AncestorDiagramBox*> subs = box->subBoxes();
    if (subs.isEmpty()) {
        drainAutoreleasePoolIfNecessary();
        return;
    }
    for (AncestorDiagramBox* sub : subs)
        alignBoxAndSubBoxes(sub);

    const QRectF b = box->frame();
    Contour earlier;
    for (qsizetype k = 0; k < subs.size(); ++k) {
        AncestorDiagramBox* sub = subs[k];
        const QRectF s = sub->frame();
        double dx = 0, dy = 0;
        switch (m_direction) {
        case 0:
        case 1:
            dx = m_direction == 0 ? s.width() + m_xSpacing : -(s.width() + m_xSpacing);
            break;
        case 2:
            dy = -(m_largestBoxHeight + m_ySpacing) + b.height() / 2 - s.height() / 2;
            break;
        default:
            dy = (m_largestBoxHeight + m_ySpacing) + b.height() / 2 - s.height() / 2;
            break;
        }
        Contour own = contourOf(sub);
        if (k > 0) {
            // The move along the generation axis does not change the spacing across it.
            const float required = float(requiredSpacing(own, earlier));
            if (isHorizontal())
                dy = std::min(0.0f, required);
            else
                dx = std::max(0.0f, required);
        }
        sub->moveBoxAndSubBoxesBy(QPointF(dx, dy));
        for (Level& l : own) {
            l.minBottom += dy;
            l.maxTop += dy;
            l.minLeft += dx;
            l.maxRight += dx;
        }
        mergeContour(earlier, own);
    }

    const QRectF first = subs.first()->frame();
    const QRectF last = subs.last()->frame();
    QPointF delta;
    if (isHorizontal()) {
        const qint32 top = qint32(first.y() + first.height());
        const qint32 bottom = qint32(last.y());
        const qint32 middle = top - (top - bottom) / 2;
        delta = QPointF(0, (b.y() + b.height() * 0.5) - middle);
    } else {
        const qint32 right = qint32(first.x() + first.width());
        const qint32 left = qint32(last.x());
        const qint32 middle = right - (right - left) / 2;
        delta = QPointF((b.x() + b.width() * 0.5) - middle, 0);
    }
    for (AncestorDiagramBox* sub : subs)
        sub->moveBoxAndSubBoxesBy(delta);
    drainAutoreleasePoolIfNecessary();
}

void AncestorDiagramGenerator::alignRootBoxAndSubBoxes()
{
    if (!m_rootBox)
        return;
    alignBoxAndSubBoxes(m_rootBox);
    for (AncestorDiagramBox* partner : std::as_const(m_partnerBoxes))
        alignBoxAndSubBoxes(partner);
    Contour earlier = contourOf(m_rootBox);
    for (AncestorDiagramBox* partner : std::as_const(m_partnerBoxes)) {
        Contour own = contourOf(partner);
        double dx = 0, dy = 0;
        const qint32 required = requiredSpacing(own, earlier);
        if (isHorizontal()) {
            dy = std::min(0, required);
        } else {
            dx = std::max(0, required);
            dy = m_rootBox->frame().height() * 0.5 - partner->frame().height() * 0.5;
        }
        partner->moveBoxAndSubBoxesBy(QPointF(dx, dy));
        for (Level& l : own) {
            l.minBottom += dy;
            l.maxTop += dy;
            l.minLeft += dx;
            l.maxRight += dx;
        }
        mergeContour(earlier, own);
    }
}
