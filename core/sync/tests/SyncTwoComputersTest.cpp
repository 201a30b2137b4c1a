#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/MediaPicture.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "foundation/Paths.h"
#include "sync/SyncDeviceIdentity.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Two computers on 127.0.0.1: each a process of its own with its own home, temporary folder and
// device, finding each other through a shared discovery folder.
class TwoComputers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        makeComputer(QStringLiteral("desk"), QStringLiteral("Desk"));
        makeComputer(QStringLiteral("laptop"), QStringLiteral("Laptop"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("discovery")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        m_deskPackage = root(QStringLiteral("desk")) + QStringLiteral("/family.gnrpkg");
        m_laptopPackage = root(QStringLiteral("laptop")) + QStringLiteral("/family.gnrpkg");
        edit(m_deskPackage, [](ManagedObjectContext* c) {
            for (const char* first : {"Anna", "Carl"}) {
                auto* p = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
                p->setFirstName(QString::fromLatin1(first));
                p->setLastName(QStringLiteral("Berg"));
            }
        });
    }
    void TearDown() override { Paths::setTemporaryRootForTesting({}); }

    QString root(const QString& computer) const { return m_dir.filePath(computer); }

    void makeComputer(const QString& folder, const QString& name)
    {
        const QString etc = m_dir.filePath(folder + QStringLiteral("/etc"));
        QDir().mkpath(etc);
        QFile id(etc + QStringLiteral("/machine-id"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        QByteArray bytes(16, '\0');
        for (char& b : bytes)
            b = char(QRandomGenerator::global()->bounded(256));
        id.write(bytes.toHex() + '\n');
        QFile info(etc + QStringLiteral("/machine-info"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("PRETTY_HOSTNAME=\"" + name.toUtf8() + "\"\n");
    }

    void edit(const QString& path, const std::function<void(ManagedObjectContext*)>& change)
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        const auto opened = controller.open();
        ASSERT_FALSE(opened) << opened->localizedDescription().toStdString();
        change(controller.managedObjectContext());
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }

    QStringList firstNames(const QString& path)
    {
        QStringList names;
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        if (controller.open())
            return {QStringLiteral("<not openable>")};
        for (ManagedObject* o : controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            names << static_cast<Person*>(o)->firstName();
        (void)controller.close();
        names.sort();
        return names;
    }

    QVariant metadata(const QString& path, const QString& key)
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        return controller.metadataValueForKey(key);
    }

    struct Run
    {
        QString desk;
        QString laptop;
        [[nodiscard]] QString result(const QString& output) const
        {
            for (const QString& line : output.split(QLatin1Char('\n'))) {
                if (line.startsWith(QStringLiteral("RESULT ")))
                    return line.mid(7);
            }
            return QStringLiteral("<no result>");
        }
        [[nodiscard]] QString deskResult() const { return result(desk); }
        // The code a computer showed its user ("CODE 123456 for …"), or empty.
        static QString shownCode(const QString& output)
        {
            for (const QString& line : output.split(QLatin1Char('\n'))) {
                if (line.startsWith(QStringLiteral("CODE ")))
                    return line.mid(5, 6);
            }
            return {};
        }
        [[nodiscard]] QString laptopResult() const { return result(laptop); }
    };

    // The laptop answers (its user has the pairing window open unless told otherwise); the desk
    // starts a synchronisation of its package with it.
    // `meanwhile` runs once the laptop listens (with its port), before the desk starts.
    Run synchronise(const QStringList& laptopExtra = {}, const QStringList& deskExtra = {}, bool offerPairing = true,
                    int laptopGraceMs = 15000, const std::function<void(quint16)>& meanwhile = {})
    {
        const QString discovery = m_dir.filePath(QStringLiteral("discovery"));
        // A computer the last run had to stop leaves its service behind, as a crashed one would.
        QDir(discovery).removeRecursively();
        QDir().mkpath(discovery);
        QProcess laptop;
        laptop.setProgram(QStringLiteral(SYNC_PEER_PROGRAM));
        QStringList laptopArguments{QStringLiteral("--root"), root(QStringLiteral("laptop")), QStringLiteral("--discovery"),
                                    discovery, QStringLiteral("--exit-after-sync")};
        if (offerPairing)
            laptopArguments << QStringLiteral("--allow-pairing") << QStringLiteral("60");
        laptop.setArguments(laptopArguments + laptopExtra);
        laptop.start();
        EXPECT_TRUE(laptop.waitForStarted());
        EXPECT_TRUE(laptop.waitForReadyRead(TestSupport::HangGuardMs));
        if (meanwhile) {
            quint16 port = 0;
            for (const QString& file : QDir(discovery).entryList({QStringLiteral("*.service")})) {
                QFile in(QDir(discovery).filePath(file));
                if (in.open(QIODevice::ReadOnly))
                    port = quint16(QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("port")).toInt());
            }
            meanwhile(port);
        }
        QProcess desk;
        desk.setProgram(QStringLiteral(SYNC_PEER_PROGRAM));
        desk.setArguments(QStringList{QStringLiteral("--root"), root(QStringLiteral("desk")), QStringLiteral("--discovery"),
                                      discovery, QStringLiteral("--package"), m_deskPackage,
                                      QStringLiteral("--sync-with"), QStringLiteral("Laptop"), QStringLiteral("--exit-after-sync")}
                          + deskExtra);
        desk.start();
        EXPECT_TRUE(desk.waitForStarted());
        const bool deskEnded = desk.waitForFinished(90000);
        const bool laptopEnded = laptop.waitForFinished(deskEnded ? laptopGraceMs : 1000);
        if (!deskEnded)
            desk.kill();
        if (!laptopEnded)
            laptop.kill();
        desk.waitForFinished();
        laptop.waitForFinished();
        Run run{QString::fromUtf8(desk.readAllStandardOutput() + desk.readAllStandardError()),
                QString::fromUtf8(laptop.readAllStandardOutput() + laptop.readAllStandardError())};
        return run;
    }

    // Names of leftovers a synchronisation must not leave: backups, staged files, temporary packages.
    QStringList leftovers() const
    {
        QStringList found;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName();
            if (name.endsWith(QStringLiteral("sync_backup")) || name.endsWith(QStringLiteral(".sync_staged"))
                || name == QStringLiteral("sync_install")
                || (path.mid(m_dir.path().size()).contains(QStringLiteral("/tmp/")) && name.endsWith(QStringLiteral(".gnrpkg"))))
                found << path;
        }
        return found;
    }

    QTemporaryDir m_dir;
    QString m_deskPackage;
    QString m_laptopPackage;
};

TEST_F(TwoComputers, firstLinkThenEditsOnBothSidesAndAConflict)
{
    // First contact: both users see the same code and confirm it; the laptop accepts the offered database.
    Run first = synchronise({QStringLiteral("--accept"), m_laptopPackage});
    ASSERT_TRUE(first.deskResult().startsWith(QStringLiteral("success"))) << first.desk.toStdString() << "\n---\n" << first.laptop.toStdString();
    EXPECT_TRUE(first.laptopResult().startsWith(QStringLiteral("success"))) << first.laptop.toStdString();
    EXPECT_TRUE(first.laptop.contains(QStringLiteral(" for Desk (answering)"))) << first.laptop.toStdString();
    EXPECT_FALSE(Run::shownCode(first.laptop).isEmpty());
    EXPECT_EQ(Run::shownCode(first.desk), Run::shownCode(first.laptop));
    // Until the laptop's user chose it, the desk says what it waits for.
    EXPECT_TRUE(first.desk.contains(QStringLiteral("EVENT status Asking “Laptop” to pair."))) << first.desk.toStdString();
    EXPECT_TRUE(first.laptop.contains(QStringLiteral("EVENT pairing request Desk at 127.0.0.1"))) << first.laptop.toStdString();
    EXPECT_TRUE(first.desk.contains(QStringLiteral("EVENT progress"))) << first.desk.toStdString();
    EXPECT_EQ(firstNames(m_laptopPackage), (QStringList{QStringLiteral("Anna"), QStringLiteral("Carl")}));
    EXPECT_EQ(metadata(m_laptopPackage, coreDataPackageController_MetadataSyncServerDatabaseIDKey),
              metadata(m_deskPackage, coreDataPackageController_MetadataDatabaseIDKey));
    EXPECT_EQ(leftovers(), QStringList());

    // Each side edits; both change Anna, and the laptop's (the client's) answer is taken.
    edit(m_deskPackage, [](ManagedObjectContext* c) {
        for (ManagedObject* o : c->executeFetchRequest(FetchRequest(QStringLiteral("Person")))) {
            auto* p = static_cast<Person*>(o);
            if (p->firstName() == QStringLiteral("Anna"))
                p->setFirstName(QStringLiteral("Annie"));
        }
        auto* d = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        d->setFirstName(QStringLiteral("Dora"));
    });
    edit(m_laptopPackage, [](ManagedObjectContext* c) {
        for (ManagedObject* o : c->executeFetchRequest(FetchRequest(QStringLiteral("Person")))) {
            auto* p = static_cast<Person*>(o);
            if (p->firstName() == QStringLiteral("Anna"))
                p->setFirstName(QStringLiteral("Anne"));
            if (p->firstName() == QStringLiteral("Carl"))
                p->setFirstName(QStringLiteral("Karl"));
        }
    });
    // Paired now: no code is asked for.
    Run second = synchronise({}, {QStringLiteral("--answer"), QStringLiteral("Client")});
    ASSERT_TRUE(second.deskResult().startsWith(QStringLiteral("success"))) << second.desk.toStdString() << "\n---\n" << second.laptop.toStdString();
    EXPECT_FALSE(second.laptop.contains(QStringLiteral("CODE ")));
    EXPECT_TRUE(second.desk.contains(QStringLiteral("EVENT conflict"))) << second.desk.toStdString();
    const QStringList expected{QStringLiteral("Anne"), QStringLiteral("Dora"), QStringLiteral("Karl")};
    EXPECT_EQ(firstNames(m_deskPackage), expected);
    EXPECT_EQ(firstNames(m_laptopPackage), expected);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(TwoComputers, unconfirmedPairingOrDeclinedOfferChangesNothing)
{
    const struct
    {
        const char* name;
        QStringList laptop;
        QStringList desk;
        bool offer;
        QString deskResult;
    } cases[] = {
        {"no pairing window open on the laptop", {}, {}, false, QStringLiteral("error “Laptop” is not ready to pair.")},
        {"the laptop's user refuses", {QStringLiteral("--pairing-answer"), QStringLiteral("refuse")}, {}, true,
         QStringLiteral("error The pairing was refused on “Laptop”.")},
        {"nobody answers on the laptop in time",
         {QStringLiteral("--pairing-answer"), QStringLiteral("none"), QStringLiteral("--allow-pairing"), QStringLiteral("3")}, {}, true,
         QStringLiteral("error The pairing was not confirmed on “Laptop” in time.")},
        // Cancelled by its own user, the desk shows no pairing error.
        {"the desk's user cancels", {}, {QStringLiteral("--pairing-answer"), QStringLiteral("refuse")}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = synchronise(QStringList{QStringLiteral("--accept"), m_laptopPackage} + c.laptop, c.desk, c.offer, 3000);
        if (c.deskResult.isEmpty())
            EXPECT_FALSE(run.deskResult().contains(QStringLiteral("pair"))) << run.desk.toStdString();
        else
            EXPECT_TRUE(run.deskResult().startsWith(c.deskResult)) << run.desk.toStdString() << "\n---\n" << run.laptop.toStdString();
        EXPECT_FALSE(run.deskResult().startsWith(QStringLiteral("success")));
        EXPECT_FALSE(QFileInfo::exists(m_laptopPackage));
        // Neither side pinned the other.
        EXPECT_FALSE(QFileInfo::exists(root(QStringLiteral("laptop")) + QStringLiteral("/data/Genorra/syncPairings.json")));
        EXPECT_FALSE(QFileInfo::exists(root(QStringLiteral("desk")) + QStringLiteral("/data/Genorra/syncPairings.json")));
    }

    // Paired this time, but the laptop declines the database: only that text is shown.
    Run declined = synchronise();
    EXPECT_TRUE(declined.deskResult().startsWith(QStringLiteral("error The other computer declined the database.")))
        << declined.desk.toStdString() << "\n---\n" << declined.laptop.toStdString();
    EXPECT_FALSE(declined.desk.contains(QStringLiteral("The synchronisation was cancelled.")));
    EXPECT_FALSE(QFileInfo::exists(m_laptopPackage));
    EXPECT_EQ(leftovers(), QStringList());
}

// A computer that dies during a synchronisation, or whose installation fails, leaves both packages as
// they were; the next synchronisation carries both sides' edits. The record of the answering computer vanishing from
// discovery in the middle does not disturb a running synchronisation.
TEST_F(TwoComputers, aComputerKilledMidSyncLeavesBothPackagesAsBefore)
{
    ASSERT_TRUE(synchronise({QStringLiteral("--accept"), m_laptopPackage}).deskResult().startsWith(QStringLiteral("success")));
    edit(m_deskPackage, [](ManagedObjectContext* c) {
        auto* d = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        d->setFirstName(QStringLiteral("Dora"));
    });
    edit(m_laptopPackage, [](ManagedObjectContext* c) {
        auto* e = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        e->setFirstName(QStringLiteral("Emil"));
    });
    const QStringList deskBefore{QStringLiteral("Anna"), QStringLiteral("Carl"), QStringLiteral("Dora")};
    const QStringList laptopBefore{QStringLiteral("Anna"), QStringLiteral("Carl"), QStringLiteral("Emil")};
    const struct
    {
        const char* name;
        QStringList laptop;
        QStringList desk;
    } cases[] = {
        {"answering computer killed while files travel", {QStringLiteral("--die-on"), QStringLiteral("EVENT progress")}, {}},
        {"starting computer killed while files travel", {}, {QStringLiteral("--die-on"), QStringLiteral("EVENT progress")}},
        {"answering computer fails to install", {QStringLiteral("--fail-install")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = synchronise(c.laptop, c.desk);
        EXPECT_FALSE(run.deskResult().startsWith(QStringLiteral("success"))) << run.desk.toStdString();
        EXPECT_FALSE(run.laptopResult().startsWith(QStringLiteral("success"))) << run.laptop.toStdString();
        EXPECT_EQ(firstNames(m_deskPackage), deskBefore) << run.desk.toStdString() << "\n---\n" << run.laptop.toStdString();
        EXPECT_EQ(firstNames(m_laptopPackage), laptopBefore) << run.desk.toStdString() << "\n---\n" << run.laptop.toStdString();
        if (c.laptop.contains(QStringLiteral("--fail-install"))) {
            EXPECT_TRUE(run.laptop.contains(QStringLiteral("EVENT install fails"))) << run.laptop.toStdString();
        }
    }

    // The starting computer dies while it swaps the merged files in, after the other one installed
    // its own: the package is put in order before its next synchronisation.
    const Run crashed = synchronise({}, {QStringLiteral("--die-at-install"), QStringLiteral("betweenFiles")});
    EXPECT_TRUE(crashed.desk.contains(QStringLiteral("EVENT killed at betweenFiles"))) << crashed.desk.toStdString();

    const Run run = synchronise({QStringLiteral("--withdraw-on-start")});
    ASSERT_TRUE(run.deskResult().startsWith(QStringLiteral("success"))) << run.desk.toStdString() << "\n---\n" << run.laptop.toStdString();
    EXPECT_TRUE(run.laptop.contains(QStringLiteral("EVENT withdrawn"))) << run.laptop.toStdString();
    const QStringList both{QStringLiteral("Anna"), QStringLiteral("Carl"), QStringLiteral("Dora"), QStringLiteral("Emil")};
    EXPECT_EQ(firstNames(m_deskPackage), both);
    EXPECT_EQ(firstNames(m_laptopPackage), both);
    // Beside the packages nothing is left. (A killed computer's own temporary run folder stays in its
    // temporary folder.)
    QStringList besidePackages = leftovers();
    besidePackages.removeIf([this](const QString& path) { return path.mid(m_dir.path().size()).contains(QStringLiteral("/tmp/")); });
    EXPECT_EQ(besidePackages, QStringList());
}

// Another program on the network connects to the laptop with a certificate of its own and then says
// nothing. The paired desk's synchronisation still runs.
TEST_F(TwoComputers, anIdleStrangerDoesNotKeepAPairedComputerWaiting)
{
    ASSERT_TRUE(synchronise({QStringLiteral("--accept"), m_laptopPackage}).deskResult().startsWith(QStringLiteral("success")));
    MemorySecretStore keyring;
    std::optional<SyncDeviceIdentity> stranger = SyncDeviceIdentity::loadOrCreate(keyring);
    ASSERT_TRUE(stranger.has_value());
    QFile::remove(QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncCertificate.pem")));
    std::vector<std::unique_ptr<QSslSocket>> idle;
    const Run run = synchronise({}, {}, false, 15000, [&](quint16 port) {
        ASSERT_NE(port, 0);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(stranger->certificate);
        tls.setPrivateKey(stranger->privateKey);
        tls.setPeerVerifyMode(QSslSocket::QueryPeer);
        // One holds the laptop's connection, the others are turned away.
        for (int i = 0; i < 3; ++i) {
            auto socket = std::make_unique<QSslSocket>();
            socket->setSslConfiguration(tls);
            QObject::connect(socket.get(), &QSslSocket::sslErrors, socket.get(), [s = socket.get()] { s->ignoreSslErrors(); });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            EXPECT_TRUE(socket->waitForEncrypted(TestSupport::HangGuardMs));
            idle.push_back(std::move(socket));
        }
        // Until the laptop has them all: the last handshake bytes go out, the busy answers come back.
        const auto countTurnedAway = [&] {
            int count = 0;
            for (const auto& socket : idle)
                count += socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0;
            return count;
        };
        QElapsedTimer timer;
        timer.start();
        while (countTurnedAway() < 2 && timer.elapsed() < TestSupport::HangGuardMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (const auto& socket : idle)
                socket->flush();
        }
        // Then a moment more, in which no third one may be turned away.
        for (int turn = 0; turn < 25; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (const auto& socket : idle)
                socket->flush();
        }
        EXPECT_EQ(countTurnedAway(), 2);
    });
    EXPECT_TRUE(run.deskResult().startsWith(QStringLiteral("success"))) << run.desk.toStdString() << "\n---\n" << run.laptop.toStdString();
    EXPECT_FALSE(run.desk.contains(QStringLiteral("The synchronisation was cancelled.")));
}

// What the paired computer sends back never empties or replaces the tree unasked: the desk, its sending
// step changed, starts the synchronisation and sends an emptied database (with every media file named
// unused), random bytes, or a picture the laptop did not ask for.
TEST_F(TwoComputers, aPairedComputerCannotEmptyOrReplaceTheTree)
{
    edit(m_deskPackage, [](ManagedObjectContext* c) {
        QList<Person*> persons;
        for (ManagedObject* o : c->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            persons << static_cast<Person*>(o);
        ManagedObject* family = c->insertNewObjectForEntityForName(QStringLiteral("Family"));
        family->setToOne(persons.at(0), QStringLiteral("man"));
        family->setToOne(persons.at(1), QStringLiteral("woman"));
        c->insertNewObjectForEntityForName(QStringLiteral("Source"))->setValue(QStringLiteral("Church book"), QStringLiteral("title"));
        for (int i = 0; i < 2; ++i) {
            auto* birth = static_cast<PersonEvent*>(c->insertNewObjectForEntityForName(QStringLiteral("PersonEvent")));
            birth->setPerson(persons.at(i));
            birth->setDate(QStringLiteral("190%1").arg(i));
            QImage image(40 + i, 30, QImage::Format_RGB32);
            image.fill(i ? Qt::darkBlue : Qt::darkRed);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            ASSERT_TRUE(persons.at(i)->createNewMediaPicture()->setPictureData(png));
        }
    });
    ASSERT_TRUE(synchronise({QStringLiteral("--accept"), m_laptopPackage}).deskResult().startsWith(QStringLiteral("success")));

    // Every file of the laptop's package by its bytes, and its persons.
    const auto snapshot = [this] {
        QMap<QString, QByteArray> files;
        QDirIterator it(m_laptopPackage, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files.insert(path.mid(m_laptopPackage.size()), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
        }
        return files;
    };
    const QMap<QString, QByteArray> before = snapshot();
    const QStringList names{QStringLiteral("Anna"), QStringLiteral("Carl")};
    ASSERT_EQ(firstNames(m_laptopPackage), names);
    const qsizetype mediaFiles = CoreDataPackageController::allFileIdentifiersForPackageAtURL(QUrl::fromLocalFile(m_laptopPackage)).size();
    ASSERT_EQ(mediaFiles, 4); // two pictures and their thumbnails

    const struct
    {
        const char* name;
        const char* tamper;
        QString laptopSees;
    } cases[] = {
        // The laptop's user is asked, with the counts, and keeps the tree.
        {"an emptied database", "empty-store",
         QStringLiteral("EVENT conflict Select The other computer deleted 2 of the 2 persons of this family tree. Delete them here as "
                        "well? It also deleted 1 of the 1 families, 2 of the 2 events, 1 of the 1 sources, 2 of the 2 media, "
                        "4 of the 4 media files.")},
        {"random bytes as the database", "random-store", QStringLiteral("EVENT error The database that “Desk” sent cannot be used")},
        {"an unasked picture", "push-resource",
         QStringLiteral("EVENT error “Desk” tried to replace a media file of this family tree that this computer did not ask for.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = synchronise({QStringLiteral("--answer"), QStringLiteral("Server")},
                                    {QStringLiteral("--tamper"), QString::fromLatin1(c.tamper)});
        EXPECT_TRUE(run.desk.contains(QStringLiteral("EVENT tampered")) || run.desk.contains(QStringLiteral("EVENT pushed")))
            << run.desk.toStdString();
        EXPECT_TRUE(run.laptop.contains(c.laptopSees)) << run.laptop.toStdString();
        EXPECT_FALSE(run.laptopResult().startsWith(QStringLiteral("success"))) << run.laptop.toStdString();
        EXPECT_EQ(firstNames(m_laptopPackage), names);
        EXPECT_EQ(snapshot().keys(), before.keys());
        EXPECT_EQ(snapshot(), before) << run.laptop.toStdString();
    }

    // The new files are in place but do not open: the old ones go back and the user is told.
    const Run damaged = synchronise({QStringLiteral("--damage-installed"), m_laptopPackage});
    EXPECT_TRUE(damaged.laptop.contains(QStringLiteral("EVENT damaged the installed store"))) << damaged.laptop.toStdString();
    EXPECT_TRUE(damaged.laptopResult().contains(QStringLiteral("so the previous family tree “family” was put back")))
        << damaged.laptop.toStdString();
    EXPECT_FALSE(damaged.deskResult().startsWith(QStringLiteral("success"))) << damaged.desk.toStdString();
    EXPECT_EQ(snapshot(), before);

    // The laptop's own user deletes both persons: the desk, where the merge runs, asks once (and keeps
    // them); the laptop does not ask about its own deletions.
    edit(m_laptopPackage, [](ManagedObjectContext* c) {
        for (ManagedObject* o : c->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            c->deleteObject(o);
    });
    const Run own = synchronise({}, {QStringLiteral("--answer"), QStringLiteral("Server")});
    EXPECT_TRUE(own.deskResult().startsWith(QStringLiteral("success"))) << own.desk.toStdString() << "\n---\n" << own.laptop.toStdString();
    EXPECT_EQ(own.desk.count(QStringLiteral("EVENT conflict Select The other computer deleted 2 of the 2 persons")), 1) << own.desk.toStdString();
    EXPECT_FALSE(own.laptop.contains(QStringLiteral("EVENT conflict"))) << own.laptop.toStdString();
    EXPECT_EQ(firstNames(m_deskPackage), names);
    EXPECT_EQ(firstNames(m_laptopPackage), names);

    // A user who agrees lets the records and their files go, and nothing of the old files stays behind.
    const Run agreed = synchronise({QStringLiteral("--answer"), QStringLiteral("Client")},
                                   {QStringLiteral("--tamper"), QStringLiteral("empty-store")});
    EXPECT_TRUE(agreed.laptop.contains(QStringLiteral("EVENT conflict Select The other computer deleted 2 of the 2 persons")))
        << agreed.laptop.toStdString();
    EXPECT_TRUE(agreed.laptopResult().startsWith(QStringLiteral("success"))) << agreed.laptop.toStdString() << "\n---\n"
                                                                            << agreed.desk.toStdString();
    EXPECT_EQ(firstNames(m_laptopPackage), QStringList());
    EXPECT_EQ(CoreDataPackageController::allFileIdentifiersForPackageAtURL(QUrl::fromLocalFile(m_laptopPackage)), QStringList());
    for (const QString& leftover : leftovers())
        EXPECT_FALSE(leftover.startsWith(m_laptopPackage)) << leftover.toStdString();
}

} // namespace
