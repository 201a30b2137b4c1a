/*
 * Feeds byte arrays and shared GEDCOM files to GedcomImporter::generateDocumentString and checks
 * the encoding name it reports and the text it returns. The made-up inputs come from ged(), some
 * of them passed on through utf16(), and buildLineTree turns the decoded text into nested lines
 * for reading values back. The shared files go through decodeFile and are compared with one
 * another as lists of lines; tests that need them skip when the first one is absent.
 */
#include "gedcom/GedcomImporter.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Splits each UTF-16 code unit by hand, so the result does not depend on the host's byte order:
// U+00E9 becomes E9 00 in little-endian order and 00 E9 in big-endian order. No byte-order mark is
// added; a case that wants one puts it in front.
QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray out;
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    }
    return out;
}

struct DecodingCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    QByteArray data;
    const char* encoding;
    QString expectedName;   // the value of the first "1 NAME" line
};

class DocumentDecoding : public ::testing::TestWithParam<DecodingCase>
{
};

// Searches the second level of the tree in order. A document without a NAME line there gives an
// empty string, so a failed decoding shows up as a name mismatch.
QString firstName(const QString& document)
{
    const auto root = GedcomImporter::buildLineTree(document);
    for (const auto& top : root->sublines())
        for (const auto& sub : top->sublines())
            if (sub->tag() == GedcomTag_NAME)
                return sub->content();
    return {};
}

TEST_P(DocumentDecoding, ChoosesTheEncodingAndKeepsTheText)
{
    const DecodingCase& c = GetParam();
    QString encoding;
    const QString text = GedcomImporter::generateDocumentString(c.data, &encoding);
    EXPECT_EQ(encoding, QString::fromLatin1(c.encoding));
    // Decoded text ends its lines with CR alone, whatever the input used.
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_EQ(firstName(text), c.expectedName);
}

// The name goes in as raw bytes, so its encoding can contradict what the CHAR line declares; a
// null charLine leaves that line out. A charLine may also carry a VERS line after a CR LF of its
// own, which stays CR LF whatever eol is.
QByteArray ged(const char* charLine, const QByteArray& name, const char* eol = "\r\n")
{
    QByteArray out = QByteArray("0 HEAD") + eol;
    if (charLine)
        out += QByteArray(charLine) + eol;
    out += QByteArray("0 @I1@ INDI") + eol + "1 NAME " + name + eol + "0 TRLR" + eol;
    return out;
}

// Both accented letters exist in Latin-1, so toLatin1() loses nothing, and Windows-1252 has them
// at the same bytes, E9 and FC. In UTF-8 they are C3 A9 and C3 BC, so reading one encoding as the
// other changes the name.
const QString kJose = QStringLiteral("Jos\u00e9 /M\u00fcller/");

// Some byte strings are split, as in "\xD2" "Bob", because a hex escape takes in all hex digits
// that follow and would swallow the B. In the "ansel" case the accent byte comes before its
// letter: E2 and then e reads as U+00E9, E8 and then u as U+00FC.
INSTANTIATE_TEST_SUITE_P(
    Encodings, DocumentDecoding,
    ::testing::Values(
        // A byte-order mark decides before the header's CHAR line.
        DecodingCase{"utf8_bom_over_ansi", "\xEF\xBB\xBF" + ged("1 CHAR ANSI", kJose.toUtf8()), "UTF-8", kJose},
        DecodingCase{"utf16le_bom", "\xFF\xFE" + utf16(QString::fromUtf8(ged("1 CHAR ANSI", kJose.toUtf8())), true),
                     "UTF-16LE", kJose},
        DecodingCase{"utf16be_no_bom_lf", utf16(QString::fromUtf8(ged("1 CHAR UNICODE", kJose.toUtf8(), "\n")), false),
                     "UTF-16BE", kJose},
        DecodingCase{"utf16le_declared_utf8", utf16(QString::fromUtf8(ged("1 CHAR UTF-8", kJose.toUtf8())), true),
                     "UTF-16LE", kJose},
        DecodingCase{"no_char_is_windows_1252", ged(nullptr, kJose.toLatin1()), "windows-1252", kJose},
        DecodingCase{"ansi_latin1", ged("1 CHAR ANSI", kJose.toLatin1(), "\r"), "windows-1252", kJose},
        DecodingCase{"ansi_windows_quotes", ged("1 CHAR ANSI", "\x84Jos\xE9\x93 /M\xFCller/"), "windows-1252",
                     QStringLiteral("\u201eJos\u00e9\u201c /M\u00fcller/")},
        DecodingCase{"utf8_without_bom", ged("1 CHAR UTF-8", kJose.toUtf8()), "UTF-8", kJose},
        DecodingCase{"no_char_but_utf8", ged(nullptr, kJose.toUtf8()), "UTF-8", kJose},
        DecodingCase{"ascii_no_vers_is_mac_roman", ged("1 CHAR ASCII", "Jos\x8E /M\x9Fller/"), "macintosh", kJose},
        DecodingCase{"ascii_mac_vers", ged("1 CHAR ASCII\r\n2 VERS MacOS Roman", "Jos\x8E /M\x9Fller/"),
                     "macintosh", kJose},
        DecodingCase{"ascii_vers_pure", ged("1 CHAR ASCII\r\n2 VERS 5.5", "John /Smith/"), "US-ASCII",
                     QStringLiteral("John /Smith/")},
        // An "ASCII" file that is not: the fallback chain instead of an empty document.
        DecodingCase{"ascii_holding_utf8", ged("1 CHAR ASCII\r\n2 VERS 5.5", kJose.toUtf8()), "UTF-8", kJose},
        // Nor a replacement character: 8-bit text in an "ASCII" file is Windows-1252 unless its
        // letters sit where Mac OS Roman keeps them.
        DecodingCase{"ascii_holding_latin1", ged("1 CHAR ASCII\r\n2 VERS 5.5", kJose.toLatin1()), "windows-1252", kJose},
        // "ASCII" without a version is Mac OS Roman, whichever letters its bytes would be elsewhere.
        DecodingCase{"ascii_no_vers_mac_quotes", ged("1 CHAR ASCII", "\xD2" "Bob\xD3 /Lee/"), "macintosh",
                     QStringLiteral("\u201cBob\u201d /Lee/")},
        DecodingCase{"utf8_leading_blank_line_unchecked", "\n" + ged("1 CHAR UTF-8", kJose.toUtf8()),
                     "UTF-8 (unchecked)", kJose},
        DecodingCase{"ansel", ged("1 CHAR ANSEL", "Jos\xE2" "e /M\xE8uller/"), "ANSEL", kJose},
        DecodingCase{"ansel_declared_but_utf8", ged("1 CHAR ANSEL", kJose.toUtf8()), "UTF-8", kJose},
        DecodingCase{"icu_named_set", ged("1 CHAR LATIN1", kJose.toLatin1()), "LATIN1", kJose},
        DecodingCase{"unicode_lower_case", utf16(QString::fromUtf8(ged("1 CHAR unicode", kJose.toUtf8())), true),
                     "UTF-16LE", kJose},
        DecodingCase{"unknown_set_falls_back", ged("1 CHAR NOSUCHSET", kJose.toUtf8(), "\n\r"), "UTF-8", kJose},
        // DOS and Windows code pages by the names other programs write.
        DecodingCase{"ibmpc_is_cp437", ged("1 CHAR IBMPC", "Fr\x82mont /M\x81ller/"), "ibm-437",
                     QStringLiteral("Fr\u00e9mont /M\u00fcller/")},
        DecodingCase{"ibm_pc_spaced", ged("1 CHAR IBM PC", "Ni\xA4o /\x8E" "berg/"), "ibm-437",
                     QStringLiteral("Ni\u00f1o /\u00c4berg/")},
        DecodingCase{"msdos_with_850", ged("1 CHAR MSDOS\r\n2 VERS 850", "Bj\x9Brn /\x9Dst/"), "ibm-850",
                     QStringLiteral("Bj\u00f8rn /\u00d8st/")},
        DecodingCase{"ibm_windows", ged("1 CHAR IBM WINDOWS", "\x8Aimon /Fr\xE9mont/"), "windows-1252",
                     QStringLiteral("\u0160imon /Fr\u00e9mont/")},
        DecodingCase{"windows_1252_undefined_byte", ged("1 CHAR WINDOWS-1252", "Jos\xE9\x81 /M\xFCller/"), "windows-1252",
                     QStringLiteral("Jos\u00e9\u0081 /M\u00fcller/")},
        // Declared UTF-8 but not UTF-8: the bytes that are not become Windows-1252 letters, never U+FFFD.
        DecodingCase{"utf8_declared_all_1252", ged("1 CHAR UTF-8", kJose.toLatin1()), "windows-1252 (fallback)", kJose},
        DecodingCase{"utf8_with_stray_1252", ged("1 CHAR UTF-8", "Jos\xC3\xA9 Ren\xC3\xA9 /M\xFCller/"),
                     "windows-1252 (fallback)", QStringLiteral("Jos\u00e9 Ren\u00e9 /M\u00fcller/")}),
    [](const ::testing::TestParamInfo<DecodingCase>& info) { return std::string(info.param.name); });

// A writer that cut a line inside a letter of several bytes: the letter is whole where the lines
// are joined, and every other letter of the file reads as UTF-8.
TEST(DocumentDecoding, ALetterCutBeforeAConcIsJoined)
{
    // Three letters are cut: C3 | A9 before the first CONC, E2 82 | AC before the second, and C3 |
    // A9 again in a note whose line holds nothing else.
    const QByteArray file = "0 HEAD\r\n1 CHAR UTF-8\r\n0 @I1@ INDI\r\n1 NAME Zo\xC3\xAB /Lee/\r\n1 NOTE Ren\xC3\r\n"
                            "2 CONC \xA9 and \xE2\x82\r\n2 CONC \xAC\r\n1 NOTE \xC3\r\n2 CONC \xA9\r\n0 TRLR\r\n";
    // Runs once on the returned string and once with the extra output arguments, where the text is
    // taken from the UTF-8 bytes in utf8.
    for (const bool asImported : {false, true}) {
        SCOPED_TRACE(asImported);
        QString encoding;
        qsizetype textIsBytesFrom = -1;
        QByteArray utf8;
        QString text = GedcomImporter::generateDocumentString(file, &encoding, nullptr, asImported ? &textIsBytesFrom : nullptr,
                                                              asImported ? &utf8 : nullptr);
        if (asImported) {
            EXPECT_EQ(textIsBytesFrom, -1);   // the file's own bytes are not the text
            text = QString::fromUtf8(utf8);
        }
        EXPECT_EQ(encoding, QStringLiteral("UTF-8"));
        EXPECT_EQ(firstName(text), QStringLiteral("Zo\u00eb /Lee/"));
        const auto root = GedcomImporter::buildLineTree(text);
        // HEAD, INDI and TRLR. The size checks end the test before the indexing could run past the
        // end.
        ASSERT_EQ(root->sublines().size(), 3u);
        const auto& person = root->sublines()[1]->sublines();
        ASSERT_EQ(person.size(), 3u);
        // The CONC lines continue the content passed in: Ren, the joined C3 A9, " and ", then the
        // joined E2 82 AC.
        EXPECT_EQ(person[1]->continuedText(person[1]->content()), QStringLiteral("Ren\u00e9 and \u20ac"));
        // A line whose value is the cut letter alone: the letter is all the text.
        EXPECT_EQ(person[2]->continuedText(person[2]->content()), QStringLiteral("\u00e9"));
    }
}

TEST(DocumentDecoding, LineEndsGiveTheSameLines)
{
    const char* ends[] = {"\r", "\n", "\r\n", "\n\r"};
    QStringList expected;
    for (const char* eol : ends) {
        const QString text = GedcomImporter::generateDocumentString(ged("1 CHAR UTF-8", kJose.toUtf8(), eol));
        int count = 0;
        const auto root = GedcomImporter::buildLineTree(text, nullptr, &count);
        // HEAD, CHAR, INDI, NAME and TRLR. LF CR is two ends and so leaves a blank line after each
        // of them, which must not raise the count.
        EXPECT_EQ(count, 5) << eol;
        EXPECT_EQ(firstName(text), kJose);
    }
    // Mixed and doubled ends: CR LF is one end, every other CR or LF one of its own.
    EXPECT_EQ(GedcomImporter::generateDocumentString(QByteArray("0 HEAD\r\n1 CHAR UTF-8\n\n\r\n2 X\r\r\n0 TRLR\n")),
              QStringLiteral("0 HEAD\r1 CHAR UTF-8\r\r\r2 X\r\r0 TRLR\r"));
}

TEST(DocumentDecoding, GarbageAndEmptyInputGiveNoRecords)
{
    EXPECT_TRUE(GedcomImporter::generateDocumentString({}).isEmpty());
    QByteArray garbage;
    // 7919 is odd, so the bytes run through all 256 values before they repeat, and the input is
    // the same on every run. The largest product, 69999 × 7919, is about 554 million and fits an
    // int.
    for (int i = 0; i < 70000; ++i)
        garbage += char((i * 7919 + 13) % 256);
    const QString text = GedcomImporter::generateDocumentString(garbage);
    const auto root = GedcomImporter::buildLineTree(text);
    for (const auto& top : root->sublines())
        EXPECT_NE(top->tag(), GedcomTag_HEAD);
}

// --- Shared test files -------------------------------------------------------------------------

QString sharedFile(const QString& name)
{
    const QString path = TestSupport::testDataDir() + QStringLiteral("/gedcom/") + name;
    return QFile::exists(path) ? path : QString();
}

// A file that cannot be opened gives an empty document and leaves encoding untouched.
QString decodeFile(const QString& path, QString* encoding = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return GedcomImporter::generateDocumentString(file.readAll(), encoding);
}

// Splits at CR, the line end of decoded documents, and drops lines of fewer than two characters.
// The rest are put in Unicode form C, so that e followed by U+0301 compares equal to U+00E9.
QStringList nonEmptyLines(const QString& document)
{
    QStringList lines;
    for (const QString& line : document.split(u'\r'))
        if (line.size() > 1)
            lines += line.normalized(QString::NormalizationForm_C);
    return lines;
}

// The records of a document; the header notes of the test files describe each file and differ.
QStringList recordLines(const QString& document)
{
    QStringList lines = nonEmptyLines(document);
    // A document without a line starting "0 @" ends up as an empty list.
    while (!lines.isEmpty() && !lines.front().startsWith(QStringLiteral("0 @")))
        lines.removeFirst();
    return lines;
}

TEST(SharedGedcomFiles, Utf16VariantsGiveTheSameLines)
{
    const QStringList names = {QStringLiteral("gp-uhlbomcl.ged"), QStringLiteral("gp-uhlcl.ged"),
                               QStringLiteral("gp-ulhbomcl.ged"), QStringLiteral("gp-ulhc.ged"),
                               QStringLiteral("gp-ulhcl.ged"),    QStringLiteral("gp-ulhl.ged"),
                               QStringLiteral("gp-ulhlc.ged")};
    // The first name alone decides whether to skip; if another file is absent, its empty document
    // fails the checks below.
    if (sharedFile(names[0]).isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    const QStringList reference = recordLines(decodeFile(sharedFile(names[0])));
    // Guards the comparison: two documents that both failed to decode would give equal, empty
    // lists.
    ASSERT_GT(reference.size(), 100);
    for (const QString& name : names) {
        QString encoding;
        const QStringList lines = recordLines(decodeFile(sharedFile(name), &encoding));
        EXPECT_TRUE(encoding.startsWith(QStringLiteral("UTF-16"))) << name.toStdString();
        EXPECT_TRUE(lines == reference) << name.toStdString();
    }
}

TEST(SharedGedcomFiles, Utf8WithAndWithoutBomAgree)
{
    const QString bom = sharedFile(QStringLiteral("g4j-utf8_crlf_bom.ged"));
    if (bom.isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    // The header stays in this comparison, so a byte-order mark left in the text would make the
    // first line differ from that of the files without one.
    const QStringList reference = nonEmptyLines(decodeFile(bom));
    const QString joined = reference.join(u'\n');
    // Pure ASCII would read alike under many encodings, so the reference must hold at least one
    // character beyond it for the agreement to prove anything.
    EXPECT_TRUE(std::any_of(joined.begin(), joined.end(), [](QChar c) { return c.unicode() > 0x7F; }));
    EXPECT_FALSE(joined.contains(QChar(0xFFFD)));
    for (const char* name : {"g4j-utf8_cr_nobom.ged", "g4j-utf8_lf_nobom.ged"})
        EXPECT_EQ(nonEmptyLines(decodeFile(sharedFile(QString::fromLatin1(name)))), reference) << name;
}

TEST(SharedGedcomFiles, AnselAndItsUtf8TwinReadAlike)
{
    const QString ansel = sharedFile(QStringLiteral("gp-ansel.ged"));
    if (ansel.isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    QString enc1, enc2;
    const QStringList a = nonEmptyLines(decodeFile(ansel, &enc1));
    QStringList u = nonEmptyLines(decodeFile(sharedFile(QStringLiteral("gp-anselutf8.ged")), &enc2));
    EXPECT_EQ(enc1, QStringLiteral("ANSEL"));
    EXPECT_EQ(enc2, QStringLiteral("UTF-8"));   // declares ANSEL, holds UTF-8
    // The twin writes ayn as U+02BB; our table keeps U+02BF, the half ring beside alif's U+02BE.
    for (QString& line : u)
        line.replace(QChar(0x02BB), QChar(0x02BF));
    EXPECT_EQ(a, u);
}

} // namespace
