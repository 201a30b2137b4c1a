/*
 * These tests cover both halves of the exchange with a companion device: the framed byte stream,
 * and the SQLite database that goes out with family data and comes back with a log of changes. The
 * frame tests feed a reader whole, split and malformed streams and watch which files it leaves in
 * its folder. The database tests follow one path: fill the server's database, build the companion
 * file from it, open that file as the device would, edit it and log each edit, close it, then let
 * the sync apply the log to the server. Order matters throughout, because the build saves the
 * server first and the sync opens the file only after the device has let go of it.
 */
#include "sync/Travora2DatabaseCreator.h"
#include "sync/Travora2DatabaseSync.h"
#include "sync/TravoraFrames.h"

#include "model/Coordinate.h"
#include "model/DateParser.h"
#include "model/MediaPicture.h"
#include "model/Note.h"
#include "model/Place.h"
#include "model/Source.h"

#include "objectstore/PersistentStoreCoordinator.h"
#include "plist/KeyedArchiver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QThread>

#include "SyncTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// Makes a single-colour PNG in memory, so that tests can tell pictures apart by size or colour.
// The fill is needed because a QImage created from a size starts with undefined pixels.
QByteArray png(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Bytes that cannot be decoded give a null image, whose size is 0 by 0, so a broken picture shows
// up as a plain size mismatch in the comparisons below.
QSize pngSize(const QByteArray& bytes)
{
    return QImage::fromData(bytes, "PNG").size();
}

// Builds the 32 bytes that start a frame: two decimal numbers, each padded with spaces on the left
// to 16 characters. The first is the length of everything after the header, the second the length
// of the archive at its start; the rest is raw data. With 120 and 20, a 20-byte archive is
// followed by 100 bytes of data. Taking the numbers as text lets the tests write negative or
// non-numeric fields.
QByteArray header(const QByteArray& payload, const QByteArray& archive)
{
    return payload.rightJustified(16, ' ') + archive.rightJustified(16, ' ');
}

} // namespace

// ---------------------------------------------------------------------------------------------- frames

class TravoraFramesTest : public ::testing::Test
{
protected:
    QStringList filesLeft() const { return QDir(m_dir.path()).entryList(QDir::Files); }
    // The readers put received raw data here. The tests list this folder to see whether a file was
    // left behind.
    QTemporaryDir m_dir;
};

TEST_F(TravoraFramesTest, FramesSplitAtEveryOffsetAndSeveralInOneRead)
{
    // 3000 bytes make the first frame long enough for cuts to fall in its header, its archive and
    // its data, while the second frame carries an archive alone.
    const QByteArray data(3000, 'x');
    const QByteArray first = *TravoraFrames::frame({{u"Command"_s, u"WriteDatabase"_s}, {u"Name"_s, QStringLiteral("Müller")}}, data);
    const QByteArray second = *TravoraFrames::frame({{u"TravoraVersion"_s, u"2.1"_s}, {u"AvailableTrees"_s, QVariantList{u"A"_s}}});
    const QByteArray stream = first + second;
    // Both fields equal: a frame without raw data.
    EXPECT_EQ(TravoraFrames::headerField(second.left(16)), TravoraFrames::headerField(second.mid(16, 16)));
    // Both ends are included: cut 0 passes an empty first piece and the last cut an empty second
    // one. A new reader is used for each cut, so no state carries over. Both calls share one list,
    // so frames completed by the second call must be added to those of the first, not replace
    // them.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        TravoraFrameReader reader(m_dir.path());
        QList<TravoraFrameReader::Frame> frames;
        ASSERT_TRUE(reader.appendBytes(stream.left(cut), &frames));
        ASSERT_TRUE(reader.appendBytes(stream.mid(cut), &frames));
        ASSERT_EQ(frames.size(), 2) << "cut at " << cut;
        EXPECT_EQ(frames[0].dictionary.value(u"Name"_s).toString(), QStringLiteral("Müller"));
        EXPECT_EQ(frames[0].dataLength, 3000);
        QFile file(frames[0].dataPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), data);
        // The finished data file is removed by the test itself, so that the check after the loop
        // finds only files that should not be there.
        file.remove();
        EXPECT_TRUE(frames[1].dataPath.isEmpty());
        EXPECT_EQ(frames[1].dictionary.value(u"TravoraVersion"_s).toString(), u"2.1"_s);
        // After the last byte of the second frame the reader must be waiting for a new header,
        // whichever way the stream was cut.
        EXPECT_FALSE(reader.isInsideFrame());
    }
    EXPECT_TRUE(filesLeft().isEmpty());
}

TEST_F(TravoraFramesTest, EveryBrokenStreamFailsWithAMessageAndLeavesNoFile)
{
    const QByteArray archive = *KeyedArchiver::archivedDataWithRootObject(QVariantMap{{u"Command"_s, u"WriteDatabase"_s}});
    // Decodes without trouble, but its root is a list, so it reaches the check that a command is a
    // dictionary.
    const QByteArray arrayArchive = *KeyedArchiver::archivedDataWithRootObject(QVariantList{u"x"_s});
    const QByteArray n = QByteArray::number(archive.size());
    struct Case
    {
        const char* name;
        QByteArray bytes;
        // Only the last case sets a limit; the others pass -1 and have to fail for the reason in
        // their name.
        qint64 space = -1;
    };
    // Each entry breaks one rule of the header or the archive. 16777217 is one more than 16 × 1024
    // × 1024, and 4294967296 is 2 to the power of 32, the first value that no longer fits in 32
    // bits. In the free space case 100 bytes of data are announced against 99 available, but only
    // 50 are sent; those would fit, so the refusal has to come from the announced length.
    const Case cases[] = {
        {"negative payload", header("-5", "10")},
        {"negative archive", header("10", "-1")},
        {"archive longer than payload", header("10", "11") + QByteArray(11, 'a')},
        {"archive over 16 MiB", header("16777217", "16777217")},
        {"payload past 32 bits", header("4294967296", "100")},
        {"not a number", header("12a", "10")},
        {"empty command", header("0", "0")},
        {"undecodable archive", header("8", "8") + QByteArray("garbage!")},
        {"command not a dictionary", header(QByteArray::number(arrayArchive.size()), QByteArray::number(arrayArchive.size())) + arrayArchive},
        {"data beyond the free space", header(QByteArray::number(archive.size() + 100), n) + archive + QByteArray(50, 'd'), 99},
    };
    for (const Case& c : cases) {
        TravoraFrameReader reader(m_dir.path());
        reader.setAvailableSpaceForTesting(c.space);
        QList<TravoraFrameReader::Frame> frames;
        Error error;
        EXPECT_FALSE(reader.appendBytes(c.bytes, &frames, &error)) << c.name;
        EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.name;
        EXPECT_TRUE(frames.isEmpty()) << c.name;
        EXPECT_TRUE(reader.hasFailed()) << c.name;
        // Nothing more is taken after a failure.
        EXPECT_FALSE(reader.appendBytes(*TravoraFrames::frame({{u"Command"_s, u"x"_s}}), &frames)) << c.name;
        // The reader still exists here, so the file must go at the failure itself and not only
        // when the reader is destroyed.
        EXPECT_TRUE(filesLeft().isEmpty()) << c.name;
    }
    // A half-received frame's file goes when the reader does.
    {
        TravoraFrameReader reader(m_dir.path());
        QList<TravoraFrameReader::Frame> frames;
        // The frame announces 100 bytes of raw data and gets three, so the reader is left waiting
        // in the middle of it.
        ASSERT_TRUE(reader.appendBytes(header(QByteArray::number(archive.size() + 100), n) + archive + QByteArray("abc"), &frames));
        EXPECT_TRUE(reader.isInsideFrame());
        // The received length counts archive and raw data but not the 32 header bytes.
        EXPECT_EQ(reader.receivedPayloadLength(), archive.size() + 3);
    }
    EXPECT_TRUE(filesLeft().isEmpty());
}

// ------------------------------------------------------------------------------------ builder, import

class TravoraDatabaseTest : public SyncRulesTest
{
protected:
    // The companion database as the device keeps it: opened read-write, changes logged.
    struct Device
    {
        std::shared_ptr<PersistentStoreCoordinator> coordinator;
        std::unique_ptr<ManagedObjectContext> context;
        // Seconds added to the time of the next change record. It grows with each record, so no
        // two share a time and sorting by time gives the order of logging.
        int clock = 0;

        // Opens the file with the model that the creator class supplies. A store that fails to
        // open is reported with EXPECT, since ASSERT returns from the function and cannot be used
        // in a constructor; the test then runs on.
        explicit Device(const QString& path)
        {
            coordinator = std::make_shared<PersistentStoreCoordinator>(Travora2DatabaseCreator::travoraModel());
            Error error;
            EXPECT_TRUE(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, path, &error))
                << error.localizedDescription().toStdString();
            context = std::make_unique<ManagedObjectContext>();
            context->setPersistentStoreCoordinator(coordinator);
            context->setUndoManager(nullptr);
        }
        // The context goes first because it works through the coordinator's store. Removing the
        // store then releases the file, which is why the tests keep a Device in its own block and
        // open the sync after that block ends. The null check covers a store that never opened.
        ~Device()
        {
            context.reset();
            if (PersistentStore* store = coordinator->firstPersistentStore())
                coordinator->removePersistentStore(store);
        }
        QList<ManagedObject*> all(const QString& entity)
        {
            return context->executeFetchRequest(FetchRequest(entity));
        }
        // The companion object written for a desktop object.
        ManagedObject* of(const ManagedObject* desktop)
        {
            const QString uri = desktop->objectID().URIRepresentation();
            for (ManagedObject* o : all(u"BaseObject"_s))
                if (o->value(u"objectIDinGNRDatabase"_s).toString() == uri)
                    return o;
            return nullptr;
        }
        ManagedObject* insert(const QString& entity) { return context->insertNewObjectForEntityForName(entity); }
        // Adds a change record for an edit already made; in these tests type 0 stands for an
        // update, 1 for an insert and 2 for a delete. The object is saved before its URI is read,
        // so the record names it as stored. The record itself stays unsaved until the next log()
        // or save(), so a test must finish with save(). A failed ASSERT leaves only this method,
        // not the test.
        void log(int type, const QString& kind, ManagedObject* object, const QString& gnrID = {})
        {
            context->processPendingChanges();
            ASSERT_TRUE(context->save());
            ManagedObject* change = insert(u"DatabaseChange"_s);
            change->setValue(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(++clock), u"time"_s);
            change->setValue(type, u"changeType"_s);
            change->setValue(kind, u"affectedClassName"_s);
            // An explicit desktop ID wins; otherwise the one stored in the object is used, which
            // is empty for an object inserted on the device. With no object, the record carries
            // just the ID passed in and an empty companion URI.
            change->setValue(gnrID.isEmpty() && object ? object->value(u"objectIDinGNRDatabase"_s).toString() : gnrID,
                             u"gnrObjectID"_s);
            change->setValue(object ? object->objectID().URIRepresentation() : QString(), u"trvObjectID"_s);
        }
        void save()
        {
            context->processPendingChanges();
            ASSERT_TRUE(context->save());
        }
    };

    // Saves the server's pending edits and writes a new companion database from them, returning
    // its path. On failure the error is reported and an empty string comes back, because ASSERT
    // cannot be used in a function that returns a value. Later edits on the server do not reach a
    // file already built, so tests call this again after adding data.
    QString build()
    {
        server()->processPendingChanges();
        EXPECT_TRUE(server()->save());
        m_creator = std::make_unique<Travora2DatabaseCreator>(server());
        Error error;
        const std::optional<QString> path = m_creator->generateSQLiteDatabaseForTravoraVersion(QStringLiteral("2.0"), &error);
        EXPECT_TRUE(path) << error.localizedDescription().toStdString();
        return path.value_or(QString());
    }

    MediaPicture* picture(const QByteArray& data, const QString& title)
    {
        auto* p = insert<MediaPicture>("MediaPicture");
        EXPECT_TRUE(p->setPictureData(data));
        p->setValue(title, u"title"_s);
        return p;
    }
    // Links a medium to the person or source that shows it. The same medium can be passed several
    // times with different containers, which is how a shared picture is set up.
    ManagedObject* relate(ManagedObject* medium, ManagedObject* container)
    {
        ManagedObject* r = server()->insertNewObjectForEntityForName(u"MediaRelation"_s);
        r->setToOne(medium, u"baseMedia"_s);
        r->setToOne(container, u"mediaContainer"_s);
        return r;
    }

    // Kept in the fixture so that the creator outlives build() while the test uses the returned
    // path. The next build replaces it.
    std::unique_ptr<Travora2DatabaseCreator> m_creator;
};

TEST_F(TravoraDatabaseTest, BuildCases)
{
    // Empty database: a store with only the date formats.
    {
        const QString path = build();
        ASSERT_FALSE(path.isEmpty());
        // SQLite can hold recent changes in a side file with this ending. If one remained, the
        // main file alone might lack data. The check comes before the store is opened, since
        // opening it could create such a file again.
        EXPECT_FALSE(QFile::exists(path + u"-wal"_s));
        Device device(path);
        for (const QString& entity : {u"BaseObject"_s, u"Coordinate"_s, u"MediaPictureData"_s, u"DatabaseChange"_s})
            EXPECT_TRUE(device.all(entity).isEmpty()) << entity.toStdString();
        QVariantList expected;
        for (const QVariant& f : DateParser::dateFormats())
            expected << f.toMap().value(u"formatString"_s).toString();
        // Guards the comparison after it, which would also pass if both lists were empty.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(device.coordinator->metadataForPersistentStore(device.coordinator->firstPersistentStore())
                      .value(u"dateFormats"_s).toList(), expected);
    }
    // Bare person: one object.
    Person* anna = person(u"Anna"_s, u"Weber"_s, true);
    {
        Device device(build());
        ASSERT_EQ(device.all(u"BaseObject"_s).size(), 1);
        ManagedObject* p = device.of(anna);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->value(u"firstName"_s).toString(), u"Anna"_s);
        EXPECT_TRUE(p->value(u"isFemale"_s).toBool());
    }
    // A picture shared by a person and a source, a sound that is not written, events with and
    // without a coordinate, a note, a source relation, a family with a child.
    auto* source = insert<Source>("Source");
    source->setValue(u"Kirchenbuch"_s, u"title"_s);
    MediaPicture* shared = picture(png(1000, 500), u"Hochzeit"_s);
    relate(shared, anna);
    relate(shared, source);
    ManagedObject* sound = server()->insertNewObjectForEntityForName(u"MediaAudio"_s);
    relate(sound, anna);
    PersonEvent* birth = event(anna, Birth, u"1900"_s);
    auto* place = insert<Place>("Place");
    place->setValue(u"Bern"_s, u"place"_s);
    auto* coordinate = insert<Coordinate>("Coordinate");
    coordinate->setValue(u"46"_s, u"latitudeDegrees"_s);
    // The coordinate belongs to the place, not to the event. The builder has to go from the birth
    // through its assigned place to reach it, while the death further down has only a place name
    // and so ends up without a coordinate.
    coordinate->setToOne(place, u"place"_s);
    birth->setToOne(place, u"assignedPlace"_s);
    PersonEvent* death = event(anna, Death, u"1970"_s);
    death->setValue(u"Zürich"_s, u"place"_s);
    ManagedObject* note = anna->createNote();
    note->setValue(u"Notiz"_s, u"text"_s);
    ManagedObject* sourceRelation = server()->insertNewObjectForEntityForName(u"SourceRelation"_s);
    sourceRelation->setToOne(source, u"source"_s);
    sourceRelation->setToOne(birth, u"sourceContainer"_s);
    Person* karl = person(u"Karl"_s, u"Weber"_s);
    Person* kind = person(u"Eva"_s, u"Weber"_s, true);
    Family* f = family(karl, anna);
    ChildRelation* childRelation = child(f, kind);
    {
        Device device(build());
        // One picture used twice must be written once, with a single data object and two
        // relations. Three relations were made on the server; the one to the sound is dropped
        // along with the sound.
        EXPECT_EQ(device.all(u"MediaPicture"_s).size(), 1);
        EXPECT_EQ(device.all(u"MediaPictureData"_s).size(), 1);
        EXPECT_EQ(device.all(u"MediaRelation"_s).size(), 2);
        ManagedObject* data = device.all(u"MediaPictureData"_s).value(0);
        // The source picture is 1000 by 500. Fitted into a square of 128 it becomes 128 by 64, and
        // into one of 512 it becomes 512 by 256, so the aspect ratio is kept.
        EXPECT_EQ(pngSize(data->value(u"thumbnailData"_s).toByteArray()), QSize(128, 64));
        EXPECT_EQ(pngSize(data->value(u"data"_s).toByteArray()), QSize(512, 256));
        EXPECT_EQ(device.all(u"Coordinate"_s).size(), 1);
        EXPECT_EQ(device.of(birth)->toOne(u"coordinate"_s)->value(u"latitudeDegrees"_s).toString(), u"46"_s);
        EXPECT_EQ(device.of(death)->toOne(u"coordinate"_s), nullptr);
        EXPECT_EQ(device.of(death)->value(u"place"_s).toString(), u"Zürich"_s);
        EXPECT_EQ(device.of(f)->toOne(u"man"_s), device.of(karl));
        EXPECT_EQ(device.of(childRelation)->toOne(u"child"_s), device.of(kind));
        EXPECT_EQ(device.of(sourceRelation)->toOne(u"source"_s), device.of(source));
        EXPECT_EQ(device.of(note)->toOne(u"object"_s), device.of(anna));
        // Every object but coordinates and picture data names its desktop object of the same kind.
        for (ManagedObject* o : device.all(u"BaseObject"_s)) {
            // Looking the URI up on the server proves that it leads back to a real object, and
            // comparing entity names proves that it is one of the same kind.
            ManagedObject* desktop = server()->objectForURIString(o->value(u"objectIDinGNRDatabase"_s).toString());
            ASSERT_NE(desktop, nullptr) << o->entity()->name().toStdString();
            EXPECT_EQ(desktop->entity()->name(), o->entity()->name());
        }
        QStringList kinds;
        for (ManagedObject* o : device.all(u"BaseObject"_s))
            kinds << o->entity()->name();
        kinds.sort();
        // The complete list of 13 objects, sorted because the fetch sets no order. Anything
        // written twice, left out or added by mistake changes this string, including a sound or a
        // place written as an object of its own.
        EXPECT_EQ(kinds.join(u' '), u"ChildRelation Family MediaPicture MediaRelation MediaRelation Note Person Person Person PersonEvent PersonEvent Source SourceRelation"_s);
    }
}

TEST_F(TravoraDatabaseTest, ManyPicturesEachGetTheirOwnPNGs)
{
    // More pictures than are encoded at a time: each data object must hold its own picture, fitted.
    Person* anna = person(u"Anna"_s, u"Weber"_s, true);
    // Goes past two full rounds of one picture per thread: with 8 threads this gives 21 pictures.
    const int count = 2 * std::max(1, QThread::idealThreadCount()) + 5;
    QHash<QString, QSize> expected;
    for (int i = 0; i < count; ++i) {
        MediaPicture* p = picture(png(20 + 4 * i, 40), QString::number(i));
        relate(p, anna);
        // The width grows by 4 with each picture while the height stays 40, so the proportions
        // differ and a PNG stored with the wrong picture can be noticed by its size. Small
        // pictures are enlarged too: number 0, at 20 by 40, becomes 256 by 512, and number 10, at
        // 60 by 40, becomes 512 by 341 after rounding 341.3.
        const QSizeF fitted = QSizeF(20 + 4 * i, 40).scaled(QSizeF(512, 512), Qt::KeepAspectRatio);
        expected.insert(QString::number(i), QSize(qRound(fitted.width()), qRound(fitted.height())));
    }
    Device device(build());
    const QList<ManagedObject*> pictures = device.all(u"MediaPicture"_s);
    ASSERT_EQ(pictures.size(), count);
    for (ManagedObject* p : pictures) {
        // The title is the picture's number and serves as the key to its expected size, since the
        // fetch order says nothing about which picture this is.
        const QString title = p->value(u"title"_s).toString();
        ManagedObject* data = p->toOne(u"data"_s);
        ASSERT_NE(data, nullptr) << title.toStdString();
        EXPECT_EQ(pngSize(data->value(u"data"_s).toByteArray()), expected.value(title)) << title.toStdString();
        const QSize thumbnail = pngSize(data->value(u"thumbnailData"_s).toByteArray());
        EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), 128) << title.toStdString();
    }
}

TEST_F(TravoraDatabaseTest, AFailureInALaterBatchKeepsTheEarlierRecordsAndWhatTheyMade)
{
    // Records are saved in groups; a failing one must undo neither earlier groups nor the other
    // records of its own group, and a person the device made early is still found late.
    Person* anna = person(u"Anna"_s, u"Weber"_s, true);
    const QString path = build();
    {
        Device device(path);
        ManagedObject* neu = device.insert(u"Person"_s);
        // The very first record. The same person is updated by the very last one, 153 records
        // later, so the link from companion object to new desktop object has to last through all
        // the saves in between.
        device.log(1, u"Person"_s, neu);
        auto insertPersons = [&](int n) {
            for (int i = 0; i < n; ++i)
                device.log(1, u"Person"_s, device.insert(u"Person"_s));
        };
        insertPersons(120);
        ManagedObject* bad = device.insert(u"MediaPicture"_s);
        ManagedObject* badData = device.insert(u"MediaPictureData"_s);
        // Bytes that are no image make this record, the 122nd, the one that fails, with successful
        // records on both sides of it.
        badData->setValue(QByteArray("not a picture"), u"data"_s);
        bad->setToOne(badData, u"data"_s);
        device.log(1, u"MediaPicture"_s, bad);
        insertPersons(30);
        ManagedObject* trvAnna = device.of(anna);
        trvAnna->setValue(u"Weber-Brunner"_s, u"lastName"_s);
        device.log(0, u"Person"_s, trvAnna);
        neu->setValue(u"Lina"_s, u"firstName"_s);
        device.log(0, u"Person"_s, neu);
        device.save();
    }
    auto sync = Travora2DatabaseSync::open(server(), path);
    ASSERT_NE(sync, nullptr);
    // Counted before the sync, so that the check below measures only what the import added.
    const qint64 persons = liveCount("Person");
    const QList<Travora2DatabaseSync::Failure> failures = sync->sync();
    ASSERT_EQ(failures.size(), 1);
    // 151 is the one early person plus the groups of 120 and 30. A lost group or a record undone
    // along with the bad picture would lower the number.
    EXPECT_EQ(liveCount("Person"), persons + 151);
    EXPECT_EQ(anna->value(u"lastName"_s).toString(), u"Weber-Brunner"_s);
    FetchRequest byName(u"Person"_s);
    byName.setPredicate(Predicate::predicateWithFormat(u"firstName == %@"_s, {QStringLiteral("Lina")}));
    // Exactly one, because the late update must reach the person created by the first record and
    // not create a second.
    EXPECT_EQ(server()->executeFetchRequest(byName).size(), 1);
    // Nothing may be left pending, neither from the records applied nor from the one that failed.
    EXPECT_FALSE(server()->hasChanges());
}

TEST_F(TravoraDatabaseTest, ImportCases)
{
    Person* anna = person(u"Anna"_s, u"Weber"_s, true);
    Person* karl = person(u"Karl"_s, u"Weber"_s);
    Person* otto = person(u"Otto"_s, u"Brunner"_s);
    Person* gone = person(u"Gustav"_s, u"Gone"_s);
    Family* f = family(karl, anna);
    MediaPicture* kept = picture(png(40, 40, Qt::blue), u"Alt"_s);
    relate(kept, anna);
    // Taken before the build, to show later that the import left the desktop's picture bytes
    // untouched.
    const QByteArray keptData = kept->pictureData();
    const QString path = build();
    {
        Device device(path);
        // A person inserted then updated, with an event inserted and updated.
        ManagedObject* neu = device.insert(u"Person"_s);
        device.log(1, u"Person"_s, neu);
        neu->setValue(u"Lina"_s, u"firstName"_s);
        device.log(0, u"Person"_s, neu);
        ManagedObject* e = device.insert(u"PersonEvent"_s);
        // The event points to a person that exists only on the device. The import can connect the
        // two because the person's insert was logged earlier.
        e->setToOne(neu, u"person"_s);
        device.log(1, u"PersonEvent"_s, e);
        e->setValue(u"1931"_s, u"date"_s);
        device.log(0, u"PersonEvent"_s, e);
        // Partners: Otto becomes the man, the woman goes.
        ManagedObject* fam = device.of(f);
        fam->setToOne(device.of(otto), u"man"_s);
        fam->setToOne(nullptr, u"woman"_s);
        device.log(0, u"Family"_s, fam);
        // A picture inserted, then updated.
        ManagedObject* pic = device.insert(u"MediaPicture"_s);
        ManagedObject* picData = device.insert(u"MediaPictureData"_s);
        picData->setValue(png(20, 10), u"data"_s);
        pic->setToOne(picData, u"data"_s);
        device.log(1, u"MediaPicture"_s, pic);
        pic->setValue(u"Neu"_s, u"title"_s);
        device.log(0, u"MediaPicture"_s, pic);
        // Joins two objects that are both new on the device, so both ends have to be translated to
        // the desktop objects made for earlier records.
        ManagedObject* rel = device.insert(u"MediaRelation"_s);
        rel->setToOne(pic, u"baseMedia"_s);
        rel->setToOne(neu, u"mediaContainer"_s);
        device.log(1, u"MediaRelation"_s, rel);
        // The desktop's picture keeps its data; its title changes.
        ManagedObject* old = device.of(kept);
        // The device holds a reduced copy of the picture. Copying it back would cost the desktop
        // its original, so this green image must be ignored while the new title is taken over.
        old->toOne(u"data"_s)->setValue(png(30, 30, Qt::green), u"data"_s);
        old->setValue(u"Umbenannt"_s, u"title"_s);
        device.log(0, u"MediaPicture"_s, old);
        // A delete, a dropped kind, a mismatched delete, a foreign desktop ID.
        device.log(2, u"Person"_s, device.of(gone));
        device.log(1, u"Label"_s, nullptr, u"x"_s);
        // The ID is Anna's, but the record says it is a note. Since the kinds differ, Anna must
        // not be deleted.
        device.log(2, u"Note"_s, nullptr, anna->objectID().URIRepresentation());
        // This person lives in the client's database and is saved there to get an ID. The URI
        // therefore names an object of another store, which must not be taken for one of the
        // server's.
        Person* foreign = person(u"Fremd"_s, u"Client"_s, false, client());
        client()->processPendingChanges();
        ASSERT_TRUE(client()->save());
        device.log(2, u"Person"_s, nullptr, foreign->objectID().URIRepresentation());
        // A picture no decoder reads fails alone; the change after it still applies.
        ManagedObject* bad = device.insert(u"MediaPicture"_s);
        ManagedObject* badData = device.insert(u"MediaPictureData"_s);
        badData->setValue(QByteArray("not a picture"), u"data"_s);
        bad->setToOne(badData, u"data"_s);
        device.log(1, u"MediaPicture"_s, bad);
        device.of(karl)->setValue(u"Karlheinz"_s, u"firstName"_s);
        device.log(0, u"Person"_s, device.of(karl));
        device.save();
    }
    auto sync = Travora2DatabaseSync::open(server(), path);
    ASSERT_NE(sync, nullptr);
    // One entry for each log() call above, in the order of logging. Position 0 is the insert of
    // the new person and position 9 the delete of Gustav, so adding a record further up shifts the
    // positions used below.
    ASSERT_EQ(sync->changeDictionaries().size(), 15);
    EXPECT_EQ(sync->changeDictionaries().at(0).value(u"localizedChangeTypeString"_s).toString(),
              Travora2DatabaseSync::changeTypeString(1));
    EXPECT_TRUE(sync->changeDictionaries().at(9).value(u"recordDescription"_s).toString().contains(u"Gustav"_s));
    const qint64 picturesBefore = liveCount("MediaPicture");
    const QList<Travora2DatabaseSync::Failure> failures = sync->sync();
    // Only the unreadable picture counts as a failure. The dropped kind, the mismatched delete and
    // the foreign ID must not appear in this list.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures[0].reason.isEmpty());

    FetchRequest byName(u"Person"_s);
    byName.setPredicate(Predicate::predicateWithFormat(u"firstName == %@"_s, {QStringLiteral("Lina")}));
    const QList<ManagedObject*> lina = server()->executeFetchRequest(byName);
    ASSERT_EQ(lina.size(), 1);
    const QList<ManagedObject*> events = lina[0]->toMany(u"events"_s);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]->value(u"date"_s).toString(), u"1931"_s);
    EXPECT_EQ(f->toOne(u"man"_s), otto);
    EXPECT_EQ(f->toOne(u"woman"_s), nullptr);
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_FALSE(anna->isDeleted());
    EXPECT_EQ(kept->pictureData(), keptData);
    EXPECT_EQ(kept->value(u"title"_s).toString(), u"Umbenannt"_s);
    EXPECT_EQ(karl->value(u"firstName"_s).toString(), u"Karlheinz"_s);
    // One new picture (the unreadable one left nothing), related to the new person.
    EXPECT_EQ(liveCount("MediaPicture"), picturesBefore + 1);
    const QList<ManagedObject*> linaMedia = lina[0]->toMany(u"mediaRelations"_s);
    ASSERT_EQ(linaMedia.size(), 1);
    auto* newPicture = dynamic_cast<MediaPicture*>(linaMedia[0]->toOne(u"baseMedia"_s));
    ASSERT_NE(newPicture, nullptr);
    EXPECT_EQ(newPicture->value(u"title"_s).toString(), u"Neu"_s);
    // The picture arrives at the size it had on the device, without being fitted to another one.
    EXPECT_EQ(pngSize(newPicture->pictureData()), QSize(20, 10));
    EXPECT_FALSE(server()->hasChanges());
    EXPECT_TRUE(sync->skipped().join(u"\n"_s).contains(u"Dropped Change"_s));
}

TEST_F(TravoraDatabaseTest, NoRecordsAndFilesThatAreNoCompanionDatabase)
{
    person(u"Anna"_s, u"Weber"_s);
    const QString path = build();
    auto sync = Travora2DatabaseSync::open(server(), path);
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->changeDictionaries().isEmpty());
    // A file without change records is a normal case: the sync reports no failure and leaves the
    // one person as it was.
    EXPECT_TRUE(sync->sync().isEmpty());
    EXPECT_EQ(liveCount("Person"), 1);

    QFile junk(m_dir.filePath(u"junk"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'j'));
    // Closing writes out the buffered bytes, so that open() meets the whole junk file.
    junk.close();
    // Junk, a missing file and a family database (a store of another model).
    for (const QString& candidate : {junk.fileName(), m_dir.filePath(u"missing"_s), m_client->databaseURL().toLocalFile()}) {
        Error error;
        EXPECT_EQ(Travora2DatabaseSync::open(server(), candidate, &error), nullptr) << candidate.toStdString();
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    // SQLite by default creates a file that is missing when asked to open it. A refused open must
    // not leave such an empty database behind.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"missing"_s)));
}
