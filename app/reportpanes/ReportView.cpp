#include "reportpanes/ReportView.h"

#include "ReportViewDataProviderProtocol.h"

#include "panes/BadgeLayers.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <utility>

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

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && type != NavigationTypeLinkClicked && url == ReportViewDataProviderProtocol::pageURL(this))
            return true;
        if (type == NavigationTypeLinkClicked
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            QDesktopServices::openUrl(url);
        return false;
    }
};

QString jsString(const QString& text)
{
    // A JSON string is a JavaScript string literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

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
    m_page = new ReportPage(ReportViewDataProviderProtocol::sharedProfile());
    ReportViewDataProviderProtocol::applyReportPageSettings(m_page);
    m_webView = new QWebEngineView(this);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    m_webView->hide();
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) { pageLoadFinished(); });
    connect(m_webView, &QWebEngineView::printFinished, this, [this](bool ok) {
        auto finished = std::move(m_printFinished);
        m_printFinished = nullptr;
        std::shared_ptr<QPrinter> printer = std::move(m_printer);
        if (finished)
            finished(ok);
    });
    alignWebView();
}

ReportView::~ReportView()
{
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
    return std::make_shared<ReportViewDataProvider>(entries);
}

void ReportView::setHTMLString(const QString& html, ReportViewDataProviderPtr provider)
{
    m_dataProvider = std::move(provider);
    m_displayDataProvider = providerWithPDFEntriesAsPNG(m_dataProvider);
    m_hasValidHTMLString = !html.isEmpty();
    m_loading = true;
    ReportViewDataProviderProtocol::showReportPage(m_page, m_hasValidHTMLString ? kDocumentTypeLine + html : QString(),
                                                   m_displayDataProvider);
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

void ReportView::print(std::shared_ptr<QPrinter> printer, std::function<void(bool ok)> finished)
{
    // The engine prints one job at a time.
    if (!printer || m_printer || !m_hasValidHTMLString) {
        if (finished)
            finished(false);
        return;
    }
    m_printer = std::move(printer);
    m_printFinished = std::move(finished);
    m_webView->print(m_printer.get());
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

void ReportView::alignWebView()
{
    const QRect inner = rect().adjusted(30, 30, -30, -30);
    m_webView->setGeometry(inner.width() > 0 && inner.height() > 0 ? inner : QRect(30, 30, 1, 1));
}

void ReportView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    alignWebView();
}

void ReportView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_webView->isVisible()) {
        const QRectF paper = QRectF(m_webView->geometry()).adjusted(-m_innerPageMargins, -m_innerPageMargins,
                                                                    m_innerPageMargins, m_innerPageMargins);
        // A soft shadow 3 points right and down: a few widening, fading outlines.
        for (int i = 10; i >= 1; --i) {
            QColor shade(0, 0, 0, int(0.5 * 255 * (11 - i) / 110.0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(paper.translated(3, 3).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), i / 2.0, i / 2.0);
        }
        painter.fillRect(paper, Qt::white);
    }
    if (!m_hasValidHTMLString)
        drawErrorBadge(painter, QRectF(rect()));
}

#include "moc_ReportView.cpp"
