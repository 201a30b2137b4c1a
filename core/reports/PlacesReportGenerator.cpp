#include "reports/PlacesReportGenerator.h"

#include "reports/ReportRecords_p.h"
#include "reports/ReportSorting_p.h"

#include "foundation/Format.h"
#include "objectstore/ManagedObject.h"

// Options: "enabledEventsIdentifiers" (event keys; absent shows all). Every place with the events
// that happened there, in date order.

namespace {

const QString kTable = QStringLiteral("PlacesReport");

} // namespace

QString PlacesReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return coreString(QStringLiteral("_PlacesReportGeneratorTitle"), kTable);
}

std::optional<QString> PlacesReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    using namespace ReportRecords;
    const QVariant enabled = description.value(QStringLiteral("enabledEventsIdentifiers"));
    m_enabledEventsIdentifiers = enabled.isValid() ? std::optional<QStringList>(enabled.toStringList()) : std::nullopt;

    QList<ManagedObject*> places = fetchAll(QStringLiteral("Place"));
    if (places.isEmpty()) {
        m_enabledEventsIdentifiers.reset();
        return std::nullopt;
    }
    QCollator plain;
    ReportSorting::sortObjects(places, {[&plain](const ManagedObject* a, const ManagedObject* b) {
                                   return ReportSorting::compareTexts(locationString(a), locationString(b), plain);
                               }});

    const QString noDate = coreString(QStringLiteral("_Common_NoDatePlaceholder"), QStringLiteral("Common"));
    QString html;
    for (ManagedObject* place : places) {
        html += QStringLiteral("<h2 contentEditable>%1</h2>").arg(htmlEscaped(locationString(place)));
        html += QStringLiteral("<div contentEditable>");
        QList<ManagedObject*> events = place->toMany(QStringLiteral("events"));
        ReportSorting::sortObjects(events, {[](const ManagedObject* a, const ManagedObject* b) {
                                       return ReportSorting::compareDates(dateValue(a, QStringLiteral("cached_dateAsDate")),
                                                                          dateValue(b, QStringLiteral("cached_dateAsDate")));
                                   }});
        for (qsizetype i = 0; i < events.size(); ++i) {
            ManagedObject* event = events.at(i);
            if (!m_enabledEventsIdentifiers || m_enabledEventsIdentifiers->contains(eventKey(event))) {
                const QString date = stringValue(event, QStringLiteral("date"));
                const QString dateText = date.isNull() ? noDate : htmlEscaped(date);
                const QString type = htmlEscaped(localizedEventTypeString(event));
                if (isFamilyEvent(event)) {
                    ManagedObject* family = event->toOne(QStringLiteral("family"));
                    ManagedObject* man = family ? family->toOne(QStringLiteral("man")) : nullptr;
                    ManagedObject* woman = family ? family->toOne(QStringLiteral("woman")) : nullptr;
                    html += Format::stringWithFormat(
                        coreString(QStringLiteral("_PlacesReportGenerator_FamilyEventString"), kTable), type,
                        man ? fullNameIncludingGenderIconForPerson(man)
                            : coreString(QStringLiteral("_Common_NoManPlaceholder"), QStringLiteral("Common")),
                        woman ? fullNameIncludingGenderIconForPerson(woman)
                              : coreString(QStringLiteral("_Common_NoWomanPlaceholder"), QStringLiteral("Common")),
                        dateText);
                } else {
                    html += Format::stringWithFormat(coreString(QStringLiteral("_PlacesReportGenerator_PersonEventString"), kTable),
                                                     type,
                                                     fullNameIncludingGenderIconForPerson(event->toOne(QStringLiteral("person"))),
                                                     dateText);
                }
            }
            if (i + 1 < events.size())
                html += QStringLiteral("<br>");
        }
        html += QStringLiteral("</div>");
    }
    m_enabledEventsIdentifiers.reset();
    return html;
}
