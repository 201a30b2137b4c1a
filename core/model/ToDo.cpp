#include "model/ToDo.h"

#include "model/BaseObject.h"
#include "model/DateParser.h"
#include "model/RecordSupport_p.h"

namespace {

const QString kObjects = QStringLiteral("objects");
const QString kTable = QStringLiteral("ToDo");

const char* const kTypeKeys[] = {"_ToDo_Type_FurtherResearch", "_ToDo_Type_Verify", "_ToDo_Type_MissingEvents",
                                 "_ToDo_Type_CleanUp"};
const char* const kPriorityKeys[] = {"_ToDo_Priority_Low", "_ToDo_Priority_Medium", "_ToDo_Priority_High"};
const char* const kPriorityIcons[] = {"ToDoPriorityLow.png", "ToDoPriorityMedium.png", "ToDoPriorityHigh.png"};
const char* const kStatusKeys[] = {"_ToDo_Status_NotDone", "_ToDo_Status_OnHold", "_ToDo_Status_InProgress",
                                   "_ToDo_Status_Done"};
const char* const kStatusIcons[] = {"ToDoStatusNotDone.png", "ToDoStatusOnHold.png", "ToDoStatusInProgress.png",
                                    "ToDoStatusDone.png"};

template <size_t N>
QString entry(const char* const (&table)[N], int value)
{
    return value >= 0 && size_t(value) < N ? QLatin1String(table[value]) : QString();
}

QString localized(const QString& key)
{
    return key.isNull() ? QString() : RecordSupport::coreString(key, kTable);
}

QImage icon(const QString& name)
{
    return name.isNull() ? QImage() : RecordSupport::coreImage(name);
}

} // namespace

QSet<QString> ToDo::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames()
        + QSet<QString>{QStringLiteral("dueDate"), QStringLiteral("note"), QStringLiteral("priority"),
                        QStringLiteral("status"), QStringLiteral("title"), QStringLiteral("type")};
}

QSet<QString> ToDo::syncedToManyRelationNames() const
{
    return SyncedObject::syncedToManyRelationNames() + QSet<QString>{kObjects};
}

QString ToDo::titleOrUnnamedString() const
{
    const QVariant title = modelValue(QStringLiteral("title"));
    if (title.isNull())
        return RecordSupport::coreString(QStringLiteral("_Common_UnnamedTitle"), QStringLiteral("Common"));
    return title.toString();
}

void ToDo::addObjectToToDo(BaseObject* record)
{
    if (record)
        addObject(record, kObjects);
}

void ToDo::addObjectsToToDo(const QList<BaseObject*>& records)
{
    for (BaseObject* record : records)
        addObjectToToDo(record);
}

void ToDo::removeObjectFromToDo(BaseObject* record)
{
    if (record)
        removeObject(record, kObjects);
}

int ToDo::objectsInToDo() const
{
    return toManyCount(kObjects);
}

QString ToDo::objectsInToDoString() const
{
    return QString::number(objectsInToDo());
}

QDateTime ToDo::dueDateAsDate() const
{
    return DateParser::dateFromString(modelValue(QStringLiteral("dueDate")).toString());
}

int ToDo::intValue(const QString& key) const
{
    return modelValue(key).toInt();
}

QString ToDo::localizedToDoType() const
{
    return localizedToDoTypeForType(intValue(QStringLiteral("type")));
}

QString ToDo::localizedToDoPriority() const
{
    return localizedToDoTypeForPriority(intValue(QStringLiteral("priority")));
}

QString ToDo::localizedToDoStatus() const
{
    return localizedToDoStatusForStatus(intValue(QStringLiteral("status")));
}

QImage ToDo::priorityIcon() const
{
    return iconForPriority(intValue(QStringLiteral("priority")));
}

QImage ToDo::statusIcon() const
{
    return iconForStatus(intValue(QStringLiteral("status")));
}

bool ToDo::isEmpty() const
{
    // An empty string counts as set: only nil is missing.
    for (const char* key : {"title", "dueDate", "note"})
        if (!modelValue(QLatin1String(key)).isNull())
            return false;
    return objectsInToDo() == 0;
}

QString ToDo::localizedToDoTypeForType(int type)
{
    return localized(entry(kTypeKeys, type));
}

QString ToDo::localizedToDoTypeForPriority(int priority)
{
    return localized(entry(kPriorityKeys, priority));
}

QString ToDo::localizedToDoStatusForStatus(int status)
{
    return localized(entry(kStatusKeys, status));
}

QImage ToDo::iconForPriority(int priority)
{
    return icon(entry(kPriorityIcons, priority));
}

QImage ToDo::iconForStatus(int status)
{
    return icon(entry(kStatusIcons, status));
}

void ToDo::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("ToDo");
    getter(c, QStringLiteral("titleOrUnnamedString"), &ToDo::titleOrUnnamedString);
    getter(c, QStringLiteral("objectsInToDo"), &ToDo::objectsInToDo);
    getter(c, QStringLiteral("objectsInToDoString"), &ToDo::objectsInToDoString);
    getter(c, QStringLiteral("dueDateAsDate"), &ToDo::dueDateAsDate);
    getter(c, QStringLiteral("localizedToDoType"), &ToDo::localizedToDoType);
    getter(c, QStringLiteral("localizedToDoPriority"), &ToDo::localizedToDoPriority);
    getter(c, QStringLiteral("localizedToDoStatus"), &ToDo::localizedToDoStatus);
    getter(c, QStringLiteral("priorityIcon"), &ToDo::priorityIcon);
    getter(c, QStringLiteral("statusIcon"), &ToDo::statusIcon);
    getter(c, QStringLiteral("isEmpty"), &ToDo::isEmpty);
}
