/*
 * Checks how DisplayText turns foreign text into something that can be shown: control and
 * direction characters removed, length bounded, and markup kept as visible text. Cleaning is
 * driven by a table, one row per kind of character, while the other tests call single functions
 * directly. Where a result may be rich text, it is loaded into a QTextDocument and read back, so
 * the tests compare what a user would see and not the exact markup.
 */
#include "foundation/DisplayText.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <QTextDocument>

namespace {

// Opening and closing tags are repeated equally often, so the markup is balanced. Read as HTML it
// would show nothing but the inner text.
QString nestedTables(int depth, const QString& inner)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + inner + QStringLiteral("</td></tr></table>").repeated(depth);
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct CleaningCase
{
    const char* name;
    QString text;
    QString shown;
};

class Cleaning : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(Cleaning, DropsWhatReordersOrHidesText)
{
    const CleaningCase& c = GetParam();
    EXPECT_EQ(DisplayText::shown(c.text), c.shown);
}

// Two outcomes are told apart: control characters and line breaks become a space, so words don't
// run together, while direction marks, the byte order mark and the soft hyphen vanish without one.
// The result isn't trimmed: the escape at the end of "Anna\aBerg\x1b" leaves "Anna Berg " with its
// last space. The zero-width non-joiner U+200C stays because Persian spelling uses it.
const CleaningCase kCleaningCases[] = {
    {"plain_name_unchanged", QStringLiteral("Anna Maria Öberg"), QStringLiteral("Anna Maria Öberg")},
    {"right_to_left_override", QStringLiteral("Anna \u202Egrebo\u202C"), QStringLiteral("Anna grebo")},
    {"isolates_and_embeddings", QStringLiteral("\u2066Anna\u2069 \u202BBerg\u202C \u2067x\u2069"), QStringLiteral("Anna Berg x")},
    {"direction_marks", QStringLiteral("\u200FAnna\u200E"), QStringLiteral("Anna")},
    {"bell_and_escape_become_spaces", QStringLiteral("Anna\aBerg\x1b"), QStringLiteral("Anna Berg ")},
    {"line_breaks_and_tabs_become_spaces", QStringLiteral("Anna\nBerg\tX\u2028Y"), QStringLiteral("Anna Berg X Y")},
    {"byte_order_mark_and_soft_hyphen", QStringLiteral("\uFEFFAn\u00ADna"), QStringLiteral("Anna")},
    {"persian_joiners_kept", QStringLiteral("\u0645\u06CC\u200C\u0631\u0632\u0627"), QStringLiteral("\u0645\u06CC\u200C\u0631\u0632\u0627")},
    {"characters_beyond_the_basic_plane_kept", QStringLiteral("\U00020BB7\U0001F333"), QStringLiteral("\U00020BB7\U0001F333")},
    {"lone_surrogate_dropped", QString(QChar(0xD800)) + QStringLiteral("Anna"), QStringLiteral("Anna")},
    {"markup_stays_text", QStringLiteral("<b>Anna</b>"), QStringLiteral("<b>Anna</b>")},
};

INSTANTIATE_TEST_SUITE_P(Names, Cleaning, ::testing::ValuesIn(kCleaningCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayText, PeerNameRulesDropJoinersPrivateUseAndUnassigned)
{
    // Starts from the default rules and switches two of them off. The second call below uses the
    // defaults and must keep both the joiner and the private use character; -1 asks for no length
    // limit.
    DisplayText::CleaningRules peer;
    peer.keepJoiners = false;
    peer.keepPrivateAndUnassigned = false;
    EXPECT_EQ(DisplayText::withoutHiddenCharacters(QStringLiteral("De\u200Dsk\uE000\U000E0001x"), -1, peer), QStringLiteral("Deskx"));
    EXPECT_EQ(DisplayText::withoutHiddenCharacters(QStringLiteral("De\u200Dsk\uE000"), -1), QStringLiteral("De\u200Dsk\uE000"));
}

TEST(DisplayText, CutsLongTextWithAnEllipsisAtTheLimit)
{
    // The ellipsis counts towards the limit: with 4, "abcde" keeps three letters and gets the
    // ellipsis as its fourth character.
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(DisplayText::shown(QStringLiteral("abcd"), 4), QStringLiteral("abcd"));   // last that fits
    EXPECT_EQ(DisplayText::shown(QStringLiteral("abcde"), 4), QStringLiteral("abc") + ellipsis); // first cut
    // Dropped characters do not count, and a pair of surrogates is one code point never split.
    EXPECT_EQ(DisplayText::shown(QStringLiteral("ab\u202E\u202Ecd"), 4), QStringLiteral("abcd"));
    // Five code points in seven UTF-16 units. A limit of 3 leaves the letter, one whole tree and
    // the ellipsis; counting units would have cut through a pair.
    EXPECT_EQ(DisplayText::shown(QStringLiteral("a\U0001F333\U0001F333bc"), 3), QStringLiteral("a\U0001F333") + ellipsis);
    EXPECT_EQ(DisplayText::cut(QStringLiteral("a\U0001F333\U0001F333bc"), 3), QStringLiteral("a\U0001F333") + ellipsis);
    // Three code points fit a limit of 3 although size() would report four.
    EXPECT_EQ(DisplayText::cut(QStringLiteral("a\U0001F333c"), 3), QStringLiteral("a\U0001F333c"));

    const QString huge(200000, QLatin1Char('x'));
    const QString line = DisplayText::shown(huge);
    // size() counts UTF-16 units, which equal code points here because both the letter and the
    // ellipsis take one unit.
    EXPECT_EQ(line.size(), DisplayText::LongestLine);
    EXPECT_TRUE(line.endsWith(ellipsis));
    EXPECT_EQ(DisplayText::shown(QStringView(huge).left(DisplayText::LongestLine)).size(), DisplayText::LongestLine);
}

TEST(DisplayText, MarkupIsNeverTakenAsRichText)
{
    // The rows put tags or entities in different places: deeply nested, after leading spaces,
    // escaped already, as a doctype, and only after the first line break.
    const QString cases[] = {
        nestedTables(30, QStringLiteral("Anna")),
        QStringLiteral("  <b>bold?</b> & more"),
        QStringLiteral("Tom &lt;Tim&gt; & <i>x</i>"),
        QStringLiteral("<!doctype html><p>x"),
        QStringLiteral("line one\n<table><tr><td>two"),
    };
    for (const QString& text : cases) {
        const QString shown = DisplayText::plain(text);
        // Two results are right: text that Qt takes as plain must be unchanged, and text that it
        // takes as rich must render as the original. Markup passed through as it came would lose
        // its tags in the document and fail the comparison.
        if (!Qt::mightBeRichText(shown)) {
            EXPECT_EQ(shown, text);
            continue;
        }
        // Rich text only as markup we wrote: the document reads back as the text itself (runs of
        // white space shown as one, as tool tips and labels show them).
        QTextDocument document;
        document.setHtml(shown);
        EXPECT_EQ(document.toPlainText().simplified(), text.simplified()) << text.left(60).toStdString();
    }
    // Ordinary text reaches Qt untouched.
    EXPECT_EQ(DisplayText::plain(QStringLiteral("Smith & Jones 1 < 2")), QStringLiteral("Smith & Jones 1 < 2"));
}

TEST(DisplayText, ToolTipKeepsLineBreaksAndIsBounded)
{
    QTextDocument document;
    // The typed tag must show as text, the override must go and the line break must survive the
    // trip through HTML.
    document.setHtml(DisplayText::toolTip(QStringLiteral("<table>\u202EAnna\nBerg")));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("<table>Anna\nBerg"));
    // The letters need no escaping, so no markup adds to the size and it equals the limit.
    EXPECT_EQ(DisplayText::toolTip(QString(100000, QLatin1Char('y'))).size(), DisplayText::LongestParagraph);
    // Qt reads a single ampersand in a menu title as the mark of a shortcut key; a doubled one
    // shows as one.
    EXPECT_EQ(DisplayText::menuTitle(QStringLiteral("Smith & Jones\u202E")), QStringLiteral("Smith && Jones"));
}

TEST(DisplayText, EscapedHtmlReadsBackAsItsText)
{
    // The second text holds an entity already. Escaping makes "&amp;amp;" of it, and decoding must
    // undo just one level, or a bare ampersand would come back.
    const QString texts[] = {QStringLiteral("Smith & Jones"), QStringLiteral("<table>\"&amp;\""), QStringLiteral("&&lt;;"), QString()};
    for (const QString& text : texts)
        EXPECT_EQ(DisplayText::fromEscapedHtml(text.toHtmlEscaped()), text);
    // An unknown entity stays as written, while the numeric one becomes an apostrophe.
    EXPECT_EQ(DisplayText::fromEscapedHtml(u"a &unknown; &#39;b&#39;"), QStringLiteral("a &unknown; 'b'"));
}

TEST(DisplayText, TextOfHtmlKeepsTheWordsAndLinesOnly)
{
    const QString html = QStringLiteral(
        "<html><head><style>p { color: red }</style><script>alert('x')</script></head><body>"
        "<h3>New &amp; better</h3><ul><li>Faster   charts</li><li>Fewer&nbsp;clicks &#x263A; &#9731;</li></ul>"
        "<!-- <p>hidden</p> --><p>Tom &lt;Tim&gt;<br>next line</p><table><tr><td>a</td><td>b</td></tr></table></body></html>");
    // Headings, lists and paragraphs are set apart by an empty line, list items and br by a single
    // break, and table cells by a space. Runs of spaces and the non-breaking space become one
    // space; 9731 in decimal is U+2603.
    EXPECT_EQ(DisplayText::textOfHtml(html, -1),
              QStringLiteral("New & better\n\n\u2022 Faster charts\n\u2022 Fewer clicks \u263A \u2603\n\nTom <Tim>\nnext line\n\na b"));
    EXPECT_EQ(DisplayText::textOfHtml(u"plain text, no tags", -1), QStringLiteral("plain text, no tags"));
    // A tag that never closes swallows the rest, and the space before it is trimmed away.
    EXPECT_EQ(DisplayText::textOfHtml(u"cut <b here", -1), QStringLiteral("cut"));
    EXPECT_EQ(DisplayText::textOfHtml(QString(50000, QLatin1Char('z')), 100).size(), 100);
}

} // namespace
