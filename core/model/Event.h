#pragma once

#include "model/SourceContainer.h"

#include <QDateTime>
#include <QImage>

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

class Coordinate;
class Place;

// Base of person and family events. The kind of an event is stored as a small number in "type";
// code, string tables and GEDCOM name it by a key such as "_PersonEvent_Birth".
//
// The key tables (EventKeys, GedcomSupport, LDSSupport) are class-level: `Event` itself knows no
// kind and answers empty values; `PersonEvent` and `FamilyEvent` answer from their own tables and
// hand anything they do not know on to `Event`. All tables are built once, thread-safely, and are
// immutable afterwards. A null QString stands for "no key" / "no tag".
class Event : public SourceContainer
{
public:
    using SourceContainer::SourceContainer;

    // EventKeys
    [[nodiscard]] static const QMap<int, QString>& eventKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& eventTypeDictionary();
    [[nodiscard]] static int eventTypeForKey(const QString& key);
    [[nodiscard]] static QString eventKeyForType(int type);
    [[nodiscard]] static bool eventKeyIsLDSEvent(const QString& key);
    // Empty for a key that is no LDS ordinance.
    [[nodiscard]] static QStringList statusKeysForLDSEvent(const QString& key);
    // The key's text from the table "EventStrings"; the key itself when the table has none.
    [[nodiscard]] static QString localizedStringForEventKey(const QString& key);

    // GedcomSupport
    [[nodiscard]] static QString eventKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForEventKey(const QString& key);

    // LDSSupport: the "STAT" values of LDS ordinances; exact, case-sensitive matches.
    [[nodiscard]] static QString gedcomTagForStatusKey(const QString& statusKey);
    [[nodiscard]] static QString statusKeyForGedcomTag(const QString& tag);
    // The status key's text from the application's default string table.
    [[nodiscard]] static QString statusStringForLDSStatusKey(const QString& statusKey);

    // Kind and presentation
    [[nodiscard]] int type() const;
    // The key of the stored type in the subclass's table; null when the number names no kind.
    [[nodiscard]] virtual QString eventKey() const;
    [[nodiscard]] QString localizedEventTypeString() const;
    [[nodiscard]] QImage icon() const;
    // From the user's "eventInfosV2" icons, cached per key.
    [[nodiscard]] static QImage iconForEventKey(const QString& key);
    static void resetEventIconCache();
    // Writes the standard icons to "eventInfosV2" when the setting has no value.
    static void addStandardEventInfos();
    [[nodiscard]] static int yearOfDate(const QDateTime& date);
    [[nodiscard]] virtual float naturalSortingOrder() const;

    // Date
    [[nodiscard]] QString date() const;
    virtual void setDate(const QString& date);
    virtual void setType(int type);
    [[nodiscard]] QDateTime dateAsDate() const;
    [[nodiscard]] bool hasValidDate() const;
    void setNilValueForKey(const QString& key);

    // LDSSupport
    [[nodiscard]] static QStringList ldsTempleCodes();
    [[nodiscard]] static QString ldsTempleNameForTempleCode(const QString& code);
    [[nodiscard]] int templeCodeIndex() const;
    void setTempleCodeIndex(int index);
    [[nodiscard]] QString ldsStatusKey() const;
    void setLDSStatusKey(const QString& key);
    [[nodiscard]] virtual QStringList statusKeysForOwnLDSEvent() const;

    // Places
    [[nodiscard]] Place* assignedPlace() const;
    [[nodiscard]] bool hasAssignedPlace() const;
    [[nodiscard]] QString place() const;
    [[nodiscard]] QString state() const;
    [[nodiscard]] QString country() const;
    [[nodiscard]] QString locationString() const;
    [[nodiscard]] bool hasCoordinate() const;
    [[nodiscard]] QImage hasCoordinateIcon() const;
    void setAssignedPlace(Place* place);
    void setPlace(const QString& place);
    void setState(const QString& state);
    void setCountry(const QString& country);
    void setPlaceComponentsFromCommaSeparatedString(const QString& text);
    void checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(const QString& place, const QString& andState,
                                                               const QString& andCountry);
    void setCoordinate(Coordinate* coordinate);

    // BaseObject
    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
    QString dateStringForSearching() const override;
    bool isEmpty() const override;

    static void registerAccessors();
    // Merge rules (core/sync/Event_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
