#pragma once

#include "reports/ReportViewDataProvider.h"

#include <QFont>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QUrl;
class QWidget;

// What report panes and the report editor ask of the view that shows a report page. The page lives in
// a web engine, so reading it back is asynchronous: htmlString answers through a callback on the main
// thread, after the call returned.
class ReportViewInterface
{
public:
    using HTMLResult = std::function<void(const QString& html)>;

    virtual ~ReportViewInterface() = default;

    [[nodiscard]] virtual QWidget* widget() = 0;

    // Replaces page and provider. An empty page shows the not-enough-data badge; the provider is
    // replaced in any case.
    virtual void setHTMLString(const QString& html, ReportViewDataProviderPtr provider) = 0;
    // The page as the DOM holds it now (edits included), without a document type line.
    virtual void htmlString(HTMLResult result) = 0;
    [[nodiscard]] virtual ReportViewDataProviderPtr dataProvider() const = 0;
    // The provider whose entries the page's images are served from: the data provider with its PDF
    // entries drawn as PNG (the engine shows no PDF in an image).
    [[nodiscard]] virtual ReportViewDataProviderPtr displayDataProvider() const { return dataProvider(); }
    [[nodiscard]] virtual bool hasValidHTMLString() const = 0;

    virtual void setUserEditable(bool editable) = 0;
    [[nodiscard]] virtual bool userEditable() const = 0;
    // The document's page setup (kept for printing; the screen layout does not follow it).
    virtual void setPageLayout(const QPageLayout& layout) = 0;
    [[nodiscard]] virtual QPageLayout pageLayout() const = 0;

    // Prints the page into `printer`, which is kept until `finished` has been called. The view tells
    // the user of a failure itself; `finished` says whether the report was printed.
    virtual void print(std::shared_ptr<QPrinter> printer, std::function<void(bool ok)> finished) = 0;
    // While a new page is made (the main thread is busy meanwhile), the not-enough-data badge of the
    // page before is not shown; the view paints at once.
    virtual void setMakingReport(bool making) { (void)making; }

    // Followed when the user clicks a chart link of the page (ReportViewDataProvider::ChartLinkScheme).
    void setChartLinkHandler(std::function<void(const QUrl& link)> handler) { m_chartLinkHandler = std::move(handler); }
    void chartLinkClicked(const QUrl& link) const
    {
        if (m_chartLinkHandler)
            m_chartLinkHandler(link);
    }

    // What the report is called (the pane's name for it): the title of its print and of its progress.
    void setReportTitle(const QString& title) { m_reportTitle = title; }
    [[nodiscard]] QString reportTitle() const { return m_reportTitle; }
    // An editing command on the selection ("bold", "foreColor" with "#ff0000", "fontName" ...);
    // nothing while the view is read-only.
    virtual void execCommand(const QString& command, const QString& value = {}) = 0;
    // Gives the selected text the whole font: family, size, weight and style. Nothing while the
    // view is read-only or nothing is selected.
    virtual void setSelectionFont(const QFont& font) = 0;

    // The page with every report picture inline: what HTML export and PDF generation use.
    void htmlStringWithEmbeddedPictures(HTMLResult result);
    // The same for printing and PDF: a view that nobody can edit may answer from the page it was given,
    // at once, instead of reading a long page back from the engine.
    virtual void htmlStringForPrinting(HTMLResult result) { htmlStringWithEmbeddedPictures(std::move(result)); }
    // Asks for a file (".html") as a sheet on `window` and writes the page there atomically; a failed
    // write is shown. Cancelling writes nothing.
    void saveAsHTML(QWidget* window);

    // How panes make their report view: the web view of the application, or a stand-in in tests.
    using Factory = std::function<ReportViewInterface*(QWidget* parent)>;
    static ReportViewInterface* create(QWidget* parent = nullptr);
    static void setFactory(Factory factory);
    // The web view's own file installs it when the library loads.
    static void setDefaultFactory(Factory factory);

private:
    QString m_reportTitle;
    std::function<void(const QUrl& link)> m_chartLinkHandler;
};
