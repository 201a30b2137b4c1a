#pragma once

#include "model/Event.h"

class Person;

// The events of one person (birth, death, residence, LDS ordinances ...).
// Its stored "type" numbers are part of the database format: never renumber them.
class PersonEvent : public Event
{
public:
    using Event::Event;

    // EventKeys
    [[nodiscard]] static const QMap<int, QString>& eventKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& eventTypeDictionary();
    // 0 for an unknown key (the number of the first kind of the table).
    [[nodiscard]] static int eventTypeForKey(const QString& key);
    [[nodiscard]] static QString eventKeyForType(int type);
    [[nodiscard]] static bool eventKeyIsLDSEvent(const QString& key);
    [[nodiscard]] static QStringList statusKeysForLDSEvent(const QString& key);

    // GedcomSupport; a tag beginning with "@" is a cross-reference and names no kind.
    [[nodiscard]] static QString eventKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForEventKey(const QString& key);

    [[nodiscard]] Person* person() const;
    void setPerson(Person* person);
    QString eventKey() const override;
    QStringList statusKeysForOwnLDSEvent() const override;
    // Keep the person's cached birth and death values.
    void setDate(const QString& date) override;
    void setType(int type) override;
    float naturalSortingOrder() const override;
    [[nodiscard]] float ageOfPersonAtEvent() const;
    [[nodiscard]] QString ageOfPersonAtEventString() const;

    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
    // A death without any data still records that the person died.
    bool isEmpty() const override;
    QString objectDescription() const override;
    QString objectIconFileName() const override;
    QString stringForSearching() const override;

    static void registerAccessors();
    // Merge rules (core/sync/PersonEvent_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext) override;
    bool checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error, SyncConflictDelegate* delegate) override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
