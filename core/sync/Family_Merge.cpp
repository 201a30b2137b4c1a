/*
 * Finds and resolves doubled families, child relations and additional names when client and server
 * records meet in one context. The equality and deletion tests decide whether a record is
 * redundant, while the checks after syncing put the remaining look-alikes to the delegate and act
 * on the answer. A merge works on the receiver: it takes over what the other record holds, stops
 * with false as soon as a step fails, and deletes the other record as its last step. The
 * description methods build the nested HTML shown with a question, passing along a list of objects
 * to leave out so that records pointing at one another do not print each other endlessly. Family
 * questions and family deletion share one search, findInsertedServerFamily, which pairs a client
 * family with a server family of the same couple.
 */
#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"

#include "foundation/StringTables.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/RelationshipDescription.h"
#include "sync/SyncMergeSupport_p.h"

#include <QDebug>

#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

using namespace SyncMerge;

namespace {

// Builds one entry of a similarity list: the attribute to compare, the kind of comparison and its
// weight. The names are read as Latin-1, so they must be plain literals.
QVariantMap similarityEntry(const char* name, const char* type, double weight)
{
    return {{QStringLiteral("attributeName"), QString::fromLatin1(name)},
            {QStringLiteral("type"), QString::fromLatin1(type)},
            {QStringLiteral("weight"), weight}};
}

// Compares by object identity, not by content, and ignores order. Two families that each have
// their own relation record for the same child therefore count as different. The size test comes
// first and spares building the sets when the counts already differ.
bool sameSet(const ManagedObject* a, const ManagedObject* b, const QString& key)
{
    const QList<ManagedObject*> la = a->toMany(key);
    const QList<ManagedObject*> lb = b->toMany(key);
    return la.size() == lb.size() && QSet<ManagedObject*>(la.begin(), la.end()) == QSet<ManagedObject*>(lb.begin(), lb.end());
}

// The result goes straight into HTML, so a composed name passes through escaped, while the
// localized placeholder for an empty name is returned as it is.
QString composedNameOrUnnamed(const ManagedObject* person)
{
    const QString name = Person::composeNameFromPersonOrAdditionalName(person);
    return name.isEmpty() ? StringTables::localizedString(QStringLiteral("_Common_UnnamedPerson"), QStringLiteral("Common"),
                                                          QStringLiteral("GenorraCore"))
                          : escaped(name);
}

// The other families of `family`'s man and woman, in the order a fetch of the context gives them: those
// stored so first, then those that are so only in memory, each in key order. They are looked for among
// the man's (or woman's) own families: a fetch would test every changed family of the database, once
// for each family a merge touched. Null when the family has neither.
std::optional<QList<ManagedObject*>> otherFamiliesOfTheCouple(const Family* family)
{
    ManagedObject* man = family->toOne(QStringLiteral("man"));
    ManagedObject* woman = family->toOne(QStringLiteral("woman"));
    // The search starts from the man's families when there is a man, else from the woman's. One
    // side is enough, because every match must have both partners in common and so appears in that
    // person's list.
    const QString ownRole = man ? QStringLiteral("man") : QStringLiteral("woman");
    const RelationshipDescription* toParent = family->entity()->relationshipNamed(ownRole);
    // The inverse of the role names the person's own list of families, which the loop below walks.
    // Without a to-many inverse there is no such list, and the null result makes
    // findInsertedServerFamily fall back to a fetch.
    const RelationshipDescription* fromParent = toParent ? toParent->inverseRelationship() : nullptr;
    if ((!man && !woman) || !fromParent || !fromParent->isToMany())
        return std::nullopt;
    const QList<const EntityDescription*> kinds = family->entity()->managedObjectModel()->entityNamed(QStringLiteral("Family"))
                                                      ->concreteEntities(true);
    const QStringList keys{QStringLiteral("man"), QStringLiteral("woman")};
    struct Candidate
    {
        bool onlyInMemory;
        qint64 key;
        ManagedObject* object;
    };
    std::vector<Candidate> found;
    for (ManagedObject* candidate : (man ? man : woman)->toMany(fromParent->name())) {
        // Both roles must match, an empty one included: a family with a man and no woman matches
        // only other families of that man that have no woman either. Deleted families are passed
        // over, so one already dropped is not paired again.
        if (candidate == family || candidate->isDeleted() || !kinds.contains(candidate->entity())
            || candidate->toOne(QStringLiteral("man")) != man || candidate->toOne(QStringLiteral("woman")) != woman)
            continue;
        // An inserted family has no stored state and counts as in memory only. An updated one
        // counts as stored only if its committed man and woman are already this couple; if a
        // change brought it to the couple, it is sorted with the in-memory ones.
        bool stored = !candidate->isInserted();
        if (stored && candidate->isUpdated()) {
            const QVariantMap committed = candidate->committedValuesForKeys(keys);
            stored = ManagedObject::fromVariant(committed.value(keys[0])) == man
                     && ManagedObject::fromVariant(committed.value(keys[1])) == woman;
        }
        found.push_back({!stored, candidate->primaryKey(), candidate});
    }
    // False sorts before true, so stored families lead whatever their keys: a stored family with
    // key 9 comes before an in-memory one with key 2. The order matters because
    // findInsertedServerFamily takes the first candidate that fits.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.onlyInMemory, a.key) < std::tie(b.onlyInMemory, b.key);
    });
    QList<ManagedObject*> out;
    for (const Candidate& c : found)
        out.append(c.object);
    return out;
}

// The man's or woman's step of a family merge.
bool mergePartner(Family* receiver, Family* other, const QString& key, SyncConflictDelegate* delegate, Error* error)
{
    // Nothing is asked when the other family has no such partner or both point at the same object;
    // the receiver then keeps what it has, even if that is nothing.
    auto* mine = dynamic_cast<SyncedObject*>(receiver->toOne(key));
    auto* theirs = dynamic_cast<SyncedObject*>(other->toOne(key));
    if (!theirs || mine == theirs)
        return true;
    // One side only: nothing to decide, the family takes the partner.
    if (!mine) {
        receiver->setToOne(theirs, key);
        return true;
    }
    QString answer;
    if (!askAboutObjects(delegate, Select, mine, mine->conflictDescriptionForKey(QString(), theirs), mine, theirs, false,
                         &answer, error))
        return false;
    // Here Client stands for the other family's partner and the receiver plays the server side, as
    // in the merge started by the check after syncing. Any other answer leaves the receiver's
    // partner in place.
    if (answer == Client)
        receiver->setToOne(theirs, key);
    return true;
}

// A parent who is also a child of the family: the child relation goes when there are others, else the parent.
void removeSelfParenthood(Family* family)
{
    // Each role is handled by itself, and the relations are read anew for the second one, after
    // the first may have changed the family.
    for (const QString& key : {QStringLiteral("man"), QStringLiteral("woman")}) {
        ManagedObject* parent = family->toOne(key);
        if (!parent)
            continue;
        const QList<ManagedObject*> relations = family->toMany(QStringLiteral("childRelations"));
        for (ManagedObject* relation : relations) {
            if (relation->toOne(QStringLiteral("child")) != parent)
                continue;
            // With two relations, the one naming the parent is deleted and the other child stays.
            // With a single relation, deleting it would leave the family childless, so the man or
            // woman role is cleared instead and the person remains as the child.
            if (relations.size() >= 2)
                relation->managedObjectContext()->deleteObject(relation);
            else
                family->setToOne(nullptr, key);
            break;
        }
    }
}

} // namespace

// Family ----------------------------------------------------------------------------------------

bool Family::hasEqualData(SyncedObject* other)
{
    // Partners, events and child relations are compared as objects, so families that merely look
    // alike, with separate event records of the same content, are not equal.
    // shouldBeDeletedAfterSyncing relies on this strictness before it gives up a family without a
    // question.
    return SourceContainer::hasEqualData(other) && toOne(QStringLiteral("man")) == other->toOne(QStringLiteral("man"))
        && value(QStringLiteral("isBookmarked")).toBool() == other->value(QStringLiteral("isBookmarked")).toBool()
        && toOne(QStringLiteral("woman")) == other->toOne(QStringLiteral("woman"))
        && sameSet(this, other, QStringLiteral("events")) && sameSet(this, other, QStringLiteral("childRelations"));
}

// Partners come first, then child relations, then events; the other family is deleted only after
// all of these have succeeded, because each step still reads from it.
bool Family::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!SourceContainer::mergeWithObject(object, withDelegate, andError))
        return false;
    auto* other = dynamic_cast<Family*>(object);
    if (!other)
        return true;
    if (!mergePartner(this, other, QStringLiteral("man"), withDelegate, andError)
        || !mergePartner(this, other, QStringLiteral("woman"), withDelegate, andError))
        return false;

    const QString childKey = QStringLiteral("childRelations");
    // Both lists are taken before the other family's relations are added here. Read afterwards,
    // myChildren would contain those relations too, and the two sides could no longer be told
    // apart when pairs are sought.
    const QList<SyncedObject*> myChildren = SyncMerge::toMany(this, childKey);
    const QList<SyncedObject*> theirChildren = SyncMerge::toMany(other, childKey);
    for (SyncedObject* relation : theirChildren)
        addObject(relation, childKey);
    PairRule childRule;
    childRule.type = Select;
    if (!mergeRelatedObjects(myChildren, theirChildren, childRule, withDelegate, andError))
        return false;

    const QString eventKey = QStringLiteral("events");
    // As with the children, the lists are fixed before the events move over. Events differ in
    // their rule: a similar pair raises a merge question with its own description text, where
    // child relations raise a choice between the two.
    const QList<SyncedObject*> myEvents = SyncMerge::toMany(this, eventKey);
    const QList<SyncedObject*> theirEvents = SyncMerge::toMany(other, eventKey);
    for (SyncedObject* event : theirEvents)
        addObject(event, eventKey);
    PairRule eventRule;
    eventRule.type = MergeQuestion;
    eventRule.descriptionKey = QStringLiteral("_ConflictDescription_SimilarPersonEvents");
    eventRule.excludeEachOther = true;
    eventRule.mergeWhenReadingAlike = true;
    if (!mergeRelatedObjects(myEvents, theirEvents, eventRule, withDelegate, andError))
        return false;

    // This has to wait until partners and children are both merged, since either step can bring in
    // the person who makes a parent a child of the same family: the receiver may have had the
    // person as man and the other family as child.
    removeSelfParenthood(this);
    other->managedObjectContext()->deleteObject(other);
    return true;
}

// Looks for another family of the same couple where exactly one of the two is known to the client
// and was added there. It may be called on either one of the pair; the out parameters say which is
// which. Both are null when the result is false, so callers must test the result before using
// them.
bool Family::findInsertedServerFamily(Family** serverFamily, Family** similarToInsertedClientFamily,
                                      ManagedObjectContext* usingClientContext)
{
    *serverFamily = nullptr;
    *similarToInsertedClientFamily = nullptr;
    // A null result and an empty list mean different things: null says the couple could not be
    // searched through a partner, so the fetch runs; an empty list says there are no other
    // families, and the loop simply has nothing to do.
    std::optional<QList<ManagedObject*>> couples = otherFamiliesOfTheCouple(this);
    const QList<ManagedObject*> candidates =
        couples ? *std::move(couples)
                : fetch(managedObjectContext(), QStringLiteral("Family"), QStringLiteral("man=%@ AND woman=%@ AND SELF!=%@"),
                        {objectArgument(toOne(QStringLiteral("man"))), objectArgument(toOne(QStringLiteral("woman"))), variant()});
    // The side is told by looking up the global ID in the client context. If this family is found
    // there and the candidate is not, this one is the client family and the candidate the server
    // family.
    const bool meOnClient = countWithGlobalID(usingClientContext, QStringLiteral("Family"), globalID()) > 0;
    for (ManagedObject* candidate : candidates) {
        auto* g = dynamic_cast<Family*>(candidate);
        if (!g)
            continue;
        const bool otherOnClient = countWithGlobalID(usingClientContext, QStringLiteral("Family"), g->globalID()) > 0;
        // Two families both known to the client, or both unknown to it, are not a client and
        // server pair, so the search goes on with the next candidate.
        if (meOnClient == otherOnClient)
            continue;
        Family* client = meOnClient ? this : g;
        Family* server = meOnClient ? g : this;
        // Being present on the client is not enough, as the family must also have been added
        // there. Otherwise the candidate is skipped and a later one may still fit.
        if (wasAddedOnClient(usingClientContext, client->globalID())) {
            *serverFamily = server;
            *similarToInsertedClientFamily = client;
            return true;
        }
    }
    return false;
}

// After the inherited test, a family is redundant only if it has a counterpart with equal data.
// The comparison is between the pair found, whichever of the two this family is. Counterparts that
// differ are left to checkAfterSyncingWithClientContext.
bool Family::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext)
{
    if (SourceContainer::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext))
        return true;
    Family* server = nullptr;
    Family* client = nullptr;
    return findInsertedServerFamily(&server, &client, withClientContext) && client->hasEqualData(server);
}

// Asks whether a client family and its server counterpart should be merged. True means there was
// no pair, the user kept both, or the merge succeeded; false comes with a failed question, an
// unknown answer or a failed merge.
bool Family::checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error, SyncConflictDelegate* delegate)
{
    Family* server = nullptr;
    Family* client = nullptr;
    if (!findInsertedServerFamily(&server, &client, context))
        return true;
    QString answer;
    if (!askAboutObjects(delegate, MergeQuestion, this, SyncMerge::text(QStringLiteral("_ConflictDescription_SimilarFamilies")),
                         server, client, true, &answer, error))
        return false;
    if (answer == DontMerge)
        return true;
    if (answer != Merge) {
        qWarning().noquote() << QStringLiteral("invalid conflict result: %1").arg(answer);
        // The comma expression calls setError for its effect and returns false whatever setError
        // gives back. The same form is used for the other failures in these checks.
        return setError(error, invalidResult(QStringLiteral("Family"))), false;
    }
    // The merge's own error goes back to the caller.
    Error mergeError;
    // The server family is the receiver, so it survives and the client family is deleted. When
    // this object is the client one, it is itself deleted once the merge succeeds, and a caller
    // should not go on using it as a live family.
    if (!server->mergeWithObject(client, delegate, &mergeError)) {
        qWarning().noquote() << QStringLiteral("Error merging families: %1").arg(mergeError.toString());
        return setError(error, mergeError), false;
    }
    return true;
}

QVariantList Family::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    // The list is filled once, by whichever family asks first, and then shared by all. It must
    // therefore hold nothing that depends on a single family; the captured pointer serves only to
    // call the inherited method. Callers get a copy of the list.
    std::call_once(once, [this] {
        list = SourceContainer::similarityComparisonDictionariesForProperties();
        list << similarityEntry("man", "pointer", 2) << similarityEntry("woman", "pointer", 2)
             << similarityEntry("childRelations", "setSimilarity", 1) << similarityEntry("events", "setSimilarity", 0.5);
    });
    return list;
}

QString Family::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    // Only the record the conflict is about gets its conflicting value marked. Nested records
    // receive the same object and key, so the marking appears at the right depth and not in every
    // record that has a key of that name.
    const bool isMe = object == this;
    SyncedObject* man = SyncMerge::toOne(this, QStringLiteral("man"));
    SyncedObject* woman = SyncMerge::toOne(this, QStringLiteral("woman"));
    const bool childrenShown = allowed(QStringLiteral("childRelations"), exclusiveKeys, excludeKeys);
    const bool eventsShown = allowed(QStringLiteral("events"), exclusiveKeys, excludeKeys);
    // The records printed below must not print this family, its partners, or the children and
    // events already listed here. The loops over those items test against excludeObjects instead,
    // because nested contains the items themselves and would suppress all of them.
    QList<SyncedObject*> nested = plus(plus(plus(excludeObjects, this), man), woman);
    if (childrenShown)
        nested += SyncMerge::toMany(this, QStringLiteral("childRelations"));
    if (eventsShown)
        nested += SyncMerge::toMany(this, QStringLiteral("events"));

    QString html;
    if (allowed(QStringLiteral("man"), exclusiveKeys, excludeKeys)) {
        const bool marked = isMe && conflictKey == QStringLiteral("man");
        if (!man) {
            const QString t = SyncMerge::text(QStringLiteral("_ConflictState_Family_NoMan"));
            html += block(marked ? bold(t) : t);
        } else if (!excluded(man, excludeObjects)) {
            const QString name = composedNameOrUnnamed(man);
            html += marked ? markedBlock(name) : block(name);
        }
    }
    if (allowed(QStringLiteral("woman"), exclusiveKeys, excludeKeys)) {
        const bool marked = isMe && conflictKey == QStringLiteral("woman");
        if (!woman) {
            const QString t = SyncMerge::text(QStringLiteral("_ConflictState_Family_NoWoman"));
            html += block(marked ? bold(t) : t);
        } else if (!excluded(woman, excludeObjects)) {
            const QString name = composedNameOrUnnamed(woman);
            html += block(marked ? bold(name) : name);
        }
    }
    const auto related = [&](const QString& key, const QString& headingKey) {
        const QList<SyncedObject*> items = SyncMerge::toMany(this, key);
        if (items.isEmpty())
            return;
        html += heading(headingKey);
        for (SyncedObject* item : items) {
            if (!excluded(item, excludeObjects))
                html += item->descriptionOfConflictWithObject(object, conflictKey, {}, {}, nested, indentLevel + 1);
        }
    };
    if (childrenShown)
        related(QStringLiteral("childRelations"), QStringLiteral("_ConflictState_Family_Childs"));
    if (eventsShown)
        related(QStringLiteral("events"), QStringLiteral("_ConflictState_Family_Events"));
    // The bookmark is mentioned only when it is the point in conflict, so it is always bold and
    // needs no unmarked form.
    if (isMe && conflictKey == QStringLiteral("isBookmarked"))
        html += block(bold(SyncMerge::text(isBookmarked() ? QStringLiteral("_ConflictState_Family_IsBookmarked")
                                                           : QStringLiteral("_ConflictState_Family_IsNotBookmarked"))));
    html += SourceContainer::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys, nested,
                                                             indentLevel);
    return indent(html, indentLevel);
}

// ChildRelation ---------------------------------------------------------------------------------

bool ChildRelation::hasEqualData(SyncedObject* other)
{
    // Child, family and type alone decide, and the two people and families must be the same
    // objects.
    return toOne(QStringLiteral("child")) == other->toOne(QStringLiteral("child"))
        && toOne(QStringLiteral("family")) == other->toOne(QStringLiteral("family"))
        && SyncMerge::intValue(this, QStringLiteral("type")) == SyncMerge::intValue(other, QStringLiteral("type"));
}

// Only the type is merged; the receiver keeps its own child and family. The other relation is
// deleted last, so a failed step leaves it in existence.
bool ChildRelation::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!SyncedObject::mergeWithObject(object, withDelegate, andError)
        || !mergeIntWithKey(QStringLiteral("type"), object, withDelegate, andError))
        return false;
    object->managedObjectContext()->deleteObject(object);
    return true;
}

bool ChildRelation::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext)
{
    if (SyncedObject::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext))
        return true;
    const QVariant type = modelValue(QStringLiteral("type"));
    const QVariantList arguments{objectArgument(toOne(QStringLiteral("child"))), objectArgument(toOne(QStringLiteral("family")))};
    // A missing type needs its own predicate with NULL written out, while a present one is passed
    // as a third argument. Neither predicate excludes this relation.
    const QList<ManagedObject*> same =
        isNil(type) ? fetch(managedObjectContext(), entity()->name(), QStringLiteral("child=%@ AND family=%@ AND type=NULL"),
                            arguments, false)
                    : fetch(managedObjectContext(), entity()->name(), QStringLiteral("child=%@ AND family=%@ AND type=%@"),
                            arguments + QVariantList{type}, false);
    // This relation matches its own values, so one hit is no duplicate; two hits mean that another
    // relation links the same child and family with the same type.
    return same.size() > 1;
}

bool ChildRelation::checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error,
                                                       SyncConflictDelegate* delegate)
{
    // The type is left out of the predicate on purpose of the question below: a child linked to
    // one family twice with different types, which the deletion test lets through, is found here.
    const QList<ManagedObject*> others = fetch(
        managedObjectContext(), entity()->name(), QStringLiteral("child=%@ AND family=%@ AND SELF!=%@"),
        {objectArgument(toOne(QStringLiteral("child"))), objectArgument(toOne(QStringLiteral("family"))), variant()});
    if (others.isEmpty())
        return true;
    auto* last = dynamic_cast<SyncedObject*>(others.last());
    const bool lastOnClient = countWithGlobalID(context, QStringLiteral("ChildRelation"), last->globalID()) > 0;
    const bool meOnClient = countWithGlobalID(context, QStringLiteral("ChildRelation"), globalID()) > 0;
    // A choice is offered only between one client and one server relation. If both or neither are
    // known to the client, they are left alone.
    if (lastOnClient == meOnClient)
        return true;
    SyncedObject* client = meOnClient ? static_cast<SyncedObject*>(this) : last;
    SyncedObject* server = meOnClient ? last : static_cast<SyncedObject*>(this);
    const Person* person = child();
    const Family* owner = family();
    const QString description =
        formattedText(QStringLiteral("_ConflictDescription_ChildRelations"),
                      {escaped(person ? person->fullName() : QString()), escaped(owner ? owner->familyName() : QString())});
    QString answer;
    if (!askAboutObjects(delegate, Select, this, description, server, client, true, &answer, error))
        return false;
    // The answer names the side to keep, and the relation of the other side is deleted without
    // merging anything from it. That may be this relation itself.
    if (answer == Server)
        client->managedObjectContext()->deleteObject(client);
    else if (answer == Client)
        server->managedObjectContext()->deleteObject(server);
    else
        return setError(error, invalidResult(QStringLiteral("ChildRelation"))), false;
    return true;
}

QVariantList ChildRelation::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = SyncedObject::similarityComparisonDictionariesForProperties();
        list << similarityEntry("child", "pointer", -1) << similarityEntry("family", "pointer", -1)
             << similarityEntry("type", "int", 1);
    });
    return list;
}

QString ChildRelation::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                       const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                       const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html;
    SyncedObject* person = SyncMerge::toOne(this, QStringLiteral("child"));
    if (allowed(QStringLiteral("child"), exclusiveKeys, excludeKeys) && person && !excluded(person, excludeObjects))
        html += block(composedNameOrUnnamed(person));
    if (allowed(QStringLiteral("type"), exclusiveKeys, excludeKeys)) {
        const QString t = escaped(localizedRelationTypeString());
        html += block(object == this && conflictKey == QStringLiteral("type") ? bold(t) : t);
    }
    SyncedObject* owner = SyncMerge::toOne(this, QStringLiteral("family"));
    // Leaving out childRelations keeps the family from listing its relations, this one included,
    // which would lead back here. In the other direction, a family describing its relations passes
    // itself in the excluded objects, so this branch is skipped and only the child and type are
    // printed.
    if (allowed(QStringLiteral("family"), exclusiveKeys, excludeKeys) && owner && !excluded(owner, excludeObjects))
        html += owner->descriptionOfConflictWithObject(object, conflictKey, {}, {QStringLiteral("childRelations")},
                                                       excludeObjects, indentLevel + 1);
    return indent(html, indentLevel);
}

// AdditionalName --------------------------------------------------------------------------------

bool AdditionalName::hasEqualData(SyncedObject* other)
{
    // The cheaper inherited and type tests run first, then the five name parts; the first part
    // that fails its test makes the names unequal.
    if (!SyncedObject::hasEqualData(other)
        || SyncMerge::intValue(this, QStringLiteral("type")) != SyncMerge::intValue(other, QStringLiteral("type")))
        return false;
    for (const char* key : {"lastName", "firstName", "nameMiddle", "nameSuffix", "namePrefix"}) {
        if (!isStringPropertyForKey(QString::fromLatin1(key), other))
            return false;
    }
    return true;
}

// Type and name parts are merged one at a time, each able to stop the merge with false. The other
// name is deleted only after the last part, so it still exists if a step fails.
bool AdditionalName::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!SyncedObject::mergeWithObject(object, withDelegate, andError)
        || !mergeIntWithKey(QStringLiteral("type"), object, withDelegate, andError))
        return false;
    for (const char* key : {"firstName", "lastName", "nameMiddle", "namePrefix", "nameSuffix"}) {
        if (!mergeStringWithKey(QString::fromLatin1(key), object, withDelegate, andError))
            return false;
    }
    object->managedObjectContext()->deleteObject(object);
    return true;
}

QVariantList AdditionalName::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = SyncedObject::similarityComparisonDictionariesForProperties();
        // The name parts are compared through their soundex attributes, not their spelling. The
        // type weighs 5, more than all name parts together, which add up to 1 + 1 + 3 × 0.25 =
        // 2.75.
        list << similarityEntry("firstNameSoundex", "soundex", 1) << similarityEntry("lastNameSoundex", "soundex", 1)
             << similarityEntry("nameMiddleSoundex", "soundex", 0.25) << similarityEntry("namePrefixSoundex", "soundex", 0.25)
             << similarityEntry("nameSuffixSoundex", "soundex", 0.25) << similarityEntry("type", "int", 5);
    });
    return list;
}

QString AdditionalName::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                        const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                        const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    SyncedObject* owner = SyncMerge::toOne(this, QStringLiteral("person"));
    // A name is normally shown as part of its person, so the person's description replaces this
    // one. The name prints itself only when it has no person, or the person or the key is
    // excluded, as when the person is already on display.
    if (owner && allowed(QStringLiteral("person"), exclusiveKeys, excludeKeys) && !excluded(owner, excludeObjects))
        return owner->descriptionOfConflictWithObject(object, conflictKey, {}, {}, excludeObjects, indentLevel);
    const bool isMe = object == this;
    const QString full = fullAdditionalNameWithType();
    QString shown = escaped(full);
    // A conflict over one part marks just that part within the full name: for the key lastName,
    // the value of lastName is looked up in the text. A type conflict marks the type's wording the
    // same way.
    if (isMe && QStringList{QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("nameMiddle"),
                            QStringLiteral("namePrefix"), QStringLiteral("nameSuffix")}
                    .contains(conflictKey))
        shown = markFirstOccurrence(full, SyncMerge::stringValue(this, conflictKey));
    else if (isMe && conflictKey == QStringLiteral("type"))
        shown = markFirstOccurrence(full, typeString());
    // When the conflict concerns the record as a whole, no single part can be marked, so the
    // entire line gets the additional class b.
    const QString cls = isMe && conflictKey == Self ? QStringLiteral("p b") : QStringLiteral("p");
    return indent(QStringLiteral("<div class=\"%1\">%2</div>").arg(cls, shown), indentLevel);
}
