#include "VTComponentCheck.h"
#include "VTPreferenceDomains.h"
#include "VTTiming.h"
#include "VanFiles.h"
#include "VanHiddenFiles.h"
#include "VanSystemInformation.h"

#include <AsAnotherUser.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(VanFilesTest, SizeStrings)
{
    struct Case { quint64 bytes; const char* text; };
    const Case cases[] = {
        {0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"}, {5368709120ull, "5.0 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VanFiles::fileSizeStringForFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(VanFilesTest, FolderSizeCountsAllocatedBlocksAndSurvivesLinkLoops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("a/b"));
    QFile file(dir.filePath(QStringLiteral("a/b/data.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10000, 'x'));
    file.close();
    // A link back to the top: following it would never end.
    ASSERT_EQ(symlink(qPrintable(dir.path()), qPrintable(dir.filePath(QStringLiteral("a/b/loop")))), 0);

    const quint64 fileSize = VanFiles::fileSizeForFileAtPath(file.fileName());
    EXPECT_GE(fileSize, 10000u);
    EXPECT_EQ(fileSize % 512, 0u);
    const quint64 linkSize = VanFiles::fileSizeForFileAtPath(dir.filePath(QStringLiteral("a/b/loop")));
    EXPECT_EQ(VanFiles::fileSizeAtPath(dir.path()), fileSize + linkSize);
    EXPECT_EQ(VanFiles::fileSizeAtPath(file.fileName()), fileSize);
    EXPECT_EQ(VanFiles::fileSizeAtPath(dir.filePath(QStringLiteral("missing"))), 0u);
    QDir(dir.path()).mkdir(QStringLiteral("empty"));
    EXPECT_EQ(VanFiles::fileSizeAtPath(dir.filePath(QStringLiteral("empty"))),
              VanFiles::fileSizeForFileAtPath(dir.filePath(QStringLiteral("empty"))));
}

TEST(VTTimingTest, StartsAtZeroAndNeverGoesBack)
{
    EXPECT_EQ(VTTiming::getMilliseconds(), 0u);
    quint64 last = 0;
    for (int i = 0; i < 1000; ++i) {
        const quint64 now = VTTiming::getMilliseconds();
        EXPECT_GE(now, last);
        last = now;
    }
    usleep(20000);
    EXPECT_GE(VTTiming::getMilliseconds(), 20u);
}

TEST(VanSystemInformationTest, VersionsCompareByMajorThenMinor)
{
    struct Case
    {
        const char* version;
        int major;
        int minor;
        bool atLeast;
    };
    const Case cases[] = {
        {"6.4.2", 6, 0, true},  {"6.4.2", 6, 4, true},  {"6.4.2", 6, 5, false}, {"5.15.8", 6, 0, false},
        {"4.8", 4, 5, true},    {"4.2.3", 4, 3, false}, {"10.0", 6, 0, true},   {"6", 6, 0, true},
        {"", 4, 0, false},      {"six.4", 4, 0, false}, {"6.x", 6, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VanSystemInformation::isVersionAtLeast(QString::fromLatin1(c.version), c.major, c.minor), c.atLeast)
            << c.version << " >= " << c.major << "." << c.minor;
}

TEST(VanSystemInformationTest, EveryReleaseTestHoldsOnTheRunningToolkit)
{
    // Genorra runs on Qt 6: every release test holds, the latest one included.
    ASSERT_TRUE(VanSystemInformation::isVersionAtLeast(QString::fromLatin1(qVersion()), 6, 0)) << qVersion();
    EXPECT_TRUE(VanSystemInformation::RunningOnPantherOrLater());
    EXPECT_TRUE(VanSystemInformation::RunningOnTigerOrLater());
    EXPECT_TRUE(VanSystemInformation::RunningOnLeopardOrLater());
    EXPECT_TRUE(VanSystemInformation::RunningOnSnowLeopardOrLater());
}

TEST(VTComponentCheckTest, ParsesListsWithCommentsBlanksAndBadLines)
{
    const QList<VTComponent> list = VTComponentCheck::parseComponentList(
        "# comment\n// another\n\n  com.a.codec  \ncom.b.codec, 2.1 \ncom.c.codec,1,extra\n");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).bundleId(), QStringLiteral("com.a.codec"));
    EXPECT_TRUE(list.at(0).version().isEmpty());
    EXPECT_EQ(list.at(1).bundleId(), QStringLiteral("com.b.codec"));
    EXPECT_EQ(list.at(1).version(), QStringLiteral("2.1"));
}

TEST(VTComponentCheckTest, WhiteAndBlackListRules)
{
    VTComponentCheck& check = VTComponentCheck::sharedInstance();
    check.setListsForTesting(VTComponentCheck::parseComponentList("any.version\nversioned,1.0\nversioned,2.0\n"),
                             VTComponentCheck::parseComponentList("x,1.0\ny\n"));
    struct Case { const char* id; const char* version; bool white; bool black; };
    const Case cases[] = {
        {"any.version", "7", true, false},  // an entry without version admits every version
        {"versioned", "2.0", true, false},  // the second entry decides
        {"versioned", "", false, false},    // refused by the first versioned entry
        {"versioned", "3.0", false, false},
        {"x", "", false, true},             // x,1.0 blocks x without version
        {"x", "1.0", false, true},
        {"x", "2.0", false, false},
        {"y", "9", false, true},
        {"unknown", "1", false, false},
    };
    for (const Case& c : cases) {
        const VTComponent component({}, QString::fromLatin1(c.version), QString::fromLatin1(c.id));
        EXPECT_EQ(check.isComponentWhiteListed(component), c.white) << c.id << " " << c.version;
        EXPECT_EQ(check.isComponentBlackListed(component), c.black) << c.id << " " << c.version;
    }
    check.resetForTesting();
    // The shipped lists exist and are empty.
    EXPECT_TRUE(check.componentsOnWhitelist().isEmpty());
    EXPECT_TRUE(check.componentsOnBlacklist().isEmpty());
    EXPECT_TRUE(check.checkComponentCompatibility());
}

TEST(VTComponentCheckTest, ScansFakeBundlesAndRemembersWorkingOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    root.mkpath(QStringLiteral("one/Good.component/Contents"));
    root.mkpath(QStringLiteral("one/Bare.component"));
    root.mkpath(QStringLiteral("one/Other.bundle"));
    QFile plist(root.filePath(QStringLiteral("one/Good.component/Contents/Info.plist")));
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                "<key>CFBundleIdentifier</key><string>com.good</string>"
                "<key>CFBundleVersion</key><string>1.2</string></dict></plist>");
    plist.close();

    VTComponentCheck& check = VTComponentCheck::sharedInstance();
    check.setComponentFoldersForTesting({root.filePath(QStringLiteral("one")), root.filePath(QStringLiteral("missing"))});
    const QList<VTComponent> found = check.quicktimeComponentPaths();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(0).bundleId(), QStringLiteral("Bare.component"));
    EXPECT_EQ(found.at(1).bundleId(), QStringLiteral("com.good"));
    EXPECT_EQ(found.at(1).version(), QStringLiteral("1.2"));

    EXPECT_FALSE(check.isComponentWorkingOnThisComputer(found.at(1)));
    check.addComponentToListofWorkingComponentOnThisComputer(found.at(1));
    check.addComponentToListofWorkingComponentOnThisComputer(found.at(1));
    EXPECT_TRUE(check.isComponentWorkingOnThisComputer(found.at(1)));
    EXPECT_EQ(VTPreferenceDomains::objectForKey(VTComponentCheck::AllWorkingComponentPathsKey,
                                                VTPreferenceDomains::WorkingComponentsDomain)
                  .toList()
                  .size(),
              1);
    check.resetForTesting();
}

TEST(VanHiddenFilesTest, IdentifiersStayInsideTheFolder)
{
    EXPECT_TRUE(VanHiddenFiles::writeData("secret", QStringLiteral("token")));
    EXPECT_EQ(VanHiddenFiles::readDataWithIdentifier(QStringLiteral("token")).value_or(QByteArray()), "secret");
    EXPECT_FALSE(VanHiddenFiles::writeData({}, QStringLiteral("empty")));
    EXPECT_FALSE(VanHiddenFiles::readDataWithIdentifier(QStringLiteral("empty")).has_value());

    // A path as identifier names one file in the folder, never a place outside it.
    ASSERT_TRUE(VanHiddenFiles::writeData("x", QStringLiteral("../../escape")));
    const QString path = VanHiddenFiles::pathForIdentifier(QStringLiteral("../../escape"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(VTPreferenceDomains::folder()).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(VanHiddenFiles::writeData("x", QStringLiteral("..")));

    // A link planted under the file's name is replaced; what it led to keeps its bytes.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString victim = elsewhere.filePath(QStringLiteral("thesis.odt"));
    ASSERT_TRUE(AsAnotherUser::writeFile(victim, "years of work"));
    const QString linked = VanHiddenFiles::pathForIdentifier(QStringLiteral("linked"));
    QFile::remove(linked);
    ASSERT_TRUE(QFile::link(victim, linked));
    EXPECT_TRUE(VanHiddenFiles::writeData("token", QStringLiteral("linked")));
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(VanHiddenFiles::readDataWithIdentifier(QStringLiteral("linked")).value_or(QByteArray()), "token");
    EXPECT_EQ(AsAnotherUser::contentsOf(victim), QByteArray("years of work"));
}

} // namespace
