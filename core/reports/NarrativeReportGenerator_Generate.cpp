/*
 * Turns the events and families of one person into a running story, as HTML or plain text
 * depending on usesHTML(). generateStoryStringForPerson gathers the person's own events, those of
 * the families in which the person is a parent and those of the person's parents, sorts them and
 * passes them one at a time to the stringFor methods. Such a method picks a sentence key by what
 * is known (full date, other date, place, age, gender) and returns an empty string when it has
 * nothing to tell. The append helpers join the pieces and ignore empty ones, so an untold event
 * adds no stray space. What the events did not bring up, parents or children, is told after the
 * last event.
 */
#include "reports/NarrativeReportGenerator.h"

#include "reports/ReportSorting_p.h"

#include "model/ChildRelation.h"
#include "model/DateParser.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include <algorithm>
#include <cmath>

namespace {

// These texts are compared with eventKey() in generateStoryStringForPerson. An event whose key is
// not among them still takes part in the sorting but adds nothing to the story.
const QString kBirth = QStringLiteral("_PersonEvent_Birth");
const QString kChristening = QStringLiteral("_PersonEvent_Christening");
const QString kResidence = QStringLiteral("_PersonEvent_Residence");
const QString kDeath = QStringLiteral("_PersonEvent_Death");
const QString kBurial = QStringLiteral("_PersonEvent_Burial");
const QString kMarriage = QStringLiteral("_FamilyEvent_Marriage");

// Puts the common prefix before a sentence key: "Born_YearKnown" becomes
// "_NarrativeReportGenerator_Born_YearKnown".
QString key(const QString& rest)
{
    return QStringLiteral("_NarrativeReportGenerator_") + rest;
}

// The result is a part of sentence keys, not text to show, so it must stay exactly "Female" or
// "Male". A null person and anyone for whom isFemale() is false give "Male".
QString gender(const Person* person)
{
    return person && person->isFemale() ? QStringLiteral("Female") : QStringLiteral("Male");
}

// What an event tells: its date text, whether that is a full date, and its location text.
struct Known
{
    // The event must not be null. Members are initialised in the order of their declaration, and
    // full is worked out from date, so date has to stay declared before full.
    explicit Known(const Event* event)
        : date(event->date())
        , full(!date.isEmpty() && DateParser::isFullDate(date))
        , place(event->locationString())
    {
    }
    QString date;
    bool full;
    QString place;
    [[nodiscard]] bool hasDate() const { return !date.isEmpty(); }
    [[nodiscard]] bool hasPlace() const { return !place.isEmpty(); }
};

// Whole years; anything not above 0 counts as unknown.
int flooredAge(double age)
{
    // An age of 34.9 gives 34. An age of 0.8 gives 0, so the first year of life also takes the
    // sentences without an age.
    return age > 0 ? int(std::floor(age)) : 0;
}

// Takes the list by value, so the caller's list keeps its order and the sorted copy is returned.
QList<ChildRelation*> sortedByBirth(QList<ChildRelation*> relations)
{
    std::stable_sort(relations.begin(), relations.end(), [](const ChildRelation* a, const ChildRelation* b) {
        // Equal birth dates fall back to the store order, which keeps the sequence of such
        // children repeatable between runs.
        const int byDate = ReportSorting::compareDates(a->childBirthDateAsDate(), b->childBirthDateAsDate());
        return byDate != 0 ? byDate < 0 : ReportSorting::compareStoreOrder(a, b) < 0;
    });
    return relations;
}

QList<ChildRelation*> biologicalChildren(const Family* family)
{
    // Keeps relations of type 0 that have a child. Callers may therefore use child() on the result
    // without a null check.
    QList<ChildRelation*> result;
    for (ChildRelation* relation : family->childRelations())
        if (relation->relationType() == 0 && relation->child())
            result.append(relation);
    return sortedByBirth(result);
}

} // namespace

QString NarrativeReportGenerator::personName(const Person* person)
{
    if (!person)
        return {};
    if (!usesHTML())
        return person->fullName();
    // The name is escaped before it goes between the tags, while the references are added after
    // them as finished markup. The plain text branch above returns the name alone.
    return QStringLiteral("<i>%1</i>").arg(htmlEscaped(person->fullName())) + references(person);
}

QString NarrativeReportGenerator::personNameWithBirthDate(const Person* person)
{
    if (!person)
        return {};
    if (!usesHTML())
        return person->fullNameWithBirthDateIfAvailable();
    return QStringLiteral("<i>%1</i>").arg(htmlEscaped(person->fullNameWithBirthDateIfAvailable())) + references(person);
}

// Three children A, B and C give a sentence built from "A, B" and "C", so that the word between
// the last two comes from the translated text. A single name is returned as it is, without any
// sentence.
QString NarrativeReportGenerator::enumeratedStringFromChildRelations(const QList<ChildRelation*>& relations)
{
    QStringList names;
    for (const ChildRelation* relation : relations)
        names.append(personNameWithBirthDate(relation->child()));
    if (names.isEmpty())
        return {};
    if (names.size() == 1)
        return names.first();
    // The last name has to be taken out before the join, or it would appear in both parts.
    const QString last = names.takeLast();
    return sentence(key(QStringLiteral("Enumeration_FirstCommaSeparatedTillLastItem")),
                    {names.join(QStringLiteral(", ")), last});
}

// Joins sentences with one space between them. An empty piece leaves the text unchanged, which
// lets callers pass on the result of a stringFor method without looking at it first.
void NarrativeReportGenerator::appendStringToStringWithWhitespace(const QString& piece, QString& text) const
{
    if (piece.isEmpty())
        return;
    // No space is needed at the start of the text or right after a line break, where it would
    // indent the new line.
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("<br>")) && !text.endsWith(QLatin1Char('\r')))
        text += QLatin1Char(' ');
    text += piece;
}

// Used for references, which have to follow the preceding word directly, without a space.
void NarrativeReportGenerator::appendStringToString(const QString& piece, QString& text) const
{
    if (!piece.isEmpty())
        text += piece;
}

// Starts a new paragraph unless the text is empty or already ends with a break, so repeated calls
// do not pile up blank lines.
void NarrativeReportGenerator::appendLineBreak(QString& text) const
{
    if (text.isEmpty())
        return;
    if (usesHTML()) {
        if (!text.endsWith(QStringLiteral("<br>")))
            text += QStringLiteral("<br>");
    } else if (!text.endsWith(QLatin1Char('\r'))) {
        // Plain text gets two carriage returns, HTML a single br. Both endings are recognised by
        // appendStringToStringWithWhitespace, so a new kind of break has to be added there too.
        text += QStringLiteral("\r\r");
    }
}

// Tells the biological children that forPerson has with the partner of this family. Without a
// family or a partner the result is empty, since each of the sentences names the partner.
QString NarrativeReportGenerator::stringForChildsInFamily(const Family* family, const Person* forPerson)
{
    if (!family)
        return {};
    const Person* partner = family->partnerForPerson(forPerson);
    if (!partner)
        return {};
    const QList<ChildRelation*> children = biologicalChildren(family);
    const QString g = gender(forPerson);
    QString result;
    if (children.size() > 1) {
        // The gender in the key is that of forPerson, not of a child: a woman with several
        // children uses "Childs_Female_MoreThanOneChild".
        result = sentence(key(QStringLiteral("Childs_%1_MoreThanOneChild").arg(g)),
                          {personNameWithBirthDate(partner), int(children.size()),
                           enumeratedStringFromChildRelations(children)});
    } else if (children.size() == 1) {
        const Person* child = children.first()->child();
        // With one child the key carries both genders, as in "Childs_Male_OneDaughter" for a
        // father and his daughter.
        result = sentence(key(QStringLiteral("Childs_%1_%2").arg(g, child->isFemale() ? QStringLiteral("OneDaughter")
                                                                                    : QStringLiteral("OneSon"))),
                          {personNameWithBirthDate(partner), personNameWithBirthDate(child)});
    }
    appendStringToString(references(family), result);
    return result;
}

// Tells the parents and then the biological siblings of forPerson in one family. The two parts are
// built apart, so siblings are still told when neither parent is known.
QString NarrativeReportGenerator::stringForParentFamily(const Family* family, const Person* forPerson)
{
    if (!family || !forPerson)
        return {};
    const ChildRelation* own = family->childRelationForChild(forPerson);
    // A family in which the person is not a child of relation type 0 is left out of the story.
    if (!own || own->relationType() != 0)
        return {};

    QList<ChildRelation*> siblings = biologicalChildren(family);
    // The person must not be listed among the siblings. The cast is needed because the list holds
    // non-const pointers; the relation itself is not changed.
    siblings.removeAll(const_cast<ChildRelation*>(own));
    // The position counts from 1 over the family's child relations of any type, sorted by birth:
    // the second born has index 1 and so position 2.
    const int position = int(sortedByBirth(family->childRelations()).indexOf(const_cast<ChildRelation*>(own))) + 1;
    const Person* father = family->man();
    const Person* mother = family->woman();
    const QString g = gender(forPerson);

    QString parents;
    // The position is passed on just in this case, as a place in the order of birth says nothing
    // about a person without siblings.
    if (father && mother && !siblings.isEmpty())
        parents = sentence(key(QStringLiteral("ParentFamily_%1_FatherMotherKnownAndHasBrothersOrSisters").arg(g)),
                           {position, personNameWithBirthDate(father), personNameWithBirthDate(mother)});
    else if (father && mother)
        parents = sentence(key(QStringLiteral("ParentFamily_%1_FatherMotherKnown").arg(g)),
                           {personNameWithBirthDate(father), personNameWithBirthDate(mother)});
    else if (father)
        parents = sentence(key(QStringLiteral("ParentFamily_%1_FatherKnown").arg(g)), {personNameWithBirthDate(father)});
    else if (mother)
        parents = sentence(key(QStringLiteral("ParentFamily_%1_MotherKnown").arg(g)), {personNameWithBirthDate(mother)});

    QString brothersAndSisters;
    // A single sibling takes a key that depends on the sibling's gender, such as
    // "ParentFamily_Male_OneSister"; for several one key is enough.
    if (siblings.size() > 1)
        brothersAndSisters = sentence(key(QStringLiteral("ParentFamily_%1_MultipleBrothersAndSisters").arg(g)),
                                      {enumeratedStringFromChildRelations(siblings)});
    else if (siblings.size() == 1)
        brothersAndSisters =
            sentence(key(QStringLiteral("ParentFamily_%1_%2")
                             .arg(g, siblings.first()->child()->isFemale() ? QStringLiteral("OneSister")
                                                                           : QStringLiteral("OneBrother"))),
                     {enumeratedStringFromChildRelations(siblings)});

    QString result;
    appendStringToStringWithWhitespace(parents, result);
    appendStringToStringWithWhitespace(brothersAndSisters, result);
    appendStringToString(references(family), result);
    return result;
}

// A person may be a child in more than one family. Families that yield nothing add no space.
QString NarrativeReportGenerator::stringForAllFamiliesAsChild(const QList<Family*>& families, const Person* forPerson)
{
    QString result;
    for (const Family* family : families)
        appendStringToStringWithWhitespace(stringForParentFamily(family, forPerson), result);
    return result;
}

QString NarrativeReportGenerator::stringForBirthEvent(const Event* event, const Person* forPerson)
{
    // This reads date and place once; the branches below then go from the most to the least that
    // can be known.
    const Known k(event);
    const QString name = personName(forPerson);
    QString result;
    // A full date also counts as a date, so the tests for full must come before those for
    // hasDate(). Otherwise an exact date would get the sentence meant for a year.
    if (k.full && k.hasPlace())
        result = sentence(key(QStringLiteral("Born_ExactDateAndPlaceKnown")), {name, text(k.date), text(k.place)});
    else if (k.full)
        result = sentence(key(QStringLiteral("Born_ExactDateKnown")), {name, text(k.date)});
    else if (k.hasDate() && k.hasPlace())
        result = sentence(key(QStringLiteral("Born_YearAndPlaceKnown")), {name, text(k.date), text(k.place)});
    else if (k.hasDate())
        result = sentence(key(QStringLiteral("Born_YearKnown")), {name, text(k.date)});
    else if (k.hasPlace())
        result = sentence(key(QStringLiteral("Born_PlaceKnown")), {name, text(k.place)});
    else
        return {};
    return result + references(event);
}

// Shared by christenings and burials, whose keys differ just in the first word: kind "Burial" and
// a woman with a full date but no place give "Burial_Female_ExactDateKnown". These sentences get
// no name, so the gender in the key has to carry the reference to the person.
QString NarrativeReportGenerator::christeningOrBurial(const Event* event, const Person* person, const QString& kind)
{
    const Known k(event);
    const QString prefix = QStringLiteral("%1_%2_").arg(kind, gender(person));
    QString result;
    if (k.full && k.hasPlace())
        result = sentence(key(prefix + QStringLiteral("ExactDatePlaceKnown")), {text(k.date), text(k.place)});
    else if (k.hasDate() && k.hasPlace())
        result = sentence(key(prefix + QStringLiteral("YearPlaceKnown")), {text(k.date), text(k.place)});
    else if (k.full)
        result = sentence(key(prefix + QStringLiteral("ExactDateKnown")), {text(k.date)});
    else if (k.hasDate())
        result = sentence(key(prefix + QStringLiteral("YearKnown")), {text(k.date)});
    else if (k.hasPlace())
        result = sentence(key(prefix + QStringLiteral("PlaceKnown")), {text(k.place)});
    else
        return {};
    return result + references(event);
}

QString NarrativeReportGenerator::stringForChristeningEvent(const Event* event, const Person* forPerson)
{
    return christeningOrBurial(event, forPerson, QStringLiteral("Christening"));
}

QString NarrativeReportGenerator::stringForBurialEvent(const Event* event, const Person* forPerson)
{
    return christeningOrBurial(event, forPerson, QStringLiteral("Burial"));
}

// Tells the marriage and directly after it the children of the same family. An event that is not a
// family event, or whose family has no partner for the person, gives an empty string.
QString NarrativeReportGenerator::stringForMarriageEvent(const Event* event, const Person* forPerson)
{
    const auto* familyEvent = dynamic_cast<const FamilyEvent*>(event);
    const Family* family = familyEvent ? familyEvent->family() : nullptr;
    const Person* partner = family ? family->partnerForPerson(forPerson) : nullptr;
    if (!partner)
        return {};
    const Known k(event);
    const double rawAge = forPerson->ageAtEvent(event);
    // An age that is missing, negative or below one year becomes 0 and is then treated as unknown.
    const int age = rawAge > 0 ? int(rawAge) : 0;
    const QString prefix = QStringLiteral("Marriage_%1_").arg(gender(forPerson));
    const QString p = personNameWithBirthDate(partner);
    QString result;
    // The order of the values belongs to the key: here the age stands between date and partner, in
    // other sentences it is absent. A change here has to match the translated texts.
    if (k.full && age > 0 && k.hasPlace())
        result = sentence(key(prefix + QStringLiteral("ExactDatePlaceAndBirthDateKnown")), {text(k.date), age, p, text(k.place)});
    else if (k.full && k.hasPlace())
        result = sentence(key(prefix + QStringLiteral("ExactDateAndPlaceKnown")), {text(k.date), p, text(k.place)});
    else if (k.hasDate() && k.hasPlace())
        result = sentence(key(prefix + QStringLiteral("YearAndPlaceKnown")), {text(k.date), p, text(k.place)});
    else if (k.full && age > 0)
        result = sentence(key(prefix + QStringLiteral("ExactDateAndBirthDateKnown")), {text(k.date), age, p});
    else if (k.full)
        result = sentence(key(prefix + QStringLiteral("ExactDateKnown")), {text(k.date), p});
    else if (k.hasDate())
        result = sentence(key(prefix + QStringLiteral("YearKnown")), {text(k.date), p});
    else if (k.hasPlace())
        result = sentence(key(prefix + QStringLiteral("PlaceKnown")), {text(k.place), p});
    // There is no early return when date and place are both unknown, because the children still
    // have to be told then.
    appendStringToStringWithWhitespace(stringForChildsInFamily(family, forPerson), result);
    appendStringToString(references(event), result);
    return result;
}

// Tells the person's own death. The overload with two persons tells the death of a parent as an
// event in the child's life.
QString NarrativeReportGenerator::stringForDeathEvent(const Event* event, const Person* forPerson)
{
    const Known k(event);
    // The age comes from the person's birth and death events, not from the event passed in.
    const int age = flooredAge(forPerson->getPersonAgeIfBirthAndDeathEventPresent());
    const QString name = personName(forPerson);
    QString result;
    // The values change places between these sentences: the age comes first here but last in
    // "Death_ExactDateAndBirthDateKnown". Do not bring them into one order without the texts.
    if (k.full && age > 0 && k.hasPlace())
        result = sentence(key(QStringLiteral("Death_ExactDatePlaceAndBirthDateKnown")), {age, name, text(k.date), text(k.place)});
    else if (k.full && k.hasPlace())
        result = sentence(key(QStringLiteral("Death_ExactDateAndPlaceKnown")), {text(k.date), name, text(k.place)});
    else if (k.hasDate() && k.hasPlace())
        result = sentence(key(QStringLiteral("Death_YearAndPlaceKnown")), {text(k.date), name, text(k.place)});
    else if (k.full && age > 0)
        result = sentence(key(QStringLiteral("Death_ExactDateAndBirthDateKnown")), {text(k.date), name, age});
    else if (k.full)
        result = sentence(key(QStringLiteral("Death_ExactDateKnown")), {text(k.date), name});
    else if (k.hasDate())
        result = sentence(key(QStringLiteral("Death_YearKnown")), {text(k.date), name});
    else if (k.hasPlace())
        result = sentence(key(QStringLiteral("Death_PlaceKnown")), {name, text(k.place)});
    else
        return {};
    return result + references(event);
}

// The parent who died comes first and the person whose story is told second. The age in the
// sentence is that of the second, at the time of the parent's death.
QString NarrativeReportGenerator::stringForDeathEvent(const Event* event, const Person* ofParentPerson,
                                                      const Person* ofPerson)
{
    // Without a usable date it cannot be told whether the person was still alive, so such a death
    // is left out.
    const QDateTime when = event->dateAsDate();
    if (!when.isValid())
        return {};
    const QDateTime ownDeath = ofPerson->deathDateAsDate();
    // A parent's death after the person's own is not part of this life. If the person has no valid
    // death date, the parent's death is told.
    if (ownDeath.isValid() && ownDeath < when)
        return {};
    const Known k(event);
    const int age = flooredAge(ofPerson->ageAtEvent(event));
    // Two genders go into the key, first the parent's and then the person's: a son losing his
    // mother gives "DeathOfParent_Mother_Male_".
    const QString prefix = QStringLiteral("DeathOfParent_%1_%2_")
                               .arg(ofParentPerson->isFemale() ? QStringLiteral("Mother") : QStringLiteral("Father"),
                                    gender(ofPerson));
    const QString parent = personName(ofParentPerson);
    QString result;
    if (k.full && age > 0)
        result = sentence(key(prefix + QStringLiteral("ExactDateAndBirthDateKnown")),
                          {personName(ofPerson), age, parent, text(k.date)});
    else if (k.full)
        result = sentence(key(prefix + QStringLiteral("ExactDateKnown")), {parent, text(k.date)});
    else if (k.hasDate())
        result = sentence(key(prefix + QStringLiteral("YearKnown")), {parent, text(k.date)});
    else
        return {};
    return result + references(event);
}

QString NarrativeReportGenerator::stringForResidenceEvent(const Event* event, const Person* forPerson)
{
    const Known k(event);
    // A residence without a place has nothing to tell, even if its date is known. The branches
    // below can therefore count on a place and differ in date and age alone.
    if (!k.hasPlace())
        return {};
    const int age = flooredAge(forPerson->ageAtEvent(event));
    const QString prefix = QStringLiteral("LivingPlace_%1_").arg(gender(forPerson));
    QString result;
    if (k.full && age > 0)
        result = sentence(key(prefix + QStringLiteral("ExactDatePlaceAndBirthDateKnown")), {age, text(k.date), text(k.place)});
    else if (k.full)
        result = sentence(key(prefix + QStringLiteral("ExactDateAndPlaceKnown")), {text(k.date), text(k.place)});
    else if (k.hasDate())
        result = sentence(key(prefix + QStringLiteral("YearAndPlaceKnown")), {text(k.date), text(k.place)});
    else
        result = sentence(key(prefix + QStringLiteral("PlaceKnown")), {text(k.place)});
    return result + references(event);
}

// Entry point of the story. The events lead, and parents and children are fitted in where a birth
// or a marriage is told.
QString NarrativeReportGenerator::generateStoryStringForPerson(const Person* person)
{
    if (!person)
        return {};
    const QList<Family*> familiesAsChild = person->familiesWithPersonAsChild();
    const QList<Family*> familiesAsParent = person->familiesWithPersonAsParent();

    QList<Event*> events;
    for (PersonEvent* event : person->events())
        events.append(event);
    // Marriages are stored with the family, not with the person, so the events of the families
    // have to be added.
    for (const Family* family : familiesAsParent)
        for (FamilyEvent* event : family->events())
            events.append(event);
    // This list has two uses: it keeps a parent's events from being added twice, and the loop
    // below recognises a parent's death by it.
    QList<const Person*> parents;
    for (const Family* family : familiesAsChild) {
        for (const Person* parent : {family->man(), family->woman()}) {
            // A father shared by two parent families is taken once; without this test his death
            // would be told twice.
            if (!parent || parent == person || parents.contains(parent))
                continue;
            parents.append(parent);
            for (PersonEvent* event : parent->events())
                events.append(event);
        }
    }
    // Events of equal rank fall back to the store order, so the story reads the same on each run.
    std::stable_sort(events.begin(), events.end(), [](const Event* a, const Event* b) {
        const auto oa = a->naturalSortingOrder();
        const auto ob = b->naturalSortingOrder();
        return oa != ob ? oa < ob : ReportSorting::compareStoreOrder(a, b) < 0;
    });

    // Families leave this list when their marriage is told. What is left after the loop are
    // families without a marriage event, whose children would otherwise be missing.
    QList<Family*> remaining = familiesAsParent;
    bool parentsTold = false;
    QString story;
    for (const Event* event : events) {
        const QString eventKey = event->eventKey();
        if (const auto* personEvent = dynamic_cast<const PersonEvent*>(event)) {
            const Person* owner = personEvent->person();
            if (owner == person) {
                if (eventKey == kBirth) {
                    appendStringToStringWithWhitespace(stringForBirthEvent(event, person), story);
                    // A person can have several birth events, yet the parents are told after the
                    // first one alone. This happens even when that event has neither date nor
                    // place and gives no sentence itself.
                    if (!parentsTold) {
                        appendStringToStringWithWhitespace(stringForAllFamiliesAsChild(familiesAsChild, person), story);
                        parentsTold = true;
                    }
                    appendLineBreak(story);
                } else if (eventKey == kChristening) {
                    appendStringToStringWithWhitespace(stringForChristeningEvent(event, person), story);
                } else if (eventKey == kResidence) {
                    appendStringToStringWithWhitespace(stringForResidenceEvent(event, person), story);
                } else if (eventKey == kDeath) {
                    // Death starts a new paragraph; a burial after it continues in the same one.
                    appendLineBreak(story);
                    appendStringToStringWithWhitespace(stringForDeathEvent(event, person), story);
                } else if (eventKey == kBurial) {
                    appendStringToStringWithWhitespace(stringForBurialEvent(event, person), story);
                }
            } else if (parents.contains(owner) && eventKey == kDeath) {
                // Parents' events are gathered whole, but their deaths are the part that is used.
                appendStringToStringWithWhitespace(stringForDeathEvent(event, owner, person), story);
            }
        } else if (const auto* familyEvent = dynamic_cast<const FamilyEvent*>(event)) {
            if (eventKey == kMarriage) {
                appendLineBreak(story);
                appendStringToStringWithWhitespace(stringForMarriageEvent(event, person), story);
                // The children were told together with the marriage, so the family must not come
                // up again at the end.
                remaining.removeAll(familyEvent->family());
            }
        }
    }
    // Without a birth event the loop had no place for the parents, so they follow the other
    // events.
    if (!parentsTold)
        appendStringToStringWithWhitespace(stringForAllFamiliesAsChild(familiesAsChild, person), story);
    if (!remaining.isEmpty()) {
        appendLineBreak(story);
        for (const Family* family : remaining)
            appendStringToStringWithWhitespace(stringForChildsInFamily(family, person), story);
    }
    return story;
}
