#pragma once

#include <QByteArray>
#include <QObject>
#include <QPageLayout>
#include <QPageRanges>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QBuffer;
class QPainter;
class QPdfDocument;
class QPrinter;
class QProgressDialog;
class QWidget;
class ReportPDFGenerator;

// One report on its way to a printer, to a PDF file, or to the PDF button's save panel. The job keeps
// its own copy of the page (pictures inline), its own off-screen page and its own printer, so switching
// panes, closing the window or quitting cannot take anything away from under it: it runs to its end or
// is cancelled, and the pages are drawn on the main thread only. Its progress window, with Cancel, shows
// as soon as the job exists; a failure is told to the user; the job deletes itself when it ends.
//
// A PDF file gets the engine's own PDF (text stays text, pictures keep their size); a printer gets each
// page drawn at the printer's resolution.
class ReportPrintJob : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Done, Cancelled, Failed };
    // Called once, when the job ends; `pdfData` is the PDF of a job that made one.
    using Finished = std::function<void(Outcome outcome, const QByteArray& pdfData)>;

    // Prints into `printer` (page layout, page ranges and output file as the print dialog left them).
    static ReportPrintJob* startPrinting(std::shared_ptr<QPrinter> printer, const QString& title, QWidget* window,
                                         Finished finished = {});
    // Makes the PDF only and hands it to `finished`; a failure is left to the caller to tell.
    static ReportPrintJob* startMakingPDF(const QPageLayout& layout, const QString& title, QWidget* window, Finished finished);

    // The page to print, every picture inline. Until it arrives the job waits with its progress shown;
    // an empty page fails.
    void setHTMLString(const QString& html);
    // Ends the job as failed unless its page has arrived by the time `source` is destroyed.
    void failIfGoneBeforeHTML(QObject* source);

    void cancel();

    [[nodiscard]] QProgressDialog* progressDialog() const;
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] bool printsToPDFFile() const;
    // The dots per inch a printer's pages are drawn at: its own finest resolution up to 600, 300 when
    // it tells none.
    [[nodiscard]] static int renderResolution(const QPrinter& printer);
    // Draws page `page` of `document` on the whole paper of `painter`'s printer, at `dpi`, in strips
    // (a page at 600 dpi is 140 MB in one piece).
    static void drawPage(QPdfDocument& document, int page, QPainter& painter, const QRectF& paper, int dpi);

    [[nodiscard]] static QList<ReportPrintJob*> runningJobs();
    // Tests without a printer: a PDF file is drawn page by page, as for a printer.
    static void setDrawFilesLikePrintersForTesting(bool draw);

private:
    enum class Mode { Print, MakePDF };
    ReportPrintJob(Mode mode, const QPageLayout& layout, const QString& title, QWidget* window, Finished finished);
    ~ReportPrintJob() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showProgress(QWidget* window);
    void keepProgressWhenWindowCloses();
    void setStage(const QString& text, int done = -1, int total = -1);
    void pdfMade(const QByteArray& data);
    void startDrawingPages(const QByteArray& data);
    void drawNextPage();
    void end(Outcome outcome, const QByteArray& data = {}, const QString& detail = {});
    void abortPrinter();

    const Mode m_mode;
    QPageLayout m_layout;
    QPageRanges m_ranges;
    QString m_title;
    QPointer<QWidget> m_window;
    Finished m_finished;
    std::shared_ptr<QPrinter> m_printer;
    QPointer<QProgressDialog> m_progress;       // owned
    QPointer<ReportPDFGenerator> m_generator;   // owned while it runs
    // The document reads its pages from the buffer, which reads the data: declared in that order, so
    // that they go in the reverse one.
    QByteArray m_pdfData;
    std::unique_ptr<QBuffer> m_pdfBuffer;
    std::unique_ptr<QPdfDocument> m_document;
    std::unique_ptr<QPainter> m_painter;
    int m_nextPage = 0;
    bool m_hasHTML = false;
    bool m_ended = false;
};
