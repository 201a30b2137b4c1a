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

    // A place text as typed or as a file brings it, read into place, state and country (a null text is
    // an absent part). Parts go from the smallest to the largest: with four or more, the last two are
    // state and country and the parts before them the place, so "Newark, Essex, New Jersey, USA" and
    // the older written form "Newark, Essex,,New Jersey,USA" both give "Newark, Essex" / "New Jersey" /
    // "USA". With two or three parts an empty part is kept as an empty text, so that the written text
    // keeps its shape.
    struct Components
    {
        QString place;
        QString state;
        QString country;
        [[nodiscard]] bool isEmpty() const;
        [[nodiscard]] QString locationString() const;
    };
    [[nodiscard]] static Components componentsFromText(const QString& text);
    // The text that componentsFromText reads back into the same parts; null when all are empty.
    [[nodiscard]] static QString textFromComponents(const QString& place, const QString& state, const QString& country);
    [[nodiscard]] QString placeText() const;
    // The existing place a typed text means: the same parts (an empty part equals an absent one),
    // else the place whose parts read the same ("Boston, Suffolk, Massachusetts, USA" stored in
    // another split), else, for a single name, the one place of that name.
    [[nodiscard]] static Place* findPlaceForComponents(const Components& components, ManagedObjectContext* context);
    [[nodiscard]] static Place* findPlaceWithSameParts(const QString& place, const QString& state,
                                                       const QString& country, ManagedObjectContext* context);
    // How far a place text is read: only as written (a file's text, or a name typed beside a state and
    // country), or as typed, when a name alone may mean a place.
    enum class TextReading { AsWritten, AsTyped };
    // The existing place a place text means, by the one rule for typed and imported texts: the text
    // read whole before it is split, as a place that reads the same (its parts joined, as the lists
    // and the completion show it), then read into parts (componentsFromText) with the same parts;
    // first of all, when given, the place of that name beside the state and country shown
    // (`besideState`, `besideCountry`). Read as typed, the text may also be a place's name (an
    // event's Place field shows the name): the only place of that name, else the one without state
    // and country; a single name the only place of that name, whatever its state and country; and
    // the start of a place's text, up to one of its commas, when only one place starts so.
    // Null when no place exists for it.
    [[nodiscard]] static Place* findPlaceForText(const QString& text, ManagedObjectContext* context,
                                                 TextReading reading = TextReading::AsTyped,
                                                 const QString& besideState = {}, const QString& besideCountry = {});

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
