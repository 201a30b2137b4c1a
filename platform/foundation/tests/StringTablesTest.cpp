/*
 * Checks string lookup, the table parser and resource paths against the tables of a small test
 * bundle. The fixture registers that bundle before each test, since lookups either name it or
 * search the registered ones. Expected texts such as "Abbrechen" come from its Common tables, so
 * editing those tables can break these tests. The parser test is independent of them, as it passes
 * its input as literal bytes.
 */
#include "foundation/Format.h"
#include "foundation/ResourceBundles.h"
#include "foundation/StringTables.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

namespace {

const QString kBundle = QStringLiteral("FoundationTest");
const QString kTable = QStringLiteral("Common");

class StringTablesTest : public ::testing::Test
{
protected:
    // Runs before each test, so the same name is registered repeatedly when the tests share a
    // process; registration has to tolerate that.
    void SetUp() override { ResourceBundles::registerBundle(kBundle); }
};

TEST_F(StringTablesTest, LanguageIdentifiersNormalise)
{
    for (const char* id : {"english", "English", "en", "en_US", "EN"})
        EXPECT_EQ(StringTables::normalizedLanguage(QString::fromUtf8(id)), QStringLiteral("en")) << id;
    for (const char* id : {"german", "German", "de", "de_DE", "de-AT"})
        EXPECT_EQ(StringTables::normalizedLanguage(QString::fromUtf8(id)), QStringLiteral("de")) << id;
    // The region is cut off even for a language that has no tables in the test bundle, so
    // normalising does not depend on what is installed.
    EXPECT_EQ(StringTables::normalizedLanguage(QStringLiteral("fr_FR")), QStringLiteral("fr"));
}

TEST_F(StringTablesTest, LookupFallsBackToEnglishThenToKey)
{
    EXPECT_EQ(StringTables::localizedString(QStringLiteral("_Common_Cancel"), kTable, kBundle, QStringLiteral("German")),
              QStringLiteral("Abbrechen"));
    // The German table lacks this key, so the English text is returned before the key itself is
    // considered.
    EXPECT_EQ(StringTables::localizedString(QStringLiteral("_Common_OnlyEnglish"), kTable, kBundle, QStringLiteral("de")),
              QStringLiteral("Only in English"));
    EXPECT_EQ(StringTables::localizedString(QStringLiteral("_Common_Missing"), kTable, kBundle, QStringLiteral("de")),
              QStringLiteral("_Common_Missing"));
    // A language without tables falls back to English.
    EXPECT_EQ(StringTables::localizedString(QStringLiteral("_Common_Cancel"), kTable, kBundle, QStringLiteral("fr")),
              QStringLiteral("Cancel"));
    // A missing table gives the key.
    EXPECT_EQ(StringTables::localizedString(QStringLiteral("_Common_OK"), QStringLiteral("NoSuchTable"), kBundle,
                                            QStringLiteral("en")),
              QStringLiteral("_Common_OK"));
    // Searching every bundle finds the test bundle too.
    EXPECT_EQ(StringTables::localizedString(QStringLiteral("_Common_Cancel"), kTable, QString(), QStringLiteral("de")),
              QStringLiteral("Abbrechen"));
}

TEST_F(StringTablesTest, EscapesAndPositionalFormats)
{
    EXPECT_EQ(StringTables::localizedString(QStringLiteral("_Common_Escapes"), kTable, kBundle, QStringLiteral("en")),
              QStringLiteral("Line\nTab\t\"quoted\" \\ back"));
    // Both languages get the arguments in the same order, yet German yields "A vor B" and English
    // "B before A". The order must therefore come from the positions written in the format text.
    const QString de = StringTables::localizedString(QStringLiteral("_Common_Format"), kTable, kBundle, QStringLiteral("de"));
    EXPECT_EQ(Format::stringWithFormat(de, QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("A vor B"));
    const QString en = StringTables::localizedString(QStringLiteral("_Common_Format"), kTable, kBundle, QStringLiteral("en"));
    EXPECT_EQ(Format::stringWithFormat(en, QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("B before A"));
}

TEST_F(StringTablesTest, ParserAcceptsShorthandAndRejectsMalformed)
{
    // One input covers a leading UTF-8 byte order mark, a quoted pair, an unquoted pair, a lone
    // key that becomes its own value, a comment and a four-digit \U escape.
    auto ok = StringTables::parseStrings("\xEF\xBB\xBF\"a\" = \"1\"; b = c; \"solo\";\n/* c */ \"u\" = \"\\U00e4\";");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->value(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(ok->value(QStringLiteral("b")), QStringLiteral("c"));
    EXPECT_EQ(ok->value(QStringLiteral("solo")), QStringLiteral("solo"));
    EXPECT_EQ(ok->value(QStringLiteral("u")), QString(QChar(0xe4)));

    // Each input breaks one rule: no closing semicolon, no value, an open string, an open comment,
    // a \U escape with two digits, no key.
    for (const char* bad : {"\"a\" = \"1\"", "\"a\" = ;", "\"unterminated", "/* open", "\"a\" = \"\\U00\";", "= \"x\";"}) {
        // Declared inside the loop so that a code left by an earlier input cannot satisfy the
        // check.
        Error error;
        EXPECT_FALSE(StringTables::parseStrings(bad, &error).has_value()) << bad;
        EXPECT_EQ(error.code(), Error::PropertyListReadCorrupt) << bad;
    }
}

TEST_F(StringTablesTest, ResourceLookupAcrossBundles)
{
    // No bundle is named here, so the path must be found by searching the registered ones.
    EXPECT_EQ(ResourceBundles::pathForResource(QStringLiteral("Common"), QStringLiteral("strings"),
                                               QStringLiteral("strings/en")),
              QStringLiteral(":/FoundationTest/strings/en/Common.strings"));
    EXPECT_TRUE(ResourceBundles::pathForResource(QStringLiteral("Nope"), QStringLiteral("png")).isEmpty());
    // Counts the .strings files in the bundle's German folder; adding a table there changes the
    // number.
    EXPECT_EQ(ResourceBundles::pathsForResources(QStringLiteral("strings"), QStringLiteral("strings/de"), kBundle).size(), 1);
}

} // namespace
