/*
 * Builds the list page of all exported persons and one detail page per person. Markup is gathered
 * piece by piece in one shared page string, from newPageString() to writePageStringToFile(), so a
 * page has to be written out before the next one begins. The literals carry "^" where HTML
 * attributes take their quotes. createAllPersonPages() first fills two shared stores, the measured
 * chart box texts and the kinship tables, partly on worker threads, and createPageForPerson() then
 * draws on them for each person. The small cell and column helpers decide what is linked and what
 * stays blank, so that rows keep the column count of their headers.
 */
#include "website/classic/WebSiteExport.h"

#include "website/classic/WebSiteExportCustomReportDataProvider.h"
#include "website/classic/WebSiteExportPersonChart.h"
#include "website/classic/WebSiteExportSorting_p.h"

#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "objectstore/ManagedObjectContext.h"
#include "reports/KinshipAnalyzerReportGenerator.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QSemaphore>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The index letter of a name: its first code point, upper-cased.
QString firstLetter(const QString& upperName)
{
    // An empty or null name gives a null string, which both users of this function take as "no
    // letter". Upper-casing is left to them; here the name is just cut.
    if (upperName.isEmpty())
        return {};
    // A character beyond the 16-bit range takes two UTF-16 units, and cutting after the first
    // would leave half a character in the link. The size check keeps a lone high surrogate from
    // asking for a second unit that is not there.
    const qsizetype length = upperName.at(0).isHighSurrogate() && upperName.size() > 1 ? 2 : 1;
    return upperName.left(length);
}

} // namespace

// The letter links of a list page: one per initial letter, in order of first appearance.
void WebSiteExport::appendLetterIndex(const QStringList& groupNames)
{
    appendToPageString(QStringLiteral("<div style=^text-align:center;margin:25px;^>"), true, 2);
    // A set rather than a comparison with the previous letter, because a localized order may mix
    // letters: names sorted as Abel, Ärger, Alt give A, Ä, A, and the second A must not produce
    // another link.
    QSet<QString> seen;
    for (const QString& name : groupNames) {
        const QString letter = firstLetter(name.toUpper());
        // Names without a letter, such as the null last names of the persons list, get no link.
        if (letter.isEmpty() || seen.contains(letter))
            continue;
        seen.insert(letter);
        // The letter is percent-encoded as UTF-8, so Ä becomes %C3%84, while the anchor it points
        // to holds the plain letter; browsers decode the fragment before they look for it. The
        // encoded form is pure ASCII, hence fromLatin1(). It may contain text that looks like a
        // place marker, so no further arg() should follow on the result.
        appendToPageString(QStringLiteral("<a href=^#%1^>").arg(html(QString::fromLatin1(QUrl::toPercentEncoding(letter)))),
                           false, 3);
        appendToPageString(html(letter), false);
        appendToPageString(QStringLiteral("</a>"), false);
        appendToPageString(QStringLiteral(" "), false);
    }
    appendToPageString(QStringLiteral("</div>"), true, 2);
}

// Returns finished markup, so callers must not pass it through html() again. The "../" prefixes
// fit pages that lie one folder below the root, such as those in persons/; the list page at the
// root builds its own links.
QString WebSiteExport::personNameCell(const Person* person) const
{
    // A null father, mother or partner becomes an empty cell, which keeps the remaining columns of
    // the row in place.
    if (!person)
        return {};
    const bool linked = isPersonExported(person);
    QString cell;
    // A person outside the export has no page to link to, so the name stands as plain text. The
    // closing tag below depends on the same flag.
    if (linked)
        cell += QStringLiteral("<a href=^../%1^>").arg(pathToPageForPerson(person));
    cell += htmlPersonNameWithGenderSymbol(person, QStringLiteral("../"));
    if (linked)
        cell += QStringLiteral("</a>");
    return cell;
}

// Sorts all persons first, then writes the letter index and the table from the same rows. Both
// take their letters from firstLetter() on the upper-cased last name, which is what makes the
// index links meet the anchors in the table.
void WebSiteExport::createPersonsPage()
{
    // Collation keys once per person: a localized, case-insensitive order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Row
    {
        // The pointer is borrowed from the export list. The other fields are copies made once, so
        // that the many comparisons of the sort do not have to go back to the person.
        Person* person;
        QString lastName;
        QCollatorSortKey lastKey;
        QCollatorSortKey firstKey;
        QDateTime birth;
    };
    std::vector<Row> rows;
    // Reserved rather than resized, as a QCollatorSortKey cannot be default-constructed; rows are
    // added complete.
    rows.reserve(std::size_t(personsToExport().size()));
    for (ManagedObject* object : personsToExport()) {
        auto* person = static_cast<Person*>(object);
        const QString last = person->trimmedLastName();
        rows.push_back({person, last, collator.sortKey(last), collator.sortKey(person->firstName()),
                        person->birthDateAsDate()});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Persons with a null last name must come first: they get no group row in the table, and
        // anywhere else they would appear under the name of the group before them.
        if (a.lastName.isNull() != b.lastName.isNull())
            return a.lastName.isNull();
        int c = a.lastKey.compare(b.lastKey);
        if (c != 0)
            return c < 0;
        c = a.firstKey.compare(b.firstKey);
        if (c != 0)
            return c < 0;
        // Undated births come before dated ones. Settling validity first means that the date
        // comparison below meets two valid dates or two invalid ones.
        if (a.birth.isValid() != b.birth.isValid())
            return !a.birth.isValid();
        if (a.birth != b.birth)
            return a.birth < b.birth;
        // std::sort does not keep the order of equal elements. The key settles full ties, so two
        // persons with the same names and birth date come out in the same order on each export.
        return a.person->primaryKey() < b.person->primaryKey();
    });

    clearProgressText();
    newPageString();
    const QString title = localizedStringForKey(QStringLiteral("_WebSiteExport_PersonsListLinkTitle"));
    addHeaderWithTitleToPageString(title, QString());
    appendToPageString(QStringLiteral("<div class=^headlinediv^>"), true, 2);
    appendToPageString(title, true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    QStringList names;
    // One entry per person, repeated and null names included; appendLetterIndex() drops what it
    // does not need.
    for (const Row& row : rows)
        names.append(row.lastName);
    appendLetterIndex(names);

    appendToPageString(QStringLiteral("<table cellspacing=^0^ cellpadding=^5^ class=^formattedtable^>"), true, 2);
    appendToPageString(QStringLiteral("<tr style=^font-weight:bold^>"), true, 3);
    // Three narrow columns without a title for the media, note and bookmark icons. With the five
    // titled columns that follow they make eight, the number that the colspan of the group rows
    // and the cells of each person row have to match.
    for (int i = 0; i < 3; ++i) {
        appendToPageString(QStringLiteral("<th width=^20px^ valign=^top^>"), true, 4);
        appendToPageString(QStringLiteral("</th>"), true, 4);
    }
    // The order of these keys is the order in which the last five cells of each row are written;
    // change both together.
    for (const char* key : {"_WebSiteExport_HeaderName", "_WebSiteExport_HeaderBirthDate", "_WebSiteExport_HeaderBirthPlace",
                            "_WebSiteExport_HeaderDeathDate", "_WebSiteExport_HeaderDeathPlace"}) {
        appendToPageString(QStringLiteral("<th valign=^top^>"), true, 4);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 5);
        appendToPageString(QStringLiteral("</th>"), true, 4);
    }
    appendToPageString(QStringLiteral("</tr>"), true, 3);

    const bool media = intValue(QStringLiteral("exportMedia")) != 0;
    // The birth and death cells read every person's events: loaded together, not one query each.
    context()->prefetchToMany(personsToExport(), QStringLiteral("events"));
    QString group;
    // Needed besides the group text because Qt treats a null and an empty string as equal: a first
    // last name that is empty but not null would otherwise match the initial group and get no
    // group row.
    bool hasGroup = false;
    // Letters that already have an anchor. Several last names share a letter, and the index link
    // should lead to the first of them.
    QSet<QString> anchors;
    for (const Row& row : rows) {
        const Person* person = row.person;
        // A new group begins when the last name differs from the previous one in exact text, case
        // included, although the sort ignores case. "de Vries" followed by "De Vries" therefore
        // gives two group rows, but one anchor for D.
        if (!row.lastName.isNull() && (!hasGroup || row.lastName != group)) {
            group = row.lastName;
            hasGroup = true;
            appendToPageString(QStringLiteral("<tr>"), true, 3);
            appendToPageString(QStringLiteral("<td colspan=^8^ class=^formattedtableseperator^>"), true, 4);
            const QString letter = firstLetter(row.lastName.toUpper());
            if (!letter.isEmpty() && !anchors.contains(letter)) {
                anchors.insert(letter);
                appendToPageString(QStringLiteral("<a name=^%1^></a>").arg(html(letter)), false, 5);
            }
            appendToPageString(html(row.lastName), true, 5);
            appendToPageString(QStringLiteral("</td>"), true, 4);
            appendToPageString(QStringLiteral("</tr>"), true, 3);
        }
        appendToPageString(QStringLiteral("<tr>"), true, 3);
        // Empty content still writes its cell. The eight calls below rely on this: a missing icon
        // or a hidden date must not shift the columns to its right.
        auto cell = [this](const QString& content) {
            appendToPageString(QStringLiteral("<td>"), true, 4);
            appendToPageString(content, true, 5);
            appendToPageString(QStringLiteral("</td>"), true, 4);
        };
        // The tests run from left to right, so hasMedia() is not asked when media are left out of
        // the export or when mayHaveRelated() already rules them out.
        cell(media && mayHaveRelated(person, QStringLiteral("mediaRelations")) && person->hasMedia()
                 ? imageMarkup(QStringLiteral("HasMediaIcon.png"))
                 : QString());
        cell(mayHaveRelated(person, QStringLiteral("notes")) && person->hasNote() ? imageMarkup(QStringLiteral("HasNoteIcon.png"))
                                                                                  : QString());
        cell(person->isBookmarked() ? imageMarkup(QStringLiteral("IsBookmarkedIcon.png")) : QString());
        // No "../" here, unlike in personNameCell(): persons.html lies at the root of the site,
        // and the icon path gets an empty prefix for the same reason.
        cell(QStringLiteral("<a href=^%1^>").arg(pathToPageForPerson(person))
             + QStringLiteral("<img border=^0^ src=^%1^ align=^absmiddle^ alt=^^>").arg(genderIconPathForPerson(person, {}))
             + html(person->fullName()) + QStringLiteral("</a>"));
        // A hidden person keeps the row with name, link and icons; the dates and places are left
        // blank.
        const bool hidden = isPersonHidden(person);
        cell(hidden ? QString() : html(person->birthDate()));
        cell(hidden ? QString() : html(birthPlaceColumnText(person)));
        cell(hidden ? QString() : html(person->deathDate()));
        cell(hidden ? QString() : html(deathPlaceColumnText(person)));
        appendToPageString(QStringLiteral("</tr>"), true, 3);
    }
    appendToPageString(QStringLiteral("</table>"), true, 2);
    addFooterToPageString();
    writePageStringToFile(QStringLiteral("persons.html"));
}

// Sets m_kinshipTables to a run over all exported persons and, if one is given, a person outside
// the export. A new call replaces the previous run, so createAllPersonPages() calls it once ahead
// of its pages, and createPageForPerson() does so when the existing run cannot serve its person.
void WebSiteExport::prepareKinshipTables(Person* extraPerson)
{
    // The relatives and rows of every exported person are read once, before the first table; each
    // table is then made by its page's writer, on a worker when there are any. Links and icons come
    // from maps that are complete by now.
    KinshipAnalyzerReportGenerator generator(context());
    // The tables end up on pages in persons/, so the links and icons they contain have to climb
    // one folder.
    generator.setCustomDataProvider(std::make_shared<WebSiteExportCustomReportDataProvider>(this, QStringLiteral("../")));
    // Each table is placed inside a page that already has its own header and footer.
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    // Fixed columns and sort mode for all tables; privacy and localization are handed on from the
    // export's own description, so that the tables follow the same settings as the pages around
    // them.
    const QVariantMap kinshipDescription{
        {QStringLiteral("showBirthDate"), 1},
        {QStringLiteral("showBirthPlace"), 1},
        {QStringLiteral("showDeathDate"), 1},
        {QStringLiteral("showDeathPlace"), 1},
        {QStringLiteral("sortMode"), 0},
        {QStringLiteral("hideLivingPersonDetails"), description().value(QStringLiteral("hideLivingPersonDetails"))},
        {QStringLiteral("localization"), description().value(QStringLiteral("localization"))},
    };
    QList<Person*> persons;
    persons.reserve(personsToExport().size() + 1);
    for (ManagedObject* exported : personsToExport())
        persons.append(static_cast<Person*>(exported));
    // An exported person is already in the list and would be in the run twice.
    if (extraPerson && !isPersonExported(extraPerson))
        persons.append(extraPerson);
    // Read in the store's order: neighbouring records share the store's pages.
    std::sort(persons.begin(), persons.end(),
              [](const Person* a, const Person* b) { return a->primaryKey() < b->primaryKey(); });
    // The walks go through these relationships of (nearly) every person and family: loaded together.
    const QList<ManagedObject*> objects(persons.cbegin(), persons.cend());
    for (const char* key : {"childRelations", "familiesAsMan", "familiesAsWoman"})
        context()->prefetchToMany(objects, QString::fromLatin1(key));
    context()->prefetchToMany(familiesToExport(), QStringLiteral("childRelations"));
    // The tables come without the editing marks, as removeContentEditableTagsFromHTML() leaves them.
    m_kinshipTables = generator.prepareTableRun(kinshipDescription, persons, true);
}

// Fills m_chartBoxTexts in three steps: read the texts on this thread, measure them in slices,
// move them into the map. The callback runs exactly once on the calling thread, with or without
// workers, so the caller can put work there that must be done before the pages.
void WebSiteExport::prepareChartBoxTexts(const std::function<void()>& meanwhile)
{
    // The texts come from the database here; their heights are pure text layout, measured on the
    // workers side by side while the main thread goes on.
    const bool hide = WebSiteExportPersonChart::hidesLivingPersonDetails(personChartDescription());
    const QList<ManagedObject*>& persons = personsToExport();
    // Shared with the measuring tasks. The vector does not change its size once they start, and
    // each task writes to elements of its own range, so no lock is needed.
    auto texts = std::make_shared<std::vector<WebSiteExportPersonChartBoxText>>();
    texts->reserve(std::size_t(persons.size()));
    // Keeps the order of the export list: element i belongs to person i, which the move into the
    // map at the end relies on.
    for (const ManagedObject* person : persons)
        texts->push_back(WebSiteExportPersonChart::makeBoxText(static_cast<const Person*>(person), hide, false));
    // Four slices per worker, so that one which finishes early can take another: 4 workers share
    // 16 slices. Without workers the whole range is measured in one go.
    const qsizetype slices = m_workerThreadCount > 0 ? qsizetype(m_workerThreadCount) * 4 : 1;
    auto measure = [texts](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            WebSiteExportPersonChart::measureBoxText((*texts)[i]);
    };
    if (m_workerThreadCount > 0) {
        startPool();
        // Straight to the pool: these must run, also after a failure, as this thread waits for them.
        QSemaphore done;
        // Multiplying before dividing makes the slices meet without gap or overlap. Ten texts in 4
        // slices give 0-2, 2-5, 5-7 and 7-10, the upper bound excluded. With fewer texts than
        // slices some are empty, yet they still release the semaphore and are counted.
        for (qsizetype slice = 0; slice < slices; ++slice) {
            const std::size_t from = texts->size() * std::size_t(slice) / std::size_t(slices);
            const std::size_t to = texts->size() * std::size_t(slice + 1) / std::size_t(slices);
            m_pool->start([measure, from, to, &done] {
                measure(from, to);
                done.release();
            });
        }
        // Runs after the last text has been read and while the workers measure.
        meanwhile();
        // Every slice has to be collected before this block ends: the tasks hold a reference to
        // the semaphore on this stack, and the texts may not be moved away while they are being
        // measured.
        acquireHelping(done, int(slices));
    } else {
        measure(0, texts->size());
        meanwhile();
    }
    m_chartBoxTexts.reserve(texts->size() * 2);
    // The map is filled by this thread alone, after all measuring is done. The page step then
    // gives each chart a pointer to it.
    for (qsizetype i = 0; i < persons.size(); ++i)
        m_chartBoxTexts.emplace(static_cast<const Person*>(persons.at(i)), std::move((*texts)[std::size_t(i)]));
}

// Prepares the shared data first and then writes the pages in list order. Both preparations are
// skipped if their result already exists.
void WebSiteExport::createAllPersonPages()
{
    const QList<ManagedObject*>& persons = personsToExport();
    const auto prepareKinship = [this] {
        if (boolValue(QStringLiteral("showKinshipReports")) && !m_kinshipTables)
            prepareKinshipTables();
    };
    // About what the pages of this and the next steps hold beside their shared frame.
    warmPageByteBlocks(persons.size() * 6 * 1024 + (eventsToExport().size() + familiesToExport().size()) * 1024);
    // Box texts are prepared when every person gets a chart (1). With charts for bookmarked
    // persons only (2) nothing is measured ahead. Either branch runs the kinship preparation once
    // before the first page.
    if (intValue(QStringLiteral("showPersonCharts")) == 1 && m_chartBoxTexts.empty())
        prepareChartBoxTexts(prepareKinship);
    else
        prepareKinship();
    // Asked before each page, so a failure ends the loop instead of being repeated for all
    // remaining persons.
    for (qsizetype i = 0; i < persons.size() && !failed(); ++i) {
        createPageForPerson(static_cast<Person*>(persons.at(i)));
        // Progress is reported for the first person and every fifth one after that.
        if (i % 5 == 0)
            setProgressText(QStringLiteral("_WebSiteExport_ProgressText_Persons"), i, persons.size());
    }
}

// Writes the page from top to bottom, each section closing the markup it opened. It also serves a
// person outside the export list, who then gets a kinship run made for this page.
void WebSiteExport::createPageForPerson(Person* person)
{
    // For a hidden person a privacy notice takes the place of the events, facts, media and notes.
    // Relatives are judged one by one by their own state, in birthDateOf().
    const bool hidden = isPersonHidden(person);
    const QString root = QStringLiteral("../");
    // Checked before the page is begun, so a failed folder leaves no half-built page behind.
    if (!createFolder(QStringLiteral("persons")))
        return;
    newPageString();
    // Escaped once here and used for both the page title and the heading.
    const QString name = html(person->fullName());
    addHeaderWithTitleToPageString(name, root);
    appendToPageString(QStringLiteral("<h1>"), true, 2);
    appendToPageString(name, true, 3);
    appendToPageString(QStringLiteral("<img border=^0^ style=^margin-left:20px^ src=^%1^ align=^absmiddle^ alt=^^>")
                           .arg(genderIconPathForPerson(person, root)),
                       true, 3);
    appendToPageString(QStringLiteral("</h1>"), true, 2);

    auto heading = [this](const char* key) {
        appendToPageString(QStringLiteral("<h2>"), true, 2);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 3);
        appendToPageString(QStringLiteral("</h2>"), true, 2);
    };
    auto openTable = [this](const QStringList& headerKeys, const QStringList& headerCells = {}) {
        appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
        appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 3);
        appendToPageString(QStringLiteral("<tr>"), true, 4);
        for (qsizetype i = 0; i < headerKeys.size(); ++i) {
            appendToPageString(headerCells.value(i, QStringLiteral("<th>")), true, 5);
            appendToPageString(localizedStringForKey(headerKeys.at(i)), true, 6);
            appendToPageString(QStringLiteral("</th>"), true, 5);
        }
        appendToPageString(QStringLiteral("</tr>"), true, 4);
    };
    auto closeTable = [this] {
        appendToPageString(QStringLiteral("</table>"), true, 3);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    };
    // Takes finished markup: plain text must go through html() at the call, whereas
    // personNameCell() already returns markup.
    auto cell = [this](const QString& content, const QString& open = QStringLiteral("<td>")) {
        appendToPageString(open, true, 5);
        appendToPageString(content, true, 6);
        appendToPageString(QStringLiteral("</td>"), true, 5);
    };
    // Blank for a missing relative and for one whose details are hidden, even if the person of
    // this page is not hidden.
    auto birthDateOf = [this](const Person* relative) {
        return relative && !isPersonHidden(relative) ? html(relative->birthDate()) : QString();
    };

    // Chart
    const int charts = intValue(QStringLiteral("showPersonCharts"));
    // 1 draws a chart for everyone, 2 for bookmarked persons; with other values the section is
    // left out, heading included.
    if (charts == 1 || (charts == 2 && person->isBookmarked())) {
        heading("_WebSiteExport_PersonChartHeadline");
        appendToPageString(QStringLiteral("<div align=^center^>"), true, 2);
        WebSiteExportPersonChart chart(person, personChartDescription(), &m_chartBoxTexts);
        // The image is saved before its tag is written, because the tag needs the path that saving
        // returns. The number in the file name is the person's index; a person without one gets
        // "personchart-1.png".
        const QString path =
            chart.saveImageWithFileName(QStringLiteral("personchart%1.png").arg(m_personIndex.value(person, -1)), this);
        // The name after "#" must equal that of the map element below. It can be the same on every
        // page, since a page holds one chart at most.
        appendToPageString(QStringLiteral("<img border=^0^ src=^../%1^ alt=^^ usemap=^#WebSiteExportPersonChart^>").arg(path),
                           true, 3);
        appendToPageString(QStringLiteral("<map name=^WebSiteExportPersonChart^>"), true, 3);
        // Straight into the page; the areas hold no "^" (names are escaped).
        const qsizetype mapStart = m_currentPageString.size();
        chart.appendImageMapContent(m_currentPageString, this);
        // Compares the size before and after, so a chart without clickable areas adds no blank
        // line to the map.
        if (m_currentPageString.size() > mapStart)
            m_currentPageString += QLatin1String("\r\n");
        appendToPageString(QStringLiteral("</map>"), true, 3);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }

    // Additional names
    QList<AdditionalName*> additionalNames;
    if (mayHaveRelated(person, QStringLiteral("additionalNames")))
        additionalNames = person->additionalNames();
    // Unlike the parents, partners and events, this section loses its heading too when there is
    // nothing to show.
    if (!additionalNames.isEmpty()) {
        // Sorted by key so that the rows do not depend on the order in which the relationship
        // delivers them.
        std::sort(additionalNames.begin(), additionalNames.end(),
                  [](const AdditionalName* a, const AdditionalName* b) { return a->primaryKey() < b->primaryKey(); });
        heading("_WebSiteExport_AdditionalNamesHeadline");
        openTable({QStringLiteral("_WebSiteExport_AdditionalNameType"), QStringLiteral("_Common_Name")});
        for (const AdditionalName* additional : std::as_const(additionalNames)) {
            appendToPageString(QStringLiteral("<tr>"), true, 4);
            cell(html(additional->typeString()));
            cell(html(additional->fullAdditionalName()));
            appendToPageString(QStringLiteral("</tr>"), true, 4);
        }
        closeTable();
    }

    // Parents: without parents the heading stands alone, as the partners' does.
    heading("_WebSiteExport_PersonParentsHeadline");
    QList<Family*> parentFamilies = person->familiesWithPersonAsChild();
    // Opening and closing the table hang on the same test; the sort between them does not change
    // whether the list is empty.
    if (!parentFamilies.isEmpty())
        openTable({QStringLiteral("_Common_Father"), QStringLiteral("_WebSiteExport_HeaderBirthDate"),
                   QStringLiteral("_Common_Mother"), QStringLiteral("_WebSiteExport_HeaderBirthDate")});
    std::sort(parentFamilies.begin(), parentFamilies.end(),
              [](const Family* a, const Family* b) { return a->primaryKey() < b->primaryKey(); });
    // One row per family, so a person recorded as a child in several families shows each pair of
    // parents.
    for (const Family* family : std::as_const(parentFamilies)) {
        appendToPageString(QStringLiteral("<tr>"), true, 4);
        cell(personNameCell(family->man()));
        cell(birthDateOf(family->man()));
        cell(personNameCell(family->woman()));
        cell(birthDateOf(family->woman()));
        appendToPageString(QStringLiteral("</tr>"), true, 4);
    }
    if (!parentFamilies.isEmpty())
        closeTable();

    // Partners and children
    // Without a family as partner the heading stands alone, as the events' does: an empty table
    // of headers only reads as if rows were lost.
    heading("_WebSiteExport_PersonPartnersAndChildsHeadline");
    const QList<Family*> partnerFamilies = person->familiesWithPersonAsParent();
    if (!partnerFamilies.isEmpty())
        openTable({QStringLiteral("_WebSiteExport_PersonPartnerTableHeadline"), QStringLiteral("_WebSiteExport_HeaderBirthDate"),
                   QStringLiteral("_WebSiteExport_PersonChildsTableHeadline")});
    for (const Family* family : partnerFamilies) {
        // May be null when the family has no second partner. The name and date cells are then
        // blank, but the children are still listed.
        const Person* partner = family->partnerForPerson(person);
        appendToPageString(QStringLiteral("<tr>"), true, 4);
        cell(personNameCell(partner));
        cell(birthDateOf(partner), QStringLiteral("<td width=^150^>"));
        // A list of its own, as the sort by birth date below rearranges it in place.
        QList<Person*> children = family->allChildsInFamily();
        WebSiteExportSorting::sortPersonsByBirthDate(children);
        QString childCell;
        // All children of a family share one cell, each on its own line, which keeps the table at
        // one row per family.
        for (const Person* child : std::as_const(children))
            childCell += personNameCell(child) + QStringLiteral("<br>");
        cell(childCell);
        appendToPageString(QStringLiteral("</tr>"), true, 4);
    }
    if (!partnerFamilies.isEmpty())
        closeTable();

    // Events
    heading("_WebSiteExport_PersonEventsHeadline");
    QList<PersonEvent*> events = person->events();
    // The privacy notice also depends on this test: a hidden person without events gets the bare
    // heading.
    if (!events.isEmpty()) {
        if (hidden) {
            appendDataHiddenForPrivacySubsection();
        } else {
            // Orders by the natural sorting value and settles equal values by key: with the values
            // 2, 1, 1 both ones come first, the lower key leading.
            std::stable_sort(events.begin(), events.end(), [](const PersonEvent* a, const PersonEvent* b) {
                const float sa = a->naturalSortingOrder(), sb = b->naturalSortingOrder();
                return sa != sb ? sa < sb : a->primaryKey() < b->primaryKey();
            });
            openTable({QStringLiteral("_WebSiteExport_PersonEventType"), QStringLiteral("_Common_Date"),
                       QStringLiteral("_Common_Place"), QStringLiteral("_Common_Country"),
                       QStringLiteral("_Common_Description")});
            // The person is not hidden in this branch, and as a personal event each row gets its
            // description cell, which makes the five cells the header asks for.
            for (const PersonEvent* event : std::as_const(events))
                appendEventRow(event, false, false);
            closeTable();
        }
    }

    // Facts
    heading("_WebSiteExport_PersonFactsHeadline");
    QList<PersonFact*> facts;
    if (mayHaveRelated(person, QStringLiteral("facts")))
        facts = person->facts();
    if (!facts.isEmpty()) {
        if (hidden) {
            appendDataHiddenForPrivacySubsection();
        } else {
            // Groups facts of the same type together and keeps a fixed order by key within each
            // type.
            std::stable_sort(facts.begin(), facts.end(), [](const PersonFact* a, const PersonFact* b) {
                return a->type() != b->type() ? a->type() < b->type() : a->primaryKey() < b->primaryKey();
            });
            openTable({QStringLiteral("_WebSiteExport_PersonFactType"), QStringLiteral("_Common_Description")});
            for (const PersonFact* fact : std::as_const(facts)) {
                appendToPageString(QStringLiteral("<tr>"), true, 4);
                cell(QStringLiteral("<b>") + html(typeStringForFact(fact)) + QStringLiteral("</b>"),
                     QStringLiteral("<td style=^padding-right:10px;^>"));
                cell(html(fact->value(QStringLiteral("value")).toString()), QStringLiteral("<td style=^padding-right:10px;^>"));
                appendToPageString(QStringLiteral("</tr>"), true, 4);
            }
            closeTable();
        }
    }

    // Media and notes
    heading("_WebSiteExport_MediaHeadline");
    // Here the notice does not depend on whether there are any media, unlike for events and facts;
    // the notes below work the same way.
    if (hidden) {
        appendDataHiddenForPrivacySubsection();
    } else {
        appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
        addMediaContainer(person, root);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }
    heading("_WebSiteExport_NoteHeadline");
    if (hidden) {
        appendDataHiddenForPrivacySubsection();
    } else {
        appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
        appendNotesForObject(person);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }

    // Sources
    heading("_WebSiteExport_SourcesHeadline");
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendSourcesOfObject(person, root);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    // Kinship
    if (boolValue(QStringLiteral("showKinshipReports"))) {
        // The table is not built here but by a callback when the page is put together. The
        // callback keeps its own copy of the m_kinshipTables pointer, so a later run that replaces
        // the member does not change what it reads. The person must still exist at that time.
        heading("_WebSiteExport_KinshipHeadline");
        appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
        // A page of a person outside the list (a caller's own) needs a run of its own.
        if (!m_kinshipTables || !isPersonExported(person))
            prepareKinshipTables(person);
        // The report escapes its data itself; the "^" correction would change names.
        appendDeferredToPageString(
            [tables = m_kinshipTables, person] { return tables->htmlForPerson(person); },
            true, 3);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }

    // History
    if (boolValue(QStringLiteral("showHistory")))
        appendHistoryWithStartDate(person->birthDateAsDate(), person->projectedDeathDateAsDate());

    addFooterToPageString();
    // The same path function supplies the links in the persons list and in personNameCell(), so
    // they lead to this file.
    writePageStringToFile(pathToPageForPerson(person));
}

// Joins place and state for tables that show the country in a column of its own. "Springfield" and
// "Ohio" give "Springfield, Ohio"; a blank place gives "Ohio" without a leading comma. The result
// is plain text, which the caller escapes.
QString WebSiteExport::placeColumnText(const Event* event)
{
    if (!event)
        return {};
    const QString place = event->place();
    const QString state = event->state().trimmed();
    // Without a state the place is returned as it is, with its spaces; trimming matters just for
    // the joined form.
    if (state.isEmpty())
        return place;
    const QString trimmedPlace = place.trimmed();
    return trimmedPlace.isEmpty() ? state : trimmedPlace + QStringLiteral(", ") + state;
}

// The lists have no country column: their place shows every part.
QString WebSiteExport::birthPlaceColumnText(const Person* person)
{
    return person->birthLocation();
}

// Plain text like its birth counterpart, so the caller escapes it. The person must not be null.
QString WebSiteExport::deathPlaceColumnText(const Person* person)
{
    return person->deathLocation();
}

// One row of an events table; a hidden event shows its linked type only.
void WebSiteExport::appendEventRow(const Event* event, bool familyEvent, bool hidden)
{
    const QString open = QStringLiteral("<td style=^padding-right:10px;^>");
    // The order of the calls below has to follow the header row that the caller wrote before.
    auto cell = [&](const QString& content) {
        appendToPageString(open, true, 5);
        appendToPageString(content, true, 6);
        appendToPageString(QStringLiteral("</td>"), true, 5);
    };
    appendToPageString(QStringLiteral("<tr>"), true, 4);
    // The link climbs one folder, so these rows belong on pages below the root.
    cell(QStringLiteral("<b><a href=^../%1^>").arg(pathToPageForEvent(event)) + html(typeStringForEvent(event))
         + QStringLiteral("</a></b>"));
    // Hidden values still write empty cells, which keeps the row as wide as its header.
    cell(hidden ? QString() : html(event->date()));
    cell(hidden ? QString() : html(placeColumnText(event)));
    cell(hidden ? QString() : html(event->country()));
    // A family event has four cells and a personal one five, so the table's header must be opened
    // with the matching number of columns.
    if (!familyEvent)
        cell(hidden ? QString() : html(event->value(QStringLiteral("userDescription")).toString()));
    appendToPageString(QStringLiteral("</tr>"), true, 4);
}
