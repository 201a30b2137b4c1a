#include "ReportViewDataProviderProtocol.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <atomic>

namespace {

std::atomic_bool schemeRegistered{false};

// The page's own address: in the report scheme, so its images count as same-origin content. No data
// provider name has this form (theirs carry a file extension).
const QString kPageHost = QStringLiteral("report");

} // namespace

ReportViewDataProviderProtocol::ReportViewDataProviderProtocol(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

ReportViewDataProviderProtocol::~ReportViewDataProviderProtocol() = default;

void ReportViewDataProviderProtocol::registerReportViewScheme()
{
    if (schemeRegistered.exchange(true))
        return;
    QWebEngineUrlScheme scheme(ReportViewDataProvider::Scheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool ReportViewDataProviderProtocol::canInitWithRequest(const QUrl& url)
{
    return url.scheme().compare(ReportViewDataProvider::Scheme, Qt::CaseInsensitive) == 0;
}

ReportViewDataProviderProtocol* ReportViewDataProviderProtocol::handlerForProfile(QWebEngineProfile* profile)
{
    const QByteArray scheme = ReportViewDataProvider::Scheme.toLatin1();
    if (auto* installed = qobject_cast<ReportViewDataProviderProtocol*>(
            const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(scheme))))
        return installed;
    auto* handler = new ReportViewDataProviderProtocol(profile);
    profile->installUrlSchemeHandler(scheme, handler);
    return handler;
}

void ReportViewDataProviderProtocol::setDataProvider(ReportViewDataProviderPtr provider)
{
    m_provider = std::move(provider);
}

void ReportViewDataProviderProtocol::setPageHtml(const QString& html)
{
    // With a byte order mark the engine reads UTF-8 whatever the page declares.
    m_pageHtml = QByteArrayLiteral("\xEF\xBB\xBF") + html.toUtf8();
}

QUrl ReportViewDataProviderProtocol::pageURL()
{
    return QUrl(QStringLiteral("%1://%2/").arg(ReportViewDataProvider::Scheme, kPageHost));
}

void ReportViewDataProviderProtocol::applyReportPageSettings(QWebEnginePage* page)
{
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

void ReportViewDataProviderProtocol::showReportPage(QWebEnginePage* page, const QString& html,
                                                    ReportViewDataProviderPtr provider)
{
    applyReportPageSettings(page);
    ReportViewDataProviderProtocol* handler = handlerForProfile(page->profile());
    handler->setDataProvider(std::move(provider));
    handler->setPageHtml(html);
    page->load(pageURL());
}

void ReportViewDataProviderProtocol::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (!canInitWithRequest(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString path = url.path();
    if (url.host().compare(kPageHost, Qt::CaseInsensitive) == 0 && (path.isEmpty() || path == QLatin1String("/"))) {
        auto* page = new QBuffer(job);
        page->setData(m_pageHtml);
        page->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), page);
        return;
    }
    if (!m_provider) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine hands the address back with the host lower-cased and a "/" path added, so the
    // look-up rebuilds the name and ignores case.
    const QString name = QStringLiteral("%1://%2%3").arg(ReportViewDataProvider::Scheme, url.host(),
                                                        path == QLatin1String("/") ? QString() : path);
    const QByteArray data = m_provider->dataForName(name, Qt::CaseInsensitive);
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(ReportViewDataProvider::mimeTypeForName(name, data).toLatin1(), buffer);
}
