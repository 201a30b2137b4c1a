/*
 * Builds small databases with the fixture's helpers, runs the exporter over them and compares the
 * text, bytes and media files with fixed expectations. An export through exportLines() also leaves
 * its text in m_lastText and its path in m_lastPath, so checks on these, and a readBack() of the
 * path, speak of the latest export and have to come before the next one. Identifiers such as @I0@
 * and @F0@ count the exported records from zero, which is why the order in which a test inserts
 * its persons is part of what it expects. Several tests import the result again, or export once
 * before and once after save(), to show that both ways lead to the same records.
 */
#include "ExportFixture.h"

#include "gedcom/Data_AnselEncoding.h"
#include "gedcom/String_AnselEncoding.h"
#include "model/PersonEvent.h"
#include "foundation/ResourceBundles.h"
#include "VTBundlesHelper.h"
#include "model/FamilyEvent.h"
#include "model/PersonFact.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>
#include <ctime>

namespace {

// These four numbers are looked up during static initialization, before a fixture or database
// exists, so the lookups by key must work without either.
const int Birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
const int Death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
const int Marriage = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
const int Phone = PersonFact::factTypeForKey(QStringLiteral("_PersonFact_Phone"));

// Every "@X@" pointer of a file must name a record of the file.
QStringList danglingPointers(const QString& text)
{
    // A record line needs the blank after its identifier. A pointer line must consist of level,
    // tag and pointer and nothing more, so a text with doubled signs such as "2 EMAIL
    // eva@@example.org" is not taken for a pointer.
    static const QRegularExpression recordLine(QStringLiteral("^0 (@[^@]+@) "));
    static const QRegularExpression pointerLine(QStringLiteral("^\\d+ \\S+ (@[^@]+@)$"));
    QSet<QString> defined;
    QStringList pointers;
    // The text must still have its CR LF line ends, as m_lastText has. Lines joined with another
    // character would be one long string here, neither pattern would match, and the result would
    // be empty whatever the pointers say.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (auto m = recordLine.match(line); m.hasMatch())
            defined.insert(m.captured(1));
        else if (auto p = pointerLine.match(line); p.hasMatch())
            pointers << p.captured(1);
    }
    // Compared only after the whole text is read, because a pointer may stand before its record: a
    // person's "1 FAMS @F0@" comes ahead of "0 @F0@ FAM". A pointer that leads nowhere is listed
    // as often as it is used.
    QStringList dangling;
    for (const QString& pointer : pointers)
        if (!defined.contains(pointer))
            dangling << pointer;
    return dangling;
}

// Takes the place of the progress window and records what the exporter tells it. Headline,
// information, open and close share one list, so their order can be checked; icon, progress values
// and the text under the indicator are kept apart and do not show up in that order.
class RecordingProgress : public ProgressWindowProtocol
{
public:
    // The prefix keeps a headline and an informative text with the same words apart in the shared
    // list.
    void setHeadlineTextString(const QString& text) override { calls << QStringLiteral("headline:") + text; }
    void setInformativeTextString(const QString& text) override { calls << QStringLiteral("info:") + text; }
    void setIcon(const QImage& image) override
    {
        hasIcon = !image.isNull();
        icon = image;
    }
    void setProgress(float value) override { values << value; }
    // Answers 0 until the first value arrives, since back() must not be called on an empty list.
    [[nodiscard]] float progress() const override { return values.isEmpty() ? 0 : values.back(); }
    void setProgressTextUnderIndicator(const QString& text) override { texts << text; }
    void open() override { calls << QStringLiteral("open"); }
    void close() override { calls << QStringLiteral("close"); }
    QStringList calls;
    QStringList texts;
    QList<float> values;
    bool hasIcon = false;
    QImage icon;
};

using GedcomExport = ExportFixture;

TEST_F(GedcomExport, EmptyDatabaseGivesHeaderLabelsAndTrailer)
{
    // The label is the only record, so what else the file holds is what an export writes without
    // any data.
    ManagedObject* label = insert("Label");
    set(label, "title", QStringLiteral("Checked"));
    set(label, "colorComponentsString", QStringLiteral("1;0;0;1"));
    RecordingProgress progress;
    const QStringList lines = exportLines([&progress](GedcomExporter& e) { e.setProgressWindow(&progress); });
    // An assertion that ends the test, because back() below needs a list that is not empty.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines.mid(0, 2), (QStringList{QStringLiteral("0 HEAD"), QStringLiteral("1 SOUR Genorra")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("1 CHAR UTF-8")));
    EXPECT_TRUE(lines.contains(QStringLiteral("2 VERS 5.5.1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("2 FORM LINEAGE-LINKED")));
    // The colour is stored with four components, "1;0;0;1", and leaves with the first three, each
    // with six decimals.
    EXPECT_EQ(record(lines, QStringLiteral("0 @L0@ LABL")),
              (QStringList{QStringLiteral("0 @L0@ LABL"), QStringLiteral("1 TITL Checked"), QStringLiteral("1 COLR 1.000000;0.000000;0.000000")}));
    EXPECT_EQ(lines.back(), QStringLiteral("0 TRLR"));
    // Both counts agree only when no line feed stands without its carriage return.
    EXPECT_EQ(m_lastText.count(u'\n'), m_lastText.count(QLatin1String("\r\n")));
    EXPECT_FALSE(lines.join(u'\n').contains(QLatin1String("INDI")));
    EXPECT_TRUE(danglingPointers(m_lastText).isEmpty());

    // The progress display is opened, walks forward to 100 and is closed.
    EXPECT_TRUE(progress.hasIcon);
    // Icon and progress values are not in this list, so the check allows them before the headline
    // but no open() or informative text.
    EXPECT_EQ(progress.calls.front(), QStringLiteral("headline:Exporting GEDCOM file"));
    EXPECT_EQ(progress.calls.back(), QStringLiteral("close"));
    // Equal neighbours are allowed, a step backwards is not. The last value is compared exactly,
    // so the exporter has to set 100 itself and not arrive near it by adding up parts.
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    EXPECT_EQ(progress.values.back(), 100.0f);
}

// The export shows the document's picture where the application ships one, the GEDCOM picture
// where it runs alone.
TEST_F(GedcomExport, ProgressShowsTheDocumentIconOfTheApplication)
{
    const QImage gedcomIcon(QStringLiteral(":/GenorraCore/images/GedcomIcon.png"));
    ASSERT_FALSE(gedcomIcon.isNull());
    // This export has to run before the bundle below is registered, since from then on the
    // bundle's picture would be found.
    RecordingProgress alone;
    (void)exportLines([&alone](GedcomExporter& e) { e.setProgressWindow(&alone); });
    // QImage treats images of different pixel formats as unequal even when they show the same, so
    // both are brought to one format first.
    EXPECT_EQ(alone.icon.convertToFormat(QImage::Format_ARGB32), gedcomIcon.convertToFormat(QImage::Format_ARGB32));

    ResourceBundles::registerBundle(QStringLiteral("GedcomExportTestBundle"));
    VTBundlesHelper::addDefaultBundleToSearch(QStringLiteral("GedcomExportTestBundle"));
    RecordingProgress withApplication;
    (void)exportLines([&withApplication](GedcomExporter& e) { e.setProgressWindow(&withApplication); });
    ASSERT_FALSE(withApplication.icon.isNull());
    // The test bundle's picture is recognised by its size and by a pixel inside it, which keeps
    // the check independent of the image's format.
    EXPECT_EQ(withApplication.icon.size(), QSize(8, 8));
    EXPECT_EQ(withApplication.icon.pixelColor(4, 4), QColor(Qt::magenta));
}

TEST_F(GedcomExport, CharacterSetsGiveTheirHeaderAndBytes)
{
    // Both names have letters outside ASCII. The table below follows the first name through each
    // single-byte or multi-byte set, and the UTF-16 check at the end covers the surname as well.
    person(QStringLiteral("Zoë"), QStringLiteral("Ångström"), true);
    struct Row
    {
        quint64 encoding;
        const char* charLine;
        // Mac Roman and plain ASCII share the same CHAR line; only the VERS line directly after it
        // tells them apart.
        bool macintosh;
        QByteArray name;   // how "Zoë" appears in the file
    };
    // The letter ë is C3 AB in UTF-8, EB in Latin-1 and 91 in Mac Roman, and a question mark in
    // ASCII, which has no such letter. ANSEL puts the mark E8 before a plain e. That last literal
    // is split in two because the e would otherwise be read as a further digit of the hexadecimal
    // escape.
    const Row rows[] = {
        {GedcomExporter::EncodingUTF8, "1 CHAR UTF-8", false, QByteArray("Zo\xC3\xAB")},
        {GedcomExporter::EncodingLatin1, "1 CHAR ANSI", false, QByteArray("Zo\xEB")},
        {GedcomExporter::EncodingMacRoman, "1 CHAR ASCII", true, QByteArray("Zo\x91")},
        {GedcomExporter::EncodingASCII, "1 CHAR ASCII", false, QByteArray("Zo?")},
        {GedcomExporter::EncodingANSEL, "1 CHAR ANSEL", false, QByteArray("Zo\xE8""e")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.charLine);
        const QByteArray bytes = exportBytes(QStringLiteral("sets.ged"), [&row](GedcomExporter& e) { e.setEncoding(row.encoding); });
        // Every line ends in CR LF: no lone CR, no lone LF.
        EXPECT_TRUE(bytes.startsWith("0 HEAD\r\n"));
        EXPECT_TRUE(bytes.endsWith("0 TRLR\r\n"));
        // The number of CR and the number of LF must each equal the number of CR LF pairs; one
        // stray character of either kind makes its count larger.
        EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
        EXPECT_TRUE(bytes.contains(QByteArray(row.charLine) + "\r\n"));
        // An equality and not a plain check: the Macintosh line has to be there for Mac Roman and
        // must be absent for every other row.
        EXPECT_EQ(bytes.contains(QByteArray(row.charLine) + "\r\n2 VERS MACINTOSH\r\n"), row.macintosh);
        EXPECT_TRUE(bytes.contains("1 NAME " + row.name + " /")) << bytes.toStdString();
    }
    const QByteArray utf16 = exportBytes(QStringLiteral("utf16.ged"), [](GedcomExporter& e) { e.setEncoding(GedcomExporter::EncodingUTF16); });
    // Four bytes are the mark and one more unit. With an empty file the length computed below
    // would be -1, which QString::fromUtf16 takes as "read up to a terminating zero".
    ASSERT_GE(utf16.size(), 4);
    const char16_t bom = 0xFEFF;
    EXPECT_EQ(utf16.left(2), QByteArray(reinterpret_cast<const char*>(&bom), 2));   // in this machine's order
    // The pointer steps over the byte-order mark and the length leaves it out: 200 bytes are 100
    // units, of which 99 are text.
    const QString decoded = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()) + 1, utf16.size() / 2 - 1);
    EXPECT_TRUE(decoded.contains(QStringLiteral("1 CHAR UNICODE\r\n")));
    EXPECT_TRUE(decoded.contains(QStringLiteral("1 NAME Zoë /Ångström/\r\n")));
}

TEST_F(GedcomExport, AnselEncoderIsTheInverseOfTheReader)
{
    // Every character the reader's tables give, alone and composed, comes back unchanged.
    QString all;
    // Single bytes above ASCII. The reader answers FFFD for a byte without a character, and such
    // bytes are left out because nothing could come back for them.
    for (int byte = 0x80; byte <= 0xDF; ++byte)
        if (const quint32 unit = NSData_AnselEncoding_convert1(byte); unit != 0xFFFD)
            all += QChar(char16_t(unit));
    // Two-byte keys with a first byte from E0 to FE. Keys without a character and those whose
    // second byte is zero are left out.
    for (int key = 0xE000; key <= 0xFEFF; ++key)
        if (const quint32 unit = NSData_AnselEncoding_convert2(key); unit != 0xFFFFFFFF && (key & 0xFF) != 0)
            all += QChar(char16_t(unit));
    all += QStringLiteral("plain ASCII 0-9");
    // The characters go through as one string, not one by one, so a mark that lands on the
    // neighbouring letter shows up too.
    EXPECT_EQ(AnselEncoding::stringFromAnselEncodedData(AnselEncoding::anselEncodedDataFromString(all)), all);

    // This table checks the way out only, because some texts cannot return as they were: both
    // U+00D0 and U+0110 become A3, and composed and decomposed é give the same two bytes. The
    // emoji takes two UTF-16 units but must give one question mark. U+01D8 is u with diaeresis and
    // acute, so it leaves as E8, E2 and then u. As above, literals are split where the letter
    // after an escape is itself a hexadecimal digit.
    const struct
    {
        QString text;
        QByteArray bytes;
    } rows[] = {
        {QStringLiteral("é"), QByteArray("\xE2""e")},
        {QStringLiteral("e\u0301"), QByteArray("\xE2""e")},      // decomposed input
        {QStringLiteral("ǹ"), QByteArray("\xE1n")},              // no pair: mark before its letter
        {QStringLiteral("€"), QByteArray("?")},
        {QStringLiteral("😀x"), QByteArray("?x")},
        {QStringLiteral("\u00D0"), QByteArray("\xA3")},   // a capital eth, which has no byte of its own
        {QStringLiteral("\u0110"), QByteArray("\xA3")},   // the D with stroke the reader gives for 0xA3
        // Stacked marks all stand before their letter, in their order.
        {QStringLiteral("\u00E1\u0302"), QByteArray("\xE2\xE3" "a")},
        {QStringLiteral("a\u0301\u0302"), QByteArray("\xE2\xE3" "a")},
        {QStringLiteral("\u01D8"), QByteArray("\xE8\xE2u")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AnselEncoding::anselEncodedDataFromString(row.text), row.bytes) << row.text.toStdString();
    // Letters with several marks come back as they left.
    for (const QString& text : {QStringLiteral("\u01D8 \u1EC7 \u00E1\u0302 \u1EA5")})
        EXPECT_EQ(AnselEncoding::stringFromAnselEncodedData(AnselEncoding::anselEncodedDataFromString(text)), text);
}

TEST_F(GedcomExport, NamesSexAndFlags)
{
    // Persons are numbered as they are inserted, so Anna is @I0@ and the bare person at the end
    // @I5@. The third argument of person() makes the sex F; without it the helper's persons leave
    // as M.
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    set(anna, "nameMiddle", QStringLiteral("Maria"));
    set(anna, "familySearchID", QStringLiteral("KW7S-123"));
    set(anna, "familySearchVersion", QStringLiteral("7"));
    set(anna, "isBookmarked", true);
    set(anna, "isStartPerson", true);
    ManagedObject* married = insert("AdditionalName");
    // The further name hangs on the person as a record of its own and leaves as a second NAME
    // block; its type 3 is the one written as "married".
    married->setToOne(anna, QStringLiteral("person"));
    set(married, "lastName", QStringLiteral("Stein"));
    set(married, "type", 3);
    person(QStringLiteral("Karl"), QString());
    person(QString(), QStringLiteral("Ohne"));
    person(QStringLiteral("Ana"), QStringLiteral("Garcia, Lopez"));
    person(QString(), QString());
    // Inserted without the helper, so no sex is set. The person before it has no name either but a
    // sex from the helper, which is what separates U from M in the last two checks.
    insert("Person");

    const QStringList lines = exportLines();
    // The complete record is compared, which fixes the order of the lines too: the main name with
    // its parts, the sex, the further name, then the program's own tags. The two flags are lines
    // without a value.
    EXPECT_EQ(record(lines, QStringLiteral("0 @I0@ INDI")),
              (QStringList{QStringLiteral("0 @I0@ INDI"), QStringLiteral("1 NAME Anna Maria /Berg/"), QStringLiteral("2 GIVN Anna"),
                           QStringLiteral("2 SURN Berg"), QStringLiteral("2 SPFX Maria"), QStringLiteral("1 SEX F"),
                           QStringLiteral("1 NAME /Stein/"), QStringLiteral("2 TYPE married"), QStringLiteral("2 SURN Stein"),
                           QStringLiteral("1 _FID KW7S-123"), QStringLiteral("1 _FSV 7"), QStringLiteral("1 _BKM"),
                           QStringLiteral("1 _STP")}));
    EXPECT_EQ(record(lines, QStringLiteral("0 @I1@ INDI")).mid(1, 3),
              (QStringList{QStringLiteral("1 NAME Karl"), QStringLiteral("2 GIVN Karl"), QStringLiteral("1 SEX M")}));
    EXPECT_EQ(record(lines, QStringLiteral("0 @I2@ INDI")).at(1), QStringLiteral("1 NAME /Ohne/"));
    // A surname with a comma is not split into two by readers of SURN: the NAME line carries it.
    EXPECT_EQ(record(lines, QStringLiteral("0 @I3@ INDI")).mid(1),
              (QStringList{QStringLiteral("1 NAME Ana /Garcia, Lopez/"), QStringLiteral("2 GIVN Ana"), QStringLiteral("1 SEX M")}));
    // With both names empty no NAME line is written at all, not one with empty slashes.
    EXPECT_EQ(record(lines, QStringLiteral("0 @I4@ INDI")).mid(1), (QStringList{QStringLiteral("1 SEX M")}));
    // A sex nobody entered is unknown, GEDCOM's U, never male.
    EXPECT_EQ(record(lines, QStringLiteral("0 @I5@ INDI")).mid(1), QStringList{QStringLiteral("1 SEX U")});
}

TEST_F(GedcomExport, EventsPlacesCoordinatesAndDateConversion)
{
    ManagedObject* p = person(QStringLiteral("Otto"), QStringLiteral("Lilienthal"));
    ManagedObject* born = event(p, "PersonEvent", Birth, QStringLiteral("ABT 3.4.1890"));
    // The blanks around the town are there to be trimmed, and the empty part between town and
    // country leaves no empty place behind: the line reads "Berlin, Germany".
    ManagedObject* berlin = place(born, QStringLiteral(" Berlin "), QString(), QStringLiteral("Germany"));
    ManagedObject* coordinate = insert("Coordinate");
    // The coordinate belongs to the place and not to the event, so only the birth gets a MAP
    // block; the death's place has none.
    coordinate->setToOne(berlin, QStringLiteral("place"));
    set(coordinate, "latitudeDegrees", QStringLiteral("52"));
    set(coordinate, "longitudeDegrees", QStringLiteral("13"));
    ManagedObject* died = event(p, "PersonEvent", Death, QStringLiteral("1896"));
    set(died, "cause", QStringLiteral("Glider crash"));
    set(died, "address", QStringLiteral("Clinic\nBerlin"));
    place(died, QString(), QString(), QStringLiteral("Germany"));

    QStringList lines = exportLines();
    QStringList indi = record(lines, QStringLiteral("0 @I0@ INDI"));
    // Dates as entered: a text GEDCOM does not read leaves as written, after the date it names.
    EXPECT_TRUE(indi.contains(QStringLiteral("2 DATE INT 03 APR 1890 (ABT 3.4.1890)"))) << indi.join(u'|').toStdString();
    // The program's own block serves as the anchor: the four lines before it must be PLAC with its
    // MAP, and the three from it on the block itself.
    const qsizetype cor = indi.indexOf(QStringLiteral("2 _COR"));
    ASSERT_GE(cor, 0);
    // The standard's coordinates under PLAC for other programs, our own block as before.
    EXPECT_EQ(indi.mid(cor - 4, 7), (QStringList{QStringLiteral("2 PLAC Berlin, Germany"), QStringLiteral("3 MAP"),
                                                 QStringLiteral("4 LATI N52"), QStringLiteral("4 LONG E13"),
                                                 QStringLiteral("2 _COR"), QStringLiteral("3 _LAD 13"), QStringLiteral("3 _LOD 52")}));
    // A lone country keeps its empty place part in front, so that every reader takes it as the country.
    const qsizetype countryOnly = indi.indexOf(QStringLiteral("2 PLAC , Germany"));
    ASSERT_GE(countryOnly, 0);
    // A place without coordinates must not be followed by anything one level below it. value()
    // gives an empty string past the end, so the check also holds when PLAC is the last line.
    EXPECT_FALSE(indi.value(countryOnly + 1).startsWith(QStringLiteral("3 ")));
    // A line break in a value continues on a CONT line; it never starts a line of its own level.
    const qsizetype addr = indi.indexOf(QStringLiteral("2 ADDR Clinic"));
    ASSERT_GE(addr, 0);
    // The continuation stands one level below its own line: ADDR is at level 2, so its CONT is at
    // level 3.
    EXPECT_EQ(indi.at(addr + 1), QStringLiteral("3 CONT Berlin"));
    EXPECT_TRUE(indi.contains(QStringLiteral("2 CAUS Glider crash")));

    // Converted dates use GEDCOM's upper-case English month codes whatever the user's language.
    const QLocale saved;
    // A default-constructed QLocale copies the current default, which is put back straight after
    // the export and before the checks, so that a failing check cannot leave the German locale to
    // later tests.
    QLocale::setDefault(QLocale(QLocale::German));
    lines = exportLines([](GedcomExporter& e) { e.setConvertDatesToGEDCOMStandard(true); });
    QLocale::setDefault(saved);
    indi = record(lines, QStringLiteral("0 @I0@ INDI"));
    // Compare the first export: as entered, the same text left as a date with the original in
    // parentheses, while here "ABT" stays a GEDCOM word and only the numeric date is rewritten. A
    // bare year is the same in both.
    EXPECT_TRUE(indi.contains(QStringLiteral("2 DATE ABT 03 APR 1890"))) << indi.join(u'|').toStdString();
    EXPECT_TRUE(indi.contains(QStringLiteral("2 DATE 1896")));
}

// LDS ordinances leave with their temple and the status value of their kind's list; a status
// that GEDCOM has no value for leaves no line.
TEST_F(GedcomExport, LdsOrdinancesWriteTempleAndStatus)
{
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    ManagedObject* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    // The helper returns the general record type; the cast gives access to setLDSStatusKey(),
    // which takes the status by its key.
    auto* baptism = static_cast<Event*>(event(anna, "PersonEvent", PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_LDSBaptism"))));
    set(baptism, "ldsTempleCode", QStringLiteral("SLAKE"));
    baptism->setLDSStatusKey(QStringLiteral("_LDSEventStatus_Child"));
    auto* childSealing = static_cast<Event*>(event(anna, "PersonEvent", PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_LDSChildSealing"))));
    childSealing->setLDSStatusKey(QStringLiteral("_LDSEventStatus_BIC"));
    ManagedObject* f = family(karl, anna);
    // Two sealings of the same kind on one family, differing in date and status, so that a status
    // without a GEDCOM value can be compared with one that has it.
    const int spouseSealing = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_LDSSpouseSealing"));
    auto* canceled = static_cast<Event*>(event(f, "FamilyEvent", spouseSealing, QStringLiteral("1920")));
    canceled->setLDSStatusKey(QStringLiteral("_LDSEventStatus_Canceled"));
    auto* dnsCan = static_cast<Event*>(event(f, "FamilyEvent", spouseSealing, QStringLiteral("1930")));
    dnsCan->setLDSStatusKey(QStringLiteral("_LDSEventStatus_DNS/CAN"));

    const QStringList lines = exportLines();
    const QStringList indi = record(lines, QStringLiteral("0 @I0@ INDI"));
    const qsizetype bapl = indi.indexOf(QStringLiteral("1 BAPL"));
    ASSERT_GE(bapl, 0) << indi.join(u'|').toStdString();
    // Neither ordinance of Anna's has a date, so temple and status follow the tag line directly,
    // and the temple comes first.
    EXPECT_EQ(indi.mid(bapl + 1, 2), (QStringList{QStringLiteral("2 TEMP SLAKE"), QStringLiteral("2 STAT CHILD")}));
    const qsizetype slgc = indi.indexOf(QStringLiteral("1 SLGC"));
    ASSERT_GE(slgc, 0);
    EXPECT_EQ(indi.value(slgc + 1), QStringLiteral("2 STAT BIC"));

    const QStringList fam = record(lines, QStringLiteral("0 @F0@ FAM"));
    // Both sealings must be written, yet only one STAT line may exist: the canceled one loses its
    // status line, not its record.
    EXPECT_EQ(fam.filter(QStringLiteral("1 SLGS")).size(), 2) << fam.join(u'|').toStdString();
    EXPECT_EQ(fam.filter(QStringLiteral("2 STAT")), QStringList{QStringLiteral("2 STAT DNS/CAN")});
}

// Each stored date text as the export writes it with either date choice. As entered, a text that
// GEDCOM readers read (also in the spellings they all take) leaves unchanged, any other as written
// in a phrase; the GEDCOM standard choice writes a full date as GEDCOM writes one and keeps a
// calendar's date as it is.
TEST_F(GedcomExport, DatesLeaveAsEnteredOrInGedcomForm)
{
    // Each row gives the stored text, then the value of its DATE line for either choice. "8 MAR
    // 1137/1138" shows the difference: as entered it leaves as INT with the second year cut to two
    // digits and the original in parentheses; in standard form only "8 MAR 1137/38" remains.
    // "BEFORE 29.05.1917" keeps its first word only inside the phrase in the one case and turns
    // into BEF in the other. A text that names no single date, such as "Spring of 1900", is a bare
    // phrase in both.
    const struct
    {
        const char* stored;
        const char* asEntered;
        const char* standard;
    } cases[] = {
        {"3.4.1890", "INT 03 APR 1890 (3.4.1890)", "03 APR 1890"},
        {"ca. 3.4.1890", "INT 03 APR 1890 (ca. 3.4.1890)", "ABT 03 APR 1890"},
        {"May 29, 1917", "INT 29 MAY 1917 (May 29, 1917)", "29 MAY 1917"},
        {"29 May 1917", "29 May 1917", "29 MAY 1917"},
        {"BEFORE 29.05.1917", "INT 29 MAY 1917 (BEFORE 29.05.1917)", "BEF 29 MAY 1917"},
        {"abt 1829", "abt 1829", "ABT 1829"},
        {"May 1917", "May 1917", "MAY 1917"},
        {"100 BC", "100 BC", "100 B.C."},
        {"ABT. 1920", "ABT. 1920", "ABT 1920"},
        {"1708/9", "1708/9", "1708/09"},
        {"JULIAN 5 MAR 1749", "INT @#DJULIAN@ 5 MAR 1749 (JULIAN 5 MAR 1749)", "@#DJULIAN@ 5 MAR 1749"},
        {"bet 3.4.1890 and 1900", "(bet 3.4.1890 and 1900)", "(bet 3.4.1890 and 1900)"},
        {"Spring of 1900", "(Spring of 1900)", "(Spring of 1900)"},
        {"DECEASED", "(DECEASED)", "(DECEASED)"},
        // GEDCOM dates: as they are, or a full date in GEDCOM's own writing.
        {"ABT 1829", "ABT 1829", "ABT 1829"},
        {"3 APR 1890", "3 APR 1890", "03 APR 1890"},
        {"5 AUG 1100 B.C.", "5 AUG 1100 B.C.", "05 AUG 1100 B.C."},
        {"BET 1800 AND 1810", "BET 1800 AND 1810", "BET 1800 AND 1810"},
        {"FROM 1900 TO 1910", "FROM 1900 TO 1910", "FROM 1900 TO 1910"},
        {"1700/01", "1700/01", "1700/01"},
        {"8 MAR 1137/1138", "INT 8 MAR 1137/38 (8 MAR 1137/1138)", "8 MAR 1137/38"},
        {"@#DJULIAN@ 5 MAR 1749", "@#DJULIAN@ 5 MAR 1749", "@#DJULIAN@ 5 MAR 1749"},
        {"ABT @#DJULIAN@ 12 MAR 1700", "ABT @#DJULIAN@ 12 MAR 1700", "ABT @#DJULIAN@ 12 MAR 1700"},
        {"@#DGREGORIAN@ 5 MAR 1749", "@#DGREGORIAN@ 5 MAR 1749", "@#DGREGORIAN@ 5 MAR 1749"},
        {"@#DFRENCH R@ 18 BRUM 8", "@#DFRENCH R@ 18 BRUM 8", "@#DFRENCH R@ 18 BRUM 8"},
        {"INT 1900 (as told)", "INT 1900 (as told)", "INT 1900 (as told)"},
        {"(during the war)", "(during the war)", "(during the war)"},
        {"TO 31 DEC 1997", "TO 31 DEC 1997", "TO 31 DEC 1997"},
    };
    // One person carries all the dates as births, so each export is one record in which the
    // expected lines are searched for, independent of their order.
    ManagedObject* p = person(QStringLiteral("Ada"), QStringLiteral("Berg"));
    for (const auto& c : cases)
        event(p, "PersonEvent", Birth, QString::fromUtf8(c.stored));
    for (const bool standard : {false, true}) {
        const QStringList indi = record(exportLines([standard](GedcomExporter& e) { e.setConvertDatesToGEDCOMStandard(standard); }),
                                        QStringLiteral("0 @I0@ INDI"));
        for (const auto& c : cases)
            EXPECT_TRUE(indi.contains(QStringLiteral("2 DATE ") + QString::fromUtf8(standard ? c.standard : c.asEntered)))
                << c.stored << (standard ? " (standard)" : " (as entered)") << " | " << indi.join(u'|').toStdString();
    }

    // As entered, every text comes back as it was stored, and a second export equals the first.
    // Only a phrase typed in GEDCOM's own parentheses comes back as the text they hold: that is
    // how the import reads a phrase written for any other text.
    ManagedObjectContext* second = roundTrip(m_context, GedcomExporter::EncodingUTF8, QStringLiteral("asEntered"));
    ASSERT_TRUE(second);
    QStringList stored;
    for (const auto& c : cases)
        stored << QString::fromUtf8(c.stored);
    stored.replaceInStrings(QStringLiteral("(during the war)"), QStringLiteral("during the war"));
    // This list hides the fixture's method of the same name for the rest of the test, so a further
    // import would have to be called before it or through this->.
    QStringList readBack;
    for (ManagedObject* e : all(second, QStringLiteral("PersonEvent")))
        readBack << text(e, "date");
    // Sorted on both sides because only the set of texts matters here, not the order in which the
    // events are fetched. A lost or doubled date still makes the lists differ.
    stored.sort();
    readBack.sort();
    EXPECT_EQ(readBack, stored);
}

TEST_F(GedcomExport, NoteAndSourceTextsAreCutIntoContAndConc)
{
    ManagedObject* p = person(QStringLiteral("A"), QStringLiteral("B"));
    // A text without any blank can be cut at every position, so the lengths expected below follow
    // from the line limit alone.
    note(p, QString(600, u'x'));
    // Blanks around a cut would be trimmed by readers: the cut moves to a place between letters.
    QString words;
    // Five characters at a time reach exactly 600 after 120 rounds. Trimming takes the last blank
    // away and leaves 599, so the text itself ends in a letter and can be compared without loss.
    while (words.size() < 600)
        words += QStringLiteral("word ");
    words = words.trimmed();
    ManagedObject* source = insert("Source");
    set(source, "title", QStringLiteral("Parish register"));
    set(source, "referenceType", QStringLiteral("Microfilm"));
    set(source, "text", QStringLiteral("first\n\n") + words);
    cite(p, source, 3, QStringLiteral("p. 12"));

    // The first line of a text is the record's or the TEXT line's own; no line, its line end
    // included, is longer than 255 characters.
    const QStringList lines = exportLines();
    // "0 @N0@ NOTE " takes 12 characters and the line end 2, which leaves 241 of 255 for text. "1
    // CONC " takes 7, which leaves 246. The remaining 600 - 241 - 246 = 113 go on the third line.
    EXPECT_EQ(record(lines, QStringLiteral("0 @N0@ NOTE ") + QString(241, u'x')),
              (QStringList{QStringLiteral("0 @N0@ NOTE ") + QString(241, u'x'), QStringLiteral("1 CONC ") + QString(246, u'x'),
                           QStringLiteral("1 CONC ") + QString(113, u'x')}));
    const QStringList sour = record(lines, QStringLiteral("0 @S0@ SOUR"));
    ASSERT_GE(sour.size(), 8);
    // The two line breaks of the text give an empty CONT between "first" and the long line. The
    // empty line is written without a trailing blank.
    EXPECT_EQ(sour.mid(1, 5), (QStringList{QStringLiteral("1 TITL Parish register"), QStringLiteral("1 REFN"),
                                           QStringLiteral("2 TYPE Microfilm"), QStringLiteral("1 TEXT first"),
                                           QStringLiteral("2 CONT")}));
    QString joined;
    for (const QString& line : sour.mid(6)) {
        // The next line at level 1 ends the text; what follows belongs to other fields of the
        // source.
        if (line.startsWith(QLatin1String("1 ")))
            break;
        ASSERT_TRUE(line.startsWith(QLatin1String("2 CONT ")) || line.startsWith(QLatin1String("2 CONC "))) << line.toStdString();
        // Both prefixes, "2 CONT " and "2 CONC ", are seven characters long, so one offset serves
        // for either.
        const QString piece = line.mid(7);
        EXPECT_LE(line.size() + 2, 255);
        // A piece that began or ended with a blank would mean a cut beside a space, which a
        // trimming reader would swallow and so join two words.
        EXPECT_EQ(piece, piece.trimmed());
        joined += piece;
    }
    EXPECT_EQ(joined, words);
    // Index 5 follows the head line, NAME, GIVN, SURN and SEX, so the citation is expected right
    // after these.
    EXPECT_EQ(record(lines, QStringLiteral("0 @I0@ INDI")).mid(5, 3),
              (QStringList{QStringLiteral("1 SOUR @S0@"), QStringLiteral("2 QUAY 3"), QStringLiteral("2 PAGE p. 12")}));

    // Read back, the texts are whole again, blank line included.
    ManagedObjectContext* back = readBack(m_lastPath);
    ASSERT_TRUE(back);
    const auto sources = all(back, QStringLiteral("Source"));
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(text(sources.front(), "text"), QStringLiteral("first\n\n") + words);
    const auto notes = all(back, QStringLiteral("Note"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(text(notes.front(), "text"), QString(600, u'x'));
}

TEST_F(GedcomExport, AtSignsInValuesAreDoubled)
{
    ManagedObject* p = person(QStringLiteral("A"), QStringLiteral("B"));
    // The first sign is followed by a letter and the second note's by a blank, which is what
    // decides whether the text may stand on the record line.
    note(p, QStringLiteral("@home: a@b.org"));
    note(p, QStringLiteral("@ the office"));
    ManagedObject* source = insert("Source");
    set(source, "title", QStringLiteral("Parish @ office"));
    cite(p, source);

    const QStringList lines = exportLines();
    // A note record's text starts on its own line: readers show that line first. An "@" before a
    // blank would end the record's identifier for strict readers: that text starts below.
    EXPECT_TRUE(lines.contains(QStringLiteral("0 @N0@ NOTE @@home: a@@b.org"))) << lines.join(u'|').toStdString();
    // The exact line without any text, so the record must have moved its whole text to the line
    // below.
    const qsizetype below = lines.indexOf(QStringLiteral("0 @N1@ NOTE"));
    ASSERT_GE(below, 0) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.value(below + 1), QStringLiteral("1 CONC @@ the office"));
    EXPECT_TRUE(lines.contains(QStringLiteral("1 TITL Parish @@ office")));
    // Pointers stay as they are.
    EXPECT_TRUE(lines.contains(QStringLiteral("1 SOUR @S0@")));

    ManagedObjectContext* back = readBack(m_lastPath);
    ASSERT_TRUE(back);
    QStringList notes;
    for (const ManagedObject* n : all(back, QStringLiteral("Note")))
        notes << text(n, "text");
    // A blank sorts before letters, so "@ the office" comes first whatever order the notes are
    // fetched in.
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("@ the office"), QStringLiteral("@home: a@b.org")}));
    const auto sources = all(back, QStringLiteral("Source"));
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(text(sources.front(), "title"), QStringLiteral("Parish @ office"));
}

TEST_F(GedcomExport, FamiliesChildrenAndPartialExports)
{
    ManagedObject* father = person(QStringLiteral("Hans"), QStringLiteral("Roth"));
    ManagedObject* mother = person(QStringLiteral("Grete"), QStringLiteral("Roth"), true);
    ManagedObject* child = person(QStringLiteral("Kurt"), QStringLiteral("Roth"));
    ManagedObject* stepchild = person(QStringLiteral("Lena"), QStringLiteral("Weiss"), true);
    ManagedObject* f = family(father, mother);
    event(f, "FamilyEvent", Marriage, QStringLiteral("1920"));
    addChild(f, child);
    // The third argument is the kind of relation; 2 is the one that leaves as "Step". The other
    // child uses the default, for which no pedigree line is written.
    addChild(f, stepchild, 2);
    ManagedObject* source = insert("Source");
    set(source, "title", QStringLiteral("Church book"));
    cite(f, source);
    note(mother, QStringLiteral("Mother's note"));
    ManagedObject* unrelated = insert("Source");
    set(unrelated, "title", QStringLiteral("Unrelated"));

    // All persons: every member linked, the step child marked.
    QStringList lines = exportLines();
    QStringList fam = record(lines, QStringLiteral("0 @F0@ FAM"));
    EXPECT_TRUE(fam.contains(QStringLiteral("1 MARR")));
    EXPECT_TRUE(fam.contains(QStringLiteral("1 HUSB @I0@")));
    EXPECT_TRUE(fam.contains(QStringLiteral("1 WIFE @I1@")));
    EXPECT_EQ(fam.filter(QStringLiteral("CHIL")).size(), 2);
    // The pedigree goes with the child's own link to the family, and under CHIL as well.
    EXPECT_EQ(fam.filter(QStringLiteral("PEDI")), QStringList{QStringLiteral("2 PEDI Step")});
    EXPECT_TRUE(fam.join(u'|').contains(QLatin1String("1 CHIL @I3@|2 PEDI Step")));
    EXPECT_TRUE(record(lines, QStringLiteral("0 @I2@ INDI")).contains(QStringLiteral("1 FAMC @F0@")));
    // The person's own link says the same with the program's own tag and in lower case, directly
    // below FAMC and as the last line of the record.
    EXPECT_TRUE(record(lines, QStringLiteral("0 @I3@ INDI")).join(u'|').endsWith(QLatin1String("1 FAMC @F0@|2 _PEDI step")));
    EXPECT_FALSE(m_lastText.contains(QLatin1String("Unrelated")));   // only cited sources without useAllSources

    // A partial export of the mother alone: the family is there, with nobody else in it.
    lines = exportLines([mother](GedcomExporter& e) { e.setPersonsArray({mother}); });
    fam = record(lines, QStringLiteral("0 @F0@ FAM"));
    EXPECT_TRUE(fam.contains(QStringLiteral("1 WIFE @I0@")));
    // Leaving the others out means leaving their pointers out too; a HUSB or CHIL line would name
    // a record that the file does not have.
    EXPECT_TRUE(fam.filter(QRegularExpression(QStringLiteral("HUSB|CHIL"))).isEmpty());
    EXPECT_EQ(lines.filter(QStringLiteral(" INDI")).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("0 @S0@ SOUR")));
    EXPECT_TRUE(lines.contains(QStringLiteral("0 @N0@ NOTE Mother's note")));
    EXPECT_TRUE(danglingPointers(m_lastText).isEmpty()) << danglingPointers(m_lastText).join(u' ').toStdString();

    // Only this choice brings in the source that nothing cites, which the first export left out.
    lines = exportLines([](GedcomExporter& e) { e.useAllSources(); });
    EXPECT_TRUE(m_lastText.contains(QLatin1String("1 TITL Unrelated")));
}

// Children are listed by birth, those without one first, whether the records come from memory or
// from the store's keys, and in a partial export as well.
// Children leave in the order the family keeps them, whatever their births say: the order a file
// gave or the user entered is the one another program and the next import see.
TEST_F(GedcomExport, ChildrenKeepTheirOrder)
{
    ManagedObject* father = person(QStringLiteral("Hans"), QStringLiteral("Roth"));
    ManagedObject* mother = person(QStringLiteral("Grete"), QStringLiteral("Roth"), true);
    ManagedObject* f = family(father, mother);
    QList<ManagedObject*> children;
    // Births out of order and one missing: sorting by date would put the third child ahead of the
    // first, so the identifiers can run from I2 to I5 only when the family's own order is kept.
    for (const char* born : {"5 MAY 1905", "", "1 JAN 1901", "3 MAR 1903"}) {
        ManagedObject* child = person(QStringLiteral("Child"), QStringLiteral("Roth"));
        if (*born)
            event(child, "PersonEvent", Birth, QString::fromLatin1(born));
        addChild(f, child);
        children << child;
    }
    // The chosen persons are numbered as they stand in this list, the child before the father, so
    // identifiers and family roles do not run in parallel.
    const QList<ManagedObject*> chosen{children[0], father, children[2]};
    // The first pass exports records that exist only in memory, the second the same ones after
    // saving; both must give the same lines.
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        if (saved) {
            ASSERT_TRUE(m_context->save());
        }
        // Persons: father I0, mother I1, then the children I2 (1905), I3 (none), I4 (1901), I5 (1903).
        QString fam = record(exportLines(), QStringLiteral("0 @F0@ FAM")).filter(QStringLiteral("CHIL")).join(u'|');
        EXPECT_EQ(fam, QStringLiteral("1 CHIL @I2@|1 CHIL @I3@|1 CHIL @I4@|1 CHIL @I5@"));
        // Only the 1905 child (I0), the father (I1) and the 1901 child (I2).
        fam = record(exportLines([&chosen](GedcomExporter& e) { e.setPersonsArray(chosen); }), QStringLiteral("0 @F0@ FAM"))
                  .join(u'|');
        // HUSB is followed at once by the children, so neither the mother nor a child outside the
        // selection has left a line between them.
        EXPECT_TRUE(fam.contains(QLatin1String("1 HUSB @I1@|1 CHIL @I0@|1 CHIL @I2@")))
            << fam.toStdString();
    }
}

// Where GEDCOM 5.5.1 puts what older writers put elsewhere: contacts in an address structure, a
// source's date and agency in its DATA block.
TEST_F(GedcomExport, ContactsAndSourceDatesTakeTheirGedcom551Places)
{
    ManagedObject* eva = person(QStringLiteral("Eva"), QStringLiteral("Roth"), true);
    ManagedObject* mail = insert("PersonFact");
    mail->setToOne(eva, QStringLiteral("person"));
    set(mail, "type", PersonFact::factTypeForKey(QStringLiteral("_PersonFact_Email")));
    set(mail, "value", QStringLiteral("eva@example.org"));
    ManagedObject* source = insert("Source");
    set(source, "title", QStringLiteral("Register"));
    set(source, "date", QStringLiteral("1850"));
    set(source, "agency", QStringLiteral("Archive"));
    // The source is cited by the fact and not by the person, so its pointer has to appear inside
    // the fact's block.
    cite(mail, source, 2);

    const QStringList lines = exportLines();
    const QStringList indi = record(lines, QStringLiteral("0 @I0@ INDI"));
    // The address becomes a RESI block without a value of its own. Its citation therefore sits at
    // level 2 with QUAY at level 3, one deeper than a citation of the person, and the sign in the
    // address is doubled as in other values.
    EXPECT_TRUE(indi.join(u'|').contains(QLatin1String("1 RESI|2 EMAIL eva@@example.org|2 SOUR @S0@|3 QUAY 2")))
        << indi.join(u'|').toStdString();
    EXPECT_EQ(record(lines, QStringLiteral("0 @S0@ SOUR")).mid(1),
              (QStringList{QStringLiteral("1 TITL Register"), QStringLiteral("1 DATA"), QStringLiteral("2 EVEN EVEN"),
                           QStringLiteral("3 DATE 1850"), QStringLiteral("2 AGNC Archive")}));
}

TEST_F(GedcomExport, KindsWithoutAGedcom551TagAreGenericOnesWithAType)
{
    ManagedObject* p = person(QStringLiteral("Max"), QStringLiteral("Alt"));
    // The key has to be passed with its double l; the type it leads to is the one written as
    // "Military Service".
    ManagedObject* served = event(p, "PersonEvent", PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_MillitaryService")));
    set(served, "userDescription", QStringLiteral("Navy"));
    ManagedObject* height = insert("PersonFact");
    height->setToOne(p, QStringLiteral("person"));
    set(height, "type", PersonFact::factTypeForKey(QStringLiteral("_PersonFact_Height")));
    set(height, "value", QStringLiteral("180 cm"));
    // A birth has a tag of its own and serves as the contrast: it must not turn into a generic
    // event.
    event(p, "PersonEvent", Birth, QStringLiteral("1890"));

    const QString indi = record(exportLines(), QStringLiteral("0 @I0@ INDI")).join(u'|');
    // The user's description becomes the value of the generic tag and the name of the kind goes
    // into TYPE; a fact does the same with its value.
    EXPECT_TRUE(indi.contains(QLatin1String("1 EVEN Navy|2 TYPE Military Service"))) << indi.toStdString();
    EXPECT_TRUE(indi.contains(QLatin1String("1 FACT 180 cm|2 TYPE Height"))) << indi.toStdString();
    EXPECT_TRUE(indi.contains(QLatin1String("1 BIRT|2 DATE 1890"))) << indi.toStdString();
}

TEST_F(GedcomExport, HiddenLivingPersonsKeepOnlyTheirOutline)
{
    ManagedObject* living = person(QStringLiteral("Lea"), QStringLiteral("Jung"), true);
    // The year is counted back from today, so the person stays thirty years old and counts as
    // living whenever the test runs.
    event(living, "PersonEvent", Birth, QString::number(QDate::currentDate().year() - 30));
    ManagedObject* phone = insert("PersonFact");
    phone->setToOne(living, QStringLiteral("person"));
    set(phone, "type", Phone);
    set(phone, "value", QStringLiteral("555-1234"));
    note(living, QStringLiteral("private"));
    ManagedObject* source = insert("Source");
    set(source, "title", QStringLiteral("Census"));
    cite(living, source);
    ManagedObject* dead = person(QStringLiteral("Max"), QStringLiteral("Alt"));
    event(dead, "PersonEvent", Death, QStringLiteral("1900"));
    family(dead, living);

    QStringList lines = exportLines();
    // First an export without hiding: it proves that the phone number would be written, so its
    // absence below comes from the setting.
    EXPECT_TRUE(m_lastText.contains(QLatin1String("1 RESI\r\n2 PHON 555-1234")));
    lines = exportLines([](GedcomExporter& e) { e.setHideLivingPersonDetails(true); });
    const QStringList lea = record(lines, QStringLiteral("0 @I0@ INDI"));
    // Name, sex, citation and family link stay; birth, phone and the pointer to the note go. The
    // whole record is compared, so any other detail that slipped through would fail here.
    EXPECT_EQ(lea, (QStringList{QStringLiteral("0 @I0@ INDI"), QStringLiteral("1 NAME Lea /Jung/"), QStringLiteral("2 GIVN Lea"),
                                QStringLiteral("2 SURN Jung"), QStringLiteral("1 SEX F"), QStringLiteral("1 SOUR @S0@"),
                                QStringLiteral("2 QUAY 0"), QStringLiteral("1 FAMS @F0@")}));
    // Searched in the whole file, because the note has a record of its own and dropping only the
    // pointer would still give its text away.
    EXPECT_FALSE(m_lastText.contains(QLatin1String("private")));
    EXPECT_TRUE(record(lines, QStringLiteral("0 @I1@ INDI")).contains(QStringLiteral("1 DEAT")));
    EXPECT_TRUE(danglingPointers(m_lastText).isEmpty());

    // A dead person marked private is withheld alike, and says so.
    set(dead, "isPrivate", true);
    lines = exportLines([](GedcomExporter& e) { e.setHideLivingPersonDetails(true); });
    // The filter asks for both tags and expects one line, so the restriction has to appear and the
    // death has to disappear.
    EXPECT_EQ(record(lines, QStringLiteral("0 @I1@ INDI")).filter(QRegularExpression(QStringLiteral("^1 (DEAT|RESN)"))),
              QStringList{QStringLiteral("1 RESN privacy")});
}

TEST_F(GedcomExport, MediaRecordsFilesAndLateSources)
{
    ManagedObject* p = person(QStringLiteral("Bild"), QStringLiteral("Haber"));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        // The inner block ends the buffer's life before the bytes it wrote are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    ManagedObject* picture = insert("MediaPicture");
    set(picture, "title", QStringLiteral("Portrait"));
    set(picture, "pictureFileIdentifier", m_controller->addFileWithData(png, QStringLiteral("png"), 0));
    ManagedObject* web = insert("MediaURL");
    set(web, "url", QStringLiteral("https://example.org/record"));
    ManagedObject* relation = link(p, picture, 0);
    // The region belongs to the link between person and picture and not to the picture, which is
    // why RECT stands below the person's pointer and not in the media record.
    ManagedObject* region = insert("MediaRelationAssignmentPicture");
    region->setToOne(relation, QStringLiteral("mediaRelation"));
    set(region, "rectString", QStringLiteral("{{1, 2}, {3, 4}}"));
    link(p, web, 1);
    // A source cited only by a media object still gets its record.
    ManagedObject* late = insert("Source");
    set(late, "title", QStringLiteral("Archive of pictures"));
    cite(web, late);

    QStringList lines = exportLines();
    const QStringList indi = record(lines, QStringLiteral("0 @I0@ INDI"));
    EXPECT_TRUE(indi.join(u'|').contains(QLatin1String("1 OBJE @O0@|2 RECT {{1, 2}, {3, 4}}|1 OBJE @O1@")));
    // The picture is stored as PNG, but the default mode writes JPEG and names the file and its
    // FORM accordingly. The path is relative to the GEDCOM file, and the folder takes the file's
    // base name followed by " Media".
    EXPECT_EQ(record(lines, QStringLiteral("0 @O0@ OBJE")).mid(1, 3),
              (QStringList{QStringLiteral("1 FILE lines Media/0.jpg"), QStringLiteral("2 FORM jpg"), QStringLiteral("2 TITL Portrait")}));
    EXPECT_EQ(record(lines, QStringLiteral("0 @O1@ OBJE")).mid(1, 5),
              (QStringList{QStringLiteral("1 FILE https://example.org/record"), QStringLiteral("2 FORM URL"),
                           QStringLiteral("1 FORM URL"), QStringLiteral("1 SOUR @S0@"), QStringLiteral("2 QUAY 0")}));
    EXPECT_TRUE(record(lines, QStringLiteral("0 @S0@ SOUR")).contains(QStringLiteral("1 TITL Archive of pictures")));
    EXPECT_TRUE(danglingPointers(m_lastText).isEmpty());
    const QString folder = m_dir.filePath(QStringLiteral("lines Media"));
    QImage written(folder + QStringLiteral("/0.jpg"));
    // A missing or unreadable file would load as a null image of size 0 by 0, so this checks
    // existence and content at once.
    EXPECT_EQ(written.size(), QSize(8, 6));

    // PNG mode names the file so; without pictures neither record, pointer nor folder remain.
    QDir(folder).removeRecursively();
    lines = exportLines([](GedcomExporter& e) { e.setMediaPictureExportMode(0); });
    EXPECT_TRUE(lines.contains(QStringLiteral("1 FILE lines Media/0.png")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/0.png")));
    // Cleared so that the missing folder below shows that the next export makes none, and not
    // merely that nobody looked.
    QDir(folder).removeRecursively();
    lines = exportLines([](GedcomExporter& e) { e.setMediaPictureExportMode(2); });
    EXPECT_FALSE(m_lastText.contains(QLatin1String("@O0@")));
    // The web address keeps its number although the picture before it is left out; numbers are not
    // closed up.
    EXPECT_TRUE(lines.contains(QStringLiteral("0 @O1@ OBJE")));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(danglingPointers(m_lastText).isEmpty());
}

// Media that no record shows belong to the whole database: exported with it, their files beside
// the GEDCOM file where its FILE lines lead, and read back; a partial export leaves them out.
TEST_F(GedcomExport, UnlinkedMediaLeaveWithTheWholeDatabase)
{
    person(QStringLiteral("Ann"), QStringLiteral("Lee"));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    ManagedObject* picture = insert("MediaPicture");
    set(picture, "title", QStringLiteral("Loose picture"));
    set(picture, "pictureFileIdentifier", m_controller->addFileWithData(png, QStringLiteral("png"), 0));
    ManagedObject* web = insert("MediaURL");
    set(web, "url", QStringLiteral("https://example.org/loose"));

    QStringList lines = exportLines([](GedcomExporter& e) { e.useAllSources(); });
    expectLinesInOrder(lines, {QStringLiteral("0 @O0@ OBJE"), QStringLiteral("0 @O1@ OBJE")});
    // The digit is left open because the test does not depend on which number the picture's file
    // gets.
    const QStringList files = lines.filter(QRegularExpression(QStringLiteral("^1 FILE lines Media/\\d\\.jpg$")));
    ASSERT_EQ(files.size(), 1) << lines.join(u'|').toStdString();
    // The first seven characters are "1 FILE "; what remains is a path relative to the folder of
    // the export.
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(files.front().mid(7))));
    EXPECT_TRUE(lines.contains(QStringLiteral("1 FILE https://example.org/loose")));
    ManagedObjectContext* back = readBack(m_lastPath);
    ASSERT_TRUE(back);
    ASSERT_EQ(all(back, QStringLiteral("MediaPicture")).size(), 1);
    EXPECT_EQ(text(all(back, QStringLiteral("MediaPicture")).front(), "title"), QStringLiteral("Loose picture"));
    ASSERT_EQ(all(back, QStringLiteral("MediaURL")).size(), 1);
    EXPECT_EQ(text(all(back, QStringLiteral("MediaURL")).front(), "url"), QStringLiteral("https://example.org/loose"));

    // Every person is in this list, and it still counts as a selection: naming persons at all is
    // what leaves the unlinked media out.
    lines = exportLines([this](GedcomExporter& e) { e.setPersonsArray(all(m_context, QStringLiteral("Person"))); });
    EXPECT_FALSE(m_lastText.contains(QLatin1String("OBJE")));
}

TEST_F(GedcomExport, ChangeDatesUseEnglishMonthsAndLocalTime)
{
    ManagedObject* p = person(QStringLiteral("C"), QStringLiteral("D"));
    set(p, "changeDate", QDateTime(QDate(2021, 3, 5), QTime(14, 7, 9), Qt::UTC));
    set(p, "creationDate", QDateTime(QDate(2020, 12, 24), QTime(8, 0, 0), Qt::UTC));
    const QLocale saved;
    // German abbreviates March and December differently from English, so month names taken from
    // the locale would not match MAR and DEC.
    QLocale::setDefault(QLocale(QLocale::German));
    const QStringList lines = exportLines();
    QLocale::setDefault(saved);
    // The expected clock times equal the stored UTC ones, so the test needs a local zone without
    // an offset on these two days.
    EXPECT_TRUE(record(lines, QStringLiteral("0 @I0@ INDI")).join(u'|').contains(
        QLatin1String("1 CHAN|2 DATE 05 MAR 2021|3 TIME 14:07:09|1 CREA|2 DATE 24 DEC 2020|3 TIME 08:00:00")));
}

// Stamps before 1970, on a day's last millisecond and beyond the four-digit years.
TEST_F(GedcomExport, ChangeDatesFarFromToday)
{
    // The second row lies one millisecond before 1970, a count of -1: cutting it towards zero
    // would give 1 JAN 1970, so seconds must be rounded down. 1600 and 2000 have a 29 February
    // because they divide by 400. The last row needs five digits for its year.
    const ChangeStampRow rows[] = {
        {QDateTime(QDate(1850, 1, 1), QTime(23, 59, 59), Qt::UTC), "2 DATE 01 JAN 1850|3 TIME 23:59:59"},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), "2 DATE 31 DEC 1969|3 TIME 23:59:59"},
        {QDateTime(QDate(1600, 2, 29), QTime(6, 5, 4), Qt::UTC), "2 DATE 29 FEB 1600|3 TIME 06:05:04"},
        {QDateTime(QDate(2000, 2, 29), QTime(0, 0, 0), Qt::UTC), "2 DATE 29 FEB 2000|3 TIME 00:00:00"},
        {QDateTime(QDate(12000, 3, 1), QTime(12, 0, 0), Qt::UTC), "2 DATE 01 MAR 12000|3 TIME 12:00:00"},
    };
    expectChangeStamps(rows, "UTC");
}

// Local time across a change to summer time: each stamp in the offset of its own moment.
TEST_F(GedcomExport, ChangeDatesFollowTheLocalZoneAcrossItsTransitions)
{
    // Without the zone's file the local times below could not be computed, so the test is skipped
    // there and does not fail.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")))
        GTEST_SKIP() << "no time zone data";
    // Berlin changes at 01:00 UTC on both days. In spring 00:59:59 is one hour ahead and gives
    // 01:59:59, while one second later the offset is two hours and gives 03:00:00. In autumn 00:30
    // with two hours and 01:30 with one both read 02:30. The rows of 28 March need both offsets,
    // so one offset for a whole day would not do. 23:30 on the last evening moves into the next
    // year.
    const ChangeStampRow rows[] = {
        {QDateTime(QDate(2021, 3, 28), QTime(0, 59, 59), Qt::UTC), "2 DATE 28 MAR 2021|3 TIME 01:59:59"},
        {QDateTime(QDate(2021, 3, 28), QTime(1, 0, 0), Qt::UTC), "2 DATE 28 MAR 2021|3 TIME 03:00:00"},
        {QDateTime(QDate(2021, 10, 31), QTime(0, 30, 0), Qt::UTC), "2 DATE 31 OCT 2021|3 TIME 02:30:00"},
        {QDateTime(QDate(2021, 10, 31), QTime(1, 30, 0), Qt::UTC), "2 DATE 31 OCT 2021|3 TIME 02:30:00"},
        {QDateTime(QDate(2021, 12, 31), QTime(23, 30, 0), Qt::UTC), "2 DATE 01 JAN 2022|3 TIME 00:30:00"},
        {QDateTime(QDate(2021, 3, 28), QTime(0, 0, 0), Qt::UTC), "2 DATE 28 MAR 2021|3 TIME 01:00:00"},
    };
    expectChangeStamps(rows, "Europe/Berlin");
}

// An export of a database that is partly loaded and partly changed: saved records nobody looked
// at come from the store, changed, new and deleted ones as they stand in memory.
TEST_F(GedcomExport, SavedRecordsAreExportedWithTheUnsavedChanges)
{
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    ManagedObject* karl = person(QStringLiteral("Karl"), QStringLiteral("Roth"));
    ManagedObject* kurt = person(QStringLiteral("Kurt"), QStringLiteral("Roth"));
    event(anna, "PersonEvent", Birth, QStringLiteral("1900"));
    event(karl, "PersonEvent", Birth, QStringLiteral("1901"));
    // The key is kept because reset() drops the loaded records; after it the test finds records
    // only by fetching them and no longer uses the earlier pointers.
    const qint64 death = event(karl, "PersonEvent", Death, QStringLiteral("1970"))->primaryKey();
    ManagedObject* f = family(karl, anna);
    event(f, "FamilyEvent", Marriage, QStringLiteral("1925"));
    addChild(f, kurt);
    ASSERT_TRUE(m_context->save());
    m_context->reset();

    // The persons loaded, their events and families not; then changes that are not saved.
    FetchRequest persons(QStringLiteral("Person"));
    // Makes the fetch load the persons' values at once, so that they are in memory while their
    // relations are not.
    persons.setReturnsObjectsAsFaults(false);
    const QList<ManagedObject*> loaded = m_context->executeFetchRequest(persons);
    // The test goes on by position and takes the first person for Anna, who was inserted first.
    ASSERT_EQ(loaded.size(), 3);
    set(loaded[0], "firstName", QStringLiteral("Annabel"));
    for (ManagedObject* e : all(m_context, QStringLiteral("PersonEvent")))
        if (e->primaryKey() == death)
            m_context->deleteObject(e);
    event(person(QStringLiteral("Neu"), QStringLiteral("Roth")), "PersonEvent", Birth, QStringLiteral("2000"));

    const QStringList lines = exportLines();
    const QString annabel = record(lines, QStringLiteral("0 @I0@ INDI")).join(u'|');
    EXPECT_TRUE(annabel.contains(QLatin1String("1 NAME Annabel /Berg/|2 GIVN Annabel|"))) << annabel.toStdString();
    EXPECT_TRUE(annabel.contains(QLatin1String("1 BIRT|2 DATE 1900|"))) << annabel.toStdString();
    EXPECT_TRUE(annabel.contains(QLatin1String("1 FAMS @F0@"))) << annabel.toStdString();
    const QString karlRecord = record(lines, QStringLiteral("0 @I1@ INDI")).join(u'|');
    EXPECT_TRUE(karlRecord.contains(QLatin1String("1 BIRT|2 DATE 1901|"))) << karlRecord.toStdString();
    // The deletion exists only in memory and the store still has the event, so a death line here
    // would mean that the stored state was taken for a changed record.
    EXPECT_FALSE(karlRecord.contains(QLatin1String("DEAT"))) << karlRecord.toStdString();
    EXPECT_TRUE(record(lines, QStringLiteral("0 @I2@ INDI")).contains(QStringLiteral("1 FAMC @F0@")));
    EXPECT_TRUE(record(lines, QStringLiteral("0 @I3@ INDI")).join(u'|').contains(QLatin1String("1 NAME Neu /Roth/|")));
    EXPECT_TRUE(record(lines, QStringLiteral("0 @I3@ INDI")).join(u'|').contains(QLatin1String("1 BIRT|2 DATE 2000"))) << m_lastText.toStdString();
    const QString fam = record(lines, QStringLiteral("0 @F0@ FAM")).join(u'|');
    EXPECT_TRUE(fam.contains(QLatin1String("1 MARR|2 DATE 1925|"))) << fam.toStdString();
    // Husband, wife and child come from the saved family; their identifiers must fit the persons
    // as numbered above, where the wife is @I0@.
    EXPECT_TRUE(fam.contains(QLatin1String("1 HUSB @I1@|1 WIFE @I0@|1 CHIL @I2@"))) << fam.toStdString();
}

// A saved database is read from the store's keys and written to the file as the text grows; the
// file is the one the records loaded in memory give (an unsaved record that is not exported makes
// the exporter load them), also in UTF-16 with its byte-order mark once and a text of several MB.
TEST_F(GedcomExport, SavedDatabasesReadFromKeysGiveTheSameFile)
{
    QList<ManagedObject*> people;
    for (int i = 0; i < 30; ++i) {
        ManagedObject* p = person(QStringLiteral("Given%1").arg(i), QStringLiteral("Ämter"), i % 2);
        event(p, "PersonEvent", Birth, QStringLiteral("%1 MAR 1850").arg(1 + i));
        people << p;
    }
    ManagedObject* source = insert("Source");
    set(source, "title", QStringLiteral("Register"));
    // Three persons at a time make ten families: the first two are the couple, the third the child
    // with a citation of its own.
    for (int i = 0; i + 2 < people.size(); i += 3) {
        ManagedObject* f = family(people[i], people[i + 1]);
        event(f, "FamilyEvent", Marriage, QStringLiteral("1870"));
        addChild(f, people[i + 2]);
        cite(people[i + 2], source, 2, QStringLiteral("p. %1").arg(i));
    }
    QString longText;
    // More than five million characters, far beyond what one write of the growing text would hold
    // back, so the parts have to join without a gap.
    while (longText.size() < (5 << 20))
        longText += QStringLiteral("Zeile mit Ümlaut und mehr Text ");
    note(people[4], longText);
    ASSERT_TRUE(m_context->save());
    // After this nothing is loaded, so the first export in the loop starts from the store.
    m_context->reset();

    for (const quint64 encoding : {quint64(GedcomExporter::EncodingUTF8), quint64(GedcomExporter::EncodingUTF16)}) {
        SCOPED_TRACE(encoding);
        auto configure = [encoding](GedcomExporter& e) { e.setEncoding(encoding); };
        const QByteArray fromKeys = exportBytes(QStringLiteral("keys.ged"), configure);
        ManagedObject* todo = m_context->insertNewObjectForEntityForName(QStringLiteral("ToDo"));
        const QByteArray loaded = exportBytes(QStringLiteral("loaded.ged"), configure);
        // Removed and saved, so that the next round of the loop starts again without unsaved
        // records.
        m_context->deleteObject(todo);
        ASSERT_TRUE(m_context->save());
        EXPECT_GT(fromKeys.size(), 5 << 20);
        // Compared as a condition on purpose of size: EXPECT_EQ would print both texts of several
        // megabytes when they differ.
        EXPECT_TRUE(fromKeys == loaded);
        if (encoding == GedcomExporter::EncodingUTF16) {
            const char16_t bom = 0xFEFF;
            ASSERT_EQ(fromKeys.left(2), QByteArray(reinterpret_cast<const char*>(&bom), 2));
            const QString decoded =
                QString::fromUtf16(reinterpret_cast<const char16_t*>(fromKeys.constData()) + 1, fromKeys.size() / 2 - 1);
            // The mark at the start is already skipped, so any found here would have been written
            // again with a later part of the text.
            EXPECT_FALSE(decoded.contains(QChar(0xFEFF)));
            EXPECT_TRUE(decoded.endsWith(QStringLiteral("0 TRLR\r\n")));
            EXPECT_TRUE(decoded.contains(QStringLiteral("1 NAME Given4 /Ämter/\r\n")));
            // The same text as the UTF-8 file but for the character set it names and where long
            // texts are cut: lines are measured in the bytes of the file's own set.
            const auto joined = [](QString text) { return text.remove(QStringLiteral("\r\n1 CONC ")); };
            QString asUtf8 = decoded;
            asUtf8.replace(QStringLiteral("1 CHAR UNICODE\r\n"), QStringLiteral("1 CHAR UTF-8\r\n"));
            // Two differences are levelled before comparing: the CHAR line is replaced, and the
            // CONC joints are removed on both sides. Only level 1 joints matter, since the long
            // text is a note record.
            EXPECT_TRUE(joined(asUtf8) == joined(QString::fromUtf8(exportBytes(QStringLiteral("utf8.ged")))));
        }
    }
}

// Records whose store keys lie far apart (a database that grew over many years, or took over a
// copy's keys) are linked as those with neighbouring keys.
TEST_F(GedcomExport, RecordsWithKeysFarApartAreLinkedAlike)
{
    ManagedObject* hans = person(QStringLiteral("Hans"), QStringLiteral("Roth"));
    ManagedObject* kurt = person(QStringLiteral("Kurt"), QStringLiteral("Roth"));
    // Setting the next key is a function of the SQLite store; the cast gives null for another kind
    // of store and the next line ends the test then.
    auto* store = dynamic_cast<SQLiteStore*>(m_context->persistentStoreCoordinator()->firstPersistentStore());
    ASSERT_TRUE(store);
    // The shift is done on a 64-bit value, since a plain int cannot hold it. The two persons above
    // keep their small keys, and those inserted from here on get keys above a trillion.
    store->continuePrimaryKeysFrom(qint64(1) << 40);
    ManagedObject* grete = person(QStringLiteral("Grete"), QStringLiteral("Roth"), true);
    // These two checks make sure that the gap really exists; without it the test would pass and
    // prove nothing.
    ASSERT_GE(grete->primaryKey(), qint64(1) << 40);
    ASSERT_LT(kurt->primaryKey(), qint64(1) << 20);
    event(grete, "PersonEvent", Birth, QStringLiteral("1902"));
    event(hans, "PersonEvent", Birth, QStringLiteral("1900"));
    ManagedObject* f = family(hans, grete);
    addChild(f, kurt);
    addChild(f, person(QStringLiteral("Lena"), QStringLiteral("Roth"), true));
    note(grete, QStringLiteral("Far note"));

    for (bool saved : {false, true}) {
        if (saved) {
            ASSERT_TRUE(m_context->save());
        }
        const QStringList lines = exportLines();
        // Identifiers follow the order of insertion and not the distance of the keys: Hans 0, Kurt
        // 1, Grete 2, Lena 3. The couple and the children each join a record from before the gap
        // with one from after it.
        EXPECT_TRUE(record(lines, QStringLiteral("0 @F0@ FAM")).join(u'|').contains(
            QLatin1String("1 HUSB @I0@|1 WIFE @I2@|1 CHIL @I1@|1 CHIL @I3@")))
            << m_lastText.toStdString();
        const QString greteRecord = record(lines, QStringLiteral("0 @I2@ INDI")).join(u'|');
        EXPECT_TRUE(greteRecord.contains(QLatin1String("1 BIRT|2 DATE 1902|"))) << greteRecord.toStdString();
        EXPECT_TRUE(greteRecord.contains(QLatin1String("1 NOTE @N0@"))) << greteRecord.toStdString();
        EXPECT_TRUE(greteRecord.contains(QLatin1String("1 FAMS @F0@"))) << greteRecord.toStdString();
        EXPECT_TRUE(record(lines, QStringLiteral("0 @I0@ INDI")).join(u'|').contains(QLatin1String("1 BIRT|2 DATE 1900|")));
        for (const char* child : {"0 @I1@ INDI", "0 @I3@ INDI"})
            EXPECT_TRUE(record(lines, QLatin1String(child)).contains(QStringLiteral("1 FAMC @F0@"))) << child;
        EXPECT_TRUE(danglingPointers(m_lastText).isEmpty());
    }
}

TEST_F(GedcomExport, UnwritablePathIsReported)
{
    person(QStringLiteral("E"), QStringLiteral("F"));
    // A missing folder.
    GedcomExporter missing(m_dir.filePath(QStringLiteral("no/such/folder/x.ged")), m_context);
    // exportGedcom() returns an error or nothing, so a true value means failure here, and the
    // ASSERT_FALSE in other tests means success.
    const auto error = missing.exportGedcom();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), GedcomExporter::FileNotWritable);
    EXPECT_FALSE(error->localizedDescription().isEmpty());
}

// A link under the chosen name (planted in a shared folder) is replaced, never the file it leads to.
TEST_F(GedcomExport, ExportToALinkReplacesTheLinkNotItsTarget)
{
    person(QStringLiteral("E"), QStringLiteral("F"));
    const QString victim = m_dir.filePath(QStringLiteral("thesis.odt"));
    {
        // The block closes the file, so its content is on disk before the export runs.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("years of work");
    }
    const QString link = m_dir.filePath(QStringLiteral("tree.ged"));
    ASSERT_TRUE(QFile::link(victim, link));
    GedcomExporter exporter(link, m_context);
    ASSERT_FALSE(exporter.exportGedcom());
    // isSymLink() looks at the name itself and does not follow it; false means that a regular file
    // now stands where the link was.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    QFile exported(link);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(exported.readAll().contains("0 TRLR"));
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // An export that opened the chosen name for writing would have followed the link and put the
    // tree into this file.
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));
}

TEST_F(GedcomExport, FailedWriteLeavesTheEarlierFile)
{
    person(QStringLiteral("E"), QStringLiteral("F"));
    const QString locked = m_dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString target = locked + QStringLiteral("/tree.ged");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    // A privileged user can write in spite of the mode, and the export would then succeed. The
    // mode is put back before the test is skipped, so that the temporary folder can be removed.
    if (QFileInfo(locked).isWritable()) {
        ::chmod(QFile::encodeName(locked).constData(), 0755);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    GedcomExporter blocked(target, m_context);
    // Only the folder is locked and the old file stays writable, so an export that wrote straight
    // into it would succeed and lose the old content. The folder is unlocked before the checks, so
    // that a failing one does not leave it locked.
    const auto error = blocked.exportGedcom();
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    ASSERT_TRUE(error);
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old content"));
}

TEST_F(GedcomExport, MediaWriteFailureIsReported)
{
    ManagedObject* p = person(QStringLiteral("G"), QStringLiteral("H"));
    ManagedObject* audio = insert("MediaAudio");
    set(audio, "audioFileIdentifier", m_controller->addFileWithData(QByteArray("RIFF"), QStringLiteral("wav"), 1));
    link(p, audio);
    // A plain file where the media folder belongs.
    QFile blocker(m_dir.filePath(QStringLiteral("tree Media")));
    // Opening it for writing creates the empty file, whose name is the media folder's for
    // "tree.ged". A folder cannot be made under a name that is taken.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    GedcomExporter exporter(m_dir.filePath(QStringLiteral("tree.ged")), m_context);
    const auto error = exporter.exportGedcom();
    ASSERT_TRUE(error);
    // The code differs from that of an unwritable GEDCOM file, so a caller can tell that only the
    // media are lacking.
    EXPECT_EQ(error->code(), GedcomExporter::MediaNotWritable);
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("tree.ged"))));   // the GEDCOM itself is written
}

TEST_F(GedcomExport, WebSiteCopyLivesInThePrivateTemporaryFolder)
{
    person(QStringLiteral("I"), QStringLiteral("J"));
    QString folder;
    ASSERT_FALSE(GedcomExporter::exportTreeForWebSite(m_context, true, &folder));
    // The caller passes no path and learns the folder through the last argument; the file in it
    // has a fixed name.
    EXPECT_TRUE(Paths::isInside(folder, Paths::privateTemporaryFolder()));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Tree.ged")));
    QString second;
    ASSERT_FALSE(GedcomExporter::exportTreeForWebSite(m_context, true, &second));
    // Since the file name is fixed, each call needs a folder of its own, or a second export would
    // replace the first.
    EXPECT_NE(folder, second);
}

} // namespace
