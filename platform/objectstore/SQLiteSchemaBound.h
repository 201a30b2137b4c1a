#pragma once

#include "foundation/Error.h"

#include <QSet>
#include <QString>

#include <optional>

// SQLite reads and parses a file's whole schema before it answers its first statement, however large
// that schema is. This looks at the schema table's pages itself (in the file, and in a write-ahead log
// beside it where a committed frame holds a newer copy) and says when it holds more than any store of
// this application does, so that such a file is refused before SQLite reads it.
namespace SQLiteSchemaBound {

inline constexpr qint64 MaximumSchemaEntries = 4000;
inline constexpr qint64 MaximumSchemaBytes = 2 * 1024 * 1024;

struct Figures
{
    qint64 entries = 0;
    qint64 bytes = 0;   // the stored SQL texts and names, as the schema table's rows hold them
    bool exceeded = false;
};

// What the schema table of the file at `path` holds, counted until a bound is passed. Nothing when the
// file cannot be read as an SQLite file: SQLite's own open then tells what is wrong.
[[nodiscard]] std::optional<Figures> measure(const QString& path);

// The keys of the rows of the table whose tree has its root at `rootPage` that take more than
// `maximumRowBytes` in the file, found from the sizes the tree's pages record, without reading the
// rows themselves. Nothing when the tree cannot be read.
[[nodiscard]] std::optional<QSet<qint64>> largeRows(const QString& path, quint32 rootPage, qint64 maximumRowBytes);

// The damaged-store error for a file whose schema passes a bound, or nothing.
[[nodiscard]] std::optional<Error> exceededError(const QString& path);

} // namespace SQLiteSchemaBound
