#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/MediaRelation.h"
#include "model/Person.h"

#include "sync/ManagedObjectContext_SimilaritySearch.h"
#include "sync/PersonConflictPicture.h"
#include "sync/SyncMergeSupport_p.h"

#include "VTImagesHelper.h"

#include <QDebug>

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

const QStringList kNameKeys{QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("nameMiddle"),
                            QStringLiteral("namePrefix"), QStringLiteral("nameSuffix")};

// Moves the other person's related records of `key` to the receiver and settles the pairs.
bool moveAndMerge(Person* receiver, SyncedObject* other, const QString& key, const PairRule& rule,
                  SyncConflictDelegate* delegate, Error* error)
{
    const QList<SyncedObject*> mine = SyncMerge::toMany(receiver, key);
    const QList<SyncedObject*> theirs = SyncMerge::toMany(other, key);
    for (SyncedObject* item : theirs)
        receiver->addObject(item, key);
    return mergeRelatedObjects(mine, theirs, rule, delegate, error);
}

} // namespace

bool Person::hasEqualData(SyncedObject* other)
{
    if (!SourceContainer::hasEqualData(other))
        return false;
    for (const char* key : {"familySearchID", "familySearchVersion", "firstName", "lastName", "nameMiddle", "namePrefix",
                            "nameSuffix"}) {
        if (!isStringPropertyForKey(QString::fromLatin1(key), other))
            return false;
    }
    if (value(QStringLiteral("isBookmarked")).toBool() != other->value(QStringLiteral("isBookmarked")).toBool()
        || value(QStringLiteral("isFemale")).toBool() != other->value(QStringLiteral("isFemale")).toBool()
        || value(QStringLiteral("isStartPerson")).toBool() != other->value(QStringLiteral("isStartPerson")).toBool()
        || value(QStringLiteral("kekule")).toLongLong() != other->value(QStringLiteral("kekule")).toLongLong())
        return false;
    for (const char* key : {"additionalNames", "childRelations", "events", "facts", "familiesAsMan", "familiesAsWoman",
                            "familySearchKnownBadPersonMatches"}) {
        if (!sameSet(this, other, QString::fromLatin1(key)))
            return false;
    }
    return true;
}

bool Person::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    auto* other = dynamic_cast<Person*>(object);
    if (!other)
        return SourceContainer::mergeWithObject(object, withDelegate, andError);
    for (const QString& key : kNameKeys) {
        if (!mergeStringWithKey(key, other, withDelegate, andError))
            return false;
    }
    if (!mergeIntWithKey(QStringLiteral("kekule"), other, withDelegate, andError)
        || !mergeIntWithKey(QStringLiteral("isStartPerson"), other, withDelegate, andError)
        || !mergeBoolWithKey(QStringLiteral("isFemale"), other, withDelegate, andError))
        return false;

    // Families: the receiver takes the other's place as man or woman.
    QList<SyncedObject*> myFamilies = SyncMerge::toMany(this, QStringLiteral("familiesAsMan"))
        + SyncMerge::toMany(this, QStringLiteral("familiesAsWoman"));
    QList<SyncedObject*> theirFamilies = SyncMerge::toMany(other, QStringLiteral("familiesAsMan"))
        + SyncMerge::toMany(other, QStringLiteral("familiesAsWoman"));
    for (SyncedObject* family : SyncMerge::toMany(other, QStringLiteral("familiesAsMan")))
        addObject(family, QStringLiteral("familiesAsMan"));
    for (SyncedObject* family : SyncMerge::toMany(other, QStringLiteral("familiesAsWoman")))
        addObject(family, QStringLiteral("familiesAsWoman"));
    PairRule familyRule;
    familyRule.type = MergeQuestion;
    familyRule.descriptionKey = QStringLiteral("_ConflictDescription_SimilarFamilies");
    if (!mergeRelatedObjects(myFamilies, theirFamilies, familyRule, withDelegate, andError))
        return false;

    // Parent relations: two relations to one family always ask unless equal.
    PairRule parentRule;
    parentRule.type = Select;
    parentRule.forceQuestion = [](SyncedObject* a, SyncedObject* b) {
        return a->toOne(QStringLiteral("child")) == b->toOne(QStringLiteral("child"))
            && a->toOne(QStringLiteral("family")) == b->toOne(QStringLiteral("family"));
    };
    if (!moveAndMerge(this, other, QStringLiteral("childRelations"), parentRule, withDelegate, andError))
        return false;

    // Nobody is their own parent.
    for (Family* family : familiesWithPerson()) {
        if (family->isDeleted())
            continue;
        for (const QString& key : {QStringLiteral("man"), QStringLiteral("woman")}) {
            ManagedObject* parent = family->toOne(key);
            if (!parent)
                continue;
            const QList<ManagedObject*> relations = family->toMany(QStringLiteral("childRelations"));
            for (ManagedObject* relation : relations) {
                if (relation->toOne(QStringLiteral("child")) != parent)
                    continue;
                if (relations.size() >= 2)
                    relation->managedObjectContext()->deleteObject(relation);
                else
                    family->setToOne(nullptr, key);
                break;
            }
        }
    }

    PairRule eventRule;
    eventRule.type = MergeQuestion;
    eventRule.descriptionKey = QStringLiteral("_ConflictDescription_SimilarPersonEvents");
    eventRule.excludeEachOther = true;
    eventRule.mergeWhenReadingAlike = true;
    if (!moveAndMerge(this, other, QStringLiteral("events"), eventRule, withDelegate, andError))
        return false;
    PairRule factRule = eventRule;
    factRule.threshold = 0.3f;
    factRule.descriptionKey = QStringLiteral("_ConflictDescription_SimilarPersonFacts");
    if (!moveAndMerge(this, other, QStringLiteral("facts"), factRule, withDelegate, andError))
        return false;
    PairRule nameRule = eventRule;
    nameRule.descriptionKey = QStringLiteral("_ConflictDescription_SimilarAdditionalNames");
    if (!moveAndMerge(this, other, QStringLiteral("additionalNames"), nameRule, withDelegate, andError))
        return false;

    for (SyncedObject* match : SyncMerge::toMany(other, QStringLiteral("familySearchKnownBadPersonMatches")))
        addObject(match, QStringLiteral("familySearchKnownBadPersonMatches"));

    if (!SourceContainer::mergeWithObject(other, withDelegate, andError))
        return false;
    other->managedObjectContext()->deleteObject(other);
    return true;
}

bool Person::checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error,
                                                SyncConflictDelegate* delegate)
{
    const QString entityName = QStringLiteral("Person");
    Error fetchError;
    const qint64 meOnClient = countWithGlobalID(context, entityName, globalID(), &fetchError);
    if (meOnClient < 0)
        return setError(error, fetchError), false;
    // A person the client has and did not add can never be the added half of a pair.
    if (meOnClient > 0 && !wasAddedOnClient(context, globalID()))
        return true;

    int declined = 0;
    for (const QVariant& item : SimilaritySearch::searchPersonsSimilarToPerson(managedObjectContext(), this)) {
        const QVariantMap result = item.toMap();
        if (declined >= 5 || result.value(QStringLiteral("Value")).toFloat() < 0.7f)
            return true;
        auto* candidate = dynamic_cast<Person*>(ManagedObject::fromVariant(result.value(QStringLiteral("Object"))));
        if (!candidate || candidate->isDeleted())
            continue;
        const qint64 otherOnClient = countWithGlobalID(context, entityName, candidate->globalID(), &fetchError);
        if (otherOnClient < 0)
            return setError(error, fetchError), false;
        if ((meOnClient > 0) == (otherOnClient > 0))
            continue;
        Person* client = meOnClient > 0 ? this : candidate;
        Person* server = meOnClient > 0 ? candidate : this;
        if (!wasAddedOnClient(context, client->globalID()))
            continue;
        QString answer;
        if (!askAboutObjects(delegate, MergeQuestion, this, SyncMerge::text(QStringLiteral("_ConflictDescription_SimilarPersons")),
                             server, client, true, &answer, error))
            return false;
        if (answer == DontMerge) {
            ++declined;
            continue;
        }
        if (answer != Merge) {
            qWarning().noquote() << QStringLiteral("invalid conflict result: %1").arg(answer);
            return setError(error, invalidResult(entityName)), false;
        }
        // The merge's own error goes back to the caller.
        Error mergeError;
        if (!server->mergeWithObject(client, delegate, &mergeError)) {
            qWarning().noquote() << QStringLiteral("Error merging persons: %1").arg(mergeError.toString());
            return setError(error, mergeError), false;
        }
        return true;
    }
    return true;
}

qint64 Person::priorityForSortingBeforeCheckingForConflicts() const
{
    return 100;
}

QVariantList Person::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = SourceContainer::similarityComparisonDictionariesForProperties();
        list << similarityEntry("firstNameSoundex", "soundex", 1) << similarityEntry("lastNameSoundex", "soundex", 1)
             << similarityEntry("nameMiddleSoundex", "soundex", 0.25) << similarityEntry("namePrefixSoundex", "soundex", 0.25)
             << similarityEntry("nameSuffixSoundex", "soundex", 0.25) << similarityEntry("events", "setSimilarity", 0.5)
             << similarityEntry("facts", "setSimilarity", 0.25) << similarityEntry("isFemale", "bool", 1)
             << similarityEntry("additionalNames", "setSimilarity", 1);
    });
    return list;
}

QString Person::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    const bool isMe = object == this;
    QList<SyncedObject*> nested = plus(excludeObjects, this);
    QString html;

    if (allowed(QStringLiteral("titleImage"), exclusiveKeys, excludeKeys)) {
        const bool hasFamilyLinks = toManyCount(QStringLiteral("familiesAsMan")) > 0
            || toManyCount(QStringLiteral("familiesAsWoman")) > 0 || toManyCount(QStringLiteral("childRelations")) > 0;
        if (!hasFamilyLinks) {
            if (MediaRelation* best = findBestMediaPictureRelationRepresentation()) {
                nested.append(best);
                html += best->descriptionOfConflictWithObject(object, conflictKey, {}, {QStringLiteral("baseMedia.super")},
                                                              nested, indentLevel);
            }
        } else {
            const QImage chart = PersonConflictPicture::hourglassChartImage(this);
            const QByteArray png = chart.isNull() ? QByteArray() : VTImagesHelper::pngDataFromPlatformImage(chart);
            if (!png.isEmpty())
                html += QStringLiteral("<div class=\"p\"><img style=\"max-width: 100%;\" src=\"data:image/png;base64,%1\"></div>")
                            .arg(QString::fromLatin1(png.toBase64()));
        }
    }

    if (allowed(QStringLiteral("fullName"), exclusiveKeys, excludeKeys)) {
        const QString name = composeNameFromPersonOrAdditionalName(this);
        if (!name.isNull()) {
            QString shown = escaped(name);
            if (isMe && kNameKeys.contains(conflictKey))
                shown = markFirstOccurrence(name, SyncMerge::stringValue(this, conflictKey));
            html += block(shown);
        }
    }

    const QList<SyncedObject*> names = SyncMerge::toMany(this, QStringLiteral("additionalNames"));
    if (allowed(QStringLiteral("additionalNames"), exclusiveKeys, excludeKeys) && !names.isEmpty()) {
        QString joined;
        for (SyncedObject* name : sortedByKeys(names, {QStringLiteral("type"), QStringLiteral("globalID")})) {
            if (!excluded(name, excludeObjects))
                joined += name->descriptionOfConflictWithObject(object, conflictKey, {},
                                                                excludeKeys + QStringList{QStringLiteral("person")},
                                                                nested, indentLevel + 2);
        }
        html += heading(QStringLiteral("_ConflictState_Person_AdditionalNames")) + indent(joined, indentLevel + 1);
    }

    if (isMe && allowed(conflictKey, exclusiveKeys, excludeKeys)) {
        const QString fsID = SyncMerge::stringValue(this, QStringLiteral("familySearchID"));
        const QString fsVersion = SyncMerge::stringValue(this, QStringLiteral("familySearchVersion"));
        const QString noID = SyncMerge::text(QStringLiteral("_ConflictState_Person_NoFamilySearchID"));
        const QString noVersion = SyncMerge::text(QStringLiteral("_ConflictState_Person_NoFamilySearchVersion"));
        if (conflictKey == QStringLiteral("familySearchID")) {
            html += block((fsID.isEmpty() ? bold(noID) : QStringLiteral("FamilySearch ID: ") + bold(escaped(fsID)))
                          + QStringLiteral(", ")
                          + (fsVersion.isEmpty() ? noVersion : QStringLiteral("FamilySearch Version: ") + escaped(fsVersion)));
        } else if (conflictKey == QStringLiteral("familySearchVersion")) {
            html += block((fsID.isEmpty() ? noID : QStringLiteral("FamilySearch ID: ") + escaped(fsID)) + QStringLiteral(", ")
                          + (fsVersion.isEmpty() ? bold(noVersion)
                                                 : QStringLiteral("FamilySearch Version: ") + bold(escaped(fsVersion))));
        } else if (conflictKey == QStringLiteral("isBookmarked")) {
            html += block(bold(SyncMerge::text(isBookmarked() ? QStringLiteral("_ConflictState_PersonIsBookmarked")
                                                               : QStringLiteral("_ConflictState_PersonIsNotBookmarked"))));
        } else if (conflictKey == QStringLiteral("isFemale")) {
            html += block(bold(SyncMerge::text(isFemale() ? QStringLiteral("_ConflictState_PersonIsFemale")
                                                           : QStringLiteral("_ConflictState_PersonIsNotFemale"))));
        }
    }

    const auto related = [&](const QString& key, const QString& headingKey, QList<SyncedObject*> items) {
        if (!allowed(key, exclusiveKeys, excludeKeys) || items.isEmpty())
            return;
        QString joined;
        for (SyncedObject* item : items) {
            if (!excluded(item, excludeObjects))
                joined += item->descriptionOfConflictWithObject(object, conflictKey, {}, {}, nested, indentLevel + 2);
        }
        html += heading(headingKey) + indent(joined, indentLevel + 1);
    };
    related(QStringLiteral("events"), QStringLiteral("_ConflictState_Person_Events"),
            sortedByKeys(SyncMerge::toMany(this, QStringLiteral("events")),
                         {QStringLiteral("naturalSortingOrder"), QStringLiteral("globalID")}));
    related(QStringLiteral("facts"), QStringLiteral("_ConflictState_Person_Facts"),
            SyncMerge::toMany(this, QStringLiteral("facts")));

    html += SourceContainer::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys, nested,
                                                             indentLevel);

    const QList<SyncedObject*> parents = SyncMerge::toMany(this, QStringLiteral("childRelations"));
    if (isMe && allowed(QStringLiteral("childRelations"), exclusiveKeys, excludeKeys) && !parents.isEmpty()) {
        QString joined;
        for (SyncedObject* relation : parents) {
            if (!excluded(relation, excludeObjects))
                joined += relation->descriptionOfConflictWithObject(object, conflictKey, {}, {QStringLiteral("child")},
                                                                    nested, indentLevel + 2);
        }
        html += heading(QStringLiteral("_ConflictState_Person_Parents")) + indent(joined, indentLevel + 1);
    }
    return indent(html, indentLevel);
}
