/*
 * Builds the HTML report about one person from a description map that holds the person and a
 * switch for each section. innerGeneratePageWithDescription checks the person, writes the name
 * pane and then calls the section methods that are switched on, in the order of its table. The
 * section methods shown here get the person from the same map again and return a piece of markup
 * that starts with a heading. Lists are sorted with the store order as last resort, so that the
 * same data gives the same page. Stored text is escaped where it enters the markup, while names
 * from the full name helpers come as finished markup.
 */
#include "reports/PersonReportGenerator.h"

#include "reports/NarrativeReportGenerator.h"
#include "reports/ReportChartPicture.h"
#include "reports/ReportSorting_p.h"

#include "model/AdditionalName.h"
#include "model/DateParser.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "model/HistoryEvent.h"
#include "model/MediaPicture.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Source.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <algorithm>

namespace {

// Only the opening tag; whoever uses it has to add the closing one after the last row.
const QString kDataTable =
    QStringLiteral("<table class=\"formattedtable\" border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"4\">");

// The text goes in unescaped, so it has to be fit for HTML already.
QString headCell(const QString& text)
{
    return QStringLiteral("<th contentEditable>") + text + QStringLiteral("</th>");
}

// `html` is already markup (escaped text or generated names).
QString dataCell(const QString& html)
{
    return QStringLiteral("<td contentEditable>") + html + QStringLiteral("</td>");
}

// A name beside a list of many lines (200 children) stands at the top of its row, where it is
// seen, rather than in the middle of a cell taller than the window.
QString dataCellBesideList(const QString& html, const QString& list)
{
    // A line break in the list means at least two lines. A shorter list leaves the name in an
    // ordinary cell.
    if (!list.contains(QLatin1String("<br>")))
        return dataCell(html);
    return QStringLiteral("<td contentEditable valign=\"top\">") + html + QStringLiteral("</td>");
}

// Looks up each key in the PersonReport text table. A header with a text from another table has to
// be put together by hand, as the history section does.
QString headRow(const QStringList& keys)
{
    QString html = QStringLiteral("<tr>");
    for (const QString& key : keys)
        html += headCell(PersonReportGenerator::personReportString(key));
    return html + QStringLiteral("</tr>");
}

// Works on a copy and leaves the caller's list alone. The list must not contain null pointers, as
// both dates are read without a check.
QList<Person*> sortedByBirth(QList<Person*> persons)
{
    std::stable_sort(persons.begin(), persons.end(), [](const Person* a, const Person* b) {
        const int byDate = ReportSorting::compareDates(a->birthDateAsDate(), b->birthDateAsDate());
        return byDate != 0 ? byDate < 0 : ReportSorting::compareStoreOrder(a, b) < 0;
    });
    return persons;
}

// The history categories a description names: category objects or category names; nullopt (all
// categories) when the description names none.
std::optional<QList<HistoryCategory*>> historyCategories(const QVariantMap& description, HistoryDatabase* database)
{
    const QString key = QStringLiteral("enabledHistoryCategoryIdentifiers");
    // A missing key and an empty list mean different things: the first returns nullopt for all
    // categories, the second an empty list that names no category.
    if (!description.contains(key))
        return std::nullopt;
    QStringList names;
    QList<HistoryCategory*> result;
    for (const QVariant& item : description.value(key).toList()) {
        // An item that is not a category object is taken as a name and looked up further down.
        if (auto* category = dynamic_cast<HistoryCategory*>(ManagedObject::fromVariant(item)))
            result.append(category);
        else
            names.append(item.toString());
    }
    // The categories are fetched only when there are names to look up; objects can be used as they
    // are. The database is needed just here and must not be null then.
    if (!names.isEmpty()) {
        for (ManagedObject* object :
             database->managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("HistoryCategory")))) {
            auto* category = dynamic_cast<HistoryCategory*>(object);
            // A category given both as an object and by name is added once.
            if (category && names.contains(category->name()) && !result.contains(category))
                result.append(category);
        }
    }
    return result;
}

} // namespace

QString PersonReportGenerator::personReportString(const QString& key)
{
    return coreString(key, QStringLiteral("PersonReport"));
}

QString PersonReportGenerator::heading(const QString& key)
{
    return QStringLiteral("<h2 contentEditable>%1</h2>").arg(personReportString(key));
}

// Gives null when the entry is missing or holds something other than a person. The pointer belongs
// to the object store, not to the caller.
const Person* PersonReportGenerator::personOf(const QVariantMap& description)
{
    return dynamic_cast<const Person*>(ManagedObject::fromVariant(description.value(QStringLiteral("personObject"))));
}

QString PersonReportGenerator::titleStringWithDescription(const QVariantMap& description)
{
    const Person* person = personOf(description);
    // The name is escaped here because the title goes into HTML. Without a person the title is
    // empty.
    return person ? htmlEscaped(person->fullNameWithKekule()) : QString();
}

// The chart is drawn as a picture, and the report's data provider is lent to the call so that the
// picture belongs to this page.
QString PersonReportGenerator::contentForHourglassDiagramWithDescription(const QVariantMap& description)
{
    auto* person = const_cast<Person*>(personOf(description));
    return heading(QStringLiteral("_PersonReportGenerator_HourglassChart")) + QStringLiteral("<div contentEditable>") +
           ReportChartPicture::hourglassImageElement(person, dataProvider().get()) + QStringLiteral("</div>");
}

std::optional<QString> PersonReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    // The section methods use the person without checking it again, so this test has to stay ahead
    // of them.
    if (!personOf(description))
        return std::nullopt;
    // A switch that is missing from the description counts as off.
    const auto on = [&](const char* key) { return description.value(QString::fromLatin1(key)).toBool(); };

    QString html;
    const bool pictures = on("showPictures");
    // With pictures the name pane becomes the left half of a two-column layout table. The same
    // flag opens and closes that table, which keeps the tags paired.
    if (pictures)
        html += QStringLiteral("<table border=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr>"
                               "<td valign=\"top\" style=\"padding-right:10px\" width=\"50%\">");
    html += contentForNamePaneWithDescription(description);
    if (pictures)
        html += QStringLiteral("</td><td valign=\"top\">") + contentForMediaPaneWithDescription(description) +
                QStringLiteral("</td></tr></table>");

    using Section = QString (PersonReportGenerator::*)(const QVariantMap&);
    // The order here is the order on the page. To add a section, add its switch and its method as
    // one entry.
    const std::pair<const char*, Section> sections[] = {
        {"showHourglassDiagram", &PersonReportGenerator::contentForHourglassDiagramWithDescription},
        {"showEvents", &PersonReportGenerator::contentForEventsWithDescription},
        {"showFacts", &PersonReportGenerator::contentForFactsWithDescription},
        {"showParents", &PersonReportGenerator::contentForParentsPaneWithDescription},
        {"showPartners", &PersonReportGenerator::contentForPartnersPaneWithDescription},
        {"showNotes", &PersonReportGenerator::contentForNotesWithDescription},
        {"showSources", &PersonReportGenerator::contentForSourcesWithDescription},
        {"showNarrative", &PersonReportGenerator::contentForNarrativeWithDescription},
        {"showAncestors", &PersonReportGenerator::contentForAncestorsWithDescription},
        {"showDescendants", &PersonReportGenerator::contentForDescendantsWithDescription},
        {"showKinship", &PersonReportGenerator::contentForKinshipWithDescription},
        {"showHistory", &PersonReportGenerator::contentForHistoryWithDescription},
    };
    // Counted beforehand so that progress refers to the sections really shown.
    const auto shown = std::count_if(std::begin(sections), std::end(sections), [&](const auto& section) { return on(section.first); });
    int done = 0;
    for (const auto& [key, section] : sections) {
        if (!on(key))
            continue;
        html += (this->*section)(description);
        // With four sections on, this reports 0.25, 0.5, 0.75 and 1. With none on the line is not
        // reached, so there is no division by zero.
        reportProgress(double(++done) / double(shown));
    }
    return html;
}

QString PersonReportGenerator::contentForNamePaneWithDescription(const QVariantMap& description)
{
    const Person* person = personOf(description);
    QString html = heading(QStringLiteral("_PersonReportGenerator_Name")) + QStringLiteral("<table width=\"100%\">");
    // Each pair holds the key of the label text and the name of the person's attribute. A part of
    // the name that is not set still gets its row, with an empty value.
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("_PersonReportGenerator_LastName"), QStringLiteral("lastName")},
        {QStringLiteral("_PersonReportGenerator_FirstName"), QStringLiteral("firstName")},
        {QStringLiteral("_PersonReportGenerator_NameMiddle"), QStringLiteral("nameMiddle")},
        {QStringLiteral("_PersonReportGenerator_NamePrefix"), QStringLiteral("namePrefix")},
        {QStringLiteral("_PersonReportGenerator_NameSuffix"), QStringLiteral("nameSuffix")},
    };
    bool first = true;
    for (const auto& [label, key] : rows) {
        html += QStringLiteral("<tr>");
        // The width on the first row is enough, as it sets the width of the whole column.
        html += (first ? QStringLiteral("<td contentEditable style=\"width:40%\">") : QStringLiteral("<td contentEditable>")) +
                personReportString(label) + QStringLiteral("</td>");
        html += QStringLiteral("<td contentEditable style=\"font-weight:bold\">") +
                htmlEscaped(person->value(key).toString()) + QStringLiteral("</td></tr>");
        first = false;
    }
    html += QStringLiteral("</table>");

    const QList<AdditionalName*> names = person->additionalNames();
    if (!names.isEmpty()) {
        html += heading(QStringLiteral("_PersonReportGenerator_AdditionalNames")) + QStringLiteral("<table width=\"100%\">");
        for (const AdditionalName* name : names) {
            const QString full = name->fullAdditionalName();
            // An additional name without any text gets no row. The test is for a null string, so
            // an empty but set text does not fall under it.
            if (full.isNull())
                continue;
            html += QStringLiteral("<tr><td contentEditable style=\"width:40%\">") + htmlEscaped(name->typeString()) +
                    QStringLiteral("</td><td contentEditable style=\"font-weight:bold\">") + htmlEscaped(full) +
                    QStringLiteral("</td></tr>");
        }
        html += QStringLiteral("</table>");
    }
    return html;
}

QString PersonReportGenerator::contentForMediaPaneWithDescription(const QVariantMap& description)
{
    const Person* person = personOf(description);
    QString html = heading(QStringLiteral("_PersonReportGenerator_Media")) + QStringLiteral("<div contentEditable>");
    // The person's own media, then those of the events and families around the person; a medium
    // linked from two of them shows twice.
    QList<BaseMedia*> media = person->allMedia();
    for (const PersonEvent* event : person->events())
        media += event->allMedia();
    for (const Event* event : person->allFamilyEvents())
        media += event->allMedia();
    for (const Family* family : person->familiesWithPersonAsParent())
        media += family->allMedia();
    for (BaseMedia* medium : std::as_const(media)) {
        // Media of other kinds have no image to show here and are passed over.
        auto* picture = dynamic_cast<MediaPicture*>(medium);
        if (!picture)
            continue;
        // Each picture is asked for at thumbnail size, 128 by 128 at most, which keeps the full
        // image out of the page. A medium that yields no image is skipped.
        const QImage image = picture->pictureFittingInSize(QSizeF(128, 128));
        if (image.isNull())
            continue;
        // The data provider takes the image and returns the text for the src attribute. It needs
        // attribute escaping, since it stands inside quotes.
        html += QStringLiteral("<img align=\"TOP\" style=\"margin:5px;\"src=\"%1\">")
                    .arg(htmlAttributeEscaped(dataProvider()->addImage(image)));
    }
    return html + QStringLiteral("</div>");
}

// Lists the person's events together with those of the families, one row per event. The columns
// stay the same for both kinds, and cells that do not apply are left empty.
QString PersonReportGenerator::contentForEventsWithDescription(const QVariantMap& description)
{
    const Person* person = personOf(description);
    QString html = heading(QStringLiteral("_PersonReportGenerator_Events"));
    QList<Event*> events;
    for (PersonEvent* event : person->events())
        events.append(event);
    events += person->allFamilyEvents();
    // Own and family events come from two lists, so they have to be merged into one order. Events
    // of equal rank follow the store order.
    std::stable_sort(events.begin(), events.end(), [](const Event* a, const Event* b) {
        const auto oa = a->naturalSortingOrder();
        const auto ob = b->naturalSortingOrder();
        return oa != ob ? oa < ob : ReportSorting::compareStoreOrder(a, b) < 0;
    });
    // Without events the heading stands alone, with no empty table below it.
    if (events.isEmpty())
        return html;

    html += kDataTable;
    html += headRow({QStringLiteral("_PersonReportGenerator_Date"), QStringLiteral("_PersonReportGenerator_EventType"),
                     QStringLiteral("_PersonReportGenerator_Place"), QStringLiteral("_PersonReportGenerator_Country"),
                     QStringLiteral("_PersonReportGenerator_Agency"), QStringLiteral("_PersonReportGenerator_Cause"),
                     QStringLiteral("_PersonReportGenerator_Description"), QStringLiteral("_PersonReportGenerator_Person")});
    // Presence of the key is kept apart from its content: no key shows all events, an empty list
    // shows none.
    const bool filtered = description.contains(QStringLiteral("enabledEventsIdentifiers"));
    const QStringList enabled = description.value(QStringLiteral("enabledEventsIdentifiers")).toStringList();
    for (const Event* event : events) {
        if (filtered && !enabled.contains(event->eventKey()))
            continue;
        const auto* familyEvent = dynamic_cast<const FamilyEvent*>(event);
        html += QStringLiteral("<tr>");
        html += dataCell(htmlEscaped(event->date()));
        html += dataCell(htmlEscaped(event->localizedEventTypeString()));
        // The place column holds every part before the country ("Newberry, York County").
        QStringList placeParts;
        // Empty parts are dropped before the join, so a place without a state does not end in a
        // comma.
        for (const QString& part : {event->place().trimmed(), event->state().trimmed()})
            if (!part.isEmpty())
                placeParts << part;
        html += dataCell(htmlEscaped(placeParts.join(QStringLiteral(", "))));
        html += dataCell(htmlEscaped(event->country()));
        html += dataCell(htmlEscaped(event->value(QStringLiteral("agency")).toString()));
        html += dataCell(htmlEscaped(event->value(QStringLiteral("cause")).toString()));
        // A family event leaves the description cell empty and uses the last column for the
        // partner instead.
        html += dataCell(familyEvent ? QString() : htmlEscaped(event->value(QStringLiteral("userDescription")).toString()));
        const Family* family = familyEvent ? familyEvent->family() : nullptr;
        // The partner is looked up from this person's side, so the same marriage names the other
        // spouse in each one's report.
        html += dataCell(family ? fullNameIncludingGenderIconForPerson(family->partnerForPerson(person)) : QString());
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Facts are listed in the order in which the person returns them; unlike events they are not
// sorted here.
QString PersonReportGenerator::contentForFactsWithDescription(const QVariantMap& description)
{
    QString html = heading(QStringLiteral("_PersonReportGenerator_Facts"));
    const QList<PersonFact*> facts = personOf(description)->facts();
    if (facts.isEmpty())
        return html;
    html += kDataTable + headRow({QStringLiteral("_PersonReportGenerator_FactType"), QStringLiteral("_PersonReportGenerator_Description")});
    for (const PersonFact* fact : facts)
        html += QStringLiteral("<tr>") + dataCell(htmlEscaped(fact->localizedFactTypeString())) +
                dataCell(htmlEscaped(fact->value(QStringLiteral("value")).toString())) + QStringLiteral("</tr>");
    return html + QStringLiteral("</table>");
}

QString PersonReportGenerator::contentForParentsPaneWithDescription(const QVariantMap& description)
{
    const Person* person = personOf(description);
    QString html = heading(QStringLiteral("_PersonReportGenerator_Parents"));
    const QList<Family*> families = person->familiesWithPersonAsChild();
    if (families.isEmpty())
        return html;
    // One row is written for each family in which the person is a child, so a person with several
    // sets of parents gets several rows.
    html += kDataTable + headRow({QStringLiteral("_PersonReportGenerator_Father"), QStringLiteral("_PersonReportGenerator_Mother"),
                                  QStringLiteral("_PersonReportGenerator_BrothersSisters")});
    for (const Family* family : families) {
        // The person is left out, but the break after each child is decided on the whole list.
        const QList<Person*> children = sortedByBirth(family->allChildsInFamily());
        // The sibling text has to be complete before the parents' cells are written, because their
        // alignment depends on whether it contains a break.
        QString siblings;
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (children.at(i) == person)
                continue;
            // The name arrives as markup with its icon, so it is joined without escaping.
            siblings += fullNameWithBirthDateIncludingGenderIconForPerson(children.at(i));
            if (i + 1 < children.size())
                siblings += QStringLiteral("<br>");
        }
        html += QStringLiteral("<tr>");
        html += dataCellBesideList(fullNameWithBirthDateIncludingGenderIconForPerson(family->man()), siblings);
        html += dataCellBesideList(fullNameWithBirthDateIncludingGenderIconForPerson(family->woman()), siblings);
        html += dataCell(siblings) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

QString PersonReportGenerator::contentForPartnersPaneWithDescription(const QVariantMap& description)
{
    const Person* person = personOf(description);
    QString html = heading(QStringLiteral("_PersonReportGenerator_Partners"));
    const QList<Family*> families = person->familiesWithPersonAsParent();
    if (families.isEmpty())
        return html;
    html += kDataTable + headRow({QStringLiteral("_PersonReportGenerator_Partner"), QStringLiteral("_PersonReportGenerator_Children")});
    // A family without children still gets its row, so that the partner is shown.
    for (const Family* family : families) {
        QStringList children;
        for (const Person* child : sortedByBirth(family->allChildsInFamily()))
            children.append(fullNameWithBirthDateIncludingGenderIconForPerson(child));
        // The break is put between names only. One child gives no break and a partner cell of the
        // usual kind; two children give one, and the partner moves to the top of the row.
        const QString list = children.join(QStringLiteral("<br>"));
        html += QStringLiteral("<tr>") + dataCellBesideList(fullNameWithBirthDateIncludingGenderIconForPerson(family->partnerForPerson(person)), list) +
                dataCell(list) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Also covers the notes attached to the person's sub-objects. Each note becomes a block of its
// own.
QString PersonReportGenerator::contentForNotesWithDescription(const QVariantMap& description)
{
    QString html = heading(QStringLiteral("_PersonReportGenerator_Notes"));
    for (const Note* note : personOf(description)->allNotesWithNotesFromSubObjects()) {
        // Escaping has to come before the line breaks are replaced, or the inserted tags would be
        // shown as text.
        QString text = note->text().toHtmlEscaped();
        if (text.isEmpty())
            continue;
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        text.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
        // The note is the inserted value and not the pattern, so a percent sign followed by a
        // digit inside it stays as written.
        html += QStringLiteral("<div contentEditable>%1</div>").arg(text);
    }
    return html;
}

// Lists the sources of the person and of the sub-objects by date, then by title.
QString PersonReportGenerator::contentForSourcesWithDescription(const QVariantMap& description)
{
    QString html = heading(QStringLiteral("_PersonReportGenerator_Sources"));
    // The set makes sure that a source cited in several places is listed once. It is copied to a
    // list because a set cannot be sorted.
    const QSet<Source*> set = personOf(description)->allSourcesForObjectAndSubObjects();
    QList<Source*> sources(set.cbegin(), set.cend());
    if (sources.isEmpty())
        return html;
    // Sets have no order: the title keeps sources with equal dates in a repeatable order.
    const QCollator collator = ReportSorting::reportCollator();
    std::stable_sort(sources.begin(), sources.end(), [&](const Source* a, const Source* b) {
        // The dates are stored as text and have to be parsed for the comparison: as plain text
        // "2.1.1900" would come before "3.5.1850".
        const int byDate = ReportSorting::compareDates(DateParser::dateFromString(a->value(QStringLiteral("date")).toString()),
                                                       DateParser::dateFromString(b->value(QStringLiteral("date")).toString()));
        if (byDate != 0)
            return byDate < 0;
        const int byTitle = ReportSorting::compareTexts(a->title(), b->title(), collator);
        return byTitle != 0 ? byTitle < 0 : ReportSorting::compareStoreOrder(a, b) < 0;
    });
    html += kDataTable + headRow({QStringLiteral("_PersonReportGenerator_Date"), QStringLiteral("_PersonReportGenerator_Title"),
                                  QStringLiteral("_PersonReportGenerator_Place")});
    for (const Source* source : sources)
        html += QStringLiteral("<tr>") + dataCell(htmlEscaped(source->value(QStringLiteral("date")).toString())) +
                dataCell(htmlEscaped(source->title())) + dataCell(htmlEscaped(source->value(QStringLiteral("place")).toString())) +
                QStringLiteral("</tr>");
    return html + QStringLiteral("</table>");
}

// Embeds the story of NarrativeReportGenerator as one section of this page.
QString PersonReportGenerator::contentForNarrativeWithDescription(const QVariantMap& description)
{
    QString html = heading(QStringLiteral("_PersonReportGenerator_Narrative"));
    NarrativeReportGenerator narrative(context());
    // The story goes into the middle of an existing page, so it must come without a page header
    // and footer of its own.
    narrative.setShouldIncludeHTMLHeaderAndFooter(false);
    const std::optional<QString> story =
        narrative.generatePageWithDescription({{QStringLiteral("personObject"), description.value(QStringLiteral("personObject"))}});
    // Both a missing page and an empty story leave the heading by itself.
    if (story && !story->isEmpty())
        html += *story;
    return html;
}

// Lists the historical events that fall into the person's lifetime, with the person's age at each.
QString PersonReportGenerator::contentForHistoryWithDescription(const QVariantMap& description)
{
    const Person* person = personOf(description);
    QString html = heading(QStringLiteral("_PersonReportGenerator_HistoryEvents"));
    const QDateTime birth = person->birthDateAsDate();
    // The span ends at the projected death date, not at the recorded one.
    const QDateTime end = person->projectedDeathDateAsDate();
    HistoryDatabase* database = HistoryDatabase::sharedHistoryDatabase();
    // Without both ends there is no lifetime to search. The test for the database also protects
    // historyCategories, which uses it without checking.
    if (!birth.isValid() || !end.isValid() || !database)
        return html;
    std::optional<QList<HistoryEvent*>> events =
        database->eventsBetweenDate(birth, end, historyCategories(description, database));
    // No result and an empty result are treated alike: the heading stays and the table is left
    // out.
    if (!events || events->isEmpty())
        return html;
    // Sorted by the attribute made for sorting, since the dates shown below are texts.
    std::stable_sort(events->begin(), events->end(), [](const HistoryEvent* a, const HistoryEvent* b) {
        const int byDate = ReportSorting::compareDates(a->value(QStringLiteral("dateForSorting")).toDateTime(),
                                                       b->value(QStringLiteral("dateForSorting")).toDateTime());
        return byDate != 0 ? byDate < 0 : ReportSorting::compareStoreOrder(a, b) < 0;
    });

    // This header is put together cell by cell because the age label comes from the Common table,
    // which headRow does not look into.
    html += kDataTable + QStringLiteral("<tr>") + headCell(personReportString(QStringLiteral("_PersonReportGenerator_Date"))) +
            headCell(coreString(QStringLiteral("_Common_Age"), QStringLiteral("Common"))) +
            headCell(personReportString(QStringLiteral("_PersonReportGenerator_HistoryEventType"))) +
            headCell(personReportString(QStringLiteral("_PersonReportGenerator_HistoryCategoryType"))) + QStringLiteral("</tr>");
    // A pattern used for both dates; arg returns a new string and leaves it unchanged. The nowrap
    // style keeps a date in one piece, so that a narrow column can break only beside the dash.
    const QString span = QStringLiteral("<span style=\"white-space:nowrap;\">%1</span>");
    for (const HistoryEvent* event : *events) {
        const QString start = htmlEscaped(HistoryEvent::reformattedDateStringFromString(event->startDateString()));
        QString dates = span.arg(start);
        // An event whose start and end are equal shows one date. With "1914" and "1918" the cell
        // reads "1914 - 1918". The stored texts are compared, not the reformatted ones.
        if (event->startDateString() != event->endDateString())
            dates += QStringLiteral(" - ") + span.arg(htmlEscaped(HistoryEvent::reformattedDateStringFromString(event->endDateString())));
        const HistoryCategory* category = event->historyCategory();
        html += QStringLiteral("<tr>") + dataCell(dates);
        // The age is counted from the person's birth and kept on one line.
        html += QStringLiteral("<td nowrap contentEditable>") + htmlEscaped(event->ageSinceDateAsString(birth)) + QStringLiteral("</td>");
        html += QStringLiteral("<td contentEditable style=\"font-weight:bold\">") + htmlEscaped(event->localizedTitle()) +
                QStringLiteral("</td>");
        // An event without a category gets an empty cell, so the row keeps its four columns.
        html += dataCell(category ? htmlEscaped(category->localizedName()) : QString()) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}
