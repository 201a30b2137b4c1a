#pragma once

#include "foundation/Error.h"

#include <QString>

#include <optional>

struct stat;

// File operations of the package controller. Every write goes through a temporary file and a rename,
// so an interrupted copy never leaves a partial file under the target's name.
namespace PackageFiles {

[[nodiscard]] Error fileError(qint64 code, const QString& what, const QString& path);
std::optional<Error> copyFileAtomically(const QString& source, const QString& target);
// Renames, replacing the target; across file systems copies and then removes the source.
std::optional<Error> moveFile(const QString& source, const QString& target);
// Copies a folder with everything below it into `target`, which must not exist yet.
std::optional<Error> copyFolder(const QString& source, const QString& target);
// Puts `staged` in the place of `target` in one step (exchanging them when `target` exists, whose old
// content is then removed) and syncs the folder holding them.
std::optional<Error> replaceItem(const QString& staged, const QString& target);
// Removes a file, a link or a folder with its contents; nothing there is success.
std::optional<Error> removeItem(const QString& path);
// The path made absolute and cleaned, with links resolved where the path exists.
[[nodiscard]] QString resolvedPath(const QString& path);
// Whether the two paths are the same, or one lies inside the other.
[[nodiscard]] bool pathsOverlap(const QString& a, const QString& b);
// Whether someone other than this user could change what stands in the file or folder: not its owner
// (root may own it where `rootMayOwn`), or writable by others or by a group with other members.
[[nodiscard]] bool othersCanWrite(const struct stat& st, bool rootMayOwn = false);

} // namespace PackageFiles
