/*
 * Shows ghost cards around the root, for adding a partner, a child or a missing parent, while the
 * pointer is near it. A pointer position near the root starts a timer, its slot makes the ghosts,
 * and a position well outside them takes them away again. The ghosts are held both in
 * m_ghostPersons and by role on the root card, so the two have to be cleared together. Adding or
 * removing them changes the layout: addSpaceForGhostsToPerson() places them and pushes real cards
 * aside.
 */
#include "familyview/PersonContextView.h"

#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewGhostPerson.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "layers/Animation.h"
#include "layers/Transaction.h"

#include <QCursor>
#include <QTimer>

#include <cmath>

// Needs a root shown by a local card and someone to handle the click. A null root fails the cast
// and gives false.
bool PersonContextView::offersGhosts() const
{
    return dynamic_cast<PersonContextViewLocalPerson*>(m_rootPerson) && bool(m_delegate.didClickOnGhost);
}

void PersonContextView::checkAddOrRemoveGhostPersonsWithMouseAtPoint(const QPointF& point)
{
    if (!offersGhosts())
        return;
    // A new position cancels the wait, so the ghosts appear once the pointer has been still near
    // the root for half a second.
    delete m_showGhostsTimer;
    m_showGhostsTimer = nullptr;
    const QPointF c = m_rootPerson->positionInView();
    if (!m_rootPerson->hasAnyGhosts()) {
        const float dx = float(point.x() - c.x());
        const float dy = float(point.y() - c.y());
        // Near means closer to the root's position than three quarters of its width: for a card
        // 120 wide, less than 90.
        if (std::sqrt(dx * dx + dy * dy) < 0.75f * float(m_rootPerson->frame().width())) {
            m_showGhostsTimer = new QTimer(this);
            m_showGhostsTimer->setSingleShot(true);
            m_showGhostsTimer->setInterval(500);
            connect(m_showGhostsTimer, &QTimer::timeout, this, &PersonContextView::addGhostPersonsIfNecessary);
            m_showGhostsTimer->start();
        }
        return;
    }
    // The margin of 40 keeps the ghosts while the pointer crosses the gaps between them or strays
    // a little past the edge.
    const QRectF area = m_rootPerson->unionRectForAllGhosts().adjusted(-40, -40, 40, 40);
    if (!area.contains(point))
        removeGhostPersonsIfNecessary();
}

void PersonContextView::checkAddOrRemoveGhostPersonsWithCurrentMousePoint()
{
    // The pointer outside our windows is unknown here: only a place seen inside the view counts.
    if (m_lastMousePoint)
        checkAddOrRemoveGhostPersonsWithMouseAtPoint(*m_lastMousePoint);
}

void PersonContextView::addGhostPersonsIfNecessary()
{
    if (m_showGhostsTimer) {
        // This may run as the timer's own slot, so the timer can't be deleted on the spot.
        m_showGhostsTimer->deleteLater();
        m_showGhostsTimer = nullptr;
    }
    // Keeps a second call from adding another set, and covers a root that went away during the
    // wait.
    if (!m_ghostPersons.isEmpty() || !m_rootPerson)
        return;
    // Remembered separately because m_rootPerson may have changed by the time the ghosts are
    // cleared from this card.
    m_currentPersonForGhosts = m_rootPerson;
    auto make = [this](int role) {
        auto ghost = std::make_shared<PersonContextViewGhostPerson>(this);
        ghost->setRole(role);
        addGhostPerson(ghost);
        return ghost;
    };
    m_rootPerson->setPartnerGhost(make(PersonContextViewGhostPerson::AddPartner));
    m_rootPerson->setSonGhost(make(PersonContextViewGhostPerson::AddSon));
    m_rootPerson->setDaughterGhost(make(PersonContextViewGhostPerson::AddDaughter));
    bool male = false;
    bool female = false;
    // A ghost is offered just for the parent that is missing. A parent not marked female counts as
    // the father.
    for (PersonContextViewBasePerson* parent : m_rootPerson->subParents()) {
        if (parent->isFemale())
            female = true;
        else
            male = true;
    }
    if (!male)
        m_rootPerson->setFatherGhost(make(PersonContextViewGhostPerson::AddFather));
    if (!female)
        m_rootPerson->setMotherGhost(make(PersonContextViewGhostPerson::AddMother));
    // The new ghosts need room, so the cards are laid out again and moved.
    alignPersons();
    applyCardPositions();
}

void PersonContextView::addGhostPerson(const std::shared_ptr<PersonContextViewGhostPerson>& ghost)
{
    m_ghostPersons.append(ghost);
    m_personContainerLayer->addSublayer(ghost);
    ghost->addAnimation(popUpAnimation(), QStringLiteral("scale"));
}

void PersonContextView::removeGhostPerson(PersonContextViewGhostPerson* ghost)
{
    for (qsizetype i = 0; i < m_ghostPersons.size(); ++i) {
        if (m_ghostPersons.at(i).get() == ghost) {
            // Keeps the ghost alive until it has left its layer, even if the list held the last
            // reference.
            const auto kept = m_ghostPersons.takeAt(i);
            kept->removeFromSuperlayer();
            return;
        }
    }
}

void PersonContextView::removeGhostPersonsIfNecessary()
{
    // Comes before the early return: a timer still running would otherwise bring up ghosts after
    // they were meant to go.
    delete m_showGhostsTimer;
    m_showGhostsTimer = nullptr;
    if (m_ghostPersons.isEmpty())
        return;
    while (!m_ghostPersons.isEmpty())
        removeGhostPerson(m_ghostPersons.last().get());
    if (m_currentPersonForGhosts)
        m_currentPersonForGhosts->clearGhosts();
    m_currentPersonForGhosts = nullptr;
    // Closes the gaps the ghosts had taken. During a rebuild this is skipped, since the old cards
    // are about to be replaced and the rebuild does its own layout.
    if (!m_generating) {
        alignPersons();
        applyCardPositions();
    }
}

// Gives the horizontal shift that moves a card clear of the ghost, or 0 if either is missing. The
// ghost has no person card, so its frame is passed with a null one.
int PersonContextView::distanceFromGhost(const PersonContextViewGhostPerson* ghost, PersonContextViewBasePerson* moving, bool byPushingRight) const
{
    if (!ghost || !moving)
        return 0;
    return distanceFromFrames({{nullptr, ghost->frame()}}, moving, byPushingRight);
}

// Places the ghosts around p and shifts its relatives to make room. p itself stays put, as all
// places are measured from it.
void PersonContextView::addSpaceForGhostsToPerson(PersonContextViewBasePerson* p)
{
    if (!p || !p->hasAnyGhosts())
        return;
    const QPointF at = p->cardPosition();
    const qreal ph = p->bounds().height();
    const int s = m_personYSpacing;
    auto place = [&](PersonContextViewGhostPerson* ghost, qreal x, qreal rowOffset) {
        const QSizeF size = ghost->bounds().size();
        // Adds half the difference in height, so cards of unequal height line up in their row: a
        // person of 100 and a ghost of 60 give 20.
        ghost->setPosition(QPointF(x, at.y() + rowOffset + (ph - size.height()) / 2));
    };
    auto moveAll = [](const QList<PersonContextViewBasePerson*>& cards, int dx) {
        if (dx != 0)
            movePersons(cards, QPointF(dx, 0));
    };
    QList<PersonContextViewBasePerson*> beside = p->subPartners() + p->subBrothersAndSisters();
    // p must not be among the cards moved, or the reference point would shift.
    beside.removeAll(p);

    if (PersonContextViewGhostPerson* partner = p->partnerGhost()) {
        place(partner, at.x() + partner->bounds().width(), 0);
        QList<PersonContextViewBasePerson*> right;
        for (PersonContextViewBasePerson* card : std::as_const(beside))
            if (card->cardPosition().x() > at.x())
                right.append(card);
        if (!right.isEmpty()) {
            // The card nearest to the ghost sets the distance, and the whole group moves by it, so
            // the gaps within the group stay as they were.
            PersonContextViewBasePerson* nearest = *std::min_element(right.begin(), right.end(), [](auto* a, auto* b) {
                return a->cardPosition().x() < b->cardPosition().x();
            });
            moveAll(right, distanceFromGhost(partner, nearest, true));
        }
    }

    PersonContextViewGhostPerson* son = p->sonGhost();
    PersonContextViewGhostPerson* daughter = p->daughterGhost();
    if (son || daughter) {
        // Son and daughter stand on either side of p with 2 units each to the middle. Ghosts 80
        // wide are placed at 42 left and 42 right. Children lie one row spacing below zero,
        // parents one above.
        if (son)
            place(son, at.x() - son->bounds().width() / 2 - 2, -s);
        if (daughter)
            place(daughter, at.x() + daughter->bounds().width() / 2 + 2, -s);
        QList<PersonContextViewBasePerson*> left, right;
        // A child exactly at p's position counts as right.
        for (PersonContextViewBasePerson* child : p->subChildren())
            (child->cardPosition().x() < at.x() ? left : right).append(child);
        auto byX = [](auto* a, auto* b) { return a->cardPosition().x() < b->cardPosition().x(); };
        // The left group is measured at its rightmost child, the one closest to the son ghost.
        // Without that ghost the group stays where it is.
        if (!left.isEmpty() && son)
            moveAll(left, distanceFromGhost(son, *std::max_element(left.begin(), left.end(), byX), false));
        if (!right.isEmpty() && daughter)
            moveAll(right, distanceFromGhost(daughter, *std::min_element(right.begin(), right.end(), byX), true));
    }

    PersonContextViewGhostPerson* father = p->fatherGhost();
    PersonContextViewGhostPerson* mother = p->motherGhost();
    if (father || mother) {
        if (father)
            place(father, at.x() - father->bounds().width() / 2 - 2, s);
        if (mother)
            place(mother, at.x() + mother->bounds().width() / 2 + 2, s);
        // If only one parent ghost is shown, it serves as the border for both sides.
        PersonContextViewGhostPerson* leftGhost = father ? father : mother;
        PersonContextViewGhostPerson* rightGhost = mother ? mother : father;
        QList<PersonContextViewBasePerson*> left, right;
        for (PersonContextViewBasePerson* parent : p->subParents()) {
            const qreal x = parent->cardPosition().x();
            // When a parent is straight above p, sex decides: the father goes left and the mother
            // right, matching the sides of the ghosts.
            if (x < at.x() || (x == at.x() && !parent->isFemale()))
                left.append(parent);
            else
                right.append(parent);
        }
        if (!left.isEmpty())
            moveAll(left, distanceFromGhost(leftGhost, left.last(), false));
        if (!right.isEmpty())
            moveAll(right, distanceFromGhost(rightGhost, right.last(), true));
        // Partners and siblings of p also give way to the parent ghosts. They are split at p's
        // position, and the two groups move apart separately.
        QList<PersonContextViewBasePerson*> leftBeside, rightBeside;
        for (PersonContextViewBasePerson* card : std::as_const(beside))
            (card->cardPosition().x() < at.x() ? leftBeside : rightBeside).append(card);
        if (!leftBeside.isEmpty())
            moveAll(leftBeside, distanceFromGhost(leftGhost, leftBeside.last(), false));
        if (!rightBeside.isEmpty())
            moveAll(rightBeside, distanceFromGhost(rightGhost, rightBeside.last(), true));
    }
}
