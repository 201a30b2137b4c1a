#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "templates/TemplateEngine.h"
#include "templates/TemplateValueAccessor.h"

#include <algorithm>
#include <cstring>

namespace {

// A document's title or URL as WebSiteGeneration::indexDocument keeps them: one after the other, in
// Latin-1 or UTF-16.
QString storedText(const char* bytes, quint32 titleLength, quint32 urlLength, bool wide, bool url)
{
    const qsizetype offset = url ? (wide ? 2 : 1) * qsizetype(titleLength) : 0;
    const qsizetype length = url ? urlLength : titleLength;
    if (wide)
        return QString(reinterpret_cast<const QChar*>(bytes + offset), length);
    return QString::fromLatin1(bytes + offset, length);
}

// The index's documents and terms as the template reads them, made only while the loop is at them: a
// tree of maps and lists of every prefix would take several times the index itself.
class SearchDocumentValue final : public TemplateValueAccessor
{
public:
    SearchDocumentValue(quint32 id, const char* bytes, quint32 titleLength, quint32 urlLength, bool wide)
        : m_id(id), m_bytes(bytes), m_titleLength(titleLength), m_urlLength(urlLength), m_wide(wide)
    {
    }
    QVariant valueForKey(const QString& key) const override
    {
        if (key == QLatin1String("id"))
            return m_id;
        if (key == QLatin1String("title") || key == QLatin1String("url"))
            return storedText(m_bytes, m_titleLength, m_urlLength, m_wide, key == QLatin1String("url"));
        return {};
    }

private:
    quint32 m_id;
    const char* m_bytes;
    quint32 m_titleLength;
    quint32 m_urlLength;
    bool m_wide;
};

// Undoes the encoding of WebSiteGeneration::SearchTerm::ids.
template<typename Visit>
void forEachEncodedId(const QByteArray& encoded, Visit visit)
{
    quint32 id = 0;
    quint32 delta = 0;
    int shift = 0;
    for (const char c : encoded) {
        const auto byte = quint8(c);
        delta |= quint32(byte & 0x7f) << shift;
        if (byte & 0x80) {
            shift += 7;
            continue;
        }
        id += delta;
        visit(id);
        delta = 0;
        shift = 0;
    }
}

class SearchTermValue final : public TemplateValueAccessor
{
public:
    SearchTermValue(const QString& prefix, const QByteArray& ids, QVariantList* documents)
        : m_prefix(prefix), m_ids(ids), m_documents(documents)
    {
    }
    QVariant valueForKey(const QString& key) const override
    {
        if (key == QLatin1String("id"))
            return m_prefix;
        if (key != QLatin1String("documents"))
            return {};
        // One list for all terms: the lists of short prefixes hold a large part of all documents, and a
        // new one each time would be mapped and faulted in anew. Once the template has let go of the
        // last term's list, clearing keeps its memory; while it holds it, clearing leaves it whole.
        m_documents->clear();
        m_documents->reserve(
            std::count_if(m_ids.cbegin(), m_ids.cend(), [](char c) { return !(quint8(c) & 0x80); }));
        forEachEncodedId(m_ids, [&](quint32 id) { m_documents->append(id); });
        return *m_documents;
    }

private:
    const QString& m_prefix;
    const QByteArray& m_ids;
    QVariantList* m_documents;
};

} // namespace

void WebSiteGeneration::indexDocument(const QString& text, const QString& title, const QString& virtualPath)
{
    if (text.isNull() || title.isNull())
        return;
    const quint32 id = quint32(m_searchDocuments.size());
    const auto latin1 = [](const QString& part) {
        return std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.unicode() < 0x100; });
    };
    const bool wide = !latin1(title) || !latin1(virtualPath);
    const qsizetype unit = wide ? 2 : 1;
    const qsizetype length = unit * (title.size() + virtualPath.size());
    // UTF-16 starts at an even offset.
    qsizetype offset = m_searchDocumentTextUsed + (wide ? m_searchDocumentTextUsed % 2 : 0);
    if (m_searchDocumentText.empty() || m_searchDocumentTextCapacity - offset < length) {
        // A text longer than a block gets a block of its own.
        constexpr qsizetype BlockSize = 512 * 1024;
        m_searchDocumentTextCapacity = std::max(BlockSize, length);
        m_searchDocumentText.push_back(std::make_unique_for_overwrite<char[]>(size_t(m_searchDocumentTextCapacity)));
        offset = 0;
    }
    char* at = m_searchDocumentText.back().get() + offset;
    for (const QString* part : {&title, &virtualPath}) {
        if (wide)
            std::memcpy(at, part->utf16(), size_t(2 * part->size()));
        else
            std::transform(part->cbegin(), part->cend(), at, [](QChar c) { return char(c.unicode()); });
        at += unit * part->size();
    }
    m_searchDocuments.push_back({quint32(m_searchDocumentText.size() - 1), quint32(offset), quint32(title.size()),
                                 quint32(virtualPath.size()), wide});
    m_searchDocumentTextUsed = offset + length;
    qsizetype start = -1;
    auto addTerm = [&](QString prefix) {
        SearchTerm& term = m_searchTerms[prefix];
        if (term.ids.isEmpty())
            m_searchIndexSize += prefix.size() + 8;
        for (quint32 delta = id - term.last; ; delta >>= 7) {
            if (delta < 0x80) {
                term.ids.append(char(delta));
                break;
            }
            term.ids.append(char((delta & 0x7f) | 0x80));
        }
        term.last = id;
        ++m_searchTermEntries;
        m_searchIndexSize += 8;
    };
    // A prefix never ends inside a surrogate pair.
    auto cut = [](const QString& word, qsizetype length) {
        return length < word.size() && word[length - 1].isHighSurrogate() ? length - 1 : length;
    };
    auto addWord = [&](qsizetype from, qsizetype to) {
        if (m_searchIndexFull)
            return;
        if (m_searchIndexSize >= m_maximumSearchIndexSize) {
            m_searchIndexFull = true;
            qCWarning(lcWebSite, "The search index is full: later pages are listed but not found by their words");
            return;
        }
        const QString word = text.mid(from, to - from).toLower();
        const qsizetype prefixes = std::min(word.size(), MaximumSearchPrefixLength);
        for (qsizetype k = 1; k <= prefixes; ++k) {
            if (k < word.size() && word[k - 1].isHighSurrogate())
                continue;
            addTerm(word.left(k));
        }
        // A longer word can still be found whole, up to a length anyone types.
        if (word.size() > MaximumSearchPrefixLength)
            addTerm(word.left(cut(word, MaximumSearchWordLength)));
    };
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space) {
            if (start >= 0)
                addWord(start, i);
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
}

QString WebSiteGeneration::searchDocumentText(const SearchDocument& document, bool url) const
{
    return storedText(m_searchDocumentText[document.block].get() + document.offset, document.titleLength,
                      document.urlLength, document.wide, url);
}

QList<quint32> WebSiteGeneration::searchTermDocuments(const QString& prefix) const
{
    QList<quint32> ids;
    if (const auto it = m_searchTerms.constFind(prefix); it != m_searchTerms.cend())
        forEachEncodedId(it->ids, [&](quint32 id) { ids.append(id); });
    return ids;
}

QVariantList WebSiteGeneration::searchDocuments() const
{
    QVariantList documents;
    documents.reserve(qsizetype(m_searchDocuments.size()));
    for (size_t id = 0; id < m_searchDocuments.size(); ++id)
        documents.append(QVariantMap{{QStringLiteral("id"), quint32(id)},
                                     {QStringLiteral("title"), searchDocumentText(m_searchDocuments[id], false)},
                                     {QStringLiteral("url"), searchDocumentText(m_searchDocuments[id], true)}});
    return documents;
}

bool WebSiteGeneration::writeSearchingPages(Error* error)
{
    PathGuard page(this, QStringLiteral("/search/"));
    // Terms in prefix order, so that two runs over one database write the same file.
    std::vector<QHash<QString, SearchTerm>::const_iterator> sortedTerms;
    sortedTerms.reserve(size_t(m_searchTerms.size()));
    for (auto it = m_searchTerms.cbegin(); it != m_searchTerms.cend(); ++it)
        sortedTerms.push_back(it);
    std::sort(sortedTerms.begin(), sortedTerms.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    std::vector<SearchTermValue> termValues;
    termValues.reserve(sortedTerms.size());
    QVariantList termDocuments;
    QVariantList terms;
    terms.reserve(qsizetype(sortedTerms.size()));
    for (const auto& it : sortedTerms) {
        termValues.emplace_back(it.key(), it.value().ids, &termDocuments);
        terms.append(TemplateValues::fromAccessor(&termValues.back()));
    }
    std::vector<SearchDocumentValue> documentValues;
    documentValues.reserve(m_searchDocuments.size());
    QVariantList documents;
    documents.reserve(qsizetype(m_searchDocuments.size()));
    for (size_t id = 0; id < m_searchDocuments.size(); ++id) {
        const SearchDocument& document = m_searchDocuments[id];
        documentValues.emplace_back(quint32(id), m_searchDocumentText[document.block].get() + document.offset,
                                    document.titleLength, document.urlLength, document.wide);
        documents.append(TemplateValues::fromAccessor(&documentValues.back()));
    }
    const QVariantMap variables{{QStringLiteral("documents"), documents}, {QStringLiteral("terms"), terms}};
    terms.clear();
    documents.clear();

    // A large index is a long loop and a long file by design: allow both in proportion to its size. The
    // output bound assumes every character escaped (\uXXXX) and every id at its longest.
    qint64 outputBound = 1'000'000 + 11 * m_searchTermEntries;
    for (const SearchDocument& document : m_searchDocuments)
        outputBound += 6 * (qint64(document.titleLength) + document.urlLength) + 128;
    for (const auto& it : sortedTerms)
        outputBound += 6 * it.key().size() + 16;
    const qint64 previousLimit = m_loopLimit;
    const qint64 previousOutputLimit = m_outputLimit;
    m_loopLimit = std::max<qint64>(10'000'000, 4 * (qint64(m_searchDocuments.size()) + qint64(sortedTerms.size())
                                                    + m_searchTermEntries) + 1'000'000);
    m_outputLimit = std::max<qint64>(previousOutputLimit > 0 ? previousOutputLimit : TemplateEngine::DefaultMaximumOutputLength,
                                     outputBound);
    const bool written = streamTemplateNamed(QStringLiteral("searchindex.js"), QString(), variables, error);
    m_loopLimit = previousLimit;
    m_outputLimit = previousOutputLimit;
    if (!written)
        return false;

    const QString content = renderTemplateNamed(QStringLiteral("searchresult.html"), {}, error);
    if (content.isNull())
        return false;
    return writeMasterPageWithContent(content, searchResultsVirtualPath(), error);
}
