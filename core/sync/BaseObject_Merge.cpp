#include "model/BaseObject.h"
#include "model/Label.h"
#include "model/Note.h"
#include "model/NoteContainer.h"
#include "model/ToDo.h"

#include "sync/SyncMergeSupport_p.h"

#include "VTColorsHelper.h"
#include "VTImagesHelper.h"

#include <mutex>

using namespace SyncMerge;

namespace {

bool sameSet(const ManagedObject* a, const ManagedObject* b, const QString& key)
{
    const QList<ManagedObject*> la = a->toMany(key);
    const QList<ManagedObject*> lb = b->toMany(key);
    return la.size() == lb.size() && QSet<ManagedObject*>(la.begin(), la.end()) == QSet<ManagedObject*>(lb.begin(), lb.end());
}

QVariantMap similarityEntry(const char* name, const char* type, double weight)
{
    return {{QStringLiteral("attributeName"), QString::fromLatin1(name)},
            {QStringLiteral("type"), QString::fromLatin1(type)},
            {QStringLiteral("weight"), weight}};
}

// A heading and the related records described at level + 2, indented together at level + 1.
QString group(SyncedObject* owner, const QString& key, const QString& headingKey, const QStringList& excludeKeys,
              SyncedObject* inConflict, const QString& conflictKey, const QList<SyncedObject*>& excludeObjects,
              qint64 level, bool skipExcluded)
{
    const QList<SyncedObject*> related = sortedByKeys(SyncMerge::toMany(owner, key), {QStringLiteral("globalID")});
    if (related.isEmpty())
        return {};
    QString joined;
    const QList<SyncedObject*> nestedExcluded = plus(excludeObjects, owner);
    for (SyncedObject* object : related) {
        if (skipExcluded && excluded(object, excludeObjects))
            continue;
        joined += object->descriptionOfConflictWithObject(inConflict, conflictKey, {}, excludeKeys, nestedExcluded,
                                                          level + 2);
    }
    return heading(headingKey) + indent(joined, level + 1);
}

} // namespace

// BaseObject ------------------------------------------------------------------------------------

bool BaseObject::hasEqualData(SyncedObject* other)
{
    if (!SyncedObject::hasEqualData(other))
        return false;
    return value(QStringLiteral("isPrivate")).toBool() == other->value(QStringLiteral("isPrivate")).toBool()
        && sameSet(this, other, QStringLiteral("labels")) && sameSet(this, other, QStringLiteral("toDos"));
}

bool BaseObject::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!SyncedObject::mergeWithObject(object, withDelegate, andError))
        return false;
    for (const QString& key : {QStringLiteral("labels"), QStringLiteral("toDos")}) {
        for (ManagedObject* item : object->toMany(key)) {
            if (!toManyContains(key, item))
                addObject(item, key);
        }
    }
    return true;
}

bool BaseObject::mergeKey(const QString& key, SyncedObject* withObject)
{
    if (key != QStringLiteral("changeDate"))
        return SyncedObject::mergeKey(key, withObject);
    const QDateTime mine = value(key).toDateTime();
    const QDateTime theirs = withObject->value(key).toDateTime();
    if (theirs.isValid() && (!mine.isValid() || mine < theirs))
        setValue(theirs, key);
    return true;
}

QVariantList BaseObject::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = SyncedObject::similarityComparisonDictionariesForProperties();
        list << similarityEntry("labels", "set", 0.2) << similarityEntry("toDos", "set", 0.2);
    });
    return list;
}

QString BaseObject::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                    const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                    const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html;
    const bool isMe = object == this;
    const QString privateKey = QStringLiteral("isPrivate");
    const bool privateMarked = isMe && conflictKey == privateKey;
    if (allowed(privateKey, exclusiveKeys, excludeKeys) && (isPrivate() || privateMarked)) {
        const QString t = SyncMerge::text(isPrivate() ? QStringLiteral("_ConflictState_BaseObject_IsPrivate")
                                           : QStringLiteral("_ConflictState_BaseObject_IsNotPrivate"));
        html += block(privateMarked ? bold(t) : t);
    }
    if (allowed(QStringLiteral("toDos"), exclusiveKeys, excludeKeys))
        html += group(this, QStringLiteral("toDos"), QStringLiteral("_ConflictState_BaseObject_ToDos"),
                      {QStringLiteral("objects")}, object, conflictKey, excludeObjects, indentLevel, false);
    if (allowed(QStringLiteral("labels"), exclusiveKeys, excludeKeys))
        html += group(this, QStringLiteral("labels"), QStringLiteral("_ConflictState_BaseObject_Labels"),
                      {QStringLiteral("objects")}, object, conflictKey, excludeObjects, indentLevel, false);
    return html;
}

// NoteContainer ---------------------------------------------------------------------------------

bool NoteContainer::hasEqualData(SyncedObject* other)
{
    return BaseObject::hasEqualData(other) && sameSet(this, other, QStringLiteral("notes"));
}

bool NoteContainer::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!BaseObject::mergeWithObject(object, withDelegate, andError))
        return false;
    const QString key = QStringLiteral("notes");
    const QList<SyncedObject*> mine = SyncMerge::toMany(this, key);
    const QList<SyncedObject*> theirs = SyncMerge::toMany(object, key);
    for (SyncedObject* note : theirs)
        addObject(note, key);
    for (SyncedObject* n : mine) {
        for (SyncedObject* m : theirs) {
            if (!n->isDeleted() && !m->isDeleted() && n->hasEqualData(m))
                m->managedObjectContext()->deleteObject(m);
        }
    }
    return true;
}

QVariantList NoteContainer::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = BaseObject::similarityComparisonDictionariesForProperties();
        list << similarityEntry("notes", "setSimilarity", 0.25);
    });
    return list;
}

QString NoteContainer::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                       const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                       const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html;
    if (allowed(QStringLiteral("notes"), exclusiveKeys, excludeKeys))
        html += group(this, QStringLiteral("notes"), QStringLiteral("_ConflictState_NoteContainer_Notes"), {}, object,
                      conflictKey, excludeObjects, indentLevel, true);
    return html + BaseObject::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                              excludeObjects, indentLevel);
}

// Note ------------------------------------------------------------------------------------------

bool Note::hasEqualData(SyncedObject* other)
{
    return BaseObject::hasEqualData(other) && isStringPropertyForKey(QStringLiteral("text"), other);
}

QVariantList Note::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = BaseObject::similarityComparisonDictionariesForProperties();
        list << similarityEntry("text", "string", 1);
    });
    return list;
}

QString Note::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                              const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                              const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    SyncedObject* record = SyncMerge::toOne(this, QStringLiteral("object"));
    if (allowed(QStringLiteral("object"), exclusiveKeys, excludeKeys) && record && !excluded(record, excludeObjects))
        return record->descriptionOfConflictWithObject(object, conflictKey, {}, {}, excludeObjects, indentLevel);
    const bool isMe = object == this;
    QString html;
    if (allowed(QStringLiteral("text"), exclusiveKeys, excludeKeys)) {
        const QString value = SyncMerge::stringValue(this, QStringLiteral("text"));
        const QString shown = value.isEmpty() ? SyncMerge::text(QStringLiteral("_ConflictState_Note_NoText")) : escaped(value);
        html += block(isMe && conflictKey == QStringLiteral("text") ? bold(shown) : shown);
    }
    const QString fsKey = QStringLiteral("familySearchID");
    if (allowed(fsKey, exclusiveKeys, excludeKeys)) {
        const QString value = SyncMerge::stringValue(this, fsKey);
        if (isMe && conflictKey == fsKey)
            html += block(QStringLiteral("FamilySearch ID: ")
                          + bold(value.isEmpty() ? SyncMerge::text(QStringLiteral("_ConflictState_Note_NoFamilySearchID"))
                                                 : escaped(value)));
        else if (!value.isEmpty())
            html += block(QStringLiteral("FamilySearch ID: ") + escaped(value));
    }
    html += BaseObject::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                        excludeObjects, SyncedObjectConflictIndention::NotFound);
    return indent(html, indentLevel);
}

// Label -----------------------------------------------------------------------------------------

QString Label::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                               const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                               const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    const bool isMe = object == this;
    QString html;
    if (allowed(QStringLiteral("title"), exclusiveKeys, excludeKeys)) {
        const QString value = SyncMerge::stringValue(this, QStringLiteral("title"));
        const QString shown = value.isEmpty() ? SyncMerge::text(QStringLiteral("_ConflictState_Label_NoTitle")) : escaped(value);
        html += block(isMe && conflictKey == QStringLiteral("title") ? bold(shown) : shown);
    }
    const QString colorKey = QStringLiteral("colorComponentsString");
    if (allowed(colorKey, exclusiveKeys, excludeKeys)) {
        const bool marked = isMe && conflictKey == colorKey;
        const QString colorText = SyncMerge::stringValue(this, colorKey);
        if (!colorText.isEmpty()) {
            const QColor color = VTColorsHelper::plattformColorFromString(colorText);
            const QImage blob = VTImagesHelper::createImageRefFromFileName(QStringLiteral("EmptyBlob.png"));
            const QImage tinted = color.isValid() && !blob.isNull() ? VTImagesHelper::createColorizedImage(blob, color)
                                                                    : QImage();
            const QByteArray png = tinted.isNull() ? QByteArray() : VTImagesHelper::pngDataFromCGImageRef(tinted);
            if (!png.isEmpty()) {
                const QString label = SyncMerge::text(QStringLiteral("_ConflictState_Label_Color"));
                html += QStringLiteral("<div class=\"p\">%1: <img src=\"data:image/png;base64,%2\"></div>")
                            .arg(marked ? bold(label) : label, QString::fromLatin1(png.toBase64()));
            }
        } else {
            const QString t = SyncMerge::text(QStringLiteral("_ConflictState_Label_NoColor"));
            html += block(marked ? bold(t) : t);
        }
    }
    if (allowed(QStringLiteral("objects"), exclusiveKeys, excludeKeys))
        html += group(this, QStringLiteral("objects"), QStringLiteral("_ConflictState_Label_TargetObjects"),
                      {QStringLiteral("labels")}, object, conflictKey, excludeObjects, indentLevel, true);
    return indent(html, indentLevel);
}

// ToDo ------------------------------------------------------------------------------------------

QString ToDo::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                              const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                              const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    const bool isMe = object == this;
    QString html;
    const auto textLine = [&](const QString& key, const QString& missingKey) {
        if (!allowed(key, exclusiveKeys, excludeKeys))
            return;
        const QString value = SyncMerge::stringValue(this, key);
        if (isMe && conflictKey == key)
            html += block(bold(value.isEmpty() ? text(missingKey) : escaped(value)));
        else if (!value.isEmpty())
            html += block(escaped(value));
    };
    textLine(QStringLiteral("title"), QStringLiteral("_ConflictState_ToDo_NoTitle"));
    const struct
    {
        const char* key;
        const char* label;
        QString value;
    } kinds[] = {{"type", "_ConflictState_ToDo_Type", localizedToDoType()},
                 {"priority", "_ConflictState_ToDo_Priority", localizedToDoPriority()},
                 {"status", "_ConflictState_ToDo_Status", localizedToDoStatus()}};
    for (const auto& kind : kinds) {
        const QString key = QString::fromLatin1(kind.key);
        if (!allowed(key, exclusiveKeys, excludeKeys) || isNil(value(key)))
            continue;
        const QString label = SyncMerge::text(QString::fromLatin1(kind.label));
        html += block(label + QStringLiteral(": ")
                      + (isMe && conflictKey == key ? bold(escaped(kind.value)) : escaped(kind.value)));
    }
    textLine(QStringLiteral("note"), QStringLiteral("_ConflictState_ToDo_NoNote"));
    const QString dueKey = QStringLiteral("dueDate");
    if (allowed(dueKey, exclusiveKeys, excludeKeys)) {
        const QString due = SyncMerge::stringValue(this, dueKey);
        const bool marked = isMe && conflictKey == dueKey;
        if (!due.isEmpty())
            html += block(SyncMerge::text(QStringLiteral("_ConflictState_ToDo_DueDate")) + QStringLiteral(": ")
                          + (marked ? bold(escaped(due)) : escaped(due)));
        else if (marked)
            html += markedBlock(SyncMerge::text(QStringLiteral("_ConflictState_ToDo_NoDueDate")));
    }
    if (allowed(QStringLiteral("objects"), exclusiveKeys, excludeKeys))
        html += group(this, QStringLiteral("objects"), QStringLiteral("_ConflictState_ToDo_TargetObjects"),
                      {QStringLiteral("toDos")}, object, conflictKey, excludeObjects, indentLevel, true);
    return indent(html, indentLevel);
}
