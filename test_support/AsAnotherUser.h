#pragma once

// Tests of what another user of the same computer can do: a folder shared by all (sticky, like
// /tmp), something planted in it by one user and used by another. Only root can act as both: the
// test body runs in a child process that became the user who writes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace AsAnotherUser {

constexpr uid_t kUser = 65534;   // the one who writes
constexpr uid_t kOtherUser = 1;  // the one who planted the link

[[nodiscard]] inline bool available() { return ::geteuid() == 0; }

// A folder every user may enter, outside the test's own temporary folder (which the other users
// cannot), holding `shared` (sticky, writable by all) and `own` (the writing user's).
struct Folders
{
    std::unique_ptr<QTemporaryDir> dir;
    QString shared;
    QString own;
};

inline Folders makeFolders()
{
    Folders folders;
    folders.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/another-user-XXXXXX"));
    if (!folders.dir->isValid() || ::chmod(QFile::encodeName(folders.dir->path()).constData(), 0755) != 0)
        return {};
    folders.shared = folders.dir->filePath(QStringLiteral("shared"));
    folders.own = folders.dir->filePath(QStringLiteral("own"));
    if (!QDir().mkdir(folders.shared) || ::chmod(QFile::encodeName(folders.shared).constData(), 01777) != 0
        || !QDir().mkdir(folders.own) || ::chown(QFile::encodeName(folders.own).constData(), kUser, kUser) != 0)
        return {};
    return folders;
}

// A file of the user's own that a planted link leads to, and what it holds afterwards.
inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}
inline QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Gives `path` (a link itself, not what it leads to) to the other user, or a file to the writing one.
inline bool giveToOtherUser(const QString& path) { return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0; }
inline bool giveToUser(const QString& path) { return ::lchown(QFile::encodeName(path).constData(), kUser, kUser) == 0; }

// Runs `body` in a child process acting as the writing user; the child's exit status: `body`'s
// result, 10 when the user could not be changed, -1 when no child ran. Only what `body` touches
// through system calls counts: threads of the test process do not exist in the child.
inline int run(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0)
            ::_exit(10);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace AsAnotherUser
