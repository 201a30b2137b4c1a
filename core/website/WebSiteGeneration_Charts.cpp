#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "VTImagesHelper.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QMutex>

namespace {

QMutex rendererMutex;
WebSiteGeneration::SavedChartRenderer& renderer()
{
    static WebSiteGeneration::SavedChartRenderer instance;
    return instance;
}

WebSiteGeneration::SavedChartRenderer currentRenderer()
{
    QMutexLocker lock(&rendererMutex);
    return renderer();
}

// The chart restored from its archive and drawn as a bitmap, at most 4096 pixels a side.
QImage drawSavedChart(ManagedObject* chart)
{
    const QByteArray archive = chart->primitiveValueForKey(QStringLiteral("diagramObjectsContainerData")).toByteArray();
    if (archive.isEmpty())
        return {};
    Error error;
    const std::shared_ptr<DiagramObjectsContainer> container = DiagramObjectsContainer::containerFromData(archive, &error);
    if (!container) {
        qCWarning(lcWebSite).noquote() << QStringLiteral("a saved chart could not be restored: %1").arg(error.toString());
        return {};
    }
    DiagramBitmapRenderer bitmap(container);
    const QRectF bounds = container->boundsForAllObjects();
    const double side = std::max(bounds.width(), bounds.height());
    if (side > 4096)
        bitmap.setScalingFactorForImage(float(4096 / side));
    QImage image = bitmap.generateImage(&error);
    if (image.isNull() && !error.isNull())
        qCWarning(lcWebSite).noquote() << QStringLiteral("a saved chart could not be drawn: %1").arg(error.toString());
    return image;
}

} // namespace

void WebSiteGeneration::setSavedChartRenderer(SavedChartRenderer chartRenderer)
{
    QMutexLocker lock(&rendererMutex);
    renderer() = std::move(chartRenderer);
}

QVariantMap WebSiteGeneration::chartInfo(ManagedObject* chart, const QString& virtualPath)
{
    // Templates get display values only, never the record itself.
    QVariantMap info;
    const QString title = chart->primitiveValueForKey(QStringLiteral("title")).toString();
    const QString trimmed = title.trimmed();
    if (!title.isNull())
        info.insert(QStringLiteral("title"), title);
    const QDateTime date = chart->primitiveValueForKey(QStringLiteral("date")).toDateTime();
    if (date.isValid())
        info.insert(QStringLiteral("date"), date);
    info.insert(QStringLiteral("nonEmptyName"), trimmed.isEmpty() ? QStringLiteral("untitled") : trimmed);
    info.insert(QStringLiteral("virtualPath"), virtualPath);

    const QString stem = virtualPath.left(virtualPath.lastIndexOf(QLatin1Char('.')));
    const QByteArray stored = chart->primitiveValueForKey(QStringLiteral("thumbnailData")).toByteArray();
    if (!stored.isEmpty()) {
        const QImage thumbnail = VTImagesHelper::createImageRefFromData(stored);
        const QByteArray png = thumbnail.isNull() ? QByteArray() : VTImagesHelper::pngDataFromCGImageRef(thumbnail);
        const QString path = stem + QStringLiteral("-thumbnail.png");
        if (!png.isEmpty() && enqueueData(png, path))
            info.insert(QStringLiteral("thumbnailPath"), path);
    }
    {
        const SavedChartRenderer installed = currentRenderer();
        const QImage picture = installed ? installed(chart) : drawSavedChart(chart);
        const QByteArray png = picture.isNull() ? QByteArray() : VTImagesHelper::pngDataFromCGImageRef(picture);
        const QString path = stem + QStringLiteral(".png");
        if (!png.isEmpty() && enqueueData(png, path))
            info.insert(QStringLiteral("picturePath"), path);
    }
    return info;
}

bool WebSiteGeneration::writeCustomDiagramPages(Error* error)
{
    PathGuard folder(this, QStringLiteral("/diagrams/"));
    FetchRequest request(QStringLiteral("SavedChart"));
    request.setReturnsObjectsAsFaults(false);
    Error fetchError;
    const QList<ManagedObject*> charts = m_context->executeFetchRequest(request, &fetchError);
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return false;
    }

    // Page paths as for the record sections: list pages first, then each chart, clashes numbered on.
    QSet<QString> taken;
    const int pages = pageCountForObjectCount(charts.size());
    for (int p = 0; p < pages; ++p)
        taken.insert(generatePagePathForPathPath(customDiagramsVirtualPath(), p));
    QVariantList infos;
    for (ManagedObject* chart : charts) {
        const QString title = chart->primitiveValueForKey(QStringLiteral("title")).toString().trimmed();
        const QString identifier = ContextGeneral::idForObject(m_context, chart);
        const QString base = detailPathForName(QStringLiteral("/diagrams"),
                                               title.isEmpty() ? QStringLiteral("untitled") : title, identifier)
                                 .chopped(5);
        QString path = base + QStringLiteral(".html");
        for (int n = 2; taken.contains(path); ++n)
            path = QStringLiteral("%1-%2.html").arg(base, QString::number(n));
        taken.insert(path);
        infos.append(chartInfo(chart, path));
    }

    QList<QVariantMap> pageVariables;
    QStringList targets;
    generateTemplateVariables(&pageVariables, {{QStringLiteral("charts"), infos}}, &targets,
                              customDiagramsVirtualPath(), QStringLiteral("charts"));
    for (qsizetype p = 0; p < pageVariables.size(); ++p) {
        m_lastPagePath = targets[p];
        const QString content = renderTemplateNamed(QStringLiteral("chartlist.html"), pageVariables[p], error);
        if (content.isNull() || !writeMasterPageWithContent(content, targets[p], error))
            return false;
    }

    ProgressBlockGuard block(this, qint32(infos.size()));
    for (const QVariant& info : std::as_const(infos)) {
        const QString path = info.toMap().value(QStringLiteral("virtualPath")).toString();
        m_lastPagePath = path;
        // A chart page that cannot be rendered stops the run, like every other detail page.
        const QString content = renderTemplateNamed(QStringLiteral("chartdetails.html"),
                                                    {{QStringLiteral("chart"), info}}, error);
        if (content.isNull() || !writeMasterPageWithContent(content, path, error))
            return false;
        progressStep();
    }
    return true;
}

bool WebSiteGeneration::writeStatisticPages(Error* error)
{
    PathGuard folder(this, QStringLiteral("/statistics/"));
    QList<QVariantMap> pageVariables;
    QStringList targets;
    generateTemplateVariables(&pageVariables, {{QStringLiteral("items"), QVariantList()}}, &targets,
                              statisticsVirtualPath(), QStringLiteral("items"));
    for (qsizetype p = 0; p < pageVariables.size(); ++p) {
        m_lastPagePath = targets[p];
        const QString content = renderTemplateNamed(QStringLiteral("statisticlist.html"), pageVariables[p], error);
        if (content.isNull() || !writeMasterPageWithContent(content, targets[p], error))
            return false;
    }
    return true;
}
