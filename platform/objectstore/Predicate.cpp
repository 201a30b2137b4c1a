/*
 * Builds predicate trees, evaluates them against objects, compares them and writes them back as
 * text. The leaves are comparisons of two expressions, and comparison() prepares what a constant
 * right side allows, so that evaluation need not fold, compile or collect it for each object.
 * Evaluation walks the tree, reads both sides through a PredicateObjectAccess and passes the
 * values to compareOne, which applies the rule of the operator. Equality exists twice: valuesEqual
 * decides whether values match during evaluation, while valuesEqualForTree decides whether two
 * literals make the same tree.
 */
#include "Predicate.h"

#include "PredicateParser.h"

#include <QDate>
#include <QDateTime>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <vector>
#include <limits>

const QString Predicate::ErrorDomain = QStringLiteral("GenorraPredicate");
const QString Predicate::ErrorPositionKey = QStringLiteral("PredicateErrorPosition");
const QString Predicate::ErrorFormatKey = QStringLiteral("PredicateFormat");

namespace {

// Steps an ICU match may take; guards against patterns that backtrack for ever.
constexpr int32_t RegexTimeLimit = 2000;

bool isList(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::QVariantList || t == QMetaType::QStringList;
}

// Lists are read in place where possible; a QStringList is converted once.
QVariantList listOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QVariantList)
        return *static_cast<const QVariantList*>(v.constData());
    return v.toList();
}

bool isString(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}

// The variant must hold a QString, so call isString first; constData is reinterpreted without a
// check. The reference is good for as long as the variant lives unchanged.
const QString& stringRef(const QVariant& v)
{
    return *static_cast<const QString*>(v.constData());
}

bool isDate(const QVariant& v)
{
    return v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate;
}

// A plain date becomes midnight UTC, so the QDate 2024-05-01 equals the QDateTime
// 2024-05-01T00:00Z and sorts before later times of that day.
QDateTime dateOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay(Qt::UTC);
    return v.toDateTime();
}

// Text with diacritics removed when [d] asks for it: canonical decomposition, combining marks dropped,
// recomposed. Case is left to Qt::CaseInsensitive.
QString withoutDiacriticsSlow(const QString& text)
{
    // "é" (U+00E9) becomes "e" followed by U+0301. The second unit is a non-spacing mark and is
    // dropped, which leaves "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat != QChar::Mark_NonSpacing && cat != QChar::Mark_SpacingCombining && cat != QChar::Mark_Enclosing)
            out.append(c);
    }
    // Decomposition also splits Hangul syllables into jamo, which are not marks. Recomposing joins
    // them again, so such text comes back as syllables.
    return out.normalized(QString::NormalizationForm_C);
}

// The same per UTF-16 unit, so that evaluation over many objects need not normalise every string:
// 0 drops the unit, NeedsWholeString sends the text to the slow path (surrogates, jamo, and the few
// characters that decompose into more than one base character).
constexpr char16_t NeedsWholeString = 0xFFFF;

// Built once, on first use, with one entry for each of the 65536 UTF-16 units, 128 KiB in total.
// The initialiser calls withoutDiacriticsSlow directly: going through foldDiacritics would ask for
// the table while it is still being built.
const std::vector<char16_t>& diacriticTable()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000);
        for (uint c = 0; c < 0x10000; ++c) {
            const QChar ch{char16_t(c)};
            t[c] = char16_t(c);
            if (c < 0x80)
                continue;
            // Surrogates have meaning just in pairs, and jamo may recompose with their neighbours,
            // so neither can be mapped one unit at a time. 0xFFFF is itself the marker value and
            // therefore takes the slow path as well.
            if (ch.isSurrogate() || (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) ||
                (c >= 0xD7B0 && c <= 0xD7FF) || c == NeedsWholeString) {
                t[c] = NeedsWholeString;
                continue;
            }
            const QChar::Category cat = ch.category();
            if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing) {
                t[c] = 0;
                continue;
            }
            // Characters with a compatibility decomposition keep their own value: the ligature
            // U+FB01 does not turn into "fi", because canonical decomposition leaves it whole too.
            if (ch.decompositionTag() != QChar::Canonical)
                continue;
            const QString folded = withoutDiacriticsSlow(QString(ch));
            // One resulting unit can be stored in the table, an empty result means drop, and
            // several units do not fit an entry, so they send the text to the slow path.
            t[c] = folded.size() == 1 ? folded.front().unicode() : (folded.isEmpty() ? 0 : NeedsWholeString);
        }
        return t;
    }();
    return table;
}

// Answers `text` itself when nothing changes, else the folded text in `scratch` (whose buffer is reused).
const QString& foldDiacritics(const QString& text, QString& scratch)
{
    const std::vector<char16_t>& table = diacriticTable();
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    qsizetype i = 0;
    // Skips the prefix that folding leaves alone. For "café" this stops at i = 3; "caf" is then
    // copied in one go and "é" is mapped to "e". Plain ASCII text runs to the end and is returned
    // without a copy.
    while (i < n && (data[i].unicode() < 0x80 || table[data[i].unicode()] == data[i].unicode()))
        ++i;
    if (i == n)
        return text;
    scratch.resize(0);
    scratch.append(data, i);
    for (; i < n; ++i) {
        const char16_t c = data[i].unicode();
        const char16_t m = c < 0x80 ? c : table[c];
        if (m == NeedsWholeString) {
            // The partial result is thrown away and the whole text is folded again, because the
            // units already copied may be involved in the recomposition.
            scratch = withoutDiacriticsSlow(text);
            return scratch;
        }
        if (m)
            scratch.append(QChar(m));
    }
    return scratch;
}

QString withoutDiacritics(const QString& text)
{
    QString scratch;
    return foldDiacritics(text, scratch);
}

Qt::CaseSensitivity sensitivity(int options)
{
    return (options & Predicate::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

QString diacriticFolded(const QString& s, int options)
{
    return (options & Predicate::DiacriticInsensitive) ? withoutDiacritics(s) : s;
}

// Matches the whole text against a pattern in which '*' stands for a run of units, possibly empty,
// '?' for exactly one UTF-16 unit, and a backslash makes the next character literal. A backslash
// at the very end of the pattern stands for itself.
bool likeMatch(QStringView text, QStringView pattern, Qt::CaseSensitivity cs)
{
    auto same = [cs](QChar a, QChar b) {
        if (a == b)
            return true;
        return cs == Qt::CaseInsensitive && QStringView(&a, 1).compare(QStringView(&b, 1), Qt::CaseInsensitive) == 0;
    };
    // Greedy star with one back-track point: linear in practice, at worst text × pattern.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    // Example: text "abcd", pattern "a*d". "a" matches, the star is noted with starT = 1, and "d"
    // is tried against "b" and "c". Each miss lets the star swallow one more unit, until "d" meets
    // "d" at t = 3 and both strings are used up.
    while (t < text.size()) {
        if (p < pattern.size()) {
            const QChar pc = pattern[p];
            if (pc == QLatin1Char('*')) {
                // A newer star replaces the older one. That is enough, because whatever the
                // earlier star could still take, the later one can take as well.
                starP = p++;
                starT = t;
                continue;
            }
            if (pc == QLatin1Char('?')) {
                ++p;
                ++t;
                continue;
            }
            // An escaped character that does not match leaves this branch without advancing and
            // falls through to the back-track below, like an ordinary mismatch.
            if (pc == QLatin1Char('\\') && p + 1 < pattern.size()) {
                if (same(pattern[p + 1], text[t])) {
                    p += 2;
                    ++t;
                    continue;
                }
            } else if (same(pc, text[t])) {
                ++p;
                ++t;
                continue;
            }
        }
        // Without a star there is nothing to retry. With one, the pattern resumes just behind it
        // and the star covers one more unit of text; starT grows on each retry, so the loop ends.
        if (starP < 0)
            return false;
        p = starP + 1;
        t = ++starT;
    }
    // The text is used up, so what remains of the pattern may consist of stars, which match
    // nothing here. "ab" matches "ab**" but not "ab?".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Returns null for a pattern ICU rejects and, if `message` is given, stores the name of the ICU
// error there. The [d] option is not handled here: callers pass a pattern that is already folded.
std::unique_ptr<icu::RegexPattern> compileRegex(const QString& pattern, int options, QString* message)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source(reinterpret_cast<const char16_t*>(pattern.utf16()), int32_t(pattern.size()));
    const uint32_t flags = (options & Predicate::CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status)) {
        if (message)
            *message = QString::fromLatin1(u_errorName(status));
        return nullptr;
    }
    return compiled;
}

// The whole text has to match, not just a part: "b" does not match "abc". A failing status,
// including an exceeded time limit, counts as no match.
bool regexMatches(const icu::RegexPattern& pattern, const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // This constructor aliases the buffer of `text` instead of copying it, and the matcher in turn
    // refers to `input`. `input` must therefore be declared before the matcher and `text` must
    // stay unchanged until the match is done.
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return false;
    matcher->setTimeLimit(RegexTimeLimit, status);
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Value rules

bool PredicateValues::isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

namespace {

bool isFloating(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Orders two numbers as -1, 0 or 1. Integers are compared as integers, which keeps large 64-bit
// values exact; one floating operand turns both into double. NaN has to be excluded by the caller,
// since it would come out as equal here.
int compareNumbers(const QVariant& a, const QVariant& b)
{
    if (!isFloating(a) && !isFloating(b)) {
        const bool aUnsigned = a.typeId() == QMetaType::ULongLong || a.typeId() == QMetaType::ULong;
        const bool bUnsigned = b.typeId() == QMetaType::ULongLong || b.typeId() == QMetaType::ULong;
        if (aUnsigned || bUnsigned) {
            // Values above the signed range only occur on the unsigned side.
            const bool aNeg = !aUnsigned && a.toLongLong() < 0;
            const bool bNeg = !bUnsigned && b.toLongLong() < 0;
            // With -1 on the signed side and 18446744073709551615 on the unsigned side, converting
            // first would make the two equal. Deciding by sign beforehand gives -1, and past this
            // test both values are non-negative, so the casts lose nothing.
            if (aNeg != bNeg)
                return aNeg ? -1 : 1;
            const qulonglong x = aUnsigned ? a.toULongLong() : qulonglong(a.toLongLong());
            const qulonglong y = bUnsigned ? b.toULongLong() : qulonglong(b.toLongLong());
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const qlonglong x = a.toLongLong();
        const qlonglong y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compareStrings(const QString& a, const QString& b, int options)
{
    if (!(options & Predicate::DiacriticInsensitive))
        return a.compare(b, sensitivity(options));
    // Two buffers are needed because both folded strings are alive during the comparison. Being
    // thread-local, they keep their capacity between calls without being shared by threads.
    thread_local QString scratchA, scratchB;
    return foldDiacritics(a, scratchA).compare(foldDiacritics(b, scratchB), sensitivity(options));
}

} // namespace

// Gives no order for NaN, an invalid value or types that do not belong together, such as a string
// and a number. Callers must treat the empty result as "not comparable" and not as equal.
std::optional<int> PredicateValues::compareValues(const QVariant& a, const QVariant& b, int options)
{
    if (isNumber(a) && isNumber(b)) {
        if ((isFloating(a) && std::isnan(a.toDouble())) || (isFloating(b) && std::isnan(b.toDouble())))
            return std::nullopt;
        return compareNumbers(a, b);
    }
    if (isString(a) && isString(b))
        return compareStrings(stringRef(a), stringRef(b), options);
    if (isDate(a) && isDate(b)) {
        const QDateTime x = dateOf(a), y = dateOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return std::nullopt;
}

// Produces a key in which strings that differ just in what the options ignore become the same:
// with both options set, "É" and "e" both give "e".
QString PredicateValues::foldedString(const QString& text, int options)
{
    const QString noMarks = diacriticFolded(text, options);
    return (options & Predicate::CaseInsensitive) ? noMarks.toCaseFolded() : noMarks;
}

// The pattern is folded along with the text, otherwise an accented letter in the pattern could not
// match its folded counterpart.
bool PredicateValues::matchesLikePattern(const QString& text, const QString& pattern, int options)
{
    if (options & Predicate::DiacriticInsensitive)
        return likeMatch(withoutDiacritics(text), withoutDiacritics(pattern), sensitivity(options));
    return likeMatch(text, pattern, sensitivity(options));
}

// ---------------------------------------------------------------------------------------------------------
// Object access

QVariant PredicateObjectAccess::valueForKeyPath(const QVariant& object, const QStringList& keyPath) const
{
    // The common case of one ordinary key on a single object needs neither the loop nor a copy of
    // the object.
    if (keyPath.size() == 1 && !keyPath.front().startsWith(QLatin1Char('@')) && !isList(object))
        return object.isValid() ? valueForKey(object, keyPath.front()) : QVariant();
    QVariant current = object;
    for (qsizetype i = 0; i < keyPath.size(); ++i) {
        const QString& key = keyPath[i];
        if (key.startsWith(QLatin1Char('@'))) {
            // The operator applies to the collection reached so far, read through the rest of the path.
            QVariantList values;
            if (isList(current)) {
                const QStringList rest = keyPath.mid(i + 1);
                for (const QVariant& element : listOf(current)) {
                    const QVariant v = rest.isEmpty() ? element : valueForKeyPath(element, rest);
                    if (isList(v))
                        values.append(listOf(v));
                    else if (v.isValid())
                        values.append(v);
                }
            } else if (current.isValid()) {
                values.append(current);
            }
            // With nothing collected, @count and @sum give 0, while @avg, @min and @max give an
            // invalid value.
            if (key == QLatin1String("@count"))
                return qlonglong(values.size());
            // Both sums run side by side so that an integer @sum stays an integer and is not
            // rounded through double. The values 1 and 2 give the integer 3 for @sum and 1.5 for
            // @avg.
            if (key == QLatin1String("@sum") || key == QLatin1String("@avg")) {
                double sum = 0;
                bool allIntegral = true;
                qlonglong isum = 0;
                for (const QVariant& v : values) {
                    sum += v.toDouble();
                    if (isFloating(v))
                        allIntegral = false;
                    else
                        isum += v.toLongLong();
                }
                if (key == QLatin1String("@sum"))
                    return allIntegral ? QVariant(isum) : QVariant(sum);
                return values.isEmpty() ? QVariant() : QVariant(sum / double(values.size()));
            }
            if (key == QLatin1String("@min") || key == QLatin1String("@max")) {
                const bool wantMin = key == QLatin1String("@min");
                QVariant best;
                for (const QVariant& v : values) {
                    if (!best.isValid()) {
                        best = v;
                        continue;
                    }
                    const auto order = PredicateValues::compareValues(v, best);
                    // A value that cannot be compared with the best one so far is passed over. The
                    // first value sets the type, so in a mixed list the order of the elements
                    // decides the outcome.
                    if (order && ((wantMin && *order < 0) || (!wantMin && *order > 0)))
                        best = v;
                }
                return best;
            }
            return {};
        }
        if (!current.isValid())
            return {};
        if (isList(current)) {
            QVariantList mapped;
            for (const QVariant& element : listOf(current)) {
                const QVariant v = valueForKey(element, key);
                if (isList(v))
                    mapped.append(listOf(v));
                else if (v.isValid())
                    mapped.append(v);
            }
            current = mapped;
        } else {
            current = valueForKey(current, key);
        }
    }
    return current;
}

// A key the map lacks and an object that is not a map both give an invalid QVariant, which
// evaluation treats as nil. The type test has to precede the cast of constData.
QVariant VariantMapObjectAccess::valueForKey(const QVariant& object, const QString& key) const
{
    if (object.typeId() != QMetaType::QVariantMap)
        return {};
    return static_cast<const QVariantMap*>(object.constData())->value(key);
}

bool VariantMapObjectAccess::isObject(const QVariant& value) const
{
    return value.typeId() == QMetaType::QVariantMap;
}

// Maps carry no identity of their own, so two maps with equal content count as the same object.
bool VariantMapObjectAccess::sameObject(const QVariant& a, const QVariant& b) const
{
    return isObject(a) && isObject(b) && a == b;
}

// ---------------------------------------------------------------------------------------------------------
// Expressions

Expression Expression::constant(const QVariant& value)
{
    Expression e;
    if (value.typeId() == QMetaType::QStringList)
        e.m_constant = value.toList();
    else
        e.m_constant = value;
    return e;
}

Expression Expression::keyPath(const QStringList& elements)
{
    Expression e;
    e.m_kind = Kind::KeyPath;
    e.m_keyPath = elements;
    return e;
}

Expression Expression::keyPath(const QString& dottedPath)
{
    return keyPath(dottedPath.split(QLatin1Char('.')));
}

Expression Expression::self()
{
    Expression e;
    e.m_kind = Kind::Self;
    return e;
}

Expression Expression::aggregate(std::vector<Expression> elements)
{
    Expression e;
    e.m_kind = Kind::Aggregate;
    e.m_aggregate = std::move(elements);
    return e;
}

// An aggregate keeps one value per element, including invalid ones and nested lists, so positions
// in the result match the positions of the expressions.
QVariant Expression::evaluate(const QVariant& object, const PredicateObjectAccess& access) const
{
    switch (m_kind) {
    case Kind::Constant:
        return m_constant;
    case Kind::KeyPath:
        return access.valueForKeyPath(object, m_keyPath);
    case Kind::Self:
        return object;
    case Kind::Aggregate: {
        QVariantList values;
        values.reserve(qsizetype(m_aggregate.size()));
        for (const Expression& e : m_aggregate)
            values.append(e.evaluate(object, access));
        return values;
    }
    }
    return {};
}

namespace {

// Declared ahead because lists compare their elements with it and it calls the list comparison in
// turn, which handles nested lists.
bool valuesEqualForTree(const QVariant& a, const QVariant& b);

bool listsEqualForTree(const QVariantList& a, const QVariantList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!valuesEqualForTree(a[i], b[i]))
            return false;
    }
    return true;
}

// Compares literals for tree equality, without regard to any comparison options. Two invalid
// values are equal, 1 and 1.0 are equal, and a date equals a date-time at the same instant.
bool valuesEqualForTree(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // A flag and a number are different literals (YES vs 1), though they evaluate alike.
    if ((a.typeId() == QMetaType::Bool) != (b.typeId() == QMetaType::Bool))
        return false;
    if (PredicateValues::isNumber(a) && PredicateValues::isNumber(b)) {
        if (isFloating(a) || isFloating(b))
            return a.toDouble() == b.toDouble();
        return compareNumbers(a, b) == 0;
    }
    if (isDate(a) && isDate(b))
        return dateOf(a) == dateOf(b);
    if (isList(a) && isList(b))
        return listsEqualForTree(listOf(a), listOf(b));
    return a.typeId() == b.typeId() && a == b;
}

// A constant list and an aggregate of constants print alike, so they count as the same tree.
bool constantListMatchesAggregate(const QVariant& list, const std::vector<Expression>& elements)
{
    if (!isList(list))
        return false;
    const QVariantList values = listOf(list);
    if (values.size() != qsizetype(elements.size()))
        return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].kind() != Expression::Kind::Constant ||
            !valuesEqualForTree(values[qsizetype(i)], elements[i].constantValue()))
            return false;
    }
    return true;
}

} // namespace

bool operator==(const Expression& a, const Expression& b)
{
    // Different kinds can still be equal in one case, a constant list against an aggregate, tested
    // in both directions so that a == b and b == a agree.
    if (a.m_kind != b.m_kind) {
        if (a.m_kind == Expression::Kind::Constant && b.m_kind == Expression::Kind::Aggregate)
            return constantListMatchesAggregate(a.m_constant, b.m_aggregate);
        if (b.m_kind == Expression::Kind::Constant && a.m_kind == Expression::Kind::Aggregate)
            return constantListMatchesAggregate(b.m_constant, a.m_aggregate);
        return false;
    }
    switch (a.m_kind) {
    case Expression::Kind::Constant:
        return valuesEqualForTree(a.m_constant, b.m_constant);
    case Expression::Kind::KeyPath:
        return a.m_keyPath == b.m_keyPath;
    case Expression::Kind::Self:
        return true;
    case Expression::Kind::Aggregate:
        return a.m_aggregate == b.m_aggregate;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Text form

namespace {

QString quotedString(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out.append(QLatin1String("\\\""));
            break;
        case '\\':
            out.append(QLatin1String("\\\\"));
            break;
        case '\n':
            out.append(QLatin1String("\\n"));
            break;
        case '\r':
            out.append(QLatin1String("\\r"));
            break;
        case '\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            if (c.unicode() < 0x20)
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            else
                out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

// Seconds from 2001-01-01 UTC, the epoch of the CAST date form.
const QDateTime& referenceDate()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

// Literal text of a value, or an empty string when it has none.
QString literalFormat(const QVariant& v, bool datesAsCast)
{
    if (!v.isValid())
        return QStringLiteral("nil");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    if (PredicateValues::isNumber(v)) {
        if (isFloating(v)) {
            const double d = v.toDouble();
            if (!std::isfinite(d))
                return {};
            // 17 significant digits are enough to restore a double exactly. The ".0" below keeps
            // 3.0 apart from the integer 3, while a text with an exponent, such as 1e+20, already
            // shows that it is floating.
            QString text = QString::number(d, 'g', 17);
            if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
                text.append(QLatin1String(".0"));
            return text;
        }
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong)
            return QString::number(v.toULongLong());
        return QString::number(v.toLongLong());
    }
    if (isString(v))
        return quotedString(stringRef(v));
    if (isDate(v) && datesAsCast) {
        const QDateTime d = dateOf(v);
        if (!d.isValid())
            return {};
        // Milliseconds are divided down to seconds and printed with three decimals: 2001-01-02
        // 00:00 UTC lies one day after the epoch and gives CAST(86400.000, "NSDate").
        const double seconds = double(referenceDate().msecsTo(d)) / 1000.0;
        return QStringLiteral("CAST(%1, \"NSDate\")").arg(QString::number(seconds, 'f', 3));
    }
    if (isList(v)) {
        QStringList parts;
        for (const QVariant& element : listOf(v)) {
            const QString part = literalFormat(element, datesAsCast);
            // One element without a literal leaves the whole list without one. With an argument
            // list at hand, expressionFormat then passes the entire list as a single argument.
            if (part.isEmpty())
                return {};
            parts.append(part);
        }
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    return {};
}

// Tells whether a key can stand in the text unquoted. '@' is allowed so that collection operators
// such as @count pass. One key that fails makes expressionFormat hand over the complete path.
bool isPlainKey(const QString& key)
{
    if (key.isEmpty())
        return false;
    const QChar first = key.front();
    if (!(first.isLetter() || first == QLatin1Char('_') || first == QLatin1Char('@')))
        return false;
    for (const QChar c : key) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('$')))
            return false;
    }
    return true;
}

} // namespace

// Returns the text of the expression and, if `arguments` is given, appends a value for each
// placeholder it writes. Values are appended in the order in which the placeholders appear, so the
// text and the list must be used together.
QString Expression::expressionFormat(QVariantList* arguments) const
{
    switch (m_kind) {
    case Kind::Constant: {
        // Dates go to the argument list when there is one, so a format with arguments reads naturally.
        const QString literal = literalFormat(m_constant, arguments == nullptr);
        if (!literal.isEmpty())
            return literal;
        if (arguments) {
            arguments->append(m_constant);
            return QStringLiteral("%@");
        }
        // Without an argument list just the type name is shown in angle brackets. The value itself
        // is lost, so this text is for reading.
        return QStringLiteral("<%1>").arg(QString::fromLatin1(m_constant.typeName()));
    }
    case Kind::KeyPath: {
        QStringList parts;
        bool plain = true;
        for (const QString& key : m_keyPath) {
            if (!isPlainKey(key)) {
                plain = false;
                break;
            }
            // A key that is also a reserved word gets a leading '#', which marks it as a key in
            // the text.
            parts.append(PredicateParser::isReservedWord(key) ? QLatin1Char('#') + key : key);
        }
        if (plain)
            return parts.join(QLatin1Char('.'));
        if (arguments) {
            arguments->append(keyPathString());
            return QStringLiteral("%K");
        }
        return keyPathString();
    }
    case Kind::Self:
        return QStringLiteral("SELF");
    case Kind::Aggregate: {
        QStringList parts;
        for (const Expression& e : m_aggregate)
            parts.append(e.expressionFormat(arguments));
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// Predicates

struct Predicate::Prepared
{
    // A constant string right-hand side with [d] applied.
    bool hasString = false;
    QString string;
    // A constant list right-hand side (IN, BETWEEN, aggregate of constants).
    bool hasList = false;
    QVariantList list;
    // Null unless the operator is MATCHES and the constant pattern compiled. stringOperator then
    // tries to compile at evaluation time, and a pattern that fails again matches nothing.
    std::unique_ptr<icu::RegexPattern> regex;
};

Predicate::Predicate(Kind kind) : m_kind(kind) {}

Predicate::~Predicate() = default;

PredicatePtr Predicate::predicateWithFormat(const QString& format, const QVariantList& args, Error* error)
{
    return PredicateParser::parse(format, args, error);
}

PredicatePtr Predicate::truePredicate()
{
    static const PredicatePtr p(new Predicate(Kind::True));
    return p;
}

PredicatePtr Predicate::falsePredicate()
{
    static const PredicatePtr p(new Predicate(Kind::False));
    return p;
}

// Null entries are dropped. With none left the result is true when evaluated and prints as
// TRUEPREDICATE, yet it keeps the kind And and so is not equal to truePredicate().
PredicatePtr Predicate::andPredicate(std::vector<PredicatePtr> subpredicates)
{
    std::shared_ptr<Predicate> p(new Predicate(Kind::And));
    for (PredicatePtr& s : subpredicates) {
        if (s)
            p->m_subpredicates.push_back(std::move(s));
    }
    return p;
}

// Null entries are dropped here too, but an empty Or is false, the opposite of an empty And.
PredicatePtr Predicate::orPredicate(std::vector<PredicatePtr> subpredicates)
{
    std::shared_ptr<Predicate> p(new Predicate(Kind::Or));
    for (PredicatePtr& s : subpredicates) {
        if (s)
            p->m_subpredicates.push_back(std::move(s));
    }
    return p;
}

PredicatePtr Predicate::notPredicate(PredicatePtr subpredicate)
{
    std::shared_ptr<Predicate> p(new Predicate(Kind::Not));
    // A Not node has exactly one child, and evaluation and formatting read front() without a test.
    // A null argument therefore becomes the true predicate, which makes the whole node false.
    p->m_subpredicates.push_back(subpredicate ? std::move(subpredicate) : truePredicate());
    return p;
}

// Stores the comparison and prepares its right side. m_prepared is set for each comparison, even
// if nothing could be prepared, because evaluateComparison dereferences it without a test.
PredicatePtr Predicate::comparison(Expression left, Operator op, Expression right, Modifier modifier, int options)
{
    std::shared_ptr<Predicate> p(new Predicate(Kind::Comparison));
    p->m_operator = op;
    p->m_modifier = modifier;
    // Other bits are masked off, so they can neither make two otherwise equal predicates differ
    // nor produce empty brackets in the text.
    p->m_options = options & (CaseInsensitive | DiacriticInsensitive);
    p->m_left = std::move(left);
    p->m_right = std::move(right);

    auto prepared = std::make_unique<Prepared>();
    // Refers to the stored member, since `right` has been moved from by now.
    const Expression& r = p->m_right;
    if (r.kind() == Expression::Kind::Constant) {
        const QVariant& value = r.constantValue();
        if (isString(value)) {
            prepared->hasString = true;
            // Just the diacritics are folded in advance. Case stays as written and is handled by
            // the comparison or by the regex flag.
            prepared->string = diacriticFolded(stringRef(value), p->m_options);
            if (op == Operator::Matches)
                prepared->regex = compileRegex(prepared->string, p->m_options, nullptr);
        } else if (isList(value)) {
            prepared->hasList = true;
            prepared->list = listOf(value);
        }
    } else if (r.kind() == Expression::Kind::Aggregate) {
        bool allConstant = true;
        for (const Expression& e : r.aggregateElements())
            allConstant = allConstant && e.kind() == Expression::Kind::Constant;
        // A single element that depends on the object, such as a key path, rules preparation out;
        // the aggregate is then evaluated anew for each object.
        if (allConstant) {
            prepared->hasList = true;
            for (const Expression& e : r.aggregateElements())
                prepared->list.append(e.constantValue());
        }
    }
    p->m_prepared = std::move(prepared);
    return p;
}

QString Predicate::operatorName(Operator op)
{
    switch (op) {
    case Operator::EqualTo:
        return QStringLiteral("==");
    case Operator::NotEqualTo:
        return QStringLiteral("!=");
    case Operator::LessThan:
        return QStringLiteral("<");
    case Operator::LessThanOrEqualTo:
        return QStringLiteral("<=");
    case Operator::GreaterThan:
        return QStringLiteral(">");
    case Operator::GreaterThanOrEqualTo:
        return QStringLiteral(">=");
    case Operator::In:
        return QStringLiteral("IN");
    case Operator::Contains:
        return QStringLiteral("CONTAINS");
    case Operator::BeginsWith:
        return QStringLiteral("BEGINSWITH");
    case Operator::EndsWith:
        return QStringLiteral("ENDSWITH");
    case Operator::Like:
        return QStringLiteral("LIKE");
    case Operator::Matches:
        return QStringLiteral("MATCHES");
    case Operator::Between:
        return QStringLiteral("BETWEEN");
    }
    return {};
}

// Writes the tree from left to right with one shared argument list, so placeholders and arguments
// stay in step across nested predicates.
QString Predicate::predicateFormat(QVariantList* arguments) const
{
    switch (m_kind) {
    case Kind::True:
        return QStringLiteral("TRUEPREDICATE");
    case Kind::False:
        return QStringLiteral("FALSEPREDICATE");
    case Kind::Not: {
        const Predicate& sub = *m_subpredicates.front();
        const QString inner = sub.predicateFormat(arguments);
        const bool group = sub.kind() == Kind::And || sub.kind() == Kind::Or;
        return group ? QStringLiteral("NOT (%1)").arg(inner) : QStringLiteral("NOT ") + inner;
    }
    case Kind::And:
    case Kind::Or: {
        if (m_subpredicates.empty())
            return m_kind == Kind::And ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        QStringList parts;
        for (const PredicatePtr& sub : m_subpredicates) {
            const QString inner = sub->predicateFormat(arguments);
            // Nested And and Or nodes get parentheses even inside a node of the same kind. This
            // keeps the grouping visible: (a AND b) AND c is a different tree from a AND b AND c.
            const bool group = sub->kind() == Kind::And || sub->kind() == Kind::Or;
            parts.append(group ? QLatin1Char('(') + inner + QLatin1Char(')') : inner);
        }
        return parts.join(m_kind == Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR "));
    }
    case Kind::Comparison: {
        QString out;
        switch (m_modifier) {
        case Modifier::Direct:
            break;
        case Modifier::Any:
            out = QStringLiteral("ANY ");
            break;
        case Modifier::All:
            out = QStringLiteral("ALL ");
            break;
        case Modifier::None:
            out = QStringLiteral("NONE ");
            break;
        }
        // The left side is formatted before the right because both may append to `arguments`. A
        // finished comparison reads, for example, ANY tags.name CONTAINS[cd] "x".
        out += m_left.expressionFormat(arguments);
        out += QLatin1Char(' ') + operatorName(m_operator);
        if (m_options) {
            out += QLatin1Char('[');
            if (m_options & CaseInsensitive)
                out += QLatin1Char('c');
            if (m_options & DiacriticInsensitive)
                out += QLatin1Char('d');
            out += QLatin1Char(']');
        }
        out += QLatin1Char(' ') + m_right.expressionFormat(arguments);
        return out;
    }
    }
    return {};
}

// Compares structure, not meaning: subpredicates must agree in order, so "a AND b" is not equal to
// "b AND a".
bool operator==(const Predicate& a, const Predicate& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case Predicate::Kind::True:
    case Predicate::Kind::False:
        return true;
    case Predicate::Kind::And:
    case Predicate::Kind::Or:
    case Predicate::Kind::Not:
        if (a.m_subpredicates.size() != b.m_subpredicates.size())
            return false;
        for (size_t i = 0; i < a.m_subpredicates.size(); ++i) {
            if (!predicatesEqual(a.m_subpredicates[i], b.m_subpredicates[i]))
                return false;
        }
        return true;
    case Predicate::Kind::Comparison:
        return a.m_operator == b.m_operator && a.m_modifier == b.m_modifier && a.m_options == b.m_options &&
               a.m_left == b.m_left && a.m_right == b.m_right;
    }
    return false;
}

// Two null pointers are equal and a null differs from a predicate. Testing the addresses first
// saves the walk when both share one tree.
bool predicatesEqual(const PredicatePtr& a, const PredicatePtr& b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || *a == *b;
}

// ---------------------------------------------------------------------------------------------------------
// Evaluation

bool Predicate::evaluateWithObject(const QVariant& object, const PredicateObjectAccess& access) const
{
    switch (m_kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::Not:
        return !m_subpredicates.front()->evaluateWithObject(object, access);
    case Kind::And:
        for (const PredicatePtr& sub : m_subpredicates) {
            if (!sub->evaluateWithObject(object, access))
                return false;
        }
        return true;
    case Kind::Or:
        for (const PredicatePtr& sub : m_subpredicates) {
            if (sub->evaluateWithObject(object, access))
                return true;
        }
        return false;
    case Kind::Comparison:
        return evaluateComparison(object, access);
    }
    return false;
}

namespace {

// Lives for a single evaluateComparison call and owns nothing. `prepared` describes the complete
// right side, so code that passes a different right value must leave it null.
struct ComparisonContext
{
    Predicate::Operator op;
    int options;
    const Predicate::Prepared* prepared;  // null when the right side is not the predicate's own constant
    const PredicateObjectAccess& access;
};

bool valuesEqual(const QVariant& a, const QVariant& b, int options, const PredicateObjectAccess& access);

bool listContains(const QVariantList& list, const QVariant& value, int options, const PredicateObjectAccess& access)
{
    for (const QVariant& element : list) {
        if (valuesEqual(element, value, options, access))
            return true;
    }
    return false;
}

// Equality as evaluation sees it. nil equals just nil, YES equals 1, and strings follow the
// options. Objects are tested before lists and the final type check, so that the access class
// decides on their identity.
bool valuesEqual(const QVariant& a, const QVariant& b, int options, const PredicateObjectAccess& access)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (isString(a) && isString(b)) {
        if (!(options & Predicate::DiacriticInsensitive))
            return stringRef(a).compare(stringRef(b), sensitivity(options)) == 0;
        return compareStrings(stringRef(a), stringRef(b), options) == 0;
    }
    if (PredicateValues::isNumber(a) && PredicateValues::isNumber(b))
        return PredicateValues::compareValues(a, b) == 0;
    if (isDate(a) && isDate(b))
        return dateOf(a) == dateOf(b);
    if (access.isObject(a) || access.isObject(b))
        return access.isObject(a) && access.isObject(b) && access.sameObject(a, b);
    if (isList(a) && isList(b)) {
        const QVariantList x = listOf(a), y = listOf(b);
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!valuesEqual(x[i], y[i], options, access))
                return false;
        }
        return true;
    }
    if (a.typeId() != b.typeId())
        return false;
    return a == b;
}

// Applies a string operator after folding both sides as [d] asks. A right side that is not a
// string gives false.
bool stringOperator(const QString& leftRaw, const QVariant& right, const ComparisonContext& ctx)
{
    if (!isString(right))
        return false;
    // `left` and `r` may refer into these buffers until the function returns, which is why there
    // are two of them and why nothing below may fold into them again.
    thread_local QString scratchLeft, scratchRight;
    const QString& left =
        (ctx.options & Predicate::DiacriticInsensitive) ? foldDiacritics(leftRaw, scratchLeft) : leftRaw;
    // The prepared string already has [d] applied, so it is taken as it is. Otherwise the right
    // value came from the object and is folded here.
    const QString& r = (ctx.prepared && ctx.prepared->hasString)          ? ctx.prepared->string
                       : (ctx.options & Predicate::DiacriticInsensitive) ? foldDiacritics(stringRef(right), scratchRight)
                                                                        : stringRef(right);
    const Qt::CaseSensitivity cs = sensitivity(ctx.options);
    switch (ctx.op) {
    case Predicate::Operator::Contains:
        return left.contains(r, cs);
    case Predicate::Operator::BeginsWith:
        return left.startsWith(r, cs);
    case Predicate::Operator::EndsWith:
        return left.endsWith(r, cs);
    case Predicate::Operator::Like:
        return likeMatch(left, r, cs);
    case Predicate::Operator::Matches: {
        if (ctx.prepared && ctx.prepared->regex)
            return regexMatches(*ctx.prepared->regex, left);
        // Reached when the pattern depends on the object, or when compiling it in advance failed.
        const auto compiled = compileRegex(r, ctx.options, nullptr);
        return compiled && regexMatches(*compiled, left);
    }
    case Predicate::Operator::In:
        // The roles are swapped: "b" IN "abc" asks whether the right string contains the left one.
        return r.contains(left, cs);
    default:
        return false;
    }
}

// Compares one left value with the complete right side. Values whose types do not suit the
// operator give false, except for !=, which is the plain opposite of == and so is true for them.
bool compareOne(const QVariant& left, const QVariant& right, const ComparisonContext& ctx)
{
    using Op = Predicate::Operator;
    switch (ctx.op) {
    case Op::EqualTo:
        return valuesEqual(left, right, ctx.options, ctx.access);
    case Op::NotEqualTo:
        return !valuesEqual(left, right, ctx.options, ctx.access);
    case Op::LessThan:
    case Op::LessThanOrEqualTo:
    case Op::GreaterThan:
    case Op::GreaterThanOrEqualTo: {
        // nil has no order, so for a missing value both a < 1 and a >= 1 are false. NOT (a < 1) is
        // therefore true for it and cannot be replaced by a >= 1.
        if (!left.isValid() || !right.isValid())
            return false;
        const auto order = PredicateValues::compareValues(left, right, ctx.options);
        if (!order)
            return false;
        switch (ctx.op) {
        case Op::LessThan:
            return *order < 0;
        case Op::LessThanOrEqualTo:
            return *order <= 0;
        case Op::GreaterThan:
            return *order > 0;
        default:
            return *order >= 0;
        }
    }
    case Op::Between: {
        if (!left.isValid() || !isList(right))
            return false;
        const QVariantList bounds =
            (ctx.prepared && ctx.prepared->hasList) ? ctx.prepared->list : listOf(right);
        // Both bounds are inclusive: 5 BETWEEN {1, 5} gives low = 1 and high = 0 and is true.
        // Bounds in reverse order match nothing.
        if (bounds.size() != 2 || !bounds[0].isValid() || !bounds[1].isValid())
            return false;
        const auto low = PredicateValues::compareValues(left, bounds[0], ctx.options);
        const auto high = PredicateValues::compareValues(left, bounds[1], ctx.options);
        return low && high && *low >= 0 && *high <= 0;
    }
    case Op::In:
        // In a list the left value is looked up with valuesEqual, so nil is found if the list
        // holds nil. Against a string, IN becomes a substring test.
        if (isList(right)) {
            if (ctx.prepared && ctx.prepared->hasList)
                return listContains(ctx.prepared->list, left, ctx.options, ctx.access);
            return listContains(listOf(right), left, ctx.options, ctx.access);
        }
        if (isString(left))
            return stringOperator(stringRef(left), right, ctx);
        return false;
    case Op::Contains:
        if (isList(left)) {
            // With lists on both sides each wanted item must occur in the left list, in whatever
            // order: {1, 2, 3} contains {3, 1}. An empty right list is contained in every list.
            if (isList(right)) {
                const QVariantList items = listOf(left);
                for (const QVariant& wanted : listOf(right)) {
                    if (!listContains(items, wanted, ctx.options, ctx.access))
                        return false;
                }
                return true;
            }
            return listContains(listOf(left), right, ctx.options, ctx.access);
        }
        if (isString(left))
            return stringOperator(stringRef(left), right, ctx);
        return false;
    case Op::BeginsWith:
    case Op::EndsWith:
    case Op::Like:
    case Op::Matches:
        if (isString(left))
            return stringOperator(stringRef(left), right, ctx);
        return false;
    }
    return false;
}

} // namespace

// Evaluates both sides once, then decides whether the left side is compared as a whole or element
// by element. The right side is not split up here.
bool Predicate::evaluateComparison(const QVariant& object, const PredicateObjectAccess& access) const
{
    const QVariant left = m_left.evaluate(object, access);
    const bool preparedRight = m_prepared->hasString || m_prepared->hasList;
    // An all-constant aggregate is not built again for every object.
    const QVariant right = (m_right.kind() == Expression::Kind::Aggregate && m_prepared->hasList)
                               ? QVariant(m_prepared->list)
                               : m_right.evaluate(object, access);
    const ComparisonContext ctx{m_operator, m_options, preparedRight ? m_prepared.get() : nullptr, access};

    // An explicit modifier applies to the elements of a list; a single value counts as a list of
    // one and nil as an empty list. With no elements ANY is false, while ALL and NONE are true.
    // For the values 1 and 5 with "> 3", `any` ends as true and `all` as false.
    if (m_modifier != Modifier::Direct) {
        bool any = false;
        bool all = true;
        auto visit = [&](const QVariant& element) {
            const bool r = compareOne(element, right, ctx);
            any = any || r;
            all = all && r;
        };
        if (isList(left)) {
            for (const QVariant& element : listOf(left))
                visit(element);
        } else if (left.isValid()) {
            visit(left);
        }
        switch (m_modifier) {
        case Modifier::Any:
            return any;
        case Modifier::All:
            return all;
        case Modifier::None:
            return !any;
        case Modifier::Direct:
            break;
        }
    }

    // A key path through a to-many relationship compares each value it reached, as ANY would; a
    // collection against nil asks whether the collection exists.
    if (isList(left) && m_left.kind() == Expression::Kind::KeyPath && m_operator != Operator::Contains) {
        // A list that was reached exists even if it is empty, so == nil is false and != nil is
        // true without looking at the elements.
        if (!right.isValid()) {
            if (m_operator == Operator::EqualTo)
                return false;
            if (m_operator == Operator::NotEqualTo)
                return true;
        }
        // Two lists under == or != are compared as wholes further down. IN and BETWEEN also have a
        // list on the right but stay in this branch, so one matching element is enough. An empty
        // left list gives false.
        if (!(isList(right) && (m_operator == Operator::EqualTo || m_operator == Operator::NotEqualTo))) {
            for (const QVariant& element : listOf(left)) {
                if (compareOne(element, right, ctx))
                    return true;
            }
            return false;
        }
    }
    return compareOne(left, right, ctx);
}
