/*
 * Tests the template engine from outside: a template text or file and a map of variables go in,
 * and the output, the reported errors and the delegate events are checked. Two tables drive
 * parameterised tests, one for correct output and one for errors with their positions; the
 * remaining tests cover limits, caching of files, escaping, filter chains and output in pieces
 * through a sink. TestMarkers supplies markers and filters of its own, RecordingDelegate keeps
 * what the engine reports, and sampleVariables gives the shared data whose exact values the
 * expected strings depend on.
 */
#include "templates/TemplateEngine.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One reported error with the flag that came with it. In these tests continuing is true when the
// render went on to give output, and false when the result was null.
struct Issue
{
    Error error;
    bool continuing;
};

class RecordingDelegate : public TemplateEngineDelegate
{
public:
    void templateEngine(TemplateEngine*, const Error& error, bool isContinuing) override
    {
        // The error arrives by reference, so a copy is stored for checks made after the render has
        // returned.
        issues.push_back({error, isContinuing});
    }
    void templateEngineBlockStarted(TemplateEngine*, const QVariantMap& info) override
    {
        // Events become short strings such as "start:for", so a whole sequence can be compared as
        // one list.
        events.append(QStringLiteral("start:") + info.value(QStringLiteral("name")).toString());
    }
    void templateEngineBlockEnded(TemplateEngine*, const QVariantMap& info) override
    {
        events.append(QStringLiteral("end:") + info.value(QStringLiteral("name")).toString());
    }
    // Goes into the same list as the block events, so tests can check that it comes last.
    void templateEngineFinishedProcessingTemplate(TemplateEngine*) override { events.append(QStringLiteral("finished")); }

    std::vector<Issue> issues;
    QStringList events;
};

// Gives one plain value and one map, so a path such as record.owner.name has to cross from an
// accessor object into a map. Other keys return an invalid value, which templates print as
// nothing.
class Record : public TemplateValueAccessor
{
public:
    QVariant valueForKey(const QString& key) const override
    {
        if (key == u"title")
            return QStringLiteral("Family tree");
        if (key == u"owner")
            return QVariantMap{{QStringLiteral("name"), QStringLiteral("Ada")}};
        return {};
    }
};

// Markers of a test provider:
//   echo args...        prints the arguments joined by "|"
//   define name value   hands back a new variable
//   count               counts its calls (also where output is off) and prints the output flag
//   peek name           prints resolveVariable(name) and whether templateVariables() has it
//   repeat n ... /repeat              renders its block n times through nextRange
//   wrap ... middle ... /wrap         "[" section "|" section "]"
//   nest                processes a template on the same engine while it is busy
class TestMarkers : public TemplateMarkerProvider, public TemplateFilterProvider
{
public:
    // peek and nest call back into this engine; the pointer is borrowed and null until this runs.
    void initWithTemplateEngine(TemplateEngine* engine) override { m_engine = engine; }

    QStringList markers() const override
    {
        // "middle" is listed here and is also an end marker of wrap. "/repeat" and "/wrap" appear
        // only as end markers.
        return {QStringLiteral("echo"), QStringLiteral("define"), QStringLiteral("count"), QStringLiteral("peek"),
                QStringLiteral("repeat"), QStringLiteral("wrap"), QStringLiteral("middle"), QStringLiteral("nest")};
    }
    QStringList endMarkersForMarker(const QString& marker) const override
    {
        // A marker with end markers opens a block. wrap may end at middle or directly at /wrap;
        // middle in turn opens a section that only /wrap can end, so a wrap block has at most one
        // middle.
        if (marker == u"repeat")
            return {QStringLiteral("/repeat")};
        if (marker == u"wrap")
            return {QStringLiteral("middle"), QStringLiteral("/wrap")};
        if (marker == u"middle")
            return {QStringLiteral("/wrap")};
        return {};
    }
    QString markerEncountered(const QString& marker, const QStringList& arguments, TemplateRange range,
                              bool blockStarted, bool blockEnded, bool outputEnabled, TemplateRange* nextRange,
                              QVariantMap* blockInfo, QVariantMap* newVariables) override
    {
        if (marker == u"echo")
            return arguments.join(u'|');
        // With any other number of arguments define falls through to the empty result and sets
        // nothing.
        if (marker == u"define" && arguments.size() == 2)
            newVariables->insert(arguments[0], arguments[1]);
        if (marker == u"count") {
            // Counted before the flag is looked at, so calls made while output is off show up in
            // calls as well.
            ++calls;
            return outputEnabled ? QStringLiteral("on") : QStringLiteral("off");
        }
        if (marker == u"peek") {
            // Prints two views of one name: the value found by lookup, then T or F for its
            // presence in templateVariables. Inside a loop over letters, "peek l" on the last pass
            // gives c/F, as the loop variable resolves but is not among the template variables.
            return m_engine->resolveVariable(arguments.value(0)).toString() + u'/'
                   + (m_engine->templateVariables().contains(arguments.value(0)) ? u'T' : u'F');
        }
        if (marker == u"repeat" || marker == u"/repeat") {
            // Stores the count and the block's range once. The check for "left" keeps a later
            // start with the same blockInfo from setting the count back to its first value.
            if (blockStarted && !blockInfo->contains(QStringLiteral("left"))) {
                blockInfo->insert(QStringLiteral("left"), arguments.value(0).toInt());
                blockInfo->insert(QStringLiteral("start"), QVariant::fromValue(range.location));
                blockInfo->insert(QStringLiteral("length"), QVariant::fromValue(range.length));
            }
            if (blockEnded) {
                // With "repeat 3" the count goes 3, 2, 1, 0 over three block ends. The first two
                // set nextRange to the stored start and length, which sends the engine back; the
                // third leaves it untouched and the render moves on.
                const int left = blockInfo->value(QStringLiteral("left")).toInt() - 1;
                blockInfo->insert(QStringLiteral("left"), left);
                if (left > 0)
                    *nextRange = {blockInfo->value(QStringLiteral("start")).value<qsizetype>(),
                                  blockInfo->value(QStringLiteral("length")).value<qsizetype>()};
            }
            return {};
        }
        if (marker == u"wrap")
            return QStringLiteral("[");
        if (marker == u"middle")
            return QStringLiteral("|");
        if (marker == u"/wrap")
            return QStringLiteral("]");
        // processTemplate runs here in the middle of a render of the same engine. A null result
        // means that the inner call was turned down, and the marker prints that as text.
        if (marker == u"nest")
            return m_engine->processTemplate(QStringLiteral("inner"), {}).isNull() ? QStringLiteral("refused")
                                                                                    : QStringLiteral("ran");
        return {};
    }

    QStringList filters() const override { return {QStringLiteral("shout"), QStringLiteral("bold")}; }
    QVariant filterInvoked(const QString& filter, const QStringList& arguments, const QVariant& value) override
    {
        // Returns an ordinary string, so the engine still escapes it at output. The first argument
        // replaces the default "!".
        if (filter == u"shout")
            return TemplateValues::text(value) + arguments.value(0, QStringLiteral("!"));
        // Escapes the value before adding its own tags and only then marks the whole as finished
        // HTML. Without that inner escape, markup in the value would reach the output as it is.
        if (filter == u"bold")
            return TemplateValues::safeHTML(QStringLiteral("<b>") + TemplateValues::htmlEscaped(TemplateValues::text(value))
                                            + QStringLiteral("</b>"));
        return value;
    }

    int calls = 0;

private:
    TemplateEngine* m_engine = nullptr;
};

// Tests rely on the contents and on what is absent: nobody, color and shade must stay undefined,
// while blank is defined but empty.
QVariantMap sampleVariables()
{
    // One record serves all calls. It goes into the map as a shared pointer, so the value owns a
    // share of it.
    static const auto record = std::make_shared<Record>();
    // The order matters: index 1 must be the marriage and index 2 the death of 1901, because key
    // paths in the tests address them by number.
    QVariantList events;
    events.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("Birth")}, {QStringLiteral("year"), 1850}});
    events.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("Marriage")}, {QStringLiteral("year"), 1872}});
    events.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("Death")}, {QStringLiteral("year"), 1901}});
    // The numbers entry holds the limits of the signed and unsigned 64-bit types, so a join that
    // went through a double would lose digits. The rows of grid differ in length, which makes the
    // loop counters of the inner and outer loop tell apart.
    return {
        {QStringLiteral("name"), QStringLiteral("Ann")},
        {QStringLiteral("markup"), QStringLiteral("<i>a & b</i>")},
        {QStringLiteral("person"),
         QVariantMap{{QStringLiteral("name"), QStringLiteral("john o'neil")},
                     {QStringLiteral("born"), QDate(1850, 3, 7)},
                     {QStringLiteral("events"), events}}},
        {QStringLiteral("letters"), QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("empty"), QVariantList()},
        {QStringLiteral("zero"), 0},
        {QStringLiteral("count"), 3},
        {QStringLiteral("flag"), true},
        {QStringLiteral("blank"), QString()},
        {QStringLiteral("record"), TemplateValues::fromAccessor(record)},
        {QStringLiteral("grid"),
         QVariantList{QVariantList{1, 2}, QVariantList{3}}},
        {QStringLiteral("numbers"),
         QVariantList{-7, 4294967295u, std::numeric_limits<qlonglong>::min(), std::numeric_limits<qulonglong>::max(), 2.5,
                      QStringLiteral("x")}},
    };
}

// One row of a table: a name for reports, the template, and the exact output it must give.
struct Case
{
    const char* name;
    const char* text;
    const char* expected;
};

// Many rows print a digit for a right branch and x for a wrong one, so "1234567" shows which
// condition failed. In the nested loop row, each cell prints its index, its value and the first
// item of its row: {1, 2} gives 011 and 121, then the outer index 0; {3} gives 033, then 1.
// Together that is [011121]0[033]1. In the filter chain row, "anne marie" keeps its ten characters
// through both case filters, so length prints 10.
const Case RenderCases[] = {
    {"plain text", "no markers here", "no markers here"},
    {"map key path", "{{ person.name }}", "john o&#39;neil"},
    {"list index in key path", "{{ person.events.1.type }}/{{ letters.2 }}", "Marriage/c"},
    {"accessor object", "{{ record.title }} by {{ record.owner.name }}", "Family tree by Ada"},
    {"missing values are empty", "[{{ nobody.name }}][{{ record.nothing }}][{{ letters.9 }}]", "[][][]"},
    {"literals", "{{ \"a|b:c\" }} {{ 'it\\'s' }} {{ 12 }} {{ YES }} {{ no }}", "a|b:c it&#39;s 12 true false"},
    {"output is HTML-escaped", "{{ markup }}", "&lt;i&gt;a &amp; b&lt;/i&gt;"},
    {"raw output", "{{ markup | raw }}", "<i>a & b</i>"},
    {"escape does not escape twice", "{{ markup | escape }}", "&lt;i&gt;a &amp; b&lt;/i&gt;"},
    {"case filters", "{{ name | upper }} {{ name | lower }} {{ person.name | capitalized }}", "ANN ann John O&#39;neil"},
    {"default", "{{ blank | default:\"none\" }} {{ nobody | default:'-' }} {{ name | default:x }}", "none - Ann"},
    {"length", "{{ person.events | length }} {{ name | length }} {{ nobody | length }}", "3 3 0"},
    {"date", "{{ person.born | date:\"d MMM yyyy\" }} {{ person.born | date:'yyyy' }}", "7 Mar 1850 1850"},
    {"urlencode", "{{ \"a b&c/d\" | urlencode }}", "a%20b%26c%2Fd"},
    {"escapejs", "{{ 'it\\'s \"x\"' | escapejs }}", "it\\u0027s \\u0022x\\u0022"},
    {"join", "{{ letters | join }} {{ letters | join:\" | \" }} {{ person.events.0 | join }}", "a, b, c a | b | c "},
    {"join numbers", "{{ numbers | join:\",\" }}", "-7,4294967295,-9223372036854775808,18446744073709551615,2.5,x"},
    {"filter chain", "{{ nobody | default:\"anne marie\" | capitalized | upper | length }}", "10"},
    {"literal block", "{% literal %}{{ name }} {% if %}{% /literal %}!", "{{ name }} {% if %}!"},
    {"for with index, first and last",
     "{% for e in person.events %}{{ loop.index }}:{{ e.type }}{% if loop.first %}<{% /if %}{% if not loop.last %}, {% /if %}{% /for %}",
     "0:Birth<, 1:Marriage, 2:Death"},
    {"for over a string list", "{% for l in letters %}{{ l }}{% /for %}", "abc"},
    {"for else", "{% for x in empty %}{{ x }}{% else %}none{% /for %}|{% for x in nobody %}x{% else %}none{% /for %}",
     "none|none"},
    {"nested loops see outer variables",
     "{% for row in grid %}[{% for cell in row %}{{ loop.index }}{{ cell }}{{ row.0 }}{% /for %}]{{ loop.index }}{% /for %}",
     "[011121]0[033]1"},
    {"if elseif else", "{% if zero %}a{% elseif count == 2 %}b{% elseif count == 3 %}c{% else %}d{% /if %}", "c"},
    {"else taken", "{% if zero %}a{% elseif blank %}b{% else %}d{% /if %}", "d"},
    {"comparisons",
     "{% if count > 2 %}1{% /if %}{% if count < 3 %}x{% /if %}{% if count <= 3 %}2{% /if %}{% if count >= 4 %}x{% /if %}"
     "{% if name != 'Bob' %}3{% /if %}{% if name == \"Ann\" %}4{% /if %}{% if name < 'B' %}5{% /if %}"
     "{% if count == '3' %}6{% /if %}{% if person.born == person.born %}7{% /if %}",
     "1234567"},
    {"and or not with parentheses",
     "{% if flag and not zero %}1{% /if %}{% if zero or blank %}x{% /if %}{% if not (zero or blank) and flag %}2{% /if %}"
     "{% if zero and x or flag %}3{% /if %}",
     "123"},
    {"truthiness", "{% if empty %}x{% /if %}{% if letters %}1{% /if %}{% if record %}2{% /if %}{% if 'NO' %}3{% /if %}"
                   "{% if NO %}x{% /if %}{% if yes %}4{% /if %}",
     "1234"},
    {"set at top level and in a loop",
     "{% set who name %}{% set n 5 %}{{ who }}{{ n }}{% for l in letters %}{% set who l %}{{ who }}{% /for %}{{ who }}",
     "Ann5abcAnn"},
    {"marker arguments", "{% echo \"a b\" 'c\\'d' e \"\" %}", "a b|c'd|e|"},
    {"marker text is not escaped", "{% echo <br> %}", "<br>"},
    {"provider variables apply from there on", "{{ color }}{% define color red %}{{ color }}", "red"},
    {"provider block repeated through nextRange", "{% repeat 3 %}x{{ name }}{% /repeat %}.", "xAnnxAnnxAnn."},
    {"provider block with a dividing end marker", "{% wrap %}a{% middle %}b{% /wrap %}", "[a|b]"},
    {"provider filters", "{{ name | shout }} {{ name | shout:'?' }} {{ markup | bold }}",
     "Ann! Ann? <b>&lt;i&gt;a &amp; b&lt;/i&gt;</b>"},
    {"a provider marker inside a false branch runs without output and sets variables",
     "{% if zero %}{% count %}{% define shade dark %}{% else %}{% count %}{% /if %}{{ shade }}", "ondark"},
    {"a provider marker in an empty loop body runs once without output",
     "{% for x in empty %}{% count %}{% /for %}.", "."},
    {"variables of loops", "{% for l in letters %}{% if loop.last %}{% peek l %} {% peek name %}{% /if %}{% /for %}",
     "c/F Ann/T"},
};

// Carries no state; it exists to tie the Case parameter to the test below.
class TemplateRender : public ::testing::TestWithParam<Case>
{
};

TEST_P(TemplateRender, GivesExpectedOutput)
{
    // The markers and the delegate are declared before the engine, so they are destroyed after it
    // and the pointers it holds stay valid throughout.
    TestMarkers markers;
    RecordingDelegate delegate;
    TemplateEngine engine;
    engine.setDelegate(&delegate);
    // Providers are loaded before the render, as their names decide which markers and filters the
    // template may use. The same object serves as both kinds of provider.
    engine.loadMarkerProvider(&markers);
    engine.loadFilterProvider(&markers);
    const QString out = engine.processTemplate(QString::fromUtf8(GetParam().text), sampleVariables());
    EXPECT_EQ(out, QString::fromUtf8(GetParam().expected));
    // A row with the right output still fails if the engine reported anything, including errors
    // after which it carries on.
    for (const Issue& issue : delegate.issues)
        ADD_FAILURE() << issue.error.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, TemplateRender, ::testing::ValuesIn(RenderCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores, so "map
                             // key path" becomes map_key_path. Names in the table must stay
                             // different after this replacement, or the suite refuses the
                             // duplicates.
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// The provider claims a name that the engine also has. The value becomes "UP:Ann", and the
// engine's own lower then gives "up:ann"; the prefix proves that the provider's filter ran, since
// the built-in one would have left just "ann".
TEST(TemplateEngine, ProviderFilterReplacesTheEnginesOwn)
{
    class Upper : public TemplateFilterProvider
    {
    public:
        QStringList filters() const override { return {QStringLiteral("upper")}; }
        QVariant filterInvoked(const QString&, const QStringList&, const QVariant& value) override
        {
            return QStringLiteral("UP:") + TemplateValues::text(value);
        }
    } upper;
    TemplateEngine engine;
    engine.loadFilterProvider(&upper);
    EXPECT_EQ(engine.processTemplate(QStringLiteral("{{ name | upper | lower }}"), sampleVariables()),
              QStringLiteral("up:ann"));
}

// Markers in a branch not taken are still called, with the flag off. The loop inside the false
// branch runs its marker once, not once per letter, so the calls are 1 + 1 + 1 = 3 and only the
// last one prints.
TEST(TemplateEngine, ProviderMarkersRunWithTheOutputFlag)
{
    TestMarkers markers;
    TemplateEngine engine;
    engine.loadMarkerProvider(&markers);
    const QString out = engine.processTemplate(
        QStringLiteral("{% if zero %}{% count %}{% for x in letters %}{% count %}{% /for %}{% /if %}{% count %}"),
        sampleVariables());
    EXPECT_EQ(out, QStringLiteral("on"));
    EXPECT_EQ(markers.calls, 3);
}

// Decodes the escapes escapejs writes, as a JavaScript parser would.
QString decodeJavaScript(const QString& s, bool* harmless)
{
    QString out;
    *harmless = true;
    // Walks the literal once. A raw quote, '<', '&' or line break, and an escape this decoder does
    // not know, clear harmless but do not stop the walk, so the caller can still compare the
    // decoded text.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'' || c == u'<' || c == u'\n' || c == u'\r' || c == u'&')
            *harmless = false;
        if (c != u'\\') {
            out += c;
            continue;
        }
        ++i;
        // A backslash at the very end reads a null character here, which matches no escape and so
        // clears harmless.
        const QChar e = i < s.size() ? s[i] : QChar();
        if (e == u'\\')
            out += u'\\';
        else if (e == u'n')
            out += u'\n';
        else if (e == u'r')
            out += u'\r';
        else if (e == u't')
            out += u'\t';
        else if (e == u'u') {
            out += QChar(s.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else
            *harmless = false;
    }
    return out;
}

TEST(TemplateEngine, HostileNameStaysInertInTextAttributeAndScript)
{
    // Holds what could end each context it is put into: a closing script tag, a backslash, both
    // kinds of quote, a line break and U+2028, which older JavaScript also takes as a line end in
    // a string.
    const QString hostile = QStringLiteral("</script><script>alert(1)</script>\\\"'\n\u2028");
    TemplateEngine engine;
    // The same value goes into element text, a double-quoted and a single-quoted attribute, and
    // two script strings with different quotes.
    const QString out = engine.processTemplate(
        QStringLiteral("<p>{{ name }}</p><a title=\"{{ name }}\" data-x='{{ name }}'>x</a>"
                       "<script>var a = \"{{ name | escapejs }}\"; var b = '{{ name | escapejs }}';</script>"),
        {{QStringLiteral("name"), hostile}});
    // Stops here on a null result, since the searches below need real output to index into.
    ASSERT_FALSE(out.isNull());

    // Only the template's own script element opens and closes.
    EXPECT_EQ(out.count(QStringLiteral("<script>")), 1);
    EXPECT_EQ(out.count(QStringLiteral("</script>")), 1);
    // The 3 skips "<p>" itself, so p is the first character of the value.
    const qsizetype p = out.indexOf(QStringLiteral("<p>")) + 3;
    // HTML escaping leaves the backslash, the line break and U+2028 alone; they have no special
    // meaning in element text.
    EXPECT_EQ(out.mid(p, out.indexOf(QStringLiteral("</p>")) - p),
              QStringLiteral("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;\\&quot;&#39;\n\u2028"));
    // Seven is the length of title=" with its quote. The value runs up to the next raw double
    // quote, and must hold no raw single quote either, as the same escaping serves the data-x
    // attribute.
    const qsizetype t = out.indexOf(QStringLiteral("title=\"")) + 7;
    EXPECT_FALSE(out.mid(t, out.indexOf(u'"', t) - t).contains(u'\''));

    // Each script string ends at the quote the template wrote and decodes back to the name.
    for (const QString& opener : {QStringLiteral("var a = \""), QStringLiteral("var b = '")}) {
        // The last character of opener is the quote that the template wrote. The literal is cut at
        // the next such quote, so an unescaped one in the value would shorten it and break the
        // comparison with hostile.
        const qsizetype s = out.indexOf(opener) + opener.size();
        const QChar quote = opener.back();
        const QString literal = out.mid(s, out.indexOf(quote, s) - s);
        bool harmless = false;
        EXPECT_EQ(decodeJavaScript(literal, &harmless), hostile) << literal.toStdString();
        EXPECT_TRUE(harmless) << literal.toStdString();
        // Checks that the quote found is the template's own, because only that one is followed by
        // a semicolon.
        EXPECT_EQ(out.mid(s + literal.size(), 2), QString(quote) + u';');
    }
}

// line and column count from 1 and point at the start of the marker at fault. A null output stands
// for a render that was given up, while an empty string stands for one that went on and printed
// nothing.
struct ErrorCase
{
    const char* name;
    const char* text;
    TemplateError::Code code;
    int line;
    int column;
    bool continuing;
    const char* output; // nullptr: nothing
};

// Faults in the block structure end the render: markers or blocks left open, and end markers in
// the wrong place. The others are reported and worked around: an unknown filter is skipped, a bad
// condition takes the else branch, and a loop over a text does the same. For the crossed blocks,
// the for marker takes 22 characters and the if marker 13, so the wrong end marker starts in
// column 36.
const ErrorCase ErrorCases[] = {
    {"unclosed marker", "ab\n  {{ name ", TemplateError::UnclosedMarker, 2, 3, false, nullptr},
    {"marker closed on a later line", "{% if flag\n%}x{% /if %}", TemplateError::UnclosedMarker, 1, 1, false, nullptr},
    {"block never closed", "x\n{% for l in letters %}\n{% if flag %}{% /if %}", TemplateError::UnclosedBlock, 2, 1,
     false, nullptr},
    {"literal never closed", "{% literal %}{{ x }}", TemplateError::UnclosedBlock, 1, 1, false, nullptr},
    {"end marker without block", "a {% /for %}", TemplateError::UnexpectedEndMarker, 1, 3, false, nullptr},
    {"crossed blocks", "{% for l in letters %}{% if flag %}{% /for %}{% /if %}", TemplateError::UnexpectedEndMarker, 1,
     36, false, nullptr},
    {"second else", "{% if flag %}a{% else %}b{% else %}c{% /if %}", TemplateError::UnexpectedEndMarker, 1, 26, false,
     nullptr},
    {"unknown marker", "a{% frobnicate x %}b", TemplateError::UnknownMarker, 1, 2, true, "ab"},
    {"unknown filter", "{{ name | nosuch | upper }}", TemplateError::UnknownFilter, 1, 1, true, "ANN"},
    {"empty filter name", "x{{ name | }}", TemplateError::BadExpression, 1, 2, true, "x"},
    {"bad condition", "{% if count == %}a{% else %}b{% /if %}", TemplateError::BadExpression, 1, 1, true, "b"},
    {"unbalanced parenthesis", "{% if (flag %}a{% /if %}", TemplateError::BadExpression, 1, 1, true, ""},
    {"bad for", "{% for l of letters %}a{% /for %}b", TemplateError::BadArguments, 1, 1, true, "b"},
    {"bad set", "{% set %}a", TemplateError::BadArguments, 1, 1, true, "a"},
    {"for over a text", "{% for c in name %}{{ c }}{% else %}none{% /for %}", TemplateError::NotAList, 1, 1, true,
     "none"},
    {"bad date pattern", "{{ person.born | date:\"yyyy-jjj\" }}", TemplateError::FilterFailed, 1, 1, true, "1850-03-07"},
};

// Stateless like TemplateRender, but with ErrorCase as the parameter.
class TemplateErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// No providers are loaded, so only the engine's own markers and filters are known to these
// templates.
TEST_P(TemplateErrors, ArePositionedAndStopOnlyWhenFatal)
{
    const ErrorCase& c = GetParam();
    RecordingDelegate delegate;
    TemplateEngine engine;
    engine.setDelegate(&delegate);
    const QString out = engine.processTemplate(QString::fromUtf8(c.text), sampleVariables());
    // An assertion rather than an expectation, because the next line reads the first element. It
    // also pins that one fault is not reported twice.
    ASSERT_EQ(delegate.issues.size(), 1u);
    const Issue& issue = delegate.issues[0];
    EXPECT_EQ(issue.error.domain(), TemplateError::Domain);
    EXPECT_EQ(issue.error.code(), c.code) << issue.error.toString().toStdString();
    EXPECT_EQ(issue.error.userInfo().value(TemplateError::LineKey).toInt(), c.line);
    EXPECT_EQ(issue.error.userInfo().value(TemplateError::ColumnKey).toInt(), c.column);
    EXPECT_TRUE(issue.error.localizedDescription().startsWith(QStringLiteral("line %1, column %2: ").arg(c.line).arg(c.column)));
    EXPECT_EQ(issue.continuing, c.continuing);
    // Comparing with an empty string would not tell a null result from an empty one, so the null
    // case has its own check.
    if (c.output) {
        EXPECT_EQ(out, QString::fromUtf8(c.output));
    } else {
        EXPECT_TRUE(out.isNull());
    }
    // The end of processing is announced after fatal errors as well, so a delegate can rely on it
    // to clean up.
    EXPECT_EQ(delegate.events.back(), QStringLiteral("finished"));
}

INSTANTIATE_TEST_SUITE_P(Table, TemplateErrors, ::testing::ValuesIn(ErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// Two limits guard against templates that would use up the stack or run for too long.
TEST(TemplateEngine, RunawayTemplatesStopWithAnError)
{
    RecordingDelegate delegate;
    TemplateEngine engine;
    engine.setDelegate(&delegate);

    QString deep;
    // None of the 150 blocks is closed, yet the error expected is the nesting one, so the depth
    // has to be noticed while the template is being read, before its end is reached.
    for (int i = 0; i < 150; ++i)
        deep += QStringLiteral("{% if flag %}");
    EXPECT_TRUE(engine.processTemplate(deep, sampleVariables()).isNull());
    ASSERT_EQ(delegate.issues.size(), 1u);
    EXPECT_EQ(delegate.issues[0].error.code(), TemplateError::NestingTooDeep);

    // Emptied so that the count of one below refers to the second render alone.
    delegate.issues.clear();
    // Six loops over three letters make 3 + 9 + 27 + 81 + 243 + 729 = 1092 passes. The innermost
    // loop alone stays under 1000 with its 729, so the error shows that passes of all the loops
    // are added up.
    engine.setMaximumLoopIterations(1000);
    QString loops = QStringLiteral("{% for a in letters %}{% for b in letters %}{% for c in letters %}"
                                   "{% for d in letters %}{% for e in letters %}{% for f in letters %}x"
                                   "{% /for %}{% /for %}{% /for %}{% /for %}{% /for %}{% /for %}");
    EXPECT_TRUE(engine.processTemplate(loops, sampleVariables()).isNull());
    ASSERT_EQ(delegate.issues.size(), 1u);
    EXPECT_EQ(delegate.issues[0].error.code(), TemplateError::LimitExceeded);
    EXPECT_FALSE(delegate.issues[0].continuing);
}

TEST(TemplateEngine, NestedLoopsStopAtTheOutputLimit)
{
    // Twelve loops over three letters around a thousand characters: half a million passes, far below
    // the pass limit, but a gigabyte of output without the output limit.
    QString opening, closing;
    // Only %1 is a place marker for arg; the "%}" is not followed by a digit and stays. The loop
    // variables become l0 to l11.
    for (int i = 0; i < 12; ++i) {
        opening += QStringLiteral("{% for l%1 in letters %}").arg(i);
        closing += QStringLiteral("{% /for %}");
    }
    const QString nested = opening + QString(1000, u'x') + closing;
    // Ten openings of 23 characters, two of 24 and twelve closings of 10 make 398, so the template
    // has 1398 characters with its thousand x. The assertion shows how little source is behind the
    // output.
    ASSERT_LT(nested.size(), 1400);

    RecordingDelegate delegate;
    TemplateEngine engine;
    engine.setDelegate(&delegate);
    // No limit was set on this engine, so its default must stop the render. Unstopped, 531,441
    // inner passes of a thousand characters would take about a gigabyte at two bytes each.
    EXPECT_TRUE(engine.processTemplate(nested, sampleVariables()).isNull());
    ASSERT_EQ(delegate.issues.size(), 1u);
    EXPECT_EQ(delegate.issues[0].error.code(), TemplateError::OutputTooLarge);
    EXPECT_FALSE(delegate.issues[0].continuing);

    // A bound set by the caller holds exactly: one character more than allowed is refused.
    const QString small = QStringLiteral("{% for l in letters %}abcd{% /for %}");
    // Three passes of "abcd" make exactly 12 characters, which is allowed. With 11 the result is
    // null, not a text cut off at the limit.
    engine.setMaximumOutputLength(12);
    delegate.issues.clear();
    EXPECT_EQ(engine.processTemplate(small, sampleVariables()), QStringLiteral("abcdabcdabcd"));
    EXPECT_TRUE(delegate.issues.empty());
    engine.setMaximumOutputLength(11);
    EXPECT_TRUE(engine.processTemplate(small, sampleVariables()).isNull());
    ASSERT_EQ(delegate.issues.size(), 1u);
    EXPECT_EQ(delegate.issues[0].error.code(), TemplateError::OutputTooLarge);
}

// The if block starts and ends on all three passes although loop.first is true only on the first,
// so a block is reported whether or not its condition holds. The provider's wrap block is reported
// in the same way as the built-in ones.
TEST(TemplateEngine, ReportsBlocksAndTheEndOfProcessing)
{
    TestMarkers markers;
    RecordingDelegate delegate;
    TemplateEngine engine;
    engine.setDelegate(&delegate);
    engine.loadMarkerProvider(&markers);
    const QString out = engine.processTemplate(
        QStringLiteral("{% for l in letters %}{% if loop.first %}{% /if %}{% /for %}{% wrap %}{% /wrap %}"),
        sampleVariables());
    EXPECT_EQ(out, QStringLiteral("[]"));
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("start:for"), QStringLiteral("start:if"),
                                            QStringLiteral("end:if"), QStringLiteral("start:if"),
                                            QStringLiteral("end:if"), QStringLiteral("start:if"),
                                            QStringLiteral("end:if"), QStringLiteral("end:for"),
                                            QStringLiteral("start:wrap"), QStringLiteral("end:wrap"),
                                            QStringLiteral("finished")}));
}

TEST(TemplateEngine, VariablesAfterProcessingAndLiterals)
{
    TemplateEngine engine;
    const QString out = engine.processTemplate(
        QStringLiteral("{% set top 'yes' %}{% for l in letters %}{% set inner l %}{% /for %}"), sampleVariables());
    // An empty text that is not null means success without output; null is kept for renders that
    // failed.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(out.isNull());
    // After the render the variables still hold what was set at top level. The loop variable, and
    // the one set inside the loop body, are gone with the loop.
    const QVariantMap vars = engine.templateVariables();
    EXPECT_EQ(vars.value(QStringLiteral("top")), QVariant(QStringLiteral("yes")));
    EXPECT_FALSE(vars.contains(QStringLiteral("inner")));
    EXPECT_FALSE(vars.contains(QStringLiteral("l")));
    // Lookup still works after processing and follows key paths; index 2 is the third event, from
    // 1901. YES and no resolve to booleans without being variables.
    EXPECT_EQ(engine.resolveVariable(QStringLiteral("person.events.2.year")), QVariant(1901));
    EXPECT_EQ(engine.resolveVariable(QStringLiteral("YES")), QVariant(true));
    EXPECT_EQ(engine.resolveVariable(QStringLiteral("no")), QVariant(false));
}

// The outer render survives the refused inner one: its text before and after the marker is kept
// and the marker prints "refused" between them. The refusal itself is reported as an error.
TEST(TemplateEngine, RefusesToProcessWhileBusy)
{
    TestMarkers markers;
    RecordingDelegate delegate;
    TemplateEngine engine;
    engine.setDelegate(&delegate);
    engine.loadMarkerProvider(&markers);
    EXPECT_EQ(engine.processTemplate(QStringLiteral("a{% nest %}b"), {}), QStringLiteral("arefusedb"));
    ASSERT_EQ(delegate.issues.size(), 1u);
    EXPECT_EQ(delegate.issues[0].error.code(), TemplateError::EngineBusy);
}

// Sets the modification time by hand, so the tests decide whether a file looks changed instead of
// depending on the clock. The assertions need a function returning void, and a failing one leaves
// only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes, qint64 mtimeSeconds)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closing flushes the buffered bytes. It has to come before the times are set, because a later
    // write would move the modification time again.
    f.close();
    // The first entry is the access time and the second the modification time, both given as whole
    // seconds.
    const struct timespec times[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(TemplateEngine, FilesAreParsedOnceAndReparsedWhenChanged)
{
    // The directory and its files are removed when this object goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("page.html"));
    const QVariantMap vars{{QStringLiteral("name"), QStringLiteral("Ann")}};
    // This text and the next one have the same length, so size alone cannot reveal the change and
    // the time has to.
    writeFile(path, "A {{ name }}", 1000000);
    TemplateEngine engine;
    EXPECT_EQ(engine.processTemplateInFileAtPath(path, vars), QStringLiteral("A Ann"));

    // Same size and time: the cached tree is used, so the new text is not seen.
    writeFile(path, "B {{ name }}", 1000000);
    EXPECT_EQ(engine.processTemplateInFileAtPath(path, vars), QStringLiteral("A Ann"));
    // A new modification time makes it parse again.
    writeFile(path, "B {{ name }}", 1000005);
    EXPECT_EQ(engine.processTemplateInFileAtPath(path, vars), QStringLiteral("B Ann"));
    // Another engine with other providers has another grammar and parses on its own.
    TestMarkers markers;
    TemplateEngine other;
    other.loadFilterProvider(&markers);
    writeFile(path, "{{ name | shout }}", 1000010);
    EXPECT_EQ(other.processTemplateInFileAtPath(path, vars), QStringLiteral("Ann!"));

    // An unreadable file gives nothing and no error.
    RecordingDelegate delegate;
    engine.setDelegate(&delegate);
    // Both a path that does not exist and a path that is a directory count as unreadable.
    EXPECT_TRUE(engine.processTemplateInFileAtPath(dir.filePath(QStringLiteral("missing.html")), vars).isNull());
    EXPECT_TRUE(engine.processTemplateInFileAtPath(dir.path(), vars).isNull());
    EXPECT_TRUE(delegate.issues.empty());

    // Errors of a file name the file and are repeated on every render of the cached tree.
    writeFile(path, "x\n{{ name | nosuch }}", 1000020);
    // The second turn renders an unchanged file. The list is not cleared, so it must grow from one
    // entry to two, which shows that the cached tree still carries its errors.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(engine.processTemplateInFileAtPath(path, vars), QStringLiteral("x\nAnn"));
        ASSERT_EQ(delegate.issues.size(), size_t(i + 1));
        // userInfo holds the full path, while the description starts with just the file name
        // followed by the position.
        EXPECT_EQ(delegate.issues[size_t(i)].error.userInfo().value(Error::FilePathKey).toString(), path);
        EXPECT_TRUE(delegate.issues[size_t(i)].error.localizedDescription().startsWith(
            QStringLiteral("page.html, line 2, column 1")));
    }
}

// Filters run on text without building a value per call; chains that move between text, finished HTML
// and other values must come out as the values' own rules say.
TEST(TemplateEngine, FilterChainsKeepTheirValueRules)
{
    // What counts is whether the last filter leaves plain text or finished HTML. raw marks the
    // markup as finished, but upper gives plain text again, so "<I>" is escaped at output. escape
    // yields finished HTML, so a second escape changes nothing. default passes a value that is not
    // empty through with its mark intact, whereas join makes it plain. Values that are not text
    // are printed first: the flag becomes "true" and then "True".
    const Case cases[] = {
        {"raw then upper is plain text again", "{{ markup | raw | upper }}", "&lt;I&gt;A &amp; B&lt;/I&gt;"},
        {"escape twice", "{{ markup | escape | escape }}", "&lt;i&gt;a &amp; b&lt;/i&gt;"},
        {"escapejs then raw", "{{ markup | escapejs | raw }}", "\\u003ci\\u003ea \\u0026 b\\u003c\\u002fi\\u003e"},
        {"text then length", "{{ name | upper | length }}", "3"},
        {"number through a text filter", "{{ count | upper }}{{ flag | capitalized }}", "3True"},
        {"default on filtered text", "{{ blank | upper | default:'<none>' }}", "&lt;none&gt;"},
        {"default without an argument", "[{{ blank | lower | default }}]", "[]"},
        {"default keeps finished HTML", "{{ markup | raw | default:'x' }}", "<i>a & b</i>"},
        {"join makes finished HTML plain", "{{ markup | raw | join }}", "&lt;i&gt;a &amp; b&lt;/i&gt;"},
        {"a date filter on text that is no date", "{{ name | lower | date }}", "ann"},
        {"a provider filter after text filters", "{{ markup | raw | upper | shout }} {{ name | lower | bold }}",
         "&lt;I&gt;A &amp; B&lt;/I&gt;! <b>ann</b>"},
        {"text filters after a provider filter", "{{ name | bold | upper }}", "&lt;B&gt;ANN&lt;/B&gt;"},
        {"long text through alternating buffers",
         "{{ person.name | upper | lower | capitalized | upper | lower | capitalized | urlencode }}",
         "John%20O%27neil"},
        {"a loop's own variable does not outlive it",
         "{% set who name %}{% for l in letters %}{% set who l %}{% /for %}{{ who | upper }}", "ANN"},
    };
    // The provider is shared by all the cases, since its filters keep no state. Delegate and
    // engine are new for each, so no issue carries over from one case to the next.
    TestMarkers markers;
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        TemplateEngine engine;
        engine.setDelegate(&delegate);
        engine.loadFilterProvider(&markers);
        // Expectations let the loop continue after a failure, and the name in the message tells
        // which case it was.
        EXPECT_EQ(engine.processTemplate(QString::fromUtf8(c.text), sampleVariables()), QString::fromUtf8(c.expected))
            << c.name;
        EXPECT_TRUE(delegate.issues.empty()) << c.name;
    }
}

// The case and URL filters take shortcuts for Latin-1 and the BMP; whatever the text, they must give
// what Qt's full conversions give.
TEST(TemplateEngine, TextFiltersAgreeWithQtOnAnyText)
{
    // Every Latin-1 character but the sharp s, which has a text of its own.
    QString latin1;
    for (char16_t c = 0x80; c <= 0xff; ++c) {
        if (c != 0xdf)
            latin1 += QChar(c);
    }
    const QString texts[] = {
        latin1,
        QStringLiteral("plain ascii 0-9 _.~ and ALL"),
        QStringLiteral("@[`{ AZaz @[`{ AZaz \x7f\x1f/:"),
        QStringLiteral("Baden-W\u00fcrttemberg \u00ff \u00b5 \u00c0ngstr\u00f6m"),
        QStringLiteral("Stra\u00dfe"),
        QStringLiteral("\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac / \u6771\u4eac \u01c6"),
        QStringLiteral("emoji \U0001F600 pair"),
        QString(QChar(0xd800)) + QStringLiteral("stray") + QChar(0xdc00),
        QStringLiteral("a longer text with <tags> & 'quotes' \"that\" runs past thirty-two characters, %20 too"),
        QString(),
    };
    // The trailing raw keeps the output step from escaping, so the comparison sees exactly what
    // the filter returned.
    const auto render = [](const char* filter, const QString& text) {
        TemplateEngine engine;
        return engine.processTemplate(QStringLiteral("{{ v | %1 | raw }}").arg(QLatin1String(filter)),
                                      {{QStringLiteral("v"), text}});
    };
    for (const QString& text : texts) {
        // The reference is Qt's own conversion, so the expected values need not be written out for
        // each text.
        EXPECT_EQ(render("urlencode", text), QString::fromLatin1(QUrl::toPercentEncoding(text))) << text.toStdString();
        EXPECT_EQ(render("upper", text), text.toUpper()) << text.toStdString();
        EXPECT_EQ(render("lower", text), text.toLower()) << text.toStdString();
        EXPECT_EQ(render("escape", text), TemplateValues::htmlEscaped(text)) << text.toStdString();
        // Also checks the plain path without a filter, where the escaping happens on output.
        TemplateEngine engine;
        EXPECT_EQ(engine.processTemplate(QStringLiteral("{{ v }}"), {{QStringLiteral("v"), text}}),
                  TemplateValues::htmlEscaped(text))
            << text.toStdString();
    }
    // Every length around the block sizes of the copies and scans, in text and in values.
    const QString alphabet = QStringLiteral("@Z[a`z{A0123456789<bcdefgh\u00e9j&lmnopqrstuvwxyz'ABCDEF\"");
    // Takes all prefixes, from none up to the whole string. Special characters are spread through
    // it, so across the lengths they fall at the start, inside and at the end of a block.
    for (qsizetype n = 0; n <= alphabet.size(); ++n) {
        const QString piece = alphabet.left(n);
        TemplateEngine engine;
        // The piece is literal template text as well as the value of v. Its only brace is never
        // followed by another brace or a percent sign, so it cannot open a marker.
        const QString text = piece + QStringLiteral("|{{ v }}|{{ v | raw }}|{{ v | upper | raw }}|{{ v | lower | raw }}");
        EXPECT_EQ(engine.processTemplate(text, {{QStringLiteral("v"), piece}}),
                  piece + u'|' + TemplateValues::htmlEscaped(piece) + u'|' + piece + u'|' + piece.toUpper() + u'|'
                      + piece.toLower())
            << n;
    }
    EXPECT_EQ(render("capitalized", QStringLiteral("\u00e9mile d'\u00c0ngstr\u00f6m-l\u00e9on  \u01c6ur 2nd\tx")),
              QStringLiteral("\u00c9mile D'\u00e0ngstr\u00f6m-l\u00e9on  \u01c5ur 2nd\tX"));
}

TEST(TemplateEngine, OutputOutgrowsTheSizeOfTheLastRender)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.html"));
    writeFile(path, "{% for x in items %}<{{ x }}>{% /for %}", 1000000);
    const QString item = QStringLiteral("an item of some fifty characters, & one ampersand");
    QString expected;
    // The order is the point: one item, then 3000, so the second output is far larger than the
    // first; then none, then a few again.
    for (const int count : {1, 3000, 0, 5}) {
        QVariantList items;
        expected.clear();
        for (int i = 0; i < count; ++i) {
            items.append(item + QString::number(i));
            // The expected text is built next to the items. Escaping the ampersand adds four
            // characters to each, so the output is longer than the sum of the values.
            expected += u'<' + TemplateValues::htmlEscaped(item + QString::number(i)) + u'>';
        }
        TemplateEngine engine;
        const QString out = engine.processTemplateInFileAtPath(path, {{QStringLiteral("items"), items}});
        EXPECT_EQ(out, expected) << count;
        // With a count of zero the output is empty, and must still not be null.
        EXPECT_FALSE(out.isNull());
    }
}

// Collects the output and the length of each piece, and can act as a sink that fails.
class PieceSink : public TemplateOutputSink
{
public:
    bool writeText(QStringView text) override
    {
        // The piece is recorded before the answer is worked out, so a refused one is counted too.
        // With refuseAfter at 1 the first call gives 1 <= 1 and is accepted, the second gives 2 <=
        // 1 and is refused. A negative value accepts everything.
        pieces.push_back(text.size());
        joined += text;
        return refuseAfter < 0 || qsizetype(pieces.size()) <= refuseAfter;
    }
    QString joined;
    std::vector<qsizetype> pieces;
    qsizetype refuseAfter = -1;
};

TEST(TemplateEngine, SinkGetsTheSameOutputInPieces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("index.js"));
    writeFile(path, "[{% for x in items %}\"{{ x }}\",{% /for %}] {{ long }} {{ long|raw }}", 1000000);
    // Entities fall on every offset of a piece; one value is longer than a piece on its own, escaped and
    // as it is.
    QVariantList items;
    // The growing number changes the item length from one to five digits, which shifts the
    // entities against the piece boundaries.
    for (int i = 0; i < 40000; ++i)
        items.append(QStringLiteral("O'Brien & <%1>").arg(i));
    // Two pieces and seven characters of ampersands. Escaped, each takes five characters, so that
    // write alone spans ten pieces and 35 characters; the raw one spans two pieces and seven.
    const QVariantMap vars{{QStringLiteral("items"), items},
                           {QStringLiteral("long"), QString(TemplateEngine::SinkPieceLength * 2 + 7, u'&')}};
    TemplateEngine engine;
    // The render to a string is the reference for the joined pieces. Its size is asserted first,
    // so the comparison really covers several pieces.
    const QString whole = engine.processTemplateInFileAtPath(path, vars);
    ASSERT_GT(whole.size(), TemplateEngine::SinkPieceLength * 4);

    PieceSink sink;
    EXPECT_TRUE(engine.processTemplateInFileAtPath(path, vars, &sink));
    EXPECT_EQ(sink.joined, whole);
    ASSERT_GT(sink.pieces.size(), 2u);
    // Pieces keep to their length, the long writes too: a buffer of a long text's own size is not made.
    qsizetype start = 0;
    // start is the offset of the piece in the output; it serves only to locate a failure.
    for (const qsizetype piece : sink.pieces) {
        EXPECT_LE(piece, TemplateEngine::SinkPieceLength) << start;
        start += piece;
    }
    // The engine renders to a string again afterwards.
    EXPECT_EQ(engine.processTemplateInFileAtPath(path, vars), whole);
}

TEST(TemplateEngine, SinkThatRefusesOrOutputPastTheLimitStopsTheRender)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.html"));
    writeFile(path, "{% for x in items %}{{ x }}{% /for %}", 1000000);
    QVariantList items;
    // The items add up to 1,088,890 characters: six fixed ones each and 488,890 digits. Both
    // halves of the test need output that does not fit into the pieces they allow.
    for (int i = 0; i < 100000; ++i)
        items.append(QStringLiteral("item %1;").arg(i));
    const QVariantMap vars{{QStringLiteral("items"), items}};
    RecordingDelegate delegate;
    TemplateEngine engine;
    engine.setDelegate(&delegate);

    PieceSink full;
    full.refuseAfter = 1;
    // The sink takes one piece and refuses the next. The call reports this by returning false, and
    // the delegate gets a fatal error.
    EXPECT_FALSE(engine.processTemplateInFileAtPath(path, vars, &full));
    ASSERT_EQ(delegate.issues.size(), 1u);
    EXPECT_EQ(delegate.issues[0].error.code(), TemplateError::OutputNotWritten);
    EXPECT_FALSE(delegate.issues[0].continuing);
    // One accepted and one refused piece, so nothing more is sent after the refusal.
    EXPECT_EQ(full.pieces.size(), 2u);

    // The limit counts what went to the sink before.
    delegate.issues.clear();
    // The limit is larger than one piece, so it can only be kept if the length already handed over
    // is added to what is still in the buffer.
    engine.setMaximumOutputLength(TemplateEngine::SinkPieceLength * 2);
    PieceSink limited;
    EXPECT_FALSE(engine.processTemplateInFileAtPath(path, vars, &limited));
    ASSERT_EQ(delegate.issues.size(), 1u);
    EXPECT_EQ(delegate.issues[0].error.code(), TemplateError::OutputTooLarge);
    // Text given to the sink before the error is not taken back. After a false result the sink may
    // hold the beginning of an output, but no more than the limit.
    EXPECT_LE(limited.joined.size(), TemplateEngine::SinkPieceLength * 2);

    // A missing file is no render.
    PieceSink none;
    EXPECT_FALSE(engine.processTemplateInFileAtPath(dir.filePath(QStringLiteral("missing.html")), vars, &none));
    // The sink is not called at all, not even with an empty piece, so it can tell a missing file
    // from a render that had started.
    EXPECT_TRUE(none.pieces.empty());
}

} // namespace
