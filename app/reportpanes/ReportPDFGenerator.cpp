#include "reportpanes/ReportPDFGenerator.h"

#include "reportpanes/ReportPDFPictures.h"

#include "ReportViewDataProviderProtocol.h"

#include <QFutureWatcher>
#include <QPageSize>
#include <QPromise>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>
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
    // Converting a large picture takes a moment: off the main thread, so the window and Cancel answer.
    // The watcher goes with the generator, so a cancelled conversion loads nothing.
    auto promise = std::make_shared<QPromise<QString>>();
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { load(watcher->result()); });
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, html = std::exchange(m_htmlString, QString())] {
        promise->start();
        promise->addResult(ReportPDFPictures::htmlForPDF(html));
        promise->finish();
    });
}

void ReportPDFGenerator::load(const QString& html)
{
    if (m_delivered)
        return;
    // Served through the report scheme: a page set inline is limited to 2 MB, and pictures inline make
    // reports large. Every picture is inside the HTML, so the page has no provider.
    ReportViewDataProviderProtocol::showReportPage(m_webView, html, nullptr);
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
