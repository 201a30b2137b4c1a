#pragma once

#include <QByteArray>

namespace WebSiteFileWriter {

// Writes `data` whole into a new file without a name in the folder of `target` (an encoded local
// path), then gives it that name, replacing an older file of that name. Returns 0 once the file is
// in place, an errno value when writing failed, or -1 when this system cannot make such files (the
// caller then writes another way); nothing half-written ever has the name.
[[nodiscard]] int writeUnnamedThenLink(const QByteArray& data, const QByteArray& target);

// What makeFoldersInside returns when a link of another user stands where a folder goes.
constexpr int LinkOfAnotherUser = -2;

// Makes the folders of `relative` ('/' between them) inside `root` (encoded local paths; root exists).
// A link met on the way is replaced by a new folder, never followed, so nothing of the site lands
// outside the folder the user chose. Returns 0 once they are there, LinkOfAnotherUser where such a
// link may not be replaced (a shared folder with the sticky bit), or an errno value.
[[nodiscard]] int makeFoldersInside(const QByteArray& root, const QByteArray& relative);

// True when `path` is a link that belongs to neither this user nor the system: someone else chose
// where it leads.
[[nodiscard]] bool isLinkOfAnotherUser(const QByteArray& path);

// Keeps a descriptor of `folder` (an encoded local path without a slash at the end) while it
// lives: the files written into that folder meanwhile are made there without the kernel walking
// its path for each. They are still named through their full path, so a folder moved, removed or
// replaced meanwhile receives none of them: each goes where its path leads when it is named.
class OpenFolder
{
public:
    explicit OpenFolder(const QByteArray& folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

private:
    QByteArray m_folder;
    bool m_kept = false; // false when the folder could not be opened
};

} // namespace WebSiteFileWriter
