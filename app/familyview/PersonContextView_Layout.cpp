/*
 * Places the cards around the root card in two depth-first passes. alignPersons puts all cards on
 * the root's position and clears their flags; the coarse pass then sets relatives above, below or
 * beside each card by card width alone, and the measure pass pushes subtrees apart where frames in
 * one row overlap and centres parents and children. Both passes finish a card's relatives before
 * the card itself, so a subtree is arranged inside before it is moved as a whole. One flag keeps a
 * card from being coarsely placed twice, the other decides which cards count when distances are
 * measured.
 */
#include "familyview/PersonContextView.h"

#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewConnectionNode.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Birth date (none first), then name, then record order: the order of siblings and children.
bool bornBefore(const PersonContextViewBasePerson* a, const PersonContextViewBasePerson* b)
{
    const QDateTime da = a->birthDateAsDate();
    const QDateTime db = b->birthDateAsDate();
    // Exactly one date is valid here. Two undated cards, or two equal dates, fall through to the
    // name.
    if (da.isValid() != db.isValid())
        return !da.isValid();
    if (da.isValid() && da != db)
        return da < db;
    const QString na = a->personFullName();
    const QString nb = b->personFullName();
    if (na != nb)
        return na < nb;
    // Namesakes with the same date still get a fixed order, so the layout does not depend on the
    // order in which the cards were collected.
    if (a->objectOrder() != b->objectOrder())
        return a->objectOrder() < b->objectOrder();
    return a->familySearchID() < b->familySearchID();
}

QList<PersonContextViewBasePerson*> sortedByBirth(QList<PersonContextViewBasePerson*> cards)
{
    std::stable_sort(cards.begin(), cards.end(), bornBefore);
    return cards;
}

// Cuts toward zero, so both directions are treated alike: 12.7 gives 12 and -12.7 gives -12.
int truncated(double value)
{
    return int(std::trunc(value));
}

} // namespace

void PersonContextView::alignPersons()
{
    resetAllPositionsToRootPersonPosition();
    if (!m_rootPerson)
        return;
    CardSet coarse{m_rootPerson};
    iterateThroughSubPersonsOfPersonAndCoarseAlign(m_rootPerson, coarse);
    // The second pass needs a fresh set, as the first leaves its own filled. The root is entered
    // at the start so that a relation leading back to it is not followed.
    CardSet measured{m_rootPerson};
    iterateThroughSubPersonsOfPersonAndMeasureAlign(m_rootPerson, measured);
    addSpaceForGhostsToPerson(m_currentPersonForGhosts);
}

void PersonContextView::resetAllPositionsToRootPersonPosition()
{
    if (!m_rootPerson)
        return;
    const QPointF origin = m_rootPerson->cardPosition();
    for (const CardPtr& card : std::as_const(m_persons)) {
        // With all cards on one spot, a delta in the coarse pass equals the offset from the card
        // being handled, as long as that card has not been moved itself.
        card->setCardPosition(origin);
        card->setHasBeenAligned(false);
        card->setHasBeenCoarseAligned(false);
    }
}

void PersonContextView::iterateThroughSubPersonsOfPersonAndCoarseAlign(PersonContextViewBasePerson* person, CardSet& traversedPersons)
{
    if (!person)
        return;
    for (PersonContextViewBasePerson* sub : person->allSubPersons()) {
        if (traversedPersons.contains(sub))
            continue;
        // Marked before the descent, so a card reached by two routes or through a loop is entered
        // once and the recursion ends.
        traversedPersons.insert(sub);
        iterateThroughSubPersonsOfPersonAndCoarseAlign(sub, traversedPersons);
    }
    // Runs after the descent: when this card's relatives are placed, each takes its finished
    // subtree along.
    coarseAlignSubNodesForPerson(person);
}

void PersonContextView::iterateThroughSubPersonsOfPersonAndMeasureAlign(PersonContextViewBasePerson* person, CardSet& traversedPersons)
{
    if (!person)
        return;
    for (PersonContextViewBasePerson* sub : person->allSubPersons()) {
        if (traversedPersons.contains(sub))
            continue;
        traversedPersons.insert(sub);
        iterateThroughSubPersonsOfPersonAndMeasureAlign(sub, traversedPersons);
    }
    // As in the coarse pass, the relatives come first, because the distances measured here depend
    // on how wide their subtrees have become.
    measureAlignSubNodesForPerson(person);
}

void PersonContextView::coarseAlignSubNodesForPerson(PersonContextViewBasePerson* p)
{
    const int w = truncated(p->bounds().width());
    const int s = m_personYSpacing;
    auto place = [](PersonContextViewBasePerson* card, int dx, int dy) {
        card->movePersonAndSubPersonsByDelta(QPointF(dx, dy));
        card->setHasBeenCoarseAligned(true);
    };

    // Parents are lined up from the card's own x to the right, at 0 and 70 for cards 70 wide;
    // measureAlignSubNodesForPerson centres them later.
    int c = 0;
    for (PersonContextViewBasePerson* parent : p->subParents()) {
        if (parent == p || parent->hasBeenCoarseAligned())
            continue;
        place(parent, c, s);
        c = truncated(c + parent->bounds().width());
    }

    // The next free offsets to the right and left, shared by partners and siblings. With cards 70
    // wide, a wife at 70 moves the first younger sibling on to 140.
    int r = w;
    int l = -w;
    const bool female = p->isFemale();
    for (PersonContextViewBasePerson* partner : p->subPartners()) {
        if (partner == p || partner->hasBeenCoarseAligned())
            continue;
        // A man's wives stand to his right, a woman's husbands to her left.
        if (partner->isFemale() && !female) {
            place(partner, r, 0);
            r = truncated(r + partner->bounds().width());
        } else {
            // Every other pairing goes left too, including two partners of whom neither is female.
            place(partner, l, 0);
            l = truncated(l - partner->bounds().width());
        }
    }

    if (!p->subBrothersAndSisters().isEmpty()) {
        QList<PersonContextViewBasePerson*> row = p->subBrothersAndSisters();
        row.removeAll(p);
        row.append(p);
        // The card is sorted in among its siblings, so those before it go to the left and those
        // after it to the right.
        row = sortedByBirth(row);
        const qsizetype i = row.indexOf(p);
        for (qsizetype j = i + 1; j < row.size(); ++j) {
            PersonContextViewBasePerson* sibling = row.at(j);
            if (sibling->hasBeenCoarseAligned())
                continue;
            place(sibling, r, 0);
            r = truncated(r + sibling->bounds().width());
        }
        // Counts down so that the sibling next to the card in birth order gets the nearest free
        // place on the left.
        for (qsizetype j = i - 1; j >= 0; --j) {
            PersonContextViewBasePerson* sibling = row.at(j);
            if (sibling->hasBeenCoarseAligned())
                continue;
            place(sibling, l, 0);
            l = truncated(l - sibling->bounds().width());
        }
    }

    c = 0;
    // The children's order depends on the partners' x positions, so the partners must have been
    // placed by now. The negative offset puts children below, as y grows upward.
    for (PersonContextViewBasePerson* child : childrenInFamilyOrder(p)) {
        if (child == p || child->hasBeenCoarseAligned())
            continue;
        place(child, c, -s);
        c = truncated(c + child->bounds().width());
    }
}

void PersonContextView::measureAlignSubNodesForPerson(PersonContextViewBasePerson* p)
{
    const auto move = [](PersonContextViewBasePerson* card, int dx) {
        if (dx != 0)
            card->movePersonAndSubPersonsByDelta(QPointF(dx, 0));
    };

    QList<PersonContextViewBasePerson*> parents = p->subParents();
    parents.removeAll(p);
    PersonContextViewBasePerson* previous = nullptr;
    for (PersonContextViewBasePerson* parent : std::as_const(parents)) {
        parent->setHasBeenAligned(true);
        // Each parent is measured against the one before it, not against the card: if the previous
        // subtree ends at 105 and this one starts at 70, it moves 35 to the right.
        if (previous)
            move(parent, distanceRequiredBetweenLeftPerson(previous, parent, true));
        previous = parent;
    }
    if (!parents.isEmpty())
        movePersons(parents, QPointF(p->cardPosition().x() - double(xMiddleOfPersons(parents)), 0));

    QList<PersonContextViewBasePerson*> partners = p->subPartners();
    partners.removeAll(p);
    for (PersonContextViewBasePerson* partner : std::as_const(partners)) {
        // The side was chosen in the coarse pass and is kept; this pass only pushes the partner
        // further out.
        const bool right = partner->cardPosition().x() >= p->cardPosition().x();
        move(partner, distanceRequiredBetweenLeftPerson(p, partner, right));
        // Set after the move. A partner already flagged would be collected as part of the card's
        // own surroundings, and its subtree would be measured against itself. Once flagged, it is
        // an obstacle for the next partner.
        partner->setHasBeenAligned(true);
    }

    QList<PersonContextViewBasePerson*> left;
    QList<PersonContextViewBasePerson*> right;
    for (PersonContextViewBasePerson* sibling : p->subBrothersAndSisters()) {
        if (sibling == p)
            continue;
        (sibling->cardPosition().x() < p->cardPosition().x() ? left : right).append(sibling);
    }
    // Nearest first on each side.
    std::stable_sort(left.begin(), left.end(), [](auto* a, auto* b) { return a->xPosition() > b->xPosition(); });
    std::stable_sort(right.begin(), right.end(), [](auto* a, auto* b) { return a->xPosition() < b->xPosition(); });
    // Working outward matters: each sibling that has been placed and flagged becomes an obstacle
    // the next one has to clear.
    for (PersonContextViewBasePerson* sibling : std::as_const(left)) {
        move(sibling, distanceRequiredBetweenLeftPerson(p, sibling, false));
        sibling->setHasBeenAligned(true);
    }
    for (PersonContextViewBasePerson* sibling : std::as_const(right)) {
        move(sibling, distanceRequiredBetweenLeftPerson(p, sibling, true));
        sibling->setHasBeenAligned(true);
    }

    QList<PersonContextViewBasePerson*> children = childrenInFamilyOrder(p);
    children.removeAll(p);
    for (qsizetype i = 0; i < children.size(); ++i) {
        // The first child is the starting point and stays put. Each later one has to clear the
        // card's aligned relatives, which include the children before it.
        if (i > 0)
            move(children.at(i), distanceRequiredBetweenLeftPerson(p, children.at(i), true));
        children.at(i)->setHasBeenAligned(true);
    }
    if (!children.isEmpty()) {
        QList<PersonContextViewBasePerson*> couple{p};
        couple += partners;
        // Centres the children under the card and all its partners: with the card at 0, a partner
        // at 70 and the children's mean at 140, they move by 35 - 140 = -105.
        movePersons(children, QPointF(double(xMiddleOfPersons(couple)) - double(xMiddleOfPersons(children)), 0));
    }
}

QList<PersonContextViewBasePerson*> PersonContextView::childrenInFamilyOrder(PersonContextViewBasePerson* p) const
{
    // The birth order comes first because the stable sort by node position below keeps it within
    // each family.
    QList<PersonContextViewBasePerson*> children = sortedByBirth(p->subChildren());
    // Each family's node stands between the card and that partner: the families' children follow
    // their nodes from left to right, each family's by birth, so no two families' lines cross. A
    // child of no shown family counts as standing under the card itself.
    const double own = p->cardPosition().x();
    QHash<const PersonContextViewBasePerson*, double> nodeX;
    for (const NodePtr& node : m_connectionNodes) {
        if (!node || (node->man() != p && node->woman() != p))
            continue;
        PersonContextViewBasePerson* partner = node->man() == p ? node->woman() : node->man();
        // A card at 0 with a partner at 140 gives 70. A node without a partner counts as standing
        // at the card itself.
        const double x = partner ? (own + partner->cardPosition().x()) / 2.0 : own;
        for (PersonContextViewBasePerson* child : node->childs())
            nodeX.insert(child, nodeX.value(child, x));
    }
    if (nodeX.isEmpty())
        return children;
    std::stable_sort(children.begin(), children.end(), [&](const PersonContextViewBasePerson* a, const PersonContextViewBasePerson* b) {
        return nodeX.value(a, own) < nodeX.value(b, own);
    });
    return children;
}

// Walks outward from the card, level by level, and returns the aligned cards it reaches. The
// visited set belongs to the caller and must not yet hold the start card, or the result is empty.
QList<PersonContextViewBasePerson*> PersonContextView::recursivelyCollectSubPersonsForPerson(
    PersonContextViewBasePerson* person, const CardSet& ignoringBoxes, CardSet& alreadyTraversedPersons) const
{
    QList<PersonContextViewBasePerson*> collected;
    if (!person || alreadyTraversedPersons.contains(person))
        return collected;
    alreadyTraversedPersons.insert(person);
    QList<PersonContextViewBasePerson*> queue{person};
    for (qsizetype i = 0; i < queue.size(); ++i) {
        for (PersonContextViewBasePerson* sub : queue.at(i)->allSubPersons()) {
            // A card skipped here is not expanded either, so relatives reachable only through it
            // are left out as well.
            if (ignoringBoxes.contains(sub) || !sub->hasBeenAligned())
                continue;
            // A card reached by two routes is listed twice but expanded once; the repeat does not
            // change the largest or smallest distance found later.
            collected.append(sub);
            if (!alreadyTraversedPersons.contains(sub)) {
                alreadyTraversedPersons.insert(sub);
                queue.append(sub);
            }
        }
    }
    return collected;
}

// Returns the signed shift the moving subtree needs to clear the fixed one: positive to the right,
// negative to the left, 0 if it is already clear or a card is null.
int PersonContextView::distanceRequiredBetweenLeftPerson(PersonContextViewBasePerson* fixed, PersonContextViewBasePerson* moving,
                                                         bool byPushingRight, const CardSet& ignoringBoxesForLeftPerson,
                                                         const CardSet& ignoringBoxesForRightPerson) const
{
    if (!fixed || !moving)
        return 0;
    CardSet visited;
    QList<PersonContextViewBasePerson*> a{fixed};
    a += recursivelyCollectSubPersonsForPerson(fixed, ignoringBoxesForLeftPerson, visited);
    QList<std::pair<const PersonContextViewBasePerson*, QRectF>> fixedFrames;
    fixedFrames.reserve(a.size());
    for (PersonContextViewBasePerson* card : std::as_const(a)) {
        // The two start cards count even without the flag, since they may be measured before they
        // are marked as aligned.
        if (card == fixed || card->hasBeenAligned())
            fixedFrames.append({card, card->cardFrame()});
    }
    return distanceFromFrames(fixedFrames, moving, byPushingRight, ignoringBoxesForRightPerson);
}

int PersonContextView::distanceFromFrames(const QList<std::pair<const PersonContextViewBasePerson*, QRectF>>& fixedFrames,
                                          PersonContextViewBasePerson* moving, bool byPushingRight,
                                          const CardSet& ignoringBoxesForRightPerson) const
{
    if (!moving)
        return 0;
    CardSet visited;
    QList<PersonContextViewBasePerson*> b{moving};
    b += recursivelyCollectSubPersonsForPerson(moving, ignoringBoxesForRightPerson, visited);
    // Frames once per card: the test below is quadratic.
    QList<std::pair<const PersonContextViewBasePerson*, QRectF>> movingFrames;
    movingFrames.reserve(b.size());
    for (PersonContextViewBasePerson* card : std::as_const(b)) {
        if (card == moving || card->hasBeenAligned())
            movingFrames.append({card, card->cardFrame()});
    }
    // Starting at 0 means a subtree is pushed away but never pulled closer across a gap.
    int d = 0;
    for (const auto& [cardA, ra] : fixedFrames) {
        for (const auto& [cardB, rb] : std::as_const(movingFrames)) {
            // Both walks can reach the same card, and its frame would always overlap itself.
            if (cardA == cardB)
                continue;
            // In one row: the bottom edges lie closer than the taller of the two is high (a placeholder,
            // lower than a card, would otherwise miss a card it overlaps).
            if (std::max(ra.height(), rb.height()) <= std::abs(ra.top() - rb.top()))
                continue;
            // A fixed right edge at 105 and a moving left edge at 70 ask for 35; pushing left,
            // edges at -35 and 20 ask for -55. The largest demand wins.
            if (byPushingRight)
                d = std::max(d, truncated(ra.right() - rb.left()));
            else
                d = std::min(d, truncated(ra.left() - rb.right()));
        }
    }
    return d;
}

// Averages the card positions without regard to widths or subtrees. An empty list gives 0 rather
// than a division by zero.
float PersonContextView::xMiddleOfPersons(const QList<PersonContextViewBasePerson*>& persons)
{
    if (persons.isEmpty())
        return 0.0f;
    float sum = 0.0f;
    for (const PersonContextViewBasePerson* card : persons)
        sum += float(card->cardPosition().x());
    return sum / float(persons.size());
}

void PersonContextView::movePersons(const QList<PersonContextViewBasePerson*>& persons, const QPointF& delta)
{
    for (PersonContextViewBasePerson* card : persons)
        card->movePersonAndSubPersonsByDelta(delta);
}

QRectF PersonContextView::requiredFrameForAllPersons() const
{
    QRectF all;
    // Without cards the result stays a null rectangle; centerViewIfNoPersonIsVisible returns
    // before asking in that case.
    for (const CardPtr& card : std::as_const(m_persons))
        all = all.isNull() ? card->cardFrame() : all.united(card->cardFrame());
    return all;
}
