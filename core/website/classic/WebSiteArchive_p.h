#pragma once

#include <QString>

namespace WebSiteArchive {

// Writes a ZIP archive of everything inside `folder` (its contents at the archive's top level,
// names in UTF-8), streamed file by file, to `archivePath`, which is replaced only once the archive
// is complete. False with a reason when anything fails; nothing is left at `archivePath` then.
bool zipFolderContents(const QString& folder, const QString& archivePath, QString* reason);

} // namespace WebSiteArchive
