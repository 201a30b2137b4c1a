#include "reportpanes/ReportPDFGenerator.h"

#include "ReportViewDataProviderProtocol.h"
#include "reportpanes/BaseReportFunctionPaneController.h"
#include "reportpanes/WebEngineStartCheck.h"

#include <QPageSize>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

const bool defaultMakerInstalled = [] {
    BaseReportFunctionPaneController::setDefaultPDFMaker(
        [](const QString& html, const QPageLayout& layout, QObject* guard, std::function<void(const QByteArray&)> done) {
            // No PDF rather than an engine that ends the program; the caller says it failed.
            if (!WebEngineStartCheck::reasonItCannotStart().isEmpty()) {
                done({});
                return;
            }
            auto* generator = new ReportPDFGenerator(html, layout);
            generator->setGuard(guard);
            generator->startGeneratingPDFWithDelegate(std::move(done));
        });
    return true;
}();

} // namespace

ReportPDFGenerator::ReportPDFGenerator(const QString& htmlString, const QPageLayout& printInfo)
    : m_htmlString(htmlString), m_printInfo(printInfo)
{
    m_webView = new QWebEnginePage(ReportViewDataProviderProtocol::sharedProfile());
    connect(m_webView, &QWebEnginePage::loadFinished, this, &ReportPDFGenerator::loadFinished);
}

ReportPDFGenerator::~ReportPDFGenerator()
{
    delete m_webView;
}

QPageLayout ReportPDFGenerator::effectivePageLayout() const
{
    if (m_printInfo.isValid())
        return m_printInfo;
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Point);
}

void ReportPDFGenerator::startGeneratingPDFWithDelegate(Delegate delegate)
{
    if (m_started)
        return;
    m_started = true;
    m_delegate = std::move(delegate);
    // Served through the report scheme: a page set inline is limited to 2 MB, and pictures inline make
    // reports large. Every picture is inside the HTML, so the page has no provider.
    ReportViewDataProviderProtocol::showReportPage(m_webView, m_htmlString, nullptr);
}

void ReportPDFGenerator::loadFinished(bool ok)
{
    if (m_delivered)
        return;
    if (!ok) {
        deliver({});
        return;
    }
    m_webView->printToPdf([this](const QByteArray& data) { deliver(data); }, effectivePageLayout());
}

void ReportPDFGenerator::deliver(const QByteArray& data)
{
    if (m_delivered)
        return;
    m_delivered = true;
    Delegate delegate = std::move(m_delegate);
    if (delegate && (!m_hasGuard || m_guard))
        delegate(data);
    deleteLater();
}

#include "moc_ReportPDFGenerator.cpp"
