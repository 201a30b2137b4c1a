/*
 * Joins the online families of a linked person with its database families. onlineFamilies()
 * reduces the cached records to maps that hold online ids as strings, and asks for records not yet
 * cached; mergeLocalArray() then pairs these maps with the database ones, first by id and
 * otherwise by the sound of the names. Both kinds of map share their keys, and the type of the
 * person value, object or string, tells them apart. A result can be partial while records are
 * still loading.
 */
#include "familyview/PersonContextViewLocalPersonOnlineFamilies.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "model/Person.h"
#include "model/String_SoundexSupport.h"
#include "objectstore/ManagedObject.h"

namespace PersonContextViewLocalPersonOnlineFamilies {

namespace {

// These keys must stay the same as those written by
// PersonContextViewLocalPerson::familiesArrayFromFamilies(), or database partners and children
// would not be found.
const QString kMan = QStringLiteral("manRelation");
const QString kWoman = QStringLiteral("womanRelation");
const QString kChildren = QStringLiteral("childRelations");
const QString kPerson = QStringLiteral("person");
const QString kChild = QStringLiteral("child");
const QString kPossibleMatch = QStringLiteral("possibleMatch");

// Gives null for an object that is not a Person, which callers use to tell database relatives from
// online ones.
Person* personOf(const QVariant& value)
{
    return dynamic_cast<Person*>(ManagedObject::fromVariant(value));
}

QString onlineIDOf(const Person* person)
{
    return person ? person->value(QStringLiteral("familySearchID")).toString() : QString();
}

// The id of a partner entry: a database person's online id, or the online id itself.
QString partnerID(const QVariantMap& family, const QString& key)
{
    const QVariant value = family.value(key).toMap().value(kPerson);
    if (Person* person = personOf(value))
        return onlineIDOf(person);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Two empty ids are not equal; otherwise any two unlinked persons would count as the same one.
bool equalIDs(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && a == b;
}

// Without records or an id the map is empty, which compareLocalPerson() scores as 0.
QVariantMap dictionaryFor(const PersonContextViewFamilySearchInterface* records, const QString& identifier)
{
    return records && !identifier.isEmpty() ? records->personDictionaryForID(identifier) : QVariantMap();
}

} // namespace

// Only the first entry of "names" is compared, and a name missing on either side adds nothing.
// Similarities of 1.0 and 0.9 give 0.95, which passes the 0.9 limit used below; a perfect last
// name alone gives 0.5 and fails.
float compareLocalPerson(const Person* person, const QVariantMap& personDictionary)
{
    const QVariantList names = personDictionary.value(QStringLiteral("names")).toList();
    if (names.isEmpty() || !person)
        return 0;
    const QVariantMap first = names.first().toMap();
    const auto half = [](const QString& a, const QString& b) {
        return a.isEmpty() || b.isEmpty() ? 0.0f : 0.5f * SoundexSupport::relativeSoundsLikeString(a, b);
    };
    return half(person->firstName(), first.value(QStringLiteral("firstName")).toString())
           + half(person->lastName(), first.value(QStringLiteral("lastName")).toString());
}

// Works on a waiting list of database families. A matched family is taken off it, so it absorbs at
// most one online family, and the first match in database order wins.
QVariantList mergeLocalArray(const QVariantList& local, const QVariantList& online, const PersonContextViewFamilySearchInterface* records)
{
    QList<QVariantMap> waiting;
    for (const QVariant& v : local)
        waiting.append(v.toMap());
    QVariantList result;
    for (auto it = online.crbegin(); it != online.crend(); ++it) {
        const QVariantMap f = it->toMap();
        const QString fm = partnerID(f, kMan);
        const QString fw = partnerID(f, kWoman);
        const QVariantMap dm = dictionaryFor(records, fm);
        const QVariantMap dw = dictionaryFor(records, fw);
        int matched = -1;
        bool manEqual = false;
        bool womanEqual = false;
        for (int i = 0; i < waiting.size(); ++i) {
            const QVariantMap& e = waiting.at(i);
            const QString em = partnerID(e, kMan);
            const QString ew = partnerID(e, kWoman);
            const bool me = equalIDs(em, fm);
            const bool we = equalIDs(ew, fw);
            bool matches = false;
            // With no equal id, both partners must match by name. A partner missing on either side
            // scores 0 and rules this out.
            if (!me && !we) {
                matches = compareLocalPerson(personOf(e.value(kMan).toMap().value(kPerson)), dm) > 0.9f
                          && compareLocalPerson(personOf(e.value(kWoman).toMap().value(kPerson)), dw) > 0.9f;
            } else {
                // One partner is equal by id, so the other may differ only if the database has no
                // id for it. Database A with an unlinked wife matches online A and C; database A
                // and B does not.
                matches = em.isEmpty() || ew.isEmpty() || (me && we);
            }
            if (matches) {
                matched = i;
                // Matched by names, neither partner is equal by id.
                manEqual = me;
                womanEqual = we;
                break;
            }
        }
        if (matched < 0) {
            result.append(f);
            continue;
        }
        QVariantMap e = waiting.takeAt(matched);
        // A partner the database family lacks is taken over from the online one. An existing
        // partner without an online id is only marked as a possible match, and one with an id is
        // left as it is.
        const auto mergePartner = [&](const QString& key, bool equal, const QString& onlineID) {
            if (!e.contains(key)) {
                if (f.contains(key))
                    e.insert(key, f.value(key));
                return;
            }
            QVariantMap entry = e.value(key).toMap();
            if (!equal && !onlineID.isEmpty() && onlineIDOf(personOf(entry.value(kPerson))).isEmpty()
                && personOf(entry.value(kPerson))) {
                entry.insert(kPossibleMatch, onlineID);
                e.insert(key, entry);
            }
        };
        mergePartner(kMan, manEqual, fm);
        mergePartner(kWoman, womanEqual, fw);

        QVariantList children = e.value(kChildren).toList();
        const QVariantList before = children;
        // Each online child is skipped if linked, else marked on a similar unlinked child, else
        // appended. With database children P (no id) and Q (id K) and online K, X and Y, where X
        // sounds like P, K is skipped, X marks P and Y is appended: three children.
        for (const QVariant& cv : f.value(kChildren).toList()) {
            const QString x = cv.toMap().value(kChild).toString();
            bool linked = false;
            for (const QVariant& existing : before)
                linked = linked || equalIDs(onlineIDOf(personOf(existing.toMap().value(kChild))), x);
            if (linked)
                continue;
            bool marked = false;
            const QVariantMap dx = dictionaryFor(records, x);
            // Marking replaces in place and appending adds at the end, so indexes below
            // before.size() remain the database children. One already marked is passed over and
            // keeps its first match.
            for (int i = 0; i < children.size() && i < before.size(); ++i) {
                QVariantMap entry = children.at(i).toMap();
                Person* child = personOf(entry.value(kChild));
                if (!child || !onlineIDOf(child).isEmpty() || entry.contains(kPossibleMatch))
                    continue;
                if (compareLocalPerson(child, dx) > 0.9f) {
                    entry.insert(kPossibleMatch, x);
                    children[i] = entry;
                    marked = true;
                    break;
                }
            }
            if (!marked)
                children.append(cv);
        }
        e.insert(kChildren, children);
        if (!result.contains(e))
            result.append(e);
    }
    for (const QVariantMap& e : std::as_const(waiting))
        result.append(e);
    return result;
}

// Returns what can be built from the cache now; a later call gives more once the requested records
// have arrived. The early return leaves the loading indicator as it is.
QVariantList onlineFamilies(PersonContextViewLocalPerson* card, bool asChild)
{
    PersonContextView* view = card ? card->personContextView() : nullptr;
    PersonContextViewFamilySearchInterface* records = view ? view->familySearchInterface() : nullptr;
    const QString own = card ? card->familySearchID() : QString();
    if (!records || own.isEmpty())
        return {};
    const QString loading = asChild ? QStringLiteral("LoadingIndicatorForFamiliesAsChild") : QStringLiteral("LoadingIndicatorForFamiliesAsParent");
    bool complete = true;
    // Besides answering, this requests a missing record and clears `complete`, which is why it is
    // also called with its result ignored.
    const auto cached = [&](const QString& identifier) {
        if (identifier.isEmpty())
            return false;
        if (!records->personDictionaryForID(identifier).isEmpty())
            return true;
        // An id the service does not answer is not waited for.
        if (!records->isPersonIDUnavailable(identifier)) {
            records->queryFamilySearchForInfoForPersonID(identifier);
            complete = false;
        }
        return false;
    };
    QVariantList result;
    const QVariantMap own_record = records->personDictionaryForID(own);
    if (own_record.isEmpty()) {
        cached(own);
    } else {
        for (const QVariant& value : own_record.value(asChild ? QStringLiteral("familiesAsChild") : QStringLiteral("familiesAsParent")).toList()) {
            const QVariantMap family = value.toMap();
            QVariantMap entry;
            const QString man = family.value(QStringLiteral("manid")).toString();
            const QString woman = family.value(QStringLiteral("womanid")).toString();
            // A relative whose record is not cached is left out, yet the loop goes on, so one pass
            // requests all the missing relatives of these families.
            if (cached(man))
                entry.insert(kMan, QVariantMap{{kPerson, man}});
            if (cached(woman))
                entry.insert(kWoman, QVariantMap{{kPerson, woman}});
            QVariantList children;
            for (const QVariant& child : family.value(QStringLiteral("childids")).toList())
                if (cached(child.toString()))
                    children.append(QVariantMap{{kChild, child.toString()}});
            entry.insert(kChildren, children);
            result.append(entry);
        }
    }
    if (complete)
        card->removeLoadingIndicatorForUserIdentifier(loading);
    else
        card->showLoadingIndicatorForUserIdentifier(loading);
    return result;
}

// Has the signature of the OnlineFamiliesMerger hook. If there are no online families yet, the
// database ones come back in their own order.
QVariantList mergedFamilies(PersonContextViewLocalPerson* card, const QVariantList& localFamilies, bool asChild)
{
    PersonContextView* view = card ? card->personContextView() : nullptr;
    PersonContextViewFamilySearchInterface* records = view ? view->familySearchInterface() : nullptr;
    if (!records)
        return localFamilies;
    return mergeLocalArray(localFamilies, onlineFamilies(card, asChild), records);
}

} // namespace PersonContextViewLocalPersonOnlineFamilies
