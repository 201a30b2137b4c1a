/*
 * Builds a genogram: boxes for a person, for ancestors up to a number of generations and for their
 * brothers and sisters, joined by connection lines. The work runs in two passes. The first walks
 * up the families recursively, finds or creates the boxes and records parents and siblings on
 * them; the second reads those lists and moves the boxes into place. The largest box height
 * gathered in the first pass sets the row distance in the second, so the layout has to wait until
 * the last box is fitted.
 */
#include "charts/GenogramDiagramGenerator.h"

#include "charts/ChartRecordOrder.h"
#include "charts/DiagramConnectionLineObject.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the order of the child relations, which later decides how the parents stand from left to
// right. A family listed twice counts once.
QList<Family*> parentFamilies(const Person* person)
{
    QList<Family*> families;
    for (ChildRelation* relation : ChartRecordOrder::childRelationsOfPerson(person)) {
        if (Family* family = relation->family(); family && !families.contains(family))
            families.append(family);
    }
    return families;
}

double rightEdge(const GenogramDiagramPersonObject* box)
{
    return box->frame().x() + box->frame().width();
}

} // namespace

EnabledEventIdentifiers GenogramDiagramGenerator::enabledEventIdentifiers() const
{
    if (!m_enabledEventIdentifiers)
        return EnabledEventIdentifiers::all();
    // A set that is present but empty still ends here, so it is not the same as no set.
    return EnabledEventIdentifiers::only(*m_enabledEventIdentifiers);
}

QSet<QString> GenogramDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("GenogramDiagramPersonObject"),
                                                    QStringLiteral("DiagramConnectionLineObject")};
}

GenogramDiagramPersonObject* GenogramDiagramGenerator::boxForPerson(Person* person, DiagramObjectsContainer* container)
{
    auto* box = container->findDiagramObjectOfClass<GenogramDiagramPersonObject>(DiagramComparisonInfo(person),
                                                                                 &usedObjectsWhileInnerGenerate());
    if (box) {
        // A found box may carry the links and the root mark of an earlier run; left in place, the
        // layout would follow those old links.
        box->parentBoxes().clear();
        box->brothersAndSistersBoxes().clear();
        box->setIsRootPerson(false);
    } else {
        auto created = std::make_shared<GenogramDiagramPersonObject>();
        container->addDiagramObject(created);
        created->setPerson(person);
        box = created.get();
    }
    addToUsedObjects(box);
    return box;
}

void GenogramDiagramGenerator::configureAndFit(GenogramDiagramPersonObject* box)
{
    box->setZPosition(100);
    // The layout pass counts on boxes starting at (0, 0), so a reused box must lose its old
    // position here.
    box->setFrame(QRectF(0, 0, 250, 32));
    box->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    box->scaleFitContent();
    m_largestHeightOfBoxes = std::max(m_largestHeightOfBoxes, qint32(box->frame().height()));
}

std::optional<Error> GenogramDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    if (!m_person) {
        m_rootBox = nullptr;
        return genericNotEnoughDataError();
    }
    m_largestHeightOfBoxes = 0;
    m_rootBox = boxForPerson(m_person, container);
    m_rootBox->setPedigreeRangeMinimum(0.0f);
    m_rootBox->setPedigreeRangeMaximum(1.0f);
    m_rootBox->setIsRootPerson(true);
    m_rootBox->setGeneration(0);
    configureAndFit(m_rootBox);
    QSet<Person*> traversed{m_person};
    buildParentsAndSubParentsForBox(m_rootBox, container, 0, traversed);
    alignRootBoxAndSubBoxes();
    return std::nullopt;
}

void GenogramDiagramGenerator::buildParentsAndSubParentsForBox(GenogramDiagramPersonObject* box,
                                                               DiagramObjectsContainer* container, qint32 level,
                                                               QSet<Person*>& traversedPersons)
{
    // The root is level 0, so a limit of 1 gives the parents and no more. The limit also ends the
    // recursion if the records make someone their own ancestor.
    if (level >= m_generations || !box->person())
        return;
    const QList<Family*> families = parentFamilies(box->person());
    // Counted in advance, because the share of the pedigree range depends on the number of
    // different parents over all families. Two parents split 0 to 1 at 0.5, and the two parents of
    // the first then get 0 to 0.25 and 0.25 to 0.5.
    QSet<Person*> distinctParents;
    for (Family* family : families) {
        for (Person* parent : {family->man(), family->woman()}) {
            if (parent)
                distinctParents.insert(parent);
        }
    }
    const float minimum = box->pedigreeRangeMinimum();
    const float maximum = box->pedigreeRangeMaximum();
    const float step = distinctParents.isEmpty() ? 0.0f : (maximum - minimum) / float(distinctParents.size());
    qint32 k = 0;
    QSet<Person*> handled;
    for (Family* family : families) {
        QList<BaseDiagramObject*> parentList;
        QList<BaseDiagramObject*> childList{box};
        for (Person* parent : {family->man(), family->woman()}) {
            if (!parent || handled.contains(parent))
                continue;
            handled.insert(parent);
            traversedPersons.insert(parent);
            GenogramDiagramPersonObject* parentBox = boxForPerson(parent, container);
            parentBox->setGeneration(level + 1);
            parentBox->setPedigreeRangeMinimum(minimum + float(k) * step);
            parentBox->setPedigreeRangeMaximum(minimum + float(k + 1) * step);
            ++k;
            parentList.append(parentBox);
            configureAndFit(parentBox);
            if (!box->parentBoxes().contains(parentBox))
                box->parentBoxes().append(parentBox);
            buildParentsAndSubParentsForBox(parentBox, container, level + 1, traversedPersons);
        }
        for (ChildRelation* relation : ChartRecordOrder::childRelationsOfFamily(family)) {
            Person* child = relation->child();
            if (!child || child == box->person())
                continue;
            traversedPersons.insert(child);
            GenogramDiagramPersonObject* childBox = boxForPerson(child, container);
            // Brothers and sisters take over the generation and range of the box, and the
            // recursion does not go on from them.
            childBox->setGeneration(level);
            childBox->setPedigreeRangeMinimum(minimum);
            childBox->setPedigreeRangeMaximum(maximum);
            childList.append(childBox);
            configureAndFit(childBox);
            if (!box->brothersAndSistersBoxes().contains(childBox))
                box->brothersAndSistersBoxes().append(childBox);
        }
        if (!parentList.isEmpty()) {
            // A line that already exists is found by the boxes it joins, so its ends need setting
            // only when it is new.
            auto* line = container->findDiagramObjectOfClass<DiagramConnectionLineObject>(
                DiagramConnectionLineObject::comparisonInfoFor(childList, parentList));
            if (!line) {
                auto created = std::make_shared<DiagramConnectionLineObject>();
                container->addDiagramObject(created);
                created->setFromObjects(childList);
                created->setToObjects(parentList);
                created->setFromObjectConnectionPointMode(4);
                created->setToObjectConnectionPointMode(3);
                line = created.get();
            }
            line->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
            addToUsedObjects(line);
        }
        drainAutoreleasePoolIfNecessary();
    }
}

void GenogramDiagramGenerator::alignRootBoxAndSubBoxes()
{
    if (m_rootBox)
        alignParentsAndBrothersSistersOfBox(m_rootBox);
}

void GenogramDiagramGenerator::alignParentsAndBrothersSistersOfBox(GenogramDiagramPersonObject* box)
{
    // The groups of the parents have to be laid out first, as the spacing between them is measured
    // from their frames.
    for (GenogramDiagramPersonObject* parent : std::as_const(box->parentBoxes()))
        alignParentsAndBrothersSistersOfBox(parent);

    const QDateTime own = box->person() ? box->person()->birthDateAsDate() : QDateTime();
    QList<GenogramDiagramPersonObject*> younger, older, undated;
    for (GenogramDiagramPersonObject* sibling : std::as_const(box->brothersAndSistersBoxes())) {
        const QDateTime date = sibling->person() ? sibling->person()->birthDateAsDate() : QDateTime();
        // Someone with the same birth date counts as younger. If the box itself has no date, the
        // dated siblings all land in `older`.
        if (!date.isValid())
            undated.append(sibling);
        else if (own.isValid() && own <= date)
            younger.append(sibling);
        else
            older.append(sibling);
    }
    // Reads the person unchecked: a sibling without one has no valid date and went into `undated`,
    // which is not sorted.
    auto dateOf = [](const GenogramDiagramPersonObject* b) { return b->person()->birthDateAsDate(); };
    // Both lists begin with the sibling nearest in age, who so ends up next to the box: younger
    // ones to the left, older ones to the right, undated ones beyond those.
    std::stable_sort(younger.begin(), younger.end(), [&](auto* a, auto* b) { return dateOf(a) < dateOf(b); });
    std::stable_sort(older.begin(), older.end(), [&](auto* a, auto* b) { return dateOf(b) < dateOf(a); });
    const QPointF origin = box->frame().topLeft();
    double x = origin.x();
    for (GenogramDiagramPersonObject* sibling : std::as_const(younger)) {
        // With the box at 0, a spacing of 20 and a width of 100, x becomes -120 and the sibling
        // ends at -20. As it starts at (0, 0), the offset equals its target.
        x -= m_xSpacing + sibling->frame().width();
        sibling->moveBoxAndSubBoxesBy(QPointF(x, origin.y()));
    }
    x = rightEdge(box) + m_xSpacing;
    for (const auto* group : {&older, &undated}) {
        for (GenogramDiagramPersonObject* sibling : *group) {
            sibling->moveBoxAndSubBoxesBy(QPointF(x, origin.y()));
            x += m_xSpacing + sibling->frame().width();
        }
    }

    const QList<GenogramDiagramPersonObject*>& parents = box->parentBoxes();
    if (!parents.isEmpty()) {
        // One height serves for all rows, so that the rows of different branches line up.
        const double dy = m_largestHeightOfBoxes + m_ySpacing;
        for (qsizetype i = 0; i < parents.size(); ++i) {
            const double dx = i == 0 ? 0 : requiredXSpacingBetweenBox1(parents[i - 1], parents[i]);
            parents[i]->moveBoxAndSubBoxesBy(QPointF(dx, dy));
        }
        // Centres the row of parents on the box, from the left edge of the first to the right edge
        // of the last. Parents from 0 to 520 have their centre at 260; for a box from 0 to 250 the
        // shift is 125 - 260 = -135.
        const int x0 = int(parents.first()->frame().x());
        const int x1 = int(rightEdge(parents.last()));
        const int centre = x0 + (x1 - x0) / 2;
        const double shift = std::trunc(box->frame().x() + box->frame().width() * 0.5 - centre);
        for (GenogramDiagramPersonObject* parent : parents)
            parent->moveBoxAndSubBoxesBy(QPointF(shift, 0));
    }
    drainAutoreleasePoolIfNecessary();
}

// Gives the offset that the group of box 2 needs to clear that of box 1, and 0 if it is clear
// already. If a box of the first ends at 250 and one of the second begins at -120, a spacing of 20
// asks for 390, which puts the latter at 270.
qint32 GenogramDiagramGenerator::requiredXSpacingBetweenBox1(const GenogramDiagramPersonObject* box1,
                                                              const GenogramDiagramPersonObject* box2) const
{
    QList<const GenogramDiagramPersonObject*> group1(box1->brothersAndSistersBoxes().cbegin(),
                                                     box1->brothersAndSistersBoxes().cend());
    group1.append(box1);
    QList<const GenogramDiagramPersonObject*> group2(box2->brothersAndSistersBoxes().cbegin(),
                                                     box2->brothersAndSistersBoxes().cend());
    group2.append(box2);
    qint32 required = 0;
    for (const auto* a : std::as_const(group1)) {
        for (const auto* b : std::as_const(group2))
            required = std::max(required, qint32(rightEdge(a) - b->frame().x() + m_xSpacing));
    }
    // Goes on generation by generation, since boxes of the same generation share a row, and the
    // largest demand wins. A branch without further parents ends the comparison.
    for (const auto* p1 : box1->parentBoxes()) {
        for (const auto* p2 : box2->parentBoxes())
            required = std::max(required, requiredXSpacingBetweenBox1(p1, p2));
    }
    return required;
}
