// The 3D tree's walks run on explicit stacks so that deep databases cannot overflow the stack. Here
// they are held against plain recursive versions of the same rules, on random small families, and
// run over a line of 20,000 generations; and a layout is stopped at a known point of its second tree.
#include "VirtualTreeFixture.h"

#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Without a generator every box is marked. With one, each box stays unmarked with a chance of one
// in four. One number is drawn per person box in mesh order, so the same seed over the same view
// gives the same marks; the layout comparison depends on that.
void markBoxes(VirtualTree_3DView& view, std::mt19937* random = nullptr)
{
    for (const auto& object : view.meshObjects())
        if (auto* b = dynamic_cast<VirtualTree_Person*>(object.get()))
            b->setShouldBeAlignedAndMadeVisible(!random || (*random)() % 4 != 0);
}

// Keeps the order of meshObjects(). The graph test compares this list by index with the order in
// which the recursion creates its boxes, so it must not be sorted or filtered further.
QList<VirtualTree_Person*> boxesOf(const VirtualTree_3DView& view)
{
    QList<VirtualTree_Person*> boxes;
    for (const auto& object : view.meshObjects())
        if (auto* b = dynamic_cast<VirtualTree_Person*>(object.get()))
            boxes.append(b);
    return boxes;
}

QString sortName(const Person* p)
{
    return p->valueForKeyPath(QStringLiteral("cached_fullNameForSorting")).toString();
}

// The object graph as the plain recursion builds it: boxes in creation order and nodes as
// (super box, man, woman, children), all as persons.
class RecursiveGraph
{
public:
    struct Box
    {
        const Person* person;
        const Person* super;
        // Counted from the start person of the tree, who has 0: partners and siblings share the
        // number, children add one and parents subtract one.
        int generation;
        bool operator==(const Box&) const = default;
    };
    struct Node
    {
        // The person from whom the walk reached this family. A man or woman is null when the
        // family has none, or when that person already had a box before this node was made.
        const Person* super;
        const Person* man;
        const Person* woman;
        QList<const Person*> children;
        bool operator==(const Node&) const = default;
    };

    // Each person not reached from an earlier one starts a new tree at generation 0 without a
    // super box. The order of the list therefore decides which persons become starts, and with
    // that all generations and super boxes below them.
    void build(const QList<Person*>& sortedPersons)
    {
        for (Person* p : sortedPersons) {
            if (m_used.contains(p))
                continue;
            generate(p, nullptr, 0);
            subBoxes(p);
        }
    }

    std::vector<Box> boxes;
    std::vector<Node> nodes;

private:
    // A person gets at most one box: the first call wins and fixes super box and generation. False
    // for null or an already placed person, which the callers use both to leave that person out of
    // the node and to end the recursion on cycles.
    bool generate(const Person* p, const Person* super, int generation)
    {
        if (!p || m_used.contains(p))
            return false;
        m_used.insert(p);
        m_generation[p] = generation;
        boxes.push_back({p, super, generation});
        return true;
    }

    void subBoxes(Person* p)
    {
        const int g = m_generation.value(p);
        QList<Family*> asPartner = p->familiesWithPersonAsParent();
        // Families are taken by the woman's full name, and one without a woman compares as an
        // empty string, so it comes before the named ones. The stable sort keeps the given order
        // for equal names.
        std::stable_sort(asPartner.begin(), asPartner.end(), [](const Family* a, const Family* b) {
            return QString::compare(a->woman() ? a->woman()->fullName() : QString(),
                                    b->woman() ? b->woman()->fullName() : QString())
                < 0;
        });
        for (Family* f : asPartner) {
            Person* partner = f->partnerForPerson(p);
            // The partner is boxed before the children, and all children of the family before any
            // of them is followed. This gives the creation order partner, child, child, and only
            // then their own relatives.
            const bool newPartner = generate(partner, p, g);
            QList<Person*> children;
            for (Person* child : f->allChildsInFamily())
                if (generate(child, p, g + 1))
                    children.append(child);
            // A family that brings nobody new gets no node. This happens when the recursion
            // arrives at a couple again from the partner's side: partner and children all have
            // boxes by then.
            if (newPartner || !children.isEmpty()) {
                Node node{p, nullptr, nullptr, {}};
                // The side is chosen by the partner's sex alone, not by that of p. With no
                // partner, p goes into the woman's place.
                const bool pIsMan = partner && partner->isFemale();
                (pIsMan ? node.man : node.woman) = p;
                if (newPartner)
                    (pIsMan ? node.woman : node.man) = partner;
                node.children = QList<const Person*>(children.begin(), children.end());
                nodes.push_back(node);
            }
            // Only newly boxed persons are followed. One that had a box already was, or still is
            // being, walked from the place where it was first created.
            if (newPartner)
                subBoxes(partner);
            for (Person* child : children)
                subBoxes(child);
        }
        // The families in which p is a child come after all those in which p is a partner. A
        // relative who can be reached both ways is thus boxed on the partner side.
        for (Family* f : p->familiesWithPersonAsChild()) {
            if (!f->man() && !f->woman())
                continue;
            const bool man = generate(f->man(), p, g - 1);
            const bool woman = generate(f->woman(), p, g - 1);
            // If neither parent is new the whole family is passed over, siblings included; they
            // are not boxed from here.
            if (!man && !woman)
                continue;
            // p is put first, ahead of the sorted siblings. The layout relies on this: it
            // recognises the node that holds a box's own parents by that box being its first
            // child.
            Node node{p, man ? f->man() : nullptr, woman ? f->woman() : nullptr, {p}};
            QList<Person*> siblings = f->allChildsInFamily();
            siblings.removeAll(p);
            std::stable_sort(siblings.begin(), siblings.end(),
                             [](const Person* a, const Person* b) { return QString::compare(sortName(a), sortName(b)) < 0; });
            QList<Person*> newSiblings;
            // Siblings get p as their super box, not a parent, so moving p later carries them and
            // the parents along.
            for (Person* s : siblings)
                if (generate(s, p, g)) {
                    newSiblings.append(s);
                    node.children.append(s);
                }
            nodes.push_back(node);
            if (man)
                subBoxes(f->man());
            if (woman)
                subBoxes(f->woman());
            for (Person* s : newSiblings)
                subBoxes(s);
        }
    }

    QSet<const Person*> m_used;
    QHash<const Person*, int> m_generation;
};

// The layout as plain recursion, rule by rule, on the view's graph; it moves the boxes' targets.
class RecursiveLayout
{
public:
    // Distances and mode are copied here, so they must be set on the view before this object is
    // made.
    explicit RecursiveLayout(VirtualTree_3DView& view)
        : m_view(view), m_pd(view.parentsDistance()), m_cd(view.childsDistance()), m_mode(view.alignmentMode())
    {
    }

    void align()
    {
        float minX = 0, maxX = 0;
        const QList<VirtualTree_Person*>& starts = m_view.startBoxes();
        for (qsizetype i = 0; i < starts.size(); ++i) {
            VirtualTree_Person* start = starts[i];
            // A later tree is first put at the right edge of the one before, aligned there and
            // measured, and only then shifted to leave the gap. Example with a parents distance of
            // 3: the first tree ends at 2, so the next start goes to 2; its father lands at 0.5
            // and its left edge at 0. The shift is 2 - 0 + 3 = 5, which brings the start to 7.
            if (i > 0)
                move(start, {maxX, 0, 0});
            alignForBox(start);
            const GLEngineCube size = measure(start);
            const float previousMax = maxX;
            minX = size.start.x;
            maxX = size.end.x;
            if (i > 0) {
                const float delta = previousMax - minX + m_pd;
                move(start, {delta, 0, 0});
                // The edges follow the shift, because maxX is where the next tree is put.
                minX += delta;
                maxX += delta;
            }
        }
    }

private:
    // Marks a map cell into which nothing was recorded. The first value replaces it instead of
    // being compared with it, and comparisons skip rows or cells where either side still holds it.
    static constexpr float Empty = 1024.0f;
    using Nodes = QSet<VirtualTree_Node*>;

    static bool marked(const VirtualTree_Person* b) { return b && b->shouldBeAlignedAndMadeVisible(); }

    // With larger set the cell keeps the greatest value, used for the side whose far edge counts;
    // otherwise the smallest, for the side that has to be moved away.
    static void update(float& cell, float value, bool larger)
    {
        cell = cell == Empty ? value : larger ? std::max(cell, value) : std::min(cell, value);
    }

    // The largest overlap over all cells that both sides filled. It starts at 0, so sides that
    // already clear each other give 0 and are not pulled together. Left 2 against right 0 gives 2;
    // left 0 against right 5 gives 0.
    static float compare(const std::vector<float>& left, const std::vector<float>& right)
    {
        float result = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != Empty && right[i] != Empty)
                result = std::max(result, left[i] - right[i]);
        return result;
    }

    // Shifts the box and everything that hangs below it through sub boxes. Alignment steps add to
    // the current target instead of setting it, so the targets must be reset before a new layout.
    void move(VirtualTree_Person* b, const GLEngineVertex& v)
    {
        GLEngineVertex& t = b->targetPosition();
        t = {t.x + v.x, t.y + v.y, t.z + v.z};
        for (VirtualTree_Person* sub : b->subBoxes())
            move(sub, v);
    }

    void unite(VirtualTree_Person* b, GLEngineCube& cube)
    {
        const GLEngineVertex p = b->targetPosition();
        cube.start = {std::min(cube.start.x, p.x - 0.5f), std::min(cube.start.y, p.y - 0.5f), std::min(cube.start.z, p.z - 0.5f)};
        cube.end = {std::max(cube.end.x, p.x + 0.5f), std::max(cube.end.y, p.y + 0.5f), std::max(cube.end.z, p.z + 0.5f)};
        for (VirtualTree_Person* sub : b->subBoxes())
            unite(sub, cube);
    }

    GLEngineCube measure(VirtualTree_Person* b)
    {
        const GLEngineVertex p = b->targetPosition();
        // Starts from the box's own extent of half a unit to each side, not from zero, so a tree
        // standing away from the origin is not stretched to include it.
        GLEngineCube cube{{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}};
        unite(b, cube);
        return cube;
    }

    // The node with the box's parents is preferred, and a family of its own is used only without
    // one. Null means a person without any node, who then stays where the caller put them.
    static VirtualTree_Node* firstNode(VirtualTree_Person* b)
    {
        if (!b->nodesAsChild().isEmpty())
            return b->nodesAsChild().first();
        return b->nodesAsParent().isEmpty() ? nullptr : b->nodesAsParent().first();
    }

    void alignForBox(VirtualTree_Person* b)
    {
        VirtualTree_Node* first = firstNode(b);
        if (!first)
            return;
        // The passes run in this order because each reads the targets left by the one before:
        // several marriages are spread from the places the parents pass gave, and depth is
        // measured on the final x and y. Each pass has its own visited set, so all three walk the
        // whole marked tree.
        Nodes parents, marriages, children;
        QSet<VirtualTree_Person*> marriageBoxes;
        parentsWalk(first, parents);
        marriagesWalk(first, marriages, marriageBoxes);
        childrenWalk(first, children);
    }

    void parentsWalk(VirtualTree_Node* n, Nodes& visited)
    {
        if (visited.contains(n))
            return;
        // Entered before any recursion, so that a loop of relatives ends here instead of running
        // round forever.
        visited.insert(n);
        // The partners' other families and then their ancestors are aligned before this node,
        // since the distance between man and woman is measured on the ancestors' targets. The
        // children's families follow after it. An unmarked box is not walked through.
        for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
            if (marked(p))
                for (VirtualTree_Node* other : p->nodesAsParent())
                    if (other != n)
                        parentsWalk(other, visited);
        for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
            if (marked(p))
                for (VirtualTree_Node* other : p->nodesAsChild())
                    parentsWalk(other, visited);
        alignParentsInNode(n);
        for (VirtualTree_Person* c : n->childBoxes())
            if (marked(c))
                for (VirtualTree_Node* other : c->nodesAsParent())
                    parentsWalk(other, visited);
    }

    void marriagesWalk(VirtualTree_Node* n, Nodes& visited, QSet<VirtualTree_Person*>& boxes)
    {
        if (visited.contains(n))
            return;
        visited.insert(n);
        // Opposite order to the parents pass: the families of the children are spread before the
        // parents' marriages are, so that the widths below are settled when they are measured.
        for (VirtualTree_Person* c : n->childBoxes())
            if (marked(c))
                for (VirtualTree_Node* other : c->nodesAsParent())
                    marriagesWalk(other, visited, boxes);
        // A person with several marriages is met in several nodes. The separate set of boxes makes
        // sure the marriages are spread once, as a second run would add the same shifts again.
        for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
            if (p && !boxes.contains(p)) {
                boxes.insert(p);
                alignMultipleMarriages(p);
            }
        for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
            if (marked(p))
                for (VirtualTree_Node* other : p->nodesAsParent())
                    if (other != n)
                        marriagesWalk(other, visited, boxes);
        for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
            if (marked(p))
                for (VirtualTree_Node* other : p->nodesAsChild())
                    marriagesWalk(other, visited, boxes);
    }

    void childrenWalk(VirtualTree_Node* n, Nodes& visited)
    {
        if (visited.contains(n))
            return;
        visited.insert(n);
        // Descendants first: the depth that a child's family takes up must be known before that
        // child is moved behind its siblings. Ancestors and other marriages follow after this
        // node.
        for (VirtualTree_Person* c : n->childBoxes())
            if (marked(c))
                for (VirtualTree_Node* other : c->nodesAsParent())
                    childrenWalk(other, visited);
        alignChildrenInNode(n);
        for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
            if (marked(p))
                for (VirtualTree_Node* other : p->nodesAsChild())
                    childrenWalk(other, visited);
        for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
            if (marked(p))
                for (VirtualTree_Node* other : p->nodesAsParent())
                    childrenWalk(other, visited);
    }

    // Parents.

    int startRow(VirtualTree_Person* b) const { return int(392 - b->targetPosition().y / m_cd); }

    // False means the row is outside the map; out is not usable then, so callers must test the
    // result before indexing.
    bool row(VirtualTree_Person* b, int start, size_t& out) const
    {
        const int r = int(float(start) + b->targetPosition().y / m_cd);
        out = size_t(r);
        return r >= 0 && r < 784;
    }

    void recordAncestors(VirtualTree_Person* b, std::vector<float>& map, int start, bool right, int level)
    {
        size_t r = 0;
        // Leaving the map or reaching level 64 ends this branch of the climb; ancestors further up
        // do not influence the distance.
        if (level >= 64 || !row(b, start, r))
            return;
        update(map[r], b->targetPosition().x, right);
        for (VirtualTree_Node* n : b->nodesAsChild())
            if (!n->childBoxes().isEmpty() && n->childBoxes().first() == b)
                for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
                    if (marked(p))
                        recordAncestors(p, map, start, right, level + 1);
    }

    // Records the rightmost x per generation on the man's side and the leftmost on the woman's,
    // and adds the wanted gap to the largest overlap. Two partners at the same x with nothing
    // overlapping above give 0 + 3 = 3. With one partner missing it is 0, so the other stays
    // centred on the children.
    float parentsDistance(VirtualTree_Person* left, VirtualTree_Person* right)
    {
        if (!left || !right)
            return 0;
        std::vector<float> man(784, Empty), woman(784, Empty);
        recordAncestors(left, man, startRow(left), true, 0);
        recordAncestors(right, woman, startRow(right), false, 0);
        return compare(man, woman) + m_pd;
    }

    void alignParentsInNode(VirtualTree_Node* n)
    {
        VirtualTree_Person* m = n->manBox();
        VirtualTree_Person* w = n->womanBox();
        VirtualTree_Person* s = n->superBox();
        const float d = parentsDistance(m, w);
        // Neither parent is the super box, so the parents hang on a child. That child stays and
        // the parents move half the distance to each side: with 3 they go to -1.5 and 1.5. In mode
        // 0 both go up by the childs distance, in mode 1 both down, and in other modes only the
        // woman goes up.
        if (m != s && w != s) {
            const float manDy = m_mode == 0 ? m_cd : m_mode == 1 ? -m_cd : 0;
            const float womanDy = m_mode == 1 ? -m_cd : m_cd;
            if (m)
                move(m, {-d / 2, manDy, 0});
            if (w)
                move(w, {d / 2, womanDy, 0});
            return;
        }
        // Here one parent is the super box and stays put. The children go to the middle and the
        // partner the full distance away: with 3, a man at 0 has his children at 1.5 and his wife
        // at 3. If he is alone the distance is 0 and the children stand straight below him in mode
        // 0.
        const float dy = m_mode == 0 ? -m_cd : m_mode == 1 ? m_cd : 0;
        for (VirtualTree_Person* c : n->childBoxes())
            move(c, {s == m ? d / 2 : -d / 2, dy, 0});
        if (s == m && w)
            move(w, {d, 0, 0});
        else if (s == w && m)
            move(m, {-d, 0, 0});
    }

    // Several marriages.

    void recordConnected(VirtualTree_Person* b, std::vector<float>& map, int start, bool right, int level,
                         QSet<VirtualTree_Person*>& visited)
    {
        if (level < -63 || level > 63 || visited.contains(b))
            return;
        // Marked as visited even if the row check below then rejects it, so the box is not tried
        // again by another path.
        visited.insert(b);
        size_t r = 0;
        if (!row(b, start, r))
            return;
        // Below the measured generation x counts twice, because children move only half as far as
        // the partner in alignMultipleMarriages. An overlap of 2 between children must yield a
        // shift of 4, of which they take 2.
        update(map[r], level < 0 ? b->targetPosition().x * 2 : b->targetPosition().x, right);
        for (VirtualTree_Node* n : b->nodesAsChild())
            if (!n->childBoxes().isEmpty() && n->childBoxes().first() == b)
                for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
                    if (marked(p))
                        recordConnected(p, map, start, right, level + 1, visited);
        for (VirtualTree_Node* n : b->nodesAsParent()) {
            for (VirtualTree_Person* p : {n->manBox(), n->womanBox()})
                if (p != b && marked(p))
                    recordConnected(p, map, start, right, level, visited);
            // Downwards only the first child of a family is followed; its siblings do not count
            // for the width.
            if (!n->childBoxes().isEmpty() && marked(n->childBoxes().first()))
                recordConnected(n->childBoxes().first(), map, start, right, level - 1, visited);
        }
    }

    float marriageDistance(VirtualTree_Person* left, VirtualTree_Person* right, VirtualTree_Person* ignoring)
    {
        std::vector<float> man(784, Empty), woman(784, Empty);
        // The shared person is entered as visited beforehand. Otherwise the walk from one partner
        // would pass through that person to the other partner's side, and both maps would hold the
        // same boxes.
        QSet<VirtualTree_Person*> leftVisited{ignoring}, rightVisited{ignoring};
        recordConnected(left, man, startRow(left), true, 0, leftVisited);
        recordConnected(right, woman, startRow(right), false, 0, rightVisited);
        return compare(man, woman) + m_pd;
    }

    void alignMultipleMarriages(VirtualTree_Person* b)
    {
        if (b->nodesAsParent().size() <= 1)
            return;
        // For the first marriage the left side is b itself, which is ignored in the measurement,
        // so the map stays empty and the shift is just the parents distance. With 3 and wives
        // without relatives, the first goes from 3 to 6; the second, also at 3, overlaps by 3 and
        // moves 6 to 9. The wives end 3 apart.
        VirtualTree_Person* previous = b;
        for (VirtualTree_Node* n : b->nodesAsParent()) {
            // A family that was reached from someone else has its partner placed already and is
            // left alone; previous stays as it was.
            if (n->superBox() != b)
                continue;
            VirtualTree_Person* other = n->getOtherParentForPerson(b);
            // When b is the woman the partners go to the left, so the two sides swap places in the
            // measurement and the shift is negative.
            if (previous && other) {
                const float dx = n->manBox() == b ? marriageDistance(previous, other, b)
                                                  : -marriageDistance(other, previous, b);
                move(other, {dx, 0, 0});
                for (VirtualTree_Person* c : n->childBoxes())
                    move(c, {dx / 2, 0, 0});
            }
            previous = other;
        }
    }

    // Children in depth.

    void recordDepth(VirtualTree_Person* b, std::vector<float>& map, int startX, int startY, bool negative,
                     QSet<VirtualTree_Person*>& visited)
    {
        // This also takes care of missing parents, as marked() is false for null.
        if (!marked(b) || visited.contains(b))
            return;
        visited.insert(b);
        const GLEngineVertex p = b->targetPosition();
        // Rounded down, not towards zero, so a place just left of column 0 becomes -1 and is
        // rejected instead of landing in column 0. The starts put the measured child near cell 98,
        // 98, so about 98 generations or partner distances fit on each side.
        const int r = int(std::floor(float(startY) + p.y / m_cd));
        const int c = int(std::floor(float(startX) + p.x / m_pd));
        if (r < 0 || r >= 196 || c < 0 || c >= 196)
            return;
        // Cells are stored row by row. The earlier side keeps the greatest z per cell and the
        // current child the smallest.
        update(map[size_t(r * 196 + c)], p.z, !negative);
        auto family = [&](VirtualTree_Node* n) {
            recordDepth(n->manBox(), map, startX, startY, negative, visited);
            recordDepth(n->womanBox(), map, startX, startY, negative, visited);
            for (VirtualTree_Person* child : n->childBoxes())
                recordDepth(child, map, startX, startY, negative, visited);
        };
        for (VirtualTree_Node* n : b->nodesAsChild())
            if (!n->childBoxes().isEmpty() && n->childBoxes().first() == b)
                family(n);
        for (VirtualTree_Node* n : b->nodesAsParent())
            family(n);
    }

    void alignChildrenInNode(VirtualTree_Node* n)
    {
        const QList<VirtualTree_Person*>& children = n->childBoxes();
        if (children.isEmpty())
            return;
        std::vector<float> earlier(196 * 196, Empty);
        // If neither parent is the super box, the first child is the one that brought in the
        // family; it is skipped. If a parent is, the loop starts at 0, but that child is still not
        // moved: only its several marriages are noted for the next one.
        const qsizetype first = n->manBox() != n->superBox() && n->womanBox() != n->superBox() ? 1 : 0;
        bool previousSeveral = false;
        for (qsizetype i = first; i < children.size(); ++i) {
            VirtualTree_Person* child = children[i];
            const bool several = child->nodesAsParent().size() > 1
                && marked(child->nodesAsParent().first()->getOtherParentForPerson(child));
            // The earlier map lives across the loop and collects all siblings so far, each added
            // after its own move, while the current map is new for each child. Siblings at z 0
            // thus end up at 0, 2 and 4: the third finds 2 in the map, and 2 - 0 + 2 = 4.
            if (i > 0) {
                std::vector<float> current(196 * 196, Empty);
                // Parents and siblings count as visited, so each child is measured with only its
                // own partners and descendants. The child itself has to be taken out again below,
                // or the walk would end at its first box.
                QSet<VirtualTree_Person*> family(children.begin(), children.end());
                family.insert(n->manBox());
                family.insert(n->womanBox());
                family.remove(nullptr);
                VirtualTree_Person* previous = children[i - 1];
                QSet<VirtualTree_Person*> previousVisited = family;
                previousVisited.remove(previous);
                recordDepth(previous, earlier, int(98 - previous->targetPosition().x / m_pd),
                            int(98 - previous->targetPosition().y / m_cd), false, previousVisited);
                QSet<VirtualTree_Person*> currentVisited = family;
                currentVisited.remove(child);
                recordDepth(child, current, int(98 - child->targetPosition().x / m_pd),
                            int(98 - child->targetPosition().y / m_cd), true, currentVisited);
                float dz = compare(earlier, current) + 2.0f;
                // Several marriages on either side each cost another 6. Two such neighbours
                // without overlap stand 2 + 6 + 6 = 14 apart.
                if (previousSeveral)
                    dz += 6.0f;
                if (several)
                    dz += 6.0f;
                move(child, {0, 0, dz});
            }
            previousSeveral = several;
        }
    }

    VirtualTree_3DView& m_view;
    float m_pd;
    float m_cd;
    int m_mode;
};

using VirtualTreeDepthTest = VirtualTreeFixture;

// Random families in a few generations: couples with and without children, single parents,
// remarriages, relatives marrying, now and then a child in two families.
void makeRandomFamilies(std::mt19937& random, int groups,
                        const std::function<Person*(const QString&, bool)>& newPerson,
                        const std::function<void(Person*, Person*, const QList<Person*>&)>& newFamily)
{
    // Null for an empty generation, which then simply gives a family without that parent.
    auto pick = [&random](const QList<Person*>& from) -> Person* {
        return from.isEmpty() ? nullptr : from[qsizetype(random() % size_t(from.size()))];
    };
    int serial = 0;
    for (int g = 0; g < groups; ++g) {
        const int generations = 2 + int(random() % 3);
        QList<QList<Person*>> men(generations), women(generations);
        const int persons = 3 + int(random() % 10);
        for (int i = 0; i < persons; ++i) {
            const bool female = random() % 2;
            const int generation = int(random() % size_t(generations));
            // Unique names, so that every sort has one answer.
            const QString name = QStringLiteral("%1%2").arg(QChar(u'A' + int(random() % 6))).arg(serial++, 5, 10, QChar(u'0'));
            (female ? women : men)[generation].append(newPerson(name, female));
        }
        QSet<Person*> placedAsChild;
        const int families = 1 + int(random() % size_t(persons));
        for (int i = 0; i < families; ++i) {
            // The last generation is left out, as the children are taken from the one after. With
            // 2 generations all couples come from generation 0.
            const int generation = int(random() % size_t(generations - 1));
            Person* man = random() % 6 ? pick(men[generation]) : nullptr;
            Person* woman = random() % 6 ? pick(women[generation]) : nullptr;
            QList<Person*> children;
            const QList<Person*> next = men[generation + 1] + women[generation + 1];
            for (Person* child : next)
                if (random() % 3 == 0 && (!placedAsChild.contains(child) || random() % 8 == 0)) {
                    children.append(child);
                    placedAsChild.insert(child);
                }
            // A family with neither parents nor children is not created. One with children alone
            // is, which exercises the rule that a family without parents is not followed from its
            // child.
            if (man || woman || !children.isEmpty())
                newFamily(man, woman, children);
        }
    }
}

// Lays the view out with the plain recursion and then itself, in both alignment modes and with only
// some boxes marked, and expects every target bit for bit the same.
void expectLayoutAsTheRecursion(VirtualTree_3DView& view, const QList<VirtualTree_Person*>& boxes)
{
    struct Pass
    {
        int mode;
        bool someBoxes;
    };
    for (const Pass pass : {Pass{0, false}, Pass{1, false}, Pass{0, true}}) {
        SCOPED_TRACE(testing::Message() << "mode " << pass.mode << (pass.someBoxes ? ", some boxes" : ", all boxes")
                                        << ", parents distance " << view.parentsDistance());
        // Must come before RecursiveLayout is made, since that reads the mode in its constructor.
        view.setAlignmentMode(pass.mode);
        std::mt19937 marking(pass.mode + 7);
        view.resetTargetPositions();
        markBoxes(view, pass.someBoxes ? &marking : nullptr);
        RecursiveLayout(view).align();
        std::vector<GLEngineVertex> expected;
        for (VirtualTree_Person* b : boxes)
            expected.push_back(b->targetPosition());

        // Both layouts write to the same targets, so the expected ones are copied out first and
        // the boxes put back to the start. The generator is seeded again to draw the same marks in
        // the same order.
        view.resetTargetPositions();
        marking.seed(pass.mode + 7);
        markBoxes(view, pass.someBoxes ? &marking : nullptr);
        view.alignOnThisThread();
        int moved = 0;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            // A failed assertion leaves only this function; the calling test goes on after it.
            ASSERT_EQ(boxes[i]->targetPosition(), expected[size_t(i)]) << qPrintable(boxes[i]->person()->fullName());
            moved += expected[size_t(i)] == GLEngineVertex{} ? 0 : 1;
        }
        // The families really were spread out.
        EXPECT_GT(moved, boxes.size() / 2);
    }
}

} // namespace

TEST_F(VirtualTreeDepthTest, ExplicitStacksMatchThePlainRecursion)
{
    // The seed is fixed and the helper draws with plain remainders, not with library
    // distributions, whose results may differ between platforms. A failure therefore comes back
    // with the same families.
    std::mt19937 random(20261213);
    makeRandomFamilies(
        random, 300,
        [this](const QString& name, bool female) { return person(name, QStringLiteral("Random"), female); },
        [this](Person* man, Person* woman, const QList<Person*>& children) {
            Family* f = family(man, woman, {});
            for (Person* child : children)
                f->addChildToFamily(child);
        });
    view.rebuild();

    // The graph: the same boxes in the same order, under the same super boxes, and the same nodes.
    FetchRequest request(QStringLiteral("Person"));
    // The starts must be offered to the recursion in the order the view uses, here by sorting
    // name. Another order gives other start persons and so a different, though equally valid,
    // graph.
    request.setSortDescriptors({SortDescriptor(QStringLiteral("cached_fullNameForSorting"))});
    QList<Person*> sorted;
    for (ManagedObject* object : settings.context->executeFetchRequest(request))
        sorted.append(dynamic_cast<Person*>(object));
    RecursiveGraph graph;
    graph.build(sorted);
    const QList<VirtualTree_Person*> boxes = boxesOf(view);
    ASSERT_EQ(size_t(boxes.size()), graph.boxes.size());
    // Compared by index, so a box made too early or too late fails even if the set of boxes is
    // right.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const RecursiveGraph::Box got{boxes[i]->person(), boxes[i]->superBox() ? boxes[i]->superBox()->person() : nullptr,
                                      boxes[i]->generation()};
        ASSERT_TRUE(got == graph.boxes[size_t(i)]) << "box " << i << " " << qPrintable(boxes[i]->person()->fullName());
    }
    ASSERT_EQ(size_t(view.nodes().size()), graph.nodes.size());
    auto personOf = [](const VirtualTree_Person* b) -> const Person* { return b ? b->person() : nullptr; };
    for (qsizetype i = 0; i < view.nodes().size(); ++i) {
        const VirtualTree_Node* n = view.nodes()[i].get();
        RecursiveGraph::Node got{personOf(n->superBox()), personOf(n->manBox()), personOf(n->womanBox()), {}};
        for (const VirtualTree_Person* c : n->childBoxes())
            got.children.append(c->person());
        ASSERT_TRUE(got == graph.nodes[size_t(i)]) << "node " << i;
    }

    // The layout: every target exactly where the recursion puts it, whole trees marked or only some
    // boxes, in both alignment modes.
    view.setParentsDistance(3);
    view.setChildsDistance(4);
    expectLayoutAsTheRecursion(view, boxes);
}

TEST_F(VirtualTreeDepthTest, ANetworkLaysOutAsThePlainRecursion)
{
    // One connected network, deep enough that sub-box trees nest many levels, at two distances
    // between partners.
    std::mt19937 random(71);
    constexpr int Generations = 10;
    QList<QList<Person*>> men(Generations), women(Generations);
    for (int i = 0; i < 1500; ++i) {
        const bool female = random() % 2;
        const int generation = int(random() % Generations);
        (female ? women : men)[generation].append(
            person(QStringLiteral("N%1").arg(i, 5, 10, QChar(u'0')), QStringLiteral("Net"), female));
    }
    auto pick = [&random](const QList<Person*>& from) -> Person* {
        return from.isEmpty() ? nullptr : from[qsizetype(random() % size_t(from.size()))];
    };
    QSet<Person*> placedAsChild;
    for (int g = 0; g + 1 < Generations; ++g) {
        const QList<Person*> next = men[g + 1] + women[g + 1];
        // With about 150 persons in each generation this makes some 75 couples per generation,
        // each with up to four children. Enough of them share relatives to join most of the
        // network together.
        for (qsizetype f = 0; f < next.size() / 2; ++f) {
            // Called through this, because the new variable of the same name hides the fixture's
            // method.
            Family* family = this->family(random() % 8 ? pick(men[g]) : nullptr, random() % 8 ? pick(women[g]) : nullptr, {});
            for (int c = int(random() % 5); c > 0; --c) {
                Person* child = pick(next);
                if (!placedAsChild.contains(child) || random() % 8 == 0) {
                    family->addChildToFamily(child);
                    placedAsChild.insert(child);
                }
            }
        }
    }
    // And a man married 120 times, the second of two children: his wives stand further out than a
    // depth map reaches.
    Person* wide = person(QStringLiteral("Wide"), QStringLiteral("Wed"));
    family(person(QStringLiteral("Father"), QStringLiteral("Wed")), person(QStringLiteral("Mother"), QStringLiteral("Wed"), true),
           {person(QStringLiteral("Elder"), QStringLiteral("Wed")), wide});
    // Partners 3 apart make a row of about 360 units. A depth map has 196 columns of one parents
    // distance each, so it reaches only about 98 * 3 = 294 to either side of the measured child.
    for (int i = 0; i < 120; ++i)
        family(wide, person(QStringLiteral("Wife%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("Wed"), true),
               {person(QStringLiteral("Child%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("Wed"))});
    view.rebuild();
    const QList<VirtualTree_Person*> boxes = boxesOf(view);
    qsizetype largest = 0;
    for (VirtualTree_Person* start : view.startBoxes()) {
        QSet<VirtualTree_Person*> tree;
        view.setShouldBeAlignedAndMadeVisibleForBox(start, 1 << 20, tree);
        largest = std::max(largest, tree.size());
    }
    // Guards the test's own input: if the random families fell apart into small trees, the
    // comparisons below would say little about deep nesting.
    ASSERT_GT(largest, 1000);

    int outside = 0;
    // A Qt message handler is a plain function pointer, so its lambda cannot capture anything. The
    // static pointer lets it reach the local counter; it is valid only until the handler is put
    // back.
    static int* counter = nullptr;
    counter = &outside;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith(QLatin1String("Beyond")))
            ++*counter;
    });
    view.setChildsDistance(4);
    view.setParentsDistance(3);
    expectLayoutAsTheRecursion(view, boxes);
    view.setParentsDistance(0.25f);
    expectLayoutAsTheRecursion(view, boxes);
    // Large sub-box trees move in slices, each under its own hold of the engine locks: slices of a
    // few targets, so that nearly every move is cut, give the same targets.
    view.setMoveSlice(5);
    expectLayoutAsTheRecursion(view, boxes);
    // Put back before the assertions that follow, which could leave the test with the handler
    // still installed. The assertions inside the comparisons return only from that function and so
    // do not skip this line.
    qInstallMessageHandler(previous);
    ASSERT_GT(box(wide)->nodesAsParent().size(), 100);
    EXPECT_GT(outside, 0) << "nothing fell outside the spacing maps";
}

TEST_F(VirtualTreeDepthTest, TwentyThousandGenerationsBuildAndLayOut)
{
    // Each generation's son and daughter marry each other and have the next son and daughter.
    constexpr int Generations = 20000;
    view.setParentsDistance(3);
    view.setChildsDistance(4);
    Person* man = person(QStringLiteral("G00000a"), QStringLiteral("Line"));
    Person* woman = person(QStringLiteral("G00000b"), QStringLiteral("Line"), true);
    // Every couple are brother and sister, so the whole line is one tree in which each generation
    // hangs on the one before.
    for (int g = 1; g <= Generations; ++g) {
        Person* son = person(QStringLiteral("G%1a").arg(g, 5, 10, QChar(u'0')), QStringLiteral("Line"));
        Person* daughter = person(QStringLiteral("G%1b").arg(g, 5, 10, QChar(u'0')), QStringLiteral("Line"), true);
        family(man, woman, {son, daughter});
        man = son;
        woman = daughter;
    }
    view.rebuild();
    ASSERT_EQ(view.startBoxes().size(), 1);
    EXPECT_EQ(box(man)->generation(), Generations);

    // Boxes far from a measured one fall outside the spacing maps and are logged; that is expected here.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    markBoxes(view);
    QEventLoop ended;
    // The notice of the end is delivered through the event loop. It must be set before the start,
    // and it is not lost if the thread finishes before exec() is entered.
    view.setAlignmentNotifications({}, [&ended] { ended.quit(); });
    view.startThreadedAlign();
    // The thread's own stack is a few megabytes: only explicit stacks get through this line.
    ended.exec();
    qInstallMessageHandler(previous);

    // 20,000 steps of -4 are -80,000. Whole numbers of this size, and the half unit added for the
    // box edge below, are exact in a float, so comparing for equality is sound.
    EXPECT_EQ(box(man)->targetPosition().y, -4.0f * Generations);
    EXPECT_EQ(box(woman)->targetPosition().y, -4.0f * Generations);
    EXPECT_TRUE(box(man)->visible());
    EXPECT_TRUE(box(woman)->visible());
    const GLEngineCube size = view.measureSizeOfBoxAndAllSubBoxes(view.startBoxes().first());
    EXPECT_EQ(size.start.y, -4.0f * Generations - 0.5f);
}

namespace {

// Holds the layout in its second tree, after the parents pass, until a stop has been asked for.
class StoppedInSecondTree : public TestTreeView
{
public:
    void alignForBox(VirtualTree_Person* box) override
    {
        // Other trees, and all of them once hold is off, run the normal layout. The second start
        // box alone is split into its passes, so the stop falls between the first and the second
        // pass.
        if (!hold || startBoxes().size() < 2 || box != startBoxes()[1]) {
            VirtualTree_3DView::alignForBox(box);
            return;
        }
        alignParentsForBox(box);
        inSecondTree.release();
        // The stop is certain to have been asked for before the remaining passes are called. The
        // test then expects these to leave the boxes as they are.
        while (!isAlignmentStopRequested())
            QThread::yieldCurrentThread();
        alignMarriagesForBox(box);
        alignChildrenForBox(box);
    }
    QSemaphore inSecondTree;
    // Written by the test and read on the layout's thread.
    std::atomic<bool> hold{true};
};

} // namespace

TEST_F(VirtualTreeDepthTest, AStopInTheSecondTreeKeepsTheFirstAndFreesTheLock)
{
    StoppedInSecondTree stopping;
    stopping.setSettings(&settings);
    stopping.setParentsDistance(3);
    stopping.setChildsDistance(4);
    // Two families of a child and its parents, and a lone person as the third tree.
    Person* first = person(QStringLiteral("Anna"), QStringLiteral("A"), true);
    Person* firstFather = person(QStringLiteral("Fritz"), QStringLiteral("A"));
    Person* firstMother = person(QStringLiteral("Frida"), QStringLiteral("A"), true);
    family(firstFather, firstMother, {first});
    Person* second = person(QStringLiteral("Bert"), QStringLiteral("B"));
    Person* secondFather = person(QStringLiteral("Hugo"), QStringLiteral("B"));
    Person* secondMother = person(QStringLiteral("Hilde"), QStringLiteral("B"), true);
    Person* secondSister = person(QStringLiteral("Berta"), QStringLiteral("B"), true);
    family(secondFather, secondMother, {second, secondSister});
    Person* third = person(QStringLiteral("Zoe"), QStringLiteral("Z"), true);
    stopping.rebuild();
    ASSERT_EQ(stopping.startBoxes().size(), 3);
    // The class above holds at the second start box, so the expected numbers apply only if the
    // order by name really makes Bert the start of the second tree.
    ASSERT_EQ(stopping.startBoxes()[1]->person(), second);
    markBoxes(stopping);
    int starts = 0, ends = 0;
    stopping.setAlignmentNotifications([&starts] { ++starts; }, [&ends] { ++ends; });

    stopping.startThreadedAlign();
    // Waits until the parents pass of the second tree is done. Stopping without this could hit the
    // layout anywhere, and the targets below would depend on timing.
    stopping.inSecondTree.acquire();
    stopping.stopThreadedAlign(); // returns once the thread let go of the lock
    // The notices are queued for this thread, so the counters change only when its events are
    // processed. A layout that was stopped reports its end as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);

    auto at = [&stopping](const Person* p) { return stopping.personBoxForPerson(p)->targetPosition(); };
    // The first tree is placed; of the second only its parents, and it was not shifted; the third untouched.
    EXPECT_EQ(at(firstFather), (GLEngineVertex{-1.5f, 4, 0}));
    EXPECT_EQ(at(firstMother), (GLEngineVertex{1.5f, 4, 0}));
    EXPECT_TRUE(stopping.personBoxForPerson(firstMother)->visible());
    // The second tree stands where the first one ends (x 2) and was never shifted by the gap.
    EXPECT_EQ(at(second), (GLEngineVertex{2, 0, 0}));
    // Half the distance of 3 to the left of the child: 2 - 1.5 = 0.5.
    EXPECT_EQ(at(secondFather), (GLEngineVertex{0.5f, 4, 0}));
    // The sister is a sub box of Bert and came along to x 2 with him; only her depth of 2 is still
    // missing.
    EXPECT_EQ(at(secondSister), (GLEngineVertex{2, 0, 0})) << "the children pass did not run";
    EXPECT_FALSE(stopping.personBoxForPerson(secondSister)->visible());
    EXPECT_EQ(at(third), (GLEngineVertex{0, 0, 0}));

    // The lock is free: a second stop returns at once, and a layout on this thread runs to the end.
    stopping.stopThreadedAlign();
    // The layout adds to the targets, so the half-finished ones must be cleared before it runs
    // again.
    stopping.resetTargetPositions();
    markBoxes(stopping);
    stopping.hold = false;
    stopping.alignOnThisThread();
    // No overlap between brother and sister, so just the basic gap of 2.
    EXPECT_EQ(at(secondSister).z, 2);
    // Its father's box now starts parentsDistance after the first tree's last box: 2 + 3 + 1.5 + 0.5.
    EXPECT_EQ(at(second).x, 7);
    EXPECT_EQ(ends, 1); // the notice is queued
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 2);
}

TEST_F(VirtualTreeDepthTest, AWaitingFrameTakesTheLocksBeforeTheLayoutTakesThemAgain)
{
    // Something holds the draw lock; a frame waits for it; then the layout wants the scene.
    std::unique_lock held(view.drawLock());
    std::thread frame([this] { const std::unique_lock lock = view.lockForFrame(view.drawLock()); });
    // The layout thread may start only when the frame is known to be waiting; otherwise it could
    // get the scene first and the test would prove nothing. The frame cannot get past its request
    // while this thread holds the draw lock.
    while (!view.isFrameWaitingForLock())
        std::this_thread::yield();
    std::atomic<bool> layoutHadTheScene{false};
    std::thread layout([this, &layoutHadTheScene] {
        VirtualTree_3DView::SceneLock lock(&view, "a test section");
        layoutHadTheScene = true;
    });
    // The layout stays off the locks while the frame waits (it would take the handle lock and then
    // queue behind the frame for the draw lock).
    QThread::msleep(50);
    // Tried from this thread, so it fails if the layout already holds the handle lock while it
    // waits. It is given back at once, as the layout needs it to finish.
    const bool handleFree = view.handleLock().try_lock();
    if (handleFree)
        view.handleLock().unlock();
    EXPECT_TRUE(handleFree);
    EXPECT_FALSE(layoutHadTheScene);
    // Must come before the joins: the frame waits for this lock and the layout for the frame, so
    // joining first would never return.
    held.unlock();
    frame.join();
    layout.join();
    EXPECT_TRUE(layoutHadTheScene);
}
