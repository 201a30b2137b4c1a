#pragma once

#include <QString>

// What a synchronisation may act on by itself when it puts a package in order: only files and folders
// of this user that nobody else can change, never through a link.
namespace SyncFileTrust {

enum class Kind { File, Folder };

// Whether anything (a link included) stands at `path`.
[[nodiscard]] bool exists(const QString& path);

// Whether `path` itself (not what a link points at) is a file or folder of `kind` owned by this user
// that no other user can write: not writable by others, nor by a group other than the user's own.
[[nodiscard]] bool isOwnedAndClosed(const QString& path, Kind kind);

} // namespace SyncFileTrust
