/*
 * Checks how a received tree store is read, how it is compared with our own and when its losses
 * count as large. The size rule is tested alone against a table of bounds. The fixture writes real
 * packages into a temporary folder and hands out the path of the database inside; read() loads
 * these, lossesOf() compares two loaded stores by id, and isLarge() and question() judge and word
 * the result.
 */
#include "sync/SyncReceivedStore.h"

#include "model/CoreDataPackageController.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using SyncReceivedStore::Kind;

struct LossCase
{
    // Becomes the end of the test's name, so it must be unique and keep to letters, digits and
    // underscores.
    const char* name;
    qint64 lost;
    qint64 total;
    bool large;
};

// The pairs sit on both sides of the bounds. With 10 lost of 40, 10 * 4 = 40 just reaches a
// quarter; of 41 it falls short. Nine of ten stays small because fewer than ten are lost.
constexpr LossCase kLossCases[] = {
    {"one_of_one", 1, 1, false},
    {"all_of_two", 2, 2, true},
    {"nine_of_ten", 9, 10, false},
    {"ten_of_forty", 10, 40, true},
    {"ten_of_forty_one", 10, 41, false},
    {"half_less_one_of_301", 150, 301, true},
    {"two_of_a_hundred", 2, 100, false},
};

class LossSize : public ::testing::TestWithParam<LossCase>
{
};

TEST_P(LossSize, AllOfTwoOrAQuarterOfTenOrMoreIsLarge)
{
    const LossCase& c = GetParam();
    EXPECT_EQ(SyncReceivedStore::isLargeLoss(c.lost, c.total), c.large);
}

INSTANTIATE_TEST_SUITE_P(Bounds, LossSize, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ReceivedStore : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    static const EntityDescription* entity(ManagedObjectContext* c, const char* name)
    {
        return c->managedObjectModel()->entityNamed(QString::fromLatin1(name));
    }

    // A package of `persons` persons, a family of the first two and a birth for each.
    QString package(const QString& name, const QStringList& persons, bool withFamily)
    {
        const QString path = m_dir.filePath(name);
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        EXPECT_FALSE(controller.open());
        ManagedObjectContext* c = controller.managedObjectContext();
        QList<Person*> made;
        for (const QString& first : persons) {
            // The global id is built from the name, so two packages made with the same name share
            // ids and lossesOf() can match them. A name must not occur twice in one list.
            auto* p = static_cast<Person*>(SyncedObject::insertWithGlobalID(entity(c, "Person"), QStringLiteral("P-") + first, c));
            p->setFirstName(first);
            auto* birth = static_cast<PersonEvent*>(
                SyncedObject::insertWithGlobalID(entity(c, "PersonEvent"), QStringLiteral("E-") + first, c));
            birth->setPerson(p);
            made << p;
        }
        if (withFamily) {
            SyncedObject* f = SyncedObject::insertWithGlobalID(entity(c, "Family"), QStringLiteral("F-1"), c);
            // The list needs at least two persons here, or at(1) is out of range.
            f->setToOne(made.at(0), QStringLiteral("man"));
            f->setToOne(made.at(1), QStringLiteral("woman"));
        }
        EXPECT_FALSE(controller.save());
        EXPECT_FALSE(controller.close());
        // Tests get the database file inside the package, not the package path, and the controller
        // has closed it by now.
        return CoreDataPackageController::databaseURLForPackageURL(QUrl::fromLocalFile(path)).toLocalFile();
    }

    QTemporaryDir m_dir;
};

TEST_F(ReceivedStore, filesThatAreNoStoreOfOursAreRefused)
{
    const QString random = m_dir.filePath(QStringLiteral("random"));
    {
        QFile file(random);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        // An SQLite file starts with a fixed 16-byte text, which random bytes will practically
        // never hit.
        for (char& b : bytes)
            b = char(QRandomGenerator::global()->bounded(256));
        file.write(bytes);
    }
    const QString empty = m_dir.filePath(QStringLiteral("empty"));
    // Opening for writing creates the file with no bytes. SQLite accepts a file of length zero as
    // an empty database, so opening it without an error proves nothing.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString foreign = m_dir.filePath(QStringLiteral("foreign.sqlite"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // A store of ours with one page overwritten in its middle.
    const QString damaged = package(QStringLiteral("damaged.gnrpkg"), {QStringLiteral("Anna"), QStringLiteral("Carl")}, true);
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Bytes 8192 to 12287 are overwritten, so the file must be longer than 12288 or the write
        // would run up to or past its end. The SQLite header at the start stays intact.
        ASSERT_GT(file.size(), 3 * 4096);
        file.seek(2 * 4096);
        file.write(QByteArray(4096, '\x5a'));
    }
    for (const QString& path : {random, empty, foreign, damaged, m_dir.filePath(QStringLiteral("missing"))}) {
        SCOPED_TRACE(path.toStdString());
        Error error;
        EXPECT_FALSE(SyncReceivedStore::read(path, true, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
}

TEST_F(ReceivedStore, lossesAreCountedByKindLeavingOutWhatWasDeletedOnPurpose)
{
    const QStringList four{QStringLiteral("Anna"), QStringLiteral("Carl"), QStringLiteral("Dora"), QStringLiteral("Emil")};
    Error error;
    const auto own = SyncReceivedStore::read(package(QStringLiteral("own.gnrpkg"), four, true), true, &error);
    ASSERT_TRUE(own) << error.localizedDescription().toStdString();
    EXPECT_EQ(own->ids.value(int(Kind::Persons)).size(), 4);
    EXPECT_EQ(own->ids.value(int(Kind::Events)).size(), 4);
    EXPECT_EQ(own->personNames.value(QStringLiteral("P-Anna")), QStringLiteral("Anna"));

    // The family went and so did two persons with their births, one of them deleted here on purpose.
    const auto replacement = SyncReceivedStore::read(
        package(QStringLiteral("received.gnrpkg"), {QStringLiteral("Anna"), QStringLiteral("Carl")}, false), true, &error);
    ASSERT_TRUE(replacement) << error.localizedDescription().toStdString();
    // Missing from the received store are P-Dora, P-Emil, E-Dora, E-Emil and F-1. The two ids
    // passed in drop out of the lost counts but stay in the totals: 1 of 4 persons, 1 of 1
    // families, 1 of 4 events.
    const SyncReceivedStore::Losses losses =
        SyncReceivedStore::lossesOf(*own, *replacement, {QStringLiteral("P-Emil"), QStringLiteral("E-Emil")});
    ASSERT_EQ(losses.kinds.size(), 3);
    EXPECT_EQ(losses.kinds.at(0).kind, Kind::Persons);
    EXPECT_EQ(losses.kinds.at(0).lost, 1);
    EXPECT_EQ(losses.kinds.at(0).total, 4);
    EXPECT_EQ(losses.kinds.at(1).kind, Kind::Families);
    EXPECT_EQ(losses.kinds.at(2).kind, Kind::Events);
    EXPECT_EQ(losses.personNames, QStringList{QStringLiteral("Dora")});
    // One family of one is no large loss; the persons are not either.
    EXPECT_FALSE(SyncReceivedStore::isLarge(losses));

    const QVariantMap question = SyncReceivedStore::question(losses);
    EXPECT_EQ(question.value(SyncedObject::TypeConflictInfoKey), QStringLiteral("Select"));
    // Persons lead the text when some are lost; the other kinds follow after the question.
    EXPECT_EQ(question.value(SyncedObject::DescriptionConflictInfoKey).toString(),
              QStringLiteral("The other computer deleted 1 of the 4 persons of this family tree. Delete them here as well? "
                             "It also deleted 1 of the 1 families, 1 of the 4 events."));
    EXPECT_TRUE(question.value(SyncedObject::ClientStateConflictInfoKey).toString().contains(QStringLiteral("Dora")));

    // Without the persons the question names what goes.
    const auto noPersons = SyncReceivedStore::lossesOf(*own, *own, {});
    // A store compared with itself has lost nothing, and a kind without losses gets no entry, not
    // even one with zero.
    EXPECT_TRUE(noPersons.kinds.isEmpty());
    SyncReceivedStore::Losses families;
    families.kinds << SyncReceivedStore::Loss{Kind::Families, 100, 100} << SyncReceivedStore::Loss{Kind::MediaFiles, 5, 5};
    EXPECT_TRUE(SyncReceivedStore::isLarge(families));
    EXPECT_EQ(SyncReceivedStore::question(families).value(SyncedObject::DescriptionConflictInfoKey).toString(),
              QStringLiteral("The other computer deleted 100 of the 100 families, 5 of the 5 media files of this family tree. "
                             "Delete them here as well?"));
}

} // namespace
