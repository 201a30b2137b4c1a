/*
 * Prepares strings for views, menus and tool tips, and reduces HTML to plain text. Cleaning is one
 * walk over code points: codePointAt reads one, fateOf decides what becomes of it, append writes
 * it back as UTF-16. shown, paragraph, toolTip and menuTitle run that walk with their own limits
 * and finishing steps, and forItemRole picks between two of them by role. textOfHtml and
 * fromEscapedHtml only decode, so hidden characters in their input are still there afterwards.
 * Limits count code points rather than code units, so a cut does not split a surrogate pair.
 */
#include "foundation/DisplayText.h"

#include <QStringBuilder>
#include <QTextDocument>

namespace DisplayText {

namespace {

constexpr char32_t Ellipsis = 0x2026;
constexpr char32_t ZeroWidthNonJoiner = 0x200C;
constexpr char32_t ZeroWidthJoiner = 0x200D;

// What becomes of one code point. Space and LineBreak put a single character in its place, which
// counts toward the limit; a dropped one leaves no trace and does not count.
enum class Fate { Keep, Space, LineBreak, Drop };

Fate fateOf(char32_t c, const CleaningRules& rules)
{
    // A line feed is a control character too, so it must be settled before the categories turn it
    // into a space. A carriage return is left to them: with line breaks kept, the "\r\n" of a text
    // becomes a space and a line break.
    if (c == U'\n')
        return rules.keepLineBreaks ? Fate::LineBreak : Fate::Space;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return Fate::Space;
    case QChar::Other_Format:
        // The joiners share their category with the direction marks, so they have to be named to
        // survive when the others go.
        return rules.keepJoiners && (c == ZeroWidthNonJoiner || c == ZeroWidthJoiner) ? Fate::Keep : Fate::Drop;
    case QChar::Other_Surrogate: // a lone half of a pair
        return Fate::Drop;
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return rules.keepPrivateAndUnassigned ? Fate::Keep : Fate::Drop;
    default:
        return Fate::Keep;
    }
}

// The code point at `i` and how many code units it takes; a lone surrogate reads as itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    // U+1F600 is stored as D83D DE00 and comes back as one code point of 2 units. D83D alone, or
    // as the last unit, comes back as itself with 1, so a caller adding the length still moves on.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

void append(QString& out, char32_t c)
{
    // A lone surrogate lies below U+10000, so it takes the single-unit branch and goes out
    // unchanged.
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

} // namespace

QString withoutHiddenCharacters(QStringView text, qsizetype longest, CleaningRules rules)
{
    if (longest == 0)
        return {};
    QString out;
    // A code point takes at most two units, so twice the limit is room enough however long the
    // text is.
    out.reserve(longest < 0 ? text.size() : std::min(text.size(), 2 * longest));
    qsizetype kept = 0;
    // Where the text stood one code point before the limit, for the ellipsis.
    qsizetype lastFits = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        i += units;
        const Fate fate = fateOf(c, rules);
        // Dropped characters are passed over before the limit is checked, so a text that just fits
        // and ends in direction marks gets no ellipsis.
        if (fate == Fate::Drop)
            continue;
        // Reached only when one more visible character follows a full output. With a limit of 3,
        // "abcd" sets lastFits to 2 before the "c" goes in; the "d" then cuts the output back to
        // "ab" and the ellipsis takes the third place.
        if (longest > 0 && kept == longest) {
            out.truncate(lastFits);
            append(out, Ellipsis);
            return out;
        }
        if (longest > 0 && kept == longest - 1)
            lastFits = out.size();
        append(out, fate == Fate::Keep ? c : fate == Fate::LineBreak ? U'\n' : U' ');
        ++kept;
    }
    return out;
}

QString cut(QStringView text, qsizetype longest)
{
    // A code point takes at least one unit, so a text with no more units than the limit fits
    // without counting. 200 emoji of two units each go on to the loop, which counts 200 against a
    // limit of 300 and returns them whole.
    if (longest < 0 || text.size() <= longest)
        return text.toString();
    if (longest == 0)
        return {};
    qsizetype kept = 0;
    qsizetype lastFits = 0;
    for (qsizetype i = 0; i < text.size(); i += codePointAt(text, i).second) {
        if (kept == longest) {
            QString out = text.left(lastFits).toString();
            append(out, Ellipsis);
            return out;
        }
        // Nothing is removed here, so the place for the ellipsis is an index into the source, not
        // into an output as in withoutHiddenCharacters.
        if (kept == longest - 1)
            lastFits = i;
        ++kept;
    }
    return text.toString();
}

QString shown(QStringView text, qsizetype longest)
{
    return withoutHiddenCharacters(text, longest);
}

QString withoutHiddenCharacters(const QString& text)
{
    QString cleaned = withoutHiddenCharacters(QStringView(text), -1);
    // QString compares null and empty as equal, so handing back `text` itself is what keeps a null
    // string null.
    return cleaned == text ? text : cleaned;
}

QString plain(const QString& text)
{
    // Text that Qt would show as plain anyway is left alone. The rest is turned into rich text
    // with its markup escaped, so "<b>" appears as those three characters.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString paragraph(QStringView text)
{
    CleaningRules rules;
    rules.keepLineBreaks = true;
    return withoutHiddenCharacters(text, LongestParagraph, rules);
}

QString toolTip(QStringView text)
{
    // The cut comes before the escaping: the limit then counts characters of the text, and no
    // entity that plain writes can be cut in half.
    return plain(paragraph(text));
}

QString fromEscapedHtml(QStringView html)
{
    static const std::pair<QLatin1StringView, QChar> entities[] = {
        {QLatin1StringView("&lt;"), QLatin1Char('<')},
        {QLatin1StringView("&gt;"), QLatin1Char('>')},
        {QLatin1StringView("&quot;"), QLatin1Char('"')},
        {QLatin1StringView("&#39;"), QLatin1Char('\'')},
        {QLatin1StringView("&amp;"), QLatin1Char('&')},
    };
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size();) {
        if (html.at(i) == QLatin1Char('&')) {
            bool replaced = false;
            for (const auto& [entity, character] : entities) {
                // The walk moves past each entity it decodes and does not look at the result
                // again, so "&amp;lt;" gives "&lt;" and not "<".
                if (html.sliced(i).startsWith(entity)) {
                    out.append(character);
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out.append(html.at(i++));
    }
    return out;
}

QString menuTitle(QStringView text, qsizetype longest)
{
    // Doubling after the cut keeps a pair of '&' together and the limit on what is seen; the
    // returned string may be longer than `longest`.
    return shown(text, longest).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

// An entity at the start of `text` (which begins with '&'): its character and length, or 0 and 0.
std::pair<char32_t, qsizetype> entityAt(QStringView text)
{
    // Looking at 12 units only keeps a stray '&' from starting a search through the whole page.
    // Below 2 there is no ';' or nothing before it, as in "&;".
    const qsizetype end = text.left(12).indexOf(QLatin1Char(';'));
    if (end < 2)
        return {0, 0};
    const QStringView name = text.sliced(1, end - 1);
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
        // For "&#x1F600;" `end` is 8 and the name "#x1F600"; what follows its first two characters
        // is read as hexadecimal, and 9 units are consumed.
        const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // A number that is no character still counts as an entity: "&#0;" and "&#;" are consumed
        // and show the replacement character.
        if (!ok || code == 0 || code > 0x10FFFF || QChar::isSurrogate(code))
            return {0xFFFD, end + 1};
        return {char32_t(code), end + 1};
    }
    static const std::pair<QLatin1StringView, char32_t> named[] = {
        {QLatin1StringView("lt"), U'<'},      {QLatin1StringView("gt"), U'>'},     {QLatin1StringView("amp"), U'&'},
        {QLatin1StringView("quot"), U'"'},    {QLatin1StringView("apos"), U'\''}, {QLatin1StringView("nbsp"), 0xA0},
        {QLatin1StringView("ndash"), 0x2013}, {QLatin1StringView("mdash"), 0x2014}, {QLatin1StringView("hellip"), 0x2026},
        {QLatin1StringView("bull"), 0x2022},  {QLatin1StringView("copy"), 0xA9},   {QLatin1StringView("reg"), 0xAE},
    };
    for (const auto& [entity, character] : named)
        if (name == entity)
            return {character, end + 1};
    // An unknown name consumes nothing, so the caller keeps its '&' as ordinary text.
    return {0, 0};
}

} // namespace

QString textOfHtml(QStringView html, qsizetype longest)
{
    QString out;
    bool pendingSpace = false;
    // Adds the blank line between blocks. It runs when the output is empty or already ends in a
    // line break, and stops at two in a row.
    const auto newLine = [&] {
        pendingSpace = false;
        if (out.isEmpty() || out.endsWith(QStringLiteral("\n\n")))
            return;
        out.append(QLatin1Char('\n'));
    };
    const auto appendText = [&](char32_t c) {
        // White space is only remembered and written before the next visible character, so none
        // appears at the start, after a line break or at the end.
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') {
            pendingSpace = true;
            return;
        }
        if (pendingSpace && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out.append(QLatin1Char(' '));
        pendingSpace = false;
        append(out, c);
    };
    // Enough to cut at `longest` code points afterwards without keeping more than needed.
    const qsizetype enough = longest < 0 ? -1 : 2 * longest + 2;
    qsizetype i = 0;
    // With a limit of 300 the walk stops at 602 units, which hold at least 301 code points, line
    // breaks included.
    while (i < html.size() && (enough < 0 || out.size() < enough)) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            // Comments are tested before tags because they may contain a '>' that would end a tag
            // too early.
            if (html.sliced(i).startsWith(QLatin1StringView("<!--"))) {
                const qsizetype close = html.indexOf(QLatin1StringView("-->"), i + 4);
                i = close < 0 ? html.size() : close + 3;
                continue;
            }
            const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0)
                break;
            QStringView tag = html.sliced(i + 1, close - i - 1).trimmed();
            const bool closing = tag.startsWith(QLatin1Char('/'));
            if (closing)
                tag = tag.sliced(1);
            qsizetype nameEnd = 0;
            // The name stops at the first other character, so "br/" and "p class" give "br" and
            // "p". "<!DOCTYPE html>" has an empty name and simply vanishes.
            while (nameEnd < tag.size() && tag.at(nameEnd).isLetterOrNumber())
                ++nameEnd;
            const QString name = tag.left(nameEnd).toString().toLower();
            i = close + 1;
            if (!closing && (name == QLatin1String("script") || name == QLatin1String("style"))) {
                // The content is skipped unread, since a '<' in a script is not a tag. Without a
                // closing tag the rest of the page goes with it.
                const qsizetype end = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
                const qsizetype endClose = end < 0 ? -1 : html.indexOf(QLatin1Char('>'), end);
                i = endClose < 0 ? html.size() : endClose + 1;
                continue;
            }
            static const QStringList breaking{QStringLiteral("br"), QStringLiteral("p"), QStringLiteral("div"),
                                              QStringLiteral("tr"), QStringLiteral("ul"), QStringLiteral("ol"),
                                              QStringLiteral("table"), QStringLiteral("h1"), QStringLiteral("h2"),
                                              QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
                                              QStringLiteral("h6"), QStringLiteral("li"), QStringLiteral("hr"),
                                              QStringLiteral("pre"), QStringLiteral("blockquote")};
            if (breaking.contains(name)) {
                // In "a</p><p>b" the first tag brings the output to "a" and two line breaks; the
                // second finds them there and adds none.
                if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
                    out.append(QLatin1Char('\n'));
                pendingSpace = false;
                if (name != QLatin1String("br") && name != QLatin1String("li") && name != QLatin1String("tr"))
                    newLine();
                if (name == QLatin1String("li") && !closing)
                    out.append(QStringLiteral("\u2022 "));
            } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
                // Cells of a row stay on one line, parted by a single space.
                pendingSpace = true;
            }
            continue;
        }
        if (c == QLatin1Char('&')) {
            const auto [character, length] = entityAt(html.sliced(i));
            if (length > 0) {
                // A no-break space written as an entity joins the run of white space around it.
                appendText(character == 0xA0 ? U' ' : character);
                i += length;
                continue;
            }
        }
        if (c.isHighSurrogate() && i + 1 < html.size() && html.at(i + 1).isLowSurrogate()) {
            appendText(QChar::surrogateToUcs4(c, html.at(i + 1)));
            i += 2;
            continue;
        }
        appendText(c.unicode());
        ++i;
    }
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return cut(out, longest);
}

QVariant forItemRole(const QVariant& value, int role)
{
    // Values of other types are not converted, so a number reaches the view as a number.
    if (value.typeId() != QMetaType::QString)
        return value;
    if (role == Qt::DisplayRole)
        return shown(value.toString());
    if (role == Qt::ToolTipRole)
        return toolTip(value.toString());
    return value;
}

} // namespace DisplayText
