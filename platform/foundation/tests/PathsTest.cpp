#include "foundation/Paths.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

TEST(Paths, PrivateTemporaryFolderIsOwnerOnlyAndUniquePerCall)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Paths::setTemporaryRootForTesting(root.path());
    const QString folder = Paths::privateTemporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString a = Paths::newTemporaryFolder(QStringLiteral("GNRPackages"));
    const QString b = Paths::newTemporaryFolder(QStringLiteral("GNRPackages"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(folder));
    EXPECT_TRUE(QFileInfo(a).isDir());
    Paths::setTemporaryRootForTesting(QString());
}

TEST(Paths, RefusesSharedOrLinkedTemporaryFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("genorra"))));
    Paths::setTemporaryRootForTesting(root.path());
    EXPECT_TRUE(Paths::privateTemporaryFolder().isEmpty());
    Paths::setTemporaryRootForTesting(QString());
}

TEST(Paths, SafeFileNameKeepsOneComponent)
{
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("photo.jpg")), QStringLiteral("photo.jpg"));
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("../../etc/passwd")), QStringLiteral(".._.._etc_passwd"));
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("a\\b")), QStringLiteral("a_b"));
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("..")), QString());
    EXPECT_EQ(Paths::safeFileName(QStringLiteral(".")), QString());
    EXPECT_EQ(Paths::safeFileName(QString(QChar(0)) + QStringLiteral("x")), QStringLiteral("_x"));
}

TEST(Paths, IsInsideResolvesDotsAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("resources/pictures"));
    const QString res = dir.filePath(QStringLiteral("resources"));
    EXPECT_TRUE(Paths::isInside(res + QStringLiteral("/pictures/a.png"), res));
    EXPECT_FALSE(Paths::isInside(res + QStringLiteral("/pictures/../../x"), res));
    EXPECT_FALSE(Paths::isInside(dir.filePath(QStringLiteral("resources2/a")), res));
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), res + QStringLiteral("/pictures/link")));
    EXPECT_FALSE(Paths::isInside(res + QStringLiteral("/pictures/link/file"), res));
}

TEST(Paths, ApplicationSupportFolderExists)
{
    const QString folder = Paths::applicationSupportFolder();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Genorra/")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace
