/*
 * Shows a wiki article in a floating widget with a busy bar and a button that hands the page to
 * the system browser. A wiki link goes to the loader, which answers with an address; loadURL()
 * checks it, remembers it and passes it to the web view. Where the web engine cannot start there
 * is no view: a notice takes its place, and the remembered address still serves the button. Page
 * content is held to a short list of schemes in two places, the profile's request interceptor and
 * the page's navigation check.
 */
#include "WebBrowserWidget.h"

#include "editing/EditingSupport.h"
#include "editing/WikiAPIInterface.h"
#include "panes/AppRegistration.h"
#include "reportpanes/WebEngineStartCheck.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// Shared by the navigation check, loadURL() and openInBrowser(). An empty URL has an empty scheme
// and so gives false, which openInBrowser() relies on.
bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Article pages fetch web resources only: no local files, no schemes of our own.
class ArticleRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Called for the resources a page asks for as well as for the page itself. data: and blob: are
    // let through because pages embed or build content with them.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("data")
            && scheme != QLatin1String("blob"))
            info.block(true);
    }
};

// Navigation (typed, clicked or scripted) stays on web pages.
class ArticlePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Returning false cancels the navigation. The frame flag is ignored, so inner frames follow
    // the same rule, and a data: address is refused here although the interceptor lets it through.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return isWebScheme(url); }
};

// One profile is shared by the article pages and made on first use. The application owns it, and
// the QPointer turns null when it is destroyed, so the static never dangles.
QWebEngineProfile* articleProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Off the record: nothing of the pages is kept on disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        // The profile does not take ownership of an interceptor, so it is given the profile as its
        // parent to be deleted with it.
        profile->setUrlRequestInterceptor(new ArticleRequestInterceptor(profile));
        QWebEngineSettings* settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    }
    return profile;
}

} // namespace

WebBrowserWidget::WebBrowserWidget(QObject* parent) : BaseFloatingWidget(parent), m_loader(new WikiArticleLoader(this))
{
    auto* content = new QWidget;
    content->resize(900, 500);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // Starting the engine where it refuses would end the program: the article's place says why
    // instead, and the article still opens in the browser.
    const QString refused = WebEngineStartCheck::reasonPagesCannotBeShown();
    if (refused.isEmpty()) {
        m_webView = new QWebEngineView(content);
        m_webView->setObjectName(QStringLiteral("webView"));
        // The view owns the page, which therefore goes when the view does. The profile has to
        // outlive its pages, and it does so by belonging to the application instead.
        m_webView->setPage(new ArticlePage(articleProfile(), m_webView));
        layout->addWidget(m_webView, 1);
    } else {
        layout->addWidget(WebEngineStartCheck::makeRefusedNotice(refused, content), 1);
    }
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 2, 6, 4);
    m_progress = new QProgressBar(content);
    m_progress->setObjectName(QStringLiteral("progressIndicator"));
    // A range of 0 to 0 makes Qt draw a moving busy bar without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(80, 10);
    m_progress->hide();
    bar->addWidget(m_progress);
    bar->addStretch(1);
    m_openButton = new QPushButton(EditingSupport::appString(QStringLiteral("_WebBrowserWidget_OpenInBrowser")), content);
    m_openButton->setObjectName(QStringLiteral("openInBrowserButton"));
    connect(m_openButton, &QPushButton::clicked, this, &WebBrowserWidget::openInBrowser);
    bar->addWidget(m_openButton);
    layout->addLayout(bar);
    setContentView(content);

    // Connections end with this widget, so no callback reaches it after it is gone.
    if (m_webView) {
        connect(m_webView, &QWebEngineView::loadStarted, this, &WebBrowserWidget::started);
        // The bar is hidden before pageLoaded is emitted, so listeners find the widget already at
        // rest.
        connect(m_webView, &QWebEngineView::loadFinished, this, [this](bool ok) {
            ended();
            Q_EMIT pageLoaded(ok);
        });
    }
    connect(m_loader, &WikiArticleLoader::started, this, &WebBrowserWidget::started);
    // After a refused address the view never starts, so no loadFinished would come to hide the bar
    // that the loader's start has shown.
    connect(m_loader, &WikiArticleLoader::urlReady, this, [this](const QUrl& url) {
        if (!loadURL(url))
            ended();
    });
}

// QObject drops connections to a receiver only in its own destructor, when this class's part is
// already gone. Cutting them here keeps a late signal from the view away from a half-destroyed
// widget.
WebBrowserWidget::~WebBrowserWidget()
{
    if (m_webView)
        m_webView->disconnect(this);
}

QString WebBrowserWidget::title() const
{
    return EditingSupport::appString(QStringLiteral("_WebBrowserWidget_Title"));
}

QString WebBrowserWidget::wikiLink() const
{
    return m_loader->wikiLink();
}

bool WebBrowserWidget::loadURL(const QUrl& url)
{
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) {
        qWarning("WebBrowserWidget: refusing to load \"%s\"", qUtf8Printable(url.toString()));
        return false;
    }
    m_url = url;
    if (m_webView)
        m_webView->load(url);
    else
        ended(); // nothing loads here; "Open in Browser" shows the page
    return true;
}

void WebBrowserWidget::loadWikiLink(const QString& link)
{
    m_loader->loadWikiLink(link);
}

void WebBrowserWidget::loadLocalizedWikiLink(const QString& link)
{
    m_loader->loadLocalizedWikiLink(link);
}

void WebBrowserWidget::openInBrowser()
{
    if (m_url.isEmpty())
        return;
    // The page now shown, after redirects and clicked links.
    QUrl shown = m_webView ? m_webView->url() : QUrl();
    // Without a view, or before it has a web address, `shown` fails this test and the last
    // accepted address is opened instead.
    if (!isWebScheme(shown))
        shown = m_url;
    QDesktopServices::openUrl(shown);
}

void WebBrowserWidget::started()
{
    if (m_progress)
        m_progress->show();
}

void WebBrowserWidget::ended()
{
    if (m_progress)
        m_progress->hide();
}

void WebBrowserWidget::install()
{
    HistoryArticles::setOpener([](const QString& wikiLink, QWidget* anchor, int alignment) {
        // This pointer ends with the lambda, so the widget stays open only while something else
        // holds a share of it.
        auto widget = std::make_shared<WebBrowserWidget>();
        if (anchor)
            widget->showAttachedToView(anchor, QSizeF(900, 500), alignment);
        else
            widget->showAtCursorPosition();
        widget->loadLocalizedWikiLink(wikiLink);
    });
}

GENORRA_APP_REGISTRATION("editing_web", WebBrowserWidget::install)

#include "moc_WebBrowserWidget.cpp"
