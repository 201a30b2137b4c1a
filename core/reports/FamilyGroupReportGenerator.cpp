/*
 * Builds the page of one family: a block for the man, one for the woman, the numbered children
 * and, if asked for, an hourglass chart. Parents and children share contentForPerson(), whose
 * flags choose between family events, parents and partners. The family comes from the description
 * and is kept in m_family only while the page is made, because the person tables and the chart
 * read it from there. Pictures are handed to the data provider, and the page holds only their
 * names.
 */
#include "reports/FamilyGroupReportGenerator.h"

#include "reports/ReportChartPicture.h"
#include "reports/ReportSorting_p.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"

#include "foundation/Format.h"
#include "objectstore/ManagedObject.h"

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("FamilyGroupReport");
// Spans the four columns that the rows of a person's table fill; a change to the number of columns
// has to be made here too.
const QString kSeparatorRow = QStringLiteral("<tr><td colspan=\"4\"></td></tr>");
// Leaves the cell open: whoever uses it adds the content and the closing "</th>".
const QString kLabelCell = QStringLiteral("<th contentEditable style=\"width:120px;font-weight:normal;\">");

} // namespace

// Looks in the shared table first and then in the report's own. A result equal to the key counts
// as not found, so a shared text must never be the same as its key.
QString FamilyGroupReportGenerator::commonString(const QString& key)
{
    const QString shared = coreString(key, QStringLiteral("Common"));
    return shared != key ? shared : coreString(key, kTable);
}

QString FamilyGroupReportGenerator::titleStringWithDescription(const QVariantMap& description)
{
    // The cast gives null for a missing object or one of another type, and the title is then
    // empty.
    const auto* family = dynamic_cast<const Family*>(
        ManagedObject::fromVariant(description.value(QStringLiteral("familyObject"))));
    return family ? htmlEscaped(family->familyName()) : QString();
}

// One row of four cells: label, name, the word for birth and the birth date. `relative` must not
// be null, as its birth date is read directly; the callers check this before. `label` goes in
// unchanged, so it has to be HTML text already.
QString FamilyGroupReportGenerator::relativeRow(const QString& label, const Person* relative) const
{
    QString html = QStringLiteral("<tr>") + kLabelCell + label + QStringLiteral("</th>");
    html += QStringLiteral("<td contentEditable colspan=\"1\">") + fullNameIncludingGenderIconForPerson(relative) +
            QStringLiteral("</td>");
    html += QStringLiteral("<th contentEditable style=\"width:100px;font-weight:normal;\">") +
            Event::localizedStringForEventKey(QStringLiteral("_PersonEvent_Birth")) + QStringLiteral("</th>");
    html += QStringLiteral("<td contentEditable style=\"width:120px\">") + htmlEscaped(relative->birthDate()) +
            QStringLiteral("</td></tr>");
    return html;
}

// Makes an outer table with a single row: the left cell holds the table of facts, the right one
// the picture if "showPictures" is on. A null person still gives the frame with an empty name, so
// a family with one known partner keeps both blocks.
QString FamilyGroupReportGenerator::contentForPerson(const Person* person, bool showFamilyEvents, bool includeParents,
                                                     bool includePartners, const QVariantMap& description)
{
    QString html = QStringLiteral("<table class=\"none\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">"
                                  "<tr><td style=\"border:none;\">"
                                  "<table class=\"formattedtable\" border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"4\">");
    html += QStringLiteral("<tr><th contentEditable style=\"width:120px\">") + commonString(QStringLiteral("_Common_Name")) +
            QStringLiteral("</th><td contentEditable style=\"font-weight:bold\" colspan=\"3\">") +
            fullNameIncludingGenderIconForPerson(person) + QStringLiteral("</td></tr>");

    if (person) {
        // Person and family events go into one list of their common base type, so that they can be
        // sorted together by date.
        QList<Event*> events;
        for (PersonEvent* event : person->events())
            events.append(event);
        if (showFamilyEvents && m_family)
            for (FamilyEvent* event : m_family->events())
                events.append(event);
        // Events with equal dates follow the store order, which keeps their order the same from
        // page to page.
        std::stable_sort(events.begin(), events.end(), [](const Event* a, const Event* b) {
            const int byDate = ReportSorting::compareDates(a->dateAsDate(), b->dateAsDate());
            return byDate != 0 ? byDate < 0 : ReportSorting::compareStoreOrder(a, b) < 0;
        });
        // Without the key every event stays; with an empty list all of them are removed.
        if (description.contains(QStringLiteral("enabledEventsIdentifiers"))) {
            const QStringList enabled = description.value(QStringLiteral("enabledEventsIdentifiers")).toStringList();
            events.removeIf([&](const Event* event) { return !enabled.contains(event->eventKey()); });
        }
        // Tested after the filter, so no separator appears above an empty group.
        if (!events.isEmpty())
            html += kSeparatorRow;
        for (const Event* event : events) {
            QString type = event->localizedEventTypeString();
            const QString userDescription = event->value(QStringLiteral("userDescription")).toString();
            // The cast picks out the person events; a family event shows its kind without the
            // user's description.
            if (dynamic_cast<const PersonEvent*>(event) && !userDescription.isEmpty())
                type += Format::stringWithFormat(QStringLiteral(" (%@)"), userDescription);
            html += QStringLiteral("<tr>") + kLabelCell + htmlEscaped(type) + QStringLiteral("</th>");
            html += QStringLiteral("<td contentEditable colspan=\"1\">") + htmlEscaped(event->date()) + QStringLiteral("</td>");
            html += QStringLiteral("<th contentEditable style=\"width:100px;font-weight:normal;\">") +
                    commonString(QStringLiteral("_Common_Place")) + QStringLiteral("</th>");
            html += QStringLiteral("<td contentEditable style=\"width:120px;font-weight:normal;\">") +
                    htmlEscaped(event->locationString()) + QStringLiteral("</td></tr>");
        }

        const QList<PersonFact*> facts = person->facts();
        // Unlike the events, facts appear only when "showFacts" is set, as a missing option reads
        // as false.
        if (description.value(QStringLiteral("showFacts")).toBool() && !facts.isEmpty()) {
            html += kSeparatorRow;
            for (const PersonFact* fact : facts)
                html += QStringLiteral("<tr>") + kLabelCell + htmlEscaped(fact->localizedFactTypeString()) +
                        QStringLiteral("</th><td contentEditable colspan=\"3\">") +
                        htmlEscaped(fact->value(QStringLiteral("value")).toString()) + QStringLiteral("</td></tr>");
        }

        const QList<Family*> parentFamilies = person->familiesWithPersonAsChild();
        if (includeParents && description.value(QStringLiteral("showParents")).toBool() && !parentFamilies.isEmpty()) {
            html += kSeparatorRow;
            // A person can be a child in several families; each one adds its own father and mother
            // rows, and an unknown parent adds none.
            for (const Family* family : parentFamilies) {
                if (const Person* father = family->man())
                    html += relativeRow(commonString(QStringLiteral("_Common_Father")), father);
                if (const Person* mother = family->woman())
                    html += relativeRow(commonString(QStringLiteral("_Common_Mother")), mother);
            }
        }

        const QList<Family*> ownFamilies = person->familiesWithPersonAsParent();
        // Partners depend on the caller's flag alone and have no option in the description.
        if (includePartners && !ownFamilies.isEmpty()) {
            html += kSeparatorRow;
            // A family in which no partner is known is passed over, so the separator can stand
            // without a row after it.
            for (const Family* family : ownFamilies)
                if (const Person* partner = family->partnerForPerson(person))
                    html += relativeRow(commonString(QStringLiteral("_Common_Partner")), partner);
        }
    }
    html += QStringLiteral("</table></td>");

    if (description.value(QStringLiteral("showPictures")).toBool()) {
        // The cell is written even when there is no picture, so the layout stays the same for
        // every person.
        html += QStringLiteral("<td style=\"border:none;\" valign=\"top\" width=\"100px\">");
        if (person) {
            // The picture is at most 90 wide by request, and with its margin of 5 on both sides it
            // fills the cell: 90 + 5 + 5 = 100.
            const QImage picture = person->defaultPictureWithSize(90, 100);
            if (!picture.isNull())
                html += QStringLiteral("<img style=\"margin:5px;\"src=\"%1\">")
                            .arg(htmlAttributeEscaped(dataProvider()->addImage(picture)));
        }
        html += QStringLiteral("</td>");
    }
    html += QStringLiteral("</tr></table>");
    return html;
}

QString FamilyGroupReportGenerator::contentForChildRelation(const ChildRelation* relation, const QVariantMap& description)
{
    // A child's block leaves out the parents, who already have blocks of their own on this page,
    // and the family events, but shows the child's partners.
    return contentForPerson(relation->child(), false, false, true, description);
}

QString FamilyGroupReportGenerator::contentForChildRelations(const QList<ChildRelation*>& relations,
                                                             const QVariantMap& description)
{
    QString html = QStringLiteral("<h2 contentEditable>%1</h2>").arg(commonString(QStringLiteral("_Common_Childs")));
    // Without children the heading stands alone, with no empty table below it.
    if (relations.isEmpty())
        return html;
    html += QStringLiteral("<table class=\"formattedtable\" border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"8\">");
    int number = 0;
    for (const ChildRelation* relation : relations) {
        // The number is raised before use, so the first child is "#1". It follows the order of the
        // list, which the caller has sorted.
        html += QStringLiteral("<tr><th contentEditable style=\"width:24px\">") +
                Format::stringWithFormat(QStringLiteral("#%d"), ++number) + QStringLiteral("</th><td contentEditable>") +
                contentForChildRelation(relation, description) + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}

QString FamilyGroupReportGenerator::contentForParent(const Person* person, const QString& withHeadline,
                                                     bool showFamilyEvents, const QVariantMap& description)
{
    // A parent's block shows that person's own parents if "showParents" is on, but no partners,
    // since the other partner of this family has a block too.
    return QStringLiteral("<h2 contentEditable>%1</h2>").arg(withHeadline) +
           contentForPerson(person, showFamilyEvents, true, false, description);
}

QString FamilyGroupReportGenerator::contentForHourglassDiagramWithDescription(const QVariantMap&)
{
    // Reads m_family, so it has to run before the page clears it; without a family the chart is
    // asked for with a null root.
    Person* root = m_family ? m_family->representativePerson() : nullptr;
    return QStringLiteral("<h2 contentEditable>%1</h2>").arg(coreString(QStringLiteral("_FamilyGroupReportGenerator_HourglassChart"), kTable)) +
           QStringLiteral("<div contentEditable>") + ReportChartPicture::hourglassImageElement(root, dataProvider().get()) +
           QStringLiteral("</div>");
}

std::optional<QString> FamilyGroupReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    const auto* family = dynamic_cast<const Family*>(
        ManagedObject::fromVariant(description.value(QStringLiteral("familyObject"))));
    // One known partner is enough for a page; with neither there is nothing to show.
    if (!family || (!family->man() && !family->woman()))
        return std::nullopt;
    // Has to be set before the first block is made, because contentForPerson() takes the family's
    // events from it.
    m_family = family;

    // Only the man's block asks for the family events, so a wedding is not listed a second time
    // under the woman.
    QString html = contentForParent(family->man(), coreString(QStringLiteral("_FamilyGroupReportGenerator_HusbandHeadline"), kTable),
                                    true, description);
    html += contentForParent(family->woman(), coreString(QStringLiteral("_FamilyGroupReportGenerator_WifeHeadline"), kTable),
                             false, description);
    // Sorts a copy, so the order of the family's own relations stays as it is.
    QList<ChildRelation*> children = family->childRelations();
    // Children run by birth date, with the store order deciding between equal dates such as those
    // of twins.
    std::stable_sort(children.begin(), children.end(), [](const ChildRelation* a, const ChildRelation* b) {
        const int byDate = ReportSorting::compareDates(a->childBirthDateAsDate(), b->childBirthDateAsDate());
        return byDate != 0 ? byDate < 0 : ReportSorting::compareStoreOrder(a, b) < 0;
    });
    html += contentForChildRelations(children, description);
    if (description.value(QStringLiteral("showHourglassDiagram")).toBool())
        html += contentForHourglassDiagramWithDescription(description);
    // The pointer is not owned, so it is dropped once the page is done and does not outlast the
    // family it points to.
    m_family = nullptr;
    return html;
}
