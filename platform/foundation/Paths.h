#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QFile;

// Where Genorra keeps its files on Linux.
namespace Paths {

// ~/.local/share/Genorra/ (created on demand).
[[nodiscard]] QString applicationSupportFolder();

// ~/.cache/Genorra/ (created on demand).
[[nodiscard]] QString cacheFolder();

// A per-user folder of mode 0700 for temporary files ($XDG_RUNTIME_DIR/genorra, or
// <temp>/genorra-<uid>). A folder owned by someone else, a link or a folder others can write into is
// not used: then <cache home>/Genorra/tmp is, under the same checks. Empty when neither is private.
[[nodiscard]] QString privateTemporaryFolder();

// A folder unique to this process run inside the private temporary folder, removed at exit. An
// owner file in it stays locked while the process lives; the first use of the private folder in a
// process removes the run folders whose owner file nobody holds (runs that were killed).
[[nodiscard]] QString runTemporaryFolder();

// Removes this user's run folders whose process is gone; never one of a running process, a link or
// a folder of someone else.
void removeStaleRunFolders();

// A new, empty, uniquely named folder inside the run's temporary folder; its name starts with `prefix`.
[[nodiscard]] QString newTemporaryFolder(const QString& prefix);

// A name that comes from data, reduced to a single path component: separators, NUL and other control
// characters become '_', and ".", ".." or an empty result give an empty string.
[[nodiscard]] QString safeFileName(const QString& name);

// Makes `folder` and the missing folders above it. Empty when it is there, else the system's reason
// (a full disk, a file in the way) for the user to read.
[[nodiscard]] QString makeFolders(const QString& folder);

// Whether `path`, once made absolute and cleaned (links resolved where they exist), lies inside `folder`.
[[nodiscard]] bool isInside(const QString& path, const QString& folder);

// Whether `path` names a regular file, after links: FIFOs, devices, sockets and folders are not.
[[nodiscard]] bool isRegularFile(const QString& path);

// The regular file at `path` (links followed), opened for reading, or null with the reason in `failure`
// for the user to read. A FIFO, device, socket or folder is refused before it is opened, and the open
// itself never waits; a file larger than `maximumSize` bytes (when not negative) is refused too.
[[nodiscard]] std::unique_ptr<QFile> openRegularFile(const QString& path, qint64 maximumSize = -1,
                                                     QString* failure = nullptr);

// The contents of the regular file at `path` when it holds at most `maximumSize` bytes, else nothing
// and the reason in `failure`; refuses what openRegularFile refuses. A file that grows past the size
// while it is read is refused as well.
[[nodiscard]] std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumSize,
                                                        QString* failure = nullptr);

// A file or folder below `folder`, named by `relative` ("resources/pictures/x.jpg"), opened one
// component at a time from the folder down and never through a link: a link anywhere below `folder`
// is refused, not followed, even one swapped in while the components are opened. `flags` are those of
// open(2) for the last component. Returns the descriptor (the caller closes it) or -1 with the reason
// in `failure`; `isLink` tells that a link stood in the way. `folder` itself is opened as named.
[[nodiscard]] int openBelow(const QString& folder, const QString& relative, int flags, QString* failure = nullptr,
                            bool* isLink = nullptr);

// The same from an open folder: `folderDescriptor` stays open.
[[nodiscard]] int openBelow(int folderDescriptor, const QString& relative, int flags, QString* failure = nullptr,
                            bool* isLink = nullptr);

// Whether something stands at `relative` below `folder` that is a link (looked at without following it).
[[nodiscard]] bool isLinkBelow(const QString& folder, const QString& relative);

// As readRegularFile, for the regular file `relative` below `folder` opened by openBelow: a link on
// the way is refused with "It is a link; it was not read." and `isLink` set.
[[nodiscard]] std::optional<QByteArray> readRegularFileBelow(const QString& folder, const QString& relative,
                                                             qint64 maximumSize, QString* failure = nullptr,
                                                             bool* isLink = nullptr);

// The text that tells a person a link was refused.
[[nodiscard]] QString linkRefusedText();

// For tests: use `folder` as the root of the private temporary folder.
void setTemporaryRootForTesting(const QString& folder);

} // namespace Paths
