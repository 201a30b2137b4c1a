#pragma once

#include "model/SyncedObject.h"

// Latitude and longitude of a place, stored as whole degrees, minutes and seconds (decimal texts,
// "" for 0) with a south or west flag.
class Coordinate : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    [[nodiscard]] double latitude() const;
    [[nodiscard]] double longitude() const;
    // The parts are truncated, never rounded.
    void setLatitude(double latitude);
    void setLongitude(double longitude);
    [[nodiscard]] bool equalToCoordinate(const Coordinate* coordinate, float withPrecision) const;

    [[nodiscard]] static QString degreesFromFloat(double value);
    [[nodiscard]] static QString minutesFromFloat(double value);
    [[nodiscard]] static QString secondsFromFloat(double value);
    [[nodiscard]] static bool negativeFromFloat(double value);
    // Null for exactly 0.
    [[nodiscard]] static QString userReadableLatitude(float latitude);
    [[nodiscard]] static QString userReadableLongitude(float longitude);

    static void registerAccessors();

    // Merge rules (core/sync/Coordinate_Merge.cpp).
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

private:
    [[nodiscard]] double decimalValue(const QString& prefix, const QString& negativeFlag) const;
    void storeDecimalValue(double value, const QString& prefix, const QString& negativeFlag);
};
