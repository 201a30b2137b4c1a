/*
 * Writes databases with the models of older versions, converts them to packages and opens the
 * results as current ones to compare them record by record. The fixture creates the store, lets a
 * callback fill it and saves; the test then passes the path to DatabaseConverter and reads the
 * target through CoreDataPackageController. The source file has to stay the same byte for byte,
 * whether the conversion succeeds or fails. Further tests cover a store that already has the
 * current version, damaged or unsuitable files, and the paths for intermediate packages and
 * backups.
 */
#include "PackageTestSupport.h"

#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/DatabaseConverter.h"
#include "model/PersonFact.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRectF>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Gives the binary form in which the fixtures up to version 10 hold colours, picture regions and
// report text. The stream version is fixed so that the bytes don't follow the default of the Qt in
// use.
template <class T>
QByteArray classicArchive(const T& value)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << value;
    return data;
}

// One flat colour makes any pixel enough to recognise the picture later. PNG is lossless, so the
// colour can be compared exactly even after the converter has encoded the picture again.
QByteArray pngData(QColor color)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Shared ground for the conversion tests. A Builder only inserts and links records;
// makeOldDatabase prepares the store before calling it and saves afterwards.
class DatabaseConverterTest : public PackageTest
{
protected:
    using Builder = std::function<void(ManagedObjectContext&)>;

    // An old single-file database written with the model of `version`.
    QString makeOldDatabase(int version, const QString& extension, const Builder& build)
    {
        // The name follows from version and extension, for example Family9.gnrsql, and later tests
        // rely on it. A second call with the same pair in one test meets the same path.
        const QString path = m_dir.filePath(QStringLiteral("Family%1.%2").arg(version).arg(extension));
        auto model = DatabaseConverter::removeAllCustomClassesFromMoM(CoreDataModelHelper::pathOfMainDatabaseModelForVersion(version));
        // gtest's ASSERT macros can't be used in a function that returns a value, hence the EXPECT
        // followed by an explicit return.
        EXPECT_TRUE(model);
        if (!model)
            return path;
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        // The extension selects the format: gnr gives a binary store, anything else an SQLite one.
        PersistentStore* store = coordinator->addPersistentStore(
            extension == QLatin1String("gnr") ? PersistentStoreCoordinator::BinaryStoreType : PersistentStoreCoordinator::SQLiteStoreType,
            path);
        EXPECT_NE(store, nullptr);
        // The number recorded here must be that of the model used above, as the tests expect
        // checkIfDatabaseAtPathNeedsMigration to report it.
        coordinator->setMetadata({{CoreDataModelHelper::keyForVersionInStoreMetadata(), version}}, store);
        // Declared after the coordinator and therefore destroyed before it when the function
        // returns.
        ManagedObjectContext context;
        context.setPersistentStoreCoordinator(coordinator);
        build(context);
        EXPECT_TRUE(context.save());
        return path;
    }

    // Fills attributes by name through setValue. Relationships can't be passed in values; callers
    // link the returned object with setToOne or addObject.
    static ManagedObject* insert(ManagedObjectContext& context, const char* entity, QVariantMap values = {})
    {
        ManagedObject* object = context.insertNewObjectForEntityForName(QLatin1String(entity));
        EXPECT_NE(object, nullptr) << entity;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            object->setValue(it.value(), it.key());
        return object;
    }

    // Asks for an entity without any filter, so the size of the result serves as a record count.
    // The tests don't rely on the order of the result.
    static QList<ManagedObject*> fetch(ManagedObjectContext* context, const char* entity)
    {
        return context->executeFetchRequest(FetchRequest(QLatin1String(entity)));
    }
};

// One run of the parameterised test: the version picks the old model and the extension the store
// format.
struct Case
{
    int version;
    const char* extension;
};

// The fixture already derives from a gtest test class, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class ConvertEachVersion : public DatabaseConverterTest, public ::testing::WithParamInterface<Case>
{
};

// One database per old version with a record for every rule; the package must open with the current model.
TEST_P(ConvertEachVersion, AppliesTheRulesOfItsVersion)
{
    // The version steers both the layout of the fixture and the expectations. Media bytes sit in
    // the media record up to 4, media hang directly on the person up to 7, sources do so up to 8,
    // a person has a single label up to 9, and colours, regions and report text are archived
    // binary data up to 10.
    const int v = GetParam().version;
    const QString extension = QLatin1String(GetParam().extension);
    // Three different colours, so that bytes attached to the wrong record show up in the pixel
    // check.
    const QByteArray pictures[3] = {pngData(Qt::red), pngData(Qt::green), pngData(Qt::blue)};
    // Goes in as a MediaPicture like the images but must come out as a MediaPDF record.
    const QByteArray pdf("%PDF-1.4\n%%EOF\n");
    const QByteArray audio("ID3 some audio"), video("some video");

    // The callback captures locals by reference. That holds because makeOldDatabase runs it before
    // returning.
    const QString oldPath = makeOldDatabase(v, extension, [&](ManagedObjectContext& c) {
        auto withData = [&](ManagedObject* media, const char* kind, const char* oldKey, const QByteArray& data) {
            // Up to version 4 the bytes are an attribute whose name depends on the kind of media.
            // Later they lie in a record of their own, linked through data.
            if (v <= 4) {
                media->setValue(data, QLatin1String(oldKey));
            } else {
                ManagedObject* d = insert(c, kind, {{QStringLiteral("data"), data}});
                media->setToOne(d, QStringLiteral("data"));
            }
        };
        ManagedObject* person = insert(c, "Person", {{QStringLiteral("firstName"), QStringLiteral("Ada")},
                                                     {QStringLiteral("globalID"), QStringLiteral("P-1")}});
        if (v <= 9)
            person->setValue(QStringLiteral("London"), QStringLiteral("cached_birthLocation"));
        ManagedObject* family = insert(c, "Family", {{QStringLiteral("cached_marriageDate"), QStringLiteral("1835")}});
        family->setToOne(person, QStringLiteral("man"));

        ManagedObject* label = insert(c, "Label", {{QStringLiteral("title"), QStringLiteral("Red")}});
        // The same red in both forms: the archived QColor has 255 as its red component, the string
        // has 1, so its components run from 0 to 1.
        if (v <= 10)
            label->setValue(classicArchive(QColor(255, 0, 0)), QStringLiteral("color"));
        else
            label->setValue(QStringLiteral("1;0;0"), QStringLiteral("colorComponentsString"));
        // One label as a to-one link up to version 9 and as a member of a set from 10 on; both
        // must end up as the only entry of labels.
        if (v <= 9)
            person->setToOne(label, QStringLiteral("label"));
        else
            person->addObject(label, QStringLiteral("labels"));

        ManagedObject* birth = insert(c, "PersonEvent", {{QStringLiteral("type"), 1}, {QStringLiteral("date"), QStringLiteral("1815")}});
        birth->setToOne(person, QStringLiteral("person"));
        // Type 31 with a text is what conversion from version 8 or earlier must turn into a
        // national ID fact, with userDescription becoming its value. The birth record above must
        // stay an event.
        ManagedObject* nationalID = insert(c, "PersonEvent", {{QStringLiteral("type"), 31},
                                                              {QStringLiteral("userDescription"), QStringLiteral("123-45")}});
        nationalID->setToOne(person, QStringLiteral("person"));
        // Hangs a coordinate on the event that becomes a fact, to check that none is left over
        // afterwards.
        if (v <= 8)
            nationalID->setToOne(insert(c, "Coordinate", {{QStringLiteral("latitudeDegrees"), QStringLiteral("51")}}),
                                 QStringLiteral("coordinate"));

        ManagedObject* source = insert(c, "Source", {{QStringLiteral("title"), QStringLiteral("Parish register")}});
        // Page and certainty belong to the source itself up to version 8. From 9 on they sit on a
        // SourceRelation between source and person, which is the shape expected after every
        // conversion.
        if (v <= 8) {
            source->setValue(QStringLiteral("p. 5"), QStringLiteral("page"));
            source->setValue(2, QStringLiteral("certainty"));
            person->addObject(source, QStringLiteral("sources"));
        } else {
            ManagedObject* relation = insert(c, "SourceRelation", {{QStringLiteral("page"), QStringLiteral("p. 5")},
                                                                   {QStringLiteral("certainty"), 2}});
            relation->setToOne(source, QStringLiteral("source"));
            relation->setToOne(person, QStringLiteral("sourceContainer"));
        }

        QList<ManagedObject*> media;
        for (int i = 0; i < 3; ++i) {
            // The number at the end of the title is what later leads from a converted record back
            // to its entry in pictures.
            ManagedObject* picture = insert(c, "MediaPicture", {{QStringLiteral("title"), QStringLiteral("Picture %1").arg(i + 1)}});
            withData(picture, "MediaPictureData", "pictureData", pictures[i]);
            media << picture;
        }
        ManagedObject* pdfPicture = insert(c, "MediaPicture", {{QStringLiteral("title"), QStringLiteral("Scan")}});
        withData(pdfPicture, "MediaPictureData", "pictureData", pdf);
        ManagedObject* sound = insert(c, "MediaAudio", {{QStringLiteral("title"), QStringLiteral("Voice")},
                                                        {QStringLiteral("suffix"), QStringLiteral("mp3")}});
        withData(sound, "MediaAudioData", "audioData", audio);
        // The suffix is no plain file extension but contains path separators. The identifier made
        // for the film must be valid all the same.
        ManagedObject* film = insert(c, "MediaVideo", {{QStringLiteral("title"), QStringLiteral("Film")},
                                                       {QStringLiteral("suffix"), QStringLiteral("../../x")}});
        withData(film, "MediaVideoData", "videoData", video);
        if (v <= 7) {
            for (ManagedObject* m : media)
                person->addObject(m, QStringLiteral("media"));
            // The second picture is the default one, which conversion has to express through its
            // order.
            person->setToOne(media[1], QStringLiteral("defaultPictureMedia"));
        } else {
            // The same orders that conversion must produce from the older layout: 100 and 300 by
            // position, and 1 for the default picture so that it comes first. One expectation can
            // then serve all versions.
            const float orders[3] = {100, 1, 300};
            for (int i = 0; i < 3; ++i) {
                ManagedObject* relation = insert(c, "MediaRelation", {{QStringLiteral("order"), orders[i]}});
                relation->setToOne(person, QStringLiteral("mediaContainer"));
                relation->setToOne(media[i], QStringLiteral("baseMedia"));
                // Only the first picture gets a region. Archived or as text, it is the rectangle
                // at 1, 2 with width 3 and height 4.
                if (i == 0) {
                    ManagedObject* region = insert(c, "MediaRelationAssignmentPicture");
                    if (v <= 10)
                        region->setValue(classicArchive(QRectF(1, 2, 3, 4)), QStringLiteral("rectData"));
                    else
                        region->setValue(QStringLiteral("{{1, 2}, {3, 4}}"), QStringLiteral("rectString"));
                    relation->setToOne(region, QStringLiteral("mediaRelationAssignment"));
                }
            }
        }
        // Conversion from version 9 or earlier drops saved charts, while later ones keep them; the
        // count near the end depends on this record.
        insert(c, "SavedChart", {{QStringLiteral("title"), QStringLiteral("Ancestors")}});
        ManagedObject* report = insert(c, "SavedReport", {{QStringLiteral("title"), QStringLiteral("Report")}});
        if (v <= 10)
            report->setValue(classicArchive(QStringLiteral("<p>Ada</p>")), QStringLiteral("attributedStringData"));
        else
            report->setValue(QStringLiteral("<p>Ada</p>"), QStringLiteral("htmlString"));
    });
    // Read before the conversion, to prove afterwards that the source was not written to.
    const QByteArray original = readFile(oldPath);

    ASSERT_EQ(DatabaseConverter::checkIfDatabaseAtPathNeedsMigration(oldPath), v);
    // Only versions up to 9 have changes to announce to the user; for 10 and 11 the text must be
    // empty.
    EXPECT_EQ(DatabaseConverter::changesStringForConversionFromVersion(v).isEmpty(), v > 9);
    const QString target = m_dir.filePath(QStringLiteral("Converted.gnrpkg"));
    DatabaseConverter converter;
    const auto error = converter.convertDatabaseAtPath(oldPath, v, target);
    // An empty optional means success. The test ends here on an error, because the rest needs the
    // package.
    ASSERT_FALSE(error.has_value()) << error->toString().toStdString();
    EXPECT_EQ(readFile(oldPath), original);

    CoreDataPackageController package{QUrl::fromLocalFile(target)};
    ASSERT_FALSE(package.open().has_value());
    ManagedObjectContext* c = package.managedObjectContext();
    EXPECT_EQ(c->managedObjectModel()->version(), 12);

    const auto persons = fetch(c, "Person");
    ASSERT_EQ(persons.size(), 1);
    ManagedObject* person = persons.first();
    EXPECT_EQ(person->value(QStringLiteral("firstName")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(person->value(QStringLiteral("globalID")).toString(), QStringLiteral("P-1"));
    ASSERT_EQ(fetch(c, "Family").size(), 1);
    // Comparing pointers works because the context hands out one object per record, whether it is
    // reached by a fetch or through a relationship.
    EXPECT_EQ(fetch(c, "Family").first()->toOne(QStringLiteral("man")), person);

    // Labels and their colour.
    const auto labels = person->toMany(QStringLiteral("labels"));
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->value(QStringLiteral("title")).toString(), QStringLiteral("Red"));
    EXPECT_FALSE(labels.first()->value(QStringLiteral("colorComponentsString")).toString().isEmpty());

    // Events that became facts (up to version 8), and their coordinates dropped.
    const auto events = person->toMany(QStringLiteral("events"));
    const auto facts = person->toMany(QStringLiteral("facts"));
    // Two events went in. Up to version 8 one stays and the other becomes a fact; from 9 on both
    // stay events, even the one of type 31.
    if (v <= 8) {
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.first()->value(QStringLiteral("type")).toInt(), 1);
        ASSERT_EQ(facts.size(), 1);
        EXPECT_EQ(facts.first()->value(QStringLiteral("value")).toString(), QStringLiteral("123-45"));
        EXPECT_EQ(facts.first()->value(QStringLiteral("type")).toInt(),
                  PersonFact::factTypeForKey(QStringLiteral("_PersonFact_NationalID")));
        // The fixture gave the event no globalID, yet the fact must have one.
        EXPECT_FALSE(facts.first()->value(QStringLiteral("globalID")).toString().isEmpty());
        EXPECT_TRUE(fetch(c, "Coordinate").isEmpty());
    } else {
        EXPECT_EQ(events.size(), 2);
        EXPECT_TRUE(facts.isEmpty());
    }

    // Source citations.
    const auto citations = person->toMany(QStringLiteral("sourceRelations"));
    ASSERT_EQ(citations.size(), 1);
    EXPECT_EQ(citations.first()->value(QStringLiteral("page")).toString(), QStringLiteral("p. 5"));
    EXPECT_EQ(citations.first()->value(QStringLiteral("certainty")).toInt(), 2);
    // Checked with ASSERT because the next line follows the pointer.
    ASSERT_NE(citations.first()->toOne(QStringLiteral("source")), nullptr);
    EXPECT_EQ(citations.first()->toOne(QStringLiteral("source"))->value(QStringLiteral("title")).toString(),
              QStringLiteral("Parish register"));

    // Media: files in the package, media relations with their orders, the PDF as its own kind.
    QMap<QString, float> orders;
    // Walks from the person over the relations to the media. The scan, the sound and the film were
    // never linked to the person, so just the three pictures may turn up.
    for (ManagedObject* relation : person->toMany(QStringLiteral("mediaRelations"))) {
        ManagedObject* medium = relation->toOne(QStringLiteral("baseMedia"));
        ASSERT_NE(medium, nullptr);
        orders.insert(medium->value(QStringLiteral("title")).toString(), relation->value(QStringLiteral("order")).toFloat());
        // Checks the inverse side as well: each picture must know exactly the one relation it was
        // reached through.
        EXPECT_EQ(medium->toMany(QStringLiteral("mediaContainerRelations")), QList<ManagedObject*>{relation});
    }
    EXPECT_EQ(orders, (QMap<QString, float>{{QStringLiteral("Picture 1"), 100.0f},
                                            {QStringLiteral("Picture 2"), 1.0f},
                                            {QStringLiteral("Picture 3"), 300.0f}}));
    const auto pictureRecords = fetch(c, "MediaPicture");
    // Four records of this kind were inserted, and the one holding the PDF must have left it.
    ASSERT_EQ(pictureRecords.size(), 3);
    for (ManagedObject* picture : pictureRecords) {
        // Picture 2 gives index 1, so the check doesn't depend on the order of the fetch.
        const int index = picture->value(QStringLiteral("title")).toString().right(1).toInt() - 1;
        const QString identifier = picture->value(QStringLiteral("pictureFileIdentifier")).toString();
        EXPECT_TRUE(identifier.startsWith(QLatin1String("pictures/"))) << identifier.toStdString();
        // Stored the way new pictures are: re-encoded, with a thumbnail of their own.
        EXPECT_EQ(QImage::fromData(package.dataForFileIdentifier(identifier)).pixelColor(1, 1),
                  QImage::fromData(pictures[index]).pixelColor(1, 1));
        const QString thumbnail = picture->value(QStringLiteral("thumbnailFileIdentifier")).toString();
        // The thumbnail must be a separate file in the package, not a second reference to the full
        // picture.
        EXPECT_NE(thumbnail, identifier);
        EXPECT_FALSE(QImage::fromData(package.dataForFileIdentifier(thumbnail)).isNull()) << thumbnail.toStdString();
    }
    const auto pdfs = fetch(c, "MediaPDF");
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_EQ(pdfs.first()->value(QStringLiteral("title")).toString(), QStringLiteral("Scan"));
    // Unlike the pictures, the PDF, audio and video data are not encoded again and must match byte
    // for byte.
    EXPECT_EQ(package.dataForFileIdentifier(pdfs.first()->value(QStringLiteral("pdfFileIdentifier")).toString()), pdf);
    const auto sounds = fetch(c, "MediaAudio");
    ASSERT_EQ(sounds.size(), 1);
    const QString soundFile = sounds.first()->value(QStringLiteral("audioFileIdentifier")).toString();
    EXPECT_TRUE(soundFile.endsWith(QLatin1String(".mp3")));
    EXPECT_EQ(package.dataForFileIdentifier(soundFile), audio);
    const auto films = fetch(c, "MediaVideo");
    ASSERT_EQ(films.size(), 1);
    const QString filmFile = films.first()->value(QStringLiteral("videoFileIdentifier")).toString();
    // The odd suffix of the film must not reach the identifier in a form the package would reject,
    // and the data must still be found under it.
    EXPECT_TRUE(CoreDataPackageController::isValidFileIdentifier(filmFile)) << filmFile.toStdString();
    EXPECT_EQ(package.dataForFileIdentifier(filmFile), video);

    // The layouts up to version 7 got no region in the fixture. For 8 to 11 the archived and the
    // textual form must give the same string.
    if (v >= 8) {
        const auto regions = fetch(c, "MediaRelationAssignmentPicture");
        ASSERT_EQ(regions.size(), 1);
        EXPECT_EQ(regions.first()->value(QStringLiteral("rectString")).toString(), QStringLiteral("{{1, 2}, {3, 4}}"));
        EXPECT_NE(regions.first()->toOne(QStringLiteral("mediaRelation")), nullptr);
    }
    EXPECT_EQ(fetch(c, "SavedChart").size(), v <= 9 ? 0 : 1);
    ASSERT_EQ(fetch(c, "SavedReport").size(), 1);
    EXPECT_EQ(fetch(c, "SavedReport").first()->value(QStringLiteral("htmlString")).toString(), QStringLiteral("<p>Ada</p>"));
    // close also returns an optional error, so an empty one is expected here too.
    EXPECT_FALSE(package.close().has_value());
}

// Six versions in both formats make twelve runs. From 7 to 11 there is no gap, so the steps after
// 7, 8, 9 and 10 are each tested on both sides; 4 stands for the layout with the bytes inside the
// media record.
INSTANTIATE_TEST_SUITE_P(OldVersions, ConvertEachVersion,
                         ::testing::Values(Case{4, "gnr"}, Case{4, "gnrsql"}, Case{7, "gnr"}, Case{7, "gnrsql"},
                                           Case{8, "gnr"}, Case{8, "gnrsql"}, Case{9, "gnr"}, Case{9, "gnrsql"},
                                           Case{10, "gnr"}, Case{10, "gnrsql"}, Case{11, "gnr"}, Case{11, "gnrsql"}),
                         [](const auto& info) {
                             // Gives names such as v9_gnrsql. gtest requires them to be unique and
                             // to hold only letters, digits and underscores.
                             return QStringLiteral("v%1_%2").arg(info.param.version).arg(QLatin1String(info.param.extension)).toStdString();
                         });

// With the current version there are no old rules to apply, only the change from single file to
// package. The saved chart shows this, as conversion from 9 or earlier would have removed it.
TEST_F(DatabaseConverterTest, ASingleFileStoreOfTheCurrentVersionConvertsAsItStands)
{
    const QString oldPath = makeOldDatabase(12, QStringLiteral("gnr"), [](ManagedObjectContext& c) {
        insert(c, "Person", {{QStringLiteral("firstName"), QStringLiteral("Grace")}});
        insert(c, "SavedChart", {{QStringLiteral("title"), QStringLiteral("Kept")}});
    });
    // The result is the version found, even when it is the current one; -1 is kept for files that
    // can't be used.
    ASSERT_EQ(DatabaseConverter::checkIfDatabaseAtPathNeedsMigration(oldPath), 12);
    const QString target = m_dir.filePath(QStringLiteral("Current.gnrpkg"));
    ASSERT_FALSE(DatabaseConverter().convertDatabaseAtPath(oldPath, 12, target).has_value());
    CoreDataPackageController package{QUrl::fromLocalFile(target)};
    ASSERT_FALSE(package.open().has_value());
    const auto persons = fetch(package.managedObjectContext(), "Person");
    ASSERT_EQ(persons.size(), 1);
    EXPECT_EQ(persons.first()->value(QStringLiteral("firstName")).toString(), QStringLiteral("Grace"));
    EXPECT_EQ(fetch(package.managedObjectContext(), "SavedChart").size(), 1);
    EXPECT_FALSE(package.close().has_value());
}

TEST_F(DatabaseConverterTest, ADamagedFileGivesAnErrorAndStaysUntouched)
{
    for (const char* extension : {"gnr", "gnrsql"}) {
        const QString path = m_dir.filePath(QStringLiteral("Damaged.%1").arg(QLatin1String(extension)));
        // A valid store whose body is then cut short.
        const QString good = makeOldDatabase(9, QLatin1String(extension), [](ManagedObjectContext& c) {
            // Fifty records give the store a body worth cutting into.
            for (int i = 0; i < 50; ++i)
                insert(c, "Person", {{QStringLiteral("firstName"), QStringLiteral("Person %1").arg(i)}});
        });
        QByteArray bytes = readFile(good);
        // The first third stays as it was and is followed by 64 bytes of 0xFF. The file thus still
        // begins like a real store and the damage lies further in.
        bytes.truncate(bytes.size() / 3);
        bytes.append(QByteArray(64, '\xff'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const QString target = m_dir.filePath(QStringLiteral("FromDamaged.gnrpkg"));
        const auto error = DatabaseConverter().convertDatabaseAtPath(path, 9, target);
        EXPECT_TRUE(error.has_value()) << extension;
        // A failed conversion must not leave a partial package behind. The second format uses the
        // same target and so also needs it to be absent.
        EXPECT_FALSE(QFileInfo::exists(target)) << extension;
        EXPECT_EQ(readFile(path), bytes) << extension;
    }
    EXPECT_EQ(DatabaseConverter::checkIfDatabaseAtPathNeedsMigration(m_dir.filePath(QStringLiteral("missing.gnr"))), -1);
    // A store with a wrong extension gives -1 like a missing file: the copy differs from
    // Family9.gnrsql only in its name.
    const QString other = m_dir.filePath(QStringLiteral("Family.txt"));
    makeOldDatabase(9, QStringLiteral("gnrsql"), [](ManagedObjectContext&) {});
    QFile::copy(m_dir.filePath(QStringLiteral("Family9.gnrsql")), other);
    EXPECT_EQ(DatabaseConverter::checkIfDatabaseAtPathNeedsMigration(other), -1);
    // 13 lies above the current version 12 and must be refused, although the file itself is a
    // readable store of version 9.
    EXPECT_TRUE(DatabaseConverter().convertDatabaseAtPath(m_dir.filePath(QStringLiteral("Family9.gnrsql")), 13,
                                                          m_dir.filePath(QStringLiteral("Newer.gnrpkg"))).has_value());
}

TEST_F(DatabaseConverterTest, PathsForIntermediatePackagesAndBackups)
{
    const QString intermediate = DatabaseConverter::randomIntermediateTargetPathForMigration();
    EXPECT_TRUE(intermediate.startsWith(QDir::cleanPath(Paths::applicationSupportFolder()) + QStringLiteral("/Migrations/")));
    EXPECT_TRUE(intermediate.endsWith(QLatin1String(".gnrpkg")));
    // Two calls in a row must give different paths, so that one migration doesn't land on the
    // package of another.
    EXPECT_NE(intermediate, DatabaseConverter::randomIntermediateTargetPathForMigration());

    const QString old = makeOldDatabase(10, QStringLiteral("gnrsql"), [](ManagedObjectContext&) {});
    const QByteArray bytes = readFile(old);
    // The file is moved rather than copied: the old path must be gone, and the backup must hold
    // the same bytes.
    ASSERT_FALSE(DatabaseConverter::moveFileToBackupLocation(old).has_value());
    EXPECT_FALSE(QFileInfo::exists(old));
    // Expecting a single match requires that no earlier backup of Family10 lies in the folder.
    const QStringList backups = QDir(DatabaseConverter::backupFolder()).entryList({QStringLiteral("Family10 Backup *")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    // The original name and extension are kept around the date and time. Hours and minutes are
    // separated by a dot, as a colon is not allowed in Windows file names.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Family10 Backup \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.gnrsql$"))
                    .match(backups.first()).hasMatch()) << backups.first().toStdString();
    EXPECT_EQ(readFile(DatabaseConverter::backupFolder() + QLatin1Char('/') + backups.first()), bytes);
    // The file has already been moved away, so a second attempt has to report an error.
    EXPECT_TRUE(DatabaseConverter::moveFileToBackupLocation(old).has_value());
}

} // namespace
