#include "charts/DoubleAncestorDiagramGenerator.h"

#include "charts/ChartRecordOrder.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DoubleAncestorDiagramBox.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "reports/KinshipAnalyser.h"

#include <algorithm>
#include <map>

namespace {

// A person's parent families in the chart's stable order, each once.
QList<Family*> parentFamiliesOf(const Person* person)
{
    QList<Family*> families;
    for (ChildRelation* relation : ChartRecordOrder::childRelationsOfPerson(person)) {
        Family* family = relation->family();
        if (family && !families.contains(family))
            families.append(family);
    }
    return families;
}

} // namespace

EnabledEventIdentifiers DoubleAncestorDiagramGenerator::enabledEventIdentifiers() const
{
    if (!m_enabledEventIdentifiers)
        return EnabledEventIdentifiers::all();
    return EnabledEventIdentifiers::only(*m_enabledEventIdentifiers);
}

QSet<QString> DoubleAncestorDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("DoubleAncestorDiagramBox"),
                                                    QStringLiteral("DiagramConnectionLineObject")};
}

BaseDiagramObject* DoubleAncestorDiagramGenerator::rootObject() const
{
    return m_rootBox;
}

void DoubleAncestorDiagramGenerator::configureKinshipAnalyzer()
{
    KinshipAnalyser* analyser = kinshipAnalyser();
    if (!analyser)
        return;
    analyser->setDepthOfGrandparents(quint32(std::max(0, m_generations)));
    analyser->setAnalyseParents(true);
    analyser->setAnalyseParents_InLaw(true);
    analyser->setAnalyseGrandparents_InLaw(true);
    analyser->setAnalyseGrandparents(true);
    analyser->setAnalysePartners(false);
    analyser->setAnalyseChildren(false);
    analyser->setAnalyseBrothersAndSisters(true);
    analyser->setAnalyseNephewsAndNieces(false);
    analyser->setAnalyseUnclesAndAunts(false);
}

std::optional<Error> DoubleAncestorDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    m_rootBox = nullptr;
    m_childrenBoxes.clear();
    m_parentBoxArrays.clear();
    if (!m_person)
        return genericNotEnoughDataError();
    m_largestBoxHeight = 0;
    QSet<Person*> traversed;
    buildParentsAndBrothersAndSistersArrayWithContainer(container, traversed);
    alignRootBoxAndSubBoxes();
    return std::nullopt;
}

DoubleAncestorDiagramBox* DoubleAncestorDiagramGenerator::boxForPerson(Person* person, DiagramObjectsContainer* container,
                                                                       qint32 level)
{
    if (!person)
        return nullptr;
    auto* box = container->findDiagramObjectOfClass<DoubleAncestorDiagramBox>(DiagramComparisonInfo(person),
                                                                             &usedObjectsWhileInnerGenerate());
    if (box) {
        box->ancestorBoxes().clear();
        box->setIsRootPerson(false);
        box->setRelativeFamily(nullptr);
        box->setPedigreeRangeMinimum(0.0f);
        box->setPedigreeRangeMaximum(1.0f);
    } else {
        auto created = std::make_shared<DoubleAncestorDiagramBox>();
        container->addDiagramObject(created);
        created->setPerson(person);
        box = created.get();
    }
    addToUsedObjects(box);
    box->setFrame(QRectF(0, 0, m_boxWidth, 24));
    box->setZPosition(10);
    box->setGeneration(level);
    return box;
}

void DoubleAncestorDiagramGenerator::configureAndFit(DoubleAncestorDiagramBox* box)
{
    box->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    box->scaleFitContent();
}

void DoubleAncestorDiagramGenerator::connect(const QList<DoubleAncestorDiagramBox*>& from,
                                             const QList<DoubleAncestorDiagramBox*>& to,
                                             DiagramObjectsContainer* container, qint32 fromMode, qint32 toMode,
                                             bool lShaped)
{
    QList<BaseDiagramObject*> sources(from.cbegin(), from.cend());
    QList<BaseDiagramObject*> targets(to.cbegin(), to.cend());
    const DiagramComparisonInfo info = DiagramConnectionLineObject::comparisonInfoFor(sources, targets);
    auto* line = container->findDiagramObjectOfClass<DiagramConnectionLineObject>(info);
    if (!line) {
        auto created = std::make_shared<DiagramConnectionLineObject>();
        container->addDiagramObject(created);
        created->setFromObjects(sources);
        created->setToObjects(targets);
        line = created.get();
    }
    line->setFromObjectConnectionPointMode(fromMode);
    line->setToObjectConnectionPointMode(toMode);
    // Configuration then picks the user's line mode (the automatic one follows the docking points).
    if (lShaped)
        line->setLineMode(DiagramLineObject::DiagramLineObject_LineMode_Adjusted_HorizontalLShaped);
    line->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    addToUsedObjects(line);
}

void DoubleAncestorDiagramGenerator::buildParentsAndBrothersAndSistersArrayWithContainer(DiagramObjectsContainer* container,
                                                                                         QSet<Person*>& traversed)
{
    m_rootBox = boxForPerson(m_person, container, 0);
    m_rootBox->setIsRootPerson(true);
    configureAndFit(m_rootBox);
    m_rootBox->setPedigreeRangeMinimum(0.0f);
    m_rootBox->setPedigreeRangeMaximum(1.0f);
    m_childrenBoxes.append(m_rootBox);
    m_largestBoxHeight = std::max(m_largestBoxHeight, qint32(m_rootBox->frame().height()));
    traversed.insert(m_person);

    for (Family* family : parentFamiliesOf(m_person)) {
        Person* man = family->man();
        Person* woman = family->woman();
        const QList<ChildRelation*> relations = ChartRecordOrder::childRelationsOfFamily(family);
        DoubleAncestorDiagramBox* father = boxForPerson(man, container, 1);
        DoubleAncestorDiagramBox* mother = boxForPerson(woman, container, 1);
        QList<DoubleAncestorDiagramBox*> parents;
        if (father || mother) {
            for (auto [box, toLeft] : {std::pair{father, true}, std::pair{mother, false}}) {
                if (box) {
                    configureAndFit(box);
                    box->setPedigreeRangeMinimum(toLeft ? 0.0f : 0.5f);
                    box->setPedigreeRangeMaximum(toLeft ? 0.5f : 1.0f);
                    m_largestBoxHeight = std::max(m_largestBoxHeight, qint32(box->frame().height()));
                    buildAncestorBoxesForBox(box, container, traversed, toLeft);
                }
                parents.append(box);
            }
            m_parentBoxArrays.append(parents);
        }

        QList<DoubleAncestorDiagramBox*> from{m_rootBox};
        for (ChildRelation* relation : relations) {
            Person* child = relation->child();
            if (!child || child == m_person)
                continue;
            if (DoubleAncestorDiagramBox* box = boxForPerson(child, container, 0)) {
                configureAndFit(box);
                m_childrenBoxes.append(box);
                from.append(box);
                m_largestBoxHeight = std::max(m_largestBoxHeight, qint32(box->frame().height()));
            }
        }
        parents.removeAll(nullptr);
        if (!parents.isEmpty())
            connect(from, parents, container, 4, 3, true);
    }
    drainAutoreleasePoolIfNecessary();
}

void DoubleAncestorDiagramGenerator::buildAncestorBoxesForBox(DoubleAncestorDiagramBox* box, DiagramObjectsContainer* container,
                                                              QSet<Person*>& traversed, bool toLeft)
{
    Person* person = box->person();
    // A loop in the data would otherwise repeat the same ancestors until `generations` runs out.
    if (box->generation() < m_generations && person && !traversed.contains(person)) {
        traversed.insert(person);
        const QList<Family*> families = parentFamiliesOf(person);
        const qsizetype familyCount = families.size();
        const float minimum = box->pedigreeRangeMinimum();
        const float width = box->pedigreeRangeMaximum() - minimum;
        for (qsizetype i = 0; i < familyCount; ++i) {
            Family* family = families[i];
            Person* man = family->man();
            Person* woman = family->woman();
            const int n = (man ? 1 : 0) + (woman ? 1 : 0);
            if (n == 0)
                continue;
            // Family i takes the i-th share of the range; its man the first slot, its woman the last.
            const float u = width / float(n * familyCount);
            const float familyMinimum = minimum + float(i * n) * u;
            QList<DoubleAncestorDiagramBox*> familyBoxes;
            DoubleAncestorDiagramBox* manBox = boxForPerson(man, container, box->generation() + 1);
            DoubleAncestorDiagramBox* womanBox = boxForPerson(woman, container, box->generation() + 1);
            for (auto [parent, slot] : {std::pair{manBox, 0}, std::pair{womanBox, n - 1}}) {
                if (!parent)
                    continue;
                parent->setPedigreeRangeMinimum(familyMinimum + float(slot) * u);
                parent->setPedigreeRangeMaximum(familyMinimum + float(slot + 1) * u);
                configureAndFit(parent);
                familyBoxes.append(parent);
                buildAncestorBoxesForBox(parent, container, traversed, toLeft);
            }
            box->ancestorBoxes().append(familyBoxes);
            connect({box}, familyBoxes, container, toLeft ? 0 : 1, toLeft ? 1 : 0, false);
        }
        traversed.remove(person);
    }
    drainAutoreleasePoolIfNecessary();
}

// ---- Layout ----

qint32 DoubleAncestorDiagramGenerator::requiredAncestorSpacingForBox1(const DoubleAncestorDiagramBox* box1,
                                                                      const DoubleAncestorDiagramBox* box2) const
{
    const QRectF a = box1->frame();
    const QRectF b = box2->frame();
    qint32 result = std::min(qint32(b.y() - (a.y() + a.height()) - m_ySpacing), 0);
    for (const DoubleAncestorDiagramBox* a1 : box1->ancestorBoxes())
        for (const DoubleAncestorDiagramBox* a2 : box2->ancestorBoxes())
            result = std::min(result, requiredAncestorSpacingForBox1(a1, a2));
    return result;
}

void DoubleAncestorDiagramGenerator::collectContour(const DoubleAncestorDiagramBox* box, std::size_t depth, Contour& contour)
{
    const QRectF f = box->frame();
    const Level level{f.y(), f.y() + f.height()};
    if (contour.size() <= depth) {
        contour.push_back(level);
    } else {
        contour[depth].minBottom = std::min(contour[depth].minBottom, level.minBottom);
        contour[depth].maxTop = std::max(contour[depth].maxTop, level.maxTop);
    }
    for (const DoubleAncestorDiagramBox* sub : box->ancestorBoxes())
        collectContour(sub, depth + 1, contour);
}

void DoubleAncestorDiagramGenerator::mergeContour(Contour& into, const Contour& other)
{
    for (std::size_t d = 0; d < other.size(); ++d) {
        if (d >= into.size()) {
            into.push_back(other[d]);
            continue;
        }
        into[d].minBottom = std::min(into[d].minBottom, other[d].minBottom);
        into[d].maxTop = std::max(into[d].maxTop, other[d].maxTop);
    }
}

// The recursion pairs every box of one depth below box 1 with every box of that depth below box 2,
// so the extremes of each depth decide.
qint32 DoubleAncestorDiagramGenerator::requiredSpacing(const Contour& lower, const Contour& upper) const
{
    qint32 result = 0;
    const std::size_t depth = std::min(lower.size(), upper.size());
    for (std::size_t d = 0; d < depth; ++d)
        result = std::min(result, qint32(upper[d].minBottom - lower[d].maxTop - m_ySpacing));
    return result;
}

qint32 DoubleAncestorDiagramGenerator::requiredAncestorSpacingFromContoursForBox1(const DoubleAncestorDiagramBox* box1,
                                                                                  const DoubleAncestorDiagramBox* box2) const
{
    Contour lower, upper;
    collectContour(box1, 0, lower);
    collectContour(box2, 0, upper);
    return requiredSpacing(lower, upper);
}

qint32 DoubleAncestorDiagramGenerator::collideBoxes(const QList<DoubleAncestorDiagramBox*>& boxes,
                                                    const QList<DoubleAncestorDiagramBox*>& withBoxes, bool movingUp) const
{
    qint32 result = 0;
    for (const DoubleAncestorDiagramBox* a : boxes) {
        const QRectF fa = a->frame();
        for (const DoubleAncestorDiagramBox* b : withBoxes) {
            const QRectF fb = b->frame();
            if (std::abs(fa.x() - fb.x()) >= m_boxWidth)
                continue;
            if (movingUp)
                result = std::min(result, qint32(fa.y() - (fb.y() + fb.height())));
            else
                result = std::max(result, qint32(fa.y() + fa.height() - fb.y()));
        }
    }
    return result;
}

// The same value with the second list reduced to one extreme per x position: each box then meets
// only the few columns within a box width of it instead of every box of the other trees.
qint32 DoubleAncestorDiagramGenerator::collideBoxesByColumns(const QList<DoubleAncestorDiagramBox*>& boxes,
                                                             const QList<DoubleAncestorDiagramBox*>& withBoxes,
                                                             bool movingUp) const
{
    std::map<double, double> columns; // x -> highest top (moving up) or lowest bottom
    for (const DoubleAncestorDiagramBox* b : withBoxes) {
        const QRectF f = b->frame();
        const double value = movingUp ? f.y() + f.height() : f.y();
        auto [it, inserted] = columns.emplace(f.x(), value);
        if (!inserted)
            it->second = movingUp ? std::max(it->second, value) : std::min(it->second, value);
    }
    qint32 result = 0;
    for (const DoubleAncestorDiagramBox* a : boxes) {
        const QRectF fa = a->frame();
        for (auto it = columns.upper_bound(fa.x() - m_boxWidth); it != columns.end() && it->first - fa.x() < m_boxWidth;
             ++it) {
            if (movingUp)
                result = std::min(result, qint32(fa.y() - it->second));
            else
                result = std::max(result, qint32(fa.y() + fa.height() - it->second));
        }
    }
    return result;
}

void DoubleAncestorDiagramGenerator::alignAncestorsOfParentBox(DoubleAncestorDiagramBox* box, bool toLeft)
{
    const QList<DoubleAncestorDiagramBox*> ancestors = box->ancestorBoxes();
    if (ancestors.isEmpty()) {
        drainAutoreleasePoolIfNecessary();
        return;
    }
    for (DoubleAncestorDiagramBox* ancestor : ancestors)
        alignAncestorsOfParentBox(ancestor, toLeft);

    // Each ancestor goes below the trees of all earlier ones (comparing with the one before only
    // let a deeper tree two places back overlap).
    Contour earlier;
    for (qsizetype k = 0; k < ancestors.size(); ++k) {
        DoubleAncestorDiagramBox* ancestor = ancestors[k];
        const double width = ancestor->frame().width();
        const double dx = toLeft ? -(m_xSpacing + width) : m_xSpacing + width;
        Contour own;
        collectContour(ancestor, 0, own);
        const double dy = k == 0 ? 0.0 : double(requiredSpacing(own, earlier));
        ancestor->moveBoxAndSubBoxesBy(QPointF(dx, dy));
        for (Level& level : own) {
            level.minBottom += dy;
            level.maxTop += dy;
        }
        mergeContour(earlier, own);
    }

    const QRectF first = ancestors.first()->frame();
    const QRectF last = ancestors.last()->frame();
    const qint32 a = qint32(first.y() + first.height());
    const qint32 b = qint32(last.y());
    const qint32 c = a - (a - b) / 2;
    const QRectF f = box->frame();
    const QPointF delta(0, (f.y() + 0.5 * f.height()) - c);
    for (DoubleAncestorDiagramBox* ancestor : ancestors)
        ancestor->moveBoxAndSubBoxesBy(delta);
    drainAutoreleasePoolIfNecessary();
}

void DoubleAncestorDiagramGenerator::alignRootBoxAndSubBoxes()
{
    const qint32 n = qint32(m_childrenBoxes.size());
    const qint32 column = m_boxWidth + m_xSpacing;
    for (const QList<DoubleAncestorDiagramBox*>& parents : std::as_const(m_parentBoxArrays)) {
        if (DoubleAncestorDiagramBox* father = parents.value(0)) {
            father->moveBoxAndSubBoxesBy(QPointF(-(column * n) / 2 - m_boxWidth / 2, 0));
            alignAncestorsOfParentBox(father, true);
        }
        if (DoubleAncestorDiagramBox* mother = parents.value(1)) {
            mother->moveBoxAndSubBoxesBy(QPointF((column * n) / 2 + m_boxWidth / 2, 0));
            alignAncestorsOfParentBox(mother, false);
        }
    }

    QList<DoubleAncestorDiagramBox*> placed;
    for (const QList<DoubleAncestorDiagramBox*>& parents : std::as_const(m_parentBoxArrays)) {
        QSet<DoubleAncestorDiagramBox*> trees;
        for (DoubleAncestorDiagramBox* parent : parents) {
            if (parent)
                parent->addBoxAndAncestorBoxesToSet(trees);
        }
        const QList<DoubleAncestorDiagramBox*> own(trees.cbegin(), trees.cend());
        if (!placed.isEmpty()) {
            const qint32 c = collideBoxesByColumns(own, placed, true);
            for (DoubleAncestorDiagramBox* parent : parents) {
                if (parent)
                    parent->moveBoxAndSubBoxesBy(QPointF(0, m_ySpacing - c));
            }
        }
        placed.append(own);
    }

    for (qint32 i = 0; i < n; ++i) {
        const qint32 dx = column * i - ((n - 1) * column) / 2;
        m_childrenBoxes[i]->moveBoxAndSubBoxesBy(QPointF(dx, -2 * m_largestBoxHeight - m_ySpacing));
    }
}
