#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// A standard structure the database has no field for, kept in a note of its record: one line each,
// "TAG value" with one "+" in front per level below the first. The note's text is the title
// "_Common_GedcomStructure" ("%@: %@") and these lines; the export writes them back.
namespace GedcomKeptStructure {

struct Line
{
    int depth = 0;
    QString tag;
    QString value;
};

[[nodiscard]] QString text(const std::vector<Line>& lines);
// The lines of a kept structure's text (after its title); empty when the text is no such structure.
[[nodiscard]] std::vector<Line> lines(QStringView text);

} // namespace GedcomKeptStructure
