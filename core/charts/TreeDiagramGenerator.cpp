/*
 * Builds a chart of the persons linked to one person through parents, partners and children. The
 * build walks the records from that person, giving each person it meets one box and a level, one
 * higher for parents and one lower for children; it then arranges the levels in rows and last adds
 * the lines of each family. The steps share m_allBoxes, m_levels, m_boxOfPerson and m_families,
 * filled by the walk, and must run in this order: the rows need the finished box sizes and links,
 * and the lines need the final positions.
 */
#include "charts/TreeDiagramGenerator.h"

#include "charts/ChartRecordOrder.h"
#include "charts/DiagramConnectionLineObject.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"

#include <QMap>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

QString TreeDiagramBox::diagramClassName() const
{
    return QStringLiteral("TreeDiagramBox");
}

void TreeDiagramBox::clearLinks()
{
    // Only this side of each link goes; the other boxes still list this one until they are cleared
    // themselves, which boxForPerson does when a build first meets them.
    m_parentBoxes.clear();
    m_partnerBoxes.clear();
    m_childBoxes.clear();
}

// Partners of one row that move as a block: the layout changes only x, while the places of the
// boxes inside the block stay fixed.
struct TreeDiagramGenerator::Unit
{
    QList<TreeDiagramBox*> boxes; // left to right
    double width = 0;
    double x = 0; // left edge
};

namespace {


// Least-squares positions that keep the order and the minimum distances: left edges x_i with
// x_i >= x_{i-1} + width_{i-1} + gap, as close as possible to the wanted edges (weighted). Pool
// adjacent violators on the edges shifted by the widths before them.
std::vector<double> placeInOrder(const std::vector<double>& wanted, const std::vector<double>& weights,
                                 const std::vector<double>& widths, double gap)
{
    const size_t n = wanted.size();
    std::vector<double> offset(n, 0.0);
    for (size_t i = 1; i < n; ++i)
        offset[i] = offset[i - 1] + widths[i - 1] + gap;
    struct Block
    {
        double sum, weight;
        size_t count;
        double mean() const { return sum / weight; }
    };
    std::vector<Block> blocks;
    blocks.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        blocks.push_back({(wanted[i] - offset[i]) * weights[i], weights[i], 1});
        // Merging can lower the mean below that of the block before, so the test is repeated
        // backwards. Take wanted edges 0 and 10, widths of 100, a gap of 20 and equal weights: the
        // shifted edges 0 and -110 are out of order and merge to -55, which gives the results -55
        // and 65, each 55 off and exactly 120 apart.
        while (blocks.size() > 1 && blocks[blocks.size() - 2].mean() > blocks.back().mean()) {
            Block last = blocks.back();
            blocks.pop_back();
            blocks.back().sum += last.sum;
            blocks.back().weight += last.weight;
            blocks.back().count += last.count;
        }
    }
    std::vector<double> result(n);
    size_t i = 0;
    for (const Block& b : blocks) {
        const double m = b.mean();
        for (size_t k = 0; k < b.count; ++k, ++i)
            result[i] = m + offset[i];
    }
    return result;
}

} // namespace

EnabledEventIdentifiers TreeDiagramGenerator::enabledEventIdentifiers() const
{
    if (!m_enabledEventIdentifiers)
        return EnabledEventIdentifiers::all();
    return EnabledEventIdentifiers::only(*m_enabledEventIdentifiers);
}

QSet<QString> TreeDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("TreeDiagramBox"),
                                                    QStringLiteral("DiagramConnectionLineObject")};
}

std::optional<Error> TreeDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    // Emptied before the person is checked, so that a build without a person leaves no boxes of
    // the previous one in these lists.
    m_allBoxes.clear();
    m_levels.clear();
    m_boxOfPerson.clear();
    m_families.clear();
    m_rootBox = nullptr;
    if (!m_person)
        return genericNotEnoughDataError();
    m_rootBox = buildBoxAndSubboxesForPerson(m_person, 0, container);
    // boxForPerson configured and sized this box before it was marked as the root, so both are
    // done again; the layout reads its size next.
    m_rootBox->setIsRootPerson(true);
    m_rootBox->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    m_rootBox->scaleFitContent();
    alignRootBoxAndSubBoxes();
    buildConnectionLines(container);
    m_boxOfPerson.clear();
    return std::nullopt;
}

TreeDiagramBox* TreeDiagramGenerator::boxForPerson(Person* person, DiagramObjectsContainer* container)
{
    if (TreeDiagramBox* existing = m_boxOfPerson.value(person))
        return existing;
    auto* box = container->findDiagramObjectOfClass<TreeDiagramBox>(DiagramComparisonInfo(person),
                                                                    &usedObjectsWhileInnerGenerate());
    if (box) {
        // A box kept from an earlier build still has its old links, and may have been the root
        // then.
        box->clearLinks();
        box->setIsRootPerson(false);
    } else {
        auto created = std::make_shared<TreeDiagramBox>();
        container->addDiagramObject(created);
        created->setPerson(person);
        box = created.get();
    }
    m_allBoxes.append(box);
    m_boxOfPerson.insert(person, box);
    addToUsedObjects(box);
    box->setZPosition(10);
    box->setFrame(QRectF(0, 0, kBoxWidth, 24));
    box->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    box->scaleFitContent();
    return box;
}

TreeDiagramBox* TreeDiagramGenerator::buildBoxAndSubboxesForPerson(Person* start, int level, DiagramObjectsContainer* container)
{
    if (!start)
        return nullptr;
    // Breadth first, so that a level is the shortest way from the start person; iterative, so a
    // long network cannot overflow the stack. A person met again keeps the first level.
    QSet<Family*> familiesSeen;
    TreeDiagramBox* startBox = boxForPerson(start, container);
    m_levels.insert(startBox, level);
    std::deque<Person*> queue{start};
    QSet<Person*> expanded;
    auto reach = [&](Person* p, int l) {
        TreeDiagramBox* b = boxForPerson(p, container);
        if (!m_levels.contains(b)) {
            m_levels.insert(b, l);
            queue.push_back(p);
        }
        return b;
    };
    // A family is met from several of its members but must give its lines once; the list keeps the
    // order in which the families were met.
    auto noteFamily = [&](Family* family) {
        if (!familiesSeen.contains(family)) {
            familiesSeen.insert(family);
            m_families.append(family);
        }
    };
    while (!queue.empty()) {
        Person* p = queue.front();
        queue.pop_front();
        if (expanded.contains(p))
            continue;
        expanded.insert(p);
        TreeDiagramBox* box = m_boxOfPerson.value(p);
        const int l = m_levels.value(box);
        for (ChildRelation* relation : ChartRecordOrder::childRelationsOfPerson(p)) {
            Family* family = relation->family();
            if (!family)
                continue;
            noteFamily(family);
            for (Person* parent : {family->man(), family->woman()}) {
                if (!parent)
                    continue;
                // Both directions are linked, and doubles are dropped by addOnce, so the same pair
                // can be met again from the parent's side.
                TreeDiagramBox* parentBox = reach(parent, l + 1);
                box->addParentBox(parentBox);
                parentBox->addChildBox(box);
            }
        }
        for (Family* family : ChartRecordOrder::familiesWithPersonAsParent(p)) {
            noteFamily(family);
            if (Person* partner = family->partnerForPerson(p); partner && partner != p) {
                TreeDiagramBox* partnerBox = reach(partner, l);
                box->addPartnerBox(partnerBox);
                partnerBox->addPartnerBox(box);
            }
            // Siblings come in this way, when the walk reaches their parent: the start person has
            // level 0, the parent 1, and the parent's other children 0 again.
            for (ChildRelation* relation : ChartRecordOrder::childRelationsOfFamily(family)) {
                Person* child = relation->child();
                if (!child || child == p)
                    continue;
                TreeDiagramBox* childBox = reach(child, l - 1);
                box->addChildBox(childBox);
                childBox->addParentBox(box);
            }
        }
        drainAutoreleasePoolIfNecessary();
    }
    return startBox;
}

void TreeDiagramGenerator::alignRootBoxAndSubBoxes()
{
    // Rows from the top (highest level) down; boxes in traversal order.
    QMap<int, QList<TreeDiagramBox*>> byLevel;
    // The map is read in ascending order, so the negated level puts level 2 (key -2) above level
    // 0.
    for (TreeDiagramBox* box : std::as_const(m_allBoxes))
        byLevel[-m_levels.value(box)].append(box);

    std::vector<std::unique_ptr<Unit>> units;
    std::vector<std::vector<Unit*>> rows;
    QHash<const TreeDiagramBox*, Unit*> unitOf;
    QHash<const TreeDiagramBox*, double> offsetInUnit;
    for (auto it = byLevel.cbegin(); it != byLevel.cend(); ++it) {
        const int level = -it.key();
        std::vector<Unit*> row;
        for (TreeDiagramBox* first : it.value()) {
            if (unitOf.contains(first))
                continue;
            // The partners of one row as one block: a walk from an end of the partner chain.
            QList<TreeDiagramBox*> component{first};
            QSet<TreeDiagramBox*> inComponent{first};
            // The list grows while it is read by index, until no partner of the row is left out. A
            // partner with another level stays outside the block.
            for (qsizetype i = 0; i < component.size(); ++i) {
                for (TreeDiagramBox* partner : component[i]->partnerBoxes()) {
                    if (m_levels.value(partner) == level && !inComponent.contains(partner) && !unitOf.contains(partner)) {
                        inComponent.insert(partner);
                        component.append(partner);
                    }
                }
            }
            auto inRowPartners = [&](TreeDiagramBox* b) {
                int n = 0;
                for (TreeDiagramBox* partner : b->partnerBoxes())
                    n += inComponent.contains(partner) ? 1 : 0;
                return n;
            };
            // Starting at an end puts a person with two partners between them: that person has two
            // partners in the row and each partner has one, so the walk starts at a partner. In a
            // ring nobody has fewer than two, and the first box serves.
            TreeDiagramBox* end = first;
            for (TreeDiagramBox* b : std::as_const(component)) {
                if (inRowPartners(b) <= 1) {
                    end = b;
                    break;
                }
            }
            auto unit = std::make_unique<Unit>();
            QSet<TreeDiagramBox*> walked;
            std::vector<TreeDiagramBox*> stack{end};
            while (!stack.empty()) {
                TreeDiagramBox* b = stack.back();
                stack.pop_back();
                if (walked.contains(b))
                    continue;
                walked.insert(b);
                unit->boxes.append(b);
                const auto& partners = b->partnerBoxes();
                for (auto p = partners.crbegin(); p != partners.crend(); ++p) {
                    if (inComponent.contains(*p) && !walked.contains(*p))
                        stack.push_back(*p);
                }
            }
            double x = 0;
            for (TreeDiagramBox* b : std::as_const(unit->boxes)) {
                unitOf.insert(b, unit.get());
                offsetInUnit.insert(b, x);
                x += b->frame().width() + kHorizontalGap;
            }
            // x ends with one gap too many: with a gap of 20, two boxes of 100 bring it to 240,
            // and the block is 220 wide.
            unit->width = x - kHorizontalGap;
            row.push_back(unit.get());
            units.push_back(std::move(unit));
        }
        // A first packing from the left. placeRow reads the centres of boxes in other rows, so
        // these need positions before the first sweep.
        double x = 0;
        for (Unit* u : row) {
            u->x = x;
            x += u->width + kHorizontalGap;
        }
        rows.push_back(std::move(row));
    }

    auto centreOf = [&](const TreeDiagramBox* b) {
        const Unit* u = unitOf.value(b);
        return u->x + offsetInUnit.value(b) + b->frame().width() / 2;
    };
    // One row placed after its neighbours in the row above (parents) or below (children): ordered by
    // the mean centre of those neighbours, then as close to them as the order and gaps allow.
    auto placeRow = [&](std::vector<Unit*>& row, bool byParents, bool reorder) {
        const size_t n = row.size();
        std::vector<double> wanted(n), weights(n), widths(n), centre(n);
        for (size_t i = 0; i < n; ++i) {
            Unit* u = row[i];
            double sum = 0;
            int count = 0;
            for (TreeDiagramBox* b : std::as_const(u->boxes)) {
                // Each link asks for the left edge that would bring this box exactly under or over
                // the other one. With its centre 50 into the block and parents centred at 200 and
                // 300 these are 150 and 250, so the block wants 200.
                const double own = offsetInUnit.value(b) + b->frame().width() / 2;
                for (TreeDiagramBox* other : byParents ? b->parentBoxes() : b->childBoxes()) {
                    sum += centreOf(other) - own;
                    ++count;
                }
            }
            // A block without links wants to stay where it is, but its small weight lets linked
            // blocks push it aside; a block with more links yields less.
            wanted[i] = count ? sum / count : u->x;
            weights[i] = count ? double(count) : 0.01;
            centre[i] = wanted[i] + u->width / 2;
        }
        if (reorder) {
            std::vector<size_t> order(n);
            for (size_t i = 0; i < n; ++i)
                order[i] = i;
            // Sorted by centre, so that blocks of different widths compare fairly; ties keep their
            // order. The wanted edges and weights must follow the same order, and the widths are
            // read only afterwards, from the new row.
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return centre[a] < centre[b]; });
            std::vector<Unit*> sortedRow(n);
            std::vector<double> w2(n), g2(n);
            for (size_t i = 0; i < n; ++i) {
                sortedRow[i] = row[order[i]];
                w2[i] = wanted[order[i]];
                g2[i] = weights[order[i]];
            }
            row = std::move(sortedRow);
            wanted = std::move(w2);
            weights = std::move(g2);
        }
        for (size_t i = 0; i < n; ++i)
            widths[i] = row[i]->width;
        const std::vector<double> xs = placeInOrder(wanted, weights, widths, kHorizontalGap);
        for (size_t i = 0; i < n; ++i)
            row[i]->x = xs[i];
    };
    constexpr int kSweeps = 4;
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        for (size_t r = 1; r < rows.size(); ++r)
            placeRow(rows[r], true, true);
        // Going down, the first row is skipped because it has no row above; going up, the last
        // one. With three rows this loop places rows 1 and 0, and with a single row it does not
        // run.
        for (size_t r = rows.size(); r-- > 1;)
            placeRow(rows[r - 1], false, true);
        drainAutoreleasePoolIfNecessary();
    }
    // Last: children as centred under their parents as the order allows.
    for (size_t r = 1; r < rows.size(); ++r)
        placeRow(rows[r], true, false);

    double bottom = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        double height = 0;
        for (Unit* u : rows[r]) {
            for (TreeDiagramBox* b : std::as_const(u->boxes))
                height = std::max(height, b->frame().height());
        }
        // y falls from row to row: the upper edge of a row, bottom plus height, lies one gap under
        // the bottom of the row before. Shorter boxes hang from that edge: a box 24 high in a row
        // of 40 gets a y 16 above the bottom.
        bottom = r == 0 ? 0 : bottom - kVerticalGap - height;
        for (Unit* u : rows[r]) {
            for (TreeDiagramBox* b : std::as_const(u->boxes)) {
                const QRectF f = b->frame();
                // Only the edge of the block is rounded, so that the gaps inside it stay exact.
                b->setFrame(QRectF(std::round(u->x) + offsetInUnit.value(b), bottom + (height - f.height()), f.width(),
                                   f.height()));
            }
        }
    }
}

void TreeDiagramGenerator::addLine(const QList<BaseDiagramObject*>& from, const QList<BaseDiagramObject*>& to,
                                   qint32 fromMode, qint32 toMode, DiagramObjectsContainer* container)
{
    // A line is found again by the boxes at its ends, so a found one needs only its modes and
    // configuration refreshed.
    auto* line = container->findDiagramObjectOfClass<DiagramConnectionLineObject>(
        DiagramConnectionLineObject::comparisonInfoFor(from, to), &usedObjectsWhileInnerGenerate());
    if (!line) {
        auto created = std::make_shared<DiagramConnectionLineObject>();
        container->addDiagramObject(created);
        created->setFromObjects(from);
        created->setToObjects(to);
        line = created.get();
    }
    line->setFromObjectConnectionPointMode(fromMode);
    line->setToObjectConnectionPointMode(toMode);
    line->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
    addToUsedObjects(line);
}

void TreeDiagramGenerator::buildConnectionLines(DiagramObjectsContainer* container)
{
    for (Family* family : std::as_const(m_families)) {
        QList<TreeDiagramBox*> parents;
        for (Person* parent : {family->man(), family->woman()}) {
            if (TreeDiagramBox* b = parent ? m_boxOfPerson.value(parent) : nullptr; b && !parents.contains(b))
                parents.append(b);
        }
        if (parents.size() == 2) {
            // The two modes are fixed to the from and to ends, so the left box has to come first.
            if (parents[1]->frame().x() < parents[0]->frame().x())
                std::swap(parents[0], parents[1]);
            addLine({parents[0]}, {parents[1]}, 1, 0, container);
        }
        QList<BaseDiagramObject*> children;
        for (ChildRelation* relation : ChartRecordOrder::childRelationsOfFamily(family)) {
            if (TreeDiagramBox* b = relation->child() ? m_boxOfPerson.value(relation->child()) : nullptr;
                b && !children.contains(b) && !parents.contains(b))
                children.append(b);
        }
        // One line object joins the parents, or the single known one, to the children that have a
        // box. A couple without children has only the line between them.
        if (!parents.isEmpty() && !children.isEmpty())
            addLine(QList<BaseDiagramObject*>(parents.cbegin(), parents.cend()), children, 3, 4, container);
    }
}
