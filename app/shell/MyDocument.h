#pragma once

#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "panes/PathPaneContainerController.h"

#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class CoreDataPackageController;
class GedcomImporter;
class GedcomImporterWarningSheet;
class FamilySearchCoordinator;
class LabelsQuickAccessController;
class MainWindowFunctionsList;
class QuickAccessController;
class SyncQuickAccessController;
class ManagedObject;
class ManagedObjectContext;
class MyDocumentController;
class QMenuBar;
class QPrintDialog;
class QPrinter;
class UndoManager;

// One open family database: one use of its package controller, its main window and the pane windows
// that belong to it. Created and owned by MyDocumentController.
//
// A new document lives in a temporary package until its first save; closing it unsaved removes that
// package. Saving elsewhere moves the package (the old one stays unless it was temporary).
class MyDocument : public QObject, public PathPaneDocumentInterface
{
    Q_OBJECT
public:
    enum class SaveOperation { Save, SaveAs, SaveTo, Autosave };

    // A new, empty database in a temporary package, with the standard labels.
    static std::unique_ptr<MyDocument> makeUntitledDocument(std::optional<Error>* error);
    // The package at `url` ("*.gnrpkg"), shown with a progress window while it opens.
    static std::unique_ptr<MyDocument> makeDocumentWithContentsOfURL(const QUrl& url, std::optional<Error>* error);
    ~MyDocument() override;

    [[nodiscard]] CoreDataPackageController* coreDataPackageController() const { return m_coreDataPackageController; }
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const;
    [[nodiscard]] UndoManager* undoManager() const;
    // The package's "databaseID".
    [[nodiscard]] QString databaseIdentifier() const;
    // Empty while the document was never saved.
    [[nodiscard]] QUrl fileURL() const { return m_fileURL; }
    [[nodiscard]] QString displayName() const override;
    // Changes not saved yet (the undo stack moved since the last save, or the store has changes).
    [[nodiscard]] bool isDocumentEdited() const;
    void updateChangeCount();
    // Changed by something the undo stack does not record (a GEDCOM file added).
    void markAsEdited();
    // Writes the text typed into the fields of this document's panes.
    void commitPendingEdits();
    // The Edit menu's Undo and Redo: the typed text is written first.
    void undo();
    void redo();

    // Windows.
    void makeWindowControllers();
    void showWindows();
    [[nodiscard]] PathPaneContainerWindow* window() const { return m_window.data(); }
    [[nodiscard]] PathPaneContainerController* pathPaneContainerController() const { return m_pathPaneContainerController.get(); }
    [[nodiscard]] MainWindowFunctionsList* functionsList() const;
    // The window sheets open on: the active window when it is one of this document's, else the main one.
    [[nodiscard]] QWidget* windowForSheet() const;
    PathPaneDeferedWindowController*
    newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr& description) override;
    [[nodiscard]] bool ownsWindow(const QWidget* window) const;

    // Created on first use; reset when the document closes.
    [[nodiscard]] FamilySearchCoordinator* familySearchCoordinator();

    // Saving. Failure leaves every edit in place and the package at its old URL.
    bool saveToURL(const QUrl& url, SaveOperation operation, std::optional<Error>* error = nullptr);
    // Save (asks for a place when never saved); false when it failed or was cancelled.
    bool saveDocument();
    bool saveDocumentAs();
    // Saves when the document has a file, changed or not; a never-saved one is skipped.
    void autosaveDocument();
    // Asks, then reopens the package as last saved. Not for a never-saved document.
    bool revertDocumentToSaved();
    [[nodiscard]] bool canRevert() const { return !m_fileURL.isEmpty(); }

    // Closing: asks Save / Don't Save / Cancel when changed; false when the user cancelled or the save
    // failed. `close` then ends the document (package closed, a temporary one removed).
    bool canCloseDocument();
    void close();
    // Editor windows of this document (charts, reports) ask before it closes: a guard answers whether
    // its editor let go (false stops the closing). One guard per owner; it goes with its owner.
    void addCloseGuard(QObject* owner, std::function<bool()> guard);
    void removeCloseGuard(QObject* owner);
    [[nodiscard]] bool isClosed() const { return m_closed; }

    // Printing of what the active window shows.
    [[nodiscard]] QPageLayout pageLayout() const { return m_pageLayout; }
    // Posts "PrintInfoChanged".
    void setPageLayout(const QPageLayout& layout);
    [[nodiscard]] QWidget* findObjectForPrinting() const;
    [[nodiscard]] bool canPrint() const { return findObjectForPrinting() != nullptr; }
    // Prints into `printer` (margins of 20 points); error "Genorra"/-100 when nothing is printable.
    bool printOperation(QPrinter* printer, std::optional<Error>* error = nullptr);
    void printDocument();
    // The print dialog, answered by a test instead (true: print with the printer as it is left).
    using PrintPanel = std::function<bool(QPrinter& printer)>;
    static void setPrintPanelForTesting(PrintPanel panel);
    // The file a print to PDF proposes: named after what is printed, in the folder the user last
    // chose a PDF in (else the last folder of any file dialog).
    [[nodiscard]] static QString proposedPrintFile(const QString& title);
    // Puts that file into the print dialog, instead of its own home folder and document name.
    static void proposePrintFile(QPrintDialog& dialog, const QString& title);
    void runPageLayout();

    // Database tools (the menu's items).
    // Imports a GEDCOM file into this database; the importer's error is shown.
    bool addGedcomFile();
    // The report of the file added last, while it is open (null when it had nothing to tell).
    [[nodiscard]] GedcomImporterWarningSheet* lastImportReport() const;
    // The same, then offers the new persons as duplicates of the earlier ones (needs the merge sheet).
    bool mergeGedcomFile();
    [[nodiscard]] bool canMergeGedcomFile() const;
    // Asks where, then writes the whole database as a GEDCOM file with the panel's choices.
    void exportGedcomFile();
    // Exports chosen persons and what they bring along.
    void openPartialGedcomExportSheet();
    // Creates persons from the cards of a contacts file.
    void openAdressBookImport();
    // Offered once, when the windows are first shown (a GEDCOM import's report).
    void setGedcomImporterWarningSheetToPresentAfterOpen(GedcomImporterWarningSheet* sheet);
    // The sheet that merges two persons the user picks (app/lists: MyDocument_PersonMerge.cpp).
    void openMergePersonsSheet();
    // The slideshow settings for every picture of the database, then the slideshow (app/media:
    // MyDocument_Slideshow.cpp).
    void showSlideshowConfigurationSheet(QObject* sender);
    // The labels sheet (needs its hook).
    void openEditLabelsSheet() override;
    [[nodiscard]] bool canOpenEditLabelsSheet() const;
    [[nodiscard]] QuickAccessController* quickAccessController() const { return m_quickAccessController.get(); }
    [[nodiscard]] LabelsQuickAccessController* labelsQuickAccessController() const { return m_labelsQuickAccessController.get(); }
    [[nodiscard]] SyncQuickAccessController* syncQuickAccessController() const { return m_syncQuickAccessController.get(); }
    // Shows the "Search" function of the first category.
    void performSearch();
    void resetKekuleNumbers();
    [[nodiscard]] bool canResetKekuleNumbers() const;
    void openFindMissingCoordinatesForPlacesSheet();
    [[nodiscard]] bool canOpenFindMissingCoordinatesForPlacesSheet() const;
    // A report editor window, or null while report editing is not part of the program.
    QObject* newReportEditorForHTMLString(const QString& html, ManagedObject* savedReport);

    // Chooses how the document asks; tests answer instead of dialogs.
    using GedcomFileChooser = std::function<QString(MyDocument* document)>;
    static void setGedcomFileChooserForTesting(GedcomFileChooser chooser);
    enum class CloseAnswer { Save, DontSave, Cancel };
    using CloseQuestion = std::function<CloseAnswer(MyDocument* document)>;
    static void setCloseQuestionForTesting(CloseQuestion question);
    using SavePanel = std::function<QString(MyDocument* document)>;
    static void setSavePanelForTesting(SavePanel panel);
    using RevertQuestion = std::function<bool(MyDocument* document)>;
    static void setRevertQuestionForTesting(RevertQuestion question);
    // Whether the window system lets programs place windows (not so on Wayland); tests choose.
    [[nodiscard]] static bool windowPositionsAreKnown();
    static void setWindowPositionsKnownForTesting(std::optional<bool> known);

Q_SIGNALS:
    void editedStateChanged(bool edited);
    void fileURLChanged(const QUrl& url);

private:
    // `title`: what is printed (empty: the document's name).
    bool runPrintPanel(QPrinter& printer, const QString& title);
    MyDocument();
    std::optional<Error> readFromURL(const QUrl& url);
    void setFileURL(const QUrl& url);
    void commonInit();
    [[nodiscard]] bool hasOpenUndoGroup() const;
    // Puts the keyboard into the shown search pane's first field.
    void focusSearchField(bool retryOnceBuilt);
    QString chooseGedcomFile(const char* messageKey, const QStringList& types);
    // `finished` receives the importer after the run, for its report.
    std::optional<Error> importGedcomFileIntoDatabase(const QString& path, QList<ManagedObject*>* imported,
                                                      std::unique_ptr<GedcomImporter>* finished = nullptr);
    void documentWindowWillClose(QCloseEvent* event);
    bool eventFilter(QObject* watched, QEvent* event) override;

    CoreDataPackageController* m_coreDataPackageController = nullptr; // one use of the registry's
    QUrl m_fileURL;
    QPointer<PathPaneContainerWindow> m_window; // owned
    QPointer<MainWindowFunctionsList> m_functionsList; // in the window
    std::unique_ptr<QuickAccessController> m_quickAccessController;
    std::unique_ptr<LabelsQuickAccessController> m_labelsQuickAccessController;
    std::unique_ptr<SyncQuickAccessController> m_syncQuickAccessController;
    std::unique_ptr<PathPaneContainerController> m_pathPaneContainerController;
    std::vector<std::unique_ptr<PathPaneDeferedWindowController>> m_deferedWindows;
    std::unique_ptr<FamilySearchCoordinator> m_familySearchCoordinator;
    QPageLayout m_pageLayout;
    // Undo groups closed minus undone since opening; the saved state is where the last save found it.
    static constexpr int UnreachableUndoPosition = std::numeric_limits<int>::min();
    int m_savedUndoPosition = 0;
    int m_undoPosition = 0;
    bool m_savedWithOpenGroup = false; // the last save counted a group that was still open
    bool m_redoing = false;
    bool m_wasEdited = false;
    bool m_forcedEdited = false;
    std::vector<ObserverToken> m_undoTokens;
    bool m_undoGroupNamed = false; // the undo step being built has its name
    bool m_closed = false;
    bool m_reopenMaximized = false; // the stored frame says the window was maximized when it closed
    // Room kept above a restored frame for the window manager's title bar.
    static constexpr int WindowTitleAllowance = 32;
    bool m_closing = false;
    QStringList m_openNotices; // what opening mended, told once the window is up
    ObserverToken m_noticeToken; // damage the page walk finds after the open
    QPointer<GedcomImporterWarningSheet> m_warningSheetToPresentAfterOpen; // owned until offered
    QPointer<GedcomImporterWarningSheet> m_lastImportReport; // the report of the last added file, while open
    std::vector<std::pair<QPointer<QObject>, std::function<bool()>>> m_closeGuards;
    friend class MyDocumentController;
};
