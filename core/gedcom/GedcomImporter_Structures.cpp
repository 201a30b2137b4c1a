// Standard structures without a field in the database: kept in a note, written back as they came.
#include "gedcom/GedcomImporter.h"

#include "gedcom/GedcomKeptStructure.h"

#include "objectstore/ManagedObject.h"

namespace {

bool isTagCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

} // namespace

// Rows are joined by a line feed with none after the last, and an empty value leaves no blank
// after its tag. A line of depth 1 with tag CITY and value "New York" becomes "+CITY New York".
QString GedcomKeptStructure::text(const std::vector<Line>& lines)
{
    QString text;
    for (const Line& line : lines) {
        if (!text.isEmpty())
            text += u'\n';
        text += QString(line.depth, u'+') + line.tag;
        if (!line.value.isEmpty())
            text += u' ' + line.value;
    }
    return text;
}

std::vector<GedcomKeptStructure::Line> GedcomKeptStructure::lines(QStringView text)
{
    // Read strictly: a note the user wrote that only looks like one stays a note.
    std::vector<Line> lines;
    // Starting at -1 leaves 0 as the only depth the first row can have. Later rows may go one
    // level deeper than the row before or come back up by any number: depths 0, 1, 2, 1 pass,
    // while 0, 2 is refused.
    int previousDepth = -1;
    for (QStringView row : text.split(u'\n')) {
        Line line;
        while (line.depth < row.size() && row[line.depth] == u'+')
            ++line.depth;
        const QStringView rest = row.mid(line.depth);
        // Only the first blank separates tag and value, so further blanks stay part of the value.
        const qsizetype blank = rest.indexOf(u' ');
        const QStringView tag = blank < 0 ? rest : rest.first(blank);
        // One bad row rejects the whole text, never just that row. An empty text ends here too,
        // because its tag is empty.
        if (tag.isEmpty() || tag.size() > 31 || !std::all_of(tag.begin(), tag.end(), isTagCharacter)
            || line.depth > previousDepth + 1 || (lines.empty() && line.depth != 0))
            return {};
        line.tag = tag.toString();
        if (blank >= 0)
            line.value = rest.mid(blank + 1).toString();
        previousDepth = line.depth;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Writes the given lines with everything below them into one note on the record and returns
// whether there was anything to write. With an anchor, that tag becomes the row at depth 0 and the
// lines start at depth 1.
bool GedcomImporter::keepStructures(ManagedObject* record, const std::vector<GedcomImporterLine*>& lines,
                                    const QString& anchor)
{
    std::vector<GedcomKeptStructure::Line> kept;
    const int base = anchor.isEmpty() ? 0 : 1;
    if (!anchor.isEmpty())
        kept.push_back({0, anchor, {}});
    // In file order, with a list of its own: a file may nest lines as deep as it likes.
    std::vector<std::pair<GedcomImporterLine*, int>> pending;
    // The list is used as a stack, so lines go on in reverse to come off in file order. Sublines
    // are pushed the same way and come off before their parent's next sibling.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        pending.emplace_back(*it, base);
    while (!pending.empty()) {
        // The pair is copied, not referenced, since pop_back destroys the element.
        const auto [line, depth] = pending.back();
        pending.pop_back();
        // Skipping here also leaves out the sublines, as they are only pushed further down; the
        // same holds for pointers.
        if (line->isListed())
            continue;
        if (line->isPointer()) {
            // A link would name a record the export numbers anew.
            addDroppedLine(line);
            continue;
        }
        line->take();
        // The split gives at least one part, so first() is valid even for empty content. A content
        // of "a" and "b" on two lines at depth 1 gives a row with "a" at depth 1 and "++CONT b"
        // right below it, ahead of the real sublines.
        const QStringList parts = line->content().split(u'\n');
        kept.push_back({depth, line->tagString(), parts.first()});
        // A value over several lines goes on as CONT lines, as it came.
        for (qsizetype i = 1; i < parts.size(); ++i)
            kept.push_back({depth + 1, QStringLiteral("CONT"), parts[i]});
        const auto& sublines = line->sublines();
        for (auto it = sublines.rbegin(); it != sublines.rend(); ++it)
            pending.emplace_back(it->get(), depth + 1);
    }
    // The anchor alone is not worth a note; base is also the number of rows present before the
    // walk.
    if (kept.size() == size_t(base))
        return false;
    addReferenceNote(record, QStringLiteral("_Common_GedcomStructure"), GedcomKeptStructure::text(kept));
    return true;
}

// Gathers the direct sublines of an address or place that nothing has taken yet and keeps them
// under their parent's tag, as in "ADDR" followed by "+CITY Oslo". A line with any tag other than
// ADDR is treated as a place.
bool GedcomImporter::keepPartsOf(ManagedObject* event, GedcomImporterLine* line)
{
    static const QStringList addressParts{QStringLiteral("ADR1"), QStringLiteral("ADR2"), QStringLiteral("ADR3"),
                                          QStringLiteral("CITY"), QStringLiteral("STAE"), QStringLiteral("POST"),
                                          QStringLiteral("CTRY")};
    static const QStringList placeParts{QStringLiteral("FORM"), QStringLiteral("FONE"), QStringLiteral("ROMN")};
    const bool address = line->tag() == GedcomTag_ADDR;
    const QStringList& wanted = address ? addressParts : placeParts;
    std::vector<GedcomImporterLine*> parts;
    for (const auto& sub : line->sublines())
        if (!sub->isTaken() && wanted.contains(sub->tagString()))
            parts.push_back(sub.get());
    return !parts.empty() && keepStructures(event, parts, address ? QStringLiteral("ADDR") : QStringLiteral("PLAC"));
}

bool GedcomImporter::isKeptStructureTag(const GedcomImporterLine* line, KeptOwner owner)
{
    // Tags such as NCHI, RELI and PHON have no entry in the importer's tag table, so they are
    // compared as text; those with an entry are compared by their enum value.
    const QString tag = line->tagString();
    switch (owner) {
    case KeptOwner::Person: return tag == QLatin1String("NCHI") || tag == QLatin1String("NMR");
    case KeptOwner::Family: return tag == QLatin1String("NCHI") || tag == QLatin1String("RESI");
    case KeptOwner::FamilyEvent:
        if (line->tag() == GedcomTag_HUSB || line->tag() == GedcomTag_WIFE)
            return true;
        [[fallthrough]];
    case KeptOwner::PersonEvent:
        // An event's religion and the contact lines of its address structure.
        return tag == QLatin1String("RELI") || tag == QLatin1String("PHON") || tag == QLatin1String("EMAIL")
               || tag == QLatin1String("EMAI") || tag == QLatin1String("FAX") || tag == QLatin1String("WWW");
    case KeptOwner::Fact: return line->tag() == GedcomTag_DATE || line->tag() == GedcomTag_PLAC;
    }
    return false;
}
