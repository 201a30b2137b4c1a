/*
 * Runs a window in which the user edits a report's HTML, and stores the result in a SavedReport
 * record. Edits live only in the report view until Save; the record is kept as a context and an
 * object ID and looked up again at each use. Closing the window opens a save sheet, and its answer
 * arrives as saveChanges or discardChanges, which both end in closeWindowForGood. A closing
 * document takes the same path through closeForDocument, but waits for the outcome.
 */
#include "reportpanes/ReportEditorWindowController.h"

#include "reportpanes/ReportPanesSupport.h"

#include "panes/AppImages.h"
#include "shell/MyDocument.h"

#include "model/SavedReport.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QColorDialog>
#include <QFontDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QToolBar>

// The document becomes the QObject parent and so owns the editor. savedReport may be null; a
// record is then made at the first Save.
ReportEditorWindowController::ReportEditorWindowController(const QString& htmlString, SavedReport* savedReport,
                                                           MyDocument* document)
    : QObject(document), m_document(document)
{
    if (savedReport) {
        m_context = savedReport->managedObjectContext();
        // The ID is kept and not the pointer, as the record may be deleted while the editor is
        // open.
        m_savedReportID = savedReport->objectID();
    }
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("ReportEditor"));
    m_window->resize(800, 900);
    // Lets eventFilter catch the user's attempt to close the window.
    m_window->installEventFilter(this);

    m_reportView = ReportViewInterface::create(m_window.get());
    m_reportView->setUserEditable(true);
    // Stays null when there is no saved report, and is handed to the view that way.
    ReportViewDataProviderPtr provider;
    if (savedReport)
        provider = ReportViewDataProvider::providerFromData(savedReport->value(QStringLiteral("dataProviderData")).toByteArray());
    m_reportView->setHTMLString(htmlString, provider);
    if (m_document)
        m_reportView->setPageLayout(m_document->pageLayout());
    m_window->setCentralWidget(m_reportView->widget());

    auto* toolbar = m_window->addToolBar(QStringLiteral("ReportEditorWindowToolbar"));
    toolbar->setObjectName(QStringLiteral("ReportEditorWindowToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Ties a toolbar button to a member function. The label is a key for appString, while the
    // identifier becomes the action's object name.
    auto add = [this, toolbar](const char* identifier, const char* image, const char* label, void (ReportEditorWindowController::*action)()) {
        QAction* item = toolbar->addAction(AppImages::iconNamed(QString::fromLatin1(image)),
                                           ReportPanesSupport::appString(QString::fromLatin1(label)));
        item->setObjectName(QString::fromLatin1(identifier));
        connect(item, &QAction::triggered, this, action);
    };
    // An expanding gap. The two used below split the buttons into a left, a middle and a right
    // group.
    auto space = [toolbar] {
        auto* spacer = new QWidget;
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbar->addWidget(spacer);
    };
    add("OpenFontPanel", "ToolbarInsertText.png", "_ReportEditorToolbar_OpenFontPanel", &ReportEditorWindowController::openFontPanel);
    add("OpenColorPanel", "ToolbarColor.png", "_ReportEditorToolbar_OpenColorPanel", &ReportEditorWindowController::openColorPanel);
    space();
    add("SaveAsHTML", "ToolbarSaveAsHTML.png", "_ReportEditorToolbar_SaveAsHTML", &ReportEditorWindowController::saveAsHTML);
    space();
    add("Print", "ToolbarPrint.png", "_ReportEditorToolbar_Print", &ReportEditorWindowController::print);

    m_printInfoToken = NotificationCenter::defaultCenter().addObserver(QStringLiteral("PrintInfoChanged"), nullptr,
                                                                       [this](const Notification&) { printInfoChanged(); });
    windowTitleChanged();
    // The document asks this before it closes. An editor that is already gone answers true and
    // does not hold the document back.
    if (m_document)
        m_document->addCloseGuard(this, [self = QPointer<ReportEditorWindowController>(this)] { return !self || self->closeForDocument(); });
}

ReportEditorWindowController::~ReportEditorWindowController()
{
    // The sheet may outlive the editor and must not call a destroyed delegate.
    if (m_saveSheet)
        m_saveSheet->setDelegate(nullptr);
    // A record made for this editor holds nothing until Save: it does not outlive the editor.
    if (m_deletesSavedChartIfDiscarded && !m_saved)
        if (SavedReport* report = savedReport())
            report->managedObjectContext()->deleteObject(report);
    // Deleted while m_window, their parent, still exists; they leave its list of children, so it
    // does not delete them a second time.
    delete m_fontPanel.data();
    delete m_colorPanel.data();
}

// A null object or one of another class becomes a null report, and the editor starts without a
// record. The caller does not own the result: the editor deletes itself after its window closes.
ReportEditorWindowController* ReportEditorWindowController::openEditor(MyDocument* document, const QString& html,
                                                                       ManagedObject* savedReport)
{
    auto* editor = new ReportEditorWindowController(html, dynamic_cast<SavedReport*>(savedReport), document);
    editor->showWindow();
    return editor;
}

// Null when there was no record, when the context no longer has it registered, or when it has been
// deleted. Callers must check on each call and not hold on to the result.
SavedReport* ReportEditorWindowController::savedReport() const
{
    if (!m_context || m_savedReportID.isNull())
        return nullptr;
    auto* report = dynamic_cast<SavedReport*>(m_context->objectRegisteredForID(m_savedReportID));
    return report && !report->isDeleted() ? report : nullptr;
}

QWidget* ReportEditorWindowController::objectForPrinting() const
{
    return m_reportView->widget();
}

void ReportEditorWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
}

// Without a record the title is empty; print passes the same text on as the document's name.
void ReportEditorWindowController::windowTitleChanged()
{
    SavedReport* report = savedReport();
    m_window->setWindowTitle(report ? report->value(QStringLiteral("title")).toString() : QString());
}

bool ReportEditorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The user's close is refused and turned into a question. Once closeWindowForGood has set
    // m_closing, the event passes through and the window really closes.
    if (watched == m_window.get() && event->type() == QEvent::Close && !m_closing) {
        event->ignore();
        windowShouldClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ReportEditorWindowController::windowShouldClose()
{
    SavedReport* report = savedReport();
    auto* sheet = new CustomSaveSheetController(report ? report->value(QStringLiteral("title")).toString() : QString());
    sheet->setDelegate(this);
    sheet->setMessageText(ReportPanesSupport::appString(QStringLiteral("_ReportEditor_SaveMessageText")));
    sheet->setInformativeText(ReportPanesSupport::appString(QStringLiteral("_ReportEditor_SaveInformativeText")));
    // Stored before the sheet opens, because saveChanges reads the name from it and
    // closeForDocument waits on it.
    m_saveSheet = sheet;
    sheet->openSheetForWindow(m_window.get());
}

// Returns before anything is stored: the page arrives later in the callback. Until then
// m_saveRequested tells closeForDocument that a save is under way.
bool ReportEditorWindowController::saveChanges()
{
    // Read now, since the sheet may be gone when the page arrives.
    const QString title = m_saveSheet ? m_saveSheet->saveName() : QString();
    QPointer<ReportEditorWindowController> self(this);
    m_saveRequested = true;
    // The edited page is read from the engine; the window closes once it is stored.
    m_reportView->htmlString([self, title](const QString& html) {
        if (!self)
            return;
        // Looked up only here, because the record may have been deleted in the meantime.
        SavedReport* report = self->savedReport();
        if (!report && self->m_document && self->m_document->managedObjectContext()) {
            ManagedObjectContext* context = self->m_document->managedObjectContext();
            report = dynamic_cast<SavedReport*>(context->insertNewObjectForEntityForName(QStringLiteral("SavedReport")));
            if (report) {
                // From here on savedReport finds the new record. Only a new record gets a date; an
                // existing one keeps its own.
                self->m_context = context;
                self->m_savedReportID = report->objectID();
                report->setValue(QDateTime::currentDateTimeUtc(), QStringLiteral("date"));
            }
        }
        if (report) {
            report->setValue(title, QStringLiteral("title"));
            report->setHTMLString(html);
            // Must be set before the editor goes, or the destructor could delete the record just
            // stored.
            self->m_saved = true;
            Q_EMIT self->reportSaved();
        }
        self->closeWindowForGood();
    });
    return true;
}

bool ReportEditorWindowController::discardChanges()
{
    // A record without this mark stays as it was, since nothing is written to it before Save.
    if (m_deletesSavedChartIfDiscarded)
        if (SavedReport* report = savedReport())
            report->managedObjectContext()->deleteObject(report);
    m_deletesSavedChartIfDiscarded = false;
    closeWindowForGood();
    return true;
}

// True lets the document close. Discard closes the window at once and gives true; a cancelled
// sheet leaves both flags false, skips the wait and gives false.
bool ReportEditorWindowController::closeForDocument()
{
    // Events are processed below, and the editor may be deleted during that time, so members are
    // reached through this pointer afterwards.
    QPointer<ReportEditorWindowController> self(this);
    // Clears the mark of an earlier save, which would otherwise be taken for this answer.
    m_saveRequested = false;
    windowShouldClose();
    // The document waits for the answer.
    CustomSaveSheetController::waitForAnswer(m_saveSheet);
    // Save reads the page from the engine first: the document closes once it is stored.
    QElapsedTimer waited;
    waited.start();
    // Ends when the editor is gone, when it has closed, or after ten seconds. Each pass handles
    // events for up to 50 ms, so the page can arrive. If time runs out the answer is false and the
    // document stays open.
    while (self && !self->m_closing && self->m_saveRequested && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return !self || self->m_closing;
}

// The order matters: m_closing must be set before close, or eventFilter would ask again. Deletion
// is deferred because the calling member functions are still running.
void ReportEditorWindowController::closeWindowForGood()
{
    if (m_document)
        m_document->removeCloseGuard(this);
    m_closing = true;
    m_window->close();
    deleteLater();
}

void ReportEditorWindowController::openFontPanel()
{
    if (!m_fontPanel) {
        // Non-modal: the user keeps editing while the panel is open.
        m_fontPanel = new QFontDialog(m_window.get());
        // Without buttons there is nothing to confirm: each change of font goes straight to the
        // selection. The panel is made once and then reused.
        m_fontPanel->setOption(QFontDialog::NoButtons);
        m_fontPanel->setObjectName(QStringLiteral("fontPanel"));
        connect(m_fontPanel, &QFontDialog::currentFontChanged, this,
                [this](const QFont& font) { m_reportView->setSelectionFont(font); });
    }
    m_fontPanel->show();
    m_fontPanel->raise();
}

void ReportEditorWindowController::openColorPanel()
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(m_window.get());
        m_colorPanel->setOption(QColorDialog::NoButtons);
        m_colorPanel->setObjectName(QStringLiteral("colorPanel"));
        // name() gives the form #rrggbb, such as #ff0000 for red, so transparency is not passed
        // on.
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this,
                [this](const QColor& color) { m_reportView->execCommand(QStringLiteral("foreColor"), color.name()); });
    }
    m_colorPanel->show();
    m_colorPanel->raise();
}

void ReportEditorWindowController::print()
{
    // Shared with the view's print job, which can then keep the printer after this function has
    // returned.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    const QPageLayout layout = m_reportView->pageLayout();
    // An invalid layout is skipped and the printer keeps its own.
    if (layout.isValid())
        printer->setPageLayout(layout);
    printer->setDocName(m_window->windowTitle());
    QPrintDialog dialog(printer.get(), m_window.get());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The view's print job tells the user of a failure itself.
    m_reportView->print(printer, {});
}

// Leaves the record and m_saved untouched, so closing the window still brings up the save sheet.
void ReportEditorWindowController::saveAsHTML()
{
    m_reportView->saveAsHTML(m_window.get());
}

// Without a document the view keeps the layout it has.
void ReportEditorWindowController::printInfoChanged()
{
    if (m_document)
        m_reportView->setPageLayout(m_document->pageLayout());
}
