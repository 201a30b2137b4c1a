#include "model/Person.h"

#include "model/ManagedObjectContext_NameCache.h"
#include "model/RecordSupport_p.h"

namespace {

QString textOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

using TextSetter = void (Person::*)(const QString&);

void textSetter(const QString& key, TextSetter set)
{
    ManagedObject::registerAccessor(
        QStringLiteral("Person"), key, [key](const ManagedObject* o) { return o->modelValue(key); },
        [set](ManagedObject* o, const QVariant& v) { (static_cast<Person*>(o)->*set)(textOf(v)); });
}

template <class R>
void derivedText(const QString& key, R (Person::*get)() const, TextSetter set)
{
    ManagedObject::registerAccessor(
        QStringLiteral("Person"), key,
        [get](const ManagedObject* o) { return QVariant::fromValue((static_cast<const Person*>(o)->*get)()); },
        [set](ManagedObject* o, const QVariant& v) { (static_cast<Person*>(o)->*set)(textOf(v)); });
}

} // namespace

void Person::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("Person");
    textSetter(QStringLiteral("firstName"), &Person::setFirstName);
    textSetter(QStringLiteral("lastName"), &Person::setLastName);
    textSetter(QStringLiteral("nameMiddle"), &Person::setNameMiddle);
    textSetter(QStringLiteral("namePrefix"), &Person::setNamePrefix);
    textSetter(QStringLiteral("nameSuffix"), &Person::setNameSuffix);
    derivedText(QStringLiteral("marriedName"), &Person::marriedName, &Person::setMarriedName);
    derivedText(QStringLiteral("birthDate"), &Person::birthDate, &Person::setBirthDate);
    derivedText(QStringLiteral("deathDate"), &Person::deathDate, &Person::setDeathDate);
    derivedText(QStringLiteral("birthPlace"), &Person::birthPlace, &Person::setBirthPlace);
    derivedText(QStringLiteral("deathPlace"), &Person::deathPlace, &Person::setDeathPlace);

    getter(c, QStringLiteral("fullName"), &Person::fullName);
    getter(c, QStringLiteral("fullNameWithBirthDateIfAvailable"), &Person::fullNameWithBirthDateIfAvailable);
    getter(c, QStringLiteral("fullNameWithMarriedName"), &Person::fullNameWithMarriedName);
    getter(c, QStringLiteral("fullNameWithKekule"), &Person::fullNameWithKekule);
    getter(c, QStringLiteral("fullNameWithMarriedNameAndKekule"), &Person::fullNameWithMarriedNameAndKekule);
    getter(c, QStringLiteral("capitalizedLastName"), &Person::capitalizedLastName);
    getter(c, QStringLiteral("trimmedLastName"), &Person::trimmedLastName);
    getter(c, QStringLiteral("genderIcon"), &Person::genderIcon);
    getter(c, QStringLiteral("birthDateAsDate"), &Person::birthDateAsDate);
    getter(c, QStringLiteral("deathDateAsDate"), &Person::deathDateAsDate);
    getter(c, QStringLiteral("birthLocation"), &Person::birthLocation);
    getter(c, QStringLiteral("deathLocation"), &Person::deathLocation);
    getter(c, QStringLiteral("familiesWithPersonCount"), &Person::familiesWithPersonCount);
    getter(c, QStringLiteral("hasEventsWithoutCoordinate"), &Person::hasEventsWithoutCoordinate);
    getter(c, QStringLiteral("hasCoordinatesImage"), &Person::hasCoordinatesImage);
    getter(c, QStringLiteral("hasFather"), &Person::hasFather);
    getter(c, QStringLiteral("hasMother"), &Person::hasMother);
    getter(c, QStringLiteral("isLiving"), &Person::isLiving);
    getter(c, QStringLiteral("isConnectedToFamilySearchPerson"), &Person::isConnectedToFamilySearchPerson);
    getter(c, QStringLiteral("isConnectedToFamilySearchPersonIcon"), &Person::isConnectedToFamilySearchPersonIcon);
    getter(c, QStringLiteral("defaultSmallPersonPicture"), &Person::defaultSmallPersonPicture);
    getter(c, QStringLiteral("getPersonAgeIfBirthAndDeathEventPresent"), &Person::getPersonAgeIfBirthAndDeathEventPresent);

    NameCache::setPersonNameCacheUpdater([](ManagedObject* object) {
        if (auto* person = dynamic_cast<Person*>(object)) {
            person->updateCachedFullName();
            person->updateAllSoundexValues();
        }
    });
}
