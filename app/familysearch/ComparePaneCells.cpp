/*
 * Fills the cells for names, events and persons that stand in the two columns, and scores how
 * alike two cells are. Each kind has a common base for the scoring, a local variant that reads a
 * managed object and an online variant that reads a QVariantMap. The bases see the data only
 * through getters such as firstName() or dateAsDate(), which is why a local cell can be scored
 * against an online one. Local getters check isGoneObject() on each call, so a cell whose object
 * has gone yields empty values. The online person cell is filled in two steps, first an id and
 * then the map requested through its delegate.
 */
#include "familysearch/ComparePaneCells.h"

#include "panes/ImageLayer.h"

#include "layers/TextLayer.h"

#include "model/AdditionalName.h"
#include "model/DateParser.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "model/String_SoundexSupport.h"

#include <algorithm>
#include <cmath>

namespace {

float R(const QString& a, const QString& b)
{
    return SoundexSupport::relativeSoundsLikeString(a, b);
}

bool isString(const QVariant& value)
{
    // Tests the exact stored type rather than convertibility, because a string here means an
    // online id while local objects take the pointer branch.
    return value.typeId() == QMetaType::QString;
}

// Years of 365 days between two moments.
double yearsBetween(const QDateTime& a, const QDateTime& b)
{
    // The absolute value makes the order of the arguments irrelevant and the result never
    // negative. Leap days are not evened out: 1461 days, four calendar years, give about 4.003.
    return std::fabs(double(a.secsTo(b))) / 60.0 / 60.0 / 24.0 / 365.0;
}

std::shared_ptr<TextLayer> cellText(qreal size, bool bold, TextLayer::TruncationMode truncation)
{
    auto layer = TextLayer::layer();
    QFont font = layer->font();
    // font is a copy, so the weight reaches the layer only through the setFont() call that
    // follows.
    font.setBold(bold);
    layer->setFont(font);
    layer->setFontSize(size);
    layer->setForegroundColor(Qt::black);
    layer->setTruncationMode(truncation);
    return layer;
}

QString familySearchIDOf(const Person* person)
{
    // A null or gone person yields a null string, which isLinked() then reports as not linked.
    return person && !isGoneObject(person) ? person->value(QStringLiteral("familySearchID")).toString() : QString();
}

bool isLinked(const Person* person)
{
    return !familySearchIDOf(person).isEmpty();
}

} // namespace

bool isGoneObject(const ManagedObject* object)
{
    // The null test must come first, since the other two dereference the object. An object outside
    // any context counts as gone just like a deleted one.
    return !object || object->isDeleted() || !object->managedObjectContext();
}

// Names

float ComparePaneNameCell::similarityLevelForCell(const CompareListViewBaseCell* cell) const
{
    // The cast targets the shared base, so local and online name cells both pass; a null pointer
    // or another kind of cell scores 0, as does a cell at a different indent level.
    const auto* other = dynamic_cast<const ComparePaneNameCell*>(cell);
    if (!other || other->indentLevel() != indentLevel())
        return 0.0f;
    float level = 0.0f;
    const QString first = firstName(), otherFirst = other->firstName();
    // A name missing on either side adds nothing, and the remaining part is not scaled up. With
    // ratings of 0.8 for the first and 1.0 for the last names the level is 0.4 + 0.5 = 0.9;
    // without a last name on one side it stays at 0.4.
    if (!first.isEmpty() && !otherFirst.isEmpty())
        level = 0.5f * R(first, otherFirst);
    const QString last = lastName(), otherLast = other->lastName();
    if (!last.isEmpty() && !otherLast.isEmpty())
        level += 0.5f * R(last, otherLast);
    return level;
}

Person* ComparePaneLocalNameCell::person() const
{
    return isGoneObject(m_person) ? nullptr : m_person;
}

void ComparePaneLocalNameCell::setPerson(Person* person)
{
    m_person = person;
    setValue(person && !isGoneObject(person) ? person->fullName() : QString());
}

void ComparePaneLocalNameCell::setAdditionalName(AdditionalName* name)
{
    // Changes only the shown text and the object the cell answers for. firstName() and lastName()
    // keep reading the person, so similarity does not depend on the additional name. setPerson()
    // writes the same text, so whichever setter runs last decides what is shown.
    m_additionalName = name;
    setValue(name && !isGoneObject(name) ? name->fullAdditionalName() : QString());
}

QString ComparePaneLocalNameCell::firstName() const
{
    Person* p = person();
    return p ? p->value(QStringLiteral("firstName")).toString() : QString();
}

QString ComparePaneLocalNameCell::lastName() const
{
    Person* p = person();
    return p ? p->value(QStringLiteral("lastName")).toString() : QString();
}

bool ComparePaneLocalNameCell::isCellForObject(const QVariant& object) const
{
    const ManagedObject* o = ManagedObject::fromVariant(object);
    // The test for null keeps a variant without an object from matching a cell whose own pointers
    // are still null. The stored pointers are compared directly, not through person(), so being
    // gone does not stop a match.
    return o && (o == m_additionalName || o == m_person);
}

void ComparePaneFSNameCell::setNameDictionary(const QVariantMap& dictionary)
{
    m_nameDictionary = dictionary;
    setValue(dictionary.value(QStringLiteral("fullName")).toString());
}

QString ComparePaneFSNameCell::firstName() const
{
    return m_nameDictionary.value(QStringLiteral("firstName")).toString();
}

QString ComparePaneFSNameCell::lastName() const
{
    return m_nameDictionary.value(QStringLiteral("lastName")).toString();
}

bool ComparePaneFSNameCell::isCellForObject(const QVariant& object) const
{
    // The whole map is the identity, so a map that differs in a single entry no longer finds this
    // cell. The type test is needed because toMap() turns other types into an empty map, which
    // would equal an unset dictionary.
    return object.typeId() == QMetaType::QVariantMap && object.toMap() == m_nameDictionary;
}

// Events

ComparePaneEventCell::ComparePaneEventCell()
    : m_typeLayer(cellText(10, true, TextLayer::TruncationMode::Middle)),
      m_dateLayer(cellText(10, false, TextLayer::TruncationMode::Middle)),
      m_placeLayer(cellText(10, false, TextLayer::TruncationMode::Middle))
{
    addSublayer(m_typeLayer);
    addSublayer(m_dateLayer);
    addSublayer(m_placeLayer);
}

void ComparePaneEventCell::setTexts(const QString& type, const QString& date, const QString& place)
{
    m_typeLayer->setString(type);
    m_dateLayer->setString(date);
    m_placeLayer->setString(place);
}

float ComparePaneEventCell::similarityLevelForCell(const CompareListViewBaseCell* cell) const
{
    const auto* other = dynamic_cast<const ComparePaneEventCell*>(cell);
    // Events of different types are never similar, however close their dates and places are.
    if (!other || other->gnrType() != gnrType())
        return 0.0f;
    float dateLevel = 0.0f;
    const QDateTime date = dateAsDate(), otherDate = other->dateAsDate();
    if (date.isValid() && otherDate.isValid()) {
        const double years = yearsBetween(date, otherDate);
        // Falls in a straight line from 1 at the same moment to 0 at three years or more. Dates
        // 1.5 years apart give 0.5, which adds 0.25 to the result.
        dateLevel = std::clamp(float(1.0 - years / 3.0), 0.0f, 1.0f);
    }
    float placeLevel = 0.0f;
    const QString place = locationString(), otherPlace = other->locationString();
    if (!place.isEmpty() && !otherPlace.isEmpty())
        placeLevel = Place::similarityOfLocationString1(place, otherPlace);
    // An invalid date or empty place on either side leaves its half at 0, so two events without
    // dates can gain only the place half.
    return 0.5f * dateLevel + 0.5f * placeLevel;
}

void ComparePaneEventCell::alignSublayers()
{
    CompareListViewBaseCell::alignSublayers();
    // Type and date have fixed widths of 90 and 120, and the place gets what is left after 210. A
    // content width of 300 shrinks to 292 by the insets and leaves 82 for the place; the lower
    // bound of 0 prevents a negative width in narrow cells.
    const QRectF r = contentRect().adjusted(4, 1, -4, -1);
    m_typeLayer->setFrame(QRectF(r.x(), r.y(), 90, r.height()));
    m_dateLayer->setFrame(QRectF(r.x() + 90, r.y(), 120, r.height()));
    m_placeLayer->setFrame(QRectF(r.x() + 210, r.y(), std::max<qreal>(0, r.width() - 210), r.height()));
}

PersonEvent* ComparePaneLocalEventCell::event() const
{
    return isGoneObject(m_event) ? nullptr : m_event;
}

void ComparePaneLocalEventCell::setEvent(PersonEvent* event)
{
    m_event = event;
    if (!event || isGoneObject(event))
        return;
    // The event type is the ordering key here and in setEventDictionary(), so local and online
    // events of one type carry equal keys.
    setGroupForOrdering(event->type());
    setTexts(event->localizedEventTypeString(), event->date(), event->locationString());
}

qint32 ComparePaneLocalEventCell::gnrType() const
{
    PersonEvent* e = event();
    return e ? e->type() : 0;
}

QDateTime ComparePaneLocalEventCell::dateAsDate() const
{
    PersonEvent* e = event();
    return e ? e->dateAsDate() : QDateTime();
}

QString ComparePaneLocalEventCell::locationString() const
{
    PersonEvent* e = event();
    return e ? e->locationString() : QString();
}

bool ComparePaneLocalEventCell::isCellForObject(const QVariant& object) const
{
    const ManagedObject* o = ManagedObject::fromVariant(object);
    return o && o == m_event;
}

void ComparePaneFSEventCell::setEventDictionary(const QVariantMap& dictionary)
{
    m_eventDictionary = dictionary;
    const qint32 type = dictionary.value(QStringLiteral("gnrType")).toInt();
    setGroupForOrdering(type);
    // A negative type shows no type text but still serves as the ordering key set above.
    const QString typeText = type >= 0 ? Event::localizedStringForEventKey(PersonEvent::eventKeyForType(type)) : QString();
    setTexts(typeText, dictionary.value(QStringLiteral("date")).toString(), dictionary.value(QStringLiteral("place")).toString());
}

qint32 ComparePaneFSEventCell::gnrType() const
{
    return m_eventDictionary.value(QStringLiteral("gnrType")).toInt();
}

QDateTime ComparePaneFSEventCell::dateAsDate() const
{
    // Scoring uses this separate entry, not the "date" text shown in the cell. Without it the
    // result is an invalid QDateTime and the date half of the similarity stays 0.
    return m_eventDictionary.value(QStringLiteral("dateAsDate")).toDateTime();
}

QString ComparePaneFSEventCell::locationString() const
{
    return m_eventDictionary.value(QStringLiteral("place")).toString();
}

bool ComparePaneFSEventCell::isCellForObject(const QVariant& object) const
{
    return object.typeId() == QMetaType::QVariantMap && object.toMap() == m_eventDictionary;
}

// Persons

ComparePanePersonCell::ComparePanePersonCell()
    : m_genderLayer(ImageLayer::layer()),
      m_nameLayer(cellText(13, false, TextLayer::TruncationMode::Middle)),
      m_birthDateLayer(cellText(10, false, TextLayer::TruncationMode::None))
{
    addSublayer(m_genderLayer);
    addSublayer(m_nameLayer);
    addSublayer(m_birthDateLayer);
}

void ComparePanePersonCell::setTexts(const QImage& gender, const QString& name, const QString& birth)
{
    m_genderLayer->setImage(gender);
    m_nameLayer->setString(name);
    m_birthDateLayer->setString(birth);
}

float ComparePanePersonCell::similarityLevelForCell(const CompareListViewBaseCell* cell) const
{
    const auto* other = dynamic_cast<const ComparePanePersonCell*>(cell);
    // Gender and indent level are preconditions: a mismatch gives 0 before any name is compared.
    if (!other || other->isFemale() != isFemale() || other->indentLevel() != indentLevel())
        return 0.0f;
    float level = 0.0f;
    const QString first = firstName(), otherFirst = other->firstName();
    if (!first.isEmpty() && !otherFirst.isEmpty())
        level = 0.5f * R(first, otherFirst);
    const QString last = lastName(), otherLast = other->lastName();
    // The weights are 0.5 for the first name, 0.2 for the last and 0.3 for the birth date. Last
    // names must also pass the sounds-alike test, so a partial rating between names that do not
    // sound alike adds nothing.
    if (!last.isEmpty() && !otherLast.isEmpty() && SoundexSupport::soundsLikeString(last, otherLast))
        level += 0.2f * R(last, otherLast);
    const QString birth = birthDate(), otherBirth = other->birthDate();
    if (!birth.isEmpty() && !otherBirth.isEmpty()) {
        const QDateTime a = DateParser::dateFromString(birth);
        const QDateTime b = DateParser::dateFromString(otherBirth);
        if (a.isValid() && b.isValid()) {
            // Reaches 0 at five years apart and is cut off there, so distant dates do not reduce
            // the name score. Two years apart give 0.6 and add 0.18. No upper bound is needed
            // because yearsBetween() is never negative.
            const float closeness = float(1.0 - yearsBetween(a, b) / 5.0);
            level += 0.3f * std::max(0.0f, closeness);
        }
    }
    return level;
}

void ComparePanePersonCell::alignSublayers()
{
    CompareListViewBaseCell::alignSublayers();
    const QRectF c = contentRect();
    m_genderLayer->setFrame(QRectF(c.x(), c.y(), 16, c.height()));
    // The icon takes 16 on the left and the birth date 100 on the right, hence the 116. At a width
    // of 300 the name gets 184, from 16 to 200; below 116 its width stays 0.
    m_nameLayer->setFrame(QRectF(c.x() + 16, c.y() + 2, std::max<qreal>(0, c.width() - 116), c.height() - 4));
    m_birthDateLayer->setFrame(QRectF(c.x() + c.width() - 100, c.y() + 4, 100, c.height() - 8));
}

Person* ComparePaneLocalPersonCell::person() const
{
    return isGoneObject(m_person) ? nullptr : m_person;
}

void ComparePaneLocalPersonCell::setPerson(Person* person)
{
    m_person = person;
    if (!person || isGoneObject(person))
        return;
    setTexts(person->genderIcon(), person->fullName(), person->birthDate());
}

Family* ComparePaneLocalPersonCell::relativeFamily() const
{
    return isGoneObject(m_relativeFamily) ? nullptr : m_relativeFamily;
}

bool ComparePaneLocalPersonCell::isFemale() const
{
    Person* p = person();
    return p && p->isFemale();
}

QString ComparePaneLocalPersonCell::firstName() const
{
    Person* p = person();
    return p ? p->value(QStringLiteral("firstName")).toString() : QString();
}

QString ComparePaneLocalPersonCell::lastName() const
{
    Person* p = person();
    return p ? p->value(QStringLiteral("lastName")).toString() : QString();
}

QString ComparePaneLocalPersonCell::birthDate() const
{
    Person* p = person();
    return p ? p->birthDate() : QString();
}

bool ComparePaneLocalPersonCell::isCellForObject(const QVariant& object) const
{
    if (isString(object)) {
        // An unlinked person answers for no id, not even an empty one.
        Person* p = person();
        return p && isLinked(p) && object.toString() == familySearchIDOf(p);
    }
    const ManagedObject* o = ManagedObject::fromVariant(object);
    return o && o == m_person;
}

bool ComparePaneLocalPersonCell::isCellForRelativeObject(const QVariant& object) const
{
    if (isString(object)) {
        Family* family = relativeFamily();
        if (!family)
            return false;
        const QString id = object.toString();
        // Either partner of the family may match the id. The isLinked() test keeps an unlinked
        // parent from matching an empty id.
        for (Person* parent : {family->man(), family->woman()})
            if (parent && isLinked(parent) && familySearchIDOf(parent) == id)
                return true;
        return false;
    }
    const ManagedObject* o = ManagedObject::fromVariant(object);
    return o && o == m_relativeFamily;
}

ComparePaneFSPersonCell::ComparePaneFSPersonCell(ComparePaneFSPersonCellQueryDelegate* queryDelegate)
    : m_queryDelegate(queryDelegate)
{
}

void ComparePaneFSPersonCell::setPersonDictionary(const QVariantMap& dictionary)
{
    m_personDictionary = dictionary;
    // Only the display entries are used here; firstName() and lastName() read the "names" list of
    // the same map.
    setTexts(Person::genderIconForGender(dictionary.value(QStringLiteral("isFemale")).toBool()),
             dictionary.value(QStringLiteral("fullName")).toString(),
             dictionary.value(QStringLiteral("birthDateForDisplay")).toString());
}

void ComparePaneFSPersonCell::setFsPersonID(const QString& id)
{
    // Setting the same id again keeps the map already loaded and sends no second request.
    if (id == m_fsPersonID)
        return;
    m_fsPersonID = id;
    // The old map must go, or the getters would describe the previous person under the new id. The
    // id stands in as the name until setPersonDictionary() is called. The delegate is asked last,
    // so an answer given within that call is not overwritten by the placeholder.
    m_personDictionary.reset();
    setTexts(QImage(), id, QString());
    if (m_queryDelegate)
        m_queryDelegate->fsPersonCellNeedsPersonDictionary(this);
}

QString ComparePaneFSPersonCell::nameEntryValue(const QString& key) const
{
    if (!m_personDictionary)
        return {};
    // Takes the first non-empty value for the key, so first and last name can come from different
    // entries. If the first entry has only a lastName and the second has both, lastName comes from
    // the first and firstName from the second.
    for (const QVariant& entry : m_personDictionary->value(QStringLiteral("names")).toList()) {
        const QString value = entry.toMap().value(key).toString();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool ComparePaneFSPersonCell::isFemale() const
{
    // Without a map this is false and the name and birth getters are empty, so a cell still
    // waiting for its map scores 0 against any other.
    return m_personDictionary && m_personDictionary->value(QStringLiteral("isFemale")).toBool();
}

QString ComparePaneFSPersonCell::firstName() const
{
    return nameEntryValue(QStringLiteral("firstName"));
}

QString ComparePaneFSPersonCell::lastName() const
{
    return nameEntryValue(QStringLiteral("lastName"));
}

QString ComparePaneFSPersonCell::birthDate() const
{
    return m_personDictionary ? m_personDictionary->value(QStringLiteral("birthDateForDisplay")).toString() : QString();
}

bool ComparePaneFSPersonCell::isCellForObject(const QVariant& object) const
{
    return isString(object) && object.toString() == m_fsPersonID;
}

namespace {

// "The same object, both none included, or an equal string."
bool sameIdOrNone(const QVariant& object, const QString& id)
{
    // An absent object matches only an id that was never given, tested with isNull(); an id that
    // is empty but not null does not count as none.
    if (!object.isValid() || object.isNull())
        return id.isNull();
    return isString(object) && object.toString() == id;
}

} // namespace

bool ComparePaneFSPersonCell::isCellForObject(const QVariant& object, const QVariant& andReltiveObject) const
{
    // Both the person and the relative must match, which tells apart cells that show the same
    // person under different relatives; the overload with one argument looks at the person id
    // alone.
    return sameIdOrNone(object, m_fsPersonID) && sameIdOrNone(andReltiveObject, m_relativeFSPersonID);
}
