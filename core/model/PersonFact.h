#pragma once

#include "model/Fact.h"

class Person;

// Facts of one person (phone, height, national ID ...). The stored "type" numbers are part of the
// database format: never renumber them.
class PersonFact : public Fact
{
public:
    using Fact::Fact;

    [[nodiscard]] static const QMap<int, QString>& factKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& factTypeDictionary();
    // 0 for an unknown key.
    [[nodiscard]] static int factTypeForKey(const QString& key);
    [[nodiscard]] static QString factKeyForType(int type);
    [[nodiscard]] static QString factKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForFactKey(const QString& key);

    [[nodiscard]] Person* person() const;
    QString factKey() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;
    QString objectDescription() const override;
    // Merge rules (core/sync/PersonFact_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext) override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
