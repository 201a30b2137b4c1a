/*
 * Checks that AtomicFileWriter puts a finished new file in place of whatever stands under the
 * chosen name, without writing through a link or leaving strays behind. The tests prepare a folder
 * with put and QFile::link, then write either in one go with writeFile or step by step with open,
 * a write and commit, and finally compare contents and entries. writeFile returns an optional
 * error, so EXPECT_FALSE on its result means that the write succeeded. The last test does its
 * writing under a changed user and gets the outcome back as a number.
 */
#include "foundation/AtomicFileWriter.h"

#include <AsAnotherUser.h>
#include <TestSupport.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>

namespace {

// An unreadable file gives a marker instead of an empty array, so a missing file can't pass for an
// empty one in a comparison.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opens by name and so follows a link. True only if the file opened and took the whole of the
// data; a short write counts as failure.
bool put(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Hidden is needed to see a leftover whose name starts with a dot, and System because QDir lists
// links that lead nowhere only with it. The names come sorted, so the expected lists must be in
// that order too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A link under the chosen name is replaced itself: the file it leads to keeps what it held.
TEST(AtomicFileWriter, ReplacesALinkItselfNeverItsTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("someone's file"));
    ASSERT_TRUE(put(target, "theirs"));
    const QString link = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling.pdf"));
    // Writing through this link would create the file it names, which the existence check after
    // the loop would find.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("not yet there")), dangling));

    for (const QString& path : {link, dangling}) {
        EXPECT_FALSE(AtomicFileWriter::writeFile(path, "new")) << path.toStdString();
        // Both checks are needed: reading the path would give "new" as well if the writer had
        // followed the link, since contents follows it too.
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
        EXPECT_EQ(contents(path), QByteArray("new"));
    }
    EXPECT_EQ(contents(target), QByteArray("theirs"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("not yet there"))));
    // Nothing but the written files stays beside them.
    EXPECT_EQ(entries(dir.path()),
              (QStringList{QStringLiteral("dangling.pdf"), QStringLiteral("report.pdf"), QStringLiteral("someone's file")}));
}

// A writer that opens the file by name (a printer's PDF output) writes the new file; the link goes.
TEST(AtomicFileWriter, WhatAnotherWriterPutInTheNewFileReplacesTheLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("mine.odt"));
    ASSERT_TRUE(put(target, "mine"));
    const QString link = dir.filePath(QStringLiteral("print.pdf"));
    ASSERT_TRUE(QFile::link(target, link));
    AtomicFileWriter writer(link);
    ASSERT_TRUE(writer.open());
    ASSERT_FALSE(writer.temporaryPath().isEmpty());
    // A rename replaces a name in one step only within one file system, so the temporary file is
    // expected in the folder of the link itself, not in that of its target.
    EXPECT_EQ(QFileInfo(writer.temporaryPath()).absolutePath(), QFileInfo(link).absolutePath());
    // The writer's own write is not used here: commit has to take over what it finds in the
    // temporary file.
    ASSERT_TRUE(put(writer.temporaryPath(), "%PDF-1.4"));
    ASSERT_TRUE(writer.commit()) << writer.errorString().toStdString();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(link), QByteArray("%PDF-1.4"));
    EXPECT_EQ(contents(target), QByteArray("mine"));
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("mine.odt"), QStringLiteral("print.pdf")}));
}

TEST(AtomicFileWriter, ReplacesAFileWholeKeepingItsPermissionsAndRefusesAFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(put(path, "old"));
    // 0640 is neither the 0644 that a usual umask of 022 gives a new file nor an owner-only 0600,
    // so finding it again shows that the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_FALSE(AtomicFileWriter::writeFile(path, "replaced"));
    EXPECT_EQ(contents(path), QByteArray("replaced"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions along with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Cancelled (or failed) writing leaves the old file and no stray file.
    {
        // Leaving the block without commit is the cancelling. The old contents are checked right
        // after, the absence of a stray file by the list at the end.
        AtomicFileWriter writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write(QByteArray("half")));
    }
    EXPECT_EQ(contents(path), QByteArray("replaced"));

    const auto error = AtomicFileWriter::writeFile(dir.path(), "x");
    ASSERT_TRUE(error);
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    // The result differs from nullopt when there is an error: the parent folder is missing, and
    // the list below shows that it isn't created either.
    EXPECT_FALSE(AtomicFileWriter::writeFile(dir.filePath(QStringLiteral("missing/x.txt")), "x") == std::nullopt);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("notes.txt")});
}

// In a shared folder (sticky, like /tmp) another user plants a link under the name we write to, leading
// to a file of ours. The write must neither follow the link nor replace it: it fails and says why.
TEST(AtomicFileWriter, AnotherUsersLinkInASharedFolderIsNeitherFollowedNorReplaced)
{
    if (!AsAnotherUser::available())
        GTEST_SKIP() << "needs to act as two users";
    const AsAnotherUser::Folders folders = AsAnotherUser::makeFolders();
    ASSERT_TRUE(folders.dir);
    const QString victim = folders.own + QStringLiteral("/thesis.odt");
    ASSERT_TRUE(put(victim, "years of work"));
    // The file goes to the user who will write and the link to the other one. In a sticky folder
    // only the owner of an entry, the owner of the folder or root may replace or remove that
    // entry.
    ASSERT_TRUE(AsAnotherUser::giveToUser(victim));
    const QString planted = folders.shared + QStringLiteral("/report.pdf");
    ASSERT_TRUE(QFile::link(victim, planted));
    ASSERT_TRUE(AsAnotherUser::giveToOtherUser(planted));

    const int result = AsAnotherUser::run([&] {
        const auto error = AtomicFileWriter::writeFile(planted, "printed report");
        if (!error)
            return 11;
        // The right code alone isn't enough: the message must mention the link, or the user could
        // not tell why an apparently writable folder refuses the file.
        if (error->code() != Error::FileWriteNoPermission || !error->localizedDescription().contains(QLatin1String("link"))) {
            std::fprintf(stderr, "%s\n", qPrintable(error->localizedDescription()));
            return 12;
        }
        return 0;
    });
    EXPECT_EQ(result, 0) << "10: could not change user, 11: the write succeeded, 12: an unclear error";
    EXPECT_EQ(contents(victim), QByteArray("years of work"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim);
    EXPECT_EQ(entries(folders.shared), QStringList{QStringLiteral("report.pdf")});
}

} // namespace
