// Structures the import kept in notes, written back where they came from.
#include "gedcom/GedcomExporter.h"

#include "gedcom/GedcomExporter_p.h"

#include "model/Event.h"
#include "objectstore/ManagedObject.h"

namespace {

using KeptLines = std::vector<GedcomKeptStructure::Line>;

// Kept below an event's ADDR or PLAC line: that line alone, then what lies below it.
bool isKeptBelow(const KeptLines& lines, const QString& anchor)
{
    // A lone anchor line does not match, nor does a note with a second line at depth 0;
    // appendKeptStructures writes those whole at the event's own level.
    return lines.size() > 1 && lines.front().tag == anchor && lines.front().value.isEmpty()
           && std::all_of(lines.begin() + 1, lines.end(), [](const GedcomKeptStructure::Line& line) { return line.depth > 0; });
}

} // namespace

std::vector<KeptLines> GedcomExporter::keptStructures(const ManagedObject* record)
{
    std::vector<KeptLines> structures;
    const QString& title = carriedTitles().gedcomStructure;
    for (ManagedObject* note : related(record, Notes)) {
        const QString noteText = note->value(QStringLiteral("text")).toString();
        if (!noteText.startsWith(title))
            continue;
        // A note that has the title but yields no lines is dropped here, so each list returned has
        // at least one line.
        if (KeptLines lines = GedcomKeptStructure::lines(QStringView(noteText).mid(title.size())); !lines.empty())
            structures.push_back(std::move(lines));
    }
    return structures;
}

void GedcomExporter::appendKeptStructures(const ManagedObject* record, int level)
{
    const bool isEvent = dynamic_cast<const Event*>(record);
    if (isEvent) {
        // An age at the event, as the import keeps it: "Age: 42".
        const QString& age = carriedTitles().age;
        // The size check keeps a title with nothing after it from giving an empty AGE line, and a
        // note with a line break is not taken as an age.
        for (ManagedObject* note : related(record, Notes))
            if (const QString noteText = note->value(QStringLiteral("text")).toString();
                noteText.startsWith(age) && noteText.size() > age.size() && !noteText.contains(u'\n'))
                appendTagAtLevel(level, QStringLiteral("AGE"), noteText.mid(age.size()));
    }
    for (const KeptLines& lines : keptStructures(record)) {
        // These lists are left to appendKeptStructuresUnder; written here too, they would appear
        // twice, with a second, empty anchor line.
        if (isEvent && (isKeptBelow(lines, QStringLiteral("ADDR")) || isKeptBelow(lines, QStringLiteral("PLAC"))))
            continue;
        // Depth counts from the given level: with level 2, a line of depth 0 is written at 2 and
        // one of depth 1 at 3.
        for (const GedcomKeptStructure::Line& line : lines)
            appendTagAtLevel(level + line.depth, line.tag, line.value);
    }
}

bool GedcomExporter::hasKeptStructuresUnder(const ManagedObject* event, const QString& anchor)
{
    for (const KeptLines& lines : keptStructures(event))
        if (isKeptBelow(lines, anchor))
            return true;
    return false;
}

void GedcomExporter::appendKeptStructuresUnder(const ManagedObject* event, const QString& anchor, int level)
{
    for (const KeptLines& lines : keptStructures(event)) {
        if (!isKeptBelow(lines, anchor))
            continue;
        // The anchor line itself is skipped, so `level` must be the level of the ADDR or PLAC line
        // it stands for: at level 2, a line of depth 1 goes to 3.
        for (auto line = lines.begin() + 1; line != lines.end(); ++line)
            appendTagAtLevel(level + line->depth, line->tag, line->value);
    }
}
