// Values of persons, names, events and families that other programs write: each small file is
// imported, exported in every character set, imported and exported again. Every value must come back
// at its tag, nothing may be made up, and the second export must equal the first.
#include "ExportFixture.h"

#include <QRegularExpression>

namespace {

// Nothing of these is listed: `listed` stays empty.
using ValueCase = GedcomFixtureCase;

// Holds the export step that both rounds of the test share. The test works with two databases in
// turn, the one imported from the case and the one read back from its export, so exportRecords()
// takes the database as an argument and sets it anew on each call. Only the text from the first
// record on is handed back; the file itself is reached through the fixture's m_lastPath.
class GedcomRecordValues : public ExportFixture, public ::testing::WithParamInterface<ValueCase>
{
protected:
    // The export of `context` in `encoding`: its text from the first record on, and its lines.
    QString exportRecords(ManagedObjectContext* context, quint64 encoding, const QString& name)
    {
        // exportBytes() is given a file name and options but no database, so the fixture's current
        // one has to be switched before the call. It is not put back afterwards: the next call
        // names its own, which lets the test go from the read-back database to the first import
        // again for the next character set.
        m_context = context;
        (void)exportBytes(name, [encoding](GedcomExporter& e) {
            // Set alike for the first and the second export, so a difference between the two texts
            // can only come from the data, not from the options.
            e.useAllSources();
            e.setEncoding(encoding);
        });
        // The search finds the first level-0 line that has an identifier and so skips "0 HEAD"
        // with its lines, where the time of the export would make two equal databases differ. The
        // result begins with the line break before that record. If no record were found, indexOf()
        // would give -1 and mid(-1) the whole text, header included, so a case needs at least one
        // record.
        return m_lastText.mid(m_lastText.indexOf(QLatin1String("\r\n0 @")));
    }
};

// The first export is held against the lines the case names, the second against the first one.
// Both are needed: a wrong value that is stable would pass the comparison of the rounds, and a
// line the case does not name could change unnoticed if only the named lines were checked.
TEST_P(GedcomRecordValues, ComeBackAtTheirTagsAndASecondRoundTripChangesNothing)
{
    // In a case's text "|" stands between the GEDCOM lines, so "0 @I1@ INDI|1 NAME Bob /Lee/" is
    // two lines. No value in a case can therefore hold a "|" of its own.
    const ValueCase& c = GetParam();
    // The case is imported once, outside the loop. All six character sets start from this same
    // database, so one set's result cannot depend on what another set did to the values.
    ManagedObjectContext* imported = readBack(writeRecords(QString::fromLatin1(c.name), c.gedcom));
    ASSERT_TRUE(imported);
    // All texts in the cases are plain ASCII, which is why one list of expected lines serves six
    // character sets. A case with an umlaut could not be checked this way, since the ASCII export
    // has no character for it.
    for (const quint64 encoding : {quint64(GedcomExporter::EncodingUTF8), quint64(GedcomExporter::EncodingUTF16),
                                   quint64(GedcomExporter::EncodingLatin1), quint64(GedcomExporter::EncodingMacRoman),
                                   quint64(GedcomExporter::EncodingASCII), quint64(GedcomExporter::EncodingANSEL)}) {
        SCOPED_TRACE(encoding);
        // The number of the character set is part of the file name, and the second round uses
        // another stem, so no export of a case overwrites an earlier one.
        const QString first = exportRecords(imported, encoding, QStringLiteral("first%1.ged").arg(encoding));
        // Splitting at "\r\n" also checks the line ends: with a bare "\n" the text would stay one
        // piece and no expected line would be found. The skipped empty part is the one before the
        // leading line break that exportRecords() leaves in its result.
        expectExportedLines(c, first.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
        // Has to come before the second export, while m_lastPath still names the file of the first
        // one. A failed import ends the whole test here, as there is nothing left to compare for
        // this set.
        ManagedObjectContext* again = readBack(m_lastPath);
        ASSERT_TRUE(again);
        const QString second = exportRecords(again, encoding, QStringLiteral("second%1.ged").arg(encoding));
        // Compared as std::string because GoogleTest prints that as readable text and can show
        // which lines differ.
        EXPECT_EQ(second.toStdString(), first.toStdString());
    }
}

// The third field of a case holds whole lines expected in the export, the fourth holds regular
// expressions that must match none, such as "TYPE \\d". Expected identifiers are the exporter's:
// it numbers from 0 in each kind, so in alias_pointer @I1@ leaves as @I0@, @I9@ as @I1@, and "1
// ALIA @I9@" must become "1 ALIA @I1@". Some values leave in another spelling than they came: "2
// STAT Cleared" as "2 STAT CLEARED", "2 TYPE 3" as "2 TYPE married", and a person without SEX with
// "1 SEX U". The first field becomes the test's name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Values, GedcomRecordValues,
    ::testing::Values(
        ValueCase{"family_event_agency",
                  "0 @I1@ INDI|1 NAME Bob /Lee/|0 @I2@ INDI|1 NAME Ann /Lee/|"
                  "0 @F1@ FAM|1 HUSB @I1@|1 WIFE @I2@|1 MARR|2 DATE 1 MAY 1900|2 AGNC Catholic Church",
                  {QStringLiteral("0 @F0@ FAM"), QStringLiteral("1 MARR"), QStringLiteral("2 AGNC Catholic Church")},
                  {}, {}},
        ValueCase{"lds_status_in_mixed_case",
                  "0 @I1@ INDI|1 NAME Ann /Lee/|1 BAPL|2 DATE 1 JAN 1950|2 STAT Cleared|1 CONL|2 STAT Child",
                  {QStringLiteral("1 BAPL"), QStringLiteral("2 STAT CLEARED"), QStringLiteral("1 CONL"), QStringLiteral("2 STAT CHILD")},
                  {}, {}},
        ValueCase{"lds_without_status",
                  "0 @I1@ INDI|1 NAME Ann /Lee/|1 ENDL|2 DATE 1 JAN 1950|2 TEMP SLAKE|1 BAPL|2 TEMP SLAKE",
                  {QStringLiteral("1 ENDL"), QStringLiteral("2 TEMP SLAKE"), QStringLiteral("1 BAPL")},
                  {QStringLiteral("STAT")}, {}},
        ValueCase{"alias_pointer",
                  "0 @I1@ INDI|1 NAME Karl /Brun/|1 ALIA @I9@|0 @I9@ INDI|1 NAME Charles /Brown/",
                  {QStringLiteral("0 @I0@ INDI"), QStringLiteral("1 NAME Karl /Brun/"), QStringLiteral("1 ALIA @I1@"),
                   QStringLiteral("0 @I1@ INDI"), QStringLiteral("1 NAME Charles /Brown/")},
                  {QStringLiteral("@@"), QStringLiteral("NOTE"), QStringLiteral("^1 NAME .*I9")}, {}},
        ValueCase{"name_type_words",
                  "0 @I1@ INDI|1 NAME Ann /Lee/|1 NAME Ann /Smith/|2 TYPE married|1 NAME Annie /Lee/|2 TYPE aka|"
                  "1 NAME Anna /Li/|2 TYPE immigrant|1 NAME Nan /Lee/|2 TYPE Stage name|1 NAME Ann /Berg/|2 TYPE maiden",
                  {QStringLiteral("1 NAME Ann /Lee/"), QStringLiteral("1 NAME Ann /Smith/"), QStringLiteral("2 TYPE married"),
                   QStringLiteral("1 NAME Annie /Lee/"), QStringLiteral("1 NAME Anna /Li/"),
                   QStringLiteral("2 TYPE immigrant"), QStringLiteral("1 NAME Nan /Lee/"), QStringLiteral("2 TYPE Stage name"),
                   QStringLiteral("1 NAME Ann /Berg/"), QStringLiteral("2 TYPE maiden")},
                  {QStringLiteral("TYPE \\d"), QStringLiteral("NOTE")}, {}},
        ValueCase{"type_of_the_first_name",
                  "0 @I1@ INDI|1 NAME Ann /Lee/|2 TYPE birth|1 NAME Ann /Smith/|2 TYPE 3",
                  {QStringLiteral("1 NAME Ann /Lee/"), QStringLiteral("2 TYPE birth"), QStringLiteral("1 NAME Ann /Smith/"),
                   QStringLiteral("2 TYPE married")},
                  {QStringLiteral("TYPE \\d"), QStringLiteral("NOTE")}, {}},
        ValueCase{"name_pieces_with_surname_prefix",
                  "0 @I1@ INDI|1 NAME Karl Tag /Le Brun/|2 GIVN Karl|2 SPFX Le|2 SURN Brun",
                  {QStringLiteral("1 NAME Karl Tag /Le Brun/"), QStringLiteral("2 GIVN Karl"), QStringLiteral("2 SURN Brun"),
                   QStringLiteral("2 SPFX Le")},
                  {QStringLiteral("GIVN Karl Tag"), QStringLiteral("Tag Le"), QStringLiteral("SURN Le"), QStringLiteral("NOTE")}, {}},
        ValueCase{"surname_prefix_outside_the_slashes",
                  "0 @I1@ INDI|1 NAME Ludwig van /Beethoven/|2 GIVN Ludwig|2 SPFX van|2 SURN Beethoven",
                  {QStringLiteral("1 NAME Ludwig van /Beethoven/"), QStringLiteral("2 GIVN Ludwig"), QStringLiteral("2 SURN Beethoven"),
                   QStringLiteral("2 SPFX van")},
                  {QStringLiteral("NOTE")}, {}},
        ValueCase{"several_slash_pairs",
                  "0 @I1@ INDI|1 NAME Maria /Garcia/ /Lopez/|2 GIVN Maria|2 SURN Garcia Lopez|"
                  "0 @I2@ INDI|1 NAME Jose /Ruiz/ /Diaz/ Jr.|2 GIVN Pepe|0 @I3@ INDI|1 NAME /Ortiz/ /Vega/",
                  {QStringLiteral("1 NAME Maria /Garcia/ /Lopez/"), QStringLiteral("2 GIVN Maria"), QStringLiteral("2 SURN Garcia Lopez"),
                   QStringLiteral("1 NAME Jose /Ruiz/ /Diaz/ Jr."), QStringLiteral("2 GIVN Pepe"), QStringLiteral("2 SURN Ruiz Diaz"),
                   QStringLiteral("2 NSFX Jr."), QStringLiteral("1 NAME /Ortiz/ /Vega/"), QStringLiteral("2 SURN Ortiz Vega")},
                  {QStringLiteral("NSFX /"), QStringLiteral("NOTE")}, {}},
        ValueCase{"nickname",
                  "0 @I1@ INDI|1 NAME John /Smith/|2 NICK Jack|1 SEX M",
                  {QStringLiteral("1 NAME John /Smith/"), QStringLiteral("2 NICK Jack"), QStringLiteral("1 SEX M")},
                  {QStringLiteral("EVEN"), QStringLiteral("Nickname")}, {}},
        ValueCase{"confidential",
                  "0 @I1@ INDI|1 NAME Ann /Lee/|1 RESN confidential|1 BIRT|2 DATE 1 JAN 1990|2 RESN confidential|"
                  "0 @I2@ INDI|1 NAME Bob /Lee/|1 RESN privacy",
                  {QStringLiteral("1 RESN confidential"), QStringLiteral("1 BIRT"), QStringLiteral("2 RESN confidential"),
                   QStringLiteral("1 RESN privacy")},
                  {QStringLiteral("NOTE")}, {}},
        // A surname particle between the slashes leaves there; one before them, or a prefix of
        // another kind, leaves where the file put it.
        ValueCase{"surname_particles",
                  "0 @I1@ INDI|1 NAME Jean /de MARTIN/|2 GIVN Jean|2 SPFX de|2 SURN MARTIN|"
                  "0 @I2@ INDI|1 NAME Anne /de MARTIN/|"
                  "0 @I3@ INDI|1 NAME Luc /Le Brun/|2 GIVN Luc|2 SPFX Le|2 SURN Brun",
                  {QStringLiteral("1 NAME Jean /de MARTIN/"), QStringLiteral("2 GIVN Jean"), QStringLiteral("2 SURN MARTIN"),
                   QStringLiteral("2 SPFX de"), QStringLiteral("1 NAME Anne /de MARTIN/"), QStringLiteral("2 SURN de MARTIN"),
                   QStringLiteral("1 NAME Luc /Le Brun/"), QStringLiteral("2 SURN Brun"), QStringLiteral("2 SPFX Le")},
                  {QStringLiteral("de de"), QStringLiteral("Le Le"), QStringLiteral("SURN de MARTIN.*SPFX"), QStringLiteral("NOTE")}, {}},
        // A slash without its pair: the line leaves as written, no suffix is made of what follows it.
        ValueCase{"odd_slashes",
                  "0 @I1@ INDI|1 NAME John /Smith|0 @I2@ INDI|1 NAME Mary /Jones/ Jr/|0 @I3@ INDI|1 NAME Eva /Roth/ Maria/|"
                  "2 GIVN Eva Maria|2 SURN Roth|0 @I4@ INDI|1 NAME Kim Lee/",
                  {QStringLiteral("1 NAME John /Smith"), QStringLiteral("2 SURN Smith"), QStringLiteral("1 NAME Mary /Jones/ Jr/"),
                   QStringLiteral("2 SURN Jones"), QStringLiteral("1 NAME Eva /Roth/ Maria/"), QStringLiteral("2 GIVN Eva Maria"),
                   QStringLiteral("1 NAME Kim Lee/")},
                  {QStringLiteral("NSFX"), QStringLiteral("NOTE"), QStringLiteral("^1 NAME John /Smith/")}, {}},
        // Further names of no kind, names without surname and a sex stated unknown leave as they came.
        ValueCase{"names_as_written",
                  "0 @I1@ INDI|1 NAME Ann /Lee/|1 SEX U|1 NAME Annie /Lee/|1 NAME Nan|0 @I2@ INDI|1 NAME Bo|0 @I3@ INDI|1 NAME Pat //",
                  {QStringLiteral("1 NAME Ann /Lee/"), QStringLiteral("1 SEX U"), QStringLiteral("1 NAME Annie /Lee/"),
                   QStringLiteral("2 GIVN Annie"), QStringLiteral("1 NAME Nan"), QStringLiteral("1 NAME Bo"), QStringLiteral("1 NAME Pat //")},
                  {QStringLiteral("TYPE"), QStringLiteral("(Nan|Bo) //"), QStringLiteral("^2 SURN *$"), QStringLiteral("NOTE")}, {}},
        // A child's sealing to its only parents: the family is named and no note is made of it.
        ValueCase{"sealing_without_family",
                  "0 @I1@ INDI|1 NAME Kid /Lee/|1 SLGC|2 DATE 1 JAN 1900|2 TEMP SLAKE|1 FAMC @F1@|"
                  "0 @I2@ INDI|1 NAME Dad /Lee/|1 FAMS @F1@|0 @F1@ FAM|1 HUSB @I2@|1 CHIL @I1@",
                  {QStringLiteral("1 SLGC"), QStringLiteral("2 TEMP SLAKE"), QStringLiteral("2 FAMC @F0@"), QStringLiteral("1 FAMC @F0@")},
                  {QStringLiteral("NOTE")}, {}},
        // Two brothers without parents keep their family; a person without identifier is kept.
        ValueCase{"siblings_and_unlinked_person",
                  "0 @I1@ INDI|1 NAME Tom /Lee/|1 FAMC @F1@|0 @I2@ INDI|1 NAME Tim /Lee/|1 FAMC @F1@|"
                  "0 @F1@ FAM|1 CHIL @I1@|1 CHIL @I2@|0 INDI|1 NAME Nobody /Links/|1 SEX F",
                  {QStringLiteral("1 NAME Tom /Lee/"), QStringLiteral("1 FAMC @F0@"), QStringLiteral("1 NAME Tim /Lee/"),
                   QStringLiteral("1 FAMC @F0@"), QStringLiteral("1 NAME Nobody /Links/"), QStringLiteral("1 SEX F"),
                   QStringLiteral("0 @F0@ FAM"), QStringLiteral("1 CHIL @I0@"), QStringLiteral("1 CHIL @I1@")},
                  {}, {}},
        // Child status under CHIL and on FAMC, a web link as FILE and URL, a note starting with "@",
        // a repository tag in its long form.
        ValueCase{"both_forms_and_long_tags",
                  "0 @I1@ INDI|1 NAME Kid /Lee/|1 FAMC @F1@|2 PEDI adopted|1 NOTE @N1@|0 @I2@ INDI|1 NAME Dad /Lee/|1 SOUR @S1@|"
                  "0 @F1@ FAM|1 HUSB @I2@|1 CHIL @I1@|0 @N1@ NOTE @@home: a@@b.org|1 CONT second|"
                  "0 @S1@ SOUR|1 TITL Book|1 REPOSITORY @R1@|0 @R1@ REPO|1 NAME State Archive|"
                  "0 @M1@ OBJE|1 FILE https://example.org/page|2 FORM URL",
                  {QStringLiteral("1 FAMC @F0@"), QStringLiteral("2 PEDI adopted"), QStringLiteral("1 CHIL @I0@"),
                   QStringLiteral("2 PEDI Adopted"), QStringLiteral("2 AGNC State Archive"), QStringLiteral("0 @O0@ OBJE"),
                   QStringLiteral("1 FILE https://example.org/page"), QStringLiteral("2 FORM URL"),
                   QStringLiteral("1 FORM URL"), QStringLiteral("0 @N0@ NOTE @@home: a@@b.org"),
                   QStringLiteral("1 CONT second")},
                  {QStringLiteral("^0 @N0@ NOTE$"), QStringLiteral("Repository")}, {}},
        ValueCase{"sex_not_stated",
                  "0 @I1@ INDI|1 NAME Ann /Lee/|0 @I2@ INDI|1 NAME Kim /Lee/|1 SEX U|0 @I3@ INDI|1 NAME Bob /Lee/|1 SEX M",
                  {QStringLiteral("1 NAME Ann /Lee/"), QStringLiteral("1 SEX U"), QStringLiteral("1 NAME Kim /Lee/"),
                   QStringLiteral("1 SEX U"), QStringLiteral("1 NAME Bob /Lee/"), QStringLiteral("1 SEX M")},
                  {QStringLiteral("SEX F")},
                  {}}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

} // namespace
