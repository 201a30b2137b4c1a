#pragma once

#include "model/SourceContainer.h"

#include <QDateTime>
#include <QImage>

class ChildRelation;
class FamilyEvent;
class Person;

// A couple (either partner may be missing) with its children and family events.
class Family : public SourceContainer
{
public:
    using SourceContainer::SourceContainer;

    // Members
    [[nodiscard]] Person* man() const;
    [[nodiscard]] Person* woman() const;
    [[nodiscard]] QList<ChildRelation*> childRelations() const;
    [[nodiscard]] QList<Person*> allParentsInFamily() const;
    [[nodiscard]] QList<Person*> allChildsInFamily() const;
    [[nodiscard]] QList<Person*> allPersonsInFamily() const;
    [[nodiscard]] Person* partnerForPerson(const Person* person) const;
    [[nodiscard]] Person* representativePerson() const;
    ChildRelation* addChildToFamily(Person* person);
    [[nodiscard]] bool isChildInFamily(const Person* person) const;
    [[nodiscard]] ChildRelation* childRelationForChild(const Person* person) const;
    [[nodiscard]] QString stringWithAllChildNames() const;
    [[nodiscard]] QString familyLastName() const;
    [[nodiscard]] QString familyName() const;
    [[nodiscard]] int countOfPersonsConnectedToFamilySearch() const;

    // Events
    FamilyEvent* createNewFamilyEvent();
    void removeFamilyEvent(FamilyEvent* event);
    [[nodiscard]] QList<FamilyEvent*> events() const;
    [[nodiscard]] FamilyEvent* firstEventOfType(int type) const;
    [[nodiscard]] QString marriageDate() const;
    [[nodiscard]] QDateTime marriageDateAsDate() const;
    [[nodiscard]] QString marriagePlace() const;
    [[nodiscard]] QString marriageLocation() const;
    [[nodiscard]] bool isMarried() const;
    [[nodiscard]] bool isDivorced() const;
    [[nodiscard]] QDateTime eariestDateOfManAndWoman() const;
    [[nodiscard]] QDateTime latestDateOfManAndWoman() const;
    [[nodiscard]] int hasEventsWithoutCoordinate() const;
    [[nodiscard]] QImage hasCoordinatesImage() const;

    // BaseObject
    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QString objectDescription() const override;
    QString objectIconFileName() const override;
    QString stringForSearching() const override;
    QString dateStringForSearching() const override;
    bool isEmpty() const override;
    bool isBookmarked() const override;
    void setIsBookmarked(bool bookmarked);
    QSet<Source*> allSourcesForObjectAndSubObjects() const override;
    QList<Note*> allNotesWithNotesFromSubObjects() const override;
    [[nodiscard]] int compare(const Family* other) const;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    static void registerAccessors();
    // Merge rules (core/sync/Family_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext) override;
    bool checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error, SyncConflictDelegate* delegate) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;
    // A family added on the client since the last run with the same partners as a server family:
    // true with the pair.
    bool findInsertedServerFamily(Family** serverFamily, Family** similarToInsertedClientFamily,
                                  ManagedObjectContext* usingClientContext);

};
