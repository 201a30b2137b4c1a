#include "model/SyncedObject.h"

#include "model/Date_Additions.h"
#include "model/String_SoundexSupport.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/SyncMergeSupport_p.h"

#include <QHash>
#include <QMutex>

#include <cmath>
#include <memory>
#include <vector>

using namespace SyncMerge;

namespace {

enum class Kind { String, Soundex, Bool, Int, Pointer, ObjectSimilarity, Date, SetSimilarity, Set, Unknown };

struct Entry
{
    QString name;
    Kind kind = Kind::Unknown;
    float weight = 0;
    bool required = false;
    QVariant valueForNull;
};
using Entries = std::vector<Entry>;

Kind kindForName(const QString& type)
{
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("string"), Kind::String},     {QStringLiteral("soundex"), Kind::Soundex},
        {QStringLiteral("bool"), Kind::Bool},         {QStringLiteral("int"), Kind::Int},
        {QStringLiteral("pointer"), Kind::Pointer},   {QStringLiteral("objectSimilarity"), Kind::ObjectSimilarity},
        {QStringLiteral("date"), Kind::Date},         {QStringLiteral("setSimilarity"), Kind::SetSimilarity},
        {QStringLiteral("set"), Kind::Set}};
    return kinds.value(type, Kind::Unknown);
}

// The compiled similarity list of each entity, made once from its class's list and never freed.
// A per-thread table in front keeps the lock out of the scoring loops.
const Entries& entriesFor(SyncedObject* object)
{
    thread_local QHash<const EntityDescription*, const Entries*> local;
    const EntityDescription* entity = object->entity();
    if (const Entries* known = local.value(entity))
        return *known;
    static QMutex lock;
    static QHash<QString, const Entries*> shared;
    QMutexLocker locker(&lock);
    const Entries* entries = shared.value(entity->name());
    if (!entries) {
        auto* made = new Entries;
        for (const QVariant& item : object->similarityComparisonDictionariesForProperties()) {
            const QVariantMap map = item.toMap();
            Entry entry;
            entry.name = map.value(QStringLiteral("attributeName")).toString();
            entry.kind = kindForName(map.value(QStringLiteral("type")).toString());
            const float weight = map.value(QStringLiteral("weight")).toFloat();
            entry.weight = std::fabs(weight);
            entry.required = weight < 0;
            entry.valueForNull = map.value(QStringLiteral("valueForNull"));
            made->push_back(entry);
        }
        shared.insert(entity->name(), made);
        entries = made;
    }
    local.insert(entity, entries);
    return *entries;
}

QList<ManagedObject*> elements(const QVariant& value)
{
    QList<ManagedObject*> list;
    for (const QVariant& v : value.toList()) {
        if (ManagedObject* o = ManagedObject::fromVariant(v))
            list.append(o);
    }
    return list;
}

// Stores what a typed merge decided about one key.
using Emptiness = bool (*)(const QVariant&);
using Equality = bool (*)(const QVariant&, const QVariant&);

bool typedMerge(SyncedObject* receiver, const QString& key, SyncedObject* other, SyncConflictDelegate* delegate,
                Error* error, Emptiness empty, Equality equal)
{
    const QVariant mine = receiver->value(key);
    const QVariant theirs = other->value(key);
    if (empty(mine)) {
        receiver->setValue(theirs, key);
        return true;
    }
    if (empty(theirs) || equal(mine, theirs))
        return true;
    QVariantMap info = conflictInfo(Select, receiver->conflictDescriptionForKey(key, other),
                                    SyncedObject::encapsulateHtmlAroundConflictState(
                                        receiver->descriptionOfConflictWithObject(receiver, key, {}, {}, {other}, 0)),
                                    SyncedObject::encapsulateHtmlAroundConflictState(
                                        other->descriptionOfConflictWithObject(other, key, {}, {}, {receiver}, 0)));
    info.insert(SyncedObject::PropertyNameConflictInfoKey, key);
    QString answer;
    if (!ask(delegate, receiver, info, &answer, error))
        return false;
    if (answer == Client)
        receiver->setValue(theirs, key);
    return true;
}

} // namespace

bool SyncedObject::mergeStringWithKey(const QString& key, SyncedObject* withObject, SyncConflictDelegate* withDelegate,
                                      Error* andError)
{
    return typedMerge(this, key, withObject, withDelegate, andError, [](const QVariant& v) { return isEmptyValue(v); },
                      [](const QVariant& a, const QVariant& b) { return a.toString() == b.toString(); });
}

bool SyncedObject::mergeIntWithKey(const QString& key, SyncedObject* withObject, SyncConflictDelegate* withDelegate,
                                   Error* andError)
{
    return typedMerge(this, key, withObject, withDelegate, andError, [](const QVariant& v) { return isNil(v); },
                      [](const QVariant& a, const QVariant& b) { return a.toInt() == b.toInt(); });
}

bool SyncedObject::mergeBoolWithKey(const QString& key, SyncedObject* withObject, SyncConflictDelegate* withDelegate,
                                    Error* andError)
{
    return typedMerge(this, key, withObject, withDelegate, andError, [](const QVariant& v) { return isNil(v); },
                      [](const QVariant& a, const QVariant& b) { return a.toBool() == b.toBool(); });
}

bool SyncedObject::isStringPropertyForKey(const QString& key, SyncedObject* equalInObject) const
{
    const QString mine = SyncMerge::stringValue(this, key);
    const QString theirs = stringValue(equalInObject, key);
    if (mine.isEmpty() || theirs.isEmpty())
        return mine.isEmpty() && theirs.isEmpty();
    return mine == theirs;
}

float SyncedObject::getSimilarity(SyncedObject* other)
{
    if (!other)
        return 0;
    float matchedWeight = 0;
    float countedWeight = 0;
    for (const Entry& entry : entriesFor(this)) {
        const float w = entry.weight;
        QVariant a = value(entry.name);
        QVariant b = other->value(entry.name);
        if (isNil(a))
            a = entry.valueForNull;
        if (isNil(b))
            b = entry.valueForNull;
        bool matched = false;
        switch (entry.kind) {
        case Kind::String:
        case Kind::Soundex: {
            const QString sa = isNil(a) ? QString() : a.toString();
            const QString sb = isNil(b) ? QString() : b.toString();
            if (sa.isEmpty() && sb.isEmpty())
                break;
            countedWeight += w;
            if (sa.isEmpty() || sb.isEmpty())
                break;
            if (entry.kind == Kind::String) {
                if (sa == sb) {
                    matchedWeight += w;
                    matched = true;
                }
            } else {
                const float s = SoundexSupport::relativeCompareToSoundexString(sa, sb);
                matchedWeight += s * w;
                matched = s * w > 0;
            }
            break;
        }
        case Kind::Bool:
        case Kind::Int:
        case Kind::Pointer:
            if (isNil(a) && isNil(b))
                break;
            countedWeight += w;
            if (isNil(a) || isNil(b))
                break;
            if (entry.kind == Kind::Bool)
                matched = a.toBool() == b.toBool();
            else if (entry.kind == Kind::Int)
                matched = a.toInt() == b.toInt();
            else
                matched = ManagedObject::fromVariant(a) == ManagedObject::fromVariant(b);
            if (matched)
                matchedWeight += w;
            break;
        case Kind::ObjectSimilarity: {
            if (isNil(a) && isNil(b))
                break;
            countedWeight += w;
            auto* oa = dynamic_cast<SyncedObject*>(ManagedObject::fromVariant(a));
            auto* ob = dynamic_cast<SyncedObject*>(ManagedObject::fromVariant(b));
            if (!oa || !ob)
                break;
            const float s = oa->getSimilarity(ob);
            matchedWeight += s * w;
            matched = s * w > 0;
            break;
        }
        case Kind::Date: {
            if (isNil(a) && isNil(b))
                break;
            countedWeight += w;
            if (isNil(a) || isNil(b))
                break;
            const double d = std::fabs(DateAdditions::estimatedYearsAfterDate(a.toDateTime(), b.toDateTime()));
            const double score = d == 0 ? 1.0 : (d < 10 ? 1.0 - d / 10.0 : 0.0);
            matchedWeight = float(double(matchedWeight) + double(w) * score);
            matched = d < 10;
            break;
        }
        case Kind::SetSimilarity:
        case Kind::Set: {
            const QList<ManagedObject*> as = elements(a);
            const QList<ManagedObject*> bs = elements(b);
            const qsizetype n = as.size();
            const qsizetype m = bs.size();
            if (n == 0 || m == 0) {
                if (n != 0 || m != 0)
                    countedWeight += w;
                break;
            }
            float sum = 0;
            if (entry.kind == Kind::SetSimilarity) {
                for (ManagedObject* x : as) {
                    auto* sx = dynamic_cast<SyncedObject*>(x);
                    float best = 0;
                    for (ManagedObject* y : bs) {
                        auto* sy = dynamic_cast<SyncedObject*>(y);
                        if (sx && sy)
                            best = std::max(best, sx->getSimilarity(sy));
                    }
                    sum += best;
                }
                matched = sum > 0;
            } else {
                for (ManagedObject* x : as)
                    sum += float(bs.count(x));
            }
            matchedWeight += sum / float(std::max(n, m)) * w;
            countedWeight += w;
            break;
        }
        case Kind::Unknown:
            break;
        }
        if (entry.required && !matched)
            return 0;
    }
    return countedWeight > 0 ? matchedWeight / countedWeight : 0;
}
