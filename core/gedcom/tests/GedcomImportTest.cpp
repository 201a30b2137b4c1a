#include "gedcom/GedcomImporter.h"
#include "gedcom/GedcomExporter.h"

#include "GedcomImportTestSupport.h"
#include "TestSupport.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/ProgressWindowProtocol.h"
#include "model/String_SoundexSupport.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"

#include <QDir>
#include <QImage>
#include <QRectF>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString PersonEventKey(const ManagedObject* event)
{
    return PersonEvent::eventKeyForType(event->value(QStringLiteral("type")).toInt());
}

QString referenceFile()
{
    return QStringLiteral(GENORRA_SOURCE_DIR "/core/gedcom/tests/data/reference/reference.ged");
}

class GedcomImport : public GedcomImportFolderTest
{
protected:
    void SetUp() override
    {
        GedcomImportFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        m_controller = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("test.gnrpkg"))));
        ASSERT_FALSE(m_controller->open());
        m_context = m_controller->managedObjectContext();
    }
    void TearDown() override
    {
        m_importer.reset();
        if (m_controller)
            (void)m_controller->close();
        GedcomImportFolderTest::TearDown();
    }

    std::optional<Error> import(const QString& path)
    {
        m_importer = std::make_unique<GedcomImporter>(m_context);
        m_importer->setMediaSearchFolders({});
        return m_importer->importFileAtPath(path);
    }
    QList<ManagedObject*> all(const QString& entity, const QString& format = {}, const QVariantList& args = {})
    {
        FetchRequest request(entity);
        if (!format.isEmpty())
            request.setPredicate(Predicate::predicateWithFormat(format, args));
        return m_context->executeFetchRequest(request);
    }
    ManagedObject* one(const QString& entity, const QString& format, const QVariantList& args)
    {
        const auto found = all(entity, format, args);
        EXPECT_EQ(found.size(), 1) << entity.toStdString() << " " << format.toStdString();
        return found.isEmpty() ? nullptr : found.front();
    }
    QStringList droppedTags() const
    {
        QStringList tags;
        for (const GedcomImporterLine* line : m_importer->droppedLines())
            tags << line->tagString() + QStringLiteral("@") + line->allSuperTagsForUserDisplay();
        return tags;
    }

    std::unique_ptr<CoreDataPackageController> m_controller;
    ManagedObjectContext* m_context = nullptr;
    std::unique_ptr<GedcomImporter> m_importer;
};

TEST_F(GedcomImport, ReferenceFileGivesTheExpectedObjectGraph)
{
    ASSERT_FALSE(import(referenceFile()));
    EXPECT_TRUE(m_importer->anyDataImported());
    EXPECT_EQ(m_importer->softwareName(), QStringLiteral("Genorra test"));
    EXPECT_EQ(m_importer->softwareVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(m_importer->softwareVendor(), QStringLiteral("Genorra Makers"));

    // Names: slashes, prefixes, additional names, _MARNM.
    ManagedObject* johann = m_importer->personsMapping().value(QStringLiteral("@I1@"));
    ASSERT_TRUE(johann);
    EXPECT_EQ(text(johann, "firstName"), QStringLiteral("Johann Friedrich"));
    // The prefix between the slashes is stored once, as the prefix.
    EXPECT_EQ(text(johann, "lastName"), QStringLiteral("Müller"));
    EXPECT_EQ(text(johann, "nameMiddle"), QStringLiteral("von"));
    EXPECT_EQ(text(johann, "namePrefix"), QStringLiteral("Dr."));
    EXPECT_EQ(text(johann, "nameSuffix"), QStringLiteral("Jr."));
    EXPECT_EQ(text(johann, "lastNameSoundex"), SoundexSupport::soundexString(QStringLiteral("Müller")));
    EXPECT_EQ(text(johann, "firstNameSoundex"), SoundexSupport::soundexString(QStringLiteral("Johann Friedrich")));
    EXPECT_FALSE(johann->value(QStringLiteral("isFemale")).toBool());
    EXPECT_TRUE(johann->value(QStringLiteral("isBookmarked")).toBool());
    QMap<int, QString> additional;
    for (ManagedObject* name : johann->toMany(QStringLiteral("additionalNames"))) {
        // Soundex codes come from the name setters: a code for each given part, nil for a missing one.
        for (const char* key : {"firstName", "lastName"}) {
            const QVariant part = name->value(QString::fromLatin1(key));
            const QVariant code = name->value(QString::fromLatin1(key) + QStringLiteral("Soundex"));
            if (part.isNull()) {
                EXPECT_FALSE(code.isValid()) << key;
            } else {
                EXPECT_EQ(code.toString(), SoundexSupport::soundexString(part.toString())) << key;
            }
        }
        additional.insert(name->value(QStringLiteral("type")).toInt(), text(name, "firstName") + u'|' + text(name, "lastName"));
    }
    EXPECT_EQ(additional, (QMap<int, QString>{{6, QStringLiteral("Hans|Müller")},
                                               {2, QStringLiteral("Johnny|")},
                                               {3, QStringLiteral("|Miller")}}));
    EXPECT_EQ(johann->value(QStringLiteral("changeDate")).toDateTime().time(), QTime(10, 11));
    EXPECT_TRUE(johann->value(QStringLiteral("creationDate")).isNull());

    ManagedObject* anna = m_importer->personsMapping().value(QStringLiteral("@I2@"));
    ASSERT_TRUE(anna);
    EXPECT_TRUE(anna->value(QStringLiteral("isFemale")).toBool());

    // Notes: the record (with CONT and CONC), an inline note and the reference number; the empty
    // note record links nothing.
    QStringList notes;
    for (ManagedObject* note : johann->toMany(QStringLiteral("notes")))
        notes << text(note, "text");
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("First line\nSecond line continued"), QStringLiteral("Inline note"),
                                  QStringLiteral("Reference number: 1001")}));

    // Events with dates, four-part places, coordinates, inline source with PAGE and QUAY.
    ManagedObject* birth = nullptr;
    ManagedObject* death = nullptr;
    ManagedObject* baptism = nullptr;
    QStringList eventTypes;
    for (ManagedObject* event : johann->toMany(QStringLiteral("events"))) {
        const QString key = PersonEventKey(event);
        eventTypes << key;
        if (key == QLatin1String("_PersonEvent_Birth"))
            birth = event;
        else if (key == QLatin1String("_PersonEvent_Death"))
            death = event;
        else if (text(event, "ldsTempleCode") == QLatin1String("SLAKE"))
            baptism = event;
    }
    ASSERT_TRUE(birth && death && baptism) << eventTypes.join(u',').toStdString();
    EXPECT_EQ(text(birth, "date"), QStringLiteral("1 JAN 1850"));
    ManagedObject* berlin = birth->toOne(QStringLiteral("assignedPlace"));
    ASSERT_TRUE(berlin);
    EXPECT_EQ(text(berlin, "place"), QStringLiteral("Berlin"));
    EXPECT_EQ(text(berlin, "state"), QStringLiteral("Brandenburg"));
    EXPECT_EQ(text(berlin, "country"), QStringLiteral("Germany"));
    ManagedObject* coordinate = berlin->toOne(QStringLiteral("coordinate"));
    ASSERT_TRUE(coordinate);
    EXPECT_EQ(text(coordinate, "latitudeDegrees"), QStringLiteral("52"));
    EXPECT_EQ(text(coordinate, "latitudeSeconds"), QStringLiteral("12"));
    EXPECT_EQ(text(coordinate, "longitudeDegrees"), QStringLiteral("13"));
    EXPECT_EQ(text(coordinate, "longitudeMinutes"), QStringLiteral("24"));
    EXPECT_FALSE(coordinate->value(QStringLiteral("longitudeIsWest")).toBool());
    // Anna's place text differs only in spaces: the same place.
    EXPECT_EQ(anna->toMany(QStringLiteral("events")).front()->toOne(QStringLiteral("assignedPlace")), berlin);
    ManagedObject* deathPlace = death->toOne(QStringLiteral("assignedPlace"));
    ASSERT_TRUE(deathPlace);
    EXPECT_EQ(text(deathPlace, "place") + u'|' + text(deathPlace, "country"), QStringLiteral("Berlin|Germany"));
    EXPECT_EQ(text(death, "cause"), QStringLiteral("Fever"));
    // An LDS ordinance without STAT has no status.
    EXPECT_EQ(static_cast<Event*>(baptism)->ldsStatusKey(), QString());

    const auto birthCitations = birth->toMany(QStringLiteral("sourceRelations"));
    ASSERT_EQ(birthCitations.size(), 1);
    EXPECT_EQ(text(birthCitations[0], "page"), QStringLiteral("17"));
    EXPECT_EQ(birthCitations[0]->value(QStringLiteral("certainty")).toInt(), 3);
    EXPECT_EQ(text(birthCitations[0]->toOne(QStringLiteral("source")), "title"), QStringLiteral("Church book"));
    QStringList birthNotes;
    for (ManagedObject* note : birth->toMany(QStringLiteral("notes")))
        birthNotes << text(note, "text");
    // The e-mail address of the birth's address structure stays with the birth.
    EXPECT_EQ(birthNotes, (QStringList{QStringLiteral("Age: 0"), QStringLiteral("GEDCOM structure: EMAIL x@example.org")}));

    // Facts: DSCR keeps its value, its date is kept beside it; OCCU.
    QStringList facts;
    for (ManagedObject* fact : johann->toMany(QStringLiteral("facts")))
        facts << text(fact, "value");
    facts.sort();
    EXPECT_TRUE(facts.contains(QStringLiteral("tall"))) << facts.join(u'|').toStdString();

    // The source record, cited from the name with PAGE.
    ManagedObject* register_ = m_importer->sourceMapping().value(QStringLiteral("@S1@"));
    ASSERT_TRUE(register_);
    EXPECT_EQ(text(register_, "title"), QStringLiteral("Parish register"));
    EXPECT_EQ(text(register_, "author"), QStringLiteral("Pastor Kühn"));
    EXPECT_EQ(text(register_, "text"), QStringLiteral("Baptisms\n1850-1900"));
    EXPECT_EQ(text(register_, "referenceNumber"), QStringLiteral("42"));
    EXPECT_EQ(text(register_, "referenceType"), QStringLiteral("book"));
    EXPECT_EQ(register_->value(QStringLiteral("changeDate")).toDateTime().time(), QTime(14, 5, 9));
    bool citedWithPage = false;
    for (ManagedObject* relation : johann->toMany(QStringLiteral("sourceRelations")))
        citedWithPage = citedWithPage || (relation->toOne(QStringLiteral("source")) == register_ && text(relation, "page") == QLatin1String("12"));
    EXPECT_TRUE(citedWithPage);

    // Labels with colour; the four-part colour is ignored.
    ManagedObject* researched = m_importer->labelMapping().value(QStringLiteral("@L1@"));
    ASSERT_TRUE(researched);
    EXPECT_TRUE(johann->toManyContains(QStringLiteral("labels"), researched));
    EXPECT_FALSE(text(researched, "colorComponentsString").isEmpty());
    // COLR 1;0.5;0 is read, and so is the four-part form with alpha that the writer uses.
    EXPECT_TRUE(text(researched, "colorComponentsString").startsWith(QStringLiteral("1")));
    const QStringList translucent =
        text(m_importer->labelMapping().value(QStringLiteral("@L2@")), "colorComponentsString").split(u';');
    ASSERT_EQ(translucent.size(), 4) << translucent.join(u';').toStdString();
    EXPECT_DOUBLE_EQ(translucent[2].toDouble(), 1.0);
    EXPECT_NEAR(translucent[3].toDouble(), 0.5, 0.01);

    // Media: the URL record is linked.
    ManagedObject* online = m_importer->mediaMapping().value(QStringLiteral("@M1@"));
    ASSERT_TRUE(online);
    EXPECT_EQ(text(online, "url"), QStringLiteral("https://example.org/record"));
    EXPECT_EQ(text(online, "title"), QStringLiteral("Online record"));
    // The URL record and the picture found by its name two folders down; the path that leads
    // outside is refused.
    EXPECT_EQ(johann->toManyCount(QStringLiteral("mediaRelations")), 2);

    // Families: partners, PEDI kinds in any case, an unknown child skipped, the event kept with
    // its description; a family with only a husband is removed.
    const auto families = all(QStringLiteral("Family"));
    ASSERT_EQ(families.size(), 1);
    ManagedObject* family = families.front();
    EXPECT_EQ(family->toOne(QStringLiteral("man")), johann);
    EXPECT_EQ(family->toOne(QStringLiteral("woman")), anna);
    QMap<QString, int> childTypes;
    for (ManagedObject* relation : family->toMany(QStringLiteral("childRelations")))
        childTypes.insert(text(relation->toOne(QStringLiteral("child")), "firstName"), relation->value(QStringLiteral("type")).toInt());
    EXPECT_EQ(childTypes, (QMap<QString, int>{{QStringLiteral("Karl"), 1}, {QStringLiteral("Otto"), 1}}));
    const auto familyEvents = family->toMany(QStringLiteral("events"));
    ASSERT_EQ(familyEvents.size(), 1);
    EXPECT_EQ(text(familyEvents[0], "userDescription"), QStringLiteral("Y"));
    EXPECT_EQ(text(familyEvents[0]->toOne(QStringLiteral("assignedPlace")), "place"), QStringLiteral("Potsdam"));

    // Dropped lines: every line not kept is listed, other programs' own tags too; links that the
    // family records give again are kept.
    const QStringList dropped = droppedTags();
    EXPECT_TRUE(dropped.contains(QStringLiteral("XYZ@@I1@"))) << dropped.join(u',').toStdString();
    EXPECT_TRUE(dropped.contains(QStringLiteral("_UID@BIRT - @I1@"))) << dropped.join(u',').toStdString();
    // An e-mail address inside an event's address structure is taken with the event.
    EXPECT_FALSE(dropped.contains(QStringLiteral("EMAIL@BIRT - @I1@")));
    EXPECT_FALSE(facts.contains(QStringLiteral("x@example.org"))) << facts.join(u'|').toStdString();
    for (const QString& tag : dropped) {
        EXPECT_FALSE(tag.startsWith(QStringLiteral("FAMS"))) << tag.toStdString();
        EXPECT_FALSE(tag.startsWith(QStringLiteral("NAME@@R1@")));
    }
}

TEST_F(GedcomImport, MediaFilesResolveOnlyInsideTheSearchedFolders)
{
    ASSERT_FALSE(import(referenceFile()));
    const QString folder = QFileInfo(referenceFile()).canonicalPath();
    const QString portrait = folder + QStringLiteral("/media/photos/portrait.png");
    EXPECT_EQ(m_importer->resolveMediaFile(QStringLiteral("media/photos/portrait.png")), portrait);
    // Old Mac OS paths, and a bare name found two folders down.
    EXPECT_EQ(m_importer->resolveMediaFile(QStringLiteral("media:photos:portrait.png")), portrait);
    EXPECT_EQ(m_importer->resolveMediaFile(QStringLiteral("C:\\Pictures\\portrait.png")), portrait);
    // Paths that lead out of the folder are refused, even when the file exists.
    EXPECT_TRUE(m_importer->resolveMediaFile(QStringLiteral("../../../../../../../../etc/hostname")).isEmpty());
    EXPECT_TRUE(m_importer->resolveMediaFile(QStringLiteral("/etc/hostname")).isEmpty());
    EXPECT_TRUE(m_importer->resolveMediaFile(QStringLiteral("missing.png")).isEmpty());
    // Only the file link that leads outside is listed as dropped; the other is imported.
    QStringList droppedMedia;
    for (const GedcomImporterLine* line : m_importer->droppedLines())
        if (line->tag() == GedcomTag_FILE)
            droppedMedia << QString::number(line->lineNumber());
    EXPECT_EQ(droppedMedia, QStringList{QStringLiteral("84")});
}

TEST_F(GedcomImport, MediaRecordsAndLinksImportTheirFiles)
{
    QFile png(QFileInfo(referenceFile()).absolutePath() + QStringLiteral("/media/photos/portrait.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray pictureBytes = png.readAll();
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("family/scans")));
    ASSERT_FALSE(writeFile(QStringLiteral("family/scans/letter.png"), pictureBytes).isEmpty());
    ASSERT_FALSE(writeFile(QStringLiteral("outside.png"), pictureBytes).isEmpty());
    const QString path = writeFile(QStringLiteral("family/media.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n"
                                   "0 @M1@ OBJE\n1 FILE C:Photos:letter.png\n1 TITL Letter\n1 NOTE Found in the attic\n"
                                   "1 SOUR Family papers\n2 PAGE 3\n"
                                   "0 @M2@ OBJE\n1 FORM pdf\n1 FILE missing.pdf\n"
                                   "0 @M3@ OBJE\n1 FILE ../outside.png\n"
                                   "0 @I1@ INDI\n1 NAME Karl /Weber/\n"
                                   "1 OBJE @M1@\n2 RECT {{0.25, 0.5}, {0.125, 0.375}}\n"
                                   "1 OBJE\n2 FORM jpg\n2 FILE scans/letter.png\n2 TITL Inline\n"
                                   "1 OBJE @M2@\n"
                                   "0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));

    // The record: a picture with the file's content, its title, note and citation.
    ManagedObject* letter = m_importer->mediaMapping().value(QStringLiteral("@M1@"));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->entity()->name(), QStringLiteral("MediaPicture"));
    auto* picture = dynamic_cast<MediaPicture*>(letter);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pictureData().isEmpty());
    EXPECT_EQ(picture->picture().size(), QImage::fromData(pictureBytes).size());
    EXPECT_EQ(text(letter, "title"), QStringLiteral("Letter"));
    ASSERT_EQ(letter->toManyCount(QStringLiteral("notes")), 1);
    EXPECT_EQ(text(letter->toMany(QStringLiteral("notes")).front(), "text"), QStringLiteral("Found in the attic"));
    const auto citations = letter->toMany(QStringLiteral("sourceRelations"));
    ASSERT_EQ(citations.size(), 1);
    EXPECT_EQ(text(citations[0]->toOne(QStringLiteral("source")), "title"), QStringLiteral("Family papers"));
    EXPECT_EQ(text(citations[0], "page"), QStringLiteral("3"));

    // A missing file gives no media, and a path leading out of the folder is refused (even though
    // the file exists): both file lines are listed.
    EXPECT_FALSE(m_importer->mediaMapping().contains(QStringLiteral("@M2@")));
    EXPECT_FALSE(m_importer->mediaMapping().contains(QStringLiteral("@M3@")));
    EXPECT_TRUE(all(QStringLiteral("MediaPDF")).isEmpty());
    EXPECT_EQ(all(QStringLiteral("MediaPicture")).size(), 2);
    // The person's link to the media that was not made is listed as well, and so is what the missing
    // media would have kept (its format).
    EXPECT_EQ(droppedTags(), (QStringList{QStringLiteral("FORM@@M2@"), QStringLiteral("FILE@@M2@"), QStringLiteral("FILE@@M3@"),
                                          QStringLiteral("OBJE@@I1@")}));

    // The person: the linked record with its region, then the inline picture.
    ManagedObject* karl = m_importer->personsMapping().value(QStringLiteral("@I1@"));
    ASSERT_TRUE(karl);
    auto relations = karl->toMany(QStringLiteral("mediaRelations"));
    ASSERT_EQ(relations.size(), 2);
    std::sort(relations.begin(), relations.end(), [](ManagedObject* a, ManagedObject* b) {
        return a->value(QStringLiteral("order")).toFloat() < b->value(QStringLiteral("order")).toFloat();
    });
    EXPECT_EQ(relations[0]->toOne(QStringLiteral("baseMedia")), letter);
    auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(dynamic_cast<MediaRelation*>(relations[0])->mediaRelationAssignment());
    ASSERT_TRUE(region);
    EXPECT_EQ(region->rect(), QRectF(0.25, 0.5, 0.125, 0.375));
    ManagedObject* inlinePicture = relations[1]->toOne(QStringLiteral("baseMedia"));
    ASSERT_TRUE(inlinePicture);
    EXPECT_EQ(text(inlinePicture, "title"), QStringLiteral("Inline"));
    EXPECT_FALSE(dynamic_cast<MediaPicture*>(inlinePicture)->pictureData().isEmpty());
    EXPECT_FALSE(dynamic_cast<MediaRelation*>(relations[1])->hasMediaRelationAssignment());
}

// An ordinance without a status line has none (none is made up); a status line names its status in
// any case, and a word that is no status of the ordinance is listed.
TEST_F(GedcomImport, LdsOrdinancesTakeTheirStatusInAnyCaseAndNoneIsMadeUp)
{
    struct Row
    {
        const char* lines;   // one person event or one family event
        bool family;
        const char* status;  // the status key read back; empty for none
    };
    const Row rows[] = {
        {"1 BAPL\n2 DATE 1900\n", false, ""},
        {"1 ENDL\n", false, ""},
        {"1 SLGC\n2 STAT BIC\n", false, "_LDSEventStatus_BIC"},
        {"1 CONL\n2 STAT Stillborn\n", false, "_LDSEventStatus_Stillborn"},
        {"1 BAPL\n2 STAT Cleared\n", false, "_LDSEventStatus_Cleared"},
        {"1 BAPL\n2 STAT Sealed\n", false, ""},
        {"1 BIRT\n2 DATE 1900\n", false, ""},
        {"1 SLGS\n2 TEMP SLAKE\n", true, ""},
        {"1 SLGS\n2 STAT DNS/CAN\n", true, "_LDSEventStatus_DNS/CAN"},
        {"1 MARR\n2 DATE 1920\n", true, ""},
    };
    // Row i has its own person @Ii@; a family row makes it the husband of a family with @W@.
    QByteArray file = "0 HEAD\n1 CHAR UTF-8\n0 @W@ INDI\n1 NAME Anna /Berg/\n";
    for (size_t i = 0; i < std::size(rows); ++i) {
        const QByteArray id = QByteArray::number(qulonglong(i));
        file += "0 @I" + id + "@ INDI\n1 NAME Row /" + id + "/\n";
        if (rows[i].family)
            file += "0 @F" + id + "@ FAM\n1 HUSB @I" + id + "@\n1 WIFE @W@\n";
        file += rows[i].lines;
    }
    file += "0 TRLR\n";
    const QString path = writeFile(QStringLiteral("lds.ged"), file);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].lines);
        ManagedObject* person = m_importer->personsMapping().value(QStringLiteral("@I%1@").arg(i));
        ASSERT_TRUE(person);
        QList<ManagedObject*> events = person->toMany(QStringLiteral("events"));
        if (rows[i].family) {
            ASSERT_TRUE(events.isEmpty());
            const auto families = person->toMany(QStringLiteral("familiesAsMan"));
            ASSERT_EQ(families.size(), 1);
            events = families.front()->toMany(QStringLiteral("events"));
        }
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(static_cast<Event*>(events.front())->ldsStatusKey(), QString::fromLatin1(rows[i].status));
    }
    QStringList listed;
    for (const GedcomImporterLine* line : m_importer->droppedLines())
        if (line->tagString() == QLatin1String("STAT"))
            listed << line->content();
    EXPECT_EQ(listed, QStringList{QStringLiteral("Sealed")});
}

// A country given directly on an event moves that event alone: the others that share its place
// text keep their place.
TEST_F(GedcomImport, CountryOnAnEventLeavesTheSharedPlaceOfOthersAlone)
{
    const QByteArray file = "0 HEAD\n1 CHAR UTF-8\n"
                            "0 @I0@ INDI\n1 BIRT\n2 PLAC Berlin\n"
                            "0 @I1@ INDI\n1 BIRT\n2 PLAC Berlin\n2 _COU USA\n"
                            "0 @I2@ INDI\n1 BIRT\n2 PLAC Berlin\n2 _COU USA\n"
                            "0 @I3@ INDI\n1 BIRT\n2 _COU Germany\n"
                            "0 @I4@ INDI\n1 BIRT\n2 PLAC Paris\n2 _COR\n3 _LOD 48\n3 _LAD 2\n2 _COU France\n"
                            "0 @I5@ INDI\n1 BIRT\n2 PLAC Rome\n2 _COU\n"
                            "0 TRLR\n";
    const QString path = writeFile(QStringLiteral("country.ged"), file);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    auto placeOf = [this](int i) -> ManagedObject* {
        ManagedObject* person = m_importer->personsMapping().value(QStringLiteral("@I%1@").arg(i));
        if (!person || person->toMany(QStringLiteral("events")).size() != 1)
            return nullptr;
        return person->toMany(QStringLiteral("events")).front()->toOne(QStringLiteral("assignedPlace"));
    };
    const struct
    {
        int person;
        const char* texts;   // place|state|country
        const char* coordinate;
    } rows[] = {
        {0, "Berlin||", ""}, {1, "Berlin||USA", ""}, {2, "Berlin||USA", ""},
        {3, "||Germany", ""}, {4, "Paris||France", "48/2"}, {5, "Rome||", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.person);
        ManagedObject* place = placeOf(row.person);
        ASSERT_TRUE(place);
        EXPECT_EQ(text(place, "place") + u'|' + text(place, "state") + u'|' + text(place, "country"),
                  QString::fromUtf8(row.texts));
        ManagedObject* coordinate = place->toOne(QStringLiteral("coordinate"));
        EXPECT_EQ(coordinate ? text(coordinate, "latitudeDegrees") + u'/' + text(coordinate, "longitudeDegrees") : QString(),
                  QString::fromUtf8(row.coordinate));
    }
    EXPECT_EQ(placeOf(1), placeOf(2));
    EXPECT_NE(placeOf(0), placeOf(1));
    // The Paris place without country had no other event: it went.
    EXPECT_EQ(all(QStringLiteral("Place")).size(), 5);
}

TEST_F(GedcomImport, NamesAndSexReadAsOtherProgramsReadThem)
{
    struct Row
    {
        const char* lines;    // below "0 @Ix@ INDI"
        const char* name;     // first|last|suffix
        const char* female;   // "nil", "false" or "true"
    };
    const Row rows[] = {
        {"1 NAME John /Smith/ Jr.\n1 SEX M\n", "John|Smith|Jr.", "false"},
        {"1 NAME John /Smith/ Jr.\n2 NSFX III\n", "John|Smith|III", "nil"},
        {"1 NAME John Smith\n1 SEX U\n", "John Smith||", "nil"},
        {"1 NAME LIVING\n1 SEX F\n", "LIVING||", "true"},
        {"1 NAME John Smith\n2 SURN Smith\n2 GIVN John\n1 SEX W\n", "John|Smith|", "true"},
        {"1 NAME /Smith/\n", "|Smith|", "nil"},
        {"1 NAME /Wang/ Li\n", "Li|Wang|", "nil"},
        {"1 NAME Roman/Borgula/\n1 SEX X\n", "Roman|Borgula|", "nil"},
    };
    QByteArray file = "0 HEAD\n1 CHAR UTF-8\n";
    for (size_t i = 0; i < std::size(rows); ++i)
        file += "0 @I" + QByteArray::number(qulonglong(i)) + "@ INDI\n" + rows[i].lines;
    file += "0 TRLR\n";
    const QString path = writeFile(QStringLiteral("names.ged"), file);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].lines);
        ManagedObject* person = m_importer->personsMapping().value(QStringLiteral("@I%1@").arg(i));
        ASSERT_TRUE(person);
        EXPECT_EQ(text(person, "firstName") + u'|' + text(person, "lastName") + u'|' + text(person, "nameSuffix"),
                  QString::fromUtf8(rows[i].name));
        const QVariant female = person->value(QStringLiteral("isFemale"));
        EXPECT_EQ(female.isNull() ? QStringLiteral("nil") : female.toBool() ? QStringLiteral("true") : QStringLiteral("false"),
                  QString::fromLatin1(rows[i].female));
    }
}

// A name is stored so that every list shows it as the file wrote it, a particle once, and a note
// is made only where the fields cannot give the line back.
TEST_F(GedcomImport, NamesAreStoredAsListsShowThem)
{
    const QString longGiven = QStringLiteral("Friedrich Wilhelm ").repeated(8) + QStringLiteral("Maximilian");
    const QString longSurname = QStringLiteral("Hohenzollern-Sigmaringen-") + QStringLiteral("Veringen").repeated(14);
    struct Row
    {
        QByteArray lines;     // below "0 @Ix@ INDI"
        QString fields;       // first|middle|last|suffix
        QString fullName;
        qsizetype notes;
    };
    const Row rows[] = {
        {"1 NAME Jean /de MARTIN/\n2 GIVN Jean\n2 SPFX de\n2 SURN MARTIN\n", QStringLiteral("Jean|de|MARTIN|"),
         QStringLiteral("Jean de MARTIN"), 0},
        {"1 NAME Jean /de MARTIN/\n2 SPFX de\n", QStringLiteral("Jean|de|MARTIN|"), QStringLiteral("Jean de MARTIN"), 0},
        {"1 NAME Ludwig van /Beethoven/\n2 SPFX van\n", QStringLiteral("Ludwig|van|Beethoven|"),
         QStringLiteral("Ludwig van Beethoven"), 1},
        {"1 NAME Luc /Le Brun/\n2 SPFX Le\n2 SURN Brun\n", QStringLiteral("Luc|Le|Brun|"), QStringLiteral("Luc Le Brun"), 1},
        {"1 NAME Mary /Jones/ Jr/\n", QStringLiteral("Mary||Jones|"), QStringLiteral("Mary Jones"), 1},
        {"1 NAME John /Smith\n", QStringLiteral("John||Smith|"), QStringLiteral("John Smith"), 1},
        {"1 NAME " + longGiven.toUtf8() + " /" + longSurname.toUtf8() + "/\n2 GIVN " + longGiven.toUtf8() + "\n2 SURN "
             + longSurname.toUtf8() + "\n",
         longGiven + QStringLiteral("||") + longSurname + u'|', longGiven + u' ' + longSurname, 0},
    };
    QByteArray file = "0 HEAD\n1 CHAR UTF-8\n";
    for (size_t i = 0; i < std::size(rows); ++i)
        file += "0 @I" + QByteArray::number(qulonglong(i)) + "@ INDI\n" + rows[i].lines;
    file += "0 TRLR\n";
    const QString path = writeFile(QStringLiteral("names.ged"), file);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].lines.left(60).toStdString());
        auto* person = dynamic_cast<Person*>(m_importer->personsMapping().value(QStringLiteral("@I%1@").arg(i)));
        ASSERT_TRUE(person);
        EXPECT_EQ(text(person, "firstName") + u'|' + text(person, "nameMiddle") + u'|' + text(person, "lastName") + u'|'
                      + text(person, "nameSuffix"),
                  rows[i].fields);
        EXPECT_EQ(person->fullName(), rows[i].fullName);
        EXPECT_EQ(person->toManyCount(QStringLiteral("notes")), rows[i].notes);
    }
}

// Records that nothing links to and families without parents are kept; a record of a kind that
// must be linked to be of use says why it was not read.
TEST_F(GedcomImport, RecordsWithoutLinksAreKeptOrListedWithTheirReason)
{
    const QString path = writeFile(QStringLiteral("unlinked.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Tom /Lee/\n0 @I2@ INDI\n1 NAME Tim /Lee/\n"
                                   "0 @F1@ FAM\n1 CHIL @I1@\n1 CHIL @I2@\n0 @F2@ FAM\n1 CHIL @I1@\n"
                                   "0 INDI\n1 NAME Nobody /Links/\n1 SEX F\n0 FAM\n1 HUSB @I2@\n1 MARR\n"
                                   "0 SOUR\n1 TITL Loose\n0 _PLAC\n1 NAME Somewhere\n0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    ManagedObject* nobody = one(QStringLiteral("Person"), QStringLiteral("lastName == %@"), {QStringLiteral("Links")});
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->value(QStringLiteral("isFemale")).toBool());
    EXPECT_FALSE(m_importer->personsMapping().contains(QStringLiteral("INDI")));
    // The brothers' family and the family without identifier; the family of one child goes.
    const auto families = all(QStringLiteral("Family"));
    ASSERT_EQ(families.size(), 2);
    ManagedObject* tom = one(QStringLiteral("Person"), QStringLiteral("firstName == %@"), {QStringLiteral("Tom")});
    ManagedObject* tim = one(QStringLiteral("Person"), QStringLiteral("firstName == %@"), {QStringLiteral("Tim")});
    ASSERT_TRUE(tom && tim);
    ASSERT_EQ(tom->toMany(QStringLiteral("childRelations")).size(), 1);
    ASSERT_EQ(tim->toMany(QStringLiteral("childRelations")).size(), 1);
    EXPECT_EQ(tom->toMany(QStringLiteral("childRelations")).front()->toOne(QStringLiteral("family")),
              tim->toMany(QStringLiteral("childRelations")).front()->toOne(QStringLiteral("family")));
    EXPECT_EQ(tim->toManyCount(QStringLiteral("familiesAsMan")), 1);
    QStringList reasons;
    for (const GedcomImporterLine* line : m_importer->droppedLines())
        reasons << line->tagString() + QStringLiteral(": ") + m_importer->droppedLineReason(line);
    const auto reason = [](const char* key) {
        return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
    };
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("@F2@: ") + reason("_GedcomImporter_Dropped_FamilyNotMade"),
                                    QStringLiteral("SOUR: ") + reason("_GedcomImporter_Dropped_RecordWithoutIdentifier"),
                                    QStringLiteral("_PLAC: ") + reason("_GedcomImporter_Dropped_RecordNotRead")}));
}

// An "ASCII" file holding Latin-1 bytes: every accented letter arrives, and the warnings say how
// the bytes were read.
TEST_F(GedcomImport, EightBitTextInAnAsciiFileIsReadAsWindows1252)
{
    const QString path = writeFile(QStringLiteral("ascii.ged"),
                                   "0 HEAD\n1 CHAR ASCII\n1 GEDC\n2 VERS 5.5.1\n"
                                   "0 @S1@ SOUR\n1 TITL Registre de l'\xE9glise\n"
                                   "0 @I1@ INDI\n1 NAME Ren\xE9 /L\xE9vesque/\n2 GIVN \xC9\n"
                                   "1 BIRT\n2 PLAC Qu\xE9""bec\n2 SOUR @S1@\n1 NOTE N\xE9 \x93libre\x94\n"
                                   "0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    ManagedObject* person = m_importer->personsMapping().value(QStringLiteral("@I1@"));
    ASSERT_TRUE(person);
    EXPECT_EQ(text(person, "firstName"), QStringLiteral("\u00c9"));
    EXPECT_EQ(text(person, "lastName"), QStringLiteral("L\u00e9vesque"));
    const auto events = person->toMany(QStringLiteral("events"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(text(events[0]->toOne(QStringLiteral("assignedPlace")), "place"), QStringLiteral("Qu\u00e9bec"));
    EXPECT_EQ(text(m_importer->sourceMapping().value(QStringLiteral("@S1@")), "title"),
              QStringLiteral("Registre de l'\u00e9glise"));
    // The given name piece differs from the name line: the line is kept in a note beside the file's.
    QStringList notes;
    for (ManagedObject* note : person->toMany(QStringLiteral("notes")))
        notes << text(note, "text");
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Name as written: Ren\u00e9 /L\u00e9vesque/"), QStringLiteral("N\u00e9 \u201clibre\u201d")}));

    QStringList warnings;
    for (const GedcomImporterLine* line : m_importer->droppedLines())
        warnings << line->allSuperTagsForUserDisplay() + u'|' + line->tagString() + u'|' + line->content();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("HEAD|CHAR|\"ASCII\" read as Windows-1252")});

    // Written out again, the letters are what they were, now in UTF-8.
    const QString out = m_dir.filePath(QStringLiteral("out.ged"));
    GedcomExporter exporter(out, m_context);
    exporter.useAllSources();
    ASSERT_FALSE(exporter.exportGedcom());
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    for (const char* expected : {"1 NAME Ren\xC3\xA9 /L\xC3\xA9vesque/", "2 PLAC Qu\xC3\xA9""bec", "1 TITL Registre de l'\xC3\xA9glise",
                                 "@ NOTE N\xC3\xA9 \xE2\x80\x9Clibre\xE2\x80\x9D"})
        EXPECT_TRUE(bytes.contains(expected)) << expected;
}

// Dual years as GEDCOM 5.5.1 writes them: the text stays as written, sorting and ages take the
// later year.
TEST_F(GedcomImport, DualYearsSortAndGiveAgesByTheLaterYear)
{
    const QString path = writeFile(QStringLiteral("dual.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n1 GEDC\n2 VERS 5.5.1\n"
                                   "0 @I1@ INDI\n1 NAME Anne /Early/\n1 BIRT\n2 DATE 20 DEC 1725\n"
                                   "0 @I2@ INDI\n1 NAME Ben /Dual/\n1 BIRT\n2 DATE 16 JAN 1725/26\n1 DEAT\n2 DATE 20 JAN 1790\n"
                                   "0 @I3@ INDI\n1 NAME Carl /Late/\n1 BIRT\n2 DATE 1 FEB 1726\n"
                                   "0 @I4@ INDI\n1 NAME Dora /Year/\n1 BIRT\n2 DATE 1749/50\n1 DEAT\n2 DATE 1 JUN 1799\n"
                                   "0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    auto* anne = dynamic_cast<Person*>(m_importer->personsMapping().value(QStringLiteral("@I1@")));
    auto* ben = dynamic_cast<Person*>(m_importer->personsMapping().value(QStringLiteral("@I2@")));
    auto* carl = dynamic_cast<Person*>(m_importer->personsMapping().value(QStringLiteral("@I3@")));
    auto* dora = dynamic_cast<Person*>(m_importer->personsMapping().value(QStringLiteral("@I4@")));
    ASSERT_TRUE(anne && ben && carl && dora);
    const auto benEvents = ben->toMany(QStringLiteral("events"));
    QStringList dates;
    for (const ManagedObject* event : benEvents)
        dates << text(event, "date");
    dates.sort();
    EXPECT_EQ(dates, (QStringList{QStringLiteral("16 JAN 1725/26"), QStringLiteral("20 JAN 1790")}));
    ASSERT_TRUE(ben->birthDateAsDate().isValid());
    EXPECT_LT(anne->birthDateAsDate(), ben->birthDateAsDate());
    EXPECT_LT(ben->birthDateAsDate(), carl->birthDateAsDate());
    EXPECT_EQ(int(ben->getPersonsAge()), 64);
    EXPECT_EQ(int(dora->getPersonsAge()), 49);
    EXPECT_TRUE(droppedTags().isEmpty()) << droppedTags().join(u' ').toStdString();
}

// Files from DOS and Windows programs and files whose bytes do not fit the set they name: every
// letter arrives, and where a set had to be assumed the warnings name it.
TEST_F(GedcomImport, CharacterSetsOfOtherProgramsKeepEveryLetter)
{
    const struct
    {
        const char* name;
        QByteArray charLines;
        QByteArray given;
        QString expected;
        QString warning;   // empty: none
    } rows[] = {
        {"ibmpc", "1 CHAR IBMPC\n", "Fr\x82mont \x81 \xA4 \x8E", QStringLiteral("Fr\u00e9mont \u00fc \u00f1 \u00c4"), {}},
        {"ansi", "1 CHAR ANSI\n", "Fr\xE9mont \xFC \xF1 \xC4 \x80", QStringLiteral("Fr\u00e9mont \u00fc \u00f1 \u00c4 \u20ac"),
         QStringLiteral("HEAD|CHAR|\"ANSI\" read as Windows-1252")},
        {"utf8 with stray bytes", "1 CHAR UTF-8\n", "Fr\xC3\xA9mont \xC3\xBC \xF1 \xC3\x84",
         QStringLiteral("Fr\u00e9mont \u00fc \u00f1 \u00c4"),
         QStringLiteral("HEAD|CHAR|\"UTF-8\" does not fit every byte of the file; the others were read as Windows-1252")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writeFile(QStringLiteral("sets.ged"), "0 HEAD\n" + row.charLines + "1 GEDC\n2 VERS 5.5.1\n"
                                                                  "0 @I1@ INDI\n1 NAME " + row.given + " /Smith/\n0 TRLR\n");
        ASSERT_FALSE(path.isEmpty());
        ASSERT_FALSE(import(path));
        ManagedObject* person = m_importer->personsMapping().value(QStringLiteral("@I1@"));
        ASSERT_TRUE(person);
        EXPECT_EQ(text(person, "firstName"), row.expected);
        QStringList warnings;
        for (const GedcomImporterLine* line : m_importer->droppedLines())
            warnings << line->allSuperTagsForUserDisplay() + u'|' + line->tagString() + u'|' + line->content();
        EXPECT_EQ(warnings, row.warning.isEmpty() ? QStringList() : QStringList{row.warning});
    }
}

// The older forms of contacts, web links, titles and source dates, which earlier versions wrote,
// read as before; the residence that carries contacts in GEDCOM 5.5.1 adds no event.
TEST_F(GedcomImport, ContactsLinksAndSourceDatesInBothForms)
{
    const QString path = writeFile(QStringLiteral("forms.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n"
                                   "0 @S1@ SOUR\n1 TITL Old\n1 DATE 1850\n1 AGNC Archive\n"
                                   "0 @S2@ SOUR\n1 TITL New\n1 DATA\n2 EVEN\n3 DATE 1860\n2 AGNC Office\n"
                                   "0 @O1@ OBJE\n1 URL https://example.org/old\n1 TITL Old page\n"
                                   "0 @O2@ OBJE\n1 FILE https://example.org/new\n2 FORM URL\n2 TITL New page\n"
                                   "0 @O3@ OBJE\n1 FILE http://example.org/bare\n"
                                   "0 @I1@ INDI\n1 NAME Old /Form/\n1 PHON 111\n1 EMAIL old@@example.org\n"
                                   "0 @I2@ INDI\n1 NAME New /Form/\n1 RESI\n2 PHON 222\n2 SOUR @S2@\n3 QUAY 2\n"
                                   "1 RESI\n2 EMAIL new@@example.org\n"
                                   "1 RESI\n2 DATE 1900\n2 PLAC Bonn\n2 PHON 333\n"
                                   "0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    auto facts = [this](const char* id) {
        QStringList list;
        for (ManagedObject* fact : m_importer->personsMapping().value(QString::fromLatin1(id))->toMany(QStringLiteral("facts")))
            list << PersonFact::factKeyForType(fact->value(QStringLiteral("type")).toInt()) + u'=' + text(fact, "value")
                        + QStringLiteral(" cited %1").arg(fact->toManyCount(QStringLiteral("sourceRelations")));
        list.sort();
        return list;
    };
    EXPECT_EQ(facts("@I1@"), (QStringList{QStringLiteral("_PersonFact_Email=old@example.org cited 0"),
                                          QStringLiteral("_PersonFact_Phone=111 cited 0")}));
    EXPECT_EQ(facts("@I2@"), (QStringList{QStringLiteral("_PersonFact_Email=new@example.org cited 0"),
                                          QStringLiteral("_PersonFact_Phone=222 cited 1")}));
    // Only the residence with a date and a place is an event, and its phone stays with it.
    const auto events = m_importer->personsMapping().value(QStringLiteral("@I2@"))->toMany(QStringLiteral("events"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(text(events[0], "date"), QStringLiteral("1900"));
    const auto residenceNotes = events[0]->toMany(QStringLiteral("notes"));
    ASSERT_EQ(residenceNotes.size(), 1);
    EXPECT_EQ(text(residenceNotes[0], "text"), QStringLiteral("GEDCOM structure: PHON 333"));
    EXPECT_TRUE(m_importer->personsMapping().value(QStringLiteral("@I1@"))->toMany(QStringLiteral("events")).isEmpty());

    ManagedObject* old = m_importer->sourceMapping().value(QStringLiteral("@S1@"));
    ManagedObject* current = m_importer->sourceMapping().value(QStringLiteral("@S2@"));
    EXPECT_EQ(text(old, "date") + u'|' + text(old, "agency"), QStringLiteral("1850|Archive"));
    EXPECT_EQ(text(current, "date") + u'|' + text(current, "agency"), QStringLiteral("1860|Office"));

    QStringList links;
    for (const char* id : {"@O1@", "@O2@", "@O3@"}) {
        ManagedObject* media = m_importer->mediaMapping().value(QString::fromLatin1(id));
        ASSERT_TRUE(media) << id;
        links << media->entity()->name() + u'|' + text(media, "url") + u'|' + text(media, "title");
    }
    EXPECT_EQ(links, (QStringList{QStringLiteral("MediaURL|https://example.org/old|Old page"),
                                  QStringLiteral("MediaURL|https://example.org/new|New page"),
                                  QStringLiteral("MediaURL|http://example.org/bare|")}));
    EXPECT_TRUE(m_importer->droppedLines().isEmpty());
}

// Kinds without a GEDCOM 5.5.1 tag come as a generic event or fact with the kind's name as TYPE,
// and still by their own tags; other types keep the generic reading.
TEST_F(GedcomImport, GenericEventsAndFactsNameTheirKind)
{
    const QString path = writeFile(QStringLiteral("kinds.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME A /B/\n"
                                   "1 EVEN Navy\n2 TYPE Military Service\n2 DATE 1914\n"
                                   "1 MISE Army\n"
                                   "1 EVEN\n2 TYPE Hobby\n"
                                   "1 FACT brown\n2 TYPE eye color\n"
                                   "1 EYES blue\n"
                                   "0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    ManagedObject* person = m_importer->personsMapping().value(QStringLiteral("@I1@"));
    ASSERT_TRUE(person);
    QStringList events;
    for (ManagedObject* event : person->toMany(QStringLiteral("events")))
        events << PersonEventKey(event) + u'=' + text(event, "userDescription") + u'@' + text(event, "date");
    events.sort();
    EXPECT_EQ(events, (QStringList{QStringLiteral("_PersonEvent_GenericEvent=Hobby@"),
                                   QStringLiteral("_PersonEvent_MillitaryService=Army@"),
                                   QStringLiteral("_PersonEvent_MillitaryService=Navy@1914")}));
    QStringList facts;
    for (ManagedObject* fact : person->toMany(QStringLiteral("facts")))
        facts << PersonFact::factKeyForType(fact->value(QStringLiteral("type")).toInt()) + u'=' + text(fact, "value");
    facts.sort();
    EXPECT_EQ(facts, (QStringList{QStringLiteral("_PersonFact_EyeColor=blue"), QStringLiteral("_PersonFact_EyeColor=brown")}));
    EXPECT_TRUE(m_importer->droppedLines().isEmpty());
}

TEST_F(GedcomImport, ValuesKeepWhatTheWriterPutsIn)
{
    const QString path = writeFile(QStringLiteral("values.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n"
                                   "0 @S1@ SOUR\n1 TITL Archive\n1 REFN 12\n2 TYPE archive\n"
                                   "1 TEXT\n2 CONT\n2 CONT   indented\n2 CONC  and cut \n2 CONT end\n"
                                   "0 @N1@ NOTE\n1 CONT\n1 CONT\n1 CONT mail: anna@@example.org\n"
                                   "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 NOTE @N1@\n1 NOTE @@home\n"
                                   "0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(import(path));
    ManagedObject* source = m_importer->sourceMapping().value(QStringLiteral("@S1@"));
    ASSERT_TRUE(source);
    EXPECT_EQ(text(source, "referenceNumber"), QStringLiteral("12"));
    EXPECT_EQ(text(source, "referenceType"), QStringLiteral("archive"));
    // Blanks of continued text and leading empty lines stay.
    EXPECT_EQ(text(source, "text"), QStringLiteral("\n  indented and cut \nend"));
    ManagedObject* anna = m_importer->personsMapping().value(QStringLiteral("@I1@"));
    ASSERT_TRUE(anna);
    QStringList notes;
    for (ManagedObject* note : anna->toMany(QStringLiteral("notes")))
        notes << text(note, "text");
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("\n\nmail: anna@example.org"), QStringLiteral("@home")}));
}

TEST_F(GedcomImport, BadFilesGiveClearErrors)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        qint64 code;
    };
    QByteArray garbage;
    for (int i = 0; i < 5000; ++i)
        garbage += char((i * 131 + 7) % 256);
    const Case cases[] = {
        {"empty", QByteArray(), GedcomImporter::FileEmpty},
        {"blank", "\xEF\xBB\xBF \r\n\n  \t\n", GedcomImporter::FileEmpty},
        {"garbage", garbage, GedcomImporter::NoRecords},
        {"header only", "0 HEAD\n1 CHAR UTF-8\n0 TRLR\n", GedcomImporter::NoRecords},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(QString::fromLatin1(c.name) + QStringLiteral(".ged"), c.data);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        const auto error = import(path);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain(), QStringLiteral("genorra"));
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_FALSE(m_importer->anyDataImported());
    }
    const auto missing = import(m_dir.filePath(QStringLiteral("nowhere.ged")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), GedcomImporter::FileNotReadable);
}

// Each listed line as "<line number>:<tag>:<value>:<reason>".
QStringList listed(const GedcomImporter& importer)
{
    QStringList out;
    for (const GedcomImporterLine* line : importer.droppedLines())
        out << QStringLiteral("%1:%2:%3:%4").arg(line->lineNumber()).arg(line->tagString(), line->content(),
                                                                          importer.droppedLineReason(line));
    return out;
}

QString importerText(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
}

TEST_F(GedcomImport, FileCutOffInMidRecordSaysSoAndListsLinksToMissingRecords)
{
    const QByteArray body = "0 HEAD\n1 CHAR UTF-8\n"
                            "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 FAMS @F1@\n"
                            "0 @I2@ INDI\n1 NAME Paul /Berg/\n1 FAMS @F1@\n1 FAMC @F9@\n"
                            "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I1@\n1 CHIL @I3@\n";
    // The whole file: every link has its record, nothing to say.
    const QString whole = writeFile(QStringLiteral("whole.ged"), body.left(body.indexOf("1 FAMC")) + "0 @F1@ FAM\n1 HUSB @I2@\n0 TRLR\n");
    ASSERT_FALSE(import(whole));
    EXPECT_EQ(listed(*m_importer), QStringList{QStringLiteral("9:@F1@:FAM:") + importerText("_GedcomImporter_Dropped_FamilyNotMade")});

    const QString cut = writeFile(QStringLiteral("cut.ged"), body + "1 MA");
    ASSERT_FALSE(import(cut));
    EXPECT_TRUE(m_importer->anyDataImported());
    const QString missing = importerText("_GedcomImporter_Dropped_MissingRecord");
    const QString early = importerText("_GedcomImporter_Dropped_FileEndsEarly").replace(QStringLiteral("%@"), QStringLiteral("14"));
    EXPECT_EQ(listed(*m_importer), (QStringList{QStringLiteral("9:FAMC:@F9@:") + missing,
                                                QStringLiteral("13:CHIL:@I3@:") + missing,
                                                QStringLiteral("14:TRLR::") + early,
                                                QStringLiteral("14:MA::")}));
    // What the file does hold is imported.
    ManagedObject* family = one(QStringLiteral("Family"), {}, {});
    ASSERT_TRUE(family);
    EXPECT_EQ(text(family->toOne(QStringLiteral("man")), "firstName"), QStringLiteral("Paul"));
    EXPECT_EQ(text(family->toOne(QStringLiteral("woman")), "firstName"), QStringLiteral("Anna"));
}

TEST_F(GedcomImport, MalformedLinesAreListedByNumberAndTheLinesAfterThemKept)
{
    const QString path = writeFile(QStringLiteral("broken.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n"                 // 1-2
                                   "0 @I1@ INDI\n1 NAME Anna /Berg/\n"      // 3-4
                                   "1 NOTE The first line\n"                // 5
                                   "of a note broken by its writer\n"       // 6
                                   "2 CONT and its second line\n"           // 7
                                   "1 BIRT\n3 DATE 1900\n2 PLAC Bergen\n"   // 8-10
                                   "1 DEAT\n2 DATE ABT    1829\n"           // 11-12
                                   "0 TRLR\n");
    ASSERT_FALSE(import(path));
    EXPECT_EQ(listed(*m_importer), (QStringList{QStringLiteral("6::of a note broken by its writer:")
                                                    + importerText("_GedcomImporter_Dropped_NotAGedcomLine"),
                                                QStringLiteral("9:DATE:1900:") + importerText("_GedcomImporter_Dropped_LevelDoesNotFit")}));
    ManagedObject* anna = m_importer->personsMapping().value(QStringLiteral("@I1@"));
    ASSERT_TRUE(anna);
    ASSERT_EQ(anna->toManyCount(QStringLiteral("notes")), 1);
    EXPECT_EQ(text(anna->toMany(QStringLiteral("notes")).front(), "text"), QStringLiteral("The first line\nand its second line"));
    QStringList places;
    QStringList dates;
    for (ManagedObject* event : anna->toMany(QStringLiteral("events"))) {
        if (ManagedObject* place = event->toOne(QStringLiteral("assignedPlace")))
            places << text(place, "place");
        dates << text(event, "date");
    }
    EXPECT_EQ(places, QStringList{QStringLiteral("Bergen")});
    // The file's alignment blanks are not part of the date.
    EXPECT_TRUE(dates.contains(QStringLiteral("ABT 1829"))) << dates.join(u'|').toStdString();
}

// A FILE line may name any picture by its name: only the GEDCOM file's folder (and below) and the
// folders the user chose are searched, never the rest of the home folder.
TEST_F(GedcomImport, MediaIsTakenOnlyFromTheGedcomFolderAndTheChosenFolders)
{
    QFile png(QFileInfo(referenceFile()).absolutePath() + QStringLiteral("/media/photos/portrait.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray pictureBytes = png.readAll();
    const QString home = m_dir.filePath(QStringLiteral("home"));
    for (const char* folder : {"Pictures/private", "Documents/Media", "tree/scans"})
        ASSERT_TRUE(QDir(home).mkpath(QString::fromLatin1(folder)));
    ASSERT_FALSE(writeFile(QStringLiteral("home/Pictures/private/passport_scan.png"), pictureBytes).isEmpty());
    ASSERT_FALSE(writeFile(QStringLiteral("home/Documents/Media/letter.png"), pictureBytes).isEmpty());
    ASSERT_FALSE(writeFile(QStringLiteral("home/tree/scans/portrait.png"), pictureBytes).isEmpty());
    const QString path = writeFile(QStringLiteral("home/tree/tree.ged"),
                                   "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Anna /Berg/\n"
                                   "1 OBJE\n2 FILE passport_scan.png\n"
                                   "1 OBJE\n2 FILE letter.png\n"
                                   "1 OBJE\n2 FILE C:\\Photos\\portrait.png\n0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    const auto error = import(path);
    qputenv("HOME", oldHome);
    ASSERT_FALSE(error);
    EXPECT_EQ(all(QStringLiteral("MediaPicture")).size(), 1);
    const QString notFound = importerText("_GedcomImporter_Dropped_MediaNotFound");
    EXPECT_EQ(listed(*m_importer), (QStringList{QStringLiteral("6:FILE:passport_scan.png:") + notFound,
                                                QStringLiteral("8:FILE:letter.png:") + notFound}));

    // A folder the user chose is searched too.
    ASSERT_FALSE(m_controller->close());
    m_controller = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("chosen.gnrpkg"))));
    ASSERT_FALSE(m_controller->open());
    m_context = m_controller->managedObjectContext();
    m_importer = std::make_unique<GedcomImporter>(m_context);
    m_importer->setMediaSearchFolders({home + QStringLiteral("/Documents")});
    ASSERT_FALSE(m_importer->importFileAtPath(path));
    EXPECT_EQ(all(QStringLiteral("MediaPicture")).size(), 2);
    EXPECT_EQ(listed(*m_importer), QStringList{QStringLiteral("6:FILE:passport_scan.png:") + notFound});
}

TEST_F(GedcomImport, FamiliesAndNotesAloneAreNoImportedData)
{
    const QString path = writeFile(QStringLiteral("families.ged"), "0 HEAD\n0 @N1@ NOTE text\n0 @F1@ FAM\n1 MARR\n0 TRLR\n");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_FALSE(import(path));
    EXPECT_FALSE(m_importer->anyDataImported());
}

class ProgressRecorder : public ProgressWindowProtocol
{
public:
    void setHeadlineTextString(const QString& text) override { calls << QStringLiteral("headline:") + text; }
    void setInformativeTextString(const QString& text) override { calls << QStringLiteral("info:") + text; }
    void setIcon(const QImage&) override {}
    void setProgress(float progress) override
    {
        m_progress = progress;
        calls << QStringLiteral("progress:") + QString::number(progress);
    }
    float progress() const override { return m_progress; }
    void setProgressTextUnderIndicator(const QString& text) override { under << text; }
    void open() override { calls << QStringLiteral("open"); }
    void close() override { calls << QStringLiteral("close"); }
    QStringList calls;
    QStringList under;
    float m_progress = 0;
};

TEST(GedcomNewPackage, ImportsSavesAndReportsProgress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
    ProgressRecorder progress;
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("new.gnrpkg")));
    std::unique_ptr<GedcomImporter> importer;
    EXPECT_FALSE(GedcomImporter::importFileIntoNewPackage(referenceFile(), url, &progress, &importer));
    ASSERT_TRUE(importer);
    EXPECT_FALSE(importer->droppedLines().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
    EXPECT_EQ(progress.calls.first(), QStringLiteral("headline:Importing GEDCOM file"));
    const QStringList values = progress.calls.filter(QStringLiteral("progress:"));
    EXPECT_EQ(values, (QStringList{QStringLiteral("progress:-1"), QStringLiteral("progress:10"), QStringLiteral("progress:5"),
                                   QStringLiteral("progress:15"), QStringLiteral("progress:20"), QStringLiteral("progress:25"),
                                   QStringLiteral("progress:35"), QStringLiteral("progress:40"), QStringLiteral("progress:70"),
                                   QStringLiteral("progress:-1")}));
    EXPECT_EQ(progress.calls.last(), QStringLiteral("close"));
    EXPECT_TRUE(progress.under.contains(QStringLiteral("4 persons")));
    EXPECT_EQ(progress.under.last(), QString());

    // Reopened, the package holds the persons.
    {
        CoreDataPackageController reopened(url);
        ASSERT_FALSE(reopened.open());
        EXPECT_EQ(reopened.managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 4);
        (void)reopened.close();
    }

    // A file without records leaves no package behind, and an existing package is never replaced.
    const QString empty = dir.filePath(QStringLiteral("empty.ged"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0 HEAD\n1 CHAR UTF-8\n0 TRLR\n");
    }
    const QUrl second = QUrl::fromLocalFile(dir.filePath(QStringLiteral("second.gnrpkg")));
    const auto error = GedcomImporter::importFileIntoNewPackage(empty, second);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), GedcomImporter::NoRecords);
    EXPECT_FALSE(QFileInfo::exists(second.toLocalFile()));
    EXPECT_TRUE(GedcomImporter::importFileIntoNewPackage(referenceFile(), url).has_value());
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
    Paths::setTemporaryRootForTesting({});
}

} // namespace

// Place texts that differ only in blanks around their commas name one place; leading empty parts
// leave no comma behind, inner ones stay.
TEST(GedcomPlaceText, PartsAreTrimmedAndJoined)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Berlin, Brandenburg ,Germany", "Berlin,Brandenburg,Germany"},
        // Leading empty parts keep their places: Köln is the last, largest part here.
        {" , ,Köln", ",,Köln"},
        {" , , ", ""},
        {"a,,b", "a,,b"},
        {"a, ", "a,"},
        {" x ", "x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GedcomImporter::removeWhitespacesFromCombinePlaceString(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
}
