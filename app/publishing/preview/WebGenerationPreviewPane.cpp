/*
 * Shows a generated site in a web view without writing the whole site first. The pane owns a
 * generator and a temporary folder, and loading /index.html sends requests to the scheme handler.
 * The handler answers from the folder and calls the generator when a file is not there yet, so
 * links and pictures fill the folder step by step. The request interceptor and the page class keep
 * requests and navigation on the preview's own scheme. Handler and pane share the generator and
 * the folder, so the order of creation and teardown matters.
 */
#include "WebGenerationPreviewPane.h"

#include "publishing/PublishingSupport.h"
#include "publishing/WebGenerationPane.h"

#include "panes/AppImages.h"
#include "panes/AppRegistration.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "foundation/Paths.h"
#include "website/WebSiteGeneration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <atomic>

// Must stay above the load-time registration: objects of one source file are initialized in order
// of definition, and registerScheme() reads this one.
const QByteArray WebGenerationPreviewSchemeHandler::Scheme = QByteArrayLiteral("gnrsitepreview");

namespace {

const QString kHost = QStringLiteral("site");

// The scheme has to be known before the application object exists; loading this library is early enough.
const bool schemeRegisteredAtLoad = [] {
    WebGenerationPreviewSchemeHandler::registerScheme();
    return true;
}();

// The page reaches nothing but its own scheme (and data it carries itself).
class PreviewRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Sees the pictures, scripts and style sheets a page pulls in as well, which
    // acceptNavigationRequest below is not asked about.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme != QLatin1String(WebGenerationPreviewSchemeHandler::Scheme) && scheme != QLatin1String("data")
            && scheme != QLatin1String("blob"))
            info.block(true);
    }
};

// Links to the outside world open in the desktop browser; nothing else leaves the preview.
class PreviewPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // A clicked http or https link is handed to the desktop and still answered with false, so the
    // preview stays on its page. A jump to such an address by script or redirect is dropped, as
    // its type is not NavigationTypeLinkClicked.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(isMainFrame);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String(WebGenerationPreviewSchemeHandler::Scheme))
            return true;
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && type == NavigationTypeLinkClicked)
            PublishingSupport::openURL(url);
        return false;
    }
    // Null refuses the request, so a link meant for a new window or tab opens none.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

void registerPreview()
{
    FunctionPaneClass::registerClass<WebGenerationPreviewPane>();
}

} // namespace

GENORRA_APP_REGISTRATION("publishingpreview", registerPreview)

// Scheme handler --------------------------------------------------------------------------------------

void WebGenerationPreviewSchemeHandler::registerScheme()
{
    // exchange() returns the old value, so the first caller alone registers; the call at load time
    // and a later explicit one end in one registration.
    static std::atomic_bool registered{false};
    if (registered.exchange(true))
        return;
    QWebEngineUrlScheme scheme(Scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl WebGenerationPreviewSchemeHandler::urlForPath(const QString& sitePath)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(Scheme));
    url.setHost(kHost);
    // A URL with a host needs an absolute path: "index.html" becomes "/index.html", while
    // "/index.html" stays as it is.
    url.setPath(sitePath.startsWith(QLatin1Char('/')) ? sitePath : QLatin1Char('/') + sitePath);
    return url;
}

// The folder must exist by now: canonicalFilePath() is empty for a missing one, and
// answerForPath() then refuses every path. The generator is borrowed and has to outlive the
// handler.
WebGenerationPreviewSchemeHandler::WebGenerationPreviewSchemeHandler(WebSiteGeneration* generation, const QString& rootPath,
                                                                     QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_generation(generation), m_rootPath(QDir::cleanPath(rootPath)),
      m_canonicalRoot(QFileInfo(rootPath).canonicalFilePath())
{
}

void WebGenerationPreviewSchemeHandler::log(const QString& message)
{
    m_logMessages.append(message);
    qWarning().noquote() << message;
}

// Checks the path, serves a file that exists, and otherwise has the generator write it and serves
// the result. Each refusal is an Answer with an empty filePath. "/persons/" is looked up as
// "/persons/index.html".
WebGenerationPreviewSchemeHandler::Answer WebGenerationPreviewSchemeHandler::answerForPath(const QString& requested)
{
    // With an empty canonical root the prefix test in served() would shrink to "/" and match any
    // absolute path.
    if (m_canonicalRoot.isEmpty() || !requested.startsWith(QLatin1Char('/')) || requested.contains(QChar(0)))
        return {};
    QString urlPath = requested;
    if (urlPath.endsWith(QLatin1Char('/')))
        urlPath += QStringLiteral("index.html");
    // No step out of the folder, however it is spelled.
    const QStringList segments = urlPath.split(QLatin1Char('/'));
    // Segments are compared whole, so "a..b.html" passes and ".." does not. The path arrives
    // decoded, which means an escaped %2e%2e already reads ".." here.
    for (const QString& segment : segments)
        if (segment == QLatin1String("..") || segment == QLatin1String(".") || segment.contains(QLatin1Char('\\')))
            return {};

    const QString local = m_rootPath + urlPath;
    // Used for files found and files just written, so both pass the same test.
    auto served = [this](const QString& path) -> Answer {
        const QFileInfo info(path);
        if (info.isDir()) {
            log(QStringLiteral("requested directory"));
            return {};
        }
        // Empty for a missing file or a broken link. The slash added to the root below keeps
        // siblings out: with root /tmp/a, the file /tmp/ab/x.html does not match.
        const QString canonical = info.canonicalFilePath();
        // A link may point anywhere: only what really lies inside the folder is served.
        if (canonical.isEmpty() || !canonical.startsWith(m_canonicalRoot + QLatin1Char('/')) || !info.isFile())
            return {};
        return {canonical, QMimeDatabase().mimeTypeForFile(canonical, QMimeDatabase::MatchExtension).name().toLatin1()};
    };
    // exists() follows links and is false for a broken one; isSymLink() catches that case, so the
    // generator is not asked to write where a link already stands.
    const QFileInfo existing(local);
    if (existing.exists() || existing.isSymLink())
        return served(local);
    // The site is a snapshot: a page that could not be made is not tried again (the engine asks for
    // some files, such as the icon, on every load).
    if (!m_generation || m_failedPaths.contains(urlPath))
        return {};
    // Counted before the call, so a failed try counts too, while a path known to fail does not.
    ++m_generationCount;
    Error error;
    if (!m_generation->generatePreviewWithURLPath(urlPath, m_rootPath, &error)) {
        // Kept with "index.html" already added, so "/x/" and "/x/index.html" share one entry.
        m_failedPaths.insert(urlPath);
        log(QStringLiteral("generation error: %1").arg(error.localizedDescription()));
        return {};
    }
    return served(local);
}

// Ends each request with one fail() or one reply(); a foreign host under the same scheme is
// refused as not found.
void WebGenerationPreviewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (url.scheme().compare(QLatin1String(Scheme), Qt::CaseInsensitive) != 0
        || url.host().compare(kHost, Qt::CaseInsensitive) != 0) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Decoded here, once, because answerForPath() compares and opens plain names: "/a%20b.html"
    // becomes "/a b.html". An empty path means the home page.
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    const Answer answer = answerForPath(path);
    if (answer.filePath.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads from the file after this method has returned, so it lives on the heap and
    // the job, as its parent, deletes it.
    auto* file = new QFile(answer.filePath, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Without a charset the engine would have to guess the encoding. "text/html" becomes
    // "text/html;charset=utf-8"; "image/png" stays unchanged.
    QByteArray mime = answer.mimeType;
    if (mime.startsWith("text/") || mime == "application/javascript")
        mime += ";charset=utf-8";
    job->reply(mime, file);
}

// Pane ------------------------------------------------------------------------------------------------

WebGenerationPreviewPane::WebGenerationPreviewPane(const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description)
{
    // Without the "webSiteProperties" attribute this is an empty map, and the generator is still
    // created.
    const QVariantMap properties = description->localFunctionPaneAttributes().value(QStringLiteral("webSiteProperties")).toMap();
    m_generation = std::make_unique<WebSiteGeneration>(managedObjectContext(), properties);
    // One read of the records per preview: every page after the first of a kind comes quickly.
    m_generation->setKeepsRecordsBetweenPreviews(true);
    // Unique, private and removed with the pane.
    m_rootPathToWebSite = Paths::newTemporaryFolder(QStringLiteral("SitePreview"));
}

WebGenerationPreviewPane::~WebGenerationPreviewPane()
{
    // The page goes before its profile, the profile before the handler's generator.
    delete m_webView.data();
    // The handler is a child of the profile and goes with it, while m_generation, a member, is
    // destroyed only after this body. A view already deleted by its parent leaves a null QPointer,
    // which delete accepts.
    delete m_profile.data();
    // QDir takes an empty path for the current directory, so this test keeps the removal off it
    // when no folder was made.
    if (!m_rootPathToWebSite.isEmpty())
        QDir(m_rootPathToWebSite).removeRecursively();
}

QString WebGenerationPreviewPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return PublishingSupport::localized(QStringLiteral("_WebsiteGenerationPreviewPaneName"));
}

QImage WebGenerationPreviewPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("WebsiteGenerationPreviewIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

// Returns the web view or, where the engine refuses, a notice; in that case m_webView, m_profile
// and m_handler stay null.
QWidget* WebGenerationPreviewPane::buildContentViewInCode()
{
    // Starting the engine where it refuses would end the program: the preview's place says why instead.
    if (const QString reason = WebEngineStartCheck::reasonPagesCannotBeShown(); !reason.isEmpty())
        return WebEngineStartCheck::makeRefusedNotice(reason);
    auto* profile = new QWebEngineProfile(this); // off the record: nothing of it stays on disk
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Parented to the profile, which ties its life to it; the profile is set up completely before
    // a page uses it, so the first request already finds the handler.
    auto* handler = new WebGenerationPreviewSchemeHandler(m_generation.get(), m_rootPathToWebSite, profile);
    profile->installUrlSchemeHandler(WebGenerationPreviewSchemeHandler::Scheme, handler);
    profile->setUrlRequestInterceptor(new PreviewRequestInterceptor(profile));
    m_profile = profile;
    m_handler = handler;

    auto* view = new QWebEngineView;
    view->setObjectName(QStringLiteral("contentView"));
    // The view is the page's parent, so deleting the view in the destructor takes the page along
    // before the profile goes.
    auto* page = new PreviewPage(profile, view);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true); // the site's search and sorting
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    m_webView = view;
    return view;
}

// Starts the first load, once; with no web view there is nothing to load and m_loaded stays false.
void WebGenerationPreviewPane::contentViewDidAddToSuperView()
{
    BaseFunctionPaneController::contentViewDidAddToSuperView();
    if (m_loaded || !m_webView)
        return;
    // Set before the folder test, so the alert about a missing folder appears once as well.
    m_loaded = true;
    if (m_rootPathToWebSite.isEmpty()) {
        PublishingSupport::showAlert(PublishingSupport::windowForPane(this),
                                     PublishingSupport::localized(QStringLiteral("_WebsiteGenerationPreviewPane_NoFolderMessage")), {});
        return;
    }
    m_webView->load(WebGenerationPreviewSchemeHandler::urlForPath(QStringLiteral("/index.html")));
}

#include "moc_WebGenerationPreviewPane.cpp"
