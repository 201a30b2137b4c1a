/*
 * Orders values by key path, direction and selector, and turns such sort descriptors into text and
 * back. An object comparison resolves the key path through the caller's access object, ranks both
 * values by kind, and sends strings either to plain Qt comparison or to ICU collators held per
 * thread. A second entry point does the string part on UTF-8 bytes for the store; its selector
 * cases pair the same collators and fallbacks with the same selectors, and have to stay in step or
 * the store and memory would sort differently. Parsing a single descriptor and parsing a
 * comma-separated list share one parser, which advances a position through the text.
 */
#include "SortDescriptor.h"
#include "SortCollation_p.h"

#include "Predicate.h"

#include <QLocale>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cmath>
#include <cstring>

namespace {

// Collators are not shared between threads; each thread builds its own set once.
struct Collators
{
    // A collator that cannot be made or configured stays null, which collate() takes as the sign
    // to use Qt's own comparison.
    Collators()
    {
        const QByteArray name = QLocale().name().toLatin1();
        const icu::Locale locale(name.constData());
        UErrorCode status = U_ZERO_ERROR;
        localized.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status))
            localized.reset();

        // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
        // to keep one failed collator from taking the next with it.
        status = U_ZERO_ERROR;
        caseInsensitive.reset(icu::Collator::createInstance(locale, status));
        // Secondary strength ignores case but still tells accents apart: "a" equals "A" and
        // differs from "á".
        if (U_SUCCESS(status))
            caseInsensitive->setStrength(icu::Collator::SECONDARY);
        else
            caseInsensitive.reset();

        status = U_ZERO_ERROR;
        standard.reset(icu::Collator::createInstance(locale, status));
        // Numeric collation compares runs of digits by value, so "file2" sorts before "file10".
        // The check after it covers both a failed creation and a failed attribute.
        if (U_SUCCESS(status))
            standard->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status))
            standard.reset();
    }

    std::unique_ptr<icu::Collator> localized;
    std::unique_ptr<icu::Collator> caseInsensitive;
    std::unique_ptr<icu::Collator> standard;
};

Collators& collators()
{
    // The locale is read when a thread first sorts with a localized selector; a later change of
    // the default locale does not reach a set already built.
    thread_local Collators instance;
    return instance;
}

int collate(const icu::Collator* collator, const QString& a, const QString& b, Qt::CaseSensitivity fallback)
{
    // Without a collator the locale-aware order decides, and `fallback` matters just for strings
    // which that order calls equal.
    if (!collator)
        return a.localeAwareCompare(b) != 0 ? a.localeAwareCompare(b) : a.compare(b, fallback);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = collator->compare(reinterpret_cast<const char16_t*>(a.utf16()), int32_t(a.size()),
                                                 reinterpret_cast<const char16_t*>(b.utf16()), int32_t(b.size()), status);
    if (U_FAILURE(status))
        return a.compare(b, fallback);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Compares the bytes directly where ICU can. A null collator or a failed comparison drops through
// to the QString route, whose own fallbacks then apply.
int collateUtf8(const icu::Collator* collator, QByteArrayView a, QByteArrayView b, Qt::CaseSensitivity fallback)
{
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                                         icu::StringPiece(b.data(), int32_t(b.size())), status);
        if (U_SUCCESS(status))
            return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    return collate(collator, QString::fromUtf8(a), QString::fromUtf8(b), fallback);
}

int sign(int v)
{
    // Qt's comparisons promise the sign of their result and not its size, so a result of -7
    // becomes -1 here.
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Order between kinds that do not compare: nil, numbers, dates, strings, then the rest.
int kindRank(const QVariant& v)
{
    if (!v.isValid())
        return 0;
    if (PredicateValues::isNumber(v))
        return 1;
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return 2;
    if (v.typeId() == QMetaType::QString)
        return 3;
    return 4;
}

const QString& selectorText(SortDescriptor::Selector s)
{
    // Indexed by the enum's value, so the names must stand in the order in which Selector declares
    // its members.
    static const QString names[] = {
        QStringLiteral("compare:"),
        QStringLiteral("caseInsensitiveCompare:"),
        QStringLiteral("localizedCompare:"),
        QStringLiteral("localizedCaseInsensitiveCompare:"),
        QStringLiteral("localizedStandardCompare:"),
    };
    return names[int(s)];
}

} // namespace

SortDescriptor::SortDescriptor(QString key, bool ascending, Selector selector)
    : m_key(std::move(key)), m_ascending(ascending), m_selector(selector)
{
    // An empty key leaves the path empty, which compareObjects() reads as "compare the objects
    // themselves". Splitting an empty string would instead give a path of one empty part.
    if (!m_key.isEmpty())
        m_keyPath = m_key.split(QLatin1Char('.'));
}

SortDescriptor SortDescriptor::sortDescriptorWithKey(const QString& key, bool ascending, Selector selector)
{
    return SortDescriptor(key, ascending, selector);
}

SortDescriptor SortDescriptor::reversedSortDescriptor() const
{
    return SortDescriptor(m_key, !m_ascending, m_selector);
}

int SortDescriptor::compareValues(const QVariant& a, const QVariant& b, Selector selector)
{
    // Different kinds are settled by rank alone: the number 5 (rank 1) comes before the string "3"
    // (rank 3), and nil comes before everything else.
    const int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 0)
        return 0;
    if (ra == 3) {
        // Reads the strings in place without copying them. The cast holds because rank 3 is given
        // to QString alone and both ranks are equal here.
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        switch (selector) {
        case Selector::Compare:
            return sign(x.compare(y, Qt::CaseSensitive));
        case Selector::CaseInsensitiveCompare:
            return sign(x.compare(y, Qt::CaseInsensitive));
        case Selector::LocalizedCompare:
            return collate(collators().localized.get(), x, y, Qt::CaseSensitive);
        case Selector::LocalizedCaseInsensitiveCompare:
            return collate(collators().caseInsensitive.get(), x, y, Qt::CaseInsensitive);
        case Selector::LocalizedStandardCompare:
            return collate(collators().standard.get(), x, y, Qt::CaseInsensitive);
        }
        return 0;
    }
    if (const auto order = PredicateValues::compareValues(a, b))
        return sign(*order);
    // NaN, or kinds with no order of their own: keep them together, NaN last among numbers.
    if (ra == 1) {
        // If NaN tied with every number, 1 and 2 would both equal it while 1 < 2, and a sort needs
        // a consistent order. So NaN against 3 gives 1, and two NaNs give 0.
        const bool nanA = std::isnan(a.toDouble()), nanB = std::isnan(b.toDouble());
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    }
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray)
        return sign(a.toByteArray().compare(b.toByteArray()));
    return 0;
}

int SortCollation::compareUtf8(QByteArrayView a, QByteArrayView b, SortDescriptor::Selector selector)
{
    // Equal bytes are equal under every selector (a sorted list meets many equal names).
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0)
        return 0;
    using Selector = SortDescriptor::Selector;
    switch (selector) {
    // Bytes cannot simply be compared here, because UTF-16 order differs from UTF-8 order: U+1F600
    // starts with the unit D83D and sorts before U+FF5E as a QString, but its first byte F0 sorts
    // after EF.
    case Selector::Compare:
        return sign(QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseSensitive));
    case Selector::CaseInsensitiveCompare:
        return sign(QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive));
    case Selector::LocalizedCompare:
        return collateUtf8(collators().localized.get(), a, b, Qt::CaseSensitive);
    case Selector::LocalizedCaseInsensitiveCompare:
        return collateUtf8(collators().caseInsensitive.get(), a, b, Qt::CaseInsensitive);
    case Selector::LocalizedStandardCompare:
        return collateUtf8(collators().standard.get(), a, b, Qt::CaseInsensitive);
    }
    return 0;
}

int SortDescriptor::compareObjects(const QVariant& a, const QVariant& b, const PredicateObjectAccess& access) const
{
    const QVariant x = m_keyPath.isEmpty() ? a : access.valueForKeyPath(a, m_keyPath);
    const QVariant y = m_keyPath.isEmpty() ? b : access.valueForKeyPath(b, m_keyPath);
    const int order = compareValues(x, y, m_selector);
    // Negating the result reverses the kind ranks too, so nil comes first ascending and last
    // descending.
    return m_ascending ? order : -order;
}

int SortDescriptor::compareObjects(const QVariant& a, const QVariant& b, const QList<SortDescriptor>& descriptors,
                                   const PredicateObjectAccess& access)
{
    // Later descriptors are asked only while the earlier ones tie; an empty list makes all objects
    // equal.
    for (const SortDescriptor& d : descriptors) {
        if (const int order = d.compareObjects(a, b, access))
            return order;
    }
    return 0;
}

QString SortDescriptor::selectorName(Selector selector)
{
    return selectorText(selector);
}

std::optional<SortDescriptor::Selector> SortDescriptor::selectorFromName(const QString& name)
{
    // The colon is optional in the input, so "localizedCompare" finds "localizedCompare:". Case
    // has to match.
    const QString withColon = name.endsWith(QLatin1Char(':')) ? name : name + QLatin1Char(':');
    // The bound names the last selector; one added after it needs this bound and the name table
    // extended together.
    for (int i = 0; i <= int(Selector::LocalizedStandardCompare); ++i) {
        if (selectorText(Selector(i)) == withColon)
            return Selector(i);
    }
    return std::nullopt;
}

QString SortDescriptor::toString() const
{
    QString out = m_key + (m_ascending ? QLatin1String(" ascending") : QLatin1String(" descending"));
    // The default selector is left out, as the parser assumes it. A full result looks like "name
    // descending localizedStandardCompare:".
    if (m_selector != Selector::Compare)
        out += QLatin1Char(' ') + selectorName(m_selector);
    return out;
}

namespace {

bool failSort(Error* error, const QString& text, qsizetype position, const QString& what)
{
    return setError(error, Error(Predicate::ErrorDomain, Predicate::ParseError,
                                 QStringLiteral("Unable to parse the sort order \"%1\" at position %2: %3")
                                     .arg(text)
                                     .arg(position)
                                     .arg(what),
                                 {{Predicate::ErrorPositionKey, qlonglong(position)}, {Predicate::ErrorFormatKey, text}}));
}

bool isKeyChar(QChar c)
{
    // Dots belong to the key, so a whole key path is read in one go. Other characters need quotes:
    // in "foo-bar" the key ends at "foo" and "-bar" is refused as an unexpected word.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('@') ||
           c == QLatin1Char('$');
}

// Parses one descriptor starting at *pos, stopping before a ',' or the end.
std::optional<SortDescriptor> parseOne(const QString& text, qsizetype* pos, Error* error)
{
    auto skipSpace = [&] {
        while (*pos < text.size() && text[*pos].isSpace())
            ++*pos;
    };
    skipSpace();
    const qsizetype keyStart = *pos;
    QString key;
    // A quoted key runs to the next quote of the same kind; there are no escapes, but the other
    // kind of quote may appear inside.
    if (*pos < text.size() && (text[*pos] == QLatin1Char('"') || text[*pos] == QLatin1Char('\''))) {
        const QChar quote = text[(*pos)++];
        const qsizetype start = *pos;
        while (*pos < text.size() && text[*pos] != quote)
            ++*pos;
        if (*pos >= text.size()) {
            failSort(error, text, keyStart, QStringLiteral("unterminated key"));
            return std::nullopt;
        }
        key = text.mid(start, *pos - start);
        ++*pos;
    } else {
        while (*pos < text.size() && isKeyChar(text[*pos]))
            ++*pos;
        key = text.mid(keyStart, *pos - keyStart);
    }
    const QStringList parts = key.split(QLatin1Char('.'));
    // An empty part means a leading, trailing or doubled dot, as in "a..b". Quoted keys are held
    // to this as well.
    if (key.isEmpty() || parts.contains(QString())) {
        failSort(error, text, keyStart, QStringLiteral("expected a key"));
        return std::nullopt;
    }

    bool ascending = true;
    SortDescriptor::Selector selector = SortDescriptor::Selector::Compare;
    bool sawDirection = false, sawSelector = false;
    // Direction and selector may come in either order, each at most once. In "name desc asc" the
    // second direction matches no branch and fails at position 10.
    while (true) {
        skipSpace();
        if (*pos >= text.size() || text[*pos] == QLatin1Char(','))
            break;
        const qsizetype wordStart = *pos;
        while (*pos < text.size() && !text[*pos].isSpace() && text[*pos] != QLatin1Char(','))
            ++*pos;
        const QString word = text.mid(wordStart, *pos - wordStart);
        const QString lower = word.toLower();
        if (!sawDirection && (lower == QLatin1String("ascending") || lower == QLatin1String("asc") ||
                              lower == QLatin1String("yes") || lower == QLatin1String("true"))) {
            sawDirection = true;
            ascending = true;
        } else if (!sawDirection && (lower == QLatin1String("descending") || lower == QLatin1String("desc") ||
                                     lower == QLatin1String("no") || lower == QLatin1String("false"))) {
            sawDirection = true;
            ascending = false;
        } else if (const auto s = SortDescriptor::selectorFromName(word); s && !sawSelector) {
            sawSelector = true;
            selector = *s;
        } else {
            failSort(error, text, wordStart, QStringLiteral("unexpected \"%1\"").arg(word));
            return std::nullopt;
        }
    }
    return SortDescriptor(key, ascending, selector);
}

} // namespace

std::optional<SortDescriptor> SortDescriptor::fromString(const QString& text, Error* error)
{
    qsizetype pos = 0;
    auto one = parseOne(text, &pos, error);
    if (!one)
        return std::nullopt;
    // parseOne() succeeds only at the end or at a comma, so text left over means a comma, and even
    // "name," is refused.
    if (pos < text.size()) {
        failSort(error, text, pos, QStringLiteral("more than one sort key"));
        return std::nullopt;
    }
    return one;
}

std::optional<QList<SortDescriptor>> SortDescriptor::listFromString(const QString& text, Error* error)
{
    QList<SortDescriptor> list;
    // Blank text is a valid empty list here, whereas fromString() reports a missing key for it.
    if (text.trimmed().isEmpty())
        return list;
    qsizetype pos = 0;
    while (true) {
        auto one = parseOne(text, &pos, error);
        if (!one)
            return std::nullopt;
        list.append(*one);
        if (pos >= text.size())
            break;
        // Another descriptor must follow the comma: "name," continues at position 5, finds no key
        // there and fails the whole list.
        ++pos;  // the comma
    }
    return list;
}
