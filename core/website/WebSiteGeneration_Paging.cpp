#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include <QFileInfo>

int WebSiteGeneration::pageLength() const
{
    bool ok = false;
    const qlonglong length = m_properties.value(QStringLiteral("MaxListLength")).toLongLong(&ok);
    if (!ok || length <= 0)
        return 9;
    return int(std::min<qlonglong>(length, 1'000'000));
}

int WebSiteGeneration::pageCountForObjectCount(qsizetype count) const
{
    // Whole pages only: a list that fills its last page exactly gets no empty page after it.
    const qsizetype length = pageLength();
    return int(std::max<qsizetype>(1, (count + length - 1) / length));
}

QString WebSiteGeneration::generatePagePathForPathPath(const QString& path, qint64 pageIndex) const
{
    if (m_preview) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return path.left(slash + 1) + QStringLiteral("%1.html").arg(pageIndex);
    }
    if (pageIndex == 0)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return QStringLiteral("%1-page-%2").arg(path).arg(pageIndex + 1);
    return QStringLiteral("%1-page-%2.%3").arg(path.left(dot)).arg(pageIndex + 1).arg(path.mid(dot + 1));
}

void WebSiteGeneration::generateTemplateVariables(QList<QVariantMap>* variables, const QVariantMap& baseTemplateVariables,
                                                  QStringList* targetPathes, const QString& baseTargetPath,
                                                  const QString& objectsTemplateKey) const
{
    const QVariantList objects = baseTemplateVariables.value(objectsTemplateKey).toList();
    const qsizetype length = pageLength();
    const int pages = pageCountForObjectCount(objects.size());
    QStringList paths;
    paths.reserve(pages);
    for (int p = 0; p < pages; ++p)
        paths.append(generatePagePathForPathPath(baseTargetPath, p));
    for (int p = 0; p < pages; ++p) {
        if (variables) {
            QVariantMap page = baseTemplateVariables;
            page.insert(objectsTemplateKey, objects.mid(p * length, length));
            page.insert(QStringLiteral("firstPage"), p == 0);
            page.insert(QStringLiteral("lastPage"), p == pages - 1);
            page.insert(QStringLiteral("pageIndex"), p);
            if (p < pages - 1)
                page.insert(QStringLiteral("nextPagePath"), paths[p + 1]);
            if (p > 0)
                page.insert(QStringLiteral("previousPagePath"), paths[p - 1]);
            QVariantList links;
            for (int j = std::max(0, p - 5); j <= p + 4 && j < pages; ++j) {
                QVariantMap link{{QStringLiteral("number"), j + 1}};
                if (j != p)
                    link.insert(QStringLiteral("path"), paths[j]);
                links.append(link);
            }
            page.insert(QStringLiteral("pages"), links);
            variables->append(page);
        }
    }
    if (targetPathes)
        *targetPathes = paths;
}
