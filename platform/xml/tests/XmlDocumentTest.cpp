#include "xml/XmlDocument.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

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
        EXPECT_EQ(persons.at(0)->stringValue(), QStringLiteral("xyz"));
        EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/persons/person/@id")), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
        EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/@statusCode")), QStringList({QStringLiteral("200")}));
        EXPECT_TRUE(doc->nodesForPath(QStringLiteral("other/persons")).isEmpty());
        EXPECT_EQ(persons.at(0)->firstValueForPath(QStringLiteral("b")), QStringLiteral("y"));
        EXPECT_TRUE(persons.at(1)->firstValueForPath(QStringLiteral("b")).isNull());
    }
}

TEST(XmlDocumentTest, RefusesWhatIsNotSafeXml)
{
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    struct Case { const char* name; QByteArray data; };
    const Case cases[] = {
        {"empty", ""},
        {"blank", "  \n"},
        {"html", "<html><body>Error 500</body>"},
        {"cut off", "<familytree><persons><person id=\"A\">"},
        {"entities", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"},
        {"external", "<!DOCTYPE x SYSTEM \"http://example.com/x.dtd\"><x/>"},
        {"too deep", deep},
        {"binary", QByteArray("\x00\x01\x02<", 4)},
    };
    for (const Case& c : cases) {
        Error error;
        const auto doc = XmlDocument::fromData(c.data, &error);
        if (QByteArray(c.name) == "external") {
            // The DTD is never fetched; the document itself is fine.
            ASSERT_TRUE(doc);
            EXPECT_EQ(doc->rootElement()->name(), QStringLiteral("x"));
            continue;
        }
        EXPECT_FALSE(doc) << c.name;
        EXPECT_EQ(error.domain(), XmlDocument::ErrorDomain) << c.name;
    }
}

QByteArray elementWithAttributes(int count, const QByteArray& around = {})
{
    QByteArray data = "<familytree><person";
    for (int i = 0; i < count; ++i)
        data += " a" + QByteArray::number(i) + "=\"1\"";
    return data + "/>" + around + "</familytree>";
}

// libxml2 needs minutes for one element with 200,000 attributes; the count is refused first.
TEST(XmlDocumentTest, AttributesPerElementAreCapped)
{
    const QByteArray hostile = elementWithAttributes(200'000);
    ASSERT_GT(hostile.size(), 2'000'000);
    QElapsedTimer timer;
    timer.start();
    Error error;
    EXPECT_FALSE(XmlDocument::fromData(hostile, &error));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(error.toString().contains(QStringLiteral("attributes"))) << error.toString().toStdString();

    EXPECT_FALSE(XmlDocument::fromData(elementWithAttributes(XmlDocument::MaximumAttributes + 1)));
    // At the cap it reads; "=" in values, comments, CDATA and instructions counts for nothing.
    const QByteArray noise = "<!-- a=1 b=2 --><?pi x=1 y=2?><note k=\"a=b=c\"><![CDATA[ x=1 y=2 ]]></note>";
    const auto doc = XmlDocument::fromData(elementWithAttributes(XmlDocument::MaximumAttributes, noise.repeated(300)), &error);
    ASSERT_TRUE(doc) << error.toString().toStdString();
    EXPECT_EQ(doc->valuesForPath(QStringLiteral("familytree/person/@a255")), QStringList{QStringLiteral("1")});
}

} // namespace
