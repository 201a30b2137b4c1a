/*
 * Builds the site's source pages, its statistics page and the history section of a person's page
 * as HTML text. Each page follows one order: newPageString() clears the shared page string, the
 * header goes in, the body is appended piece by piece, then the footer, and
 * writePageStringToFile() stores the result. The helpers that append fragments work on whatever
 * page is open, so they belong between those calls. Two results are kept for the whole run and
 * shared between pages: escaped person names and the prepared history rows. The history table is
 * handed over as a deferred job that carries its own data.
 */
#include "website/classic/WebSiteExport.h"

#include "model/DateParser.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "model/HistoryEvent.h"
#include "model/Person.h"
#include "model/Source.h"
#include "model/SourceContainer.h"
#include "model/SourceRelation.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------------
// PersonNames

QString WebSiteExport::htmlPersonNameWithGenderSymbol(const Person* person, const QString& relativePath) const
{
    // A missing person gives an empty string, so callers get neither an icon nor a stray space.
    if (!person)
        return {};
    // Names recur on many pages (relatives, events, families): each is escaped once per run.
    auto name = m_nameHtml.find(person);
    // The cache is keyed by the person's address, so a name changed after its first use would
    // still appear in its old form for the rest of the run. On a miss, emplace() returns a pair
    // whose first part is the iterator to the new entry, so the code below can use the iterator in
    // both cases.
    if (name == m_nameHtml.end())
        name = m_nameHtml.emplace(person, html(person->fullName())).first;
    // The icon path is worked out on each call and not cached with the name, because it depends on
    // how deep the calling page lies: the same person needs another relativePath from a page in a
    // subfolder.
    const QString icon = genderIconPathForPerson(person, relativePath);
    QString text;
    // The fixed markup takes 10 + 44 = 54 characters, so 64 plus the two variable parts holds the
    // whole text in one allocation.
    text.reserve(64 + icon.size() + name->second.size());
    // Markup literals here write ^ in the places where HTML has attribute quotes. New markup
    // should keep to the same form.
    text += QLatin1String("<img src=^");
    text += icon;
    text += QLatin1String("^ align=^absmiddle^ border=^0^ alt=^^>&nbsp;");
    text += name->second;
    return text;
}

// ---------------------------------------------------------------------------------------------------------------
// Sources list and pages

void WebSiteExport::createSourcesPage()
{
    newPageString();
    const QString title = localizedStringForKey(QStringLiteral("_WebSiteExport_SourcesListLinkTitle"));
    addHeaderWithTitleToPageString(title, QString());
    appendToPageString(QStringLiteral("<div class=^headlinediv^>"), true, 2);
    appendToPageString(title, true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);
    appendToPageString(QStringLiteral("<table cellspacing=^0^ cellpadding=^5^ class=^formattedtable^ style=^margin-top:25px^>"),
                       true, 2);
    appendToPageString(QStringLiteral("<tr>"), true, 3);
    // Two empty heading cells stand above the icon columns for media and notes, so each row below
    // must write four cells: two for icons, then title and date.
    for (int i = 0; i < 2; ++i) {
        appendToPageString(QStringLiteral("<th width=^20px^ valign=^top^>"), true, 4);
        appendToPageString(QStringLiteral("</th>"), true, 4);
    }
    for (const char* key : {"_Source_Title", "_Common_Date"}) {
        appendToPageString(QStringLiteral("<th valign=^top^>"), true, 4);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 5);
        appendToPageString(QStringLiteral("</th>"), true, 4);
    }
    appendToPageString(QStringLiteral("</tr>"), true, 3);

    // A copy is taken on purpose: sorting it leaves the list that sourcesToExport() hands to other
    // callers in its own order.
    QList<ManagedObject*> sources = sourcesToExport();
    // The sort is stable, so sources with equal titles stay in export order. QString::compare() is
    // case-sensitive here and goes by character code, which puts "Zeta" before "alpha".
    std::stable_sort(sources.begin(), sources.end(), [](const ManagedObject* a, const ManagedObject* b) {
        return QString::compare(static_cast<const Source*>(a)->title(), static_cast<const Source*>(b)->title()) < 0;
    });
    const bool media = intValue(QStringLiteral("exportMedia")) != 0;
    for (const ManagedObject* object : std::as_const(sources)) {
        const auto* source = static_cast<const Source*>(object);
        appendToPageString(QStringLiteral("<tr>"), true, 3);
        appendToPageString(QStringLiteral("<td>"), true, 4);
        // The condition covers the icon alone. The cell around it is written either way, or the
        // title and date would slide one column to the left.
        if (media && source->hasMedia())
            appendToPageString(imageMarkup(QStringLiteral("HasMediaIcon.png")), true, 5);
        appendToPageString(QStringLiteral("</td>"), true, 4);
        appendToPageString(QStringLiteral("<td>"), true, 4);
        if (source->hasNote())
            appendToPageString(imageMarkup(QStringLiteral("HasNoteIcon.png")), true, 5);
        appendToPageString(QStringLiteral("</td>"), true, 4);
        appendToPageString(QStringLiteral("<td>"), true, 4);
        // The list lies in the site's root folder, so the path is used as it is. Pages inside a
        // subfolder have to put "../" in front of the same path.
        appendToPageString(QStringLiteral("<a href=^%1^>").arg(pathToPageForSource(source)), true, 5);
        appendToPageString(html(source->title()), true, 6);
        appendToPageString(QStringLiteral("</a>"), true, 5);
        appendToPageString(QStringLiteral("</td>"), true, 4);
        appendToPageString(QStringLiteral("<td>"), true, 4);
        appendToPageString(html(source->value(QStringLiteral("date")).toString()), true, 5);
        appendToPageString(QStringLiteral("</td>"), true, 4);
        appendToPageString(QStringLiteral("</tr>"), true, 3);
    }
    appendToPageString(QStringLiteral("</table>"), true, 2);
    addFooterToPageString();
    writePageStringToFile(QStringLiteral("sources.html"));
}

void WebSiteExport::createAllSourcePages()
{
    const QList<ManagedObject*>& sources = sourcesToExport();
    // The failure state is tested before each page, so the first error ends the loop and the
    // remaining sources are not attempted.
    for (qsizetype i = 0; i < sources.size() && !failed(); ++i) {
        createPageForSource(static_cast<Source*>(sources.at(i)));
        // Progress is reported after the pages with index 0, 20, 40 and so on. With 45 sources
        // there are three reports, the last one saying 40 of 45.
        if (i % 20 == 0)
            setProgressText(QStringLiteral("_WebSiteExport_ProgressText_Sources"), i, sources.size());
    }
}

// Writes one source's page into the "sources" folder: a table of its attributes, then the objects
// that cite it, its text, its media and its notes. Since the page lies one level below the root,
// the header, the media and the links to other pages are given "../".
void WebSiteExport::createPageForSource(Source* source)
{
    // The folder has to be there before the page is written. If it cannot be made, the method
    // returns before it touches the page string.
    if (!createFolder(QStringLiteral("sources")))
        return;
    newPageString();
    const QString description = html(source->objectDescription());
    addHeaderWithTitleToPageString(description, QStringLiteral("../"));
    appendToPageString(QStringLiteral("<h1>"), true, 2);
    appendToPageString(description, true, 3);
    appendToPageString(QStringLiteral("</h1>"), true, 2);
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 3);
    // Each pair joins the localization key of a label with the name of the attribute shown beside
    // it. A further attribute needs just another pair. An attribute without a value still gets its
    // row, with an empty cell.
    const std::pair<const char*, const char*> rows[] = {
        {"_Source_Title", "title"},         {"_Source_Abbreviation", "abbreviation"},
        {"_Source_Agency", "agency"},       {"_Source_Author", "author"},
        {"_Source_Place", "place"},         {"_Source_Publication", "publication"},
        {"_Source_ReferenceNumber", "referenceNumber"}, {"_Source_ReferenceType", "referenceType"},
    };
    // The width is set on the first heading cell alone, as one cell is enough to size the column
    // of the table.
    bool first = true;
    for (const auto& [label, attribute] : rows) {
        appendToPageString(QStringLiteral("<tr>"), true, 4);
        appendToPageString(first ? QStringLiteral("<th style=^width:200px;^>") : QStringLiteral("<th>"), true, 5);
        appendToPageString(localizedStringForKey(QLatin1String(label)), true, 6);
        appendToPageString(QStringLiteral("</th>"), true, 5);
        appendToPageString(QStringLiteral("<td>"), true, 5);
        appendToPageString(html(source->value(QLatin1String(attribute)).toString()), true, 6);
        appendToPageString(QStringLiteral("</td>"), true, 5);
        appendToPageString(QStringLiteral("</tr>"), true, 4);
        first = false;
    }
    appendToPageString(QStringLiteral("</table>"), true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    // The four sections from here on are written for each source, with their headline, even when
    // there is nothing to put in them.
    appendToPageString(QStringLiteral("<h2>"), true, 2);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_ObjectsWithThisSource")), true, 3);
    appendToPageString(QStringLiteral("</h2>"), true, 2);
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    QList<ManagedObject*> relations = source->toMany(QStringLiteral("sourceRelations"));
    // The relations are put in primary key order so that the page does not depend on the order in
    // which the store returns them.
    std::sort(relations.begin(), relations.end(),
              [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey() < b->primaryKey(); });
    for (const ManagedObject* relation : std::as_const(relations))
        appendHTMLForObjectWithThisSource(relation->toOne(QStringLiteral("sourceContainer")));
    appendToPageString(QStringLiteral("</div>"), true, 2);

    appendToPageString(QStringLiteral("<h2>"), true, 2);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_TextHeadline")), true, 3);
    appendToPageString(QStringLiteral("</h2>"), true, 2);
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendToPageString(htmlWithBreaks(source->value(QStringLiteral("text")).toString()), true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    appendToPageString(QStringLiteral("<h2>"), true, 2);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_MediaHeadline")), true, 3);
    appendToPageString(QStringLiteral("</h2>"), true, 2);
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    addMediaContainer(source, QStringLiteral("../"));
    appendToPageString(QStringLiteral("</div>"), true, 2);

    appendToPageString(QStringLiteral("<h2>"), true, 2);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_NoteHeadline")), true, 3);
    appendToPageString(QStringLiteral("</h2>"), true, 2);
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendNotesForObject(source);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    addFooterToPageString();
    writePageStringToFile(pathToPageForSource(source));
}

// Appends a link to an object that cites the source, choosing page and text by the object's actual
// class. The links start with "../", so the method fits pages one folder below the root. A null
// object or one of another class passes through every cast without a match and leaves an empty
// div.
void WebSiteExport::appendHTMLForObjectWithThisSource(const ManagedObject* object)
{
    appendToPageString(QStringLiteral("<div style=^margin-bottom:10px;^>"), true, 3);
    if (const auto* person = dynamic_cast<const Person*>(object)) {
        appendToPageString(QStringLiteral("<a href=^../%1^>").arg(pathToPageForPerson(person)), true, 4);
        appendToPageString(htmlPersonNameWithGenderSymbol(person, QStringLiteral("../")), true, 5);
        appendToPageString(QStringLiteral("</a>"), true, 4);
    } else if (const auto* family = dynamic_cast<const Family*>(object)) {
        appendToPageString(QStringLiteral("<a href=^../%1^>").arg(pathToPageForFamily(family)), true, 4);
        appendToPageString(html(family->familyName()), true, 5);
        appendToPageString(QStringLiteral("</a>"), true, 4);
    } else if (const auto* event = dynamic_cast<const Event*>(object)) {
        appendToPageString(QStringLiteral("<a href=^../%1^>").arg(pathToPageForEvent(event)), true, 4);
        // A hidden event is still linked, but shows just its type; its full description would give
        // away the details that are meant to stay hidden.
        appendToPageString(html(isEventHidden(event) ? typeStringForEvent(event) : event->objectDescription()), true, 5);
        appendToPageString(QStringLiteral("</a>"), true, 4);
    }
    appendToPageString(QStringLiteral("</div>"), true, 3);
}

// The opposite direction to the method above: it lists the sources an object cites. The caller
// passes rootPath, the way from its page back to the root, because objects of different kinds have
// pages at different depths.
void WebSiteExport::appendSourcesOfObject(const SourceContainer* object, const QString& rootPath)
{
    // mayHaveRelated() is asked first, so an object known to have no source relations costs
    // neither the fetch nor the sort.
    if (!object || !mayHaveRelated(object, QStringLiteral("sourceRelations")))
        return;
    QList<SourceRelation*> relations = object->sourceRelations();
    std::sort(relations.begin(), relations.end(),
              [](const SourceRelation* a, const SourceRelation* b) { return a->primaryKey() < b->primaryKey(); });
    for (const SourceRelation* relation : std::as_const(relations)) {
        // A relation can lack its source. It is skipped, as there would be neither a page to link
        // to nor a title to show.
        const Source* source = relation->source();
        if (!source)
            continue;
        // Both values are passed in one arg() call, which replaces them in a single pass. With two
        // chained calls, a "%2" inside the first value would be taken for a placeholder.
        appendToPageString(QStringLiteral("<div style=^margin-bottom:10px;^><a href=^%1%2^>")
                               .arg(rootPath, pathToPageForSource(source)),
                           true, 3);
        appendToPageString(html(source->title()), true, 4);
        appendToPageString(QStringLiteral("</a></div>"), true, 3);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Statistics

void WebSiteExport::createStatisticsPage()
{
    newPageString();
    const QString title = localizedStringForKey(QStringLiteral("_WebSiteExport_StatisticsPageLinkTitle"));
    addHeaderWithTitleToPageString(title, QString());
    appendToPageString(QStringLiteral("<div class=^headlinediv^>"), true, 2);
    appendToPageString(title, true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);
    appendToPageString(QStringLiteral("<p><div class=^subsection^>"), true, 2);
    appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 3);
    // The heading cell spans both columns of the table, the label and the value, and so separates
    // the groups of rows.
    auto headerCell = [this](const char* key) {
        appendToPageString(QStringLiteral("<th colspan=^2^style=^width:200px;^>"), true, 4);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 5);
        appendToPageString(QStringLiteral("</th>"), true, 4);
    };
    // With th set, the label becomes a heading cell for a main figure; without it, a plain cell
    // for a part of the figure above. The key is localized here, but the value is inserted as it
    // comes, so callers must escape any text that is not a plain number.
    auto row = [this](bool th, const QString& key, const QString& value) {
        appendToPageString(QStringLiteral("<tr>"), true, 4);
        appendToPageString(th ? QStringLiteral("<th style=^width:200px;^>") : QStringLiteral("<td style=^width:200px;^>"),
                           true, 5);
        appendToPageString(localizedStringForKey(key), true, 6);
        appendToPageString(th ? QStringLiteral("</th>") : QStringLiteral("</td>"), true, 5);
        appendToPageString(QStringLiteral("<td>"), true, 5);
        appendToPageString(value, true, 6);
        appendToPageString(QStringLiteral("</td>"), true, 5);
        appendToPageString(QStringLiteral("</tr>"), true, 4);
    };
    headerCell("_WebSiteExport_StatisticsCount");
    row(true, QStringLiteral("_WebSiteExport_StatisticsPersonCount"), QString::number(countOf(QStringLiteral("Person"))));
    // Persons without a value for isFemale are counted in this row through the second condition,
    // so this row and the next add up to the total. Of 10 persons, 4 with the value 1 and 1
    // without any, it shows 6 and the next row 4.
    row(false, QStringLiteral("_WebSiteExport_StatisticsMalePersonCount"),
        QString::number(countOf(QStringLiteral("Person"), QStringLiteral("isFemale != 1 OR isFemale == NULL"))));
    row(false, QStringLiteral("_WebSiteExport_StatisticsFemalePersonCount"),
        QString::number(countOf(QStringLiteral("Person"), QStringLiteral("isFemale == 1"))));
    row(true, QStringLiteral("_WebSiteExport_StatisticsFamilyCount"), QString::number(countOf(QStringLiteral("Family"))));
    row(true, QStringLiteral("_WebSiteExport_StatisticsPersonEventCount"),
        QString::number(countOf(QStringLiteral("PersonEvent"))));
    row(true, QStringLiteral("_WebSiteExport_StatisticsFamilyEventCount"),
        QString::number(countOf(QStringLiteral("FamilyEvent"))));

    headerCell("_WebSiteExport_StatisticsDateRange");
    // The text is kept beside the parsed date: the dates are used to compare, the texts are what
    // the page shows, in the form in which they were entered.
    QString earliestText, latestText;
    QDateTime earliest, latest;
    // Fetch order: the export list, ordered by object ID.
    const QList<ManagedObject*> events = eventsToExport();
    for (const ManagedObject* object : events) {
        const QString text = static_cast<const Event*>(object)->date();
        if (text.trimmed().isEmpty())
            continue;
        // Text that does not parse to a valid date is left out of the range, so one unreadable
        // entry cannot become the earliest or latest date.
        const QDateTime date = DateParser::dateFromString(text);
        if (!date.isValid())
            continue;
        // The first valid date sets both ends, as neither is valid yet. Later ones must be
        // strictly earlier or later, so among events with the same date the text of the first in
        // the list stays.
        if (!earliest.isValid() || date < earliest) {
            earliest = date;
            earliestText = text;
        }
        if (!latest.isValid() || date > latest) {
            latest = date;
            latestText = text;
        }
    }
    // Both ends are set by the same first event, so they are valid together or not at all. Without
    // any usable date the group keeps its heading but has no rows.
    if (earliest.isValid() && latest.isValid()) {
        row(true, QStringLiteral("_WebSiteExport_StatisticsEarliestDate"), html(earliestText));
        row(true, QStringLiteral("_WebSiteExport_StatisticsLatestDate"), html(latestText));
    }
    appendToPageString(QStringLiteral("</table>"), true, 3);
    appendToPageString(QStringLiteral("</div></p>"), true, 2);
    addFooterToPageString();
    writePageStringToFile(QStringLiteral("statistics.html"));
}

// ---------------------------------------------------------------------------------------------------------------
// History

// The store's query for the events of a life, answered from the events read once per run: a site asks
// it for every person.
WebSiteExport::HistoryRow WebSiteExport::historyRowOf(const HistoryEvent* event) const
{
    // The row holds each date twice: as milliseconds for the quick range test made for every
    // person, and as QDateTime for working out ages.
    const QDateTime from = event->startDate(), to = event->endDate();
    const HistoryCategory* category = event->historyCategory();
    // An invalid date is stored as 0, the same number as the start of 1970 in UTC, so the number
    // alone cannot tell a missing date. The texts are escaped here once, which lets the table
    // insert them directly.
    return HistoryRow{from.isValid() ? from.toMSecsSinceEpoch() : 0,
                      to.isValid() ? to.toMSecsSinceEpoch() : 0,
                      from,
                      to,
                      event->endDateString() == QLatin1String("NOW"),
                      html(event->dateString()),
                      html(localizedStringForKey(event->title())),
                      safeWebLink(event->completeLink()),
                      category ? html(localizedStringForKey(category->name())) : QString(),
                      event->value(QStringLiteral("dateForSorting")).toDateTime(),
                      event->primaryKey()};
}

namespace {

// Orders rows by their sort date and, where that is equal, by primary key, so that rows with the
// same date come out in the same order each time.
bool historyRowBefore(const WebSiteExport::HistoryRow& a, const WebSiteExport::HistoryRow& b)
{
    if (a.sortDate != b.sortDate)
        return a.sortDate < b.sortDate;
    return a.primaryKey < b.primaryKey;
}

// As the history event's own age text: years from `birth` to the event's start and end, negative
// ones in brackets, one figure when both agree; an end of "NOW" has no age.
QString historyAge(const WebSiteExport::HistoryRow& row, const QDateTime& birth)
{
    // A year counts as 365 days, without leap days, so ages run slightly high: 40 calendar years
    // with 10 leap days are 14610 days, which gives 40.03.
    constexpr double SecondsPerYear = 60.0 * 60.0 * 24.0 * 365.0;
    // Without a valid birth or start the age is 0. An event that began before the birth gives a
    // negative number: from 1 January 1900 back to 1 January 1890 is -3652 days, or about -10.01.
    const double atStart = birth.isValid() && row.start.isValid() ? double(birth.secsTo(row.start)) / SecondsPerYear : 0;
    const double atEnd =
        birth.isValid() && row.end.isValid() && !row.endIsNow ? double(birth.secsTo(row.end)) / SecondsPerYear : 0;
    return HistoryEvent::joinAgeTexts(HistoryEvent::formatAgeDouble(atStart), HistoryEvent::formatAgeDouble(atEnd));
}

} // namespace

// Appends the history events that overlap the period from start to end. The start also serves as
// the birth date for the age column. Without a history database nothing is written; with one but
// without two valid dates, the headline stands alone.
void WebSiteExport::appendHistoryWithStartDate(const QDateTime& start, const QDateTime& end)
{
    HistoryDatabase* database = HistoryDatabase::sharedHistoryDatabase();
    if (!database)
        return;
    appendToPageString(QStringLiteral("<h2>"), true, 2);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_HistoryHeadline")), true, 3);
    appendToPageString(QStringLiteral("</h2>"), true, 2);
    if (!start.isValid() || !end.isValid())
        return;

    // The store's events are read once per run, sorted as the tables list them.
    if (!m_historyRowsRead) {
        // The flag is set before the fetch, not after its success, so a failed fetch is not
        // repeated for every person. In that case m_historyRows stays null and each call uses the
        // store's own query below.
        m_historyRowsRead = true;
        Error error;
        const QList<ManagedObject*> objects =
            database->managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("HistoryEvent")), &error);
        if (error.isNull()) {
            QList<HistoryRow> rows;
            rows.reserve(objects.size());
            for (ManagedObject* object : objects) {
                const auto* event = dynamic_cast<HistoryEvent*>(object);
                // A missing date matches no life.
                if (event && event->startDate().isValid() && event->endDate().isValid())
                    rows.append(historyRowOf(event));
            }
            std::stable_sort(rows.begin(), rows.end(), historyRowBefore);
            // The list is const and shared: deferred tables hold on to it by reference count
            // instead of copying the rows, and it must not change while they may still read it.
            m_historyRows = std::make_shared<const QList<HistoryRow>>(std::move(rows));
        }
    }
    std::shared_ptr<const QList<HistoryRow>> rows;
    qint64 from = 0, to = 0;
    // Rows from the kept list cover all periods and must be filtered for this one. Rows from the
    // store's query are already limited to it, so the filter is switched off there.
    bool filter = true;
    if (m_historyRows) {
        rows = m_historyRows;
        from = start.toMSecsSinceEpoch();
        to = end.toMSecsSinceEpoch();
    } else {
        QList<HistoryRow> own;
        // If the query fails, value_or() supplies an empty list and the table consists of its
        // heading row.
        for (const HistoryEvent* event : database->eventsBetweenDate(start, end).value_or(QList<HistoryEvent*>()))
            own.append(historyRowOf(event));
        std::stable_sort(own.begin(), own.end(), historyRowBefore);
        rows = std::make_shared<const QList<HistoryRow>>(std::move(own));
        filter = false;
    }
    // The headings are localized now, while this object is at hand; the deferred job receives
    // finished strings.
    QStringList heads;
    for (const char* key : {"_Common_Date", "_Common_Age", "_WebSiteExport_HistoryEventType", "_WebSiteExport_HistoryCategoryType"})
        heads.append(localizedStringForKey(QLatin1String(key)));

    // The table is written with the page, on a worker when there are any.
    appendDeferredToPageString(
        [rows, heads, start, from, to, filter] {
            // The job may run after this method has returned, so everything it needs is captured
            // by value and the exporter itself is not captured. Code added here must not use its
            // members. The text is built with its tabs already in place.
            QString text;
            const auto add = [&text](const QString& piece, int tabLevel) { appendFormattedText(text, piece, true, tabLevel, true); };
            add(QStringLiteral("<div class=^subsection^>"), 2);
            add(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), 3);
            add(QStringLiteral("<tr>"), 4);
            for (const QString& head : heads) {
                add(QStringLiteral("<th>"), 5);
                add(head, 6);
                add(QStringLiteral("</th>"), 5);
            }
            add(QStringLiteral("</tr>"), 4);
            // Take a period from 1850 to 1900. An event from 1840 to 1860 holds the start, one
            // from 1890 to 1910 holds the end, and one from 1860 to 1870 lies within, so all three
            // are listed; one from 1800 to 1810 meets no condition. The bounds are inclusive, so
            // an event ending exactly at the start counts.
            for (const HistoryRow& row : *rows) {
                // As the store's query: the event holds the start, holds the end, or lies within.
                if (filter && !((row.from <= from && row.to >= from) || (row.from <= to && row.to >= to)
                                || (row.from >= from && row.to <= to)))
                    continue;
                add(QStringLiteral("<tr>"), 4);
                add(QStringLiteral("<td nowrap>"), 5);
                add(row.date, 6);
                add(QStringLiteral("</td>"), 5);
                add(QStringLiteral("<td nowrap>"), 5);
                // The age depends on the person, so it is the one cell worked out and escaped here
                // instead of being taken from the prepared row.
                add(html(historyAge(row, start)), 6);
                add(QStringLiteral("</td>"), 5);
                add(QStringLiteral("<td style=^font-weight:bold^>"), 5);
                // An empty link means there is nothing to point to, and the title is written as
                // plain text.
                if (row.link.isEmpty()) {
                    add(row.title, 6);
                } else {
                    add(QStringLiteral("<a target=^_blank^ href=^%1^>").arg(row.link), 6);
                    add(row.title, 7);
                    add(QStringLiteral("</a>"), 6);
                }
                add(QStringLiteral("</td>"), 5);
                add(QStringLiteral("<td>"), 5);
                add(row.category, 6);
                add(QStringLiteral("</td>"), 5);
                add(QStringLiteral("</tr>"), 4);
            }
            add(QStringLiteral("</table>"), 3);
            add(QStringLiteral("</div>"), 2);
            return text;
        },
        false, 0);
}
