#pragma once

#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>

// Shared pieces of the entity merge rules: conflict texts, conflict questions and the show rules of
// the conflict pages. Values from the database are escaped here before they enter a page; they may
// come from another computer.
namespace SyncMerge {

inline const QString Select = QStringLiteral("Select");
inline const QString SelectOrBoth = QStringLiteral("SelectOrBoth");
inline const QString MergeQuestion = QStringLiteral("MergeQuestion");
inline const QString Client = QStringLiteral("Client");
inline const QString Server = QStringLiteral("Server");
inline const QString Both = QStringLiteral("Both");
inline const QString Merge = QStringLiteral("Merge");
inline const QString DontMerge = QStringLiteral("DontMerge");
inline const QString Self = QStringLiteral("self");

// A text of "LocalizedGNRCoreSync"; empty when the table lacks the key.
QString text(const QString& key);
// A text of the table used as a format with the (already escaped where needed) arguments.
QString formattedText(const QString& key, const QVariantList& arguments);

// The most of one value a conflict page shows: a longer one keeps its start and end around "…", so a
// huge value from the other computer neither floods the window nor slows its layout.
inline constexpr qsizetype ShownValueLength = 2000;
[[nodiscard]] inline QString shownValue(const QString& value)
{
    if (value.size() <= ShownValueLength)
        return value;
    qsizetype head = ShownValueLength / 2;
    qsizetype tail = ShownValueLength - head - 1;
    // Never split a surrogate pair.
    if (value.at(head - 1).isHighSurrogate())
        --head;
    if (value.at(value.size() - tail).isLowSurrogate())
        --tail;
    return value.left(head) + QChar(0x2026) + value.right(tail);
}
[[nodiscard]] inline QString escaped(const QString& value) { return shownValue(value).toHtmlEscaped(); }
[[nodiscard]] inline QString block(const QString& content) { return QStringLiteral("<div class=\"p\">") + content + QStringLiteral("</div>"); }
[[nodiscard]] inline QString markedBlock(const QString& content) { return QStringLiteral("<div class=\"p b\">") + content + QStringLiteral("</div>"); }
[[nodiscard]] inline QString bold(const QString& content) { return QStringLiteral("<b>") + content + QStringLiteral("</b>"); }
[[nodiscard]] inline QString heading(const QString& key) { return QStringLiteral("<div class=\"h\">") + text(key) + QStringLiteral("</div>"); }
QString indent(const QString& fragment, qint64 level);

// The escaped text with the first occurrence of the escaped value marked bold (unchanged when the
// value is empty or absent).
QString markFirstOccurrence(const QString& textValue, const QString& value);

// Show rules: a key shows when the exclusive keys are none or hold it and the excluded keys do not.
[[nodiscard]] inline bool allowed(const QString& key, const QStringList& exclusiveKeys, const QStringList& excludeKeys)
{
    return (exclusiveKeys.isEmpty() || exclusiveKeys.contains(key)) && !excludeKeys.contains(key);
}
[[nodiscard]] inline bool excluded(const ManagedObject* object, const QList<SyncedObject*>& excludeObjects)
{
    return std::any_of(excludeObjects.begin(), excludeObjects.end(),
                       [object](const SyncedObject* o) { return static_cast<const ManagedObject*>(o) == object; });
}
[[nodiscard]] inline QList<SyncedObject*> plus(QList<SyncedObject*> list, SyncedObject* object)
{
    if (object)
        list.append(object);
    return list;
}

// Values by key: a to-one as a synced object, a to-many as a list of them.
SyncedObject* toOne(const ManagedObject* object, const QString& key);
QList<SyncedObject*> toMany(const ManagedObject* object, const QString& key);
QList<SyncedObject*> sortedByKeys(QList<SyncedObject*> objects, const QStringList& keys);
// Nil (invalid or null) values and empty strings.
bool isEmptyValue(const QVariant& value);
bool isNil(const QVariant& value);
QString stringValue(const ManagedObject* object, const QString& key);
int intValue(const ManagedObject* object, const QString& key);

// The whole page around a fragment of the receiver's state.
QString statePage(SyncedObject* object, SyncedObject* inConflict, const QString& conflictKey,
                  const QList<SyncedObject*>& excludeObjects);
// A conflict of `type` with the description and the two state pages.
QVariantMap conflictInfo(const QString& type, const QString& description, const QString& serverState,
                         const QString& clientState);
// Asks the delegate; false when there is none or it failed (error set).
bool ask(SyncConflictDelegate* delegate, SyncedObject* object, const QVariantMap& info, QString* answer, Error* error);
// "Select" or "MergeQuestion" about two whole objects (conflict key "self").
bool askAboutObjects(SyncConflictDelegate* delegate, const QString& type, SyncedObject* askObject,
                     const QString& description, SyncedObject* server, SyncedObject* client,
                     bool excludeEachOther, QString* answer, Error* error);

// Records of `entity` in `context` holding `globalID` (the client copy's view of a record).
qint64 countWithGlobalID(ManagedObjectContext* context, const QString& entity, const QString& globalID, Error* error = nullptr);
bool wasAddedOnClient(ManagedObjectContext* clientContext, const QString& globalID);
QList<ManagedObject*> fetch(ManagedObjectContext* context, const QString& entity, const QString& format,
                            const QVariantList& arguments, bool propertyValues = true, Error* error = nullptr);
qint64 count(ManagedObjectContext* context, const QString& entity, const QString& format, const QVariantList& arguments);
QVariant objectArgument(const ManagedObject* object);

// The "invalid result" error of an entity's check.
Error invalidResult(const QString& domain);

// Merges the related records of two records after the other's have moved to the receiver: equal ones
// go, similar ones are asked about (`type` "Select" or "MergeQuestion"). `sameTarget` also forces the
// question for pairs that point at the same thing.
struct PairRule
{
    QString type;
    float threshold = 0.5f;
    QString descriptionKey;          // empty: the entity-level text of the receiver's record
    bool excludeEachOther = false;
    // A "MergeQuestion" pair whose two pages read alike to the letter is merged without asking.
    bool mergeWhenReadingAlike = false;
    std::function<bool(SyncedObject* a, SyncedObject* b)> forceQuestion;
};
bool mergeRelatedObjects(const QList<SyncedObject*>& receiverObjects, const QList<SyncedObject*>& otherObjects,
                         const PairRule& rule, SyncConflictDelegate* delegate, Error* error);

} // namespace SyncMerge
