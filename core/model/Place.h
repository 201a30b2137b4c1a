#pragma once

#include "model/SyncedObject.h"

#include <QImage>

class Coordinate;
class Event;

// One distinct place (place, state, country), shared by every event that happened there. A place
// is deleted when its last event leaves it.
class Place : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;
    void didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects) override;
    using SyncedObject::didChangeValueForKey;

    // Exact matches: a nil text matches only nil, never "".
    [[nodiscard]] static Place* findPlaceForPlaceName(const QString& place, const QString& andState,
                                                      const QString& andCountry, ManagedObjectContext* inManagedObjectContext);
    static Place* createPlaceForPlaceName(const QString& place, const QString& andState, const QString& andCountry,
                                          ManagedObjectContext* inManagedObjectContext);
    static Place* findOrCreatePlaceForPlaceName(const QString& place, const QString& andState,
                                                const QString& andCountry, ManagedObjectContext* inManagedObjectContext);

    [[nodiscard]] bool isOnlyObjectForInPlace(const Event* event) const;
    void removeIfEmpty();
    [[nodiscard]] QString locationString() const;
    [[nodiscard]] int objectsCount() const;
    [[nodiscard]] QString objectsCountString() const;
    [[nodiscard]] bool hasCoordinate() const;
    [[nodiscard]] QImage hasCoordinateIcon() const;
    [[nodiscard]] QString objectIDString() const;

    [[nodiscard]] QString place() const;
    [[nodiscard]] QString state() const;
    [[nodiscard]] QString country() const;
    void setPlace(const QString& place);
    void setState(const QString& state);
    void setCountry(const QString& country);

    // Coordinate
    [[nodiscard]] Coordinate* coordinate() const;
    Coordinate* createCoordinate();
    void removeCoordinate();

    // Similarity: 0 to 1, from the Soundex likeness of the comma-separated parts.
    [[nodiscard]] static float similarityOfLocationString1(const QString& locationString1,
                                                           const QString& andLocationString2);

    static void registerAccessors();
    // Merge rules (core/sync/Place_Merge.cpp).
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};

// A null QString as a nil attribute value, anything else as text.
[[nodiscard]] QVariant placeTextValue(const QString& text);
