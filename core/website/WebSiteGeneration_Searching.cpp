#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "templates/TemplateEngine.h"

void WebSiteGeneration::indexDocument(const QString& text, const QString& title, const QString& virtualPath)
{
    if (text.isNull() || title.isNull())
        return;
    const quint32 id = quint32(m_searchDocuments.size());
    m_searchDocuments.append(QVariantMap{{QStringLiteral("id"), id},
                                         {QStringLiteral("title"), title},
                                         {QStringLiteral("url"), virtualPath}});
    qsizetype start = -1;
    auto addWord = [&](qsizetype from, qsizetype to) {
        const QString word = text.mid(from, to - from).toLower();
        for (qsizetype k = 1; k <= word.size(); ++k) {
            // A prefix never ends inside a surrogate pair.
            if (k < word.size() && word[k - 1].isHighSurrogate())
                continue;
            m_searchTerms[word.left(k)].append(id);
            ++m_searchTermEntries;
        }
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

QVariantList WebSiteGeneration::searchDocuments() const
{
    QVariantList documents;
    documents.reserve(m_searchDocuments.size());
    for (const QVariantMap& document : m_searchDocuments)
        documents.append(document);
    return documents;
}

bool WebSiteGeneration::writeSearchingPages(Error* error)
{
    PathGuard page(this, QStringLiteral("/search/"));
    // Terms in prefix order, so that two runs over one database write the same file.
    QStringList prefixes = m_searchTerms.keys();
    std::sort(prefixes.begin(), prefixes.end());
    QVariantList terms;
    terms.reserve(prefixes.size());
    for (const QString& prefix : std::as_const(prefixes)) {
        const QList<quint32>& ids = m_searchTerms[prefix];
        QVariantList documents;
        documents.reserve(ids.size());
        for (quint32 id : ids)
            documents.append(id);
        terms.append(QVariantMap{{QStringLiteral("id"), prefix}, {QStringLiteral("documents"), documents}});
    }
    const QVariantMap variables{{QStringLiteral("documents"), searchDocuments()}, {QStringLiteral("terms"), terms}};
    terms.clear();

    // A large index is a long loop and a long file by design: allow both in proportion to its size. The
    // output bound assumes every character escaped (\uXXXX) and every id at its longest.
    qint64 outputBound = 1'000'000 + 11 * m_searchTermEntries;
    for (const QVariantMap& document : std::as_const(m_searchDocuments))
        outputBound += 6 * (document.value(QStringLiteral("title")).toString().size()
                            + document.value(QStringLiteral("url")).toString().size())
                       + 128;
    for (const QString& prefix : std::as_const(prefixes))
        outputBound += 6 * prefix.size() + 16;
    const qint64 previousLimit = m_loopLimit;
    const qint64 previousOutputLimit = m_outputLimit;
    m_loopLimit = std::max<qint64>(10'000'000, 4 * (qint64(m_searchDocuments.size()) + prefixes.size()
                                                    + m_searchTermEntries) + 1'000'000);
    m_outputLimit = std::max<qint64>(previousOutputLimit > 0 ? previousOutputLimit : TemplateEngine::DefaultMaximumOutputLength,
                                     outputBound);
    const bool written = writeTemplateNamed(QStringLiteral("searchindex.js"), QString(), variables, error);
    m_loopLimit = previousLimit;
    m_outputLimit = previousOutputLimit;
    if (!written)
        return false;

    const QString content = renderTemplateNamed(QStringLiteral("searchresult.html"), {}, error);
    if (content.isNull())
        return false;
    return writeMasterPageWithContent(content, searchResultsVirtualPath(), error);
}
