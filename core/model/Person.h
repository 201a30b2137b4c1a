#pragma once

#include "model/SourceContainer.h"

#include <QColor>
#include <QDateTime>
#include <QImage>

class AdditionalName;
class Event;
class Family;
class Place;
class PersonEvent;
class PersonFact;

// A person of the family database: name parts, gender, flags, events, facts, further names, the
// families it belongs to, and cached names and birth and death dates that lists read.
class Person : public SourceContainer
{
public:
    using SourceContainer::SourceContainer;

    // GenderIcon: the coloured symbol of a man or a woman, as the setting "genderSymbols" asks
    // (0 a coloured blob, 1 the gender symbol); a null image for any other setting. The icon of
    // each gender is made again only when the setting or the gender's colour changed.
    [[nodiscard]] static QImage genderIconForGender(bool female);
    // The man's or the woman's colour of the chart settings.
    [[nodiscard]] static QColor genderColorForGender(bool female);
    [[nodiscard]] QImage genderIcon() const;

    // Names. `object` is a Person or an AdditionalName; null when no part is set.
    [[nodiscard]] static QString composeNameFromPersonOrAdditionalName(const ManagedObject* object, bool forSorting);
    [[nodiscard]] static QString composeNameFromPersonOrAdditionalName(const ManagedObject* object);
    void updateCachedFullName();
    void updateAllSoundexValues();
    [[nodiscard]] QString fullName() const;
    [[nodiscard]] QString fullNameWithBirthDateIfAvailable() const;
    [[nodiscard]] QString fullNameWithMarriedName() const;
    [[nodiscard]] QString fullNameWithKekule() const;
    [[nodiscard]] QString fullNameWithMarriedNameAndKekule() const;
    [[nodiscard]] QString capitalizedLastName() const;
    [[nodiscard]] QString trimmedLastName() const;
    [[nodiscard]] QString firstName() const;
    [[nodiscard]] QString lastName() const;
    void setFirstName(const QString& name);
    void setLastName(const QString& name);
    void setNameMiddle(const QString& name);
    void setNamePrefix(const QString& name);
    void setNameSuffix(const QString& name);
    // All five parts at once (a null text is no value): the cached full names are made once, after the
    // parts (observers of a single part hear of it before the cache follows).
    void setNameParts(const QString& first, const QString& last, const QString& middle, const QString& prefix,
                      const QString& suffix);
    void setFirstNameSoundex(const QString& code);
    void setLastNameSoundex(const QString& code);
    void setNameMiddleSoundex(const QString& code);
    void setNamePrefixSoundex(const QString& code);
    void setNameSuffixSoundex(const QString& code);

    // AdditionalNames
    [[nodiscard]] QString marriedName() const;
    void setMarriedName(const QString& name);
    AdditionalName* addAdditionName();
    void removeAdditionalName(AdditionalName* name);
    [[nodiscard]] QList<AdditionalName*> additionalNames() const;

    // Flags
    bool isBookmarked() const override;
    void setIsBookmarked(bool bookmarked);
    [[nodiscard]] bool isFemale() const;
    void setIsFemale(const QVariant& female);
    [[nodiscard]] QVariant kekule() const;
    void setKekule(const QVariant& kekule);
    [[nodiscard]] bool isStartPerson() const;
    bool isStartObject() const override;

    // Families and parents
    [[nodiscard]] QList<Family*> familiesWithPersonAsParent() const;
    [[nodiscard]] QList<Family*> familiesWithPersonAsChild() const;
    [[nodiscard]] QList<Family*> familiesWithPerson() const;
    [[nodiscard]] int familiesWithPersonCount() const;
    [[nodiscard]] Family* representativeFamily() const;
    [[nodiscard]] QList<Event*> allFamilyEvents() const;
    [[nodiscard]] Person* representativeParent(bool mother) const;
    [[nodiscard]] Person* representativeFather() const;
    [[nodiscard]] Person* representativeMother() const;
    [[nodiscard]] bool hasFather() const;
    [[nodiscard]] bool hasMother() const;

    // Events and facts
    PersonEvent* createNewPersonEvent();
    PersonFact* createNewPersonFact();
    void removePersonEvent(PersonEvent* event);
    void removePersonFact(PersonFact* fact);
    [[nodiscard]] QList<PersonEvent*> events() const;
    [[nodiscard]] QList<PersonFact*> facts() const;
    [[nodiscard]] PersonEvent* firstEventOfType(int type) const;
    [[nodiscard]] QList<PersonEvent*> eventsOfType(int type) const;
    [[nodiscard]] QList<PersonEvent*> eventsAtPlace(const Place* place) const;
    [[nodiscard]] Event* findFirstFamilyEventOfType(int type) const;
    // 0: no event has a coordinate, 1: some have, 2: all have.
    [[nodiscard]] int hasEventsWithoutCoordinate() const;
    [[nodiscard]] QImage hasCoordinatesImage() const;

    // DirectEventProperties
    [[nodiscard]] QString birthDate() const;
    [[nodiscard]] QDateTime birthDateAsDate() const;
    [[nodiscard]] QString deathDate() const;
    [[nodiscard]] QDateTime deathDateAsDate() const;
    [[nodiscard]] QString birthPlace() const;
    [[nodiscard]] QString deathPlace() const;
    [[nodiscard]] QString birthLocation() const;
    [[nodiscard]] QString deathLocation() const;
    void setBirthDate(const QString& date);
    void setBirthPlace(const QString& place);
    void setDeathDate(const QString& date);
    void setDeathPlace(const QString& place);
    // A whole place text ("Lutterworth, Leicestershire, England"), read and matched as the event
    // panes read it.
    void setBirthLocation(const QString& location);
    void setDeathLocation(const QString& location);
    [[nodiscard]] QDateTime projectedBirthDateAsDate(bool* projected = nullptr) const;
    [[nodiscard]] QDateTime projectedDeathDateAsDate(bool* projected = nullptr) const;

    // Age in years; -1 for none.
    [[nodiscard]] double getPersonsAge(bool* capped = nullptr) const;
    [[nodiscard]] double getPersonAgeIfBirthAndDeathEventPresent() const;
    [[nodiscard]] double ageAtDate(const QDateTime& date) const;
    [[nodiscard]] double ageAtEvent(const Event* event) const;
    [[nodiscard]] bool isLiving() const;

    // FamilySearchIntegration
    void setFamilySearchID(const QString& identifier);
    void setFamilySearchVersion(const QString& version);
    [[nodiscard]] bool isConnectedToFamilySearchPerson() const;
    [[nodiscard]] QImage isConnectedToFamilySearchPersonIcon() const;
    ManagedObject* addFamilySearchIDToKnownBadPersonMatches(const QString& identifier);
    [[nodiscard]] bool isFamilySearchIDBadMatch(const QString& identifier) const;

    // Pictures
    [[nodiscard]] static QImage noPicturePresentPicture();
    [[nodiscard]] QImage defaultPictureWithSize(int width, int height) const;
    [[nodiscard]] QImage defaultSmallPersonPicture() const;

    // BaseObject
    QSet<QString> syncedAttributeNames() const override;
    QString objectDescription() const override;
    QString objectIconFileName() const override;
    QString stringForSearching() const override;
    QString dateStringForSearching() const override;
    bool isEmpty() const override;
    QSet<Source*> allSourcesForObjectAndSubObjects() const override;
    QList<Note*> allNotesWithNotesFromSubObjects() const override;
    // By object identity only: a fixed but meaningless order.
    [[nodiscard]] int compare(const Person* other) const;
    void didChangeValueForKey(const QString& key) override;
    using SourceContainer::didChangeValueForKey;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    static void registerAccessors();

    // Merge rules (core/sync/Person_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    bool checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error, SyncConflictDelegate* delegate) override;
    qint64 priorityForSortingBeforeCheckingForConflicts() const override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

private:
    void setNamePart(const QString& key, const QString& value);
    bool m_settingNameParts = false;
    enum class DirectEventValue { Date, PlaceName, Location };
    void setDirectEventValue(const QString& eventKey, const QString& value, DirectEventValue kind);
    [[nodiscard]] PersonEvent* firstEventWithKey(const QString& key) const;
};
