#include "model/Person.h"

#include "model/RecordSupport_p.h"

#include "objectstore/ManagedObjectContext.h"

void Person::setFamilySearchID(const QString& identifier)
{
    setModelValue(RecordSupport::textOrNil(identifier), QStringLiteral("familySearchID"));
}

void Person::setFamilySearchVersion(const QString& version)
{
    setModelValue(RecordSupport::textOrNil(version), QStringLiteral("familySearchVersion"));
}

bool Person::isConnectedToFamilySearchPerson() const
{
    return !RecordSupport::isEmptyText(modelValue(QStringLiteral("familySearchID")));
}

QImage Person::isConnectedToFamilySearchPersonIcon() const
{
    return isConnectedToFamilySearchPerson()
        ? RecordSupport::coreImage(QStringLiteral("SmallIsConnectedToFamilySearchPersonIcon.png"))
        : QImage();
}

ManagedObject* Person::addFamilySearchIDToKnownBadPersonMatches(const QString& identifier)
{
    ManagedObject* match =
        managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("FamilySearchKnownBadPersonMatch"));
    if (!match)
        return nullptr;
    match->setToOne(this, QStringLiteral("person"));
    match->setValue(RecordSupport::textOrNil(identifier), QStringLiteral("familySearchID"));
    return match;
}

bool Person::isFamilySearchIDBadMatch(const QString& identifier) const
{
    for (ManagedObject* match : toMany(QStringLiteral("familySearchKnownBadPersonMatches")))
        if (match->modelValue(QStringLiteral("familySearchID")).toString() == identifier)
            return true;
    return false;
}
