/*
 * Keeps a person's five name parts in step with what is derived from them, and answers what lists,
 * search and sync ask about a person. setNamePart() stores a part with its Soundex code; the
 * change report then reaches didChangeValueForKey(), which has the display and the sorting name
 * composed and stored. The full-name readers take the stored text and compose nothing, so a
 * changed name-format setting shows only after updateCachedFullName() has run again. The overrides
 * further down add the person's own names, events and facts to what the base class reports.
 */
#include "model/Person.h"

#include "model/AdditionalName.h"
#include "model/CoreDataPackageController.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_NameCache.h"
#include "model/Note.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/RecordSupport_p.h"
#include "model/String_SoundexSupport.h"

#include "foundation/Format.h"
#include "foundation/UserDefaults.h"

namespace {

const QString kFirstName = QStringLiteral("firstName");
const QString kNameMiddle = QStringLiteral("nameMiddle");
const QString kLastName = QStringLiteral("lastName");
const QString kNamePrefix = QStringLiteral("namePrefix");
const QString kNameSuffix = QStringLiteral("nameSuffix");

// Decides which changes rebuild the cached names. The cached and Soundex keys must stay out of
// this list: they are written as a result of a part's change, and counting them as parts would
// make updateCachedFullName() set itself off again.
bool isNamePart(const QString& key)
{
    return key == kFirstName || key == kLastName || key == kNameMiddle || key == kNamePrefix || key == kNameSuffix;
}

// The five keys are built on the first call and shared afterwards, since this runs on every write
// of a name part. The results must equal the literal keys in the Soundex setters, for example
// "firstNameSoundex".
QString soundexKeyFor(const QString& key)
{
    static const QString firstName = kFirstName + QStringLiteral("Soundex");
    static const QString nameMiddle = kNameMiddle + QStringLiteral("Soundex");
    static const QString lastName = kLastName + QStringLiteral("Soundex");
    static const QString namePrefix = kNamePrefix + QStringLiteral("Soundex");
    static const QString nameSuffix = kNameSuffix + QStringLiteral("Soundex");
    if (key == kFirstName)
        return firstName;
    if (key == kLastName)
        return lastName;
    if (key == kNameMiddle)
        return nameMiddle;
    if (key == kNamePrefix)
        return namePrefix;
    if (key == kNameSuffix)
        return nameSuffix;
    return key + QStringLiteral("Soundex");
}

// Joins name parts with single spaces. Empty parts are skipped whole, so a missing middle name
// leaves no double space.
class NameBuilder
{
public:
    void append(const QString& part)
    {
        if (part.isEmpty())
            return;
        if (!m_text.isEmpty())
            m_text += u' ';
        m_text += part;
    }
    // Adds no space of its own; the next append() puts it in. "Smith", comma, "John" becomes
    // "Smith, John".
    void appendComma() { m_text += u','; }
    void appendTrailingPrefix(const QString& prefix)
    {
        if (prefix.isEmpty())
            return;
        // A prefix that is the only text so far gets no separator, so "Dr" alone stays "Dr" and
        // does not become ", Dr".
        if (!m_text.isEmpty())
            m_text += QStringLiteral(", ");
        m_text += prefix;
    }
    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_text;
};

} // namespace

// ---- Names ----

QString Person::composeNameFromPersonOrAdditionalName(const ManagedObject* object, bool forSorting)
{
    if (!object)
        return {};
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The sorting form is lowercased once as a whole below.
    auto part = [&](const QString& key) { return object->modelValue(key).toString(); };
    // The parts are read by key through modelValue(), not through Person's getters, so the same
    // code serves a Person and an AdditionalName. A part without a value arrives as a null string
    // and counts as empty.
    QString p = part(kNamePrefix);
    QString f = part(kFirstName);
    QString m = part(kNameMiddle);
    QString l = part(kLastName);
    QString s = part(kNameSuffix);
    qint64 format = 0;
    if (forSorting) {
        format = defaults.integerForKey(coreDataPackageController_NameFormatForSortingUserDefaultsKey);
        // The prefix is dropped before the test for an unnamed person. With this setting at 0,
        // someone who has only a prefix gets a display name but a null sorting name.
        if (defaults.integerForKey(coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey) == 0)
            p.clear();
    } else {
        format = defaults.integerForKey(coreDataPackageController_NameFormatUserDefaultsKey);
    }

    // The comma of formats 2 and 4 alone is no name: a person whose parts were all cleared is unnamed.
    if (p.isEmpty() && f.isEmpty() && m.isEmpty() && l.isEmpty() && s.isEmpty())
        return {};

    NameBuilder name;
    // With prefix Dr, first John, middle Paul, last Smith and suffix Jr, format 0 gives "Dr John
    // Paul Smith Jr", 1 "Dr Smith Jr John Paul", 2 "Dr Smith Jr, John Paul", 3 "John Paul Smith
    // Jr, Dr", 4 "Smith Jr, John Paul, Dr" and 5 "Dr Smith Paul John Jr".
    switch (format) {
    case 0:
        for (QString* x : {&p, &f, &m, &l, &s})
            name.append(*x);
        break;
    case 1:
        for (QString* x : {&p, &l, &s, &f, &m})
            name.append(*x);
        break;
    case 2:
        name.append(p);
        name.append(l);
        name.append(s);
        name.appendComma();
        name.append(f);
        name.append(m);
        break;
    case 3:
        for (QString* x : {&f, &m, &l, &s})
            name.append(*x);
        name.appendTrailingPrefix(p);
        break;
    case 4:
        name.append(l);
        name.append(s);
        name.appendComma();
        name.append(f);
        name.append(m);
        name.appendTrailingPrefix(p);
        break;
    case 5:
        for (QString* x : {&p, &l, &m, &f, &s})
            name.append(*x);
        break;
    default:
        break;
    }
    // Empty here means a format outside 0 to 5: at least one part has text, and each of the six
    // formats uses all five parts.
    if (name.text().isEmpty())
        return {};
    // Lowercasing the sorting form makes "de Vries" and "De Vries" the same text to sort by.
    return forSorting ? name.text().toLower() : name.text();
}

QString Person::composeNameFromPersonOrAdditionalName(const ManagedObject* object)
{
    return composeNameFromPersonOrAdditionalName(object, false);
}

// Both names are composed before either is stored, so an observer woken by the first write cannot
// influence the second text. A person without a name gets no value in the cache, which is what
// fullName() tests for.
void Person::updateCachedFullName()
{
    const QString display = composeNameFromPersonOrAdditionalName(this, false);
    const QString sorting = composeNameFromPersonOrAdditionalName(this, true);
    setModelValue(RecordSupport::textOrNil(display), QStringLiteral("cached_fullName"));
    setModelValue(RecordSupport::textOrNil(sorting), QStringLiteral("cached_fullNameForSorting"));
}

// Writes each part back with its own value, because setNamePart() derives the code as a side
// effect. A part without a value stays without one and its code is cleared.
void Person::updateAllSoundexValues()
{
    for (const QString& key : {kFirstName, kLastName, kNameMiddle, kNamePrefix, kNameSuffix})
        setNamePart(key, modelValue(key).toString());
}

// A null text means no value and clears both the part and its code. An empty but non-null text is
// stored as text and gets whatever code soundexString() makes of it, so callers that want to
// remove a part must pass a null string.
void Person::setNamePart(const QString& key, const QString& value)
{
    const QVariant stored = value.isNull() ? QVariant() : QVariant(value);
    setModelValue(stored, key);
    const QString code = value.isNull() ? QString() : SoundexSupport::soundexString(value);
    setModelValue(value.isNull() ? QVariant() : QVariant(code), soundexKeyFor(key));
}

// Never returns null for a missing name: the localized text for an unnamed person stands in. Code
// that must know whether a name exists has to look at the parts or the cached value, not at this
// result.
QString Person::fullName() const
{
    const QVariant cached = modelValue(QStringLiteral("cached_fullName"));
    if (cached.isNull())
        return RecordSupport::coreString(QStringLiteral("_Common_UnnamedPerson"), QStringLiteral("Common"));
    return cached.toString();
}

QString Person::fullNameWithBirthDateIfAvailable() const
{
    const QString birth = birthDate();
    // arg() binds to the bracketed text alone, before the name is joined on, so a "%1" typed into
    // a name stays as it is.
    return birth.isNull() ? fullName() : fullName() + QStringLiteral(" (%1)").arg(birth);
}

QString Person::fullNameWithMarriedName() const
{
    const QString married = marriedName();
    return married.isNull() ? fullName() : fullName() + QStringLiteral(" (%1)").arg(married);
}

QString Person::fullNameWithKekule() const
{
    const QVariant number = kekule();
    // The test is for a missing number and not for 0; a stored 0 would be shown. The number is
    // printed as 64-bit unsigned, since these numbers can double with each generation and outgrow
    // 32 bits.
    if (number.isNull())
        return fullName();
    return Format::stringWithFormat(QStringLiteral("%@ (%@: %qu)"), fullName(),
                                    RecordSupport::appString(QStringLiteral("_Person_Kekule")),
                                    number.toULongLong());
}

// The married name comes before the number, each in its own brackets, as in "Jane Smith (Miller)
// (label: 5)". Without a number the result is built as in fullNameWithMarriedName().
QString Person::fullNameWithMarriedNameAndKekule() const
{
    const QString married = marriedName();
    const QVariant number = kekule();
    const QString label = RecordSupport::appString(QStringLiteral("_Person_Kekule"));
    if (!number.isNull()) {
        if (!married.isEmpty())
            return Format::stringWithFormat(QStringLiteral("%@ (%@) (%@: %qu)"), fullName(), married, label,
                                            number.toULongLong());
        return Format::stringWithFormat(QStringLiteral("%@ (%@: %qu)"), fullName(), label, number.toULongLong());
    }
    return married.isNull() ? fullName() : fullName() + QStringLiteral(" (%1)").arg(married);
}

// Works on a copy of the last name; the stored text is untouched. Only white space starts a new
// word, and every other letter is lowered: "VAN DYKE" becomes "Van Dyke" and "McCoy" becomes
// "Mccoy".
QString Person::capitalizedLastName() const
{
    QString name = lastName();
    bool startOfWord = true;
    for (QChar& c : name) {
        if (c.isSpace()) {
            startOfWord = true;
            continue;
        }
        c = startOfWord ? c.toUpper() : c.toLower();
        startOfWord = false;
    }
    return name;
}

QString Person::trimmedLastName() const
{
    const QString name = lastName();
    return name.isNull() ? QString() : name.trimmed();
}

QString Person::firstName() const
{
    return modelValue(kFirstName).toString();
}

QString Person::lastName() const
{
    return modelValue(kLastName).toString();
}

void Person::setFirstName(const QString& name)
{
    setNamePart(kFirstName, name);
}

void Person::setLastName(const QString& name)
{
    setNamePart(kLastName, name);
}

void Person::setNameParts(const QString& first, const QString& last, const QString& middle, const QString& prefix,
                          const QString& suffix)
{
    // The earlier state is kept and put back, so that a nested call, say from an observer of one
    // part, does not lift the hold the outer call still needs.
    const bool wasSetting = m_settingNameParts;
    m_settingNameParts = true;
    setNamePart(kFirstName, first);
    setNamePart(kLastName, last);
    setNamePart(kNameMiddle, middle);
    setNamePart(kNamePrefix, prefix);
    setNamePart(kNameSuffix, suffix);
    m_settingNameParts = wasSetting;
    // Only the outermost call composes the names. Without the hold they would be made after each
    // of the five writes, four times from a mixture of old and new parts.
    if (!wasSetting)
        updateCachedFullName();
}

void Person::setNameMiddle(const QString& name)
{
    setNamePart(kNameMiddle, name);
}

void Person::setNamePrefix(const QString& name)
{
    setNamePart(kNamePrefix, name);
}

void Person::setNameSuffix(const QString& name)
{
    setNamePart(kNameSuffix, name);
}

// Stores a given code directly, without touching the name. The next setNamePart() for the same
// part replaces it with the computed code; this holds for all five Soundex setters.
void Person::setFirstNameSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("firstNameSoundex"));
}

void Person::setLastNameSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("lastNameSoundex"));
}

void Person::setNameMiddleSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("nameMiddleSoundex"));
}

void Person::setNamePrefixSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("namePrefixSoundex"));
}

void Person::setNameSuffixSoundex(const QString& code)
{
    setModelValue(RecordSupport::textOrNil(code), QStringLiteral("nameSuffixSoundex"));
}

void Person::didChangeValueForKey(const QString& key)
{
    // The cached names follow the parts before anyone hears of the change.
    if (!m_settingNameParts && isNamePart(key))
        updateCachedFullName();
    // The base class hears of every key, also while setNameParts() holds back the cache, so
    // observers miss no change.
    SourceContainer::didChangeValueForKey(key);
}

// ---- Flags ----

bool Person::isBookmarked() const
{
    return flag(QStringLiteral("isBookmarked"));
}

void Person::setIsBookmarked(bool bookmarked)
{
    setModelValue(bookmarked, QStringLiteral("isBookmarked"));
}

bool Person::isFemale() const
{
    return flag(QStringLiteral("isFemale"));
}

// Takes a variant so that "no value" can be stored as well as true or false.
void Person::setIsFemale(const QVariant& female)
{
    setModelValue(female, QStringLiteral("isFemale"));
}

// Returned as a variant because callers tell a missing number from a stored one with isNull().
QVariant Person::kekule() const
{
    return modelValue(QStringLiteral("kekule"));
}

void Person::setKekule(const QVariant& number)
{
    setModelValue(number, QStringLiteral("kekule"));
}

bool Person::isStartPerson() const
{
    return flag(QStringLiteral("isStartPerson"));
}

bool Person::isStartObject() const
{
    return isStartPerson();
}

QImage Person::genderIcon() const
{
    return genderIconForGender(isFemale());
}

// ---- Pictures ----

QImage Person::noPicturePresentPicture()
{
    return RecordSupport::coreImage(QStringLiteral("NoPictureIcon.png"));
}

QImage Person::defaultPictureWithSize(int width, int height) const
{
    // Fitting a picture fills the package's image caches, hence the non-const call.
    const QImage best = const_cast<Person*>(this)->bestImageWithSize(QSizeF(width, height));
    // The requested size applies to the person's own picture only. The placeholder comes back in
    // the size it was loaded with, so a caller that needs exact dimensions must scale it.
    return best.isNull() ? noPicturePresentPicture() : best;
}

QImage Person::defaultSmallPersonPicture() const
{
    return defaultPictureWithSize(64, 64);
}

// ---- BaseObject ----

QSet<QString> Person::syncedAttributeNames() const
{
    // The Soundex codes, the cached names and kekule are not among the names added here. A new
    // stored attribute of a person that should take part in syncing has to be added to this set.
    return SourceContainer::syncedAttributeNames()
        + QSet<QString>{kFirstName, kLastName, kNameMiddle, kNamePrefix, kNameSuffix, QStringLiteral("isFemale"),
                        QStringLiteral("isStartPerson"), QStringLiteral("isBookmarked"),
                        QStringLiteral("familySearchID"), QStringLiteral("familySearchVersion")};
}

QString Person::objectDescription() const
{
    return Format::stringWithFormat(
        RecordSupport::coreString(QStringLiteral("_ObjectDescription_Person"), QStringLiteral("ObjectDescriptions")),
        fullName());
}

QString Person::objectIconFileName() const
{
    return QStringLiteral("Person.png");
}

// Yields the full name followed by each further name, separated by spaces, so a search for any of
// them finds the person. An unnamed person is found by the localized placeholder that fullName()
// returns.
QString Person::stringForSearching() const
{
    QString text = fullName();
    for (AdditionalName* name : additionalNames()) {
        text += u' ';
        text += name->fullAdditionalName();
    }
    return text;
}

QString Person::dateStringForSearching() const
{
    return birthDate();
}

// One filled name part, event, fact, bookmark or start-person mark is enough to make the person
// count as not empty. Gender and kekule are not looked at here, so a person with nothing but those
// depends on the base class's answer.
bool Person::isEmpty() const
{
    for (const QString& key : {kFirstName, kLastName, kNameMiddle, kNamePrefix, kNameSuffix})
        if (!RecordSupport::isEmptyText(modelValue(key)))
            return false;
    if (toManyCount(QStringLiteral("events")) > 0 || toManyCount(QStringLiteral("facts")) > 0)
        return false;
    if (isBookmarked() || isStartPerson())
        return false;
    return SourceContainer::isEmpty();
}

// Collects into a set, so a source cited by several events or facts appears once. Events of the
// person's families are not visited here.
QSet<Source*> Person::allSourcesForObjectAndSubObjects() const
{
    QSet<Source*> sources = SourceContainer::allSourcesForObjectAndSubObjects();
    for (PersonEvent* event : events())
        for (Source* s : event->allSources())
            sources.insert(s);
    for (PersonFact* fact : facts())
        for (Source* s : fact->allSources())
            sources.insert(s);
    return sources;
}

// The base class's notes come first, then those of the events, then those of the facts. This is a
// list and nothing is filtered: a note attached in two places appears twice.
QList<Note*> Person::allNotesWithNotesFromSubObjects() const
{
    QList<Note*> all = SourceContainer::allNotesWithNotesFromSubObjects();
    for (PersonEvent* event : events())
        all += event->notes();
    for (PersonFact* fact : facts())
        all += fact->notes();
    return all;
}

int Person::compare(const Person* other) const
{
    // The addresses are compared as integers because C++ leaves the order of unrelated pointers
    // unspecified. The result can differ between runs and must not be stored or used for a visible
    // order.
    const auto a = reinterpret_cast<quintptr>(this);
    const auto b = reinterpret_cast<quintptr>(other);
    return a < b ? -1 : (a > b ? 1 : 0);
}

QStringList Person::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // Maps each derived key to the keys whose change makes its value stale. fullName lists the
    // cached text too, since that is what it reads; the birth and death keys depend on the cached
    // values that PersonEvent writes.
    static const QHash<QString, QStringList> dependencies{
        {QStringLiteral("fullName"),
         {kFirstName, kLastName, kNameMiddle, kNamePrefix, kNameSuffix, QStringLiteral("cached_fullName")}},
        {QStringLiteral("fullNameWithKekule"), {QStringLiteral("fullName"), QStringLiteral("cached_fullName")}},
        {QStringLiteral("fullNameWithGenderIcon"), {QStringLiteral("fullName"), QStringLiteral("cached_fullName")}},
        {QStringLiteral("fullNameWithMarriedName"), {QStringLiteral("fullName"), QStringLiteral("marriedName")}},
        {QStringLiteral("genderIcon"), {QStringLiteral("isFemale")}},
        {QStringLiteral("familiesWithPersonAsChild"), {QStringLiteral("childRelations")}},
        {QStringLiteral("familiesWithPersonAsParent"), {QStringLiteral("familiesAsMan"), QStringLiteral("familiesAsWoman")}},
        {QStringLiteral("familiesWithPerson"),
         {QStringLiteral("childRelations"), QStringLiteral("familiesAsMan"), QStringLiteral("familiesAsWoman")}},
        {QStringLiteral("familiesWithPersonCount"),
         {QStringLiteral("childRelations"), QStringLiteral("familiesAsMan"), QStringLiteral("familiesAsWoman")}},
        {QStringLiteral("hasCoordinatesImage"), {QStringLiteral("hasEventsWithoutCoordinate")}},
        {QStringLiteral("birthDate"), {QStringLiteral("cached_birthDate")}},
        {QStringLiteral("birthDateAsDate"), {QStringLiteral("cached_birthDateAsDate")}},
        {QStringLiteral("deathDate"), {QStringLiteral("cached_deathDate")}},
        {QStringLiteral("deathDateAsDate"), {QStringLiteral("cached_deathDateAsDate")}},
    };
    // A key found here is answered from the table alone. The base class is asked only for other
    // keys, so an entry for a key it also knows must repeat the base's dependencies.
    const auto it = dependencies.constFind(key);
    if (it != dependencies.constEnd())
        return *it;
    return SourceContainer::keyPathsForValuesAffectingValueForKey(key);
}
