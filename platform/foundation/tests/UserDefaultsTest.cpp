/*
 * Exercises a key-value settings store that is kept as an XML property list in a folder. Most
 * tests change a store on a temporary folder, and several then open another store on the same
 * folder to see what reached the disk. Writes are delayed, so reading back needs a wait, a call to
 * synchronize or the end of the writing store first. Observers live as long as their tokens, and
 * registered fallback values sit behind the stored ones without being written.
 */
#include "foundation/UserDefaults.h"

#include "plist/PropertyList.h"

#include "TestSupport.h"

#include <QFile>
#include <QPointF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class UserDefaultsTest : public ::testing::Test
{
protected:
    // Each test gets its own folder, because gtest builds a new fixture per test. Stores are
    // locals of the test body and are destroyed before the fixture, so a final write still finds
    // the folder.
    QTemporaryDir dir;
    // Must match the file name the store itself uses; the tests that inspect or damage the file
    // rely on it.
    QString plistPath() const { return dir.filePath(QStringLiteral("Genorra.plist")); }
};

TEST_F(UserDefaultsTest, ChangeReachesObserverOfThatKeyOnly)
{
    UserDefaults defaults(dir.path());
    QVariantList seenA;
    int seenB = 0;
    ObserverToken a = defaults.observeKey(QStringLiteral("panes/Family List Pane_sort"), [&](const QVariant& v) { seenA.append(v); });
    ObserverToken b = defaults.observeKey(QStringLiteral("other"), [&](const QVariant&) { ++seenB; });
    // An empty key is not a wildcard, whatever the variable's name suggests: this observer shares
    // seenB with the one before it, and seenB has to stay 0.
    ObserverToken all = defaults.observeKey(QString(), [&](const QVariant&) { ++seenB; });
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);

    defaults.setInteger(3, QStringLiteral("panes/Family List Pane_sort"));
    defaults.setInteger(3, QStringLiteral("panes/Family List Pane_sort")); // unchanged: no call
    defaults.removeObjectForKey(QStringLiteral("panes/Family List Pane_sort"));

    // Three operations give two calls: 3 for the first set, nothing for the equal value, and an
    // invalid QVariant for the removal.
    EXPECT_EQ(seenA, (QVariantList{3, QVariant()}));
    EXPECT_EQ(seenB, 0);
    // The signal follows the same rule as the observers. The assertion stops the test here because
    // the next line indexes into the spy.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("panes/Family List Pane_sort"));

    // Dropping the token ends the observation, so the following change to true must leave seenA at
    // two entries.
    a.reset();
    defaults.setBool(true, QStringLiteral("panes/Family List Pane_sort"));
    EXPECT_EQ(seenA.size(), 2);
}

TEST_F(UserDefaultsTest, ValuesSurviveARestart)
{
    // The values mix strings, numbers, a bool, bytes, a date and a nested list with a map. Keys
    // containing slashes, spaces, a dot or umlauts must come back unaltered, as they are not paths
    // or groups.
    const QVariantMap values{
        {QStringLiteral("/home/user/Family Tree.genorra"), QStringLiteral("last opened")},
        {QStringLiteral("maxPersonAge"), 95},
        {QStringLiteral("ratio"), 0.75},
        {QStringLiteral("showRemoveItemsWarning"), false},
        {QStringLiteral("icon"), QByteArray("\x89PNG\r\n", 6)},
        {QStringLiteral("when"), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC)},
        {QStringLiteral("databaseDateFormats"),
         QVariantList{QVariantMap{{QStringLiteral("formatString"), QStringLiteral("dd.MM.yyyy")}}}},
        {QStringLiteral("Größe"), QStringLiteral("äöü")},
    };
    {
        UserDefaults first(dir.path());
        for (auto it = values.begin(); it != values.end(); ++it)
            EXPECT_TRUE(first.setObject(it.value(), it.key()));
        // The write is debounced: it lands on its own shortly after.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(plistPath()); }, TestSupport::HangGuardMs));
        first.setInteger(96, QStringLiteral("maxPersonAge")); // written when `first` goes away
    }
    UserDefaults second(dir.path());
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Left out because the map still holds 95 while the store was changed to 96 afterwards;
        // that key has its own check below.
        if (it.key() != QStringLiteral("maxPersonAge")) {
            EXPECT_EQ(second.objectForKey(it.key()), it.value()) << it.key().toStdString();
        }
    }
    // Seeing 96 proves that a change made just before destruction is not lost, even though an
    // earlier write had already created the file.
    EXPECT_EQ(second.integerForKey(QStringLiteral("maxPersonAge")), 96);

    // The stored file is an XML property list.
    QFile file(plistPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("<?xml"));
}

TEST_F(UserDefaultsTest, SetStorageFolderForTestingReloads)
{
    QTemporaryDir other;
    {
        // The inner block destroys this store, which writes its file, so the second folder has
        // content before the other store switches to it.
        UserDefaults writer(other.path());
        writer.setObject(QStringLiteral("there"), QStringLiteral("where"));
    }
    UserDefaults defaults(dir.path());
    // Not synchronized on purpose for this test: the value may still be pending when the folder
    // changes, and it must not end up in the new folder.
    defaults.setObject(QStringLiteral("here"), QStringLiteral("where"));
    QVariant seen;
    ObserverToken token = defaults.observeKey(QStringLiteral("where"), [&](const QVariant& v) { seen = v; });

    // The switch saves to the old folder, loads the new one and tells observers about the
    // difference. Here "where" goes from "here" to "there", and the token taken earlier stays
    // valid throughout.
    defaults.setStorageFolderForTesting(other.path());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("where")), QStringLiteral("there"));
    EXPECT_EQ(seen, QVariant(QStringLiteral("there")));
    // What was pending for the first folder was written there first.
    EXPECT_EQ(UserDefaults(dir.path()).stringForKey(QStringLiteral("where")), QStringLiteral("here"));
}

TEST_F(UserDefaultsTest, RegistrationDomainIsTheFallbackAndIsNotStored)
{
    UserDefaults defaults(dir.path());
    // Nothing is stored yet, so both getters below must fall through to these registered values.
    defaults.registerDefaults({{QStringLiteral("maxPersonAge"), 90}, {QStringLiteral("alwaysSizeToFitCharts"), true}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("maxPersonAge")), 90);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("alwaysSizeToFitCharts")));

    defaults.setInteger(120, QStringLiteral("maxPersonAge"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("maxPersonAge")), 120);
    // Removal only takes away the stored 120; the registered 90 shows again instead of the 0 an
    // unknown key would give.
    defaults.removeObjectForKey(QStringLiteral("maxPersonAge"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("maxPersonAge")), 90);

    // A stored false must win over the registered true, so false may not be treated as "no value".
    defaults.setBool(false, QStringLiteral("alwaysSizeToFitCharts"));
    // Forces the delayed write while this store is still alive; otherwise the next one could read
    // the folder too early.
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults restarted(dir.path());
    // The new store has registered nothing, so an invalid result shows that the 90 never reached
    // the file.
    EXPECT_FALSE(restarted.objectForKey(QStringLiteral("maxPersonAge")).isValid());
    EXPECT_EQ(restarted.objectForKey(QStringLiteral("alwaysSizeToFitCharts")), QVariant(false));
}

TEST_F(UserDefaultsTest, WriteDefaultsWhereAbsentKeepsExistingValues)
{
    UserDefaults defaults(dir.path());
    defaults.setObject(QStringLiteral("mine"), QStringLiteral("eventInfosV2"));
    // Unlike registerDefaults, this stores real values, decided key by key: "mine" survives, while
    // the absent genderSymbols is set to 1 and is still there for a new store.
    defaults.writeDefaultsWhereAbsent({{QStringLiteral("eventInfosV2"), QStringLiteral("default")},
                                       {QStringLiteral("genderSymbols"), 1}});
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("eventInfosV2")), QStringLiteral("mine"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("genderSymbols")), 1);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(dir.path()).integerForKey(QStringLiteral("genderSymbols")), 1);
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeTheirNamesSay)
{
    UserDefaults defaults(dir.path());
    // One stored value per row with the result expected from each getter. 2.75 is cut to the
    // integer 2, true reads as the string "1", and "YES" is true but has no numeric value, so it
    // gives 0. A list converts to none of these and yields the empty or zero result, just like a
    // missing value.
    const struct
    {
        QVariant stored;
        QString string;
        bool boolean;
        qint64 integer;
        double real;
    } cases[] = {
        {QVariant(), QString(), false, 0, 0.0},
        {QVariant(7), QStringLiteral("7"), true, 7, 7.0},
        {QVariant(2.75), QStringLiteral("2.75"), true, 2, 2.75},
        {QVariant(true), QStringLiteral("1"), true, 1, 1.0},
        {QVariant(QStringLiteral("YES")), QStringLiteral("YES"), true, 0, 0.0},
        {QVariant(QStringLiteral("42")), QStringLiteral("42"), true, 42, 42.0},
        {QVariant(QStringLiteral("no")), QStringLiteral("no"), false, 0, 0.0},
        {QVariant(QVariantList{1}), QString(), false, 0, 0.0},
    };
    // All rows reuse the key "k", so each value must fully replace the one before it.
    for (const auto& c : cases) {
        defaults.setObject(c.stored, QStringLiteral("k"));
        const std::string label = c.stored.toString().toStdString();
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("k")), c.string) << label;
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("k")), c.boolean) << label;
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("k")), c.integer) << label;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("k")), c.real) << label;
    }
    defaults.setObject(QVariantList{1, 2}, QStringLiteral("list"));
    defaults.setObject(QVariantMap{{QStringLiteral("a"), 1}}, QStringLiteral("map"));
    defaults.setObject(QByteArray("raw"), QStringLiteral("data"));
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("list")), (QVariantList{1, 2}));
    // Containers are not converted into each other; asking for the wrong kind gives an empty
    // result.
    EXPECT_TRUE(defaults.arrayForKey(QStringLiteral("map")).isEmpty());
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("map")).value(QStringLiteral("a")), QVariant(1));
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("list")).isEmpty());
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("raw"));
    EXPECT_TRUE(defaults.dataForKey(QStringLiteral("list")).isEmpty());
    EXPECT_FLOAT_EQ(defaults.floatForKey(QStringLiteral("list")), 0.0f);
}

TEST_F(UserDefaultsTest, ValuesThatCannotBeStoredAreRefused)
{
    UserDefaults defaults(dir.path());
    defaults.setObject(QStringLiteral("kept"), QStringLiteral("k"));
    int calls = 0;
    ObserverToken token = defaults.observeKey(QStringLiteral("k"), [&](const QVariant&) { ++calls; });
    // A QPointF has no property list form, neither alone nor nested in a list, and the control
    // character 0x07 is not allowed in XML 1.0 text.
    for (const QVariant& bad : {QVariant(QPointF(1, 2)), QVariant(QVariantList{QVariant(QPointF())}),
                                QVariant(QStringLiteral("bell\x07"))}) {
        EXPECT_FALSE(defaults.setObject(bad, QStringLiteral("k"))) << bad.typeName();
    }
    // A refused value must leave the old one in place and call no observer.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("k")), QStringLiteral("kept"));
    EXPECT_EQ(calls, 0);
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideNotOverwritten)
{
    // The XML stops inside a key element, so it cannot be parsed.
    const QByteArray garbage("<?xml version=\"1.0\"?><plist><dict><key>half");
    {
        // The inner block closes the file, which puts the bytes on disk before the store reads
        // them.
        QFile file(plistPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    UserDefaults defaults(dir.path());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("half")).isValid());
    QFile aside(plistPath() + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The damaged bytes must be kept exactly, so that their content can still be recovered by
    // hand.
    EXPECT_EQ(aside.readAll(), garbage);

    // The store stays usable after the damage: the next write creates a new, readable file under
    // the normal name.
    defaults.setBool(true, QStringLiteral("fresh"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(PropertyList::readFile(plistPath()).has_value());
}

// Needs no temporary folder, as it looks only at the identity and path of the shared store and
// sets no value.
TEST(StandardUserDefaultsTest, LivesInTheConfigFolder)
{
    UserDefaults& standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());
    EXPECT_TRUE(standard.storageFilePath().endsWith(QStringLiteral("/Genorra/Genorra.plist")));
    EXPECT_TRUE(standard.storageFilePath().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
}

} // namespace
