/*
 * Lists events under headings for periods of equal length. The events are sorted by date first, so
 * one pass can move the current period forward and never has to go back. An event that has a date
 * text but no usable date is set aside and written under a heading of its own at the end.
 * eventLine() words each event in both parts, with one text for family events and another for
 * person events.
 */
#include "reports/EventsReportGenerator.h"

#include "reports/ReportRecords_p.h"
#include "reports/ReportSorting_p.h"

#include "foundation/Format.h"
#include "model/Date_Additions.h"
#include "objectstore/ManagedObject.h"

#include <algorithm>

// Options: "dateSpan" (years per period, at least 1), "enabledEventsIdentifiers". All dated events
// in periods aligned to the year -5000; every event after 2099 falls into the first period that
// starts after 2099.

namespace {

const QString kTable = QStringLiteral("EventsReport");

} // namespace

QString EventsReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return coreString(QStringLiteral("_EventsReportTitle"), kTable);
}

std::optional<QString> EventsReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    using namespace ReportRecords;
    QList<ManagedObject*> events = fetchAll(QStringLiteral("Event"));
    if (events.isEmpty())
        return std::nullopt;
    // The period loop below relies on ascending dates; an earlier event coming later would land
    // under the wrong heading.
    ReportSorting::sortObjects(events, {[](const ManagedObject* a, const ManagedObject* b) {
                                   return ReportSorting::compareDates(dateValue(a, QStringLiteral("cached_dateAsDate")),
                                                                      dateValue(b, QStringLiteral("cached_dateAsDate")));
                               }});

    // A span below 1 would never move the period on.
    const int span = std::max(1, description.value(QStringLiteral("dateSpan")).toInt());
    // A missing key lists every kind of event, while a key with an empty list lists none.
    const QVariant enabledValue = description.value(QStringLiteral("enabledEventsIdentifiers"));
    const std::optional<QStringList> enabled =
        enabledValue.isValid() ? std::optional<QStringList>(enabledValue.toStringList()) : std::nullopt;
    const QString noPlace = coreString(QStringLiteral("_Common_NoPlacePlaceholder"), QStringLiteral("Common"));

    int start = -5000;
    // Both ends belong to the period: a span of 100 starts with -5000 to -4901.
    int end = start + span - 1;
    bool blockOpen = false;
    bool wroteEvent = false;
    QString html;
    // Events with a date that cannot be placed in time (a calendar of its own, a phrase) are listed
    // after all periods, as the lists put them last; events without a date are not dated events.
    QList<ManagedObject*> unplaced;
    for (ManagedObject* event : events) {
        if (enabled && !enabled->contains(eventKey(event)))
            continue;
        const QDateTime date = dateValue(event, QStringLiteral("cached_dateAsDate"));
        if (!date.isValid()) {
            // A date text of blanks alone counts as no date, and the event is left out.
            if (!stringValue(event, QStringLiteral("date")).trimmed().isEmpty())
                unplaced.append(event);
            continue;
        }
        const int year = DateAdditions::yearOfCommonEra(date);
        bool moved = false;
        // Steps over empty periods without writing headings for them. With a span of 100 an event
        // of 1850 moves the start 68 times, from -5000 to 1800, and the heading reads "1800 -
        // 1899". An event of 2350 stops at 2100 - 2199, as the start is then past 2099.
        while (year > end && start <= 2099) {
            start += span;
            end += span;
            moved = true;
        }
        // The very first period gets its heading too.
        if (moved || !blockOpen) {
            // The block of the period before has to be closed before the next heading is written.
            if (blockOpen)
                html += QStringLiteral("</div>");
            // With a span of 1 both ends are the same year, which is then shown once.
            html += start == end ? QStringLiteral("<h2 contentEditable>%1</h2>").arg(start)
                                 : QStringLiteral("<h2 contentEditable>%1 - %2</h2>").arg(start).arg(end);
            html += QStringLiteral("<div contentEditable>");
            blockOpen = true;
        } else if (wroteEvent) {
            html += QStringLiteral("<br>");
        }
        html += eventLine(event, noPlace);
        wroteEvent = true;
    }
    if (blockOpen)
        html += QStringLiteral("</div>");
    // These events keep the order of the sort above and passed the same filter of enabled kinds.
    if (!unplaced.isEmpty()) {
        html += QStringLiteral("<h2 contentEditable>%1</h2><div contentEditable>")
                    .arg(htmlEscaped(coreString(QStringLiteral("_EventsReport_UnplacedDatesHeading"), kTable)));
        for (qsizetype i = 0; i < unplaced.size(); ++i)
            html += (i > 0 ? QStringLiteral("<br>") : QString()) + eventLine(unplaced.at(i), noPlace);
        html += QStringLiteral("</div>");
        wroteEvent = true;
    }
    // Reached without an event when the filter removed them all or none had a date.
    if (!wroteEvent)
        return std::nullopt;
    return html;
}

// The localized formats fix the order of the arguments: kind, man, woman, date and place for a
// family event, and kind, person, date and place for a person event. A change here has to be made
// in the texts of every language too.
QString EventsReportGenerator::eventLine(ManagedObject* event, const QString& noPlace)
{
    using namespace ReportRecords;
    const QString dateText = htmlEscaped(stringValue(event, QStringLiteral("date")));
    const QString location = locationString(event);
    // The placeholder stands in for a null string only; a location that is empty but not null is
    // used as it is.
    const QString place = location.isNull() ? noPlace : htmlEscaped(location);
    if (isFamilyEvent(event)) {
        ManagedObject* family = event->toOne(QStringLiteral("family"));
        // A missing family or partner is passed on as null, which gives an empty name in the
        // sentence.
        return Format::stringWithFormat(
            coreString(QStringLiteral("_EventsReport_FamilyEventString"), kTable), htmlEscaped(localizedEventTypeString(event)),
            fullNameIncludingGenderIconForPerson(family ? family->toOne(QStringLiteral("man")) : nullptr),
            fullNameIncludingGenderIconForPerson(family ? family->toOne(QStringLiteral("woman")) : nullptr), dateText, place);
    }
    QString type = htmlEscaped(localizedEventTypeString(event));
    const QString userDescription = stringValue(event, QStringLiteral("userDescription"));
    // The user's own words follow the kind in brackets, as in "Occupation (Baker)". Only person
    // events get them.
    if (!userDescription.isEmpty())
        type += QStringLiteral(" (%1)").arg(htmlEscaped(userDescription));
    return Format::stringWithFormat(coreString(QStringLiteral("_EventsReport_PersonEventString"), kTable), type,
                                    fullNameIncludingGenderIconForPerson(event->toOne(QStringLiteral("person"))), dateText, place);
}
