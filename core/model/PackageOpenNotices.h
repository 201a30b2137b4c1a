#pragma once

#include <QString>

// What opening a package had to mend, kept per package path until the opener asks, so that it can tell
// the user: a store repaired on a copy, metadata rebuilt from the store, damage that the page walk
// beside an open package found (the next open repairs it). Any thread.
namespace PackageOpenNotices {

enum Kind : unsigned { StoreRepaired = 1, MetadataRecovered = 2, StoreDamaged = 4 };

// Posted on the main thread after a notice arrived for an open package; user info "packagePath".
extern const QString NoticeArrivedNotification;

void note(const QString& packagePath, Kind kind);
// note() and then NoticeArrivedNotification from the main thread's event loop.
void noteLater(const QString& packagePath, Kind kind);
// The kinds noted for the package since the last call (0 when none); the record is cleared.
[[nodiscard]] unsigned take(const QString& packagePath);

} // namespace PackageOpenNotices
