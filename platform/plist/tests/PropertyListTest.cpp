/*
 * Exercises PropertyList by writing values out, reading them back and comparing, for the XML and
 * the binary format alike. The parameterized tests run once per format and mostly go through
 * roundTrip, which also checks that the reader recognises the format. The plain tests cover what
 * differs between formats, exact output bytes, hand-built damaged input and file handling. Binary
 * input is put together by assemble from raw objects, with ref2 and withTrailerByte supplying
 * references and targeted damage. The tests share no state, so they can run in any order.
 */
#include "plist/PropertyList.h"

#include "TestSupport.h"

#include <QFile>
#include <QPointF>
#include <QSizeF>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using PropertyList::Format;

namespace {

// A file that can't be opened is recorded as a failure but does not stop the caller, which then
// gets an empty array and fails again when it parses it. PLIST_TEST_DATA_DIR must be a string
// literal, since it is joined with "/" at compile time.
QByteArray readFixture(const char* name)
{
    QFile file(QStringLiteral(PLIST_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Month and day count from 1. The time parts default to midnight, so utc(2011, 3, 4) is the start
// of that day. A date that doesn't exist gives an invalid QDateTime.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Every type, with the edges that need care: sizes of integers, signs, non-ASCII text and keys.
QVariantMap everyType()
{
    QVariantMap nested;
    // Mixes element types and puts an empty list inside a list, so containers are also tested as
    // elements and not just as dictionary values.
    nested.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.5, QVariantList{}});
    nested.insert(QStringLiteral("dict"), QVariantMap{{QStringLiteral("k"), true}});

    QVariantList longArray;
    // 300 elements need a count above 255, which no longer fits one byte. The distinct numbers
    // also push the file past 255 objects, so binary references need two bytes.
    for (int i = 0; i < 300; ++i)
        longArray.append(i * 1000);

    // The integers straddle the widths of the binary form: 200 is over 127 but fits one unsigned
    // byte, 40000 is over 32767 but fits two, and 4000000000 is over 2147483647 but fits four. The
    // string of 70000 characters needs a count wider than two bytes. The last entry has an empty
    // key, which must survive like the others.
    return QVariantMap{
        {QStringLiteral("string"), QStringLiteral("plain <text> & \"quotes\"\r\n\ttab")},
        {QStringLiteral("unicode"), QStringLiteral("Größe – 家系図 😀")},
        {QStringLiteral("Schlüssel mit Leerzeichen/und/Pfad"), QStringLiteral("value")},
        {QStringLiteral("empty string"), QString()},
        {QStringLiteral("long string"), QString(70000, QLatin1Char('y'))},
        {QStringLiteral("zero"), 0},
        {QStringLiteral("small"), 200},
        {QStringLiteral("two bytes"), 40000},
        {QStringLiteral("four bytes"), qint64(4000000000LL)},
        {QStringLiteral("negative"), -5},
        {QStringLiteral("int64 min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("int64 max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("uint64 max"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("above int64"), quint64(1) << 63},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("negative real"), -1234.5e-7},
        {QStringLiteral("huge real"), 1.7976931348623157e308},
        {QStringLiteral("infinity"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("date"), utc(2011, 3, 4, 5, 6, 7)},
        {QStringLiteral("old date"), utc(1850, 6, 15, 12)},
        {QStringLiteral("data"), QByteArray::fromHex("00ff10203040506070")},
        {QStringLiteral("long data"), QByteArray(1000, '\x7f')},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("empty array"), QVariantList()},
        {QStringLiteral("empty dict"), QVariantMap()},
        {QStringLiteral("nested"), nested},
        {QStringLiteral("long array"), longArray},
        {QStringLiteral("uid"), QVariant::fromValue(PlistUID{300})},
        {QString(), QStringLiteral("empty key")},
    };
}

// Writes the value, reads the bytes back and returns the result, or an invalid QVariant if either
// step fails. Failures are recorded here, so callers merely compare the result with what they put
// in.
QVariant roundTrip(const QVariant& value, Format format)
{
    Error error;
    const std::optional<QByteArray> data = PropertyList::dataFromPropertyList(value, format, &error);
    EXPECT_TRUE(data.has_value()) << error.toString().toStdString();
    // EXPECT_TRUE does not leave the function, so without this return the empty optional would be
    // dereferenced below.
    if (!data)
        return {};
    // Starts as the opposite format, so the comparison below passes only if the reader really sets
    // it.
    Format detected = format == Format::Xml ? Format::Binary : Format::Xml;
    const std::optional<QVariant> back = PropertyList::propertyListFromData(*data, &error, &detected);
    EXPECT_TRUE(back.has_value()) << error.toString().toStdString();
    EXPECT_EQ(detected, format);
    return back.value_or(QVariant());
}

// Carries no state of its own; it exists so that the TEST_P tests can ask GetParam() for the
// format they run with.
class PropertyListFormatTest : public ::testing::TestWithParam<Format> {};

TEST_P(PropertyListFormatTest, EveryTypeRoundTrips)
{
    const QVariantMap original = everyType();
    const QVariantMap back = roundTrip(original, GetParam()).toMap();
    // The loop below walks the original's keys, so it would not notice an extra key in the result.
    // Comparing the key lists first catches extra and missing ones.
    ASSERT_EQ(back.keys(), original.keys());
    for (auto it = original.begin(); it != original.end(); ++it)
        EXPECT_EQ(back.value(it.key()), it.value()) << it.key().toStdString();

    // Integer types come back as 64-bit, unsigned only above the signed range.
    EXPECT_EQ(back.value(QStringLiteral("uint64 max")).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(back.value(QStringLiteral("uint64 max")).toULongLong(), std::numeric_limits<quint64>::max());
    // The type needs its own check because QVariant compares integers by value across types: the
    // int -5 that went in equals the qlonglong -5 that comes back.
    EXPECT_EQ(back.value(QStringLiteral("negative")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(back.value(QStringLiteral("int64 min")).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(back.value(QStringLiteral("uid")).value<PlistUID>().value, 300u);
    // QDateTime compares instants, so a result in local time would still have passed the loop
    // above.
    EXPECT_EQ(back.value(QStringLiteral("date")).toDateTime().timeSpec(), Qt::UTC);
}

TEST_P(PropertyListFormatTest, TopLevelScalarsAndNaN)
{
    // None of these has a dictionary around it, so the writer and reader must accept a scalar or
    // an empty list as the root.
    for (const QVariant& v : {QVariant(QStringLiteral("alone")), QVariant(7), QVariant(false),
                              QVariant(QByteArray("x")), QVariant(QVariantList{})}) {
        EXPECT_EQ(roundTrip(v, GetParam()), v);
    }
    // NaN is not equal to itself, so it can't go through the comparison above. A failed round trip
    // would give 0.0 here and be noticed.
    EXPECT_TRUE(std::isnan(roundTrip(std::nan(""), GetParam()).toDouble()));
}

TEST_P(PropertyListFormatTest, OutputIsDeterministicAndSorted)
{
    // A hash has no defined iteration order, so sorted keys in the output can come only from the
    // writer.
    QVariantHash hash;
    for (const char* key : {"zeta", "alpha", "mu", "beta"})
        hash.insert(QLatin1String(key), QLatin1String(key));
    const auto first = PropertyList::dataFromPropertyList(hash, GetParam());
    const auto second = PropertyList::dataFromPropertyList(QVariant(hash), GetParam());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // The order is checked for XML alone, where the keys can be found as plain text.
    if (GetParam() == Format::Xml) {
        EXPECT_LT(first->indexOf("<key>alpha</key>"), first->indexOf("<key>beta</key>"));
        EXPECT_LT(first->indexOf("<key>mu</key>"), first->indexOf("<key>zeta</key>"));
    }
}

TEST_P(PropertyListFormatTest, DepthLimitHoldsBothWays)
{
    // The depth counts the arrays themselves: 1 gives an empty list, and 3 runs the loop twice and
    // gives [[[]]].
    auto nestedArrays = [](int depth) {
        QVariant v = QVariantList{};
        for (int i = 1; i < depth; ++i)
            v = QVariantList{v};
        return v;
    };
    // A value exactly at the limit must pass in both directions; the limit is inclusive.
    EXPECT_EQ(roundTrip(nestedArrays(PropertyList::MaximumDepth), GetParam()), nestedArrays(PropertyList::MaximumDepth));

    Error error;
    // One array more is refused by the writer, with an error instead of partial data.
    EXPECT_FALSE(PropertyList::dataFromPropertyList(nestedArrays(PropertyList::MaximumDepth + 1), GetParam(), &error));
    EXPECT_EQ(error.code(), PropertyList::PropertyListWriteInvalid);
}

TEST_P(PropertyListFormatTest, UnwritableValuesAreRefused)
{
    // An invalid QDateTime has a supported type but no value to write. In the last case the bad
    // value sits inside a list inside a dictionary, so a check of the outer value alone would let
    // it through.
    const QVariantList cases{
        QVariant(),
        QVariant(QPointF(1, 2)),
        QVariant(QDateTime()),
        QVariantMap{{QStringLiteral("inner"), QVariantList{QVariant(QSizeF(1, 1))}}},
    };
    for (const QVariant& v : cases) {
        // A fresh Error per case, so that a code left by the case before can't satisfy the checks.
        Error error;
        EXPECT_FALSE(PropertyList::dataFromPropertyList(v, GetParam(), &error)) << v.typeName();
        EXPECT_EQ(error.domain(), Error::CocoaDomain);
        EXPECT_EQ(error.code(), PropertyList::PropertyListWriteInvalid);
        // The predicate must agree with the writer: what one refuses, the other must refuse too.
        EXPECT_FALSE(PropertyList::isPropertyListValue(v));
    }
    EXPECT_TRUE(PropertyList::isPropertyListValue(everyType()));
}

// The lambda names the instances, so a failure reads
// Formats/PropertyListFormatTest.EveryTypeRoundTrips/Xml instead of ending in a bare index.
INSTANTIATE_TEST_SUITE_P(Formats, PropertyListFormatTest, ::testing::Values(Format::Xml, Format::Binary),
                         [](const auto& info) { return info.param == Format::Xml ? "Xml" : "Binary"; });

TEST(PropertyListTest, DatesKeepMillisecondsInBinaryAndWholeSecondsInXml)
{
    // The fractions .75 and .5 are exact in binary floating point, so the dates can be compared
    // for equality after being stored as a double.
    const QDateTime fraction = utc(2020, 2, 29, 23, 59, 59, 750);
    const QDateTime beforeEpoch = utc(1969, 12, 31, 23, 59, 59, 500);
    EXPECT_EQ(roundTrip(fraction, Format::Binary).toDateTime(), fraction);
    EXPECT_EQ(roundTrip(beforeEpoch, Format::Binary).toDateTime(), beforeEpoch);
    // The XML form has whole seconds: always towards the past.
    EXPECT_EQ(roundTrip(fraction, Format::Xml).toDateTime(), utc(2020, 2, 29, 23, 59, 59));
    // Half a second before 1970 is -500 ms. Cutting that towards zero would give
    // 1970-01-01T00:00:00; rounding down gives 23:59:59 of the day before, as expected here.
    EXPECT_EQ(roundTrip(beforeEpoch, Format::Xml).toDateTime(), utc(1969, 12, 31, 23, 59, 59));

    const auto xml = PropertyList::dataFromPropertyList(utc(2001, 1, 1, 0, 0, 1), Format::Xml);
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->contains("<date>2001-01-01T00:00:01Z</date>"));
}

TEST(PropertyListTest, XmlHasTheStandardShape)
{
    const auto xml = PropertyList::dataFromPropertyList(
        QVariantMap{{QStringLiteral("a"), QVariantList{1, true}}, {QStringLiteral("u"), QVariant::fromValue(PlistUID{3})}},
        Format::Xml);
    ASSERT_TRUE(xml);
    // Compared byte for byte, so indentation and line ends count. The root value is not indented
    // and its children get one tab per level. A PlistUID has no XML element of its own and appears
    // as a dictionary with the single key CF$UID.
    EXPECT_EQ(*xml, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist>\n"
                               "<plist version=\"1.0\">\n"
                               "<dict>\n"
                               "\t<key>a</key>\n"
                               "\t<array>\n"
                               "\t\t<integer>1</integer>\n"
                               "\t\t<true/>\n"
                               "\t</array>\n"
                               "\t<key>u</key>\n"
                               "\t<dict>\n"
                               "\t\t<key>CF$UID</key>\n"
                               "\t\t<integer>3</integer>\n"
                               "\t</dict>\n"
                               "</dict>\n"
                               "</plist>\n"));
}

TEST(PropertyListTest, XmlReaderAcceptsCommonVariants)
{
    // Hand-written input that the writer would not produce itself: blanks around a number,
    // hexadecimal, CDATA, character references, a self-closing string, base64 broken over lines
    // and a repeated key.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<!-- comment -->\n<plist version=\"1.0\"><dict>"
                           "<key>hex</key><integer> 0x1F </integer>"
                           "<key>cdata</key><string><![CDATA[a<b]]></string>"
                           "<key>refs</key><string>&#x41;&amp;&lt;</string>"
                           "<key>empty</key><string/>"
                           "<key>inf</key><real>-infinity</real>"
                           "<key>data</key><data>\n  AAEC\n  Aw==\n</data>"
                           "<key>dup</key><integer>1</integer><key>dup</key><integer>2</integer>"
                           "</dict></plist>";
    Error error;
    const auto v = PropertyList::propertyListFromData(xml, &error);
    ASSERT_TRUE(v) << error.toString().toStdString();
    const QVariantMap m = v->toMap();
    // The blanks are trimmed and 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(m.value(QStringLiteral("hex")).toLongLong(), 31);
    EXPECT_EQ(m.value(QStringLiteral("cdata")).toString(), QStringLiteral("a<b"));
    EXPECT_EQ(m.value(QStringLiteral("refs")).toString(), QStringLiteral("A&<"));
    EXPECT_EQ(m.value(QStringLiteral("empty")).toString(), QString());
    EXPECT_EQ(m.value(QStringLiteral("inf")).toDouble(), -std::numeric_limits<double>::infinity());
    // AAEC decodes to 00 01 02 and Aw== to 03; the line breaks and spaces between them are
    // skipped.
    EXPECT_EQ(m.value(QStringLiteral("data")).toByteArray(), QByteArray::fromHex("00010203"));
    // For a repeated key the last value wins, and the repetition is not an error.
    EXPECT_EQ(m.value(QStringLiteral("dup")).toLongLong(), 2);
}

TEST(PropertyListTest, ControlCharactersNeedTheBinaryForm)
{
    // XML 1.0 has no way to hold U+0007, not even as a character reference, so the writer must
    // refuse it. The binary form stores the code units as they are.
    const QString text = QStringLiteral("bell\x07");
    Error error;
    EXPECT_FALSE(PropertyList::dataFromPropertyList(text, Format::Xml, &error));
    EXPECT_EQ(error.code(), PropertyList::PropertyListWriteInvalid);
    EXPECT_EQ(roundTrip(text, Format::Binary).toString(), text);
}

TEST(PropertyListTest, ReadsBinaryWrittenByPython)
{
    Error error;
    // The round-trip tests can't notice a mistake that writer and reader share. Data written by
    // another implementation can.
    const auto v = PropertyList::propertyListFromData(readFixture("python_types.bplist"), &error);
    ASSERT_TRUE(v) << error.toString().toStdString();
    const QVariantMap m = v->toMap();
    // The total guards against entries that are dropped or merged but that no check below looks at
    // by name.
    EXPECT_EQ(m.size(), 27);
    EXPECT_EQ(m.value(QStringLiteral("string")).toString(), QStringLiteral("Stammbaum"));
    EXPECT_EQ(m.value(QStringLiteral("unicode")).toString(), QStringLiteral("Größe – 家系図 😀"));
    EXPECT_EQ(m.value(QStringLiteral("long string")).toString(), QString(40, QLatin1Char('x')));
    EXPECT_EQ(m.value(QStringLiteral("empty string")).toString(), QString());
    // The values step through the stored widths: 255 is the largest for one byte, 256 needs two,
    // 70000 four and 2^40 eight. They must still all come back as qlonglong.
    const std::pair<const char*, qint64> integers[] = {
        {"zero", 0}, {"byte", 255}, {"short", 256}, {"int32", 70000}, {"int64", qint64(1) << 40},
        {"negative", -1}, {"int64 min", std::numeric_limits<qint64>::min()},
        {"int64 max", std::numeric_limits<qint64>::max()},
    };
    for (const auto& [key, value] : integers) {
        EXPECT_EQ(m.value(QLatin1String(key)).typeId(), QMetaType::LongLong) << key;
        EXPECT_EQ(m.value(QLatin1String(key)).toLongLong(), value) << key;
    }
    EXPECT_EQ(m.value(QStringLiteral("uint64 max")).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(m.value(QStringLiteral("uint64 max")).toULongLong(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(m.value(QStringLiteral("real")).toDouble(), 3.25);
    EXPECT_EQ(m.value(QStringLiteral("negative real")).toDouble(), -0.1);
    EXPECT_EQ(m.value(QStringLiteral("true")), QVariant(true));
    EXPECT_EQ(m.value(QStringLiteral("false")), QVariant(false));
    // 250 ms is exactly a quarter of a second, so no rounding is involved in the stored double.
    EXPECT_EQ(m.value(QStringLiteral("date")).toDateTime(), utc(2011, 3, 4, 5, 6, 7, 250));
    EXPECT_EQ(m.value(QStringLiteral("old date")).toDateTime(), utc(1850, 6, 15, 12));
    QByteArray bytes;
    // Twenty bytes, 0 to 19. Counts up to 14 fit into the marker byte itself; 20 takes the path
    // with a separate count, and so does the array below.
    for (int i = 0; i < 20; ++i)
        bytes.append(char(i));
    EXPECT_EQ(m.value(QStringLiteral("data")).toByteArray(), bytes);
    // Compared as a QVariant on purpose: toByteArray() on a missing key would also be empty, while
    // an invalid QVariant differs from an empty byte array.
    EXPECT_EQ(m.value(QStringLiteral("empty data")), QVariant(QByteArray()));
    EXPECT_EQ(m.value(QStringLiteral("array")).toList().size(), 20);
    EXPECT_EQ(m.value(QStringLiteral("array")).toList().at(19), QVariant(19));
    EXPECT_EQ(m.value(QStringLiteral("empty array")), QVariant(QVariantList()));
    EXPECT_EQ(m.value(QStringLiteral("empty dict")), QVariant(QVariantMap()));
    // The shape is {a: [{b: [c]}]}, which alternates dictionaries and lists over four levels.
    const QVariantMap nested{{QStringLiteral("a"), QVariantList{QVariantMap{{QStringLiteral("b"), QVariantList{QStringLiteral("c")}}}}}};
    EXPECT_EQ(m.value(QStringLiteral("nested")), QVariant(nested));
    EXPECT_EQ(m.value(QStringLiteral("uid")).value<PlistUID>().value, 7u);
    EXPECT_EQ(m.value(QStringLiteral("Schlüssel/mit Pfad")).toString(), QStringLiteral("/home/user/Family Tree.genorra"));
}

// Assembles a binary property list from raw object bytes; offsets and references are `width` bytes
// (the objects must hold references of that width).
QByteArray assemble(const QList<QByteArray>& objects, quint16 top = 0, int width = 1)
{
    // Writes the low n bytes of v, highest first: bigEndian(0x1234, 2) gives 12 34. Higher bits
    // are dropped silently, so offsets must fit the chosen width.
    auto bigEndian = [](quint64 v, int n) {
        QByteArray b;
        for (int i = n - 1; i >= 0; --i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray& o : objects) {
        // The offset is taken before the object is appended. The first object therefore has offset
        // 8, right after the header.
        table += bigEndian(quint64(out.size()), width);
        out += o;
    }
    const int tableOffset = out.size();
    out += table;
    // The trailer has 32 bytes: six zeros, the offset width, the reference width, then object
    // count, root index and table position in eight bytes each.
    out += QByteArray(6, '\0') + char(width) + char(width);
    out += bigEndian(quint64(objects.size()), 8) + bigEndian(top, 8) + bigEndian(quint64(tableOffset), 8);
    return out;
}

// A two-byte reference, high byte first: ref2(300) gives 01 2C. Use it with assemble(..., 2), as
// the width in the trailer must match.
QByteArray ref2(int i)
{
    return QByteArray(1, char(i >> 8)) + char(i & 0xFF);
}

// fromEnd counts from 1 for the last byte. In the 32-byte trailer, 26 is the offset width, 25 the
// reference width, and 24, 16 and 8 are the highest bytes of object count, root index and table
// position. The array is taken by value, so the caller's data stays intact.
QByteArray withTrailerByte(QByteArray data, int fromEnd, char value)
{
    data[data.size() - fromEnd] = value;
    return data;
}

// Builds depth arrays inside each other with an empty innermost one, so depth 2 gives two opening
// and two closing tags inside plist.
QByteArray nestedXml(int depth)
{
    return "<plist>" + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) + "</plist>";
}

// Stored archives and peers compare binary lists byte for byte: the object order, the sharing of
// equal values (also between a key and a value, and between signed and unsigned numbers) and the
// reference widths are fixed. The expected bytes were written by an earlier build of the writer.
TEST(PropertyListTest, BinaryLayoutIsStable)
{
    // The lists hold equal values in different guises: 5 as int, unsigned and qint64, and 0.5 as
    // double and float, which is exact in both. The text "a" appears as a key and as a value.
    const QVariantMap value{
        {QStringLiteral("a"), QVariantList{5, 5u, qint64(5), QStringLiteral("a"), QStringLiteral("b"), true, true}},
        {QStringLiteral("b"), QVariantList{-1, std::numeric_limits<quint64>::max(), qint64(1) << 40, 70000, 0.5, 0.5f}},
        {QStringLiteral("c"), QVariantList{utc(2011, 3, 4), utc(2011, 3, 4), false, QVariant::fromValue(PlistUID{5}),
                                           QVariant::fromValue(PlistUID{5}), QVariant::fromValue(PlistUID{300})}},
        {QStringLiteral("d"), QVariantList{QByteArray("xy"), QByteArray("xy"), QStringLiteral("Größe"),
                                           QStringLiteral("Größe"), QString(20, QLatin1Char('z')), QVariantMap{}}},
        {QStringLiteral("e"), QVariantMap{{QStringLiteral("b"), QStringLiteral("a")}}},
    };
    const auto data = PropertyList::dataFromPropertyList(value, Format::Binary);
    ASSERT_TRUE(data);
    // Compared as hex so that a mismatch prints readably. One object more or less shifts the
    // offsets behind it, so a small change in sharing or order can alter much of this text.
    EXPECT_EQ(data->toHex(), QByteArray(
        "62706c6973743030d5010203040506090f141951615162516351645165a707070701020808100509a60a0b0c0d0e0e13"
        "ffffffffffffffff140000000000000000ffffffffffffffff1300000100000000001200011170233fe0000000000000"
        "a61010111212133341b320630000000008800581012ca6151516161718427879650047007200f600df00655f10147a7a"
        "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7ad0d1020108131517191b1d2527282f384952576067707173767d808ba2a3"
        "0000000000000101000000000000001a000000000000000000000000000000a6"));
}

TEST(PropertyListTest, MalformedInputGivesAnError)
{
    // Undamaged data that the truncation and trailer cases spoil in one place each, so a failure
    // can be traced to that place.
    const QByteArray valid = *PropertyList::dataFromPropertyList(everyType(), Format::Binary);

    // 600 arrays, each holding the previous one.
    const int chainLength = 600;
    // Object 0 is an empty array and object i holds a reference to object i - 1, so reading from
    // the last object goes 600 levels deep.
    QList<QByteArray> chain{QByteArray("\xA0", 1)};
    for (int i = 1; i < chainLength; ++i)
        chain.append(QByteArray("\xA1", 1) + ref2(i - 1));
    // The same chain below a root that lists every link, shallowest first: each link is first read
    // near the top, and only its shared copies lie deep.
    QList<QByteArray> shared = chain;
    // The root's count is stored as a separate two-byte integer, as 600 does not fit the marker.
    // The root is appended last and so has index chainLength, which is passed as the top object.
    QByteArray root = QByteArray("\xAF\x11", 2) + ref2(chainLength);
    for (int i = 0; i < chainLength; ++i)
        root += ref2(i);
    shared.append(root);
    // A reader that remembers finished objects and measures depth only while parsing would accept
    // this. The depth of a shared object must count at the place where it is used.
    const QByteArray sharedDepthBomb = assemble(shared, chainLength, 2);

    QByteArray deepBinary;
    {
        QList<QByteArray> objs;
        // Here the references run forwards: object i holds object i + 1 and the empty array comes
        // last, so the root is object 0.
        for (int i = 0; i < 250; ++i)
            objs.append(QByteArray("\xA1", 1) + ref2(i + 1));
        objs.append(QByteArray("\xA0", 1));
        deepBinary = assemble(objs, 0, 2); // 251 levels: fine
    }

    // Some rows need arithmetic. In "offset into the table" the sole object is at 8 and its table
    // at 9, and the entry is changed to 9, so it points at itself. The huge string count is 2^63 -
    // 1, to which no positive offset can be added in signed 64 bits. "Integer too large" is 2^64
    // and "integer too small" is -2^63 - 1, each one step outside the range.
    const struct
    {
        // Printed with each failed check, since the loop would otherwise not tell which row went
        // wrong.
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", QByteArray("bplist00")},
        {"unknown version", QByteArray("bplist17") + valid.mid(8)},
        {"truncated by one byte", valid.chopped(1)},
        {"truncated to half", valid.left(valid.size() / 2)},
        {"offset size zero", withTrailerByte(valid, 26, 0)},
        {"reference size nine", withTrailerByte(valid, 25, 9)},
        {"root beyond count", withTrailerByte(valid, 16, char(0x7F))},
        {"object count huge", withTrailerByte(valid, 24, char(0x7F))},
        {"offset table beyond end", withTrailerByte(valid, 8, char(0x7F))},
        {"offset into the table", assemble({QByteArray("\x09", 1)}).replace(9, 1, QByteArray(1, char(9)))},
        {"array holding itself", assemble({QByteArray("\xA1\x00", 2)})},
        {"two arrays in a cycle", assemble({QByteArray("\xA1\x01", 2), QByteArray("\xA1\x00", 2)})},
        {"reference out of range", assemble({QByteArray("\xA1\x05", 2)})},
        {"huge array count", assemble({QByteArray("\xAF\x13\x40\x00\x00\x00\x00\x00\x00\x00\x00", 11)})},
        {"huge string count", assemble({QByteArray("\x5F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)})},
        {"count not an integer", assemble({QByteArray("\x5F\x50", 2)})},
        {"dictionary key is a number", assemble({QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x05", 2)})},
        {"unknown marker", assemble({QByteArray("\x70", 1)})},
        {"real of one byte", assemble({QByteArray("\x20\x01", 2)})},
        {"date not finite", assemble({QByteArray("\x33\x7F\xF0\x00\x00\x00\x00\x00\x00", 9)})},
        {"integer of 32 bytes", assemble({QByteArray("\x15", 1) + QByteArray(32, '\1')})},
        {"integer above 64 bits", assemble({QByteArray("\x14", 1) + QByteArray(16, '\1')})},
        {"deep chain of 600 arrays", assemble(chain, chainLength - 1, 2)},
        {"shared objects nest too deep", sharedDepthBomb},
        {"not xml", QByteArray("hello")},
        {"unknown element", QByteArray("<plist><thing/></plist>")},
        {"two values", QByteArray("<plist><true/><false/></plist>")},
        {"key without value", QByteArray("<plist><dict><key>a</key></dict></plist>")},
        {"value without key", QByteArray("<plist><dict><string>a</string></dict></plist>")},
        {"text in a dict", QByteArray("<plist><dict>stray<key>a</key><true/></dict></plist>")},
        {"element in a string", QByteArray("<plist><string>a<b/></string></plist>")},
        {"bad integer", QByteArray("<plist><integer>12a</integer></plist>")},
        {"integer too large", QByteArray("<plist><integer>18446744073709551616</integer></plist>")},
        {"integer too small", QByteArray("<plist><integer>-9223372036854775809</integer></plist>")},
        {"bad real", QByteArray("<plist><real>one</real></plist>")},
        {"bad date", QByteArray("<plist><date>2011-02-30T00:00:00Z</date></plist>")},
        {"bad base64", QByteArray("<plist><data>!!!!</data></plist>")},
        {"unclosed", QByteArray("<plist><array><string>a</string></plist>")},
        {"xml 513 levels", nestedXml(PropertyList::MaximumDepth + 1)},
        {"xml 100000 levels", nestedXml(100000)},
        {"entity expansion", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                                        "<plist><string>&b;</string></plist>")},
        {"external entity", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE plist SYSTEM \"file:///etc/passwd\">"
                                       "<plist><string>&undeclared;</string></plist>")},
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(PropertyList::propertyListFromData(c.data, &error).has_value()) << c.name;
        // Whatever the damage, callers get the same domain and code and a description that is not
        // empty, so they can handle corrupt input in one place.
        EXPECT_EQ(error.domain(), Error::CocoaDomain) << c.name;
        EXPECT_EQ(error.code(), Error::PropertyListReadCorrupt) << c.name;
        EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.name;
    }

    // Sanity of the hand-built inputs: the same shapes within the limits are read.
    EXPECT_TRUE(PropertyList::propertyListFromData(deepBinary));
    // Two references to one object are sharing, not a cycle, and must be accepted. This is the
    // counterpart to "array holding itself".
    EXPECT_TRUE(PropertyList::propertyListFromData(assemble({QByteArray("\xA2\x01\x01", 3), QByteArray("\x09", 1)})));
    // Exactly at the limit, against the case one level above it in the table.
    EXPECT_TRUE(PropertyList::propertyListFromData(nestedXml(PropertyList::MaximumDepth)));
}

TEST(PropertyListTest, FilesAreWrittenAndReadBack)
{
    // The directory and its contents are removed when dir goes out of scope, also after a failed
    // ASSERT.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Some File.plist"));
    Error error;
    ASSERT_TRUE(PropertyList::writeFile(everyType(), path, Format::Binary, &error)) << error.toString().toStdString();
    const auto back = PropertyList::readFile(path, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toMap(), everyType());

    EXPECT_FALSE(PropertyList::readFile(dir.filePath(QStringLiteral("missing.plist")), &error));
    EXPECT_EQ(error.code(), Error::FileNoSuchFile);

    // A failed write leaves the old file as it was.
    EXPECT_FALSE(PropertyList::writeFile(QVariant(QPointF()), path, Format::Xml, &error));
    // The refused value was to be written as XML over a binary file. Reading the old content back
    // in full shows that the file was not truncated first.
    EXPECT_EQ(PropertyList::readFile(path)->toMap(), everyType());
    // Missing parent folders are not created; the write fails and reports it.
    EXPECT_FALSE(PropertyList::writeFile(everyType(), dir.filePath(QStringLiteral("no/such/folder/x.plist")), Format::Xml, &error));
    EXPECT_EQ(error.code(), Error::FileWriteUnknown);

    // A link under the name is replaced by the file; what it pointed at stays as it was.
    const QString target = dir.filePath(QStringLiteral(".bashrc"));
    QFile bashrc(target);
    ASSERT_TRUE(bashrc.open(QIODevice::WriteOnly) && bashrc.write("alias ll='ls -l'\n") > 0);
    // Closing flushes the text to disk and lets the same QFile be opened again for reading at the
    // end.
    bashrc.close();
    const QString link = dir.filePath(QStringLiteral("metadata"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(PropertyList::writeFile(everyType(), link, Format::Xml, &error)) << error.toString().toStdString();
    // isSymLink() looks at the name itself, so this shows that the link is gone and not just that
    // the content reads back properly.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(PropertyList::readFile(link)->toMap(), everyType());
    ASSERT_TRUE(bashrc.open(QIODevice::ReadOnly));
    EXPECT_EQ(bashrc.readAll(), QByteArray("alias ll='ls -l'\n"));
}

} // namespace
