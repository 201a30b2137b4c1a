/*
 * Writes the list of families, families.html, and one page for each exported family. Every page
 * goes through the one page buffer of the exporter: newPageString() starts it, header, body and
 * footer are appended in the order they appear, and writePageStringToFile() hands it over, so one
 * page must be finished before the next begins. In markup "^" stands for a double quote, while
 * names and dates pass through html() first, which keeps a "^" of their own apart. The list and
 * the family page both take the page path from pathToPageForFamily(), so link and file agree.
 */
#include "website/classic/WebSiteExport.h"

#include "website/classic/WebSiteExportSorting_p.h"

#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <algorithm>

// Collects and sorts the rows first, then runs over the same rows twice: once for the letter index
// above the table and once for the table, which sets the anchors.
void WebSiteExport::createFamiliesPage()
{
    // The last name is kept beside the family, so that the sort does not ask for it at each
    // comparison.
    struct Row
    {
        Family* family;
        QString lastName;
    };
    // The list and the family pages walk the children and events of every family: loaded together.
    context()->prefetchToMany(familiesToExport(), QStringLiteral("childRelations"));
    context()->prefetchToMany(familiesToExport(), QStringLiteral("events"));
    std::vector<Row> rows;
    rows.reserve(std::size_t(familiesToExport().size()));
    // The cast is unchecked: the export list must hold nothing but Family objects.
    for (ManagedObject* object : familiesToExport()) {
        auto* family = static_cast<Family*>(object);
        rows.push_back({family, family->familyLastName()});
    }
    // Case-insensitive, not localized; equal names keep the export list's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Null names go first. QString::compare() alone takes a null and an empty string for
        // equal, and the two would mix.
        if (a.lastName.isNull() != b.lastName.isNull())
            return a.lastName.isNull();
        return QString::compare(a.lastName, b.lastName, Qt::CaseInsensitive) < 0;
    });

    clearProgressText();
    newPageString();
    const QString title = localizedStringForKey(QStringLiteral("_WebSiteExport_FamiliesListLinkTitle"));
    addHeaderWithTitleToPageString(title, QString());
    appendToPageString(QStringLiteral("<div class=^headlinediv^>"), true, 2);
    appendToPageString(title, true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    // A family without partners and children gets no row. Index and table use this one test, so a
    // name that only such a family has does not reach the index either.
    auto isEmptyFamily = [](const Family* family) {
        return !family->man() && !family->woman() && family->childRelations().isEmpty();
    };
    QStringList names;
    for (const Row& row : rows) {
        if (!isEmptyFamily(row.family))
            names.append(row.lastName);
    }
    appendLetterIndex(names);

    appendToPageString(QStringLiteral("<table cellspacing=^0^ cellpadding=^5^ class=^formattedtable^>"), true, 2);
    appendToPageString(QStringLiteral("<tr style=^font-weight:bold^>"), true, 3);
    // Three narrow columns without a heading, for the media, note and bookmark icons. With the
    // four titled columns below they make the seven that the separator row spans.
    for (int i = 0; i < 3; ++i) {
        appendToPageString(QStringLiteral("<th width=^20px^ valign=^top^>"), true, 4);
        appendToPageString(QStringLiteral("</th>"), true, 4);
    }
    for (const char* key : {"_WebSiteExport_FamiliesListFamilyNameHeader", "_WebSiteExport_FamiliesListFamilyManNameHeader",
                            "_WebSiteExport_FamiliesListFamilyWomanNameHeader",
                            "_WebSiteExport_FamiliesListFamilyChildNameHeader"}) {
        appendToPageString(QStringLiteral("<th valign=^top^>"), true, 4);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 5);
        appendToPageString(QStringLiteral("</th>"), true, 4);
    }
    appendToPageString(QStringLiteral("</tr>"), true, 3);

    const bool media = intValue(QStringLiteral("exportMedia")) != 0;
    QString group;
    bool hasGroup = false;
    QSet<QString> anchors;
    // Gives an empty string for a missing partner, and the cell then stays blank. The name becomes
    // a link only when the person is part of the export; otherwise there is no page to point to.
    auto partnerCell = [this](const Person* partner) {
        QString cell;
        if (!partner)
            return cell;
        cell += QStringLiteral("<img border=^0^ src=^%1^ align=^absmiddle^ alt=^^>").arg(genderIconPathForPerson(partner, {}));
        const bool linked = isPersonExported(partner);
        if (linked)
            cell += QStringLiteral("<a href=^%1^>").arg(pathToPageForPerson(partner));
        cell += html(partner->fullName());
        if (linked)
            cell += QStringLiteral("</a>");
        return cell;
    };
    for (const Row& row : rows) {
        const Family* family = row.family;
        if (isEmptyFamily(family))
            continue;
        // Starts a new group when the name changes. This comparison respects case although the
        // sort does not: "Meyer", "MEYER", "Meyer" stand next to each other and give three
        // separator rows. Families with a null name come first and stand above all separators.
        if (!row.lastName.isNull() && (!hasGroup || row.lastName != group)) {
            group = row.lastName;
            hasGroup = true;
            appendToPageString(QStringLiteral("<tr>"), true, 3);
            appendToPageString(QStringLiteral("<td colspan=^7^ class=^formattedtableseperator^>"), true, 4);
            const QString upper = row.lastName.toUpper();
            // The first character of the upper-case name, two units long when it is a surrogate
            // pair, since half a pair is no character. "von Berg" gives "V".
            const QString letter = upper.isEmpty() ? QString() : upper.left(upper.at(0).isHighSurrogate() ? 2 : 1);
            // Each letter gets its anchor once, at the first group that has it; a second one of
            // the same name would be ambiguous as a link target.
            if (!letter.isEmpty() && !anchors.contains(letter)) {
                anchors.insert(letter);
                appendToPageString(QStringLiteral("<a name=^%1^></a>").arg(html(letter)), false, 5);
            }
            appendToPageString(html(row.lastName), true, 5);
            appendToPageString(QStringLiteral("</td>"), true, 4);
            appendToPageString(QStringLiteral("</tr>"), true, 3);
        }
        appendToPageString(QStringLiteral("<tr>"), true, 3);
        // Empty content adds nothing, but the opening and closing tags are still written, so the
        // columns stay aligned.
        auto cell = [this](const QString& open, const QString& content) {
            appendToPageString(open, true, 4);
            appendToPageString(content, true, 5);
            appendToPageString(QStringLiteral("</td>"), true, 4);
        };
        const QString icon = QStringLiteral("<td width=^20px^>");
        // The conditions run from left to right: the family is asked for its media only if the
        // option is on and mayHaveRelated() does not rule them out.
        cell(icon, media && mayHaveRelated(family, QStringLiteral("mediaRelations")) && family->hasMedia()
                       ? imageMarkup(QStringLiteral("HasMediaIcon.png"))
                       : QString());
        cell(icon, mayHaveRelated(family, QStringLiteral("notes")) && family->hasNote() ? imageMarkup(QStringLiteral("HasNoteIcon.png"))
                                                                                        : QString());
        cell(icon, family->isBookmarked() ? imageMarkup(QStringLiteral("IsBookmarkedIcon.png")) : QString());
        const QString top = QStringLiteral("<td valign=^top^>");
        // No "../" here: families.html lies in the root folder of the site, unlike the family
        // pages.
        cell(top, QStringLiteral("<a href=^%1^>").arg(pathToPageForFamily(family)) + html(family->familyName())
                      + QStringLiteral("</a>"));
        cell(top, partnerCell(family->man()));
        cell(top, partnerCell(family->woman()));
        QList<Person*> children = family->allChildsInFamily();
        // Sorts the list obtained here, with the same function as the family page, so both show
        // the children in the same order.
        WebSiteExportSorting::sortPersonsByBirthDate(children);
        QString childCell;
        for (const Person* child : std::as_const(children)) {
            childCell += QStringLiteral("<a href=^%1^>").arg(pathToPageForPerson(child))
                       + QStringLiteral("<img border=^0^ src=^%1^ align=^absmiddle^ alt=^^>").arg(genderIconPathForPerson(child, {}))
                       + html(child->fullName()) + QStringLiteral("</a><br />");
        }
        cell(top, childCell);
        appendToPageString(QStringLiteral("</tr>"), true, 3);
    }
    appendToPageString(QStringLiteral("</table>"), true, 2);
    addFooterToPageString();
    writePageStringToFile(QStringLiteral("families.html"));
}

// Stops at the first family after a failure, so a full disk, for example, does not lead to an
// attempt for each remaining family.
void WebSiteExport::createAllFamilyPages()
{
    const QList<ManagedObject*>& families = familiesToExport();
    for (qsizetype i = 0; i < families.size() && !failed(); ++i) {
        createPageForFamily(static_cast<Family*>(families.at(i)));
        // Reports progress after families 0, 100, 200 and so on, not after every page.
        if (i % 100 == 0)
            setProgressText(QStringLiteral("_WebSiteExport_ProgressText_Families"), i, families.size());
    }
}

// Builds one page from top to bottom: man, woman, children, events, media, notes, sources. The
// sections for persons are left out when there is nobody to show; the headings from the events on
// are always written.
void WebSiteExport::createPageForFamily(Family* family)
{
    // The page lies one folder below the root, so header, media and sources need this prefix to
    // reach files of the site.
    const QString root = QStringLiteral("../");
    // Checked before newPageString(), so that leaving here does not abandon a half-made page in
    // the buffer.
    if (!createFolder(QStringLiteral("families")))
        return;
    newPageString();
    // Escaped once and used for both title and headline. The header inserts its title as it is, so
    // the escaping has to happen here.
    const QString name = html(family->familyName());
    addHeaderWithTitleToPageString(name, root);
    appendToPageString(QStringLiteral("<h1>"), true, 2);
    appendToPageString(name, true, 3);
    appendToPageString(QStringLiteral("</h1>"), true, 2);

    auto heading = [this](const char* key) {
        appendToPageString(QStringLiteral("<h2>"), true, 2);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 3);
        appendToPageString(QStringLiteral("</h2>"), true, 2);
    };
    // A single partner is passed as a list of one, so that all three sections share the same table
    // code.
    auto personSection = [&](const char* key, const QList<Person*>& persons) {
        heading(key);
        appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
        startPersonTable();
        for (const Person* person : persons)
            appendPersonToPersonTable(person);
        closePersonTable();
        appendToPageString(QStringLiteral("</div>"), true, 2);
    };
    if (Person* man = family->man())
        personSection("_WebSiteExport_FamilyManHeadline", {man});
    if (Person* woman = family->woman())
        personSection("_WebSiteExport_FamilyWomanHeadline", {woman});
    QList<Person*> children = family->allChildsInFamily();
    if (!children.isEmpty()) {
        WebSiteExportSorting::sortPersonsByBirthDate(children);
        personSection("_WebSiteExport_FamilyChildHeadline", children);
    }

    heading("_WebSiteExport_FamilyEventsHeadline");
    QList<FamilyEvent*> events = family->events();
    if (!events.isEmpty()) {
        // Events with the same sorting value are ordered by primary key, so repeated exports list
        // them alike whatever order the relation returns.
        std::stable_sort(events.begin(), events.end(), [](const FamilyEvent* a, const FamilyEvent* b) {
            const float sa = a->naturalSortingOrder(), sb = b->naturalSortingOrder();
            return sa != sb ? sa < sb : a->primaryKey() < b->primaryKey();
        });
        appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
        appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 3);
        appendToPageString(QStringLiteral("<tr>"), true, 4);
        appendToPageString(QStringLiteral("<th>"), true, 5);
        appendToPageString(QStringLiteral("<b>%1</b>").arg(localizedStringForKey(QStringLiteral("_WebSiteExport_FamilyEventType"))),
                           true, 6);
        appendToPageString(QStringLiteral("</th>"), true, 5);
        for (const char* key : {"_Common_Date", "_Common_Place", "_Common_Country"}) {
            appendToPageString(QStringLiteral("<th>"), true, 5);
            appendToPageString(localizedStringForKey(QLatin1String(key)), true, 6);
            appendToPageString(QStringLiteral("</th>"), true, 5);
        }
        appendToPageString(QStringLiteral("</tr>"), true, 4);
        // Hidden events are not skipped: each one gets its call, with the decision passed along as
        // the last argument.
        for (const FamilyEvent* event : std::as_const(events))
            appendEventRow(event, true, isEventHidden(event));
        appendToPageString(QStringLiteral("</table>"), true, 3);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }

    heading("_WebSiteExport_MediaHeadline");
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    addMediaContainer(family, root);
    appendToPageString(QStringLiteral("</div>"), true, 2);
    heading("_WebSiteExport_NoteHeadline");
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendNotesForObject(family);
    appendToPageString(QStringLiteral("</div>"), true, 2);
    heading("_WebSiteExport_SourcesHeadline");
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendSourcesOfObject(family, root);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    addFooterToPageString();
    // The path is relative to the site root and therefore has no "../", although the links inside
    // the page do.
    writePageStringToFile(pathToPageForFamily(family));
}

// Opens the table and writes the five headings. Rows from appendPersonToPersonTable() must follow,
// then closePersonTable(); nothing checks this order.
void WebSiteExport::startPersonTable()
{
    appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 3);
    appendToPageString(QStringLiteral("<tr>"), true, 4);
    appendToPageString(QStringLiteral("<th>"), true, 5);
    appendToPageString(localizedStringForKey(QStringLiteral("_Common_Name")), true, 6);
    appendToPageString(QStringLiteral("</th>"), true, 5);
    for (const char* key : {"_WebSiteExport_HeaderBirthDate", "_WebSiteExport_HeaderBirthPlace",
                            "_WebSiteExport_HeaderDeathDate", "_WebSiteExport_HeaderDeathPlace"}) {
        appendToPageString(QStringLiteral("<th width=^150^>"), true, 5);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 6);
        appendToPageString(QStringLiteral("</th>"), true, 5);
    }
    appendToPageString(QStringLiteral("</tr>"), true, 4);
}

// Writes one row of five cells to match the headings of startPersonTable(). For a hidden person
// the four cells for dates and places stay blank, but they are still written to keep the columns
// in line.
void WebSiteExport::appendPersonToPersonTable(const Person* person)
{
    const bool hidden = isPersonHidden(person);
    auto cell = [this](const QString& content) {
        appendToPageString(QStringLiteral("<td>"), true, 5);
        appendToPageString(content, true, 6);
        appendToPageString(QStringLiteral("</td>"), true, 5);
    };
    appendToPageString(QStringLiteral("<tr>"), true, 4);
    // The content comes from personNameCell() as finished markup, so it is not escaped here; the
    // plain texts below are.
    cell(personNameCell(person));
    cell(hidden ? QString() : html(person->birthDate()));
    cell(hidden ? QString() : html(birthPlaceColumnText(person)));
    cell(hidden ? QString() : html(person->deathDate()));
    cell(hidden ? QString() : html(deathPlaceColumnText(person)));
    appendToPageString(QStringLiteral("</tr>"), true, 4);
}

// Ends what startPersonTable() opened; without it the following sections would end up inside the
// table.
void WebSiteExport::closePersonTable()
{
    appendToPageString(QStringLiteral("</table>"), true, 3);
}
