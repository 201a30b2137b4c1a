/*
 * Checks the decoding of ANSEL bytes to Unicode text and the lookup tables behind it. A
 * parameterised test decodes each listed byte sequence and compares the whole result. A second
 * test asks the tables directly, then walks the range of mark and letter pairs and holds them
 * against Qt's own normalization. The tests share no state, so their order does not matter.
 */
#include "gedcom/Data_AnselEncoding.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct AnselCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    QByteArray bytes;
    std::u16string expected;
};

class AnselDecoding : public ::testing::TestWithParam<AnselCase>
{
};

TEST_P(AnselDecoding, Decodes)
{
    const AnselCase& c = GetParam();
    // The length is passed along so that an expected text with a NUL inside is compared to its
    // end.
    EXPECT_EQ(AnselEncoding::stringFromAnselEncodedData(c.bytes),
              QString::fromUtf16(c.expected.data(), qsizetype(c.expected.size())));
}

// ANSEL puts a mark before its letter, Unicode after it: E8 61 is read as "a" plus diaeresis and
// composes to U+00E4. Bytes with a NUL inside need an explicit length, and a literal is split
// where a following letter such as "e" would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, AnselDecoding,
    ::testing::Values(
        AnselCase{"acute_e_precomposed", QByteArray("\x45\xE2\x65"), u"E\u00E9"},
        AnselCase{"diaeresis_a", QByteArray("\xE8\x61"), u"\u00E4"},
        AnselCase{"ring_U", QByteArray("\xEA\x55"), u"\u016E"},
        AnselCase{"acute_AE", QByteArray("\xE2\xA5"), u"\u01FC"},
        AnselCase{"spacing_cedilla", QByteArray("\xF0\x20"), u"\u00B8"},
        AnselCase{"dot_above_I", QByteArray("\xE7\x49"), u"\u0130"},
        AnselCase{"diaeresis_t", QByteArray("\xE8\x74"), u"\u1E97"},
        AnselCase{"specials", QByteArray("\xA1\xB3\xCF\xBA"), u"\u0141\u0111\u00DF\u00F0"},
        AnselCase{"capital_d_with_stroke", QByteArray("\xA3"), u"\u0110"},
        AnselCase{"unmapped", QByteArray("\xC7\xBE\xFC\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        AnselCase{"last_byte_diacritic", QByteArray("a\xE2"), u"a\u0301"},
        AnselCase{"diacritic_before_nul", QByteArray("\xE2\x00", 2), std::u16string(u"\u0301\0", 2)},
        // Marks stacked before a letter follow it in their order: acute, then circumflex.
        AnselCase{"stacked_marks", QByteArray("\xE2\xE3\x61"), u"\u00E1\u0302"},
        AnselCase{"stacked_marks_compose_whole", QByteArray("\xE8\xE2u"), u"\u01D8"},
        AnselCase{"stacked_marks_of_two_classes", QByteArray("\xF2\xE3" "e"), u"\u1EC7"},
        AnselCase{"unpaired_mark", QByteArray("\xE1N"), u"N\u0300"},
        AnselCase{"mark_before_line_end", QByteArray("\xE1\r0"), u"\u0300\r0"},
        AnselCase{"special_is_no_diacritic", QByteArray("\xA5\x61"), u"\u00C6a"},
        AnselCase{"ascii_and_controls", QByteArray("0 HEAD\r\n\x01"), u"0 HEAD\r\n\u0001"},
        AnselCase{"empty", QByteArray(), u""}),
    [](const ::testing::TestParamInfo<AnselCase>& info) { return std::string(info.param.name); });

TEST(AnselTables, LookupsAnswerTheTables)
{
    EXPECT_EQ(NSData_AnselEncoding_convert1(0xA1), 0x0141u);
    EXPECT_EQ(NSData_AnselEncoding_convert1(0xE2), 0x0301u);
    EXPECT_EQ(NSData_AnselEncoding_convert1(0xC7), 0xFFFDu);
    // ASCII bytes have no entry in the single-byte table and answer like unmapped ones.
    EXPECT_EQ(NSData_AnselEncoding_convert1(0x41), 0xFFFDu);
    EXPECT_EQ(NSData_AnselEncoding_convert1(0x1FF), 0xFFFDu);
    EXPECT_EQ(NSData_AnselEncoding_convert2(0xE261), 0x00E1u);
    EXPECT_EQ(NSData_AnselEncoding_convert2(0xE14E), 0xFFFFFFFFu);   // grave N: not composed
    EXPECT_EQ(NSData_AnselEncoding_convert2(0x4161), 0xFFFFFFFFu);
    EXPECT_EQ(NSData_AnselEncoding_convert2(-1), 0xFFFFFFFFu);
    // Every pair equals the canonical composition of its letter and mark.
    int pairs = 0;
    // The high byte of a key is the mark and the low byte the letter, so 0xE261 is an acute on
    // "a".
    for (int key = 0xE000; key <= 0xFFFF; ++key) {
        const quint32 unit = NSData_AnselEncoding_convert2(key);
        if (unit == 0xFFFFFFFFu)
            continue;
        ++pairs;
        const int base = key & 0xFF;
        // Other bases are counted but not compared, because their byte need not equal their
        // Unicode value: 0xA5 is U+00C6 in ANSEL, but QChar(0xA5) is the yen sign.
        if (base < 0x41 || base > 0x7A)
            continue;
        const QString decomposed = QString(QChar(base)) + QChar(char16_t(NSData_AnselEncoding_convert1(key >> 8)));
        EXPECT_EQ(decomposed.normalized(QString::NormalizationForm_C), QString(QChar(char16_t(unit))))
            << std::hex << key;
    }
    // Without this count, a table that lost entries would still pass, since the loop skips pairs
    // that are not found.
    EXPECT_EQ(pairs, 300);
}

} // namespace
