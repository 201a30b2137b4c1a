#include "reportpanes/ReportView.h"

#include "ReportViewDataProviderProtocol.h"

#include "panes/BadgeLayers.h"
#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/ReportPrintJob.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "reports/BaseReportGenerator.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPointer>
#include <QPrinter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The view marks what it changes for showing, so that reading the page gives the report as written.
const QString kReadOnlyScript = QStringLiteral(
    "(function(){"
    "document.querySelectorAll('[contenteditable]').forEach(function(e){"
    "if(e.hasAttribute('data-gnr-editable'))return;"
    "e.setAttribute('data-gnr-editable',e.getAttribute('contenteditable'));"
    "e.setAttribute('contenteditable','false');});"
    "if(!document.getElementById('gnr-view-style')){var s=document.createElement('style');s.id='gnr-view-style';"
    "s.textContent='*{-webkit-user-select:none!important;user-select:none!important}';"
    "(document.head||document.documentElement).appendChild(s);}"
    "})()");
const QString kEditableScript = QStringLiteral(
    "(function(){"
    "document.querySelectorAll('[data-gnr-editable]').forEach(function(e){"
    "e.setAttribute('contenteditable',e.getAttribute('data-gnr-editable'));e.removeAttribute('data-gnr-editable');});"
    "var s=document.getElementById('gnr-view-style');if(s)s.remove();"
    "var b=document.body;if(b&&!b.isContentEditable){b.setAttribute('data-gnr-added','1');"
    "b.setAttribute('contenteditable','true');}"
    "})()");
const QString kReadScript = QStringLiteral(
    "(function(){var c=document.documentElement.cloneNode(true);"
    "c.querySelectorAll('#gnr-view-style').forEach(function(e){e.remove();});"
    "c.querySelectorAll('[data-gnr-editable]').forEach(function(e){"
    "e.setAttribute('contenteditable',e.getAttribute('data-gnr-editable'));e.removeAttribute('data-gnr-editable');});"
    "c.querySelectorAll('[data-gnr-added]').forEach(function(e){"
    "e.removeAttribute('contenteditable');e.removeAttribute('data-gnr-added');});"
    "return c.outerHTML;})()");

const QString kDocumentTypeLine = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">");

// Report pages never navigate: only the view's own page loads, web links open in the browser.
class ReportPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

    // The view that shows the page, told of clicked chart links.
    void setView(ReportView* view) { m_view = view; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && type != NavigationTypeLinkClicked && url == ReportViewDataProviderProtocol::pageURL(this))
            return true;
        if (type == NavigationTypeLinkClicked
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            QDesktopServices::openUrl(url);
        if (type == NavigationTypeLinkClicked && url.scheme() == ReportViewDataProvider::ChartLinkScheme && m_view) {
            // Opening the chart changes panes: not inside the engine's call.
            QTimer::singleShot(0, m_view.data(), [view = m_view, url] {
                if (view)
                    view->chartLinkClicked(url);
            });
        }
        return false;
    }

private:
    QPointer<ReportView> m_view;
};

QString jsString(const QString& text)
{
    // A JSON string is a JavaScript string literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Draws `shadow` into `target`: its corners as they are, its sides and middle stretched (they are
// the same all along, so stretching them changes no pixel's value).
void drawStretchedShadow(QPainter& painter, const QRect& target, const QImage& shadow)
{
    if (shadow.isNull())
        return;
    constexpr int corner = 48;
    // Per axis: the corners and the middle between them, or the whole length where it is too short
    // to have a middle (it is not stretched then).
    const auto cuts = [](int length, int start, int targetLength) -> std::pair<std::vector<int>, std::vector<int>> {
        if (length < 2 * corner + 1 || length == targetLength)
            return {{0, length}, {start, start + targetLength}};
        return {{0, corner, length - corner, length}, {start, start + corner, start + targetLength - corner, start + targetLength}};
    };
    const auto [xs, xt] = cuts(shadow.width(), target.left(), target.width());
    const auto [ys, yt] = cuts(shadow.height(), target.top(), target.height());
    for (size_t row = 0; row + 1 < ys.size(); ++row)
        for (size_t column = 0; column + 1 < xs.size(); ++column)
            painter.drawImage(QRect(xt[column], yt[row], xt[column + 1] - xt[column], yt[row + 1] - yt[row]), shadow,
                              QRect(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]));
}

// The page a report view takes instead of starting one; ready once its empty page has loaded.
QPointer<QWebEnginePage> theSparePage;
bool theSpareIsReady = false;
int theLivingViews = 0;

QWebEnginePage* takeSparePage()
{
    if (!theSparePage || !theSpareIsReady)
        return nullptr;
    QWebEnginePage* page = theSparePage.data();
    QObject::disconnect(page, &QWebEnginePage::loadFinished, nullptr, nullptr);
    page->setParent(nullptr);
    theSparePage = nullptr;
    theSpareIsReady = false;
    return page;
}

// Starts the spare page once the program's first main window has painted, when it is idle.
class FirstWindowWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && qobject_cast<QMainWindow*>(static_cast<QWidget*>(watched)->window())) {
            QCoreApplication::instance()->removeEventFilter(this);
            deleteLater();
            QTimer::singleShot(0, QCoreApplication::instance(), [] { ReportView::prepareSparePage(); });
        }
        return false;
    }
};

void watchForTheFirstWindow()
{
    // Processes that cannot show report pages, as most test programs, start no renderer.
    if (!ReportViewDataProviderProtocol::isSchemeRegistered())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QCoreApplication::instance()->installEventFilter(new FirstWindowWatcher(QCoreApplication::instance()));
    });
}
Q_COREAPP_STARTUP_FUNCTION(watchForTheFirstWindow)

const bool defaultFactoryInstalled = [] {
    ReportViewInterface::setDefaultFactory(
        [](QWidget* parent) -> ReportViewInterface* { return new ReportView(QPageLayout(), parent); });
    return true;
}();

} // namespace

ReportView::ReportView(const QPageLayout& pageLayout, QWidget* parent)
    : QWidget(parent), m_pageLayout(pageLayout)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    // The program's one report profile: views share its renderer, and its scheme handler serves each
    // page from that page's own provider.
    ++theLivingViews;
    m_page = takeSparePage();
    if (!m_page)
        m_page = new ReportPage(ReportViewDataProviderProtocol::sharedProfile());
    ReportViewDataProviderProtocol::applyReportPageSettings(m_page);
    if (auto* page = dynamic_cast<ReportPage*>(m_page))
        page->setView(this);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("reportScrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidgetResizable(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_paperView = new QWidget;
    m_paperView->setObjectName(QStringLiteral("reportPaper"));
    m_paperView->installEventFilter(this);
    m_scrollView->setWidget(m_paperView);
    // Clear around the paper, as the view itself is (the scroll view would fill it).
    m_paperView->setAutoFillBackground(false);
    m_scrollView->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);
    m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    m_webView = new QWebEngineView(m_paperView);
    m_webView->setPage(m_page);
    m_webView->setGeometry(30, 30, 1, 1);
    connect(m_page, &QWebEnginePage::contentsSizeChanged, this, [this] {
        if (!m_loading)
            m_measuring = false;
        alignWebView();
    });
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    m_webView->hide();
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) { pageLoadFinished(); });
    alignWebView();
}

void ReportView::prepareSparePage()
{
    // A report restored with the window has started the engine already; a spare would only sit there.
    if (theSparePage || theLivingViews > 0 || !ReportViewDataProviderProtocol::isSchemeRegistered()
        || !WebEngineStartCheck::reasonItCannotStart().isEmpty())
        return;
    // The empty page is loaded from the address its reports will have, so that the first report is
    // a load within the same site and keeps the renderer.
    QWebEngineProfile* profile = ReportViewDataProviderProtocol::sharedProfile();
    // An unused spare goes before the profile does (routines run last added first).
    static const bool cleanUpAdded = [] {
        qAddPostRoutine([] { delete theSparePage.data(); });
        return true;
    }();
    (void)cleanUpAdded;
    auto* page = new ReportPage(profile, QCoreApplication::instance());
    theSparePage = page;
    theSpareIsReady = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page](bool) {
        if (theSparePage == page)
            theSpareIsReady = true;
    });
    ReportViewDataProviderProtocol::showReportPage(page, QString(), nullptr);
}

bool ReportView::hasReadySparePage()
{
    return theSparePage && theSpareIsReady;
}

ReportView::~ReportView()
{
    --theLivingViews;
    // The view goes before its page; the page's content and token go with it.
    delete m_webView;
    m_webView = nullptr;
    delete m_page;
    m_page = nullptr;
}

ReportViewDataProviderPtr ReportView::providerWithPDFEntriesAsPNG(const ReportViewDataProviderPtr& provider)
{
    if (!provider)
        return provider;
    QMap<QString, QByteArray> entries = provider->dataObjects();
    bool changed = false;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().startsWith("%PDF"))
            continue;
        QBuffer buffer(&it.value());
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QByteArray png;
        if (document.status() == QPdfDocument::Status::Ready && document.pageCount() > 0) {
            const QSizeF points = document.pagePointSize(0);
            const QImage image = document.render(0, (points * 2).toSize());
            png = ReportViewDataProvider::dataForPlattformImage(image);
        }
        // A PDF the engine cannot show is answered with nothing rather than with bytes it would drop.
        it.value() = png;
        changed = true;
    }
    if (!changed)
        return provider;
    auto converted = std::make_shared<ReportViewDataProvider>(entries);
    for (auto it = provider->screenCopies().constBegin(); it != provider->screenCopies().constEnd(); ++it)
        converted->setScreenCopy(it.key(), it.value());
    return converted;
}

void ReportView::setHTMLString(const QString& html, ReportViewDataProviderPtr provider)
{
    m_dataProvider = std::move(provider);
    m_displayDataProvider = providerWithPDFEntriesAsPNG(m_dataProvider);
    m_hasValidHTMLString = !html.isEmpty();
    m_htmlString = html;
    m_loading = true;
    ++m_layoutGeneration;
    m_overflowRetries = 0;
    m_widenTo = 0;
    // A new report is measured at the visible width again, and from no height: the engine makes a
    // page at least as tall as its view.
    m_measuring = true;
    m_webView->resize(std::max(1, m_scrollView->width() - 76), 1);
    // The screen may show smaller copies of pictures; printing and saving keep the full ones.
    ReportViewDataProviderProtocol::showReportPage(m_page, m_hasValidHTMLString ? kDocumentTypeLine + html : QString(),
                                                   ReportViewDataProvider::providerForScreen(m_displayDataProvider,
                                                                                             devicePixelRatioF()));
    m_webView->setVisible(m_hasValidHTMLString);
    update();
}

void ReportView::pageLoadFinished()
{
    m_loading = false;
    applyEditingState();
    // Reads asked for while loading see the new page.
    const QList<HTMLResult> reads = std::exchange(m_pendingReads, {});
    for (const HTMLResult& read : reads)
        htmlString(read);
    alignWebView();
    endMeasuringSoon();
    Q_EMIT reportLoaded();
}

void ReportView::applyEditingState()
{
    m_page->runJavaScript(m_userEditable ? kEditableScript : kReadOnlyScript, QWebEngineScript::ApplicationWorld);
}

void ReportView::htmlString(HTMLResult result)
{
    if (!result)
        return;
    if (m_loading) {
        m_pendingReads.append(std::move(result));
        return;
    }
    if (!m_hasValidHTMLString) {
        QMetaObject::invokeMethod(this, [result] { result(QString()); }, Qt::QueuedConnection);
        return;
    }
    m_page->runJavaScript(kReadScript, QWebEngineScript::ApplicationWorld,
                          [result](const QVariant& value) { result(value.toString()); });
}

void ReportView::setUserEditable(bool editable)
{
    if (m_userEditable == editable)
        return;
    m_userEditable = editable;
    if (!m_loading)
        applyEditingState();
}

void ReportView::htmlStringForPrinting(HTMLResult result)
{
    if (!result)
        return;
    // Read-only, the page is the one given; an editor's page is read back with the user's edits.
    if (m_userEditable) {
        htmlStringWithEmbeddedPictures(std::move(result));
        return;
    }
    result(m_hasValidHTMLString ? BaseReportGenerator::embeddImagesAsBase64InHTML(
                                      m_htmlString, m_displayDataProvider ? *m_displayDataProvider : ReportViewDataProvider())
                                : QString());
}

void ReportView::print(std::shared_ptr<QPrinter> printer, std::function<void(bool ok)> finished)
{
    if (!printer || !m_hasValidHTMLString) {
        ReportPanesSupport::showError(window(), ReportPanesSupport::appString(QStringLiteral("_ReportView_PrintFailed")),
                                      ReportPanesSupport::appString(QStringLiteral("_ReportPrintJob_NothingToPrint")));
        if (finished)
            finished(false);
        return;
    }
    const QString title = reportTitle().isEmpty() ? printer->docName() : reportTitle();
    printer->setDocName(title);
    ReportPrintJob* job = ReportPrintJob::startPrinting(
        std::move(printer), title, window(), [finished = std::move(finished)](ReportPrintJob::Outcome outcome, const QByteArray&) {
            if (finished)
                finished(outcome == ReportPrintJob::Outcome::Done);
        });
    job->failIfGoneBeforeHTML(this);
    QPointer<ReportPrintJob> guard(job);
    htmlStringForPrinting([guard](const QString& html) {
        if (guard)
            guard->setHTMLString(html);
    });
}

void ReportView::execCommand(const QString& command, const QString& value)
{
    if (!m_userEditable || m_loading)
        return;
    m_page->runJavaScript(QStringLiteral("document.execCommand(%1,false,%2)").arg(jsString(command), jsString(value)),
                          QWebEngineScript::ApplicationWorld);
}

void ReportView::setSelectionFont(const QFont& font)
{
    if (!m_userEditable || m_loading)
        return;
    // The engine's own font commands know only a family and seven sizes: the selection is marked
    // with size 7 and the new marks become spans that carry the whole font. Marks the page had before
    // stay as they are.
    static const QString script = QStringLiteral(
        "(function(family,size,weight,italic){"
        "var sel=window.getSelection();if(!sel||sel.rangeCount===0||sel.isCollapsed)return 0;"
        "var before=new Set(document.querySelectorAll('font[size=\"7\"]'));"
        "document.execCommand('styleWithCSS',false,false);"
        "document.execCommand('fontSize',false,'7');"
        "var made=Array.from(document.querySelectorAll('font[size=\"7\"]')).filter(function(e){return !before.has(e);});"
        "made.forEach(function(e){var span=document.createElement('span');"
        "span.style.fontFamily=family;span.style.fontSize=size;span.style.fontWeight=weight;"
        "span.style.fontStyle=italic?'italic':'normal';"
        "while(e.firstChild)span.appendChild(e.firstChild);e.parentNode.replaceChild(span,e);});"
        "return made.length;})(%1,%2,%3,%4)");
    const QString size = font.pointSizeF() > 0 ? QString::number(font.pointSizeF()) + QStringLiteral("pt")
                                               : QString::number(font.pixelSize()) + QStringLiteral("px");
    m_page->runJavaScript(script.arg(jsString(font.family()), jsString(size), jsString(QString::number(font.weight())),
                                     font.italic() ? QStringLiteral("true") : QStringLiteral("false")),
                          QWebEngineScript::ApplicationWorld);
}

void ReportView::visibleWidthChanged()
{
    // The report is measured again at the visible width; one wider than that widens the paper after.
    const int width = std::max(1, m_scrollView->width() - 76);
    if (m_webView->width() != width) {
        // Until the engine has laid the report out at the new width, its size is the old one's.
        m_measuring = true;
        ++m_layoutGeneration;
        m_overflowRetries = 0;
        m_widenTo = 0;
        m_webView->resize(width, m_webView->height());
        endMeasuringSoon();
    }
    alignWebView();
}

void ReportView::endMeasuringSoon()
{
    // The engine tells a new size when it has one; a report whose size stayed the same tells nothing.
    QTimer::singleShot(400, this, [this] {
        if (m_loading)
            return;
        m_measuring = false;
        alignWebView();
    });
}

void ReportView::confirmOverflow()
{
    if (m_confirmingOverflow)
        return;
    m_confirmingOverflow = true;
    const int width = m_webView->width();
    const quint64 generation = m_layoutGeneration;
    static const QString script = QStringLiteral(
        "(function(){var e=document.documentElement;return [e?e.scrollWidth:0,window.innerWidth];})()");
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self = QPointer<ReportView>(this), width,
                                                                        generation](const QVariant& value) {
        if (!self)
            return;
        self->m_confirmingOverflow = false;
        if (self->m_loading || generation != self->m_layoutGeneration)
            return;
        const QVariantList sizes = value.toList();
        const int documentWidth = sizes.value(0).toInt();
        const int engineWidth = sizes.value(1).toInt();
        if (engineWidth != width && self->m_overflowRetries < 20) {
            // The engine has not laid the page out at this width yet; a page whose size stays the
            // same then tells nothing, so ask again.
            ++self->m_overflowRetries;
            QTimer::singleShot(100, self, [self] {
                if (self)
                    self->alignWebView();
            });
            return;
        }
        self->m_overflowRetries = 0;
        if (documentWidth > self->m_webView->width()) {
            self->m_widenTo = documentWidth;
            self->alignWebView();
        }
    });
}

void ReportView::alignWebView()
{
    const int visibleWidth = m_scrollView->width();
    const int visibleHeight = m_scrollView->height();
    const QSizeF content = m_page->contentsSize();
    const int documentWidth = int(std::ceil(content.width()));
    const int documentHeight = int(std::ceil(content.height()));
    // Only what overflows the web view's present width widens it: a report that flows into any width
    // takes the visible width. The engine's size can still be the last layout's, at an older width,
    // and a page that flows would then keep that width: the engine confirms the overflow first.
    int webWidth = std::max(visibleWidth - 76, m_webView->width());
    if (m_widenTo > webWidth)
        webWidth = m_widenTo;
    else if (!m_measuring && documentWidth > webWidth)
        confirmOverflow();
    const int total = webWidth + 76;
    // While measuring, the engine's size may still be the last report's: the web view keeps its height.
    const int webHeight = m_measuring ? m_webView->height() : std::clamp(documentHeight, 1, TallestWebView);
    m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, documentHeight > TallestWebView);
    m_webView->setGeometry(30, 30, std::max(1, total - 76), webHeight);
    m_paperView->resize(std::max(1, total - 16), std::max(1, std::max(visibleHeight, webHeight + 76) - 16));
    // The web view stays shown while there is a report: a hidden one lays nothing out.
    if (m_webView->isHidden() == m_hasValidHTMLString)
        m_webView->setVisible(m_hasValidHTMLString);
    m_paperView->update();
    update();
}

bool ReportView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_paperView && event->type() == QEvent::Paint) {
        paintPaper();
        return true;
    }
    if (watched == m_scrollView && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this] { visibleWidthChanged(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

QImage ReportView::paperShadow(const QSize& size)
{
    constexpr int blur = 10;
    // Blurred at a quarter of the size: three box blurs come close to a Gaussian, and a shadow
    // needs no sharpness.
    constexpr int scale = 4;
    const QSize small((size.width() + 2 * blur) / scale + 1, (size.height() + 2 * blur) / scale + 1);
    if (size.isEmpty() || small.width() <= 0 || small.height() <= 0)
        return {};
    QImage mask(small, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.fillRect(QRectF(double(blur) / scale, double(blur) / scale, double(size.width()) / scale,
                                double(size.height()) / scale),
                         QColor(0, 0, 0, 128));
    }
    const int radius = std::max(1, blur / scale / 2);
    const auto boxBlur = [&](bool horizontal) {
        const int lines = horizontal ? small.height() : small.width();
        const int length = horizontal ? small.width() : small.height();
        std::vector<int> line(static_cast<size_t>(length));
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> uchar& {
                return horizontal ? mask.scanLine(l)[i] : mask.scanLine(i)[l];
            };
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = at(i);
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += line[size_t(std::clamp(i, 0, length - 1))];
            for (int i = 0; i < length; ++i) {
                at(i) = uchar(sum / (2 * radius + 1));
                sum += line[size_t(std::clamp(i + radius + 1, 0, length - 1))] - line[size_t(std::clamp(i - radius, 0, length - 1))];
            }
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(true);
        boxBlur(false);
    }
    QImage shadow(size + QSize(2 * blur, 2 * blur), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter painter(&shadow);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QImage black(small, QImage::Format_ARGB32_Premultiplied);
    black.fill(Qt::black);
    {
        QPainter alpha(&black);
        alpha.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        alpha.drawImage(0, 0, mask);
    }
    painter.drawImage(QRectF(0, 0, small.width() * double(scale), small.height() * double(scale)), black);
    return shadow;
}

void ReportView::drawPaperShadow(QPainter& painter, const QRect& paper, QImage& cache)
{
    // A shadow as large as the paper costs as much as the paper is tall, again at every change of
    // its size while a report loads. Away from the corners the blur is the same all along each
    // side: the shadow of a small paper (of the same width and height modulo the blur's grid of
    // 4) is drawn with its sides stretched.
    const auto base = [](int length) { return length <= 200 ? length : 160 + length % 4; };
    const QSize small(base(paper.width()), base(paper.height()));
    if (cache.size() != small + QSize(20, 20))
        cache = paperShadow(small);
    // 3 points right and down of the paper.
    drawStretchedShadow(painter, QRect(paper.topLeft() + QPoint(3 - 10, 3 - 10), paper.size() + QSize(20, 20)), cache);
}

void ReportView::paintPaper()
{
    QPainter painter(m_paperView);
    if (m_webView->isVisible()) {
        const QRect paper = m_webView->geometry().adjusted(-m_innerPageMargins, -m_innerPageMargins,
                                                            m_innerPageMargins, m_innerPageMargins);
        drawPaperShadow(painter, paper, m_shadow);
        painter.fillRect(paper, Qt::white);
    }
}

void ReportView::setMakingReport(bool making)
{
    if (m_makingReport == making)
        return;
    m_makingReport = making;
    if (!m_hasValidHTMLString)
        repaint();
}

void ReportView::paintEvent(QPaintEvent*)
{
    if (m_hasValidHTMLString || m_makingReport)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawErrorBadge(painter, QRectF(rect()));
}

#include "moc_ReportView.cpp"
