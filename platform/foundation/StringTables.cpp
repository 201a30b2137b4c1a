/*
 * Resolves a key to localized text through a chain of languages and bundles. localizedString
 * decides which tables to try and in what order, loadTable fetches each one from the process-wide
 * cache or has Parser read it from the resources, and a key found nowhere comes back unchanged.
 * The chosen interface language lives in the same Cache under the same mutex. That mutex is not
 * recursive, so the functions here release it before they call one another.
 */
#include "StringTables.h"

#include "ResourceBundles.h"

#include <QFile>
#include <QLocale>
#include <QMutex>

namespace {

// The mutex guards both the language and the tables. An empty language means that none has been
// chosen yet.
struct Cache
{
    QMutex mutex;
    QString language;
    // bundle + '\n' + language + '\n' + table -> parsed table (empty when missing)
    QHash<QString, QHash<QString, QString>> tables;
};

Cache& cache()
{
    static Cache c;
    return c;
}

// Reads a sequence of entries of the form key = value; or just key; in a single forward pass. It
// refers to the text without copying it, so the text must outlive the parser, and one object
// serves one run.
class Parser
{
public:
    explicit Parser(const QString& text) : m_text(text) {}

    std::optional<QHash<QString, QString>> run(Error* error)
    {
        QHash<QString, QString> result;
        while (true) {
            if (!skipSpaceAndComments(error))
                return std::nullopt;
            // The end of the text is accepted only here, between entries. Empty text therefore
            // gives an empty table, not an error.
            if (atEnd())
                return result;
            QString key;
            if (!readToken(&key, error))
                return std::nullopt;
            if (!skipSpaceAndComments(error))
                return std::nullopt;
            // An entry without "=" stands for itself: "OK"; maps "OK" to "OK".
            QString value = key;
            if (!atEnd() && peek() == QLatin1Char('=')) {
                ++m_pos;
                if (!skipSpaceAndComments(error) || !readToken(&value, error))
                    return std::nullopt;
                if (!skipSpaceAndComments(error))
                    return std::nullopt;
            }
            if (atEnd() || peek() != QLatin1Char(';'))
                return fail(error, QStringLiteral("';' expected"));
            ++m_pos;
            // When a key occurs twice, the later entry replaces the earlier one.
            result.insert(key, value);
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Callers must have ruled out atEnd() first, as there is no bounds check here.
    QChar peek() const { return m_text[m_pos]; }

    // Returns nullopt so that run can pass it straight on; the bool helpers ignore the result and
    // return false themselves.
    std::nullopt_t fail(Error* error, const QString& what)
    {
        setError(error, Error(Error::CocoaDomain, Error::PropertyListReadCorrupt,
                              QStringLiteral("Strings file, line %1: %2").arg(m_line).arg(what)));
        return std::nullopt;
    }

    // Returns false only for an unterminated block comment. Reaching the end of the text or any
    // other character is success, and the caller decides whether that character fits.
    bool skipSpaceAndComments(Error* error)
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c == QLatin1Char('\n')) {
                ++m_line;
                ++m_pos;
            } else if (c.isSpace() || c == QChar(0xFEFF)) {
                ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('/')) {
                // Stops in front of the line break, so that the next round of the outer loop
                // counts it.
                while (!atEnd() && peek() != QLatin1Char('\n'))
                    ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QStringLiteral("*/"), m_pos + 2);
                if (end < 0) {
                    fail(error, QStringLiteral("unterminated comment"));
                    return false;
                }
                // The jump to the end of the comment skips the newline branch above, so its line
                // breaks are counted here.
                m_line += int(QStringView(m_text).mid(m_pos, end - m_pos).count(QLatin1Char('\n')));
                m_pos = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // Reads a quoted string or a bare word and leaves m_pos behind it. The output is assigned only
    // on success.
    bool readToken(QString* out, Error* error)
    {
        if (atEnd()) {
            fail(error, QStringLiteral("unexpected end of file"));
            return false;
        }
        if (peek() != QLatin1Char('"')) {
            const qsizetype start = m_pos;
            while (!atEnd() && (peek().isLetterOrNumber() || peek() == QLatin1Char('_') || peek() == QLatin1Char('.')
                                || peek() == QLatin1Char('-')))
                ++m_pos;
            // No character was consumed, as with a stray "=" or ";" where a key should be.
            if (m_pos == start) {
                fail(error, QStringLiteral("string expected"));
                return false;
            }
            *out = m_text.mid(start, m_pos - start);
            return true;
        }
        ++m_pos;
        QString value;
        while (true) {
            if (atEnd()) {
                fail(error, QStringLiteral("unterminated string"));
                return false;
            }
            QChar c = m_text[m_pos++];
            if (c == QLatin1Char('"'))
                break;
            if (c == QLatin1Char('\n'))
                ++m_line;
            if (c != QLatin1Char('\\')) {
                value += c;
                continue;
            }
            if (atEnd()) {
                fail(error, QStringLiteral("unterminated escape"));
                return false;
            }
            c = m_text[m_pos++];
            switch (c.unicode()) {
            case 'n': value += QLatin1Char('\n'); break;
            case 't': value += QLatin1Char('\t'); break;
            case 'r': value += QLatin1Char('\r'); break;
            case 'U':
            case 'u': {
                bool ok = false;
                const uint code = m_text.mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok || m_pos + 4 > m_text.size()) {
                    fail(error, QStringLiteral("bad \\U escape"));
                    return false;
                }
                // Each escape yields one UTF-16 unit; a character beyond U+FFFF needs two escapes,
                // one for each surrogate.
                value += QChar(char16_t(code));
                m_pos += 4;
                break;
            }
            default: value += c; break;
            }
        }
        *out = value;
        return true;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// Missing and malformed tables are cached as empty too, so later lookups do not open the file
// again. The lock is released while parsing; two threads may then parse the same table, and the
// second insert merely replaces an equal result.
QHash<QString, QString> loadTable(const QString& tableName, const QString& bundle, const QString& language)
{
    // The separators keep different triples apart: without them "ab" + "c" and "a" + "bc" would
    // share a key.
    const QString cacheKey = bundle + QLatin1Char('\n') + language + QLatin1Char('\n') + tableName;
    Cache& c = cache();
    {
        QMutexLocker lock(&c.mutex);
        auto it = c.tables.constFind(cacheKey);
        if (it != c.tables.constEnd())
            return it.value();
    }
    QHash<QString, QString> parsed;
    QFile file(QStringLiteral(":/%1/strings/%2/%3.strings").arg(bundle, language, tableName));
    if (file.open(QIODevice::ReadOnly)) {
        Error error;
        if (auto result = StringTables::parseStrings(file.readAll(), &error))
            parsed = std::move(*result);
        else
            qWarning("ERROR -- %s: %s", qPrintable(file.fileName()), qPrintable(error.localizedDescription()));
    }
    QMutexLocker lock(&c.mutex);
    c.tables.insert(cacheKey, parsed);
    return parsed;
}

} // namespace

namespace StringTables {

QString normalizedLanguage(const QString& identifier)
{
    const QString lower = identifier.trimmed().toLower();
    if (lower.isEmpty())
        return QStringLiteral("en");
    if (lower == QLatin1String("english"))
        return QStringLiteral("en");
    if (lower == QLatin1String("german") || lower == QLatin1String("deutsch"))
        return QStringLiteral("de");
    qsizetype cut = lower.indexOf(QLatin1Char('_'));
    if (cut < 0)
        cut = lower.indexOf(QLatin1Char('-'));
    // "de_at" is cut at index 2 to "de". Without a separator, or with one in first place, the
    // whole lower-cased text is returned.
    return cut > 0 ? lower.left(cut) : lower;
}

QString currentLanguage()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (c.language.isEmpty()) {
        const QString system = normalizedLanguage(QLocale::system().name());
        // Only the system language is narrowed to the two choices: "fr_FR" becomes "fr" and then
        // "en". A language given to setCurrentLanguage is kept as normalized.
        c.language = system == QLatin1String("de") ? system : QStringLiteral("en");
    }
    return c.language;
}

void setCurrentLanguage(const QString& identifier)
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.language = normalizedLanguage(identifier);
}

bool hasKey(const QString& key, const QString& tableName, const QString& bundle, const QString& language)
{
    // An empty language normalizes to "en" here, whereas localizedString takes it as the current
    // language.
    return loadTable(tableName, bundle, normalizedLanguage(language)).contains(key);
}

QHash<QString, QString> table(const QString& tableName, const QString& bundle, const QString& language)
{
    return loadTable(tableName, bundle, normalizedLanguage(language));
}

QString localizedString(const QString& key, const QString& tableName, const QString& bundle, const QString& language)
{
    const QString lang = language.isEmpty() ? currentLanguage() : normalizedLanguage(language);
    const QStringList bundles = bundle.isEmpty() ? ResourceBundles::bundleNames() : QStringList{bundle};
    QStringList languages{lang};
    if (lang != QLatin1String("en"))
        languages << QStringLiteral("en");
    // Language is the outer loop, so a German text in the last bundle wins over an English one in
    // the first.
    for (const QString& l : languages) {
        for (const QString& b : bundles) {
            const QHash<QString, QString> t = loadTable(tableName, b, l);
            auto it = t.constFind(key);
            // Tests for presence, not content: an entry with an empty value is a hit and ends the
            // search.
            if (it != t.constEnd())
                return it.value();
        }
    }
    return key;
}

std::optional<QHash<QString, QString>> parseStrings(const QByteArray& data, Error* error)
{
    const QString text = QString::fromUtf8(data);
    return Parser(text).run(error);
}

} // namespace StringTables
