#pragma once

#include <QString>

// What opening a package had to mend, kept per package path until the opener asks, so that it can tell
// the user: a store repaired on a copy, metadata rebuilt from the store. Main thread.
namespace PackageOpenNotices {

enum Kind : unsigned { StoreRepaired = 1, MetadataRecovered = 2 };

void note(const QString& packagePath, Kind kind);
// The kinds noted for the package since the last call (0 when none); the record is cleared.
[[nodiscard]] unsigned take(const QString& packagePath);

} // namespace PackageOpenNotices
