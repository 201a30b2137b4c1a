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
    ReportSorting::sortObjects(events, {[](const ManagedObject* a, const ManagedObject* b) {
                                   return ReportSorting::compareDates(dateValue(a, QStringLiteral("cached_dateAsDate")),
                                                                      dateValue(b, QStringLiteral("cached_dateAsDate")));
                               }});

    // A span below 1 would never move the period on.
    const int span = std::max(1, description.value(QStringLiteral("dateSpan")).toInt());
    const QVariant enabledValue = description.value(QStringLiteral("enabledEventsIdentifiers"));
    const std::optional<QStringList> enabled =
        enabledValue.isValid() ? std::optional<QStringList>(enabledValue.toStringList()) : std::nullopt;
    const QString noPlace = coreString(QStringLiteral("_Common_NoPlacePlaceholder"), QStringLiteral("Common"));

    int start = -5000;
    int end = start + span - 1;
    bool blockOpen = false;
    bool wroteEvent = false;
    QString html;
    for (ManagedObject* event : events) {
        const QDateTime date = dateValue(event, QStringLiteral("cached_dateAsDate"));
        if (!date.isValid())
            continue;
        if (enabled && !enabled->contains(eventKey(event)))
            continue;
        const int year = DateAdditions::yearOfCommonEra(date);
        bool moved = false;
        while (year > end && start <= 2099) {
            start += span;
            end += span;
            moved = true;
        }
        // The very first period gets its heading too.
        if (moved || !blockOpen) {
            if (blockOpen)
                html += QStringLiteral("</div>");
            html += start == end ? QStringLiteral("<h2 contentEditable>%1</h2>").arg(start)
                                 : QStringLiteral("<h2 contentEditable>%1 - %2</h2>").arg(start).arg(end);
            html += QStringLiteral("<div contentEditable>");
            blockOpen = true;
        } else if (wroteEvent) {
            html += QStringLiteral("<br>");
        }

        const QString dateText = htmlEscaped(stringValue(event, QStringLiteral("date")));
        const QString location = locationString(event);
        const QString place = location.isNull() ? noPlace : htmlEscaped(location);
        if (isFamilyEvent(event)) {
            ManagedObject* family = event->toOne(QStringLiteral("family"));
            html += Format::stringWithFormat(
                coreString(QStringLiteral("_EventsReport_FamilyEventString"), kTable), htmlEscaped(localizedEventTypeString(event)),
                fullNameIncludingGenderIconForPerson(family ? family->toOne(QStringLiteral("man")) : nullptr),
                fullNameIncludingGenderIconForPerson(family ? family->toOne(QStringLiteral("woman")) : nullptr), dateText, place);
        } else {
            QString type = htmlEscaped(localizedEventTypeString(event));
            const QString userDescription = stringValue(event, QStringLiteral("userDescription"));
            if (!userDescription.isEmpty())
                type += QStringLiteral(" (%1)").arg(htmlEscaped(userDescription));
            html += Format::stringWithFormat(coreString(QStringLiteral("_EventsReport_PersonEventString"), kTable), type,
                                             fullNameIncludingGenderIconForPerson(event->toOne(QStringLiteral("person"))),
                                             dateText, place);
        }
        wroteEvent = true;
    }
    if (blockOpen)
        html += QStringLiteral("</div>");
    if (!wroteEvent)
        return std::nullopt;
    return html;
}
