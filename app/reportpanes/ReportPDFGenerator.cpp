#include "reportpanes/ReportPDFGenerator.h"

#include "ReportViewDataProviderProtocol.h"

#include <QPageSize>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <utility>

ReportPDFGenerator::ReportPDFGenerator(const QString& htmlString, const QPageLayout& printInfo)
    : m_htmlString(htmlString), m_printInfo(printInfo)
{
    m_webView = new QWebEnginePage(ReportViewDataProviderProtocol::sharedProfile());
    connect(m_webView, &QWebEnginePage::loadFinished, this, &ReportPDFGenerator::loadFinished);
}

ReportPDFGenerator::~ReportPDFGenerator()
{
    // The page may answer a pending conversion while it goes: nobody is left to hear it.
    m_delivered = true;
    m_delegate = nullptr;
    delete std::exchange(m_webView, nullptr);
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
    m_webView->printToPdf([this](const QByteArray& data) { deliver(data); }, effectivePageLayout(), m_pageRanges);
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
