/*
 * Exercises XmlDocument::fromData with small replies, refused ones, floods and stops, and reads
 * the results back through paths. The tests share no changing state: helpers build each reply as
 * bytes, and the kEncodings table carries the same text through several encodings. A refusal must
 * yield a null document and an Error; where several limits could apply, the tests often look for a
 * word of the message to tell which one spoke. Flood tests also bound the memory a parse adds, and
 * the stop tests run the parse in a second thread and join it before reading what it wrote.
 */
#include "xml/XmlDocument.h"

#include "TestSupport.h"
#include "XmlFloods.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The same paths run over two replies that differ only in the default namespace, so a match that
// looked at the namespace or at prefixed names would fail on the second.
TEST(XmlDocumentTest, PathsMatchByLocalNameWithOrWithoutNamespace)
{
    const QByteArray plain = "<familytree statusCode=\"200\"><persons><person id=\"A\">x<b>y</b>z</person>"
                             "<person id=\"B\"/></persons></familytree>";
    const QByteArray withNamespace = "<familytree xmlns=\"http://api.example.org/familytree/v2\" statusCode=\"200\">"
                                     "<persons><person id=\"A\">x<b>y</b>z</person><person id=\"B\"/></persons>"
                                     "</familytree>";
    for (const QByteArray& data : {plain, withNamespace}) {
        Error error;
        const auto doc = XmlDocument::fromData(data, &error);
        ASSERT_TRUE(doc) << error.toString().toStdString();
        const auto persons = doc->nodesForPath(QStringLiteral("familytree/persons/person"));
        ASSERT_EQ(persons.size(), 2);
        // Text and child elements interleave: "x" stands before child 0, "y" inside it and "z"
        // before child index 1. Joining the element's own text first would give "xzy".
        EXPECT_EQ(persons.at(0)->stringValue(), QStringLiteral("xyz"));
        EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/persons/person/@id")), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
        EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/@statusCode")), QStringList({QStringLiteral("200")}));
        EXPECT_TRUE(doc->nodesForPath(QStringLiteral("other/persons")).isEmpty());
        EXPECT_EQ(persons.at(0)->firstValueForPath(QStringLiteral("b")), QStringLiteral("y"));
        // The second person has no b element, so the answer must be a null string, which a caller
        // can tell from an element that is present but empty.
        EXPECT_TRUE(persons.at(1)->firstValueForPath(QStringLiteral("b")).isNull());
    }
}

// Each case must give no document and an error of this class's domain. The reason is left open
// here, since the cases fail for different ones; the tests below check the wording for single
// limits.
TEST(XmlDocumentTest, RefusesWhatIsNotSafeXml)
{
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    struct Case { const char* name; QByteArray data; };
    // Data with a zero byte needs its length given, because a QByteArray made from a bare literal
    // ends at the first zero. Both long attributes hold one byte more than MaximumAttributeLength,
    // and the second never closes its quote, so a reader must not count on finding the end of the
    // value.
    const Case cases[] = {
        {"empty", ""},
        {"blank", "  \n"},
        {"html", "<html><body>Error 500</body>"},
        {"cut off", "<familytree><persons><person id=\"A\">"},
        {"entities", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"},
        {"external", "<!DOCTYPE x SYSTEM \"http://example.com/x.dtd\"><x/>"},
        {"undeclared entity", "<x a=\"&a;\">&b;</x>"},
        {"ebcdic", QByteArray("\x4C\x6F\xA7\x94\x93\x40", 6)},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NO-SUCH\"?><x/>"},
        {"too deep", deep},
        {"binary", QByteArray("\x00\x01\x02<", 4)},
        {"long attribute", "<x a=\"" + QByteArray(XmlDocument::MaximumAttributeLength + 1, 'x') + "\"/>"},
        {"unclosed long attribute", "<x a=\"" + QByteArray(XmlDocument::MaximumAttributeLength + 1, 'x')},
    };
    for (const Case& c : cases) {
        Error error;
        const auto doc = XmlDocument::fromData(c.data, &error);
        EXPECT_FALSE(doc) << c.name;
        EXPECT_EQ(error.domain(), XmlDocument::ErrorDomain) << c.name;
    }
}

using XmlFloods::elementWithAttributes;

// libxml2 needs minutes for one element with 200,000 attributes; the count is refused first (how
// fast: bench_network_replies).
TEST(XmlDocumentTest, AttributesPerElementAreCapped)
{
    const QByteArray hostile = elementWithAttributes(200'000);
    // Makes sure the helper really built a large reply, so that the refusal below is not won on a
    // trivial input.
    ASSERT_GT(hostile.size(), 2'000'000);
    Error error;
    EXPECT_FALSE(XmlDocument::fromData(hostile, &error));
    // The word in the message shows that the attribute count refused the reply, not some other
    // limit.
    EXPECT_TRUE(error.toString().contains(QStringLiteral("attributes"))) << error.toString().toStdString();

    // One above the cap, 257, must already fail. The error argument is optional, so the call
    // leaves it out.
    EXPECT_FALSE(XmlDocument::fromData(elementWithAttributes(XmlDocument::MaximumAttributes + 1)));
    // At the cap it reads; "=" in values, comments, CDATA and instructions counts for nothing.
    const QByteArray noise = "<!-- a=1 b=2 --><?pi x=1 y=2?><note k=\"a=b=c\"><![CDATA[ x=1 y=2 ]]></note>";
    // Each piece of noise holds nine "=" but one real attribute: two in the comment, two in the
    // instruction, three in k and its value, two in the CDATA. Repeated 300 times that makes
    // 2,700, so a count of bare "=" across the text would pass the cap of 256 and refuse a good
    // reply.
    const auto doc = XmlDocument::fromData(elementWithAttributes(XmlDocument::MaximumAttributes, noise.repeated(300)), &error);
    ASSERT_TRUE(doc) << error.toString().toStdString();
    EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/person/@a255")), QStringList{QStringLiteral("1")});
}

// Whether a mark is written differs by family: the UTF-16 and UTF-32 values carry one unless they
// end in NoMark, UTF-8 carries one only as Utf8Mark, and Latin1 has none. A new value needs a case
// in encoded(), and one in withMark() if it has a mark.
enum class Encoding { Utf8, Utf8Mark, Utf16LE, Utf16BE, Utf16LENoMark, Utf32LE, Utf32BENoMark, Latin1 };

// The text in an encoding, with its byte order mark where the name says so.
QByteArray encoded(const QString& text, Encoding encoding)
{
    // encode() returns a lazy object that refers to the encoder, and the bytes are made only on
    // conversion. The QByteArray is therefore built here, while the encoder still lives; returning
    // the result of encode() as it is would leave it pointing at a dead local.
    const auto with = [&](QStringConverter::Encoding e, bool mark) {
        QStringEncoder encoder(e, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(text));
    };
    switch (encoding) {
    case Encoding::Utf8: return text.toUtf8();
    case Encoding::Utf8Mark: return "\xEF\xBB\xBF" + text.toUtf8();
    case Encoding::Utf16LE: return with(QStringConverter::Utf16LE, true);
    case Encoding::Utf16BE: return with(QStringConverter::Utf16BE, true);
    case Encoding::Utf16LENoMark: return with(QStringConverter::Utf16LE, false);
    case Encoding::Utf32LE: return with(QStringConverter::Utf32LE, true);
    case Encoding::Utf32BENoMark: return with(QStringConverter::Utf32BE, false);
    // Characters above U+00FF have no place in Latin-1 and are lost here, so callers pass this
    // encoding only text that fits or leave it out.
    case Encoding::Latin1: return text.toLatin1();
    }
    return {};
}

// The declaration is put before the text and encoded along with it, so its own characters are in
// the encoding under test as well.
const struct {
    const char* name;
    Encoding encoding;
    const char* declaration;
} kEncodings[] = {
    {"UTF-8", Encoding::Utf8, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
    {"UTF-8 with mark", Encoding::Utf8Mark, ""},
    {"UTF-16LE", Encoding::Utf16LE, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
    {"UTF-16BE", Encoding::Utf16BE, ""},
    {"UTF-16LE without mark", Encoding::Utf16LENoMark, "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>"},
    {"UTF-32LE", Encoding::Utf32LE, ""},
    {"UTF-32BE without mark", Encoding::Utf32BENoMark, "<?xml version=\"1.0\" encoding=\"UTF-32BE\"?>"},
    {"ISO-8859-1", Encoding::Latin1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"},
};

// Replies in every encoding read alike; character references and the predefined entities still
// stand for their characters.
TEST(XmlDocumentTest, EveryEncodingReadsTheSameText)
{
    const QString body = QStringLiteral("<familytree statusCode=\"200\"><person name=\"Zo\u00EB &amp; &lt;&#233;&gt;\">"
                                        "M\u00FCller &amp; S\u00F6hne</person></familytree>");
    for (const auto& e : kEncodings) {
        Error error;
        const auto doc = XmlDocument::fromData(encoded(QString::fromLatin1(e.declaration) + body, e.encoding), &error);
        ASSERT_TRUE(doc) << e.name << ": " << error.toString().toStdString();
        EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/person/@name")),
                  QStringList{QStringLiteral("Zo\u00EB & <\u00E9>")}) << e.name;
        EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/person")),
                  QStringList{QStringLiteral("M\u00FCller & S\u00F6hne")}) << e.name;
    }
}

// A document type declaration is refused in every encoding before any entity is expanded: the
// reply below would otherwise grow to a gigabyte in one attribute. The attribute cap reads the
// characters too, not the bytes of one encoding.
TEST(XmlDocumentTest, DeclarationsAndAttributeFloodsAreRefusedInEveryEncoding)
{
    // The entity holds 1,048,576 characters and the attribute refers to it 1,000 times, about 1.05
    // billion characters once expanded, from a reply of little more than a megabyte.
    QString hostile = QStringLiteral("<!DOCTYPE familytree [<!ENTITY a \"") + QString(1024 * 1024, QLatin1Char('x'))
                      + QStringLiteral("\">]><familytree statusCode=\"200\" note=\"");
    for (int i = 0; i < 1000; ++i)
        hostile += QStringLiteral("&a;");
    hostile += QStringLiteral("\">&a;</familytree>");
    QString flood = QStringLiteral("<familytree><person");
    // The loop includes its upper bound, so it writes a0 to a256: 257 attributes, one above the
    // cap. In UTF-16 the value U+2200 contains the byte 0x22, which a count over single bytes
    // would take for a quote.
    for (int i = 0; i <= XmlDocument::MaximumAttributes; ++i)
        flood += QStringLiteral(" a%1=\"\u2200\"").arg(i);
    flood += QStringLiteral("/></familytree>");
    for (const auto& e : kEncodings) {
        Error error;
        EXPECT_FALSE(XmlDocument::fromData(encoded(QString::fromLatin1(e.declaration) + hostile, e.encoding), &error)) << e.name;
        // The reply breaks more than one rule, so the message must name the document type: that
        // shows it was refused at the declaration and not later by the size of the attribute.
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("document type"))) << e.name << ": "
                                                                                             << error.toString().toStdString();
        if (e.encoding == Encoding::Latin1)
            continue; // no such character in Latin-1
        EXPECT_FALSE(XmlDocument::fromData(encoded(QString::fromLatin1(e.declaration) + flood, e.encoding), &error)) << e.name;
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("attributes"))) << e.name << ": "
                                                                                         << error.toString().toStdString();
    }
}

// Each person makes two elements, itself and its name, so a reply holds 2 * count + 2 elements
// with the two around them. The memory test relies on this number.
QByteArray manyPersons(int count)
{
    QByteArray data = "<familytree statusCode=\"200\"><persons>";
    for (int i = 0; i < count; ++i)
        data += "<person id=\"P" + QByteArray::number(i) + "\"><name>Anna Berg</name></person>";
    return data + "</persons></familytree>";
}

// Returns the mark alone, with no text after it, and an empty array for encodings not listed. It
// lets a test put one encoding's mark before text in another.
QByteArray withMark(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8Mark: return "\xEF\xBB\xBF";
    case Encoding::Utf16LE: return "\xFF\xFE";
    case Encoding::Utf16BE: return "\xFE\xFF";
    // The length is needed because the mark ends in two zero bytes. Without it the array would
    // stop after two bytes, which are exactly the UTF-16LE mark above.
    case Encoding::Utf32LE: return QByteArray("\xFF\xFE\x00\x00", 4);
    default: return {};
    }
}

// One element with about 3.2 MB of attributes, whose characters ("\u223D" holds the bytes of "="
// and a quote in UTF-16) make a count over the wrong encoding's bytes see few. libxml2 compares each
// attribute with all before it: minutes, unless the count sees what libxml2 reads.
TEST(XmlDocumentTest, MixedMarksAndFloodsAreRefusedFastInEveryEncoding)
{
    QString flood = QStringLiteral("<familytree><person");
    for (int i = 0; i < 145'000; ++i)
        flood += QStringLiteral(" a%1=\"\u223D\"").arg(i);
    flood += QStringLiteral("/></familytree>");
    const Encoding marked[] = {Encoding::Utf8Mark, Encoding::Utf16LE, Encoding::Utf16BE, Encoding::Utf32LE};
    QList<std::pair<QString, QByteArray>> replies;
    for (const Encoding outer : marked) {
        // encoded() writes the inner mark itself, so all 16 pairs begin with two marks, the same
        // one twice included.
        for (const Encoding inner : marked)
            replies.append({QStringLiteral("mark %1 before %2").arg(int(outer)).arg(int(inner)), withMark(outer) + encoded(flood, inner)});
    }
    for (const auto& e : kEncodings) {
        // Latin-1 is left out because it cannot hold U+223D.
        if (e.encoding != Encoding::Latin1)
            replies.append({QString::fromLatin1(e.name), encoded(QString::fromLatin1(e.declaration) + flood, e.encoding)});
    }
    // A declaration that names another encoding than the marks.
    replies.append({QStringLiteral("UTF-16 declared UTF-8"),
                    encoded(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + flood, Encoding::Utf16LE)});
    replies.append({QStringLiteral("UTF-8 mark declared Latin-1"),
                    encoded(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + flood, Encoding::Utf8Mark)});
    for (const auto& [name, reply] : std::as_const(replies)) {
        // The smallest replies are those in UTF-8, at about 1.9 MB: some 1.63 million characters,
        // of which 145,000 take three bytes each. The bound catches a flood that shrank by
        // mistake.
        ASSERT_GT(reply.size(), 1'500'000) << name.toStdString();
        Error error;
        std::shared_ptr<const XmlDocument> doc;
        // The replies are built before the measurement, so the figure covers the parse and not its
        // input. The document is assigned to a variable outside the lambda so that it can be
        // checked afterwards.
        const double added = TestSupport::peakMemoryAddedMiB([&] { doc = XmlDocument::fromData(reply, &error); });
        EXPECT_FALSE(doc) << name.toStdString();
        EXPECT_EQ(error.domain(), XmlDocument::ErrorDomain);
        EXPECT_LT(added, 100.0) << name.toStdString();
    }
}

TEST(XmlDocumentTest, MarksAndDeclarationsMustAgree)
{
    const QString body = QStringLiteral("<familytree statusCode=\"200\"/>");
    const QString utf16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    struct Case { const char* name; QByteArray data; bool reads; };
    // "UTF-16" names no byte order and so agrees with either UTF-16 mark, while "UTF-16LE"
    // contradicts a big-endian one; the name's case does not matter. In "UTF-16 mark twice" the
    // text itself starts with U+FEFF and the encoder writes another before it. The last case takes
    // its length from sizeof, less one for the terminator, because the zero byte inside would
    // otherwise cut the data short.
    const Case cases[] = {
        {"UTF-16 mark, UTF-16 declared", encoded(utf16 + body, Encoding::Utf16LE), true},
        {"UTF-16BE mark, UTF-16LE declared", encoded(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>") + body, Encoding::Utf16BE), false},
        {"UTF-32 mark, UTF-16 declared", encoded(utf16 + body, Encoding::Utf32LE), false},
        {"UTF-16 mark, Latin-1 declared", encoded(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + body, Encoding::Utf16LE), false},
        {"UTF-8 mark, UTF-8 declared", encoded(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + body, Encoding::Utf8Mark), true},
        {"UTF-8 mark twice", "\xEF\xBB\xBF" + encoded(body, Encoding::Utf8Mark), false},
        {"UTF-16 mark twice", encoded(QChar(0xFEFF) + body, Encoding::Utf16LE), false},
        {"not UTF-8", "<familytree statusCode=\"\xE9\"/>", false},
        {"null character", QByteArray("<familytree statusCode=\"2\x00\"/>", sizeof "<familytree statusCode=\"2\x00\"/>" - 1), false},
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_EQ(bool(XmlDocument::fromData(c.data, &error)), c.reads) << c.name << ": " << error.toString().toStdString();
    }
}

#ifdef __SANITIZE_ADDRESS__
constexpr double kNodeFloodMiB = 800.0; // the checker's own bookkeeping doubles small blocks
#else
// Higher than MaximumMemoryUsage, 256 MiB, because that cap counts what the document keeps, while
// this bounds the peak of the whole parse.
constexpr double kNodeFloodMiB = 400.0;
#endif

// Many small nodes of any kind stop at the node cap, and what is kept stops at the memory cap; many
// namespace declarations, which libxml2 looks up among each other, are refused before it reads them.
TEST(XmlDocumentTest, NodesMemoryAndNamespacesAreCapped)
{
    using XmlFloods::repeated;
    const QByteArray namespaces = XmlFloods::manyNamespaces();
    struct Case { const char* name; QByteArray data; const char* says; };
    // The first two go one node past the cap. "x<b/>" is two nodes, a run of text and an element,
    // so 1,000,001 copies make 2,000,002. The 1.5 million elements stay below the node cap on
    // purpose: 256 MiB divided among them leaves about 179 bytes each, so the memory cap must be
    // what stops them.
    const Case cases[] = {
        {"comments", repeated("<!---->", XmlDocument::MaximumNodes + 1), "too many"},
        {"instructions", repeated("<?a?>", XmlDocument::MaximumNodes + 1), "too many"},
        {"text between elements", repeated("x<b/>", XmlDocument::MaximumNodes / 2 + 1), "too many"},
        {"elements", repeated("<b c=\"1\"/>", 1'500'000), "memory"},
        {"namespaces", namespaces, "namespaces"},
    };
    for (const Case& c : cases) {
        Error error;
        std::shared_ptr<const XmlDocument> doc;
        const double added = TestSupport::peakMemoryAddedMiB([&] { doc = XmlDocument::fromData(c.data, &error); });
        EXPECT_FALSE(doc) << c.name;
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.says))) << c.name << ": "
                                                                                  << error.toString().toStdString();
        EXPECT_LT(added, kNodeFloodMiB) << c.name;
    }
    // Within the caps a reply of many elements reads.
    const auto doc = XmlDocument::fromData(repeated("<b c=\"1\"/><!-- x -->", 100'000));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/b/@c")).size(), 100'000);
}

// However the time goes (many elements, one long value, comment or text, converting from another
// encoding), a stop asked for from another thread ends the parse: it ends cancelled, not read.
TEST(XmlDocumentTest, AStopEndsAnyParseAtOnce)
{
    const QString wideText = QStringLiteral("<familytree>") + QString(7 * 1024 * 1024, QLatin1Char('x'))
                             + QStringLiteral("</familytree>");
    struct Case { const char* name; QByteArray data; };
    // Every reply stays within the limits, with attribute values exactly at
    // MaximumAttributeLength, so that only a stop can keep it from being read. The UTF-32 text
    // takes four bytes a character, about 28 MiB, still below MaximumSize.
    const Case cases[] = {
        {"elements", manyPersons(400'000)},
        {"attributes", "<familytree>" + ("<a v=\"" + QByteArray(XmlDocument::MaximumAttributeLength, 'x') + "\"/>").repeated(12)
                           + "</familytree>"},
        {"text", "<familytree>" + QByteArray(9 * 1024 * 1024, 'x') + "</familytree>"},
        {"comment", "<familytree><!--" + QByteArray(9 * 1024 * 1024, 'x') + "--></familytree>"},
        {"UTF-32", encoded(wideText, Encoding::Utf32LE)},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><familytree>" + QByteArray(16 * 1024 * 1024 - 100, '\xE9')
                        + "</familytree>"},
    };
    for (const Case& c : cases) {
        Error wholeError;
        // Reads the reply once without a stop. If it were refused for another reason, the runs
        // below would say nothing about stopping.
        ASSERT_TRUE(XmlDocument::fromData(c.data, &wholeError)) << c.name;
        for (const int afterMs : {0, 5, 20}) {
            std::stop_source stop;
            Error error;
            std::shared_ptr<const XmlDocument> result;
            std::atomic<bool> done = false;
            std::thread parse([&] {
                result = XmlDocument::fromData(c.data, &error, stop.get_token());
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            // Read before the stop is requested. Read afterwards, it could also be true for a
            // parse that the stop itself had ended, and the checks below would be skipped for just
            // the runs they are meant for.
            const bool doneBefore = done;
            stop.request_stop();
            // The thread writes result and error without a lock, so they may be read only after
            // the join, which also keeps these locals alive for as long as the thread uses them.
            parse.join();
            if (doneBefore)
                continue; // nothing left to stop
            EXPECT_FALSE(result) << c.name << " after " << afterMs << " ms";
            EXPECT_EQ(error.code(), XmlDocument::CancelledError) << c.name << ": " << error.toString().toStdString();
        }
    }
}

TEST(XmlDocumentTest, AStopEndsTheParse)
{
    const QByteArray large = manyPersons(400'000);
    std::stop_source before;
    before.request_stop();
    Error error;
    // The stop is already requested when the call begins, so the parse must notice a token that
    // was set beforehand and not only a change while it runs.
    EXPECT_FALSE(XmlDocument::fromData(large, &error, before.get_token()));
    EXPECT_EQ(error.code(), XmlDocument::CancelledError);

    // Asked from another thread while the parse runs, which alone takes far longer than the ask.
    std::stop_source during;
    Error duringError;
    std::shared_ptr<const XmlDocument> result;
    std::thread parse([&] { result = XmlDocument::fromData(large, &duringError, during.get_token()); });
    // The request may arrive before the new thread has entered the parse or after; both must end
    // as cancelled. This needs its own stop_source, since one that has been stopped stays so.
    during.request_stop();
    parse.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(duringError.code(), XmlDocument::CancelledError) << duringError.toString().toStdString();
}

// What a cache counts: the parsed size, which is several times the reply's.
TEST(XmlDocumentTest, MemoryUsageFollowsWhatTheDocumentHolds)
{
    const QByteArray small = manyPersons(10);
    const QByteArray large = manyPersons(10'000);
    const auto smallDoc = XmlDocument::fromData(small);
    const auto largeDoc = XmlDocument::fromData(large);
    ASSERT_TRUE(smallDoc && largeDoc);
    EXPECT_GT(largeDoc->memoryUsage(), large.size());
    // 10,000 persons with a name each are 20,000 elements, so the count must include at least the
    // node objects themselves, and the strings and lists they hold come on top.
    EXPECT_GT(largeDoc->memoryUsage(), qint64(20'000 * sizeof(XmlNode)));
    // The large reply has 1,000 times the persons but only about 900 times the elements, 20,002
    // against 22. The factor of 100 leaves room for fixed costs while still failing a count that
    // hardly grows.
    EXPECT_LT(smallDoc->memoryUsage() * 100, largeDoc->memoryUsage());
    const QByteArray text = "<familytree>" + QByteArray(1024 * 1024, 'x') + "</familytree>";
    const auto textDoc = XmlDocument::fromData(text);
    ASSERT_TRUE(textDoc);
    // QString stores UTF-16, so 1,048,576 one-byte characters take at least 2 MiB once parsed.
    EXPECT_GE(textDoc->memoryUsage(), 2 * 1024 * 1024);
}

} // namespace
