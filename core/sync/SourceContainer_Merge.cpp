#include "model/Coordinate.h"
#include "model/Place.h"
#include "model/Source.h"
#include "model/SourceContainer.h"
#include "model/SourceRelation.h"

#include "sync/SyncMergeSupport_p.h"

#include <mutex>

using namespace SyncMerge;

namespace {

QVariantMap similarityEntry(const char* name, const char* type, double weight)
{
    return {{QStringLiteral("attributeName"), QString::fromLatin1(name)},
            {QStringLiteral("type"), QString::fromLatin1(type)},
            {QStringLiteral("weight"), weight}};
}

bool sameSet(const ManagedObject* a, const ManagedObject* b, const QString& key)
{
    const QList<ManagedObject*> la = a->toMany(key);
    const QList<ManagedObject*> lb = b->toMany(key);
    return la.size() == lb.size() && QSet<ManagedObject*>(la.begin(), la.end()) == QSet<ManagedObject*>(lb.begin(), lb.end());
}

} // namespace

// Place -----------------------------------------------------------------------------------------

QString Place::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                               const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                               const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html;
    if (allowed(QStringLiteral("location"), exclusiveKeys, excludeKeys)) {
        const QString location = locationString();
        const bool marked = object == this
            && (conflictKey == QStringLiteral("country") || conflictKey == QStringLiteral("place")
                || conflictKey == QStringLiteral("state"));
        html += block(marked ? markFirstOccurrence(location, SyncMerge::stringValue(this, conflictKey)) : escaped(location));
    }
    if (allowed(QStringLiteral("coordinate"), exclusiveKeys, excludeKeys)) {
        SyncedObject* coordinate = SyncMerge::toOne(this, QStringLiteral("coordinate"));
        if (coordinate && !excluded(coordinate, excludeObjects))
            html += coordinate->descriptionOfConflictWithObject(object, conflictKey, {}, {QStringLiteral("place")},
                                                                excludeObjects, SyncedObjectConflictIndention::NotFound);
        else if (object == this && conflictKey == QStringLiteral("coordinate"))
            html += bold(SyncMerge::text(QStringLiteral("_ConflictState_Place_NoCoordinate")));
    }
    return indent(html, indentLevel);
}

// Coordinate ------------------------------------------------------------------------------------

QString Coordinate::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                    const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                    const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html;
    SyncedObject* place = SyncMerge::toOne(this, QStringLiteral("place"));
    if (allowed(QStringLiteral("place"), exclusiveKeys, excludeKeys) && place && !excluded(place, excludeObjects))
        html += place->descriptionOfConflictWithObject(object, conflictKey, {}, {QStringLiteral("coordinate")},
                                                       excludeObjects, indentLevel);
    if (allowed(QStringLiteral("value"), exclusiveKeys, excludeKeys)) {
        const bool isMe = object == this;
        const QString latitudeText = escaped(userReadableLatitude(float(latitude())));
        const QString longitudeText = escaped(userReadableLongitude(float(longitude())));
        const bool latitudeMarked = isMe && conflictKey.startsWith(QStringLiteral("latitude"));
        const bool longitudeMarked = isMe && conflictKey.startsWith(QStringLiteral("longitude"));
        QString line;
        if (!latitudeText.isEmpty())
            line += latitudeMarked ? bold(latitudeText) : latitudeText;
        if (!latitudeText.isEmpty() && !longitudeText.isEmpty())
            line += QStringLiteral(", ");
        if (!longitudeText.isEmpty())
            line += longitudeMarked ? bold(longitudeText) : longitudeText;
        html += block(line);
    }
    return indent(html, indentLevel);
}

// Source ----------------------------------------------------------------------------------------

QString Source::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    static const char* const keys[][2] = {
        {"title", "_ConflictState_Source_NoTitle"},
        {"abbreviation", "_ConflictState_Source_NoAbbreviation"},
        {"agency", "_ConflictState_Source_NoAgency"},
        {"author", "_ConflictState_Source_NoAuthor"},
        {"date", "_ConflictState_Source_NoDate"},
        {"place", "_ConflictState_Source_NoPlace"},
        {"publication", "_ConflictState_Source_NoPublication"},
        {"referenceNumber", "_ConflictState_Source_NoReferenceNumber"},
        {"referenceType", "_ConflictState_Source_NoReferenceType"},
        {"text", "_ConflictState_Source_NoText"},
    };
    QString html;
    for (const auto& pair : keys) {
        const QString key = QString::fromLatin1(pair[0]);
        if (!allowed(key, exclusiveKeys, excludeKeys))
            continue;
        const QString value = SyncMerge::stringValue(this, key);
        if (object == this && conflictKey == key)
            html += block(bold(value.isEmpty() ? SyncMerge::text(QString::fromLatin1(pair[1])) : escaped(value)));
        else if (!value.isEmpty())
            html += block(escaped(value));
    }
    html += MediaContainer::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                            excludeObjects, indentLevel);
    return indent(html, indentLevel);
}

// SourceContainer -------------------------------------------------------------------------------

bool SourceContainer::hasEqualData(SyncedObject* other)
{
    return MediaContainer::hasEqualData(other) && sameSet(this, other, QStringLiteral("sourceRelations"));
}

bool SourceContainer::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!MediaContainer::mergeWithObject(object, withDelegate, andError))
        return false;
    const QString key = QStringLiteral("sourceRelations");
    const QList<SyncedObject*> mine = SyncMerge::toMany(this, key);
    const QList<SyncedObject*> theirs = SyncMerge::toMany(object, key);
    for (SyncedObject* citation : theirs)
        addObject(citation, key);
    PairRule rule;
    rule.type = Select;
    rule.excludeEachOther = true;
    rule.forceQuestion = [](SyncedObject* r, SyncedObject* o) {
        return r->toOne(QStringLiteral("source")) == o->toOne(QStringLiteral("source"))
            && r->toOne(QStringLiteral("sourceContainer")) == o->toOne(QStringLiteral("sourceContainer"));
    };
    return mergeRelatedObjects(mine, theirs, rule, withDelegate, andError);
}

QVariantList SourceContainer::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = MediaContainer::similarityComparisonDictionariesForProperties();
        list << similarityEntry("sourceRelations", "setSimilarity", 0.25);
    });
    return list;
}

QString SourceContainer::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                         const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                         const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html;
    const QString key = QStringLiteral("sourceRelations");
    const QList<SyncedObject*> citations = SyncMerge::toMany(this, key);
    if (allowed(key, exclusiveKeys, excludeKeys) && !citations.isEmpty()) {
        QString joined;
        const QList<SyncedObject*> nested = plus(excludeObjects, this);
        for (SyncedObject* citation : citations)
            joined += citation->descriptionOfConflictWithObject(object, conflictKey, {}, {}, nested, indentLevel + 2);
        html += heading(QStringLiteral("_ConflictState_SourceContainer_Sources")) + indent(joined, indentLevel + 1);
    }
    return html + MediaContainer::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                                  excludeObjects, indentLevel);
}

// SourceRelation --------------------------------------------------------------------------------

bool SourceRelation::hasEqualData(SyncedObject* other)
{
    // The page is text ("p. 12"): compared as text, not as a number.
    return BaseObject::hasEqualData(other) && toOne(QStringLiteral("source")) == other->toOne(QStringLiteral("source"))
        && toOne(QStringLiteral("sourceContainer")) == other->toOne(QStringLiteral("sourceContainer"))
        && SyncMerge::intValue(this, QStringLiteral("certainty")) == SyncMerge::intValue(other, QStringLiteral("certainty"))
        && isStringPropertyForKey(QStringLiteral("page"), other);
}

bool SourceRelation::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects,
                                                 ManagedObjectContext* withClientContext)
{
    if (BaseObject::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext))
        return true;
    const QList<ManagedObject*> same = fetch(
        managedObjectContext(), entity()->name(),
        QStringLiteral("source=%@ AND sourceContainer=%@ AND certainty=%@ AND page=%@"),
        {objectArgument(toOne(QStringLiteral("source"))), objectArgument(toOne(QStringLiteral("sourceContainer"))),
         value(QStringLiteral("certainty")), value(QStringLiteral("page"))},
        false);
    return same.size() > 1;
}

bool SourceRelation::checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error,
                                                        SyncConflictDelegate* delegate)
{
    ManagedObject* source = toOne(QStringLiteral("source"));
    ManagedObject* container = toOne(QStringLiteral("sourceContainer"));
    const QList<ManagedObject*> others =
        fetch(managedObjectContext(), entity()->name(), QStringLiteral("source=%@ AND sourceContainer=%@ AND SELF!=%@"),
              {objectArgument(source), objectArgument(container), variant()});
    if (others.isEmpty())
        return true;
    auto* last = dynamic_cast<SyncedObject*>(others.last());
    const bool lastOnClient = countWithGlobalID(context, QStringLiteral("SourceRelation"), last->globalID()) > 0;
    const bool meOnClient = countWithGlobalID(context, QStringLiteral("SourceRelation"), globalID()) > 0;
    if (lastOnClient == meOnClient)
        return true;
    SyncedObject* client = meOnClient ? static_cast<SyncedObject*>(this) : last;
    SyncedObject* server = meOnClient ? last : static_cast<SyncedObject*>(this);
    const auto* containerRecord = dynamic_cast<BaseObject*>(container);
    const QString description = formattedText(
        QStringLiteral("_ConflictDescription_SourceRelations"),
        {escaped(source ? SyncMerge::stringValue(source, QStringLiteral("title")) : QString()),
         escaped(containerRecord ? containerRecord->objectDescription() : QString())});
    QString answer;
    if (!askAboutObjects(delegate, Select, this, description, server, client, false, &answer, error))
        return false;
    if (answer == Server)
        client->managedObjectContext()->deleteObject(client);
    else if (answer == Client)
        server->managedObjectContext()->deleteObject(server);
    else
        return setError(error, invalidResult(entity()->name())), false;
    return true;
}

QVariantList SourceRelation::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = BaseObject::similarityComparisonDictionariesForProperties();
        list << similarityEntry("source", "pointer", -1) << similarityEntry("certainty", "int", 0.5)
             << similarityEntry("page", "string", 0.5);
    });
    return list;
}

QString SourceRelation::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                        const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                        const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    const bool isMe = object == this;
    QString html;
    const QString certaintyKey = QStringLiteral("certainty");
    if (allowed(certaintyKey, exclusiveKeys, excludeKeys)) {
        const QVariant certainty = value(certaintyKey);
        QString t;
        if (isNil(certainty)) {
            t = SyncMerge::text(QStringLiteral("_ConflictState_SourceRelation_NoCertainty"));
        } else {
            static const char* const names[] = {"_ConflictState_SourceRelation_Certainty_Unreliable",
                                                "_ConflictState_SourceRelation_Certainty_Questionable",
                                                "_ConflictState_SourceRelation_Certainty_SecondHand",
                                                "_ConflictState_SourceRelation_Certainty_FristHand"};
            const int grade = certainty.toInt();
            t = grade >= 0 && grade <= 3 ? SyncMerge::text(QString::fromLatin1(names[grade])) : QStringLiteral("??");
        }
        html += block(isMe && conflictKey == certaintyKey ? bold(t) : t);
    }
    const QString pageKey = QStringLiteral("page");
    if (allowed(pageKey, exclusiveKeys, excludeKeys)) {
        const QString page = SyncMerge::stringValue(this, pageKey);
        if (isMe && conflictKey == pageKey)
            html += block(bold(page.isEmpty() ? SyncMerge::text(QStringLiteral("_ConflictState_SourceRelation_NoPage")) : escaped(page)));
        else if (!page.isEmpty())
            html += block(escaped(page));
    }
    SyncedObject* source = SyncMerge::toOne(this, QStringLiteral("source"));
    if (allowed(QStringLiteral("source"), exclusiveKeys, excludeKeys) && source && !excluded(source, excludeObjects))
        html += heading(QStringLiteral("_ConflictState_SourceRelation_Source"))
            + source->descriptionOfConflictWithObject(object, conflictKey, {}, {QStringLiteral("sourceRelations")},
                                                      excludeObjects, indentLevel + 1);
    html += BaseObject::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys, excludeObjects,
                                                        indentLevel);
    SyncedObject* record = SyncMerge::toOne(this, QStringLiteral("sourceContainer"));
    if (allowed(QStringLiteral("sourceContainer"), exclusiveKeys, excludeKeys) && record && !excluded(record, excludeObjects))
        html += heading(QStringLiteral("_ConflictState_SourceRelation_TargetObject"))
            + record->descriptionOfConflictWithObject(object, conflictKey, {}, {QStringLiteral("sourceRelations")},
                                                      excludeObjects, indentLevel + 1);
    return indent(html, indentLevel);
}
