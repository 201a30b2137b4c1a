#pragma once

#include "reportpanes/ReportViewInterface.h"

#include "panes/AsynchronousPrintingView.h"

#include <QList>
#include <QPageLayout>
#include <QWidget>

#include <memory>

class QPainter;
class QScrollArea;
class QWebEnginePage;
class QWebEngineView;

// One HTML report on a sheet of paper: a web view inside a white page with a drop shadow, and the
// not-enough-data badge while the page is empty. All views share the program's report profile, whose
// scheme handler serves each page the pictures of its own view's data provider. Pages run without JavaScript;
// the view reads and edits the DOM from the application's own script world.
//
// The paper lies in a scroll view of its own and grows with the report: as wide as the visible area or
// the report, whichever is wider, and as tall as the report, at least as the visible area. The web
// view sits 30 points inside the paper's edges with 20 points of white around it. Only a report taller
// than a widget can be drawn scrolls inside its web view.
class ReportView : public QWidget, public ReportViewInterface, public AsynchronousPrintingView
{
    Q_OBJECT
public:
    explicit ReportView(const QPageLayout& pageLayout = QPageLayout(), QWidget* parent = nullptr);
    ~ReportView() override;

    QWidget* widget() override { return this; }
    void setHTMLString(const QString& html, ReportViewDataProviderPtr provider) override;
    void setMakingReport(bool making) override;
    void htmlString(HTMLResult result) override;
    [[nodiscard]] ReportViewDataProviderPtr dataProvider() const override { return m_dataProvider; }
    [[nodiscard]] ReportViewDataProviderPtr displayDataProvider() const override { return m_displayDataProvider; }
    [[nodiscard]] bool hasValidHTMLString() const override { return m_hasValidHTMLString; }
    void setUserEditable(bool editable) override;
    [[nodiscard]] bool userEditable() const override { return m_userEditable; }
    void setPageLayout(const QPageLayout& layout) override { m_pageLayout = layout; }
    [[nodiscard]] QPageLayout pageLayout() const override { return m_pageLayout; }
    void htmlStringForPrinting(HTMLResult result) override;
    // The report goes to a print job of its own (a copy of the page): the view may go meanwhile.
    void print(std::shared_ptr<QPrinter> printer, std::function<void(bool ok)> finished) override;
    void printAsynchronously(std::shared_ptr<QPrinter> printer, std::function<void(bool ok)> finished) override
    {
        print(std::move(printer), std::move(finished));
    }
    [[nodiscard]] QString printTitle() const override { return reportTitle(); }
    void execCommand(const QString& command, const QString& value = {}) override;
    void setSelectionFont(const QFont& font) override;

    [[nodiscard]] QWebEngineView* webView() const { return m_webView; }
    [[nodiscard]] QWebEnginePage* page() const { return m_page; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] int innerPageMargins() const { return m_innerPageMargins; }
    // The scroll view around the paper, and the paper (the widget the web view lies on).
    [[nodiscard]] QScrollArea* scrollView() const { return m_scrollView; }
    [[nodiscard]] QWidget* paperView() const { return m_paperView; }
    // The tallest web view drawn whole; a taller report scrolls inside it.
    static constexpr int TallestWebView = 8000;

    // The drop shadow of a paper of `size`: black at half opacity, blurred by 10 points; the picture
    // is larger than the paper by the blur on every side.
    [[nodiscard]] static QImage paperShadow(const QSize& size);
    // Draws the shadow of `paper`; `cache` keeps what it can reuse for the next paper of that size.
    static void drawPaperShadow(QPainter& painter, const QRect& paper, QImage& cache);

    // A report page whose renderer is started before any report is chosen: the program makes one when
    // its first main window has painted, and the first report view takes it. Nothing when a report
    // view is there already, the web engine cannot start here or report pages are not set up in this
    // process.
    static void prepareSparePage();
    [[nodiscard]] static bool hasReadySparePage();

    // A copy of `provider` whose PDF entries are PNG pictures of their first page at twice its size.
    [[nodiscard]] static ReportViewDataProviderPtr providerWithPDFEntriesAsPNG(const ReportViewDataProviderPtr& provider);

Q_SIGNALS:
    // The page (or the empty page) has loaded and the editing state is applied.
    void reportLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void alignWebView();
    void visibleWidthChanged();
    void endMeasuringSoon();
    void confirmOverflow();
    void paintPaper();
    void applyEditingState();
    void pageLoadFinished();

    QWebEnginePage* m_page = nullptr;      // owned
    QScrollArea* m_scrollView = nullptr;   // child
    QWidget* m_paperView = nullptr;        // the scroll view's widget
    QWebEngineView* m_webView = nullptr;   // child of the paper
    QImage m_shadow;                       // of the paper's current size
    ReportViewDataProviderPtr m_dataProvider;
    ReportViewDataProviderPtr m_displayDataProvider;
    QPageLayout m_pageLayout;
    QList<HTMLResult> m_pendingReads;
    QString m_htmlString;            // the page as given, without the document type line
    int m_innerPageMargins = 20;
    bool m_userEditable = false;
    bool m_hasValidHTMLString = true;
    bool m_loading = false;
    bool m_makingReport = false;
    bool m_measuring = false;
    bool m_confirmingOverflow = false;
    int m_overflowRetries = 0;
    int m_widenTo = 0;               // a width the engine confirmed the report overflows to
    quint64 m_layoutGeneration = 0;  // a new report or visible width makes older answers stale
};
