#pragma once

#include "model/SyncedObject.h"

#include <QDateTime>
#include <QImage>

class BaseObject;

// A research task: what, until when, how urgent, how far, and which records it concerns.
class ToDo : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToManyRelationNames() const override;

    [[nodiscard]] QString titleOrUnnamedString() const;
    void addObjectToToDo(BaseObject* record);
    void addObjectsToToDo(const QList<BaseObject*>& records);
    void removeObjectFromToDo(BaseObject* record);
    [[nodiscard]] int objectsInToDo() const;
    [[nodiscard]] QString objectsInToDoString() const;
    [[nodiscard]] QDateTime dueDateAsDate() const;
    [[nodiscard]] QString localizedToDoType() const;
    [[nodiscard]] QString localizedToDoPriority() const;
    [[nodiscard]] QString localizedToDoStatus() const;
    [[nodiscard]] QImage priorityIcon() const;
    [[nodiscard]] QImage statusIcon() const;
    [[nodiscard]] bool isEmpty() const;

    // Stored numbers: kinds 0-3, priorities 0-2, statuses 0-3; other values have no name or icon.
    [[nodiscard]] static QString localizedToDoTypeForType(int type);
    [[nodiscard]] static QString localizedToDoTypeForPriority(int priority);
    [[nodiscard]] static QString localizedToDoStatusForStatus(int status);
    [[nodiscard]] static QImage iconForPriority(int priority);
    [[nodiscard]] static QImage iconForStatus(int status);

    static void registerAccessors();

    // Merge rules (core/sync/ToDo_Merge.cpp).
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

private:
    [[nodiscard]] int intValue(const QString& key) const;
};
