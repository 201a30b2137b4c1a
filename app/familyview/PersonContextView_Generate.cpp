/*
 * Builds the tree of cards around a root person. A request waits on a short timer, and the rebuild
 * then sets the current cards aside, walks up through parents and down through partners and
 * children, and takes a card from the set-aside ones where the person had one before. Cards left
 * over are detached at the end. The walk gives a card its level, which limits the depth, and its
 * pedigree range, a share of the root's span from 0 to 1. A person met again in another branch
 * gets a placeholder card that is not expanded.
 */
#include "familyview/PersonContextView.h"

#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewDuplicatePlaceholderPerson.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewLine.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "layers/Animation.h"
#include "layers/MediaTimingFunction.h"
#include "layers/Transaction.h"
#include "model/Family.h"
#include "model/Person.h"
#include "reports/KinshipAnalyser.h"
#include "reports/KinshipLocalizer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The static inside the function is built on first use, so a setter may run during start-up of
// other source files. It is returned by reference because setOnlineCardFactory() assigns through
// it. While it is empty, an ID without a linked person gets no card.
PersonContextView::OnlineCardFactory& onlineCardFactory()
{
    static PersonContextView::OnlineCardFactory factory;
    return factory;
}

// Shared by all views, like the card factory. While it is empty, an ID is treated as not linked to
// a local person.
PersonContextView::LocalPersonLookup& localPersonLookup()
{
    static PersonContextView::LocalPersonLookup lookup;
    return lookup;
}

// Gives null for an ID string and for a managed object of another class, so callers can use it as
// a type test.
Person* personOf(const QVariant& value)
{
    return dynamic_cast<Person*>(ManagedObject::fromVariant(value));
}

// An empty string does not count as an ID: it gets no card and is not remembered as seen.
bool isID(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

// Dates first by value (none before any), then names; open ties in record order, so layouts repeat.
bool childEntryBefore(const QVariant& a, const QVariant& b)
{
    const QDateTime da = a.toMap().value(QStringLiteral("childBirthDateAsDate")).toDateTime();
    const QDateTime db = b.toMap().value(QStringLiteral("childBirthDateAsDate")).toDateTime();
    // Exactly one of the two has a date here, so the answer is true when that one is b.
    if (da.isValid() != db.isValid())
        return !da.isValid();
    if (da.isValid() && da != db)
        return da < db;
    const QVariant ca = a.toMap().value(QStringLiteral("child"));
    const QVariant cb = b.toMap().value(QStringLiteral("child"));
    const Person* pa = personOf(ca);
    const Person* pb = personOf(cb);
    if (pa && pb)
        return pa->primaryKey() < pb->primaryKey();
    // Children with a local record come before those known by an ID alone.
    if (bool(pa) != bool(pb))
        return bool(pa);
    return ca.toString() < cb.toString();
}

// Sorts a copy, so the family map passed in keeps its own order. Entries that compare equal stay
// in the order they were listed.
QVariantList sortedChildRelations(const QVariantMap& family)
{
    QVariantList relations = family.value(QStringLiteral("childRelations")).toList();
    std::stable_sort(relations.begin(), relations.end(), childEntryBefore);
    return relations;
}

// A family without a local record gets the largest possible key. Among undated families it thus
// comes last in ascending order and first in descending order.
qint64 familyOrder(const QVariantMap& family)
{
    const auto* f = dynamic_cast<Family*>(ManagedObject::fromVariant(family.value(QStringLiteral("localFamily"))));
    return f ? f->primaryKey() : std::numeric_limits<qint64>::max();
}

} // namespace

// Takes effect for cards created from now on; cards already on screen are not exchanged here.
void PersonContextView::setOnlineCardFactory(OnlineCardFactory factory)
{
    onlineCardFactory() = std::move(factory);
}

// A later rebuild asks the new lookup even for IDs that already have an online card, and can then
// replace that card with a local one.
void PersonContextView::setLocalPersonLookup(LocalPersonLookup lookup)
{
    localPersonLookup() = std::move(lookup);
}

// ---- Scheduling ----

QVariant PersonContextView::validRootArgument(const QVariant& person)
{
    // An ID string is no managed object and passes through unchanged. The result is an invalid
    // variant when the object can't be used, and the rebuild then leaves the view without a root.
    if (ManagedObject* object = ManagedObject::fromVariant(person)) {
        // A deleted person, or one that left its context, counts as none.
        if (object->isDeleted() || !object->managedObjectContext())
            return {};
        return person;
    }
    return person;
}

// A null person becomes an invalid variant, which empties the view after the delay.
void PersonContextView::generateForRootPerson(Person* person)
{
    generateForRootPerson(person ? person->variant() : QVariant());
}

// Collects requests that come close together: a new call drops the running timer and starts
// another, so the last root wins. With calls at 0 ms and 6 ms there is one rebuild, at about 16
// ms, for the second root.
void PersonContextView::generateForRootPerson(const QVariant& person)
{
    delete m_lazyGenerateTimer;
    m_lazyGenerateTimer = nullptr;
    m_pendingRoot = validRootArgument(person);
    m_lazyGenerateTimer = new QTimer(this);
    m_lazyGenerateTimer->setSingleShot(true);
    m_lazyGenerateTimer->setInterval(10);
    connect(m_lazyGenerateTimer, &QTimer::timeout, this, &PersonContextView::flushPendingGenerate);
    m_lazyGenerateTimer->start();
}

// Runs the waiting rebuild at once, or does nothing if none is waiting. It is the timer's slot but
// can also be called directly.
void PersonContextView::flushPendingGenerate()
{
    if (!m_lazyGenerateTimer)
        return;
    // The timer may be the sender of the signal being handled, so it must outlive this call. The
    // pointer is cleared now, so that a request made during the rebuild doesn't take this one for
    // still pending.
    m_lazyGenerateTimer->deleteLater();
    m_lazyGenerateTimer = nullptr;
    // The person may have gone while the timer ran.
    const QVariant root = validRootArgument(m_pendingRoot);
    m_pendingRoot = {};
    innerGenerateForRootPerson(root);
}

// Asks for a rebuild around the current root, for example after a change of the level limits. The
// root is read back from its card: the person for a local card, the ID for an online one. Without
// a usable root card the view is rebuilt empty.
void PersonContextView::regenerate()
{
    QVariant root;
    if (auto* local = dynamic_cast<PersonContextViewLocalPerson*>(m_rootPerson)) {
        if (local->person())
            root = local->person()->variant();
    } else if (m_rootPerson && !dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(m_rootPerson)) {
        const QString id = m_rootPerson->familySearchID();
        if (!id.isEmpty())
            root = id;
    }
    // A rebuild already asked for keeps its root: a change of settings must not undo a new root.
    if (m_lazyGenerateTimer)
        root = m_pendingRoot;
    generateForRootPerson(root);
}

// ---- Cards ----

void PersonContextView::index(PersonContextViewBasePerson* card)
{
    // The first card for a person stays the indexed one; later cards don't replace it. A local
    // card that also has an ID is entered under both keys, so a search by either finds the same
    // card.
    if (auto* local = dynamic_cast<PersonContextViewLocalPerson*>(card)) {
        if (local->person() && !m_cardByPerson.contains(local->person()))
            m_cardByPerson.insert(local->person(), card);
    }
    if (dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(card))
        return;
    const QString id = card->familySearchID();
    if (!id.isEmpty() && !m_cardByID.contains(id))
        m_cardByID.insert(id, card);
}

// The card must have left m_persons before this call, otherwise the loop at the end would enter it
// again.
void PersonContextView::reindexAfterRemoving(PersonContextViewBasePerson* card)
{
    bool dropped = false;
    for (auto it = m_cardByPerson.begin(); it != m_cardByPerson.end();) {
        if (it.value() == card) {
            it = m_cardByPerson.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    for (auto it = m_cardByID.begin(); it != m_cardByID.end();) {
        if (it.value() == card) {
            it = m_cardByID.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    // Another card for the same person may now be the first one.
    if (dropped) {
        for (const CardPtr& other : std::as_const(m_persons))
            index(other.get());
    }
}

// The type of the value picks the index: strings search by ID, managed objects by pointer. A
// missing key gives null.
PersonContextViewBasePerson* PersonContextView::lookup(const QHash<const void*, PersonContextViewBasePerson*>& byPerson,
                                                       const QHash<QString, PersonContextViewBasePerson*>& byID,
                                                       const QVariant& person)
{
    if (person.typeId() == QMetaType::QString)
        return byID.value(person.toString());
    if (ManagedObject* object = ManagedObject::fromVariant(person))
        return byPerson.value(object);
    return nullptr;
}

PersonContextViewBasePerson* PersonContextView::personContextViewPersonForPerson(const QVariant& person) const
{
    return lookup(m_cardByPerson, m_cardByID, person);
}

// Finds cards during a rebuild, while the set-aside indexes are filled. They are cleared before
// the rebuild ends, so at other times the result is null.
PersonContextViewBasePerson* PersonContextView::personContextViewPersonFromLastGenerateForPerson(const QVariant& person) const
{
    return lookup(m_lastCardByPerson, m_lastCardByID, person);
}

bool PersonContextView::isPersonPresent(const QVariant& person) const
{
    return personContextViewPersonForPerson(person) != nullptr;
}

// Searches by pointer, so it finds a person shown by a local card but not one shown by an online
// card under an ID.
bool PersonContextView::isPersonPresent(const Person* person) const
{
    return person && m_cardByPerson.contains(person);
}

// Makes the view an owner of the card and enters it in the indexes. A card that is new to the
// layer tree also fades in over one second and grows from 1 % to full size in half a second.
void PersonContextView::addPerson(const CardPtr& card)
{
    if (!card)
        return;
    m_persons.append(card);
    index(card.get());
    // A card taken over from the last rebuild is still in the layer tree. It needs no second
    // insertion and must not pop up again.
    if (card->superlayer())
        return;
    m_personContainerLayer->addSublayer(card);
    auto fade = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(1.0);
    auto grow = BasicAnimation::animationWithKeyPath(QStringLiteral("transform"));
    grow->setFromValue(QVariant::fromValue(QTransform::fromScale(0.01, 0.01)));
    grow->setToValue(QVariant::fromValue(QTransform()));
    grow->setDuration(0.5);
    // They end where the card's own values are: once done they go, so an idle view has nothing to repaint.
    for (const auto& animation : {fade, grow})
        animation->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
    card->addAnimation(fade, QStringLiteral("opacity"));
    card->addAnimation(grow, QStringLiteral("scale"));
}

void PersonContextView::removePerson(PersonContextViewBasePerson* card)
{
    for (qsizetype i = 0; i < m_persons.size(); ++i) {
        if (m_persons.at(i).get() != card)
            continue;
        // The local pointer keeps the card alive while its links are cut. Taking it out of the
        // list first is also what allows the indexes to be rebuilt without it.
        const CardPtr kept = m_persons.takeAt(i);
        reindexAfterRemoving(card);
        if (m_rootPerson == card)
            m_rootPerson = nullptr;
        kept->setPersonContextView(nullptr);
        kept->dropAllConnections();
        kept->removeFromSuperlayer();
        // The list has changed, so the loop must not go on with its old index.
        return;
    }
}

void PersonContextView::removeAllPersons()
{
    while (!m_persons.isEmpty())
        removePerson(m_persons.last().get());
}

// Compares the set-aside cards with the ones in use and detaches the rest. removePerson() can't do
// this, as it searches m_persons, which these cards have left. They stay alive until the set-aside
// list is cleared.
void PersonContextView::removeAllPersonsNotUsedInCurrentGenerate()
{
    QSet<PersonContextViewBasePerson*> used;
    for (const CardPtr& card : std::as_const(m_persons))
        used.insert(card.get());
    for (const CardPtr& card : std::as_const(m_personsFromLastGenerate)) {
        if (used.contains(card.get()))
            continue;
        card->setPersonContextView(nullptr);
        card->dropAllConnections();
        card->removeFromSuperlayer();
    }
}

void PersonContextView::unhideAllPersons()
{
    for (const CardPtr& card : std::as_const(m_persons)) {
        if (card->isHidden())
            card->setHidden(false);
    }
}

// Picks the kind of card: a local one for a person or for an ID linked to one, otherwise an online
// card from the factory. The result is null if neither applies. The returned pointer is not
// owning; m_persons keeps the card.
PersonContextViewBasePerson* PersonContextView::createPersonContextViewPersonForPerson(const QVariant& person)
{
    CardPtr card;
    if (Person* p = personOf(person)) {
        card = PersonContextViewLocalPerson::create(p, this);
    } else if (isID(person)) {
        Person* linked = localPersonLookup() ? localPersonLookup()(delegateCoordinator(), person.toString()) : nullptr;
        if (linked)
            card = PersonContextViewLocalPerson::create(linked, this);
        else if (onlineCardFactory())
            card = onlineCardFactory()(person.toString(), this);
    }
    if (!card)
        return nullptr;
    addPerson(card);
    // Shown once the rebuild has placed it.
    card->setHidden(true);
    if (m_familySearchInterface)
        m_familySearchInterface->queryFamilySearchForInfoForPersonID(card->familySearchID());
    return card.get();
}

// Returns the same card when the person is asked for again, never a new placeholder.
PersonContextViewBasePerson* PersonContextView::getOrCreatePersonContextViewPersonForPerson(const QVariant& person)
{
    return getOrCreatePersonContextViewPersonForPerson(person, false);
}

// The walk fills in the level, the range and the super person only where they are still unset.
// Values left from the last rebuild would therefore survive and mix two layouts. The card's
// position is not touched here.
void PersonContextView::resetCardForReuse(PersonContextViewBasePerson* card)
{
    card->setHasBeenAligned(false);
    card->setHasBeenCoarseAligned(false);
    card->setSuperPerson(nullptr);
    card->setLevel(PersonContextViewBasePerson::LevelNotSet);
    // -1 marks a range as not yet given. The walk compares with exactly this value, so both ends
    // must be set back to it.
    card->setPedigreeRangeMax(-1.0f);
    card->setPedigreeRangeMin(-1.0f);
    // These lists hold plain pointers to cards that may not be part of the new tree.
    card->subParents().clear();
    card->subChildren().clear();
    card->subBrothersAndSisters().clear();
    card->subPartners().clear();
    card->dropAllConnections();
    card->removeAllPossibleMatchingPersons();
    card->removeLoadingIndicator();
}

// Tries three sources in turn: a card placed in this rebuild, a card from the last one, then a new
// card. The flag matters only in the first case, where it asks for a placeholder instead of the
// card itself. Null means there was no usable person or no card could be made, so callers must
// check.
PersonContextViewBasePerson* PersonContextView::getOrCreatePersonContextViewPersonForPerson(
    const QVariant& person, bool andReturnPlaceholderPersonIfAlreadyUsedDuringThisGenerate)
{
    if (!personOf(person) && !isID(person))
        return nullptr;
    if (PersonContextViewBasePerson* placed = personContextViewPersonForPerson(person)) {
        if (andReturnPlaceholderPersonIfAlreadyUsedDuringThisGenerate) {
            auto placeholder = PersonContextViewDuplicatePlaceholderPerson::create(this, placed);
            // The placeholder joins m_persons, which keeps it alive after this function returns
            // its plain pointer.
            addPerson(placeholder);
            placeholder->setHidden(true);
            return placeholder.get();
        }
        if (m_familySearchInterface)
            m_familySearchInterface->queryFamilySearchForInfoForPersonID(placed->familySearchID());
        return placed;
    }
    PersonContextViewBasePerson* previous = personContextViewPersonFromLastGenerateForPerson(person);
    if (previous && isID(person) && !dynamic_cast<PersonContextViewLocalPerson*>(previous) && localPersonLookup()) {
        // Linked meanwhile: the person is now shown by a local card.
        if (localPersonLookup()(delegateCoordinator(), person.toString())) {
            // The online card is detached here, and clearing the pointer leads on to the creation
            // of a local card below.
            previous->setPersonContextView(nullptr);
            previous->removeFromSuperlayer();
            previous = nullptr;
        }
    }
    if (!previous)
        return createPersonContextViewPersonForPerson(person);
    CardPtr card;
    // The index holds plain pointers, so the owning pointer has to be searched for before the card
    // can go back into m_persons.
    for (const CardPtr& candidate : std::as_const(m_personsFromLastGenerate)) {
        if (candidate.get() == previous) {
            card = candidate;
            break;
        }
    }
    resetCardForReuse(previous);
    // Unlike a new card, a reused one is not hidden, so it stays on screen through the rebuild.
    addPerson(card);
    if (m_familySearchInterface)
        m_familySearchInterface->queryFamilySearchForInfoForPersonID(previous->familySearchID());
    return previous;
}

// ---- Rebuild ----

void PersonContextView::innerGenerateForRootPerson(const QVariant& person)
{
    ++m_generateCount;
    Transaction::begin();
    checkAndAllocateFamilySearchInterface();
    PersonContextViewBasePerson* oldRoot = m_rootPerson;
    // Keeps the old root alive to the end of this function, because its root mark is taken away
    // after unused cards have been detached.
    const CardPtr oldRootKept = [&] {
        for (const CardPtr& card : std::as_const(m_persons))
            if (card.get() == oldRoot)
                return card;
        return CardPtr();
    }();
    // Must be set before the ghosts are removed; otherwise their removal would lay out and move
    // the old cards once more.
    m_generating = true;
    removeGhostPersonsIfNecessary();
    removeAllConnectionNodes();
    removeAllConnectionLines();
    // These sets stop a card from being expanded twice in one direction, and they belong to a
    // single rebuild.
    m_personsUsedForChildGenerate.clear();
    m_personsUsedForParentsGenerate.clear();

    // From here on m_persons and its indexes hold just what the new walk has used, while the
    // copies serve as the stock to take cards from.
    m_personsFromLastGenerate = m_persons;
    m_lastCardByPerson = m_cardByPerson;
    m_lastCardByID = m_cardByID;
    m_persons.clear();
    m_cardByPerson.clear();
    m_cardByID.clear();

    // Kinships are relative to the root, so the old results go. New ones are worked out only when
    // the root is a Person, not for an ID.
    m_kinshipDictionary.reset();
    m_kinshipLocalizer.reset();
    if (m_showPersonKinships) {
        if (Person* root = personOf(person))
            analyseKinship(root);
    }

    bool rootIsNew = true;
    m_rootPerson = nullptr;
    if (personOf(person) || isID(person)) {
        QPointF rootPosition(0, 0);
        if (PersonContextViewBasePerson* previous = personContextViewPersonFromLastGenerateForPerson(person)) {
            // A person already on screen becomes root at the same place, so the tree forms around
            // it instead of jumping. The position is rounded to whole units: 120.4 becomes 120.
            rootPosition = QPointF(std::round(previous->position().x()), std::round(previous->position().y()));
            rootIsNew = false;
        }
        m_rootPerson = getOrCreatePersonContextViewPersonForPerson(person, false);
        if (m_rootPerson) {
            m_rootPerson->setLevel(0);
            m_rootPerson->setCardPosition(rootPosition);
            // The root owns the whole span from 0 to 1, and the walks divide it among relatives.
            // The level and range must be set before they start, as both read them.
            m_rootPerson->setPedigreeRangeMin(0.0f);
            m_rootPerson->setPedigreeRangeMax(1.0f);
            m_rootPerson->setHasBeenAligned(true);
            m_rootPerson->setIsRootPerson(true);
            // The order decides who gets the real card. Someone reached through the parents first
            // appears as a placeholder if met again among partners or children.
            generateParentsForPerson(m_rootPerson);
            generatePartnersAndChildrenForPerson(m_rootPerson);
            alignPersons();
        } else {
            rootIsNew = true;
        }
    }

    // Comes after both walks, since only then is it known which old cards were not taken.
    removeAllPersonsNotUsedInCurrentGenerate();
    applyCardPositions();
    // Connection nodes update their frames after the cards have been given their final positions.
    for (const NodePtr& node : std::as_const(m_connectionNodes))
        node->updateFrame();
    // The old root's card may still be in the tree as a relative, so it has to lose its mark. If
    // the root is unchanged, the mark set above stays.
    if (oldRoot && oldRoot != m_rootPerson)
        oldRoot->setIsRootPerson(false);
    // Releases the list's hold on the cards that were not reused.
    m_personsFromLastGenerate.clear();
    m_lastCardByPerson.clear();
    m_lastCardByID.clear();

    for (const CardPtr& card : std::as_const(m_persons)) {
        card->checkIfFurtherPersonsArePresentAndAddLines();
        card->updateLayerContents();
    }
    m_generating = false;
    // Positions are committed while new cards are still hidden. They are shown in a second
    // transaction, so they appear at their final place.
    Transaction::commit();
    Transaction::flush();

    Transaction::begin();
    unhideAllPersons();
    // A root that was already in view keeps the scroll position as far as possible; a new root or
    // an empty view is centred.
    if (rootIsNew || !m_rootPerson)
        centerView();
    else
        centerViewIfRootPersonIsNotVisible();
    updateGenerationBands();
    Transaction::commit();
    Transaction::flush();
    // The ghosts went at the start of the rebuild. If the pointer still rests near the root, this
    // starts their timer again without a mouse move.
    checkAddOrRemoveGhostPersonsWithCurrentMousePoint();
    callDidScrollDelegate();
}

void PersonContextView::applyCardPositions()
{
    for (const CardPtr& card : std::as_const(m_persons))
        card->applyCardPosition();
}

// Divides the wanted number of levels by the card's divider and rounds up: 5 levels with divider 2
// give 2.5, so 3. A divider of zero or less counts as 1. The result is at least 1, so a root at
// level 0 is expanded even with a limit of 0.
int PersonContextView::maxLevelForPerson(const PersonContextViewBasePerson* person, bool forParents) const
{
    const double levels = forParents ? m_maxParentLevel : m_maxChildLevel;
    const double divider = person->levelDivider() > 0 ? person->levelDivider() : 1.0;
    return std::max(1, int(std::ceil(levels / divider)));
}

// Adds the parents of t and, by recursion, their ancestors. With a limit of 3, cards at levels 0
// to 2 are expanded and level 3 is the last one shown. The level is widened before abs() so that
// even the lowest int can't overflow.
void PersonContextView::generateParentsForPerson(PersonContextViewBasePerson* t)
{
    if (!t || std::abs(qint64(t->level())) >= maxLevelForPerson(t, true) || m_personsUsedForParentsGenerate.contains(t))
        return;
    // Entered before the recursion, so a loop in the family records comes to an end.
    m_personsUsedForParentsGenerate.insert(t);

    const QVariantList families = t->familiesWithPersonAsChild();
    const qsizetype n = families.size();
    if (n == 0)
        return;
    QSet<const void*> seenPersons;
    QSet<QString> seenIDs;
    auto seen = [&](const QVariant& p) {
        if (ManagedObject* o = ManagedObject::fromVariant(p))
            return seenPersons.contains(o);
        return isID(p) && seenIDs.contains(p.toString());
    };
    auto remember = [&](const QVariant& p) {
        if (ManagedObject* o = ManagedObject::fromVariant(p))
            seenPersons.insert(o);
        else if (isID(p))
            seenIDs.insert(p.toString());
    };
    // Two slots per family, father then mother. For a range of 0 to 1 and two families the unit is
    // 0.25: the first father gets 0 to 0.25, the first mother 0.25 to 0.5, and the second pair the
    // upper half likewise.
    const float unit = (t->pedigreeRangeMax() - t->pedigreeRangeMin()) / float(2 * n);
    // Used to find t in a family's child list. A placeholder has no key, so its relation stays
    // empty.
    QVariant ownKey;
    if (auto* local = dynamic_cast<PersonContextViewLocalPerson*>(t))
        ownKey = local->person() ? local->person()->variant() : QVariant();
    else if (!dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(t) && !t->familySearchID().isEmpty())
        ownKey = t->familySearchID();

    for (qsizetype k = 0; k < n; ++k) {
        const QVariantMap family = families.at(k).toMap();
        const QVariantMap manRelation = family.value(QStringLiteral("manRelation")).toMap();
        const QVariantMap womanRelation = family.value(QStringLiteral("womanRelation")).toMap();
        const QVariant f = manRelation.value(QStringLiteral("person"));
        const QVariant m = womanRelation.value(QStringLiteral("person"));
        // A parent already met in this loop, as when a child is listed in two families of one
        // father, gives the indexed card again. A parent placed by some other branch gives a
        // placeholder.
        PersonContextViewBasePerson* fc = getOrCreatePersonContextViewPersonForPerson(f, !seen(f));
        PersonContextViewBasePerson* mc = getOrCreatePersonContextViewPersonForPerson(m, !seen(m));
        remember(f);
        remember(m);
        for (PersonContextViewBasePerson* parent : {fc, mc}) {
            if (!parent)
                continue;
            // The first card to reach a parent claims it and later ones don't take it over. The
            // root has no super person, as it is the start of the tree.
            if (!parent->superPerson() && parent != m_rootPerson)
                parent->setSuperPerson(t);
            parent->setGeneration(t->generation() + 1);
            if (parent->level() == PersonContextViewBasePerson::LevelNotSet)
                parent->setLevel(t->level() + 1);
        }
        const float tMin = t->pedigreeRangeMin();
        // An exact comparison is right here: -1 is a stored marker, not a computed number. A card
        // that already has a range keeps it.
        if (fc && fc->pedigreeRangeMin() == -1.0f) {
            fc->setPedigreeRangeMin(tMin + float(2 * k) * unit);
            fc->setPedigreeRangeMax(tMin + float(2 * k + 1) * unit);
        }
        if (mc && mc->pedigreeRangeMin() == -1.0f) {
            mc->setPedigreeRangeMin(tMin + float(2 * k + 1) * unit);
            mc->setPedigreeRangeMax(tMin + float(2 * k + 2) * unit);
        }
        if (fc)
            fc->addPossibleMatchingPerson(manRelation.value(QStringLiteral("possibleMatch")).toString());
        if (mc)
            mc->addPossibleMatchingPerson(womanRelation.value(QStringLiteral("possibleMatch")).toString());

        // The node is made even if both parents are unknown, so that the brothers and sisters of
        // the root still have something to hang on.
        PersonContextViewConnectionNode* node = createAndAddNewConnectionNode();
        node->setMan(fc);
        node->setWoman(mc);
        node->setSuperPerson(t);
        node->setFamily(dynamic_cast<Family*>(ManagedObject::fromVariant(family.value(QStringLiteral("localFamily")))));
        const QVariantList childRelations = family.value(QStringLiteral("childRelations")).toList();
        QVariantMap ownRelation;
        if (ownKey.isValid()) {
            for (const QVariant& relation : childRelations) {
                const QVariant child = relation.toMap().value(QStringLiteral("child"));
                // IDs are compared as text and managed objects by identity.
                const bool same = ownKey.typeId() == QMetaType::QString ? child.typeId() == QMetaType::QString && child.toString() == ownKey.toString()
                                                                        : ManagedObject::fromVariant(child) == ManagedObject::fromVariant(ownKey);
                if (same) {
                    ownRelation = relation.toMap();
                    break;
                }
            }
        }
        node->addChild(t, ownRelation);
        // Only parents claimed by t become its sub-parents, so a card shared by two branches is
        // listed under one of them.
        for (PersonContextViewBasePerson* parent : {fc, mc}) {
            if (parent && parent->superPerson() == t && !t->subParents().contains(parent))
                t->subParents().append(parent);
        }
        t->childConnectionNodesAsSuperNode().append(node);

        // Brothers and sisters are shown for the root alone. They come in birth order, and the
        // root itself is skipped because the node already has it.
        if (t == m_rootPerson) {
            for (const QVariant& entry : sortedChildRelations(family)) {
                const QVariantMap relation = entry.toMap();
                const QVariant child = relation.value(QStringLiteral("child"));
                if (t->isContextViewPersonForPerson(child))
                    continue;
                // A sibling listed in two of the root's families has its card at the first and a
                // placeholder at the second.
                PersonContextViewBasePerson* s = getOrCreatePersonContextViewPersonForPerson(child, true);
                if (!s)
                    continue;
                node->addChild(s, relation);
                if (!s->superPerson() && s != m_rootPerson)
                    s->setSuperPerson(t);
                if (s != t && s->superPerson() == t && !t->subBrothersAndSisters().contains(s))
                    t->subBrothersAndSisters().append(s);
                s->addPossibleMatchingPerson(relation.value(QStringLiteral("possibleMatch")).toString());
                s->setGeneration(t->generation());
                if (s->level() == PersonContextViewBasePerson::LevelNotSet)
                    s->setLevel(t->level() - 1);
                // Brothers and sisters take the root's whole range instead of dividing it.
                if (s->pedigreeRangeMin() == -1.0f) {
                    s->setPedigreeRangeMin(t->pedigreeRangeMin());
                    s->setPedigreeRangeMax(t->pedigreeRangeMax());
                }
            }
        }
        // A placeholder is not expanded: the ancestors belong to the real card, and following them
        // here would repeat the branch.
        if (fc && !dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(fc))
            generateParentsForPerson(fc);
        if (mc && !dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(mc))
            generateParentsForPerson(mc);
    }
}

// Adds the partners of t, then the children of each family, then goes down into those children.
// Levels fall below zero on the way, so a grandchild of the root is at -2 and the limit is
// compared with the absolute value.
void PersonContextView::generatePartnersAndChildrenForPerson(PersonContextViewBasePerson* t)
{
    if (!t || std::abs(qint64(t->level())) >= maxLevelForPerson(t, false) || m_personsUsedForChildGenerate.contains(t))
        return;
    m_personsUsedForChildGenerate.insert(t);

    QVariantList families = t->familiesWithPersonAsParent();
    const bool female = t->isFemale();
    // Undated families count as earlier than dated ones; open ties in record order.
    std::stable_sort(families.begin(), families.end(), [female](const QVariant& a, const QVariant& b) {
        const QDateTime da = a.toMap().value(QStringLiteral("marriageDateAsDate")).toDateTime();
        const QDateTime db = b.toMap().value(QStringLiteral("marriageDateAsDate")).toDateTime();
        if (da.isValid() != db.isValid())
            return female ? !da.isValid() : da.isValid();
        if (da.isValid() && da != db)
            return female ? da < db : da > db;
        const qint64 oa = familyOrder(a.toMap());
        const qint64 ob = familyOrder(b.toMap());
        return female ? oa < ob : oa > ob;
    });
    const qsizetype n = families.size();
    if (n == 0)
        return;
    QSet<const void*> seenPersons;
    QSet<QString> seenIDs;
    // Families share the range equally, and children share their family's part. With a range of 0
    // to 1, two families and two children in the second, that family has 0.5 to 1 and its children
    // 0.5 to 0.75 and 0.75 to 1.
    const float unit = (t->pedigreeRangeMax() - t->pedigreeRangeMin()) / float(n);

    for (qsizetype k = 0; k < n; ++k) {
        const QVariantMap family = families.at(k).toMap();
        const QVariantList childRelations = sortedChildRelations(family);
        const QVariantMap manRelation = family.value(QStringLiteral("manRelation")).toMap();
        const QVariantMap womanRelation = family.value(QStringLiteral("womanRelation")).toMap();
        QVariantMap partnerRelation;
        // The partner is the side that is not t. If t is on neither side the relation stays empty,
        // so no partner card is made.
        if (t->isContextViewPersonForPerson(manRelation.value(QStringLiteral("person"))))
            partnerRelation = womanRelation;
        else if (t->isContextViewPersonForPerson(womanRelation.value(QStringLiteral("person"))))
            partnerRelation = manRelation;
        // A partner who already has a card, even from an earlier family of t, is shown as a
        // placeholder here.
        PersonContextViewBasePerson* q = getOrCreatePersonContextViewPersonForPerson(partnerRelation.value(QStringLiteral("person")), true);
        const float base = t->pedigreeRangeMin() + float(k) * unit;
        if (q) {
            q->setGeneration(t->generation());
            if (q->level() == PersonContextViewBasePerson::LevelNotSet)
                q->setLevel(t->level());
            if (q->pedigreeRangeMin() == -1.0f) {
                q->setPedigreeRangeMin(base);
                q->setPedigreeRangeMax(base + unit);
            }
            q->addPossibleMatchingPerson(partnerRelation.value(QStringLiteral("possibleMatch")).toString());
            if (!q->superPerson() && q != m_rootPerson)
                q->setSuperPerson(t);
        }
        PersonContextViewConnectionNode* node = createAndAddNewConnectionNode();
        node->setSuperPerson(t);
        node->setFamily(dynamic_cast<Family*>(ManagedObject::fromVariant(family.value(QStringLiteral("localFamily")))));
        // The side of t follows from its own sex, whatever the record says, and q may be null for
        // an unknown partner.
        node->setMan(female ? q : t);
        node->setWoman(female ? t : q);
        const bool partnerIsPlaceholder = dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(q) != nullptr;
        // The partner's level and range are set by now, which its own ancestor walk needs to start
        // from.
        if (q && q->superPerson() == t && !t->subPartners().contains(q)) {
            t->subPartners().append(q);
            // The root's partners show their own ancestors.
            if (t == m_rootPerson && !partnerIsPlaceholder)
                generateParentsForPerson(q);
        }
        t->parentConnectionNodesAsSuperNode().append(node);

        // With a placeholder as partner, the node stays without children and nothing below this
        // family is walked here.
        if (partnerIsPlaceholder)
            continue;
        const qsizetype m = childRelations.size();
        // Without children there is nothing to divide, and the test avoids a division by zero.
        const float childUnit = m > 0 ? unit / float(m) : 0.0f;
        for (qsizetype i = 0; i < m; ++i) {
            const QVariantMap relation = childRelations.at(i).toMap();
            const QVariant child = relation.value(QStringLiteral("child"));
            bool alreadySeen = false;
            if (ManagedObject* o = ManagedObject::fromVariant(child))
                alreadySeen = seenPersons.contains(o);
            else if (isID(child))
                alreadySeen = seenIDs.contains(child.toString());
            // As with parents: a child listed in two families of t gives the same card again,
            // while one placed by another branch gives a placeholder.
            PersonContextViewBasePerson* kid = getOrCreatePersonContextViewPersonForPerson(child, !alreadySeen);
            if (ManagedObject* o = ManagedObject::fromVariant(child))
                seenPersons.insert(o);
            else if (isID(child))
                seenIDs.insert(child.toString());
            if (!kid)
                continue;
            node->addChild(kid, relation);
            kid->setGeneration(t->generation() - 1);
            if (kid->level() == PersonContextViewBasePerson::LevelNotSet)
                kid->setLevel(t->level() - 1);
            if (kid->pedigreeRangeMin() == -1.0f) {
                kid->setPedigreeRangeMin(base + float(i) * childUnit);
                kid->setPedigreeRangeMax(base + float(i + 1) * childUnit);
            }
            kid->addPossibleMatchingPerson(relation.value(QStringLiteral("possibleMatch")).toString());
            if (!kid->superPerson() && kid != m_rootPerson)
                kid->setSuperPerson(t);
            if (kid->superPerson() == t && !t->subChildren().contains(kid))
                t->subChildren().append(kid);
        }
        // Starts once all children of this family have cards and ranges. A descendant's partner
        // who is also one of these children then gets the placeholder, and the child keeps the
        // real card.
        for (PersonContextViewBasePerson* kid : node->childs()) {
            if (!dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(kid))
                generatePartnersAndChildrenForPerson(kid);
        }
    }
}
