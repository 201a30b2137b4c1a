/*
 * Builds dated events for persons and families in report tests, storing each date twice: as the
 * given text and as the value parsed() makes of it. A birth, death or marriage date is also copied
 * by hand into the cached fields of the owning record, so reports that read the owner find the
 * same date as those that read the event. The owner must exist before its event, because both
 * builders may write to it.
 */
#include "ReportFixture.h"

#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"

const QString ReportFixture::HostileName = QStringLiteral("<script>alert(1)</script> & \"Ann\"");

ManagedObject* ReportFixture::personEvent(ManagedObject* person, const QString& key, const QString& date, ManagedObject* place)
{
    ManagedObject* event = insert(QStringLiteral("PersonEvent"),
                                  {{QStringLiteral("type"), PersonEvent::eventTypeForKey(key)}});
    // A null date leaves the event undated, with neither key set. An empty string that is not null
    // still gets in here and is parsed.
    if (!date.isNull()) {
        event->setValue(date, QStringLiteral("date"));
        event->setValue(parsed(date), QStringLiteral("cached_dateAsDate"));
    }
    event->setToOne(person, QStringLiteral("person"));
    event->setToOne(place, QStringLiteral("assignedPlace"));
    if (key == QLatin1String("_PersonEvent_Birth") && !date.isNull()) {
        person->setValue(date, QStringLiteral("cached_birthDate"));
        person->setValue(parsed(date), QStringLiteral("cached_birthDateAsDate"));
    } else if (key == QLatin1String("_PersonEvent_Death") && !date.isNull()) {
        person->setValue(date, QStringLiteral("cached_deathDate"));
        person->setValue(parsed(date), QStringLiteral("cached_deathDateAsDate"));
    }
    return event;
}

ManagedObject* ReportFixture::familyEvent(ManagedObject* family, const QString& key, const QString& date, ManagedObject* place)
{
    ManagedObject* event = insert(QStringLiteral("FamilyEvent"),
                                  {{QStringLiteral("type"), FamilyEvent::eventTypeForKey(key)}});
    if (!date.isNull()) {
        event->setValue(date, QStringLiteral("date"));
        event->setValue(parsed(date), QStringLiteral("cached_dateAsDate"));
    }
    event->setToOne(family, QStringLiteral("family"));
    event->setToOne(place, QStringLiteral("assignedPlace"));
    // Marriage is the one family event copied to the family; other keys leave its cached date as
    // it was.
    if (key == QLatin1String("_FamilyEvent_Marriage") && !date.isNull()) {
        family->setValue(date, QStringLiteral("cached_marriageDate"));
        family->setValue(parsed(date), QStringLiteral("cached_marriageDateAsDate"));
    }
    return event;
}
