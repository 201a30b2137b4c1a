/*
 * Keeps one further name of a person: its parts, its type, and a Soundex code beside each part.
 * Name setters go through setNamePart, which writes the text and its code together. A change that
 * touches a married-name entry is also announced on the owning Person, whose marriedName key
 * depends on it. Display text is composed by Person and prefixed with a type label looked up by
 * number. registerAccessors makes the same setters and getters reachable by key.
 */
#include "model/AdditionalName.h"

#include "model/Person.h"
#include "model/RecordSupport_p.h"
#include "model/String_SoundexSupport.h"

#include "foundation/Format.h"

namespace {

const QString kType = QStringLiteral("type");
const QString kLastName = QStringLiteral("lastName");
const QString kMarriedName = QStringLiteral("marriedName");
// Shared by syncing and isEmpty, so a part added here counts in both. kLastName must be defined
// above this list, since constants in one source file are initialised in order.
const QStringList kNameParts{QStringLiteral("firstName"), QStringLiteral("nameMiddle"), kLastName,
                             QStringLiteral("namePrefix"), QStringLiteral("nameSuffix")};

} // namespace

// Adds the name parts and the type to what the base class syncs. The Soundex keys are not added
// here; setNamePart derives them from the text.
QSet<QString> AdditionalName::syncedAttributeNames() const
{
    QSet<QString> names = SyncedObject::syncedAttributeNames() + QSet<QString>(kNameParts.begin(), kNameParts.end());
    names.insert(kType);
    return names;
}

QSet<QString> AdditionalName::syncedToOneRelationNames() const
{
    return SyncedObject::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("person")};
}

QSet<QString> AdditionalName::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("person")};
}

// Null when no person is linked, so callers that notify the owner check for it first.
Person* AdditionalName::person() const
{
    return dynamic_cast<Person*>(toOne(QStringLiteral("person")));
}

// An unset type reads as 0, because a null variant converts to 0.
int AdditionalName::type() const
{
    return modelValue(kType).toInt();
}

void AdditionalName::setType(int newType)
{
    Person* owner = person();
    // Both the old and the new type count: turning a married name into another kind changes the
    // owner's marriedName just as the reverse does. This has to be worked out before the new type
    // is stored, or the old one is lost.
    const bool married = type() == MarriedNameType || newType == MarriedNameType;
    if (owner && married)
        owner->willChangeValueForKey(kMarriedName);
    setModelValue(newType, kType);
    if (owner && married)
        owner->didChangeValueForKey(kMarriedName);
}

QString AdditionalName::lastName() const
{
    return modelValue(kLastName).toString();
}

// The code's key is the part's key plus "Soundex", so "firstName" also writes "firstNameSoundex".
// A null value clears the code instead of computing one.
void AdditionalName::setNamePart(const QString& key, const QString& value)
{
    setModelValue(RecordSupport::textOrNil(value), key);
    setModelValue(value.isNull() ? QVariant() : QVariant(SoundexSupport::soundexString(value)), key + QStringLiteral("Soundex"));
}

void AdditionalName::setFirstName(const QString& name)
{
    setNamePart(QStringLiteral("firstName"), name);
}

void AdditionalName::setLastName(const QString& name)
{
    // Views of the owner's married name follow a married-name entry.
    Person* owner = type() == MarriedNameType ? person() : nullptr;
    if (owner)
        owner->willChangeValueForKey(kMarriedName);
    // The write has to stay between the owner's will and did calls, so that observers can tell the
    // old value from the new.
    setNamePart(kLastName, name);
    if (owner)
        owner->didChangeValueForKey(kMarriedName);
}

void AdditionalName::setNameMiddle(const QString& name)
{
    setNamePart(QStringLiteral("nameMiddle"), name);
}

void AdditionalName::setNamePrefix(const QString& name)
{
    setNamePart(QStringLiteral("namePrefix"), name);
}

void AdditionalName::setNameSuffix(const QString& name)
{
    setNamePart(QStringLiteral("nameSuffix"), name);
}

// Stores a given code without touching the name. A later setFirstName overwrites it with a
// computed one; the other Soundex setters work the same way.
void AdditionalName::setFirstNameSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("firstNameSoundex"));
}

void AdditionalName::setLastNameSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("lastNameSoundex"));
}

void AdditionalName::setNameMiddleSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("nameMiddleSoundex"));
}

void AdditionalName::setNamePrefixSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("namePrefixSoundex"));
}

void AdditionalName::setNameSuffixSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("nameSuffixSoundex"));
}

QString AdditionalName::fullAdditionalName() const
{
    return Person::composeNameFromPersonOrAdditionalName(this);
}

QString AdditionalName::typeStringForType(int type)
{
    // The position is the type number, so the order must not change: type 3 gives the married-name
    // key. The range check below has to grow with the array; 7 or -1 gives an empty string.
    static const char* const keys[] = {"_AdditionalName_Type_MaidenName",  "_AdditionalName_Type_ArtistsName",
                                       "_AdditionalName_Type_Other",       "_AdditionalName_Type_MarriedName",
                                       "_AdditionalName_Type_DoubleBarrelledName", "_AdditionalName_Type_FamilyName",
                                       "_AdditionalName_Type_NameVariation"};
    if (type < 0 || type > 6)
        return {};
    return RecordSupport::coreString(QLatin1String(keys[type]), QStringLiteral("AdditionalNames"));
}

QString AdditionalName::typeString() const
{
    return typeStringForType(type());
}

QString AdditionalName::fullAdditionalNameWithType() const
{
    return Format::stringWithFormat(QStringLiteral("%@: %@"), typeString(), fullAdditionalName());
}

// Looks at the name parts alone, so an entry with just a type still counts as empty.
bool AdditionalName::isEmpty() const
{
    for (const QString& key : kNameParts)
        if (!RecordSupport::isEmptyText(modelValue(key)))
            return false;
    return true;
}

void AdditionalName::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("AdditionalName");
    using TextSetter = void (AdditionalName::*)(const QString&);
    const std::pair<const char*, TextSetter> setters[] = {
        {"firstName", &AdditionalName::setFirstName}, {"lastName", &AdditionalName::setLastName},
        {"nameMiddle", &AdditionalName::setNameMiddle}, {"namePrefix", &AdditionalName::setNamePrefix},
        {"nameSuffix", &AdditionalName::setNameSuffix}};
    for (const auto& [name, set] : setters) {
        const QString key = QLatin1String(name);
        // Reading takes the stored value directly, while writing goes through the typed setter, so
        // a write by key also updates the Soundex code and notifies the owner. The lambdas hold
        // copies of key and set because they outlive the loop.
        ManagedObject::registerAccessor(
            c, key, [key](const ManagedObject* o) { return o->modelValue(key); },
            [set = set](ManagedObject* o, const QVariant& v) {
                (static_cast<AdditionalName*>(o)->*set)(v.isNull() ? QString() : v.toString());
            });
    }
    ManagedObject::registerAccessor(
        c, QStringLiteral("type"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("type")); },
        [](ManagedObject* o, const QVariant& v) { static_cast<AdditionalName*>(o)->setType(v.toInt()); });
    getter(c, QStringLiteral("fullAdditionalName"), &AdditionalName::fullAdditionalName);
    getter(c, QStringLiteral("typeString"), &AdditionalName::typeString);
    getter(c, QStringLiteral("fullAdditionalNameWithType"), &AdditionalName::fullAdditionalNameWithType);
    getter(c, QStringLiteral("isEmpty"), &AdditionalName::isEmpty);
}
