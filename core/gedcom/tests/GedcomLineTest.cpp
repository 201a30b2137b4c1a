/*
 * Checks how GEDCOM text is read, from a single line up to a tree of lines. A table of cases runs
 * one line at a time through GedcomImporterLine, and a second test checks the tag vocabulary in
 * both directions. The later tests pass text with carriage returns between lines to
 * GedcomImporter::buildLineTree and inspect the tree below the returned root. The root stands for
 * no input line and owns the lines below it, so raw pointers taken from sublines() hold only while
 * their owner lives.
 */
#include "gedcom/GedcomImporter.h"
#include "gedcom/GedcomImporterLine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// One input line and the parts it must split into. The two nullable fields separate a missing part
// from an empty one.
struct LineCase
{
    const char* text;
    int level;
    GedcomTag tag;
    const char* tagString;   // nullptr: none
    const char* content;     // nullptr: none
};

class LineParsing : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LineParsing, ReadsLevelTagAndValue)
{
    const LineCase& c = GetParam();
    const GedcomImporterLine line(QString::fromUtf8(c.text));
    EXPECT_EQ(line.level(), c.level);
    EXPECT_EQ(line.tag(), c.tag);
    // A missing tag must be a null string, not just an empty one.
    if (c.tagString) {
        EXPECT_EQ(line.tagString(), QString::fromUtf8(c.tagString));
    } else {
        EXPECT_TRUE(line.tagString().isNull());
    }
    if (c.content) {
        EXPECT_EQ(line.content(), QString::fromUtf8(c.content));
    } else {
        EXPECT_FALSE(line.hasContent());
    }
}

// The level is read leniently: "x" counts as 0 and 99999999999999 stops at 2147483647, but a line
// with no blank after its first word, such as "1", gets -1 and no tag. SOURCE is turned into SOUR,
// while an unknown tag keeps its own spelling. Blanks around a value are cut and those inside it
// stay. Control characters are skipped, and "\x01" is a separate literal because the following 3
// would otherwise join the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Grammar, LineParsing,
    ::testing::Values(
        LineCase{"0 @I1@ INDI", 0, GedcomTag_ObjectIdentifier, "@I1@", "INDI"},
        LineCase{"1 FAMS @F2@", 1, GedcomTag_UNKNOWN, "FAMS", "@F2@"},
        LineCase{"1 SOURCE Parish book", 1, GedcomTag_SOUR, "SOUR", "Parish book"},
        LineCase{"1 BIRTH", 1, GedcomTag_UNKNOWN, "BIRTH", nullptr},
        LineCase{"1 name John", 1, GedcomTag_UNKNOWN, "name", "John"},
        LineCase{"1 NOTE    two  inner   ", 1, GedcomTag_NOTE, "NOTE", "two  inner"},
        LineCase{"0 HEAD", 0, GedcomTag_HEAD, "HEAD", nullptr},
        LineCase{"1", -1, GedcomTag_None, nullptr, nullptr},
        LineCase{"x y z", 0, GedcomTag_UNKNOWN, "y", "z"},
        LineCase{"  2   DATE  1 JAN 1900", 2, GedcomTag_DATE, "DATE", "1 JAN 1900"},
        LineCase{"1\tNAME x", 1, GedcomTag_UNKNOWN, "x", nullptr},   // a tab is no separator
        LineCase{"\x01" "3\x02 TIME 12:00", 3, GedcomTag_TIME, "TIME", "12:00"},
        LineCase{"1 _MARNM Miller", 1, GedcomTag__MARNM, "_MARNM", "Miller"},
        LineCase{"1 _UNKNOWNTAG v", 1, GedcomTag_UNKNOWN, "_UNKNOWNTAG", "v"},
        LineCase{"99999999999999 NOTE x", 2147483647, GedcomTag_NOTE, "NOTE", "x"},
        LineCase{"-5 NOTE x", -5, GedcomTag_NOTE, "NOTE", "x"},
        LineCase{"1 CONT ", 1, GedcomTag_CONT, "CONT", nullptr},
        // GEDCOM 5.5.1 allows blanks inside an identifier.
        LineCase{"0 @I 1@ INDI", 0, GedcomTag_ObjectIdentifier, "@I 1@", "INDI"},
        LineCase{"0 @ NOTE x", 0, GedcomTag_ObjectIdentifier, "@", "NOTE x"}));

// The numbers are pinned, so renumbering the enum fails here. Lookup is exact and case-sensitive:
// "sour" and a SOUR with a trailing accented letter are both unknown.
TEST(GedcomTags, VocabularyLooksUpBothWays)
{
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"INDI"), 100);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"SOUR"), 139);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"CONC"), 158);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"CONT"), 159);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"HEAD"), 50);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"CORP"), 52);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"sour"), GedcomTag_UNKNOWN);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"FAM"), GedcomTag_UNKNOWN);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u""), GedcomTag_UNKNOWN);
    EXPECT_EQ(GedcomImporter::gedcomTagForTagString(u"SOUR\u00e9"), GedcomTag_UNKNOWN);

    EXPECT_TRUE(GedcomImporter::tagStringForGedcomTag(GedcomTag_None).isNull());
    EXPECT_TRUE(GedcomImporter::tagStringForGedcomTag(GedcomTag_ObjectIdentifier).isNull());
    EXPECT_TRUE(GedcomImporter::tagStringForGedcomTag(GedcomTag_UNKNOWN).isNull());
    EXPECT_EQ(GedcomImporter::tagStringForGedcomTag(GedcomTag(160)), QStringLiteral("_MARNM"));
    // Every value of the vocabulary answers a text that maps back to it.
    int known = 0;
    // The sweep includes negative values and skips those without a text.
    for (int v = -300; v < 300; ++v) {
        const QString text = GedcomImporter::tagStringForGedcomTag(GedcomTag(v));
        if (text.isNull())
            continue;
        ++known;
        EXPECT_EQ(GedcomImporter::gedcomTagForTagString(text), v) << text.toStdString();
    }
    // Without this count, a vocabulary that answered null for each value would pass the loop
    // unnoticed.
    EXPECT_EQ(known, 64);
}

// Prints tags depth first, two blanks per level, leaving out the root itself. It recurses once per
// level, so it suits only shallow trees.
QString treeText(const GedcomImporterLine& line, int depth = 0)
{
    QString out;
    for (const auto& sub : line.sublines()) {
        out += QString(depth * 2, u' ') + sub->tagString() + u'\n';
        out += treeText(*sub, depth + 1);
    }
    return out;
}

// "2 DATE 1900" cannot hang under a level 0 line, and "3 TIME 1" finds no level 2 parent either,
// so both are dropped until "1 BIRT" fits. The empty line before TRLR is not reported as an
// orphan.
TEST(GedcomLineTree, LevelJumpsDropLinesUntilALevelFits)
{
    std::vector<std::unique_ptr<GedcomImporterLine>> orphans;
    const auto root = GedcomImporter::buildLineTree(
        QStringLiteral("0 @I1@ INDI\r2 DATE 1900\r3 TIME 1\r12\r1 BIRT\r2 DATE 1901\r\r0 TRLR"), &orphans);
    EXPECT_EQ(treeText(*root), QStringLiteral("@I1@\n  BIRT\n    DATE\nTRLR\n"));
    ASSERT_EQ(orphans.size(), 3u);   // the DATE, its TIME, and the level-less "12"
    EXPECT_EQ(orphans[0]->lineNumber(), 2);
    EXPECT_EQ(orphans[2]->level(), -1);
    const GedcomImporterLine* date = root->sublines()[0]->sublines()[0]->sublines()[0].get();
    EXPECT_EQ(date->allSuperTagsForUserDisplay(), QStringLiteral("BIRT - @I1@"));
    // Numbering starts at 1 and counts dropped lines too.
    EXPECT_EQ(date->lineNumber(), 6);
    EXPECT_EQ(date->superline()->superline()->superline(), root.get());
}

TEST(GedcomLineTree, DeepNestingAndLongLinesAreHandled)
{
    QString deep;
    constexpr int depth = 200000;   // far beyond any real file: teardown must not recurse
    // Line i has level i, so the result is a single chain with one child per line.
    for (int i = 0; i < depth; ++i)
        deep += QString::number(i) + QStringLiteral(" NOTE x\r");
    int count = 0;
    auto root = GedcomImporter::buildLineTree(deep, nullptr, &count);
    EXPECT_EQ(count, depth);
    const GedcomImporterLine* line = root.get();
    int levels = 0;
    while (!line->sublines().empty()) {
        line = line->sublines().front().get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    // Destroys the chain inside the test: freeing nested owners by plain recursion would need
    // about 200000 stack frames. The pointer walked above dangles from here on.
    root.reset();

    const QString big = QStringLiteral("0 @N1@ NOTE ") + QString(1 << 20, u'x');
    auto bigRoot = GedcomImporter::buildLineTree(big);
    ASSERT_EQ(bigRoot->sublines().size(), 1u);
    // After an identifier the record type belongs to the content, so "NOTE " adds 5 to the 1048576
    // characters.
    EXPECT_EQ(bigRoot->sublines()[0]->content().size(), 5 + (1 << 20));
}

TEST(GedcomLineTree, ContinuedText)
{
    const auto root = GedcomImporter::buildLineTree(
        QStringLiteral("0 @S1@ SOUR\r1 TEXT\r2 CONT a\r2 CONT b\r2 CONC c\r2 DATE x\r"
                       "0 @N1@ NOTE First\r1 CONT\r1 CONT Second\r1 CONC  half \r"
                       "0 @N2@ NOTE\r1 CONT\r1 CONT  x@@y\r"));
    // The start text is null here, so the first CONT adds no line break; DATE is not a
    // continuation and is left out.
    const GedcomImporterLine* text = root->sublines()[0]->sublines()[0].get();
    EXPECT_EQ(text->continuedText(QString()), QStringLiteral("a\nbc"));
    // The caller passes "First" because content() of this line would be "NOTE First".
    const GedcomImporterLine* note = root->sublines()[1].get();
    // An empty CONT is an empty line; a CONC joins without a separator and keeps its blanks.
    EXPECT_EQ(note->continuedText(QStringLiteral("First")), QStringLiteral("First\n\nSecond half "));
    // A text may start with empty lines; "@@" reads as "@".
    EXPECT_EQ(root->sublines()[2]->continuedText(QString()), QStringLiteral("\n x@y"));
}

// content() has already lost its trailing blanks, so continuedText must bring them back from the
// line when a CONC follows: "designated" and "locality" would otherwise run together.
TEST(GedcomLineTree, ABlankBeforeAConcStays)
{
    const auto root = GedcomImporter::buildLineTree(
        QStringLiteral("0 @S1@ SOUR\r1 PAGE designated \r2 CONC locality\r1 PUBL Carter,  \r2 CONT Kentucky\r"
                       "1 AUTH   \r2 CONC Lee\r0 @N1@ NOTE Two \r1 CONC words \r1 CONC  and more\r"));
    const auto& source = root->sublines()[0]->sublines();
    EXPECT_EQ(source[0]->continuedText(source[0]->content()), QStringLiteral("designated locality"));
    // A line break ends the line: the blanks before it are not the text's.
    EXPECT_EQ(source[1]->continuedText(source[1]->content()), QStringLiteral("Carter,\nKentucky"));
    // A value of blanks alone is none: the text starts with its continuation.
    EXPECT_EQ(source[2]->continuedText(source[2]->content()), QStringLiteral("Lee"));
    EXPECT_EQ(root->sublines()[1]->continuedText(QStringLiteral("Two")), QStringLiteral("Two words  and more"));
}

TEST(GedcomLineTree, RemoveSublineGivesOwnershipBack)
{
    auto root = GedcomImporter::buildLineTree(QStringLiteral("0 HEAD\r0 TRLR"));
    GedcomImporterLine* head = root->sublines()[0].get();
    auto removed = root->removeSubline(head);
    ASSERT_EQ(removed.get(), head);
    EXPECT_EQ(removed->superline(), nullptr);
    EXPECT_EQ(root->sublines().size(), 1u);
    // The line is still alive through the returned owner, but it is no longer a child, so a second
    // removal yields null.
    EXPECT_EQ(root->removeSubline(head), nullptr);
}

} // namespace
