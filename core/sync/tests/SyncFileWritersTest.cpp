#include "sync/SyncDatabasesOrganizerMacFileList.h"
#include "sync/SyncDeviceIdentity.h"

#include "foundation/Error.h"
#include "foundation/Paths.h"

#include <AsAnotherUser.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using AsAnotherUser::contentsOf;
using AsAnotherUser::writeFile;

// The files sync keeps in the application data folder, each written through its own operation. Its
// message, when it has one, is put in `why`.
struct Writer
{
    const char* name;
    const char* file;
    std::function<bool(QString* why)> write;
};

const Writer kWriters[] = {
    {"pairings", "syncPairings.json",
     [](QString*) { return SyncPairings().pin(QByteArray(32, '\x01'), QStringLiteral("id"), QStringLiteral("Laptop"))
                           == SyncPairings::PinResult::Pinned; }},
    {"known databases", "fileRef.data", [](QString*) { return SyncDatabasesOrganizerMacFileList().save(); }},
    {"certificate", "syncCertificate.pem",
     [](QString* why) {
         MemorySecretStore keyring;
         Error error;
         const bool made = SyncDeviceIdentity::loadOrCreate(keyring, &error).has_value();
         *why = error.localizedDescription();
         return made;
     }},
};

// Someone planted a link under the name of one of these files: the user's own link is replaced by the
// file, and what it led to keeps its bytes.
TEST(SyncFileWriters, TheUsersOwnLinkIsReplacedAndItsTargetKept)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const QString path = QDir(Paths::applicationSupportFolder()).filePath(QString::fromLatin1(writer.file));
        const QString victim = elsewhere.filePath(QString::fromLatin1(writer.file) + QStringLiteral(".thesis"));
        ASSERT_TRUE(writeFile(victim, "years of work"));
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(victim, path));
        QString why;
        EXPECT_TRUE(writer.write(&why)) << why.toStdString();
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_NE(contentsOf(path), QByteArray("years of work"));
        EXPECT_EQ(contentsOf(victim), QByteArray("years of work"));
        QFile::remove(path);
    }
}

// In a shared folder (sticky, like /tmp) another user's link under the file's name is neither
// followed nor replaced: the write fails, the certificate says why.
TEST(SyncFileWriters, AnotherUsersLinkInASharedFolderIsRefused)
{
    if (!AsAnotherUser::available())
        GTEST_SKIP() << "needs to act as two users";
    const AsAnotherUser::Folders folders = AsAnotherUser::makeFolders();
    ASSERT_TRUE(folders.dir);
    // The data folder of the writing user is the shared one: $XDG_DATA_HOME/Genorra.
    const QString dataHome = folders.dir->filePath(QStringLiteral("xdg"));
    const QString shared = dataHome + QStringLiteral("/Genorra");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(dataHome).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const QString victim = folders.own + QLatin1Char('/') + QString::fromLatin1(writer.file);
        ASSERT_TRUE(writeFile(victim, "years of work"));
        ASSERT_TRUE(AsAnotherUser::giveToUser(victim));
        const QString planted = shared + QLatin1Char('/') + QString::fromLatin1(writer.file);
        ASSERT_TRUE(QFile::link(victim, planted));
        ASSERT_TRUE(AsAnotherUser::giveToOtherUser(planted));

        const int result = AsAnotherUser::run([&] {
            ::setenv("XDG_DATA_HOME", QFile::encodeName(dataHome).constData(), 1);
            QString why;
            if (writer.write(&why))
                return 11;
            if (QLatin1String(writer.name) == QLatin1String("certificate") && !why.contains(QLatin1String("link"))) {
                std::fprintf(stderr, "%s\n", qPrintable(why));
                return 12;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << "10: could not change user, 11: the write succeeded, 12: an unclear message";
        EXPECT_EQ(contentsOf(victim), QByteArray("years of work"));
        EXPECT_TRUE(QFileInfo(planted).isSymLink());
        EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim);
    }
    // Nothing but the planted links stays in the shared folder.
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(),
              qsizetype(std::size(kWriters)));
}

} // namespace
