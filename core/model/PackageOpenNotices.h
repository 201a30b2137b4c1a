#pragma once

#include <QString>
#include <QStringList>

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
// A file or folder of the package that is a link and was neither read nor written through, named by
// its path inside the package ("metadata", "resources/pictures").
void noteLink(const QString& packagePath, const QString& nameInPackage);
// The links noted for the package since the last call, sorted; the record is cleared.
[[nodiscard]] QStringList takeLinks(const QString& packagePath);
// Set in the user info of an error about a link that was not followed.
extern const QString LinkNotFollowedKey;

// The kinds noted for the package since the last call (0 when none); the record is cleared.
[[nodiscard]] unsigned take(const QString& packagePath);

} // namespace PackageOpenNotices
