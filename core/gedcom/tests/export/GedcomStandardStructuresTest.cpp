// Standard structures another program wrote, each in a small file: imported, exported, imported and
// exported again. Every value comes back under its tag, nothing is listed, nothing is added, and the
// second export equals the first.
#include "ExportFixture.h"

#include "gedcom/GedcomImporterLine.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"

namespace {

// One row of the parameterised test. The row's records are imported into an empty source package,
// the import must list nothing, and the first export is then held against the two lists. Rows are
// filled by position, so the order of the members matters to every entry of the table below.
struct StructureCase
{
    // Also the file name for writeRecords, the label of both round trips and the suffix of the
    // test's name. GoogleTest accepts only letters, digits and underscores there, and each name
    // may occur once in the suite.
    const char* name;
    const char* gedcom;        // the records, "|" for line breaks
    // Written with the exporter's own record ids, not those of the input: @S1@ and @F1@ of the
    // records are expected back as @S0@ and @F0@.
    QStringList exported;      // lines of the first export, in this order (others may lie between)
    // Regular expressions that are searched for anywhere in a line unless anchored: "TYPE" rejects
    // a TYPE line at any level, while "^1 RESI ." rejects only a RESI with a value after it. An
    // empty list checks nothing.
    QStringList notExported;   // patterns no line of the first export may match
};

class GedcomStandardStructures : public ExportFixture, public ::testing::WithParamInterface<StructureCase>
{
};

// For the tests that look at the stored objects, or at exact counts, instead of only the exported
// lines. import() fills the fixture's m_context, which the tests then query.
class GedcomStandardStructuresValues : public ExportFixture
{
protected:
    // Imports the records into the source package; answers the lines the import listed.
    QStringList import(const char* records, const QString& header = {})
    {
        QString path = writeRecords(QStringLiteral("in"), records);
        // The fixture's header is swapped by exact text, so the replacement must be a complete
        // header with its own line breaks, the last one included. Without a header argument the
        // file stays as writeRecords made it.
        if (!header.isEmpty()) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(file.readAll());
            // The same QFile is opened again for writing below, and a QFile that is still open
            // refuses a second open.
            file.close();
            text.replace(gedcomFixtureHeader(), header);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The QFile goes out of scope at the end of this block, which flushes and closes it
            // before the importer reads the path.
            file.write(text.toUtf8());
        }
        GedcomImporter importer(m_context);
        importer.setMediaSearchFolders({});
        // A true result means failure. EXPECT is used because the ASSERT macros return without a
        // value and so cannot stand in a function that returns a list.
        EXPECT_FALSE(importer.importFileAtPath(path));
        QStringList listed;
        for (const GedcomImporterLine* line : importer.droppedLines())
            listed << line->tagString() + u'@' + QString::number(line->lineNumber());
        return listed;
    }
};

TEST_P(GedcomStandardStructures, ComeBackUnderTheirTagsAndStayThere)
{
    const StructureCase& c = GetParam();
    const QString path = writeRecords(QString::fromLatin1(c.name), c.gedcom);
    {
        // The importer lives only in this block, so it is destroyed before anything is exported
        // from the context.
        GedcomImporter importer(m_context);
        importer.setMediaSearchFolders({});
        ASSERT_FALSE(importer.importFileAtPath(path));
        QStringList listed;
        for (const GedcomImporterLine* line : importer.droppedLines())
            listed << line->tagString() + u'@' + QString::number(line->lineNumber());
        // Compared with an empty list rather than tested for emptiness, so that a failure prints
        // which tags were dropped. The test goes on to the export checks even then.
        EXPECT_EQ(listed, QStringList()) << "lines not taken";
    }
    const QStringList lines = exportLines();
    expectLinesInOrder(lines, c.exported);
    for (const QString& pattern : c.notExported) {
        // A malformed pattern matches nothing and would let the row pass unnoticed, so patterns in
        // the table must be valid.
        const QRegularExpression expression(pattern);
        for (const QString& line : lines)
            EXPECT_FALSE(expression.match(line).hasMatch()) << pattern.toStdString() << " matches " << line.toStdString();
    }
    // Nothing of the structure becomes a note, and the second round writes what the first did.
    if (!QByteArrayView(c.gedcom).contains("NOTE"))
        EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^0 @N\\d+@ NOTE"))).isEmpty()) << lines.join(u'\n').toStdString();
    // The second trip starts from the context the first one returned, so the ANSEL file is written
    // from data that has already been exported and imported once. The check for null has to come
    // before that use.
    ManagedObjectContext* again = roundTrip(m_context, GedcomExporter::EncodingUTF8, QString::fromLatin1(c.name));
    ASSERT_TRUE(again);
    roundTrip(again, GedcomExporter::EncodingANSEL, QString::fromLatin1(c.name) + QStringLiteral("-ansel"));
}

INSTANTIATE_TEST_SUITE_P(
    Structures, GedcomStandardStructures,
    ::testing::Values(
        StructureCase{"attribute_date_and_place",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 SSN 123-45-6789|2 DATE 1912|2 PLAC Boston|2 SOUR @S1@|1 NATI Irish|2 DATE 1900|"
                      "1 DSCR tall|2 PLAC Cork|1 IDNO 77|2 DATE ABT 1930|0 @S1@ SOUR|1 TITL Register",
                      {QStringLiteral("1 SSN 123-45-6789"), QStringLiteral("2 DATE 1912"), QStringLiteral("2 PLAC Boston"),
                       QStringLiteral("2 SOUR @S0@"), QStringLiteral("1 NATI Irish"), QStringLiteral("2 DATE 1900"),
                       QStringLiteral("1 DSCR tall"), QStringLiteral("2 PLAC Cork"), QStringLiteral("1 IDNO 77"),
                       QStringLiteral("2 DATE ABT 1930")},
                      {QStringLiteral(", 1912"), QStringLiteral(", Boston"), QStringLiteral("tall, ")}},
        StructureCase{"ordination",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 ORDN|2 DATE 1950|2 PLAC Rome",
                      {QStringLiteral("1 ORDN"), QStringLiteral("2 DATE 1950"), QStringLiteral("2 PLAC Rome")},
                      {QStringLiteral("EVEN"), QStringLiteral("TYPE")}},
        StructureCase{"counts_of_children_and_marriages",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 NCHI 3|1 NMR 2|2 DATE 1950|1 FAMS @F1@|0 @I2@ INDI|1 NAME Bob /Lee/|1 FAMS @F1@|"
                      "0 @F1@ FAM|1 HUSB @I2@|1 WIFE @I1@|1 NCHI 4",
                      {QStringLiteral("1 NCHI 3"), QStringLiteral("1 NMR 2"), QStringLiteral("2 DATE 1950"), QStringLiteral("0 @F0@ FAM"),
                       QStringLiteral("1 NCHI 4")},
                      {}},
        StructureCase{"family_residence",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|0 @I2@ INDI|1 NAME Bob /Lee/|"
                      "0 @F1@ FAM|1 HUSB @I2@|1 WIFE @I1@|1 RESI|2 DATE FROM 1900 TO 1910|2 PLAC Leeds|2 ADDR 1 Main St|3 CITY Leeds",
                      {QStringLiteral("1 RESI"), QStringLiteral("2 DATE FROM 1900 TO 1910"), QStringLiteral("2 PLAC Leeds"),
                       QStringLiteral("2 ADDR 1 Main St"), QStringLiteral("3 CITY Leeds")},
                      {}},
        StructureCase{"address_parts_and_contacts_of_an_event",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 RESI|2 DATE 1920|2 ADDR 5 High St|3 CONT Leeds|3 ADR1 5 High St|3 CITY Leeds|"
                      "3 STAE Yorkshire|3 POST LS1|3 CTRY England|2 PHON 555-1234|2 EMAIL ann@example.org|2 FAX 555-9|"
                      "2 WWW example.org|1 BIRT|2 ADDR|3 ADR1 Mill Lane|3 ADR2 Upper Floor|3 ADR3 Back",
                      {QStringLiteral("1 RESI"), QStringLiteral("2 DATE 1920"), QStringLiteral("2 ADDR 5 High St"),
                       QStringLiteral("3 CONT Leeds"), QStringLiteral("3 ADR1 5 High St"), QStringLiteral("3 CITY Leeds"),
                       QStringLiteral("3 STAE Yorkshire"), QStringLiteral("3 POST LS1"), QStringLiteral("3 CTRY England"),
                       QStringLiteral("2 PHON 555-1234"), QStringLiteral("2 EMAIL ann@@example.org"), QStringLiteral("2 FAX 555-9"),
                       QStringLiteral("2 WWW example.org"), QStringLiteral("1 BIRT"), QStringLiteral("2 ADDR"),
                       QStringLiteral("3 ADR1 Mill Lane"), QStringLiteral("3 ADR2 Upper Floor"), QStringLiteral("3 ADR3 Back")},
                      // The phone and e-mail stay with the residence: no residence of their own.
                      {QStringLiteral("^1 RESI .")}},
        StructureCase{"religion_of_an_event",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 BAPM|2 DATE 1900|2 RELI Catholic|0 @F1@ FAM|1 WIFE @I1@|1 MARR|2 RELI Quaker",
                      {QStringLiteral("1 BAPM"), QStringLiteral("2 RELI Catholic"), QStringLiteral("1 MARR"), QStringLiteral("2 RELI Quaker")},
                      {}},
        StructureCase{"place_form_and_spellings",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 BIRT|2 PLAC Leeds, Yorkshire, England|3 FORM City, County, Country|"
                      "3 ROMN Lidz|4 TYPE pinyin|3 FONE Liidz|4 TYPE hangul|1 DEAT|2 PLAC Leeds, Yorkshire, England|"
                      "1 BURI|2 DATE 1950|2 PLAC|3 FORM Town, County",
                      {QStringLiteral("1 BIRT"), QStringLiteral("2 PLAC Leeds, Yorkshire, England"),
                       QStringLiteral("3 FORM City, County, Country"), QStringLiteral("3 ROMN Lidz"), QStringLiteral("4 TYPE pinyin"),
                       QStringLiteral("3 FONE Liidz"), QStringLiteral("4 TYPE hangul"), QStringLiteral("1 DEAT"),
                       QStringLiteral("2 PLAC Leeds, Yorkshire, England"), QStringLiteral("1 BURI"), QStringLiteral("2 PLAC"),
                       QStringLiteral("3 FORM Town, County")},
                      {}},
        StructureCase{"ages_at_events",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 DEAT|2 DATE 1950|2 AGE 72y|0 @I2@ INDI|1 NAME Bob /Lee/|"
                      "0 @F1@ FAM|1 HUSB @I2@|1 WIFE @I1@|1 MARR|2 DATE 1900|2 HUSB|3 AGE 25|2 WIFE|3 AGE 23",
                      {QStringLiteral("1 DEAT"), QStringLiteral("2 DATE 1950"), QStringLiteral("2 AGE 72y"), QStringLiteral("1 MARR"),
                       QStringLiteral("2 DATE 1900"), QStringLiteral("2 HUSB"), QStringLiteral("3 AGE 25"), QStringLiteral("2 WIFE"),
                       QStringLiteral("3 AGE 23")},
                      {QStringLiteral("Age: ")}},
        StructureCase{"coordinates_as_written",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 BIRT|2 PLAC Berlin, Germany|3 MAP|4 LATI N52.5167|4 LONG E13.3833|"
                      "1 DEAT|2 PLAC Sydney|3 MAP|4 LATI S33.868|4 LONG E151.2093",
                      {QStringLiteral("2 PLAC Berlin, Germany"), QStringLiteral("3 MAP"), QStringLiteral("4 LATI N52.5167"),
                       QStringLiteral("4 LONG E13.3833"), QStringLiteral("4 LATI S33.868"), QStringLiteral("4 LONG E151.2093")},
                      {QStringLiteral("_COR"), QStringLiteral("_LA"), QStringLiteral("_LO")}},
        StructureCase{"continued_text_keeps_its_blanks",
                      "0 @I1@ INDI|1 NAME Ann /Lee/|1 NOTE @N1@|0 @N1@ NOTE Lines|1 CONT with blanks at the end   |1 CONT and after",
                      {QStringLiteral("0 @N0@ NOTE Lines"), QStringLiteral("1 CONT with blanks at the end   "),
                       QStringLiteral("1 CONT and after")},
                      {}}),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return std::string(info.param.name); });

// The attribute keeps its value alone; the ordination is the database's ordination.
TEST_F(GedcomStandardStructuresValues, AttributeValueAndOrdinationAreTheDatabases)
{
    EXPECT_EQ(import("0 @I1@ INDI|1 NAME Ann /Lee/|1 SSN 123-45-6789|2 DATE 1912|2 PLAC Boston|1 ORDN|2 DATE 1950"), QStringList());
    const auto facts = all(m_context, QStringLiteral("PersonFact"));
    // The size is asserted first because front() on an empty list is undefined. The same guard
    // stands before the other uses of front() in this file.
    ASSERT_EQ(facts.size(), 1);
    EXPECT_EQ(text(facts.front(), "value"), QStringLiteral("123-45-6789"));
    const auto events = all(m_context, QStringLiteral("PersonEvent"));
    // Exactly one event: the date and place of the SSN must not have produced one of their own.
    ASSERT_EQ(events.size(), 1);
    // The stored type is a number; it is compared through its key, so the test does not depend on
    // the numbering.
    EXPECT_EQ(PersonEvent::eventKeyForType(events.front()->value(QStringLiteral("type")).toInt()),
              QStringLiteral("_PersonEvent_Ordination"));
    EXPECT_EQ(text(events.front(), "date"), QStringLiteral("1950"));
}

// A place text with empty leading parts is the place the same text without them names.
TEST_F(GedcomStandardStructuresValues, EmptyLeadingPlacePartsNameTheSamePlace)
{
    // The three spellings have one, no and two empty parts in front of "Newtown, Kent".
    EXPECT_EQ(import("0 @I1@ INDI|1 NAME Ann /Lee/|1 BIRT|2 PLAC , Newtown, Kent|1 DEAT|2 PLAC Newtown, Kent|1 BURI|2 PLAC ,,Newtown, Kent"),
              QStringList());
    const auto places = all(m_context, QStringLiteral("Place"));
    ASSERT_EQ(places.size(), 1);
    // all() hands out the general object type, while locationString() is called on Place, hence
    // the cast and the check after it.
    const auto* place = dynamic_cast<const Place*>(places.front());
    ASSERT_TRUE(place);
    EXPECT_EQ(place->locationString(), QStringLiteral("Newtown, Kent"));
    // Birth, death and burial all hang on the one place, so none of them lost its place when the
    // spellings were joined.
    EXPECT_EQ(places.front()->toMany(QStringLiteral("events")).size(), 3);
}

// "@@" in a value: GEDCOM 5.5.1 reads every one as "@", GEDCOM 7 only one that starts the value.
TEST_F(GedcomStandardStructuresValues, DoubledAtSignsReadByTheFilesVersion)
{
    // Both versions read "@@Sea" as "@Sea", since the pair starts the value. They differ on the
    // note, where the pair stands inside: 5.5.1 gives one sign, 7.0 keeps two.
    const struct {
        const char* header;
        const char* occupation;
        const char* note;
    } rows[] = {
        {"0 HEAD\r\n1 GEDC\r\n2 VERS 5.5.1\r\n1 CHAR UTF-8\r\n", "@Sea", "mail: ann@example.org"},
        {"0 HEAD\r\n1 GEDC\r\n2 VERS 7.0\r\n", "@Sea", "mail: ann@@example.org"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.header);
        // Both rows share one context. The person of the row before has to go, together with its
        // event, or the counts of one below would fail in the second round.
        for (ManagedObject* p : all(m_context, QStringLiteral("Person")))
            m_context->deleteObject(p);
        EXPECT_EQ(import("0 @I1@ INDI|1 NAME Ann /Lee/|1 OCCU @@Sea|1 NOTE mail: ann@@example.org", QString::fromLatin1(row.header)),
                  QStringList());
        const auto events = all(m_context, QStringLiteral("PersonEvent"));
        ASSERT_EQ(events.size(), 1);
        // The value of OCCU is stored as the description of an event, not as a fact.
        EXPECT_EQ(text(events.front(), "userDescription"), QString::fromLatin1(row.occupation));
        const auto persons = all(m_context, QStringLiteral("Person"));
        ASSERT_EQ(persons.size(), 1);
        // Read through the person rather than from the whole context, so only notes attached to
        // this row's person are counted.
        const auto notes = persons.front()->toMany(QStringLiteral("notes"));
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(text(notes.front(), "text"), QString::fromLatin1(row.note));
    }
}

// Kept as notes, written back as lines: a note the user wrote that only looks like one stays a note.
TEST_F(GedcomStandardStructuresValues, OnlyWellFormedKeptStructuresLeaveAsLines)
{
    // Built directly in the database, without an import, so that the notes can hold text no
    // importer would have to produce.
    ManagedObject* ann = person(QStringLiteral("Ann"), QStringLiteral("Lee"));
    // Well formed: the first line goes out at level 1 and each plus adds a level, so this gives "1
    // NCHI 2" and "2 DATE 1900".
    note(ann, GedcomImporter::referenceNoteText(QStringLiteral("_Common_GedcomStructure"), QStringLiteral("NCHI 2\n+DATE 1900")));
    // Does not begin with a tag, so it must stay a note.
    note(ann, GedcomImporter::referenceNoteText(QStringLiteral("_Common_GedcomStructure"), QStringLiteral("remember the letters")));
    // Differs from the first note only by the second plus, which would put DATE at level 3
    // directly under level 1. The skipped level keeps the whole text a note.
    note(ann, GedcomImporter::referenceNoteText(QStringLiteral("_Common_GedcomStructure"), QStringLiteral("NCHI 2\n++DATE 1900")));
    // Only Ann's own record is examined. The text of the third note also contains NCHI, and in the
    // whole export it would disturb the count below.
    const QStringList lines = record(exportLines(), QStringLiteral("0 @I0@ INDI"));
    expectLinesInOrder(lines, {QStringLiteral("1 NCHI 2"), QStringLiteral("2 DATE 1900")});
    // Two pointers for the two notes that stay; the first note must not be exported a second time
    // as a note.
    EXPECT_EQ(lines.filter(QStringLiteral("1 NOTE @N")).size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("NCHI")).size(), 1);
}

} // namespace
