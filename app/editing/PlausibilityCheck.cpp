/*
 * Compares the dates of each collected person with those of the person's own events, family events
 * and parents, and gathers one warning for each contradiction. Objects are added first, then run()
 * builds the warning list afresh, which the caller reads afterwards. All comparisons go through
 * liesBefore() and liesAfter(), which answer false when either date is invalid, so a missing date
 * can't raise a warning.
 */
#include "editing/PlausibilityCheck.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"

#include "foundation/Format.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include <QDebug>

namespace {

// In seconds, to match secsTo(). Both comparisons are strict, so a gap of exactly 3600 is still
// accepted and 3601 is not.
constexpr qint64 kTolerance = 3600;

QImage alertIcon()
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("AlertIcon.png"));
    // Rendered at a device pixel ratio of 2, so 32 by 32 points can hold up to 64 by 64 pixels. A
    // missing icon gives a null image.
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32), 2.0).toImage();
}

// The key selects a text through appString(), and the argument is formatted into it: an event's
// type for the event rules, a parent's full name for the parent rules.
std::shared_ptr<PlausibilityCheckWarning> warning(const char* key, const QString& argument, Person* person, ManagedObject* other)
{
    auto w = PlausibilityCheckWarning::newWarning();
    w->setString(Format::stringWithFormat(EditingSupport::appString(QString::fromLatin1(key)), argument));
    w->addAffectedObject(person);
    w->addAffectedObject(other);
    return w;
}

} // namespace

PlausibilityCheckWarning::PlausibilityCheckWarning() : m_icon(alertIcon()) {}

std::shared_ptr<PlausibilityCheckWarning> PlausibilityCheckWarning::newWarning()
{
    return std::make_shared<PlausibilityCheckWarning>();
}

bool PlausibilityCheck::liesBefore(const QDateTime& date, const QDateTime& reference)
{
    // secsTo() is negative when the date is the earlier one. With a reference of 12:00:00, a date
    // of 10:59:59 gives -3601 and lies before it, while 11:00:00 gives -3600 and does not.
    return date.isValid() && reference.isValid() && reference.secsTo(date) < -kTolerance;
}

bool PlausibilityCheck::liesAfter(const QDateTime& date, const QDateTime& reference)
{
    return date.isValid() && reference.isValid() && reference.secsTo(date) > kTolerance;
}

void PlausibilityCheck::addObjectToCheck(ManagedObject* object)
{
    if (object && !m_objectsToCheck.contains(object))
        m_objectsToCheck.append(object);
}

void PlausibilityCheck::run()
{
    // Only the warnings are dropped. The objects to check stay, so a second run examines the same
    // records again without doubling the results.
    m_warnings.clear();
    const int burial = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Burial"));
    for (ManagedObject* object : std::as_const(m_objectsToCheck)) {
        auto* person = dynamic_cast<Person*>(object);
        if (!person || !EditingSupport::isLiveRecord(person)) {
            qWarning().noquote() << QStringLiteral("unsupported object for plausiblity check: %1")
                                        .arg(object && EditingSupport::isLiveRecord(object) ? object->objectID().URIRepresentation()
                                                                                            : QStringLiteral("(deleted)"));
            continue;
        }
        const QDateTime birth = person->birthDateAsDate();
        const QDateTime death = person->deathDateAsDate();
        QList<Event*> events;
        for (PersonEvent* e : person->events())
            events.append(e);
        // Family events go through the same two tests as the person's own.
        events += person->allFamilyEvents();
        for (Event* e : std::as_const(events)) {
            const QDateTime date = e->dateAsDate();
            if (!date.isValid())
                continue;
            if (liesBefore(date, birth)) {
                m_warnings.append(warning("_PlausibilityCheck_EventBeforeBirth", e->localizedEventTypeString(), person, e));
                // An event before birth gets this one warning only, even if the recorded death is
                // earlier still.
                continue;
            }
            // Burials follow death. Only person events are exempt: the family kind with the same number
            // is a sealing, which after death is worth a look.
            const bool isBurial = dynamic_cast<PersonEvent*>(e) && e->type() == burial;
            if (liesAfter(date, death) && !isBurial)
                m_warnings.append(warning("_PlausibilityCheck_EventAfterDeath", e->localizedEventTypeString(), person, e));
        }
        // The parent rules all measure against the birth, so without one there is nothing to
        // compare. The events were still tested above, because the death rule doesn't need a birth
        // date.
        if (!birth.isValid())
            continue;
        for (Family* family : person->familiesWithPersonAsChild()) {
            // Pairs each parent with the two text keys that fit, so that one loop serves both. A
            // person with several parent families is checked against each of them.
            const struct {
                Person* parent;
                const char* bornBefore;
                const char* bornAfterDeath;
            } parents[] = {{family->man(), "_PlausibilityCheck_ChildBornBeforeFather", "_PlausibilityCheck_ChildBornAfterFatherDied"},
                           {family->woman(), "_PlausibilityCheck_ChildBornBeforeMother", "_PlausibilityCheck_ChildBornAfterMotherDied"}};
            for (const auto& p : parents) {
                if (!p.parent)
                    continue;
                const QDateTime parentBirth = p.parent->birthDateAsDate();
                const QDateTime parentDeath = p.parent->deathDateAsDate();
                // The parent's date is the one tested and the child's birth is the reference: a
                // child born in 1900 to a parent born in 1910 is reported here. The two tests are
                // independent, so one parent can yield two warnings.
                if (liesAfter(parentBirth, birth))
                    m_warnings.append(warning(p.bornBefore, p.parent->fullName(), person, p.parent));
                if (liesBefore(parentDeath, birth))
                    m_warnings.append(warning(p.bornAfterDeath, p.parent->fullName(), person, p.parent));
            }
        }
    }
}
