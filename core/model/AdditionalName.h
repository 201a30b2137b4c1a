#pragma once

#include "model/SyncedObject.h"

class Person;

// A further name of a person (maiden name, married name, artist's name ...).
class AdditionalName : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    // Stored kinds; 3 is the married name.
    static constexpr int MarriedNameType = 3;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;

    [[nodiscard]] Person* person() const;
    [[nodiscard]] int type() const;
    void setType(int type);
    [[nodiscard]] QString lastName() const;
    void setFirstName(const QString& name);
    void setLastName(const QString& name);
    void setNameMiddle(const QString& name);
    void setNamePrefix(const QString& name);
    void setNameSuffix(const QString& name);
    void setFirstNameSoundex(const QString& code);
    void setLastNameSoundex(const QString& code);
    void setNameMiddleSoundex(const QString& code);
    void setNamePrefixSoundex(const QString& code);
    void setNameSuffixSoundex(const QString& code);

    [[nodiscard]] QString fullAdditionalName() const;
    [[nodiscard]] QString typeString() const;
    [[nodiscard]] static QString typeStringForType(int type);
    [[nodiscard]] QString fullAdditionalNameWithType() const;
    // All five name parts empty; the kind does not count.
    [[nodiscard]] bool isEmpty() const;

    static void registerAccessors();

    // Merge rules (core/sync/AdditionalName_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

private:
    void setNamePart(const QString& key, const QString& value);
};
