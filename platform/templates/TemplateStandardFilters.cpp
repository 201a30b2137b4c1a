/*
 * Runs the engine's built-in filters, either on a QVariant or straight on text in a reusable
 * buffer. A filter name becomes an index through idForName, and apply switches on that index; for
 * the text filters it goes through textFiltered to applyTextFilter, the same code a caller reaches
 * directly after asking isTextFilter. The remaining filters work on the typed value, since
 * counting, joining and dates need more than its text. Failures are reported through the problem
 * string and leave the value as it was. The one state kept between calls is a per-thread cache of
 * ICU date formatters.
 */
#include "TemplateStandardFilters.h"

#include "templates/TemplateTextBuffer.h"
#include "templates/TemplateValueAccessor.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace TemplateStandardFilters;

// Indexed by Id: idForName returns the position found here, so the order must match the enum
// exactly. A new filter goes at the same place in both, before Count.
const char16_t* const Names[Count] = {u"upper",  u"lower", u"capitalized", u"default",  u"length", u"date",
                                      u"escape", u"raw",   u"urlencode",   u"escapejs", u"join"};

// The simple case mapping of Latin-1, as Unicode defines it: the sharp s has no one-letter upper case
// (it is -1 here), the micro sign and y with diaeresis have theirs outside Latin-1.
int latin1Upper(char16_t c)
{
    // The unsigned subtraction wraps for characters below 'a', so one comparison tests both ends
    // of the range. 0xf7 is the division sign, which sits among the letters but has no case.
    // Example: 0xe9 (e acute) becomes 0xc9.
    if (unsigned(c - u'a') < 26u || (c >= 0xe0 && c <= 0xfe && c != 0xf7))
        return c - 32;
    if (c == 0xff)
        return 0x178;
    if (c == 0xb5)
        return 0x39c;
    return c == 0xdf ? -1 : c;
}

// Unlike latin1Upper this has an answer for every Latin-1 character, so it never returns -1. 0xd7,
// the multiplication sign, is left out of the letter range.
int latin1Lower(char16_t c)
{
    if (unsigned(c - u'A') < 26u || (c >= 0xc0 && c <= 0xde && c != 0xd7))
        return c + 32;
    return c;
}

// Four characters in one 64-bit word, case-changed if all are ASCII (each 16-bit lane then stays below
// 0x100 through the additions, so no lane carries into the next); false otherwise.
bool asciiWord(const char16_t* in, char16_t* o, bool upper)
{
    constexpr quint64 Lanes = 0x0001000100010001ull;
    quint64 w;
    std::memcpy(&w, in, sizeof w);
    // A bit at 0x80 or above in any lane means a character outside ASCII; the output is then left
    // unwritten and the caller must handle these four itself.
    if (w & (0xff80 * Lanes))
        return false;
    const quint64 first = upper ? u'a' : u'A';
    const quint64 last = upper ? u'z' : u'Z';
    // Each addition sets bit 7 of a lane exactly when its character reaches the bound. For upper,
    // 'a' is 0x61 + 0x1f = 0x80, which sets it; 'z' is 0x7a + 5 = 0x7f, not yet past the end,
    // while '{' gives 0x80 and is excluded.
    const quint64 atLeastFirst = (w + (0x80 - first) * Lanes) & (0x80 * Lanes);
    const quint64 pastLast = (w + (0x80 - last - 1) * Lanes) & (0x80 * Lanes);
    const quint64 delta = (atLeastFirst & ~pastLast) >> 2; // 0x20 in the lanes of letters
    w = upper ? w - delta : w + delta;
    std::memcpy(o, &w, sizeof w);
    return true;
}

// Qt's full case mapping is slow; text of Latin-1 letters (most names and places) maps one character
// to one, so it takes a direct path, ASCII a block at a time. Everything else, and the sharp s that
// upper-cases to "SS", goes through Qt.
void changedCase(QStringView text, bool upper, TemplateTextBuffer& out)
{
    const char16_t* in = text.utf16();
    const qsizetype n = text.size();
    out.clear();
    // Sized for one output character per input character. The direct path may write only mappings
    // that keep that length; anything else makes it give up.
    char16_t* o = out.extend(n);
    // One by one; false when a character needs Qt's full mapping.
    const auto slow = [&](qsizetype at, qsizetype end) {
        for (; at < end; ++at) {
            const char16_t c = in[at];
            const int mapped = c >= 0x100 ? -1 : upper ? latin1Upper(c) : latin1Lower(c);
            if (mapped < 0)
                return false;
            o[at] = char16_t(mapped);
        }
        return true;
    };
    bool ok = true;
    qsizetype i = 0;
#if defined(__SSE2__)
    // The same test as in asciiWord, on eight characters. The comparisons are signed and
    // exclusive, hence the bounds one below and one above the letters; signed is enough because
    // the mask has already limited every lane to below 0x80.
    const __m128i notASCII = _mm_set1_epi16(short(0xff80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i from = _mm_set1_epi16(short(upper ? u'a' - 1 : u'A' - 1));
    const __m128i to = _mm_set1_epi16(short(upper ? u'z' + 1 : u'Z' + 1));
    const __m128i step = _mm_set1_epi16(32);
    const auto asciiBlock = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, notASCII), zero)) != 0xffff)
            return false;
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi16(v, from), _mm_cmpgt_epi16(to, v));
        const __m128i delta = _mm_and_si128(letters, step);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at), upper ? _mm_sub_epi16(v, delta) : _mm_add_epi16(v, delta));
        return true;
    };
    // A block with a non-ASCII character is redone one by one, after which the fast path resumes.
    // A false from slow ends all the loops through ok.
    for (; ok && i + 8 <= n; i += 8)
        ok = asciiBlock(i) || slow(i, i + 8);
#endif
    // Takes over where the blocks of eight stop, or does the whole text where SSE2 is not
    // available. With 11 characters after a block of eight, i is 8 and the last step covers 7 to
    // 10, writing index 7 a second time with the same result.
    for (; ok && i + 4 <= n; i += 4)
        ok = asciiWord(in + i, o + i, upper) || slow(i, i + 4);
    // The rest as the last four characters, overlapping ones already done: the input is only read.
    if (ok && i < n)
        ok = (n >= 4 && asciiWord(in + n - 4, o + n - 4, upper)) || slow(i, n);
    // Starts again from the untouched input, discarding what was written so far, because a full
    // mapping can change the length of the text.
    if (!ok)
        out.assign(upper ? text.toString().toUpper() : text.toString().toLower());
}

// Lower-cases everything first, then raises word starts in place, so the length stays that of the
// lower-cased text. Only white space begins a new word: "o'NEIL jean-luc" becomes "O'neil
// Jean-luc", and a digit uses up the word start, so "3RD" becomes "3rd".
void capitalized(QStringView text, TemplateTextBuffer& out)
{
    changedCase(text, false, out);
    bool wordStart = true;
    char16_t* o = out.data();
    for (qsizetype i = 0, n = out.size(); i < n; ++i) {
        const char16_t c = o[i];
        if (c < 0x80) {
            // OR with 0x20 folds upper case onto lower case, so one range test accepts both.
            if (unsigned((c | 0x20) - u'a') < 26u || unsigned(c - u'0') < 10u) {
                if (wordStart && unsigned(c - u'a') < 26u)
                    o[i] = char16_t(c - 32);
                wordStart = false;
            } else {
                // Space, or the five controls from tab to carriage return. Other punctuation
                // clears the flag, so a word right after an opening bracket stays lower case.
                wordStart = c == u' ' || unsigned(c - u'\t') < 5u;
            }
            continue;
        }
        const QChar ch(c);
        if (ch.isLetterOrNumber()) {
            if (wordStart)
                o[i] = (c < 0x100 && c != 0xdf ? ch.toUpper() : ch.toTitleCase()).unicode();
            wordStart = false;
        } else {
            wordStart = ch.isSpace();
        }
    }
}

// The ASCII characters a URL component keeps as they are.
constexpr auto UnreservedTable = [] {
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < 128; ++c)
        table[c] = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
                   || c == u'.' || c == u'_' || c == u'~';
    return table;
}();

// Requires c below 128, the size of the table; callers test that first.
bool isUnreserved(char16_t c)
{
    return UnreservedTable[c];
}

// As QUrl::toPercentEncoding: the UTF-8 bytes, unreserved characters kept, upper-case hex digits.
void percentEncoded(QStringView text, TemplateTextBuffer& out)
{
    const char16_t* in = text.utf16();
    const qsizetype n = text.size();
    // A first pass finds the exact output length, so the second can write through a bare pointer.
    // Each UTF-8 byte takes three characters, giving 3, 6 or 9; both passes must class characters
    // alike or the writing would leave the buffer's extent.
    qsizetype length = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            length += isUnreserved(c) ? 1 : 3;
        } else if (c < 0x800) {
            length += 6;
        } else if (QChar::isSurrogate(c)) {
            // Pairs and strays: Qt's own conversion decides what they become.
            out.assign(QString::fromLatin1(QUrl::toPercentEncoding(text.toString())));
            return;
        } else {
            length += 9;
        }
    }
    out.clear();
    char16_t* o = out.extend(length);
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    const auto byte = [&o](unsigned b) {
        *o++ = u'%';
        *o++ = Hex[b >> 4];
        *o++ = Hex[b & 0xf];
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            if (isUnreserved(c))
                *o++ = c;
            else
                byte(c);
        } else if (c < 0x800) {
            // Two UTF-8 bytes: U+00E9 gives 0xc3 and 0xa9, written as %C3%A9.
            byte(0xc0 | (c >> 6));
            byte(0x80 | (c & 0x3f));
        } else {
            // Three UTF-8 bytes: U+20AC gives 0xe2, 0x82 and 0xac, written as %E2%82%AC.
            // Surrogates cannot get here, as the first pass has returned for them.
            byte(0xe0 | (c >> 12));
            byte(0x80 | ((c >> 6) & 0x3f));
            byte(0x80 | (c & 0x3f));
        }
    }
}

// Bridges values to the buffer-based filters: takes the value's text, filters it into a local
// buffer and copies the result out before the buffer goes.
QString textFiltered(int id, const QVariant& value)
{
    TemplateTextBuffer out;
    applyTextFilter(id, TemplateValues::text(value), out);
    return out.view().toString();
}

// Containers are read in place by their exact metatype, without converting or copying them. Maps
// count their entries, an invalid QVariant counts 0, and anything else counts the UTF-16 units of
// its text.
qint64 length(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantList:
        return static_cast<const QVariantList*>(value.constData())->size();
    case QMetaType::QStringList:
        return static_cast<const QStringList*>(value.constData())->size();
    case QMetaType::QVariantMap:
        return static_cast<const QVariantMap*>(value.constData())->size();
    case QMetaType::QVariantHash:
        return static_cast<const QVariantHash*>(value.constData())->size();
    case QMetaType::UnknownType:
        return 0;
    default:
        return TemplateValues::text(value).size();
    }
}

// Besides the moment, reports the zone to show it in: UTC when `utc` is true, otherwise ICU's
// default zone. An invalid result means the value is not a date, which date() passes through
// without a problem.
QDateTime dateTimeOf(const QVariant& value, bool* utc)
{
    *utc = true;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime d = value.toDateTime();
        *utc = d.timeSpec() == Qt::UTC;
        return d;
    }
    case QMetaType::QDate:
        // Midnight UTC, shown in UTC: the day printed is the day given, whatever the machine's
        // zone.
        return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
    case QMetaType::QString: {
        const QString s = value.toString();
        QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!d.isValid()) {
            const QDate day = QDate::fromString(s, Qt::ISODate);
            if (day.isValid())
                d = QDateTime(day, QTime(0, 0), Qt::UTC);
        }
        *utc = !d.isValid() || d.timeSpec() != Qt::LocalTime;
        return d;
    }
    default:
        return {};
    }
}

// ICU formatters are costly to build, so each thread keeps those it has used.
icu::DateFormat* formatter(const QString& pattern, bool utc, QString* problem)
{
    thread_local std::unordered_map<std::u16string, std::unique_ptr<icu::DateFormat>> formatters;
    std::u16string key(reinterpret_cast<const char16_t*>(pattern.utf16()), size_t(pattern.size()));
    // The zone is part of the key because it is set on the formatter itself; one pattern may need
    // both a UTC and a local instance.
    key.push_back(utc ? u'U' : u'L');
    auto it = formatters.find(key);
    if (it != formatters.end())
        return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format;
    if (pattern.isEmpty()) {
        format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    } else {
        const icu::UnicodeString p(reinterpret_cast<const char16_t*>(pattern.utf16()), int32_t(pattern.size()));
        format = std::make_unique<icu::SimpleDateFormat>(p, icu::Locale::getDefault(), status);
    }
    // createDateInstance takes no status and signals failure by null, while SimpleDateFormat
    // reports through status, so both are tested. Failures are not cached.
    if (!format || U_FAILURE(status)) {
        *problem = QStringLiteral("\"%1\" is not a usable date pattern").arg(pattern);
        return nullptr;
    }
    if (utc)
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    // Bounds the cache when templates use many patterns. Clearing comes before the insertion, so
    // the formatter about to be returned survives.
    if (formatters.size() > 64)
        formatters.clear();
    return formatters.emplace(std::move(key), std::move(format)).first->second.get();
}

QVariant date(const QVariant& value, const QStringList& arguments, QString* problem)
{
    bool utc = true;
    const QDateTime moment = dateTimeOf(value, &utc);
    if (!moment.isValid())
        return value;
    // value(0) is an empty string when no argument was given, which selects the medium date
    // format.
    icu::DateFormat* format = formatter(arguments.value(0), utc, problem);
    if (!format)
        return value;
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    format->format(UDate(moment.toMSecsSinceEpoch()), out, nullptr, status);
    if (U_FAILURE(status)) {
        *problem = QStringLiteral("\"%1\" is not a usable date pattern").arg(arguments.value(0));
        return value;
    }
    return QString::fromUtf16(out.getBuffer(), out.length());
}

QVariant join(const QVariant& value, const QStringList& arguments)
{
    const QString separator = arguments.isEmpty() ? QStringLiteral(", ") : arguments[0];
    if (value.metaType().id() == QMetaType::QStringList)
        return static_cast<const QStringList*>(value.constData())->join(separator);
    // A value that is not a list comes back as its own text, with no separator.
    if (value.metaType().id() != QMetaType::QVariantList)
        return TemplateValues::text(value);
    const auto& items = *static_cast<const QVariantList*>(value.constData());
    QString out;
    // A site's search index joins lists of hundreds of thousands of numbers: reserve for short items,
    // and write whole numbers without a text apiece.
    out.reserve(items.size() * (separator.size() + 4));
    // 24 characters hold any 64-bit integer, whose longest form is 20 with its sign, so to_chars
    // cannot run out of room and its error code need not be read.
    const auto appendNumber = [&out](auto number) {
        char digits[24];
        out += QLatin1StringView(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    };
    // A flag rather than a test for empty output: an empty first item must still be followed by a
    // separator.
    bool first = true;
    for (const QVariant& item : items) {
        if (!first)
            out += separator;
        first = false;
        const void* data = item.constData();
        // Each cast must name the exact type stored, as constData gives the raw value with no
        // conversion.
        switch (item.metaType().id()) {
        case QMetaType::Int: appendNumber(*static_cast<const int*>(data)); break;
        case QMetaType::UInt: appendNumber(*static_cast<const uint*>(data)); break;
        case QMetaType::LongLong: appendNumber(*static_cast<const qlonglong*>(data)); break;
        case QMetaType::ULongLong: appendNumber(*static_cast<const qulonglong*>(data)); break;
        default: out += TemplateValues::text(item);
        }
    }
    return out;
}

} // namespace

namespace TemplateStandardFilters {

// The match is exact and case-sensitive: "Upper" is not found.
int idForName(const QString& name)
{
    for (int i = 0; i < Count; ++i) {
        if (name == Names[i])
            return i;
    }
    return -1;
}

QStringList names()
{
    QStringList list;
    for (const char16_t* name : Names)
        list.append(QString::fromUtf16(name));
    return list;
}

// `problem` is written only on failure, so a caller that tests it must pass it in empty.
QVariant apply(int id, const QVariant& value, const QStringList& arguments, QString* problem)
{
    switch (Id(id)) {
    case Upper:
    case Lower:
    case Capitalized:
    case URLEncode:
        return textFiltered(id, value);
    case Default:
        return TemplateValues::isTrue(value) ? value : QVariant(arguments.value(0));
    case Length:
        return length(value);
    case Date:
        return date(value, arguments, problem);
    case Escape:
        // Text already marked as safe HTML passes unchanged; escaping it again would turn "&amp;"
        // into "&amp;amp;".
        if (TemplateValues::isSafeHTML(value))
            return value;
        return TemplateValues::safeHTML(textFiltered(id, value));
    case Raw:
        return TemplateValues::safeHTML(TemplateValues::text(value));
    case EscapeJS:
        // Nothing HTML-special survives this escaping, so it is safe in text, attributes and scripts.
        return TemplateValues::safeHTML(textFiltered(id, value));
    case Join:
        return join(value, arguments);
    case Count:
        break;
    }
    *problem = QStringLiteral("unknown filter");
    return value;
}

// Must agree with the cases of applyTextFilter, whose default merely copies the text: an id listed
// here but not handled there would silently do nothing.
bool isTextFilter(int id)
{
    switch (Id(id)) {
    case Upper:
    case Lower:
    case Capitalized:
    case URLEncode:
    case EscapeJS:
    case Escape:
        return true;
    default:
        return false;
    }
}

// Sees bare text, so it cannot know whether the value was already safe HTML, nor mark its result
// as such. Callers that bypass apply must handle both for escape, and the marking for escapejs.
void applyTextFilter(int id, QStringView text, TemplateTextBuffer& out)
{
    switch (Id(id)) {
    case Upper:
        changedCase(text, true, out);
        return;
    case Lower:
        changedCase(text, false, out);
        return;
    case Capitalized:
        capitalized(text, out);
        return;
    case URLEncode:
        percentEncoded(text, out);
        return;
    case EscapeJS:
        // The append functions add to what the buffer holds, so it is emptied first; the case and
        // URL helpers replace the contents themselves.
        out.clear();
        TemplateValues::appendJavaScriptEscaped(out, text);
        return;
    case Escape:
        out.clear();
        TemplateValues::appendHTMLEscaped(out, text);
        return;
    default:
        out.assign(text);
    }
}

} // namespace TemplateStandardFilters
