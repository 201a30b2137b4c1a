#include "ReportViewDataProviderProtocol.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <atomic>

namespace {

std::atomic_bool schemeRegistered{false};

QPointer<QWebEngineProfile> theSharedProfile;

void deleteSharedProfile()
{
    // Runs before the engine's own clean-up, which was registered earlier.
    delete theSharedProfile.data();
}

// The header that names the page a request comes from. The engine gives a scheme handler neither the
// page nor a usable origin (report pages have an opaque one), so each page's own interceptor stamps
// its requests with the page's token.
const QByteArray kPageHeader = QByteArrayLiteral("X-Gnr-Page");

class PageTokenInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    PageTokenInterceptor(QByteArray token, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_token(std::move(token))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (ReportViewDataProviderProtocol::canInitWithRequest(info.requestUrl()))
            info.setHttpHeader(kPageHeader, m_token);
    }

private:
    const QByteArray m_token;
};

// What a page shows, owned by the page: it goes with it, and its token stops serving.
class PageContentHolder : public QObject
{
public:
    static constexpr const char* kName = "gnrReportPageContent";

    PageContentHolder(QWebEnginePage* page, QString token, std::shared_ptr<ReportViewDataProviderProtocol::PageContent> content)
        : QObject(page), m_token(std::move(token)), m_content(std::move(content))
    {
        setObjectName(QLatin1String(kName));
    }

    static PageContentHolder* of(const QWebEnginePage* page)
    {
        return dynamic_cast<PageContentHolder*>(page->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
    }

    const QString m_token;
    const std::shared_ptr<ReportViewDataProviderProtocol::PageContent> m_content;
};

QUrl urlForToken(const QString& token)
{
    return QUrl(QStringLiteral("%1://%2/").arg(ReportViewDataProvider::Scheme, token));
}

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

bool ReportViewDataProviderProtocol::isSchemeRegistered()
{
    return schemeRegistered.load();
}

bool ReportViewDataProviderProtocol::canInitWithRequest(const QUrl& url)
{
    return url.scheme().compare(ReportViewDataProvider::Scheme, Qt::CaseInsensitive) == 0;
}

QWebEngineProfile* ReportViewDataProviderProtocol::sharedProfile()
{
    if (!theSharedProfile) {
        // Without a storage name the profile is off the record.
        auto* profile = new QWebEngineProfile();
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        handlerForProfile(profile);
        theSharedProfile = profile;
        qAddPostRoutine(deleteSharedProfile);
    }
    return theSharedProfile.data();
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

QUrl ReportViewDataProviderProtocol::pageURL(const QWebEnginePage* page)
{
    const PageContentHolder* holder = page ? PageContentHolder::of(page) : nullptr;
    return holder ? urlForToken(holder->m_token) : QUrl();
}

void ReportViewDataProviderProtocol::applyReportPageSettings(QWebEnginePage* page)
{
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

QString ReportViewDataProviderProtocol::addPage(const std::shared_ptr<PageContent>& content)
{
    for (auto it = m_pages.begin(); it != m_pages.end();)
        it = it.value().expired() ? m_pages.erase(it) : std::next(it);
    // The engine lower-cases host names.
    const QString token = QUuid::createUuid().toString(QUuid::Id128).toLower();
    m_pages.insert(token, content);
    return token;
}

void ReportViewDataProviderProtocol::showReportPage(QWebEnginePage* page, const QString& html,
                                                    ReportViewDataProviderPtr provider)
{
    applyReportPageSettings(page);
    PageContentHolder* holder = PageContentHolder::of(page);
    if (!holder) {
        auto content = std::make_shared<PageContent>();
        const QString token = handlerForProfile(page->profile())->addPage(content);
        holder = new PageContentHolder(page, token, std::move(content));
        page->setUrlRequestInterceptor(new PageTokenInterceptor(token.toLatin1(), holder));
    }
    // With a byte order mark the engine reads UTF-8 whatever the page declares.
    holder->m_content->html = QByteArrayLiteral("\xEF\xBB\xBF") + html.toUtf8();
    holder->m_content->provider = std::move(provider);
    page->load(urlForToken(holder->m_token));
}

ReportViewDataProviderPtr ReportViewDataProviderProtocol::dataProviderForToken(const QString& token) const
{
    const std::shared_ptr<PageContent> content = m_pages.value(token.toLower()).lock();
    return content ? content->provider : nullptr;
}

void ReportViewDataProviderProtocol::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    // Only a living page's own requests are answered, from that page's content.
    const QString token = QString::fromLatin1(job->requestHeaders().value(kPageHeader)).toLower();
    const std::shared_ptr<PageContent> page = token.isEmpty() ? nullptr : m_pages.value(token).lock();
    if (!canInitWithRequest(url) || !page) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString path = url.path();
    if (url.host().compare(token, Qt::CaseInsensitive) == 0) {
        if (!path.isEmpty() && path != QLatin1String("/")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(page->html);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
        return;
    }
    if (!page->provider) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine hands the address back with the host lower-cased and a "/" path added, so the
    // look-up rebuilds the name and ignores case.
    const QString name = QStringLiteral("%1://%2%3").arg(ReportViewDataProvider::Scheme, url.host(),
                                                        path == QLatin1String("/") ? QString() : path);
    const QByteArray data = page->provider->dataForName(name, Qt::CaseInsensitive);
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(ReportViewDataProvider::mimeTypeForName(name, data).toLatin1(), buffer);
}
