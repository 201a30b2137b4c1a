// Site files are written whole before they get their name, with the same rights every time.
#include "website/classic/WebSiteExport.h"
#include "website/classic/WebSiteFileWriter_p.h"

#include "foundation/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <AsAnotherUser.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Restores the process's file mode mask when the test ends.
struct MaskGuard
{
    mode_t old;
    explicit MaskGuard(mode_t mask) : old(::umask(mask)) {}
    ~MaskGuard() { ::umask(old); }
};

} // namespace

TEST(WebSiteFileWriter, NewAndReplacedFilesGetTheirBytesAndRightsAndNothingElseIsLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MaskGuard mask(077);
    const QString path = dir.filePath(QStringLiteral("page.html"));
    const QByteArray large(3 << 20, 'x'); // more than one write may take

    for (const QByteArray& data : {QByteArray("first"), QByteArray(), large}) {
        SCOPED_TRACE(data.size());
        // A reader holding the older file keeps reading it whole: the new one is a file of its own.
        QFile older(path);
        const bool hadOlder = older.open(QIODevice::ReadOnly);
        const QByteArray olderBytes = hadOlder ? contents(path) : QByteArray();
        ASSERT_FALSE(WebSiteExport::writeFileAtomically(data, path));
        EXPECT_EQ(contents(path), data);
        if (hadOlder) {
            EXPECT_EQ(older.readAll(), olderBytes);
        }
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("page.html")});
    }
}

TEST(WebSiteFileWriter, FailuresNameTheFileAndLeaveNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const struct
    {
        const char* what;
        QString path;
    } cases[] = {
        {"a folder has the name", dir.filePath(QStringLiteral("folder"))},
        {"the folder is missing", dir.filePath(QStringLiteral("missing/page.html"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = WebSiteExport::writeFileAtomically("data", c.path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), WebSiteExport::FileNotWritable);
        EXPECT_EQ(error->userInfo().value(Error::FilePathKey).toString(), c.path);
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("folder")});
        EXPECT_TRUE(entries(dir.filePath(QStringLiteral("folder"))).isEmpty());
    }
}

// A folder kept open for a run may be moved away, removed or replaced meanwhile: a file goes where
// its path leads when it is named, or fails, and never into the folder that was moved away.
TEST(WebSiteFileWriter, AKeptFolderMovedAwayReceivesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MaskGuard mask(077);
    const QString folder = dir.filePath(QStringLiteral("persons"));
    const QString moved = dir.filePath(QStringLiteral("moved"));
    const QString page = folder + QStringLiteral("/person0.html");
    const struct
    {
        const char* what;
        bool replaced; // a new folder takes the old one's place
    } cases[] = {
        {"replaced", true},
        {"removed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(folder));
        const WebSiteFileWriter::OpenFolder kept(QFile::encodeName(folder));
        ASSERT_FALSE(WebSiteExport::writeFileAtomically("before", page));
        EXPECT_EQ(contents(page), QByteArray("before"));

        ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("persons"), QStringLiteral("moved")));
        if (c.replaced) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const auto error = WebSiteExport::writeFileAtomically("after", page);
        EXPECT_EQ(bool(error), !c.replaced);
        EXPECT_EQ(entries(moved), QStringList{QStringLiteral("person0.html")});
        EXPECT_EQ(contents(moved + QStringLiteral("/person0.html")), QByteArray("before"));
        if (c.replaced) {
            EXPECT_EQ(contents(page), QByteArray("after"));
            EXPECT_EQ(entries(folder), QStringList{QStringLiteral("person0.html")});
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0644u);
        }
        ASSERT_TRUE(QDir(moved).removeRecursively());
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

// A site made in a shared folder (sticky, like /tmp) where another user put links: under the site's
// own name, where a folder of the site goes, and where a page goes. None is followed or replaced, and
// each refusal says why.
TEST(WebSiteFileWriter, AnotherUsersLinksInASharedFolderAreNeitherFollowedNorReplaced)
{
    if (!AsAnotherUser::available())
        GTEST_SKIP() << "needs to act as two users";
    const AsAnotherUser::Folders folders = AsAnotherUser::makeFolders();
    ASSERT_TRUE(folders.dir);
    const QString victim = folders.own + QStringLiteral("/thesis.odt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("years of work") == 13);
    }
    ASSERT_TRUE(AsAnotherUser::giveToUser(victim));
    const struct
    {
        const char* name;
        QString target;
    } planted[] = {
        {"site", folders.own},
        {"persons", folders.own},
        {"index.html", victim},
    };
    for (const auto& link : planted) {
        const QString path = folders.shared + QLatin1Char('/') + QLatin1String(link.name);
        ASSERT_TRUE(QFile::link(link.target, path));
        ASSERT_TRUE(AsAnotherUser::giveToOtherUser(path));
    }
    const QByteArray shared = QFile::encodeName(folders.shared);
    const int result = AsAnotherUser::run([&] {
        if (!WebSiteFileWriter::isLinkOfAnotherUser(shared + "/site") || WebSiteFileWriter::isLinkOfAnotherUser(shared))
            return 11;
        if (WebSiteFileWriter::makeFoldersInside(shared, "persons") != WebSiteFileWriter::LinkOfAnotherUser)
            return 12;
        const auto error = WebSiteExport::writeFileAtomically("<html>", folders.shared + QStringLiteral("/index.html"));
        if (!error || !error->localizedDescription().contains(QLatin1String("link that belongs to another user")))
            return 13;
        // What is the user's own is made as usual.
        if (WebSiteFileWriter::makeFoldersInside(shared, "families/a") != 0)
            return 14;
        return 0;
    });
    EXPECT_EQ(result, 0) << "10: could not change user, 11: a link not told apart, 12: a folder link replaced or "
                            "followed, 13: a page link written or an unclear error, 14: a new folder not made";
    for (const auto& link : planted) {
        SCOPED_TRACE(link.name);
        const QFileInfo entry(folders.shared + QLatin1Char('/') + QLatin1String(link.name));
        EXPECT_TRUE(entry.isSymLink());
        EXPECT_EQ(entry.symLinkTarget(), link.target);
    }
    EXPECT_EQ(contents(victim), QByteArray("years of work"));
    EXPECT_EQ(entries(folders.own), QStringList{QStringLiteral("thesis.odt")});
    EXPECT_TRUE(QFileInfo(folders.shared + QStringLiteral("/families/a")).isDir());
}
