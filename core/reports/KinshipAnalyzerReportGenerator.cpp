/*
 * Builds an HTML table of one person's relatives from a map of settings. The settings are copied
 * onto a KinshipAnalyser, its result is laid out as a KinshipTable of ready-made cell strings, and
 * html() sorts the rows of a group and joins the pieces. The table's head has to be made before a
 * group header row, because making it counts the columns that the header row spans. Both the page
 * and the unwritten table come from tableWithDescription(); the latter travels through the page
 * call in m_keptTable while m_keepTable is set. For many persons, prepareTableRun() collects the
 * same head and rows up front and hands them to a TableRun.
 */
#include "reports/KinshipAnalyzerReportGenerator.h"

#include "reports/KinshipAnalyser.h"
#include "reports/KinshipAnalyserRunCache.h"
#include "reports/KinshipLocalizer.h"
#include "reports/KinshipTableRun_p.h"

#include "foundation/StringTables.h"
#include "model/Person.h"

#include <algorithm>
#include <utility>

namespace {

// The cast gives null when the value holds some other kind of object. Callers take null as "no
// person": the title then stays without a name and no table is made.
Person* personOf(const QVariantMap& description)
{
    return dynamic_cast<Person*>(ManagedObject::fromVariant(description.value(QStringLiteral("personObject"))));
}

// A missing key converts to 0, so an optional column stays off unless the description asks for it.
bool columnOn(const QVariantMap& description, const char* key)
{
    return description.value(QLatin1String(key)).toInt() != 0;
}

// The optional columns: switch key, title string key, value of a person.
struct Column
{
    const char* key;
    const char* title;
    // A pointer to a const getter, so the row code can fetch the cell of a column without knowing
    // which one it is.
    QString (Person::*value)() const;
};

// The order here is the order of the columns on the page. The heads and the cells of a row both
// walk this array with the same columnOn() test, which keeps each cell under its head.
constexpr Column kColumns[] = {
    {"showBirthDate", "_KinshipAnalyzerReportGenerator_HeaderBirthDate", &Person::birthDate},
    {"showBirthPlace", "_KinshipAnalyzerReportGenerator_HeaderBirthPlace", &Person::birthLocation},
    {"showDeathDate", "_KinshipAnalyzerReportGenerator_HeaderDeathDate", &Person::deathDate},
    {"showDeathPlace", "_KinshipAnalyzerReportGenerator_HeaderDeathPlace", &Person::deathLocation},
};

// Only keys present in the description reach the analyser; for an absent key the analyser keeps
// its own default. This differs from the columns, where an absent key means off.
void applyDescription(KinshipAnalyser& analyser, const QVariantMap& description)
{
    const auto flag = [&description](const char* key, void (KinshipAnalyser::*set)(bool), KinshipAnalyser& a) {
        // The iterator tells "absent" from "present but false", which value() would not.
        const auto it = description.constFind(QLatin1String(key));
        if (it != description.constEnd())
            (a.*set)(it->toBool());
    };
    // A depth counts generations from 1; 0 switches the kind off.
    const auto depth = [&description](const char* key, void (KinshipAnalyser::*on)(bool),
                                      void (KinshipAnalyser::*set)(quint32), KinshipAnalyser& a) {
        const auto it = description.constFind(QLatin1String(key));
        if (it == description.constEnd())
            return;
        // The analyser's depth is one less than the description's: 3 turns the kind on with depth
        // 2, 1 turns it on with depth 0, and 0 turns it off. The max() keeps 0 - 1 from becoming a
        // huge number in the unsigned conversion.
        const qint32 g = it->toInt();
        (a.*on)(g > 0);
        (a.*set)(quint32(std::max(g - 1, 0)));
    };
    // Passes the number on without subtracting one, so 2 stays 2; a negative number becomes 0
    // instead of wrapping round as unsigned.
    const auto plain = [&description](const char* key, void (KinshipAnalyser::*set)(quint32), KinshipAnalyser& a) {
        const auto it = description.constFind(QLatin1String(key));
        if (it != description.constEnd())
            (a.*set)(quint32(std::max(it->toInt(), 0)));
    };
    flag("showAdoptedLine", &KinshipAnalyser::setTrackingAdoptLine, analyser);
    flag("showExInLawLine", &KinshipAnalyser::setTrackingExInLawLine, analyser);
    flag("showStepLine", &KinshipAnalyser::setTrackingStepLine, analyser);
    flag("showInLawLine", &KinshipAnalyser::setTrackingInLawLine, analyser);
    flag("showPartners", &KinshipAnalyser::setAnalysePartners, analyser);
    flag("showParents", &KinshipAnalyser::setAnalyseParents, analyser);
    flag("showParentsInLaw", &KinshipAnalyser::setAnalyseParents_InLaw, analyser);
    depth("grandparentsDepth", &KinshipAnalyser::setAnalyseGrandparents, &KinshipAnalyser::setDepthOfGrandparents,
          analyser);
    depth("grandparentsInLawDepth", &KinshipAnalyser::setAnalyseGrandparents_InLaw,
          &KinshipAnalyser::setDepthOfInLawGrandparents, analyser);
    flag("showChildren", &KinshipAnalyser::setAnalyseChildren, analyser);
    depth("grandchildrenDepth", &KinshipAnalyser::setAnalyseGrandchildren, &KinshipAnalyser::setDepthOfGrandchildren,
          analyser);
    flag("showChildrenInLaw", &KinshipAnalyser::setAnalyseChildren_InLaw, analyser);
    depth("grandchildrenInLawDepth", &KinshipAnalyser::setAnalyseGrandchildren_InLaw,
          &KinshipAnalyser::setDepthOfInLawGrandchildren, analyser);
    flag("showBrothersAndSisters", &KinshipAnalyser::setAnalyseBrothersAndSisters, analyser);
    flag("showBrothersAndSistersInLaw", &KinshipAnalyser::setAnalyseBrothersAndSisters_InLaw, analyser);
    depth("nephewsAndNeicesDepth", &KinshipAnalyser::setAnalyseNephewsAndNieces,
          &KinshipAnalyser::setDepthOfNephewsAndNieces, analyser);
    // One key sets both the switch and the width here, but without the step down by one that
    // depth() makes: 2 means on with width 2. That is why depth() can't be used for it.
    const auto uncles = description.constFind(QStringLiteral("unclesAndAuntsDepth"));
    if (uncles != description.constEnd()) {
        analyser.setAnalyseUnclesAndAunts(uncles->toInt() > 0);
        analyser.setWidthOfUnclesAndAunts(quint32(std::max(uncles->toInt(), 0)));
    }
    flag("showUnclesAndAuntsInLaw", &KinshipAnalyser::setAnalyseUncleAndAunts_InLaw, analyser);
    // There is no switch to go with this number, so 0 is simply passed on as the depth.
    plain("siblingsOfUnclesAndAuntsDepth", &KinshipAnalyser::setDepthOfSiblingsOfUnclesAndAunts, analyser);
}

} // namespace

QString KinshipAnalyzerReportGenerator::titleStringWithDescription(const QVariantMap& description)
{
    // Without a localization manager set on the generator, a default-constructed one supplies the
    // text.
    const QString title =
        localizationManager()
            ? localizationManager()->localizedStringForKey(QStringLiteral("_KinshipAnalyzerReportGeneratorTitle"))
            : LocalizationManager().localizedStringForKey(QStringLiteral("_KinshipAnalyzerReportGeneratorTitle"));
    const Person* person = personOf(description);
    // The frame writes the title as markup; a name is text.
    return person ? title + u' ' + htmlEscaped(person->fullName()) : title;
}

// Answers nullopt when there is no person, no analysis or not a single row, so a table of bare
// headings is never returned as a page.
std::optional<QString> KinshipAnalyzerReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    std::optional<KinshipTable> table = tableWithDescription(description);
    if (!table || table->isEmpty())
        return std::nullopt;
    // On behalf of generateTableWithDescription() the table is put aside before any sorting or
    // joining. The string returned here only marks success; that caller throws the page away.
    if (m_keepTable) {
        m_keptTable = std::move(table);
        return QStringLiteral("");
    }
    return table->html();
}

std::optional<KinshipAnalyzerReportGenerator::KinshipTable>
KinshipAnalyzerReportGenerator::generateTableWithDescription(const QVariantMap& description)
{
    m_keepTable = true;
    // Clears what an earlier call may have left, so that a run which makes no table answers
    // nullopt and not an old table.
    m_keptTable.reset();
    // The frame sets up the report's language; the table stays here.
    (void)generatePageWithDescription(description);
    m_keepTable = false;
    // A moved-from optional still counts as holding a value, so the member is explicitly set back
    // to nullopt while its table is handed out.
    return std::exchange(m_keptTable, std::nullopt);
}

namespace {

// The analysis of `person` laid out as a table; `headerRow(group)` and `rowOf(relative)` give the cells.
template <class HeaderRow, class RowOf>
std::optional<KinshipAnalyzerReportGenerator::KinshipTable> assembleTable(const KinshipAnalyser& analyser, Person* person,
                                                                          const QString& identifier, bool details,
                                                                          QString start, HeaderRow headerRow,
                                                                          RowOf rowOf)
{
    using KinshipTable = KinshipAnalyzerReportGenerator::KinshipTable;
    std::optional<KinshipDict> kinship = analyser.kinshipDictOfPerson(person, details);
    if (!kinship)
        return std::nullopt;
    kinship->root = nullptr;

    // The list gives the display order of the groups, while the structure is only looked up by
    // group name. Both must be made with the same identifier, or the names would not match.
    const QStringList groups = analyser.localizedOrderdGroupKeysFor(*kinship, identifier);
    const KinshipLocalizedDict structure = analyser.simpleLocalizedDataStructure(*kinship, identifier);

    KinshipTable table;
    table.start = std::move(start);
    for (const QString& group : groups) {
        // A group gets its entry and header row even if no relatives follow; isEmpty() therefore
        // looks at the rows, not at the number of groups.
        KinshipTable::Group& entry = table.groups.emplace_back();
        entry.headerRow = headerRow(group);
        const QMap<QString, KinshipPersonSet> terms = structure.value(group);
        // The map yields its terms in key order, and a relative listed under two terms gets two
        // rows. The final order within the group is settled later, in html().
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
            for (Person* relative : it.value()) {
                KinshipTable::Row row;
                row.term = it.key();
                const KinshipAnalyserRunCache::ReportRow cells = rowOf(relative);
                row.head = cells.head;
                row.tail = cells.tail;
                row.name = cells.name;
                // The separate flag is needed because 0 is itself a real time, the start of 1970;
                // it must not be mistaken for "no birth date".
                row.hasBirth = cells.birth.isValid();
                row.birth = row.hasBirth ? cells.birth.toMSecsSinceEpoch() : 0;
                entry.rows.append(std::move(row));
            }
        }
    }
    table.end = KinshipAnalyzerReportGenerator::endTable();
    return table;
}

} // namespace

std::optional<KinshipAnalyzerReportGenerator::KinshipTable>
KinshipAnalyzerReportGenerator::tableWithDescription(const QVariantMap& description)
{
    Person* person = personOf(description);
    if (!person)
        return std::nullopt;
    KinshipAnalyser analyser;
    applyDescription(analyser, description);
    analyser.setClearUnusedKeys(false);
    // Passes null when no run cache is set, the same condition under which the rows and header
    // rows below are built afresh.
    analyser.setRunCache(m_runCache.get());

    // Relation terms follow the language of the user interface, not the report's "localization".
    const QString identifier = StringTables::currentLanguage();
    // Only the German terms use the details (the side of grandparents).
    const bool details = !m_runCache || m_runCache->localizer(identifier).isGermanLocalizationIdentifier();
    // Must run before headerRow is used, since it sets m_countOfTableColumns, which goes into both
    // the cache key and the colSpan.
    const QString start = startTableWithDescription(description);
    const auto headerRow = [this](const QString& group) {
        if (!m_runCache)
            return groupHeaderRowForString(group);
        // A header row depends on the column count as well as the name, so both form the key: a
        // group "Parents" in a table of four columns is stored under "4", a line break and
        // "Parents".
        const QString key = QString::number(m_countOfTableColumns) + u'\n' + group;
        if (const QString* known = m_runCache->text(key))
            return *known;
        const QString row = groupHeaderRowForString(group);
        m_runCache->storeText(key, row);
        return row;
    };
    // The deduced return type drops the reference that cachedRow() gives, so both branches return
    // a ReportRow by value.
    const auto rowOf = [this, &description](Person* relative) {
        if (m_runCache)
            return cachedRow(relative, description);
        return KinshipAnalyserRunCache::ReportRow{rowHeadForPerson(relative), rowTailForPerson(relative, description),
                                                  relative->birthDateAsDate(), relative->fullName()};
    };
    return assembleTable(analyser, person, identifier, details, start, headerRow, rowOf);
}

std::shared_ptr<const KinshipAnalyzerReportGenerator::TableRun>
KinshipAnalyzerReportGenerator::prepareTableRun(const QVariantMap& description, const QList<Person*>& persons,
                                                bool withoutContentEditable)
{
    KinshipAnalyser analyser;
    applyDescription(analyser, description);
    analyser.setClearUnusedKeys(false);
    // Gathering fixes the list data->persons, which the loop further down relies on for the order
    // of the rows.
    std::unique_ptr<TableRun::Data> data = TableRun::Data::gather(analyser, persons);

    // The frame sets up the report's language (without a person it makes no table); the head follows it.
    QVariantMap frame = description;
    frame.remove(QStringLiteral("personObject"));
    (void)generatePageWithDescription(frame);
    TableRun::Data::Input input;
    // The head comes first because making it sets the column count that the next line reads.
    input.start = startTableWithDescription(description);
    input.columns = m_countOfTableColumns;
    // Relation terms follow the language of the user interface, not the report's "localization".
    input.identifier = StringTables::currentLanguage();
    input.withoutContentEditable = withoutContentEditable;
    input.rows.reserve(data->persons.size());
    // Rows are added in the order of data->persons, so the row at index i belongs to the person at
    // index i.
    for (Person* person : data->persons)
        input.rows.push_back({rowHeadForPerson(person), rowTailForPerson(person, description),
                              person->birthDateAsDate(), person->fullName()});
    data->finish(std::move(input));
    // The data is complete before it moves into the run, which holds it as const from then on;
    // that lets several threads read it together.
    auto run = std::make_shared<TableRun>();
    run->m_data = std::move(data);
    return run;
}

// True for a table without groups as well as for one whose groups have header rows only.
bool KinshipAnalyzerReportGenerator::KinshipTable::isEmpty() const
{
    return std::all_of(groups.cbegin(), groups.cend(), [](const Group& group) { return group.rows.isEmpty(); });
}

// Leaves the table itself unchanged, so it can be called repeatedly with the same result.
QString KinshipAnalyzerReportGenerator::KinshipTable::html() const
{
    QString html = start;
    for (const Group& group : groups) {
        html += group.headerRow;
        // Sorting pointers avoids moving the four strings of a Row about and leaves group.rows in
        // its original order.
        QList<const Row*> rows;
        rows.reserve(group.rows.size());
        for (const Row& row : group.rows)
            rows.append(&row);
        // Oldest first, as a family is read down the generations; persons without a birth date
        // last; then by name. Rows that tie keep the order they came in.
        std::stable_sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) {
            // Births in 1950, none and 1920 come out as 1920, 1950, none. Two rows without a date
            // both carry birth 0, so they pass the next test as equal and are ordered by name.
            if (a->hasBirth != b->hasBirth)
                return a->hasBirth;
            if (a->birth != b->birth)
                return a->birth < b->birth;
            if (a->name != b->name)
                return a->name < b->name;
            return a->term < b->term;
        });
        // The term is escaped here because it is kept as plain text; head and tail are finished
        // markup and would be spoiled by escaping.
        for (const Row* row : std::as_const(rows))
            html += row->head + htmlEscaped(row->term) + row->tail;
    }
    html += end;
    return html;
}

// Besides returning the opening markup it leaves the number of columns in m_countOfTableColumns:
// name and relation always count, so with "showBirthDate" and "showDeathPlace" on the result is 4.
QString KinshipAnalyzerReportGenerator::startTableWithDescription(const QVariantMap& description)
{
    const auto heading = [this](const char* key) {
        const QString text = localizationManager()
                                 ? localizationManager()->localizedStringForKey(QLatin1String(key))
                                 : LocalizationManager().localizedStringForKey(QLatin1String(key));
        // Counting where the cell is made ties the number to the heads actually written.
        ++m_countOfTableColumns;
        return QStringLiteral("<th contentEditable>") + htmlEscaped(text) + QStringLiteral("</th>");
    };
    // Starts afresh on each call; otherwise the counts of successive tables would add up.
    m_countOfTableColumns = 0;
    QString html = QStringLiteral(
        "<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\"><tr>");
    html += heading("_KinshipAnalyzerReportGenerator_HeaderName");
    html += heading("_KinshipAnalyzerReportGenerator_HeaderRelation");
    for (const Column& column : kColumns)
        if (columnOn(description, column.key))
            html += heading(column.title);
    html += QStringLiteral("</tr>");
    return html;
}

// Spans the columns counted by the latest startTableWithDescription(); before the first such call
// the count is 0.
QString KinshipAnalyzerReportGenerator::groupHeaderRowForString(const QString& groupName) const
{
    return groupHeaderRow(m_countOfTableColumns, groupName);
}

QString KinshipAnalyzerReportGenerator::groupHeaderRow(qint32 columns, const QString& groupName)
{
    // The count is filled in before the name is appended, so a "%1" inside a group name is left as
    // it is.
    return QStringLiteral("<tr><th contentEditable colSpan=\"%1\">").arg(columns) + htmlEscaped(groupName) +
           QStringLiteral("</th></tr>");
}

// Joins the same three pieces that html() joins, for a caller who wants a single row.
QString KinshipAnalyzerReportGenerator::rowForPerson(Person* person, const QString& andKinshipString,
                                                     const QVariantMap& withDescription) const
{
    return rowHeadForPerson(person) + htmlEscaped(andKinshipString) + rowTailForPerson(person, withDescription);
}

QString KinshipAnalyzerReportGenerator::rowHeadForPerson(Person* person) const
{
    QString name = fullNameIncludingGenderIconForPerson(person);
    // With no data provider, or an empty link from it, the name is shown without an anchor.
    const QString link = dataProvider() ? dataProvider()->urlLinkForPerson(person) : QString();
    if (!link.isEmpty())
        name = QStringLiteral("<a href=\"") + htmlAttributeEscaped(link) + QStringLiteral("\">") + name +
               QStringLiteral("</a>");
    // Ends inside the open relation cell. The term follows, and rowTailForPerson() begins by
    // closing that cell, so the two methods must be changed together. The name goes in unescaped,
    // as it may already hold the icon and link markup.
    return QStringLiteral("<tr><td contentEditable>") + name + QStringLiteral("</td><td contentEditable>");
}

QString KinshipAnalyzerReportGenerator::rowTailForPerson(Person* person, const QVariantMap& withDescription) const
{
    QString html = QStringLiteral("</td>");
    // A living relative's row, or one marked private, ends after the relation when details are hidden.
    const bool hidden = withDescription.value(QStringLiteral("hideLivingPersonDetails")).toBool()
        && (person->isLiving() || person->isPrivate());
    if (!hidden) {
        // Same array and same test as for the heads, so a visible row has exactly one cell for
        // each optional head.
        for (const Column& column : kColumns) {
            if (!columnOn(withDescription, column.key))
                continue;
            html += QStringLiteral("<td contentEditable>") + htmlEscaped((person->*column.value)()) +
                    QStringLiteral("</td>");
        }
    }
    html += QStringLiteral("</tr>");
    return html;
}

// The cache is keyed by the person alone, while the tail depends on the description. One cache
// must therefore serve one description only: a row stored with a birth date cell would come back
// with it even where that column is off. Needs m_runCache to be set.
const KinshipAnalyserRunCache::ReportRow& KinshipAnalyzerReportGenerator::cachedRow(Person* person,
                                                                                   const QVariantMap& description) const
{
    if (const KinshipAnalyserRunCache::ReportRow* known = m_runCache->reportRow(person))
        return *known;
    return m_runCache->storeReportRow(person, {rowHeadForPerson(person), rowTailForPerson(person, description),
                                               person->birthDateAsDate(), person->fullName()});
}

// Closes the table element that startTableWithDescription() opens.
QString KinshipAnalyzerReportGenerator::endTable()
{
    return QStringLiteral("</table>");
}
