#include "foundation/AtomicFileWriter.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool put(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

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
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("not yet there")), dangling));

    for (const QString& path : {link, dangling}) {
        EXPECT_FALSE(AtomicFileWriter::writeFile(path, "new")) << path.toStdString();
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
    EXPECT_EQ(QFileInfo(writer.temporaryPath()).absolutePath(), QFileInfo(link).absolutePath());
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
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_FALSE(AtomicFileWriter::writeFile(path, "replaced"));
    EXPECT_EQ(contents(path), QByteArray("replaced"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Cancelled (or failed) writing leaves the old file and no stray file.
    {
        AtomicFileWriter writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write(QByteArray("half")));
    }
    EXPECT_EQ(contents(path), QByteArray("replaced"));

    const auto error = AtomicFileWriter::writeFile(dir.path(), "x");
    ASSERT_TRUE(error);
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    EXPECT_FALSE(AtomicFileWriter::writeFile(dir.filePath(QStringLiteral("missing/x.txt")), "x") == std::nullopt);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("notes.txt")});
}

// In a shared folder (sticky, like /tmp) another user plants a link under the name we write to, leading
// to a file of ours. The write must neither follow the link nor replace it: it fails and says why.
TEST(AtomicFileWriter, AnotherUsersLinkInASharedFolderIsNeitherFollowedNorReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to act as two users";
    constexpr uid_t kUser = 65534;     // the one who writes
    constexpr uid_t kOtherUser = 1;    // the one who planted the link
    // Outside the test's own temporary folder, which the other users cannot enter.
    QTemporaryDir dir(QStringLiteral("/tmp/atomic-writer-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString own = dir.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkdir(own));
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), kUser, kUser), 0);
    const QString victim = own + QStringLiteral("/thesis.odt");
    ASSERT_TRUE(put(victim, "years of work"));
    ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), kUser, kUser), 0);
    const QString planted = shared + QStringLiteral("/report.pdf");
    ASSERT_TRUE(QFile::link(victim, planted));
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), kOtherUser, kOtherUser), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0)
            ::_exit(10);
        const auto error = AtomicFileWriter::writeFile(planted, "printed report");
        if (!error)
            ::_exit(11);
        if (error->code() != Error::FileWriteNoPermission || !error->localizedDescription().contains(QLatin1String("link"))) {
            std::fprintf(stderr, "%s\n", qPrintable(error->localizedDescription()));
            ::_exit(12);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not change user, 11: the write succeeded, 12: an unclear error";
    EXPECT_EQ(contents(victim), QByteArray("years of work"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim);
    EXPECT_EQ(entries(shared), QStringList{QStringLiteral("report.pdf")});
}

} // namespace
