#include "reportpanes/ReportPrintJob.h"

#include "reportpanes/BaseReportFunctionPaneController.h"
#include "reportpanes/ReportPDFGenerator.h"
#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Format.h"
#include "shell/BackgroundPrintJobs.h"

#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QList<ReportPrintJob*>& jobs()
{
    static QList<ReportPrintJob*> running;
    return running;
}

const bool defaultMakerInstalled = [] {
    BaseReportFunctionPaneController::setDefaultPDFMaker(
        [](const QString& html, const QPageLayout& layout, const QString& title, QWidget* window,
           std::function<void(const QByteArray&)> done) {
            // No PDF rather than an engine that ends the program; the caller says it failed.
            if (!WebEngineStartCheck::reasonItCannotStart().isEmpty()) {
                done({});
                return;
            }
            // A cancelled job drops `done` unanswered: the user asked for nothing more.
            ReportPrintJob* job = ReportPrintJob::startMakingPDF(
                layout, title, window, [done](ReportPrintJob::Outcome outcome, const QByteArray& data) {
                    if (outcome != ReportPrintJob::Outcome::Cancelled)
                        done(outcome == ReportPrintJob::Outcome::Done ? data : QByteArray());
                });
            job->setHTMLString(html);
        });
    return true;
}();

bool g_drawFilesLikePrinters = false;

QString appString(const char* key)
{
    return ReportPanesSupport::appString(QString::fromLatin1(key));
}

// A strip of this many pixel rows at a time keeps a page at 600 dpi to some 20 MB.
constexpr int StripHeight = 1024;

} // namespace

ReportPrintJob* ReportPrintJob::startPrinting(std::shared_ptr<QPrinter> printer, const QString& title, QWidget* window,
                                              Finished finished)
{
    auto* job = new ReportPrintJob(Mode::Print, printer ? printer->pageLayout() : QPageLayout(), title, window,
                                   std::move(finished));
    job->m_printer = std::move(printer);
    if (job->m_printer && job->m_printer->printRange() == QPrinter::PageRange)
        job->m_ranges = job->m_printer->pageRanges();
    return job;
}

ReportPrintJob* ReportPrintJob::startMakingPDF(const QPageLayout& layout, const QString& title, QWidget* window,
                                               Finished finished)
{
    return new ReportPrintJob(Mode::MakePDF, layout, title, window, std::move(finished));
}

ReportPrintJob::ReportPrintJob(Mode mode, const QPageLayout& layout, const QString& title, QWidget* window,
                               Finished finished)
    : m_mode(mode), m_layout(layout), m_title(title), m_window(window), m_finished(std::move(finished))
{
    jobs().append(this);
    QPointer<ReportPrintJob> self(this);
    BackgroundPrintJobs::shared().add(this, title, [self] {
        if (self)
            self->cancel();
    });
    showProgress(window);
}

ReportPrintJob::~ReportPrintJob()
{
    jobs().removeAll(this);
    // Gone before its end (the program quits): nothing is drawn or written any more.
    m_ended = true;
    abortPrinter();
    delete m_generator.data();
    delete m_progress.data();
}

QProgressDialog* ReportPrintJob::progressDialog() const
{
    return m_progress.data();
}

QList<ReportPrintJob*> ReportPrintJob::runningJobs()
{
    return jobs();
}

void ReportPrintJob::setDrawFilesLikePrintersForTesting(bool draw)
{
    g_drawFilesLikePrinters = draw;
}

bool ReportPrintJob::printsToPDFFile() const
{
    return !g_drawFilesLikePrinters && m_printer && m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty();
}

int ReportPrintJob::renderResolution(const QPrinter& printer)
{
    int finest = 0;
    for (int dpi : printer.supportedResolutions())
        if (dpi <= 600 && dpi > finest)
            finest = dpi;
    return finest >= 150 ? finest : 300;
}

void ReportPrintJob::showProgress(QWidget* window)
{
    // A tool window of the window the print started in: it stays above that window, takes nothing
    // from it (its menu's keys, Ctrl+W and Ctrl+Q, keep working while the progress is in front) and
    // is not shown active. Should that window close, the progress becomes a window of its own, since
    // the print outlives it (see keepProgressWhenWindowCloses).
    QWidget* owner = window ? window->window() : nullptr;
    if (owner && !owner->isVisible())
        owner = nullptr;
    auto* progress = new QProgressDialog(owner, owner ? Qt::Tool : Qt::Dialog);
    progress->setObjectName(QStringLiteral("reportPrintProgress"));
    progress->setWindowModality(Qt::NonModal);
    progress->setAttribute(Qt::WA_ShowWithoutActivating);
    progress->setWindowTitle(appString(m_mode == Mode::MakePDF ? "_ReportPrintJob_MakingPDFTitle" : "_ReportPrintJob_PrintingTitle"));
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setMinimumWidth(380);
    progress->setRange(0, 0);
    progress->setCancelButtonText(ReportPanesSupport::appString(QStringLiteral("_ReportPrintJob_Cancel")));
    connect(progress, &QProgressDialog::canceled, this, &ReportPrintJob::cancel);
    m_progress = progress;
    setStage(appString("_ReportPrintJob_LayingOut"));
    progress->adjustSize();
    if (owner) {
        const QRect frame = owner->frameGeometry();
        progress->move(frame.center() - QPoint(progress->width() / 2, progress->height() / 2));
        owner->installEventFilter(this);
    }
    progress->show();
}

bool ReportPrintJob::eventFilter(QObject* watched, QEvent* event)
{
    // Closed or hidden by the program; a spontaneous hide is the window being minimised.
    if (m_progress && watched == m_progress->parentWidget() && event->type() == QEvent::Hide && !event->spontaneous())
        keepProgressWhenWindowCloses();
    return QObject::eventFilter(watched, event);
}

void ReportPrintJob::keepProgressWhenWindowCloses()
{
    QWidget* owner = m_progress->parentWidget();
    if (!owner || m_ended)
        return;
    owner->removeEventFilter(this);
    const QPoint at = m_progress->pos();
    // A window of its own now, one that counts as open: the program ends after it, not before, when
    // the user closed the last database window.
    m_progress->setParent(nullptr, Qt::Dialog);
    m_progress->setAttribute(Qt::WA_QuitOnClose, true);
    m_progress->move(at);
    m_progress->show();
}

void ReportPrintJob::setStage(const QString& text, int done, int total)
{
    if (!m_progress)
        return;
    const QString headline = Format::stringWithFormat(
        appString(m_mode == Mode::MakePDF ? "_ReportPrintJob_MakingPDFHeadline" : "_ReportPrintJob_PrintingHeadline"), m_title);
    m_progress->setLabelText(headline + QLatin1Char('\n') + text);
    if (total > 0) {
        m_progress->setRange(0, total);
        m_progress->setValue(std::clamp(done, 0, total));
    } else {
        m_progress->setRange(0, 0);
    }
}

void ReportPrintJob::failIfGoneBeforeHTML(QObject* source)
{
    if (!source)
        return;
    connect(source, &QObject::destroyed, this, [this] {
        if (!m_hasHTML)
            end(Outcome::Failed, {}, appString("_ReportPrintJob_ReportClosed"));
    });
}

void ReportPrintJob::setHTMLString(const QString& html)
{
    if (m_ended || m_hasHTML)
        return;
    m_hasHTML = true;
    if (html.isEmpty()) {
        end(Outcome::Failed, {}, appString("_ReportPrintJob_NothingToPrint"));
        return;
    }
    if (m_mode == Mode::Print && !m_printer) {
        end(Outcome::Failed);
        return;
    }
    auto* generator = new ReportPDFGenerator(html, m_layout);
    generator->setPageRanges(m_ranges);
    m_generator = generator;
    QPointer<ReportPrintJob> self(this);
    generator->startGeneratingPDFWithDelegate([self](const QByteArray& data) {
        if (self)
            self->pdfMade(data);
    });
}

void ReportPrintJob::pdfMade(const QByteArray& data)
{
    // The generator deletes itself after this.
    m_generator = nullptr;
    if (m_ended)
        return;
    if (data.isEmpty()) {
        end(Outcome::Failed);
        return;
    }
    if (m_mode == Mode::MakePDF) {
        end(Outcome::Done, data);
        return;
    }
    if (printsToPDFFile()) {
        // The engine's PDF is the file: text stays text. Written whole or not at all.
        setStage(appString("_ReportPrintJob_WritingFile"));
        if (const auto failure = AtomicFileWriter::writeFile(m_printer->outputFileName(), data)) {
            end(Outcome::Failed, {}, failure->localizedDescription());
            return;
        }
        end(Outcome::Done, data);
        return;
    }
    startDrawingPages(data);
}

void ReportPrintJob::startDrawingPages(const QByteArray& data)
{
    m_pdfData = data;
    m_pdfBuffer = std::make_unique<QBuffer>(&m_pdfData);
    m_pdfBuffer->open(QIODevice::ReadOnly);
    m_document = std::make_unique<QPdfDocument>();
    m_document->load(m_pdfBuffer.get());
    if (m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() <= 0) {
        end(Outcome::Failed);
        return;
    }
    // The engine's pages are whole sheets, margins included.
    m_printer->setFullPage(true);
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        m_painter.reset();
        end(Outcome::Failed);
        return;
    }
    m_nextPage = 0;
    setStage(Format::stringWithFormat(appString("_ReportPrintJob_PrintingPage"), 1, m_document->pageCount()), 0,
             m_document->pageCount());
    // One page each turn of the event loop: the window stays alive and Cancel is heard between pages.
    QTimer::singleShot(0, this, &ReportPrintJob::drawNextPage);
}

void ReportPrintJob::drawNextPage()
{
    if (m_ended || !m_painter)
        return;
    const int pages = m_document->pageCount();
    if (m_nextPage > 0 && !m_printer->newPage()) {
        end(Outcome::Failed);
        return;
    }
    const QRectF paper(QPointF(0, 0), m_printer->paperRect(QPrinter::DevicePixel).size());
    drawPage(*m_document, m_nextPage, *m_painter, paper, renderResolution(*m_printer));
    ++m_nextPage;
    setStage(Format::stringWithFormat(appString("_ReportPrintJob_PrintingPage"), std::min(m_nextPage + 1, pages), pages),
             m_nextPage, pages);
    if (m_nextPage < pages) {
        QTimer::singleShot(0, this, &ReportPrintJob::drawNextPage);
        return;
    }
    const bool ok = m_painter->end();
    m_painter.reset();
    end(ok ? Outcome::Done : Outcome::Failed, m_pdfData);
}

void ReportPrintJob::drawPage(QPdfDocument& document, int page, QPainter& painter, const QRectF& paper, int dpi)
{
    const QSizeF points = document.pagePointSize(page);
    if (points.isEmpty() || paper.isEmpty())
        return;
    const QSize pixels(std::max(1, int(std::lround(points.width() * dpi / 72.0))),
                       std::max(1, int(std::lround(points.height() * dpi / 72.0))));
    const double scaleX = paper.width() / pixels.width();
    const double scaleY = paper.height() / pixels.height();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int top = 0; top < pixels.height(); top += StripHeight) {
        const int height = std::min(StripHeight, pixels.height() - top);
        QPdfDocumentRenderOptions options;
        options.setScaledSize(pixels);
        options.setScaledClipRect(QRect(0, top, pixels.width(), height));
        const QImage strip = document.render(page, QSize(pixels.width(), height), options);
        // The engine leaves the paper transparent; a printer wants it white, without a mask.
        QImage flat(strip.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        {
            QPainter onWhite(&flat);
            onWhite.drawImage(0, 0, strip);
        }
        painter.drawImage(QRectF(paper.left(), paper.top() + top * scaleY, pixels.width() * scaleX, height * scaleY), flat);
    }
    painter.restore();
}

void ReportPrintJob::abortPrinter()
{
    if (!m_painter || !m_painter->isActive())
        return;
    // Nothing half-printed reaches the printer.
    m_printer->abort();
    m_painter->end();
    // A printer that prints into a file cannot abort: it finishes the pages drawn so far as if whole.
    if (const QString file = m_printer->outputFileName(); !file.isEmpty())
        QFile::remove(file);
}

void ReportPrintJob::cancel()
{
    end(Outcome::Cancelled);
}

void ReportPrintJob::end(Outcome outcome, const QByteArray& data, const QString& detail)
{
    if (m_ended)
        return;
    m_ended = true;
    abortPrinter();
    m_painter.reset();
    // Nothing is drawn any more: the document goes before the data it reads.
    m_document.reset();
    m_pdfBuffer.reset();
    delete m_generator.data();
    // This may run inside the dialog's own Cancel: it goes once that is over.
    // Closed, not only hidden: when it was the last window (the user closed the database's meanwhile),
    // the program ends as after any last window.
    if (m_progress) {
        disconnect(m_progress, nullptr, this, nullptr);
        m_progress->close();
        m_progress->deleteLater();
    }
    if (outcome == Outcome::Failed && m_mode == Mode::Print)
        ReportPanesSupport::showError(m_window, appString("_ReportView_PrintFailed"), detail);
    if (Finished finished = std::exchange(m_finished, nullptr))
        finished(outcome, data);
    deleteLater();
}

#include "moc_ReportPrintJob.cpp"
