#pragma once

#include "model/SourceContainer.h"

#include <QHash>
#include <QMap>
#include <QString>

// Base of person facts. Like events, the kind is a stored number in "type" and a key such as
// "_PersonFact_Phone" in code; `Fact` itself knows no kind. Tables are built once, thread-safely.
class Fact : public SourceContainer
{
public:
    using SourceContainer::SourceContainer;

    // FactKeys
    [[nodiscard]] static const QMap<int, QString>& factKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& factTypeDictionary();
    [[nodiscard]] static int factTypeForKey(const QString& key);
    [[nodiscard]] static QString factKeyForType(int type);
    // The key's text from the table "FactStrings"; the key itself when the table has none.
    [[nodiscard]] static QString localizedStringForFactKey(const QString& key);

    // GedcomSupport
    [[nodiscard]] static QString factKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForFactKey(const QString& key);

    [[nodiscard]] int type() const;
    [[nodiscard]] virtual QString factKey() const;
    [[nodiscard]] QString localizedFactTypeString() const;

    QSet<QString> syncedAttributeNames() const override;
    bool isEmpty() const override;
    QString objectIconFileName() const override;

    static void registerAccessors();
    // Merge rules (core/sync/Fact_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
