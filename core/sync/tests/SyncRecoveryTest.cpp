/*
 * Exercises how an interrupted sync run is taken up again from the marker file beside a package.
 * Both tests build packages in a temporary home, write a JSON marker next to one of them, call
 * recoverInterruptedRun() and then look at the disk. They expect false from the call whether the
 * marker is carried out or refused, so the outcome shows in the notice, in the persons a package
 * holds and in which files still exist. A marker that is carried out puts the staged package in
 * place and disappears; a refused one stays.
 */
#include "sync/DatabaseSyncManager.h"

#include "model/CoreDataPackageController.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files planted beside a package that name other packages and folders: opening the package never
// moves or deletes anything outside it, and says once that the file was left alone.
class PlantedIntent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // User defaults outlive the temporary folder, so a value left by an earlier test or run
        // could otherwise change whether a notice is given.
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SyncIntentFilesReported"));
        m_home = m_dir.path();
        m_family = m_home + QStringLiteral("/Family.gnrpkg");
        makePackage(m_family, {QStringLiteral("Anna"), QStringLiteral("Carl"), QStringLiteral("Dora")});
        QDir().mkpath(m_home + QStringLiteral("/Documents"));
        writeFile(m_home + QStringLiteral("/Documents/letter.txt"), "Dear Anna");
    }

    // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper alone,
    // and the calling test goes on.
    static void makePackage(const QString& path, const QStringList& names)
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        ASSERT_FALSE(controller.open());
        for (const QString& name : names)
            static_cast<Person*>(controller.managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person")))
                ->setFirstName(name);
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The person names serve as the fingerprint of a package: they tell whether it is still the
    // original or was replaced. They are sorted because the fetch asks for no order. A package
    // that does not open gives a placeholder, so the comparison fails with a readable text.
    static QStringList names(const QString& path)
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        if (controller.open())
            return {QStringLiteral("<not openable>")};
        QStringList found;
        for (ManagedObject* o : controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            found << static_cast<Person*>(o)->firstName();
        (void)controller.close();
        found.sort();
        return found;
    }

    void expectHomeIntact() const
    {
        EXPECT_EQ(names(m_family), (QStringList{QStringLiteral("Anna"), QStringLiteral("Carl"), QStringLiteral("Dora")}));
        QFile letter(m_home + QStringLiteral("/Documents/letter.txt"));
        ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
        EXPECT_EQ(letter.readAll(), QByteArray("Dear Anna"));
    }

    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(); }

    QTemporaryDir m_dir;
    QString m_home;
    QString m_family;
};

TEST_F(PlantedIntent, aReceivedArchiveMovesNothingOutsideItsPackage)
{
    const QString downloads = m_home + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
    const QString berg = downloads + QStringLiteral("/Berg.gnrpkg");
    makePackage(berg, {QStringLiteral("Berg")});
    // The first case names this package and the folder below as its staged sides. They really
    // exist, so a marker that was obeyed would have something to move.
    makePackage(downloads + QStringLiteral("/.x.gnrpkg"), {QStringLiteral("Sender")});
    QDir().mkpath(downloads + QStringLiteral("/.y"));
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // This staged package matches the run id, so a refusal below cannot come from its absence. It
    // must outlast all the cases, because the valid marker at the end puts it in place.
    makePackage(downloads + QStringLiteral("/.Berg.sync-") + run + QStringLiteral(".gnrpkg"), {QStringLiteral("Staged")});

    // The accepted form, used after the loop, has exactly the keys package, staged and run. The
    // cases depart from it in different ways. In the fourth, staged is still ".Berg.sync-" + run +
    // ".gnrpkg", but the run is "../../Documents" instead of an id; in the last, the three values
    // are right and just the extra key is wrong.
    const struct
    {
        const char* name;
        QJsonObject intent;
    } cases[] = {
        {"an earlier run's marker naming the user's tree and folders",
         {{QStringLiteral("server"), m_family},
          {QStringLiteral("stagedServer"), downloads + QStringLiteral("/.x.gnrpkg")},
          {QStringLiteral("client"), m_home + QStringLiteral("/Documents")},
          {QStringLiteral("stagedClient"), downloads + QStringLiteral("/.y")}}},
        {"another package's name",
         {{QStringLiteral("package"), QStringLiteral("Family.gnrpkg")},
          {QStringLiteral("staged"), QStringLiteral(".Family.sync-") + run + QStringLiteral(".gnrpkg")},
          {QStringLiteral("run"), run}}},
        {"a staged path that leaves the folder",
         {{QStringLiteral("package"), QStringLiteral("Berg.gnrpkg")},
          {QStringLiteral("staged"), QStringLiteral("../Family.gnrpkg")},
          {QStringLiteral("run"), run}}},
        {"a run that is a path",
         {{QStringLiteral("package"), QStringLiteral("Berg.gnrpkg")},
          {QStringLiteral("staged"), QStringLiteral(".Berg.sync-../../Documents.gnrpkg")},
          {QStringLiteral("run"), QStringLiteral("../../Documents")}}},
        {"a known shape with an extra key",
         {{QStringLiteral("package"), QStringLiteral("Berg.gnrpkg")},
          {QStringLiteral("staged"), QStringLiteral(".Berg.sync-") + run + QStringLiteral(".gnrpkg")},
          {QStringLiteral("run"), run},
          {QStringLiteral("server"), m_family}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(berg + QStringLiteral(".sync-intent"), json(c.intent));
        QString notice;
        EXPECT_FALSE(DatabaseSyncManager::recoverInterruptedRun(berg, &notice));
        EXPECT_TRUE(notice.contains(QStringLiteral("“Berg.gnrpkg.sync-intent”"))) << notice.toStdString();
        // Said once, not at every open.
        QString again;
        // The marker is unchanged since the first call, so this one stays silent. The next case
        // writes other content to the same path and expects a notice again, so the path alone
        // cannot decide what was already reported.
        EXPECT_FALSE(DatabaseSyncManager::recoverInterruptedRun(berg, &again));
        EXPECT_TRUE(again.isEmpty()) << again.toStdString();
        expectHomeIntact();
        EXPECT_EQ(names(berg), QStringList{QStringLiteral("Berg")});
        for (const QString& hidden : {QStringLiteral("/.x.gnrpkg"), QStringLiteral("/.y"), QStringLiteral("/.Berg.sync-") + run + QStringLiteral(".gnrpkg")})
            EXPECT_TRUE(QFileInfo::exists(downloads + hidden)) << hidden.toStdString();
        EXPECT_TRUE(QFileInfo::exists(berg + QStringLiteral(".sync-intent")));
        QFile::remove(berg + QStringLiteral(".sync-intent"));
    }

    // A marker of its own run, made for that package alone, is finished: only the package changes.
    writeFile(berg + QStringLiteral(".sync-intent"),
              json({{QStringLiteral("package"), QStringLiteral("Berg.gnrpkg")},
                    {QStringLiteral("staged"), QStringLiteral(".Berg.sync-") + run + QStringLiteral(".gnrpkg")},
                    {QStringLiteral("run"), run}}));
    QString notice;
    EXPECT_FALSE(DatabaseSyncManager::recoverInterruptedRun(berg, &notice));
    EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
    // The person inside is now the staged one, although the package kept its name.
    EXPECT_EQ(names(berg), QStringList{QStringLiteral("Staged")});
    EXPECT_FALSE(QFileInfo::exists(berg + QStringLiteral(".sync-intent")));
    expectHomeIntact();
}

TEST_F(PlantedIntent, aSharedFolderMovesNothing)
{
    const QString shared = m_home + QStringLiteral("/shared");
    QDir().mkpath(shared);
    // Mode 01777 is that of /tmp: every user may create files here, and the sticky bit merely
    // keeps them from removing those of others.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString tree = shared + QStringLiteral("/Family.gnrpkg");
    makePackage(tree, {QStringLiteral("Anna"), QStringLiteral("Carl")});
    // As another user of the computer would plant it: a marker of the right shape and a staged package.
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString staged = shared + QStringLiteral("/.Family.sync-") + run + QStringLiteral(".gnrpkg");
    makePackage(staged, {QStringLiteral("Intruder")});
    writeFile(tree + QStringLiteral(".sync-intent"),
              json({{QStringLiteral("package"), QStringLiteral("Family.gnrpkg")},
                    {QStringLiteral("staged"), QStringLiteral(".Family.sync-") + run + QStringLiteral(".gnrpkg")},
                    {QStringLiteral("run"), run}}));
    // The marker has the same form as the one carried out in the test above; what differs is the
    // folder, which others can write to.
    QString notice;
    EXPECT_FALSE(DatabaseSyncManager::recoverInterruptedRun(tree, &notice));
    EXPECT_FALSE(notice.isEmpty());
    EXPECT_EQ(names(tree), (QStringList{QStringLiteral("Anna"), QStringLiteral("Carl")}));
    EXPECT_TRUE(QFileInfo::exists(staged));
    expectHomeIntact();

    // In a closed folder, a marker or staged package of another user is left alone as well.
    if (::geteuid() == 0) {
        // Giving files to another user takes root, so under an ordinary account this part is
        // skipped and the test ends with the checks above.
        const QString own = m_home + QStringLiteral("/own");
        QDir().mkpath(own);
        const QString package = own + QStringLiteral("/Family.gnrpkg");
        makePackage(package, {QStringLiteral("Anna")});
        const QString foreignStaged = own + QStringLiteral("/.Family.sync-") + run + QStringLiteral(".gnrpkg");
        makePackage(foreignStaged, {QStringLiteral("Intruder")});
        writeFile(package + QStringLiteral(".sync-intent"),
                  json({{QStringLiteral("package"), QStringLiteral("Family.gnrpkg")},
                        {QStringLiteral("staged"), QStringLiteral(".Family.sync-") + run + QStringLiteral(".gnrpkg")},
                        {QStringLiteral("run"), run}}));
        // First the marker is someone else's, then (the marker the user's own) the staged package.
        for (const uid_t markerOwner : {uid_t(65534), uid_t(0)}) {
            // Owner 65534 stands for another user, and 0 is the user the test runs as. The staged
            // package belongs to 65534 in both rounds, so in the second it is the one foreign item
            // left.
            ASSERT_EQ(::chown(QFile::encodeName(package + QStringLiteral(".sync-intent")).constData(), markerOwner, markerOwner), 0);
            ASSERT_EQ(::chown(QFile::encodeName(foreignStaged).constData(), 65534, 65534), 0);
            EXPECT_FALSE(DatabaseSyncManager::recoverInterruptedRun(package));
            EXPECT_EQ(names(package), QStringList{QStringLiteral("Anna")});
            EXPECT_TRUE(QFileInfo::exists(foreignStaged));
            // The marker is written once, before the loop, so the second round also depends on
            // both files having survived the first.
            EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral(".sync-intent")));
        }
    }
}

} // namespace
