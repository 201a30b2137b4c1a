#include "reportpanes/ReportViewInterface.h"

#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "reports/BaseReportGenerator.h"

#include <QPointer>
#include <QWidget>

namespace {

ReportViewInterface::Factory& factorySeam()
{
    static ReportViewInterface::Factory factory;
    return factory;
}

ReportViewInterface::Factory& defaultFactory()
{
    static ReportViewInterface::Factory factory;
    return factory;
}

} // namespace

ReportViewInterface* ReportViewInterface::create(QWidget* parent)
{
    if (factorySeam())
        return factorySeam()(parent);
    // Starting the engine where it refuses would end the program: show why instead.
    if (const QString reason = WebEngineStartCheck::reasonItCannotStart(); !reason.isEmpty())
        return WebEngineStartCheck::makeRefusedReportView(reason, parent);
    if (defaultFactory())
        return defaultFactory()(parent);
    // The web view's library is not loaded (a build without Qt WebEngine): say so instead of failing.
    return WebEngineStartCheck::makeRefusedReportView(
        ReportPanesSupport::appString(QStringLiteral("_ReportView_WebEngineMissing")), parent);
}

void ReportViewInterface::setDefaultFactory(Factory factory)
{
    defaultFactory() = std::move(factory);
}

void ReportViewInterface::setFactory(Factory factory)
{
    factorySeam() = std::move(factory);
}

void ReportViewInterface::htmlStringWithEmbeddedPictures(HTMLResult result)
{
    ReportViewDataProviderPtr provider = displayDataProvider();
    htmlString([provider, result = std::move(result)](const QString& html) {
        result(BaseReportGenerator::embeddImagesAsBase64InHTML(html, provider ? *provider : ReportViewDataProvider()));
    });
}

void ReportViewInterface::saveAsHTML(QWidget* window)
{
    // The page is read before the panel opens: the panel's event loop must not see a half-read page.
    QPointer<QWidget> owner = widget();
    QPointer<QWidget> sheetWindow = window;
    const QString title = reportTitle();
    htmlStringWithEmbeddedPictures([owner, sheetWindow, title](const QString& html) {
        if (!owner)
            return;
        const QString path = ReportPanesSupport::runSavePanel(sheetWindow, QStringLiteral("html"), title);
        if (path.isEmpty())
            return;
        QString error;
        if (!ReportPanesSupport::writeFileAtomically(path, html.toUtf8(), &error))
            ReportPanesSupport::showError(sheetWindow, ReportPanesSupport::appString(QStringLiteral("_ReportView_SaveFailed")),
                                          error);
    });
}
