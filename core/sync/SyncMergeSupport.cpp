/*
 * Carries the merging of synced objects: it reads values and relations with nil in mind, words
 * conflicts as text and HTML pages, puts them to a delegate, and fetches or counts records by
 * predicate. Most of it meets in mergeRelatedObjects, which goes through pairs of objects and
 * settles each by deleting, merging or asking. A question passes from there through
 * askAboutObjects, which builds both state pages, to ask, which calls the delegate. A refused or
 * failed question comes back as false, with the reason in the error, and ends the run.
 */
#include "sync/SyncMergeSupport_p.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <QDebug>

namespace SyncMerge {

namespace {
const QString kTable = QStringLiteral("LocalizedGNRCoreSync");
const QString kBundle = QStringLiteral("GenorraCore");
}

QString text(const QString& key)
{
    // The current language or English is enough. With neither, the result is empty and
    // localizedString is not called for the key.
    if (!StringTables::hasKey(key, kTable, kBundle, StringTables::currentLanguage())
        && !StringTables::hasKey(key, kTable, kBundle, QStringLiteral("en")))
        return {};
    return StringTables::localizedString(key, kTable, kBundle);
}

QString formattedText(const QString& key, const QVariantList& arguments)
{
    return Format::stringWithFormat(text(key), arguments);
}

QString indent(const QString& fragment, qint64 level)
{
    return SyncedObjectConflictIndention::indentWithLevel(fragment, level);
}

QString markFirstOccurrence(const QString& textValue, const QString& value)
{
    // An empty value counts as not found, since indexOf would report it at 0. With the text "Anna
    // Berg" and the value "Berg", `at` is 5: "Anna " is escaped, "Berg" is escaped and made bold,
    // and mid(9) adds nothing. The search runs before escaping, so a value holding characters that
    // escaping changes is still found.
    const qsizetype at = value.isEmpty() ? -1 : textValue.indexOf(value);
    if (at < 0)
        return escaped(textValue);
    // Found in the whole text; each part is then cut on its own, so a long value stays marked.
    return escaped(textValue.left(at)) + bold(escaped(value)) + escaped(textValue.mid(at + value.size()));
}

SyncedObject* toOne(const ManagedObject* object, const QString& key)
{
    // An object of another class gives null just like an empty relation.
    return object ? dynamic_cast<SyncedObject*>(object->toOne(key)) : nullptr;
}

QList<SyncedObject*> toMany(const ManagedObject* object, const QString& key)
{
    QList<SyncedObject*> list;
    if (!object)
        return list;
    for (ManagedObject* o : object->toMany(key)) {
        // Objects of other classes are dropped silently, so the list can be shorter than the
        // relation.
        if (auto* synced = dynamic_cast<SyncedObject*>(o))
            list.append(synced);
    }
    return list;
}

QList<SyncedObject*> sortedByKeys(QList<SyncedObject*> objects, const QStringList& keys)
{
    // Earlier keys weigh more; a later one counts only while those before it do not decide.
    // Objects that tie on all keys keep their incoming order, which is why the sort is a stable
    // one.
    std::stable_sort(objects.begin(), objects.end(), [&keys](SyncedObject* a, SyncedObject* b) {
        for (const QString& key : keys) {
            const QVariant va = a->value(key);
            const QVariant vb = b->value(key);
            // Exactly one side is nil here, and that side sorts first.
            if (isNil(va) != isNil(vb))
                return isNil(va);
            if (isNil(va))
                continue;
            const QPartialOrdering order = QVariant::compare(va, vb);
            if (order == QPartialOrdering::Less)
                return true;
            if (order == QPartialOrdering::Greater)
                return false;
        }
        return false;
    });
    return objects;
}

// Besides an invalid or null variant, a variant holding a null object pointer and one holding an
// invalid date count as nil. An empty string, 0 and false do not.
bool isNil(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == qMetaTypeId<ManagedObject*>())
        return ManagedObject::fromVariant(value) == nullptr;
    if (value.typeId() == QMetaType::QDateTime)
        return !value.toDateTime().isValid();
    return false;
}

bool isEmptyValue(const QVariant& value)
{
    // A value that has no string form also counts as empty, so this suits text attributes rather
    // than relations.
    return isNil(value) || value.toString().isEmpty();
}

QString stringValue(const ManagedObject* object, const QString& key)
{
    const QVariant value = object->value(key);
    return isNil(value) ? QString() : value.toString();
}

int intValue(const ManagedObject* object, const QString& key)
{
    // Nil and text that is not a number both give 0, so the result cannot tell an unset value from
    // a zero.
    return object->value(key).toInt();
}

QString statePage(SyncedObject* object, SyncedObject* inConflict, const QString& conflictKey,
                  const QList<SyncedObject*>& excludeObjects)
{
    return SyncedObject::encapsulateHtmlAroundConflictState(
        object->descriptionOfConflictWithObject(inConflict, conflictKey, {}, {}, excludeObjects, 0));
}

QVariantMap conflictInfo(const QString& type, const QString& description, const QString& serverState,
                         const QString& clientState)
{
    return {{SyncedObject::TypeConflictInfoKey, type},
            {SyncedObject::DescriptionConflictInfoKey, description},
            {SyncedObject::ServerStateConflictInfoKey, serverState},
            {SyncedObject::ClientStateConflictInfoKey, clientState}};
}

// `answer` must not be null and is written only on success; after a failure it keeps what it held.
// Without a delegate the question fails instead of being settled by a default.
bool ask(SyncConflictDelegate* delegate, SyncedObject* object, const QVariantMap& info, QString* answer, Error* error)
{
    if (!delegate) {
        setError(error, Error(QStringLiteral("SyncedObject"), 0, QStringLiteral("no conflict delegate")));
        return false;
    }
    QString result;
    Error own;
    if (!delegate->syncedObject(object, info, &result, &own)) {
        setError(error, own);
        return false;
    }
    *answer = result;
    return true;
}

bool askAboutObjects(SyncConflictDelegate* delegate, const QString& type, SyncedObject* askObject,
                     const QString& description, SyncedObject* server, SyncedObject* client,
                     bool excludeEachOther, QString* answer, Error* error)
{
    // With excludeEachOther each page is built with the opposite object on its exclusion list.
    // `askObject` is only the one handed to the delegate; the pages come from `server` and
    // `client`.
    const QVariantMap info = conflictInfo(
        type, description,
        statePage(server, server, Self, excludeEachOther ? QList<SyncedObject*>{client} : QList<SyncedObject*>{}),
        statePage(client, client, Self, excludeEachOther ? QList<SyncedObject*>{server} : QList<SyncedObject*>{}));
    return ask(delegate, askObject, info, answer, error);
}

QVariant objectArgument(const ManagedObject* object)
{
    return object ? object->variant() : QVariant();
}

QList<ManagedObject*> fetch(ManagedObjectContext* context, const QString& entity, const QString& format,
                            const QVariantList& arguments, bool propertyValues, Error* error)
{
    FetchRequest request(entity);
    Error parseError;
    request.setPredicate(Predicate::predicateWithFormat(format, arguments, &parseError));
    // A format that does not parse ends here with the parser's error, before the context is asked.
    // An empty list alone therefore does not mean that nothing matched.
    if (!request.predicate()) {
        setError(error, parseError);
        return {};
    }
    request.setIncludesPropertyValues(propertyValues);
    request.setReturnsObjectsAsFaults(!propertyValues);
    QList<ManagedObject*> found = context->executeFetchRequest(request, error);
    // Objects already marked deleted are taken out here; the counting functions below do no such
    // filtering of their own.
    found.removeIf([](ManagedObject* o) { return o->isDeleted(); });
    return found;
}

qint64 count(ManagedObjectContext* context, const QString& entity, const QString& format, const QVariantList& arguments)
{
    FetchRequest request(entity);
    request.setPredicate(Predicate::predicateWithFormat(format, arguments));
    return context->countForFetchRequest(request);
}

qint64 countWithGlobalID(ManagedObjectContext* context, const QString& entity, const QString& globalID, Error* error)
{
    FetchRequest request(entity);
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("globalID=%@"), {globalID}));
    return context->countForFetchRequest(request, error);
}

bool wasAddedOnClient(ManagedObjectContext* clientContext, const QString& globalID)
{
    // Goes by the recorded addition alone, not by whether the object itself is still there.
    return count(clientContext, QStringLiteral("AdditionChange"), QStringLiteral("globalID=%@"), {globalID}) > 0;
}

Error invalidResult(const QString& domain)
{
    return Error(domain, 0, QStringLiteral("invalid result"));
}

// Pairs are settled one after another, and a failure returns at once: deletions and merges of
// earlier pairs are not undone here.
bool mergeRelatedObjects(const QList<SyncedObject*>& receiverObjects, const QList<SyncedObject*>& otherObjects,
                         const PairRule& rule, SyncConflictDelegate* delegate, Error* error)
{
    for (SyncedObject* a : receiverObjects) {
        for (SyncedObject* b : otherObjects) {
            // Both lists may hold the same object, and an earlier pair may have deleted either
            // one. If `a` is deleted in its second pair, its remaining pairs are all skipped here.
            if (a == b || a->isDeleted() || b->isDeleted())
                continue;
            if (a->hasEqualData(b)) {
                // With equal data the receiver's object stays and the other goes, without a
                // question.
                b->managedObjectContext()->deleteObject(b);
                continue;
            }
            const bool forced = rule.forceQuestion && rule.forceQuestion(a, b);
            // A similarity equal to the threshold is not enough. A forced pair passes whatever its
            // similarity, and also skips the silent merge below.
            if (!forced && !(a->getSimilarity(b) > rule.threshold))
                continue;
            // Two records that read alike to the letter (one file imported twice gives each event a note and
            // a citation of its own) leave nothing to choose: a merge keeps what either holds.
            if (rule.type == MergeQuestion && rule.mergeWhenReadingAlike && !forced
                && statePage(a, a, Self, rule.excludeEachOther ? QList<SyncedObject*>{b} : QList<SyncedObject*>{})
                    == statePage(b, b, Self, rule.excludeEachOther ? QList<SyncedObject*>{a} : QList<SyncedObject*>{})) {
                if (!a->mergeWithObject(b, delegate, error))
                    return false;
                continue;
            }
            const QString description = rule.descriptionKey.isEmpty() ? a->conflictDescriptionForKey(QString(), b)
                                                                      : text(rule.descriptionKey);
            QString answer;
            // `a` stands as the server side and `b` as the client side, which gives the answers
            // below their meaning.
            if (!askAboutObjects(delegate, rule.type, a, description, a, b, rule.excludeEachOther, &answer, error))
                return false;
            // For a merge question, an answer other than Merge leaves both objects in place. For
            // other types the answer names the side to keep: Server deletes `b`, Client deletes
            // `a`, and anything else keeps both.
            if (rule.type == MergeQuestion) {
                if (answer == Merge && !a->mergeWithObject(b, delegate, error))
                    return false;
            } else if (answer == Server) {
                b->managedObjectContext()->deleteObject(b);
            } else if (answer == Client) {
                a->managedObjectContext()->deleteObject(a);
            }
        }
    }
    return true;
}

} // namespace SyncMerge
