// Small files written by other programs, each showing one way data was lost or bent: imported,
// exported and checked line by line, and what the import could not keep listed with its line.
#include "ExportFixture.h"

#include "gedcom/GedcomImporterLine.h"
#include "model/PersonEvent.h"

#include <QRegularExpression>

namespace {

using FixtureCase = GedcomFixtureCase;

// Gives the round-trip test below the same opening lines as the shared fixture helper, because
// that test puts its file together by hand instead of calling writeRecords.
QString header()
{
    return gedcomFixtureHeader();
}

// Each table row is run as a test of its own. The row's name is also handed to writeRecords as the
// name of the written file, so two rows must not share one.
class GedcomFixtureTable : public ExportFixture, public ::testing::WithParamInterface<FixtureCase>
{
protected:
    // The fixture's file; its first record line is line 7.
    QString writeFixture(const FixtureCase& c) { return writeRecords(QString::fromLatin1(c.name), c.gedcom); }
};

// Kept apart from the table's class because its test has no row to read: GetParam has no value in
// a plain TEST_F.
class GedcomFixtureTableRoundTrip : public ExportFixture
{
};

TEST_P(GedcomFixtureTable, ImportExportKeepsOrListsEveryLine)
{
    const FixtureCase& c = GetParam();
    const QString path = writeFixture(c);
    QStringList listed;
    {
        // The importer lives only inside these braces. Its dropped lines are handed out as
        // pointers, so they are turned into strings here and the later checks need neither the
        // importer nor its line objects.
        GedcomImporter importer(m_context);
        // No media folders are passed, so the fixture does not bring in folders from the machine
        // the test runs on.
        importer.setMediaSearchFolders({});
        // A false result means success here. On failure the assertion leaves the test at once,
        // since an export after a failed import would say nothing about the row.
        ASSERT_FALSE(importer.importFileAtPath(path));
        for (const GedcomImporterLine* line : importer.droppedLines())
            listed << line->tagString() + u'@' + QString::number(line->lineNumber());
    }
    EXPECT_EQ(listed, c.listed);
    const QStringList lines = exportLines();
    expectExportedLines(c, lines);
    // The 2 leaves room for a carriage return and line feed, so a line may hold at most 253 bytes.
    // Size is taken in UTF-8 bytes, where a letter such as ü counts twice.
    for (const QString& line : lines)
        EXPECT_LE(line.toUtf8().size() + 2, 255) << line.toStdString();
    // Links are written as they stand, the header's among them.
    EXPECT_TRUE(lines.contains(QStringLiteral("1 SUBM @U0@")));
    // An at sign inside a value is doubled on export, as in "joe@@home". A link treated as such a
    // value would come out as "@@U0@@", which this search finds at any position in a line.
    EXPECT_TRUE(lines.filter(QStringLiteral("@@U")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GedcomFixtureTable,
    ::testing::Values(
        // Records start at line 7.
        FixtureCase{"pedigree_under_famc",
                    "0 @I1@ INDI|1 NAME Kid /Lee/|1 FAMC @F1@|2 PEDI adopted|0 @I2@ INDI|1 NAME Dad /Lee/|1 FAMS @F1@|"
                    "0 @F1@ FAM|1 HUSB @I2@|1 CHIL @I1@",
                    {QStringLiteral("0 @I0@ INDI"), QStringLiteral("1 FAMC @F0@"), QStringLiteral("2 PEDI adopted"),
                     QStringLiteral("0 @F0@ FAM"), QStringLiteral("1 CHIL @I0@"), QStringLiteral("2 PEDI Adopted")},
                    {QStringLiteral("Biological")},
                    {}},
        FixtureCase{"pedigree_under_chil", "0 @I1@ INDI|1 NAME Kid /Lee/|0 @F1@ FAM|1 CHIL @I1@|2 PEDI Adopted|1 MARR",
                    {QStringLiteral("1 FAMC @F0@"), QStringLiteral("2 PEDI adopted")},
                    {},
                    {}},
        FixtureCase{"attribute_keeps_its_value", "0 @I1@ INDI|1 NAME Ann /Lee/|1 OCCU Occupation|2 TYPE OCCU|1 RELI Quaker|2 TYPE Faith",
                    {QStringLiteral("1 OCCU Occupation"), QStringLiteral("1 RELI Quaker")},
                    {QStringLiteral("OCCU OCCU"), QStringLiteral("RELI Faith")},
                    {QStringLiteral("TYPE@12")}},
        FixtureCase{"generic_event_type", "0 @I1@ INDI|1 NAME Ann /Lee/|1 EVEN|2 TYPE Marriage|2 DATE 1900",
                    {QStringLiteral("1 EVEN"), QStringLiteral("2 TYPE Marriage"), QStringLiteral("2 DATE 1900")},
                    {QStringLiteral("^1 EVEN .")},
                    {}},
        FixtureCase{"generic_fact", "0 @I1@ INDI|1 NAME Ann /Lee/|1 FACT Sea|2 TYPE Place from",
                    {QStringLiteral("1 EVEN"), QStringLiteral("2 TYPE Place from: Sea")},
                    {},
                    {}},
        FixtureCase{"note_record_text_on_cont", "0 @I1@ INDI|1 NAME Ann /Lee/|1 NOTE @N1@|0 @N1@ NOTE|1 CONT First|1 CONT Second",
                    {QStringLiteral("0 @N0@ NOTE First"), QStringLiteral("1 CONT Second")},
                    {},
                    {}},
        FixtureCase{"note_record_text", "0 @I1@ INDI|1 NAME Ann /Lee/|1 NOTE @N1@|0 @N1@ NOTE Zeile eins|1 CONC  und|1 CONT zwei",
                    {QStringLiteral("0 @N0@ NOTE Zeile eins und"), QStringLiteral("1 CONT zwei")},
                    {},
                    {}},
        FixtureCase{"source_text_first_line", "0 @I1@ INDI|1 NAME Ann /Lee/|1 SOUR @S1@|0 @S1@ SOUR|1 TITL Book|1 TEXT|2 CONT Line one|2 CONT Line two",
                    {QStringLiteral("1 TEXT Line one"), QStringLiteral("2 CONT Line two")},
                    {},
                    {}},
        FixtureCase{"sealing_with_family",
                    "0 @I1@ INDI|1 NAME Kid /Lee/|1 SLGC|2 DATE 1 JAN 1900|2 TEMP SLAKE|2 FAMC @F1@|1 FAMC @F1@|"
                    "0 @I2@ INDI|1 NAME Dad /Lee/|0 @F1@ FAM|1 HUSB @I2@|1 CHIL @I1@",
                    {QStringLiteral("1 SLGC"), QStringLiteral("2 DATE 1 JAN 1900"), QStringLiteral("2 TEMP SLAKE"),
                     QStringLiteral("2 FAMC @F0@")},
                    {},
                    {}},
        FixtureCase{"source_data_events", "0 @I1@ INDI|1 NAME Ann /Lee/|1 SOUR @S1@|0 @S1@ SOUR|1 TITL Parish|1 DATA|2 EVEN BIRT, DEAT|3 DATE FROM 1800 TO 1850|3 PLAC Berlin",
                    {QStringLiteral("1 DATA"), QStringLiteral("2 EVEN EVEN"), QStringLiteral("3 DATE FROM 1800 TO 1850"),
                     QStringLiteral("3 PLAC Berlin")},
                    {QStringLiteral("^2 EVEN$")},
                    {QStringLiteral("EVEN@13")}},
        FixtureCase{"single_at_sign", "0 @I1@ INDI|1 NAME Joe /Doe/|2 GIVN @@I9@@|1 OCCU Mail: joe@home",
                    {QStringLiteral("1 NAME Joe /Doe/"), QStringLiteral("2 GIVN @@I9@@"), QStringLiteral("1 OCCU Mail: joe@@home")},
                    {QStringLiteral("[^@]@I9@[^@]")},
                    {}},
        FixtureCase{"phonetic_and_romanised_names",
                    "0 @I1@ INDI|1 NAME \xE5\xA4\xAA\xE9\x83\x8E /\xE5\xB1\xB1\xE7\x94\xB0/|2 ROMN Taro /Yamada/|3 TYPE romaji|2 FONE Yamada|3 TYPE kana",
                    {QStringLiteral("1 NAME Taro /Yamada/"), QStringLiteral("2 TYPE variation"), QStringLiteral("1 NAME Yamada")},
                    {},
                    {}},
        FixtureCase{"quality_and_medium", "0 @I1@ INDI|1 NAME Ann /Lee/|1 SOUR @S1@|2 QUAY 5|2 PAGE 4|0 @S1@ SOUR|1 TITL Book|1 REPO|2 CALN 12|3 MEDI Film",
                    {QStringLiteral("2 PAGE 4")},
                    {QStringLiteral("QUAY")},
                    {QStringLiteral("QUAY@10"), QStringLiteral("REPO@14")}},
        FixtureCase{"repository_link", "0 @I1@ INDI|1 NAME Ann /Lee/|1 SOUR @S1@|0 @S1@ SOUR|1 TITL Book|1 REPO @R1@|2 CALN X-1|0 @R1@ REPO|1 NAME State Archive|1 ADDR Main St",
                    {QStringLiteral("1 DATA"), QStringLiteral("2 AGNC State Archive"), QStringLiteral("1 REFN X-1"),
                     QStringLiteral("0 @N0@ NOTE Repository: State Archive"), QStringLiteral("1 CONT Main St")},
                    {},
                    {}},
        FixtureCase{"religion_of_an_event", "0 @I1@ INDI|1 NAME Ann /Lee/|1 BAPM|2 RELI Catholic|2 _UID 77",
                    {QStringLiteral("1 BAPM"), QStringLiteral("2 RELI Catholic")},
                    {},
                    {QStringLiteral("_UID@11")}},
        FixtureCase{"standard_coordinates", "0 @I1@ INDI|1 NAME Ann /Lee/|1 BIRT|2 PLAC Berlin, Germany|3 MAP|4 LATI N52.25|4 LONG E13.5",
                    {QStringLiteral("2 PLAC Berlin, Germany"), QStringLiteral("3 MAP"), QStringLiteral("4 LATI N52.25"),
                     QStringLiteral("4 LONG E13.5")},
                    {QStringLiteral("_COR")},
                    {}},
        FixtureCase{"privacy", "0 @I1@ INDI|1 NAME Ann /Lee/|1 RESN privacy|1 BIRT|2 RESN confidential",
                    {QStringLiteral("1 RESN privacy"), QStringLiteral("1 BIRT"), QStringLiteral("2 RESN confidential")},
                    {},
                    {}},
        FixtureCase{"dates", "0 @I1@ INDI|1 NAME Ann /Lee/|1 BIRT|2 DATE TO 31 DEC 1997|1 CHR|2 DATE INT 31 DEC 1997 (a test)|1 BURI|2 DATE 5 AUG 1100 B.C.|1 DEAT|2 DATE DECEASED",
                    {QStringLiteral("2 DATE TO 31 DEC 1997"), QStringLiteral("2 DATE INT 31 DEC 1997 (a test)"),
                     QStringLiteral("2 DATE 5 AUG 1100 B.C."), QStringLiteral("2 DATE (DECEASED)")},
                    {},
                    {}},
        FixtureCase{"families_not_made", "0 @I1@ INDI|1 NAME Ann /Lee/|0 @I2@ INDI|1 NAME Bob /Lee/|0 @F1@ FAM|1 HUSB @I2@|0 @F2@ FAM|1 WIFE @I1@",
                    {},
                    {QStringLiteral("FAM$")},
                    {QStringLiteral("@F1@@11"), QStringLiteral("@F2@@13")}},
        FixtureCase{"records_not_kept", "0 @I1@ INDI|1 NAME Ann /Lee/|0 @X1@ _PLAC|1 NAME Somewhere|0 @U1@ SUBM|1 NAME Me|0 @U2@ SUBM|1 NAME Genorra",
                    {},
                    {},
                    {QStringLiteral("@X1@@9"), QStringLiteral("@U1@@11")}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// An adopted child, an occupation, a sealing with its family, a long title and a long name come
// back from import, export and import as they went in, in every character set.
TEST_F(GedcomFixtureTableRoundTrip, AdoptionOccupationSealingAndLongValuesSurvive)
{
    // Eight times 39 characters less the trimmed last space makes 311, too long for one line of
    // 255, so the export has to split the title.
    const QString title = QStringLiteral("Kirchenbuch der evangelischen Gemeinde ").repeated(8).trimmed();
    // Twenty times 18 characters less the last space makes 359, which forces a split in the name
    // as well.
    const QString given = QStringLiteral("Friedrich Wilhelm ").repeated(20).trimmed();
    const QString path = m_dir.filePath(QStringLiteral("in.ged"));
    {
        // Opened without text mode, so the line ends written below stay as they are on every
        // platform. The closing brace destroys the file object, which flushes and closes it before
        // readBack opens the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The arg call binds to the literal alone, so the header is never searched for
        // placeholders. The title is cut after 200 characters, five repeats and "Kirch", so the
        // CONC line starts with "enbuch" and must be joined without a space. This local also hides
        // the text() helper until the block ends.
        QString text = header() + QStringLiteral("0 @I1@ INDI\r\n1 NAME %1 /M\u00fcller/\r\n1 OCCU Farmer\r\n2 TYPE OCCU\r\n"
                                                 "1 FAMC @F1@\r\n2 PEDI adopted\r\n1 SLGC\r\n2 DATE 1 JAN 1900\r\n"
                                                 "2 TEMP SLAKE\r\n2 FAMC @F1@\r\n1 SOUR @S1@\r\n"
                                                 "0 @I2@ INDI\r\n1 NAME Karl /M\u00fcller/\r\n0 @F1@ FAM\r\n1 HUSB @I2@\r\n1 CHIL @I1@\r\n"
                                                 "0 @S1@ SOUR\r\n1 TITL %2\r\n2 CONC %3\r\n0 TRLR\r\n")
                                      .arg(given, title.left(200), title.mid(200));
        file.write(text.toUtf8());
    }
    ManagedObjectContext* first = readBack(path);
    ASSERT_TRUE(first);
    // Used on the first import and on each re-import, so both are held to the same values. An
    // ASSERT in here leaves only the lambda, and the test goes on with the next encoding.
    const auto check = [&](ManagedObjectContext* context) {
        const auto sources = all(context, QStringLiteral("Source"));
        ASSERT_EQ(sources.size(), 1);
        EXPECT_EQ(text(sources.front(), "title"), title);
        // The child is found by its full given name. A name that was cut or joined wrongly matches
        // nobody, the pointer stays null, and the assertion after the loop reports it.
        ManagedObject* child = nullptr;
        for (ManagedObject* person : all(context, QStringLiteral("Person")))
            if (text(person, "firstName") == given)
                child = person;
        ASSERT_TRUE(child);
        // The file ties child and family together three times: by the child's FAMC, the sealing's
        // FAMC and the family's CHIL. They must end up as one relation.
        const auto relations = child->toMany(QStringLiteral("childRelations"));
        ASSERT_EQ(relations.size(), 1);
        // Type 1 is the stored form of "PEDI adopted".
        EXPECT_EQ(relations.front()->value(QStringLiteral("type")).toInt(), 1);
        QStringList events;
        for (ManagedObject* event : child->toMany(QStringLiteral("events")))
            events << PersonEvent::eventKeyForType(event->value(QStringLiteral("type")).toInt()) + u'=' + text(event, "userDescription")
                          + u'=' + text(event, "ldsTempleCode");
        // Sorted so that the comparison does not depend on the order in which the events are
        // returned.
        events.sort();
        // Each entry is event key, description and temple code, with an empty part where nothing
        // is set. "TYPE OCCU" must not replace Farmer as the description, and any additional event
        // makes the lists differ.
        EXPECT_EQ(events, (QStringList{QStringLiteral("_PersonEvent_LDSChildSealing==SLAKE"), QStringLiteral("_PersonEvent_Occupation=Farmer=")}));
    };
    check(first);
    // The exports below start from this context. It is not replaced by the re-imported one, so
    // every encoding begins with the first import and losses in one cannot carry over into the
    // next.
    m_context = first;
    for (const quint64 encoding : {quint64(GedcomExporter::EncodingUTF8), quint64(GedcomExporter::EncodingANSEL),
                                   quint64(GedcomExporter::EncodingLatin1), quint64(GedcomExporter::EncodingUTF16)}) {
        // Names the encoding in any failure, including those raised inside the shared check.
        SCOPED_TRACE(encoding);
        (void)exportBytes(QStringLiteral("out%1.ged").arg(encoding), [encoding](GedcomExporter& e) { e.setEncoding(encoding); });
        // The check above does not look at the sealing's family, so it is tested in the exported
        // text. Level 2 tells this link from the child's own FAMC at level 1.
        EXPECT_TRUE(m_lastText.contains(QLatin1String("2 FAMC @F0@")));
        ManagedObjectContext* second = readBack(m_lastPath);
        ASSERT_TRUE(second);
        check(second);
    }
}

} // namespace
