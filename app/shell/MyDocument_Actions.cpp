/*
 * Carries out the document's commands: GEDCOM import, merge and export, address book import,
 * search and several sheets. Both GEDCOM imports choose a file, run it through one shared import
 * step, and then open either a report or the merge sheet. Features that live elsewhere are reached
 * through the function slots of ShellHooks, and a command whose slot is empty does nothing. Import
 * and export errors go to the shared document controller when there is one. Several commands also
 * refuse to run once the document is closed.
 */
#include "shell/MyDocument.h"

#include "foundation/StringTables.h"
#include "gedcom/GedcomImporter.h"
#include "model/Event.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppImages.h"
#include "shell/FileDialogs.h"
#include "shell/AdressBookImportDialog.h"
#include "shell/GedcomImporterWarningSheet.h"
#include "shell/GedcomSavePanel.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/PartialGedcomExport.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "shell/MyDocumentController.h"
#include "shell/ProgressWindow.h"
#include "shell/ShellHooks.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Shared by the documents of the whole process. While it is empty, the real file dialog is used.
MyDocument::GedcomFileChooser g_gedcomFileChooser;

} // namespace

void MyDocument::setGedcomFileChooserForTesting(GedcomFileChooser chooser)
{
    g_gedcomFileChooser = std::move(chooser);
}

// An empty result means that no file was chosen, and both callers stop on it. An installed chooser
// replaces the dialog completely, so the message and the types are then ignored.
QString MyDocument::chooseGedcomFile(const char* messageKey, const QStringList& types)
{
    if (g_gedcomFileChooser)
        return g_gedcomFileChooser(this);
    QStringList patterns;
    // Each type is listed in lower and upper case for file systems that tell them apart: "ged" and
    // "uged" give "*.ged *.GED *.uged *.UGED".
    for (const QString& type : types)
        patterns << QStringLiteral("*.") + type << QStringLiteral("*.") + type.toUpper();
    return FileDialogs::getOpenFileName(windowForSheet(), localized(messageKey),
                                        localized("_MyDocument_GedcomFilter") + QStringLiteral(" (") +
                                            patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
}

// Both out-pointers may be null. They are filled on failure as well, so a caller has to look at
// the returned error before using them. The finished importer passes to the caller, who then owns
// it.
std::optional<Error> MyDocument::importGedcomFileIntoDatabase(const QString& path, QList<ManagedObject*>* imported,
                                                              std::unique_ptr<GedcomImporter>* finished)
{
    ProgressWindow progress(windowForSheet());
    progress.setProgress(-1);
    progress.setIcon(AppImages::iconNamed(QStringLiteral("DocIcon.png")).pixmap(64, 64).toImage());
    progress.setHeadlineTextString(localized("_MyDocumentController_ImportingGedcomProgressHeadline"));
    progress.setInformativeTextString(QFileInfo(path).fileName());
    progress.open();
    auto importer = std::make_unique<GedcomImporter>(managedObjectContext());
    importer->setProgressWindow(&progress);
    std::optional<Error> error = importer->importFileAtPath(path);
    // The importer can outlive this function through `finished`, while the progress window is a
    // local. Without this line it would keep a pointer to a destroyed window.
    importer->setProgressWindow(nullptr);
    // Has to happen before the importer is moved out below, since the local pointer is null after
    // that.
    if (imported)
        *imported = importer->personsMapping().values();
    progress.close();
    if (finished)
        *finished = std::move(importer);
    // Whatever was imported stays, also after an error.
    markAsEdited();
    return error;
}

bool MyDocument::addGedcomFile()
{
    const QString path = chooseGedcomFile("_MyDocument_AddGedcomFileOpenPanelMessage",
                                          {QStringLiteral("ged"), QStringLiteral("gedcom"), QStringLiteral("uged"), QStringLiteral("uged16")});
    if (path.isEmpty())
        return false;
    // Events an earlier import left unsaved are the context's new events too: they are not this file's.
    QSet<const ManagedObject*> insertedBefore;
    // The set has to be taken before the import starts. Afterwards old and new unsaved events
    // could no longer be told apart.
    for (ManagedObject* object : managedObjectContext()->insertedObjects())
        if (dynamic_cast<Event*>(object))
            insertedBefore.insert(object);
    std::unique_ptr<GedcomImporter> importer;
    // On an error the importer has been handed over too, but it is dropped here and no report is
    // opened.
    if (auto error = importGedcomFileIntoDatabase(path, nullptr, &importer)) {
        // The import's own words: what stopped it and where.
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->presentError(*error, windowForSheet());
        return false;
    }
    // The same report an import into a new database shows: what was not taken, and the dates of
    // the added records that cannot be read.
    auto* sheet = new GedcomImporterWarningSheet(std::move(importer), windowForSheet());
    sheet->setSurveyOnlyInsertedEvents(true, std::move(insertedBefore));
    sheet->prepareOpenWithManagedObjectContext(managedObjectContext());
    sheet->openSheetIfNeccessary();
    m_lastImportReport = sheet;
    return true;
}

GedcomImporterWarningSheet* MyDocument::lastImportReport() const
{
    return m_lastImportReport.data();
}

// The command and its availability use the same test, so a menu can ask this without starting
// anything. The other can... methods here work the same way.
bool MyDocument::canMergeGedcomFile() const
{
    return bool(ShellHooks::shared().openMergeSheet);
}

bool MyDocument::mergeGedcomFile()
{
    if (!canMergeGedcomFile())
        return false;
    const QString path = chooseGedcomFile("_MyDocument_MergeGedcomFileOpenPanelMessage",
                                          {QStringLiteral("ged"), QStringLiteral("gedcom"), QStringLiteral("uged")});
    if (path.isEmpty())
        return false;
    // Fetched before the import so that the list holds just the people who were already there.
    // With 200 people in the database and 50 in the file, the merge sheet gets 50 as `imported`
    // and 200 as `before`; a later fetch would mix the two.
    const QList<ManagedObject*> before = managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    QList<ManagedObject*> imported;
    // After a failed import the merge sheet stays closed, although the people read up to that
    // point remain in the database.
    if (auto error = importGedcomFileIntoDatabase(path, &imported)) {
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->presentError(*error, windowForSheet());
        return false;
    }
    ShellHooks::shared().openMergeSheet(this, imported, before);
    return true;
}

bool MyDocument::canResetKekuleNumbers() const
{
    return bool(ShellHooks::shared().resetKekuleNumbers);
}

void MyDocument::resetKekuleNumbers()
{
    if (canResetKekuleNumbers())
        ShellHooks::shared().resetKekuleNumbers(this);
}

bool MyDocument::canOpenFindMissingCoordinatesForPlacesSheet() const
{
    return bool(ShellHooks::shared().openFindMissingCoordinatesSheet);
}

void MyDocument::openFindMissingCoordinatesForPlacesSheet()
{
    if (canOpenFindMissingCoordinatesForPlacesSheet())
        ShellHooks::shared().openFindMissingCoordinatesSheet(this);
}

// Returns null when no report editor is installed, so callers have to check the result.
QObject* MyDocument::newReportEditorForHTMLString(const QString& html, ManagedObject* savedReport)
{
    if (!ShellHooks::shared().newReportEditor)
        return nullptr;
    return ShellHooks::shared().newReportEditor(this, html, savedReport);
}

void MyDocument::performSearch()
{
    if (!m_functionsList || m_functionsList->categories().empty())
        return;
    // The search is looked for in the first category alone. The result may be null, which is why
    // it is tested again before its path is touched.
    MainWindowFunctionsListCategory* first = m_functionsList->categories().front().get();
    MainWindowFunctionsListItem* search = first->itemForFunctionIdentifier(QStringLiteral("Search"));
    // Find may come from another window of this database: the search lives in the main window.
    if (m_window) {
        // A minimized window is restored first, because raising and activating alone would not
        // bring it back on screen.
        if (m_window->isMinimized())
            m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    m_functionsList->setSelectedCategory(first);
    m_functionsList->setSelectedItem(search);
    // After a hit was opened, the search's path ends in that record's pane: back to the search itself
    // (Back returns to the record).
    if (search && m_functionsList->selectedItem() == search)
        if (const auto& container = search->functionPaneDescriptionsContainer())
            if (container->functionPaneDescriptions().size() > 1)
                container->removeFunctionPaneDescriptionsToIndex(0, true);
    // The pane may have been created just now by the selection above, so one later attempt is
    // allowed.
    focusSearchField(true);
}

// Puts the keyboard into the search field, provided that Search is still the selected function.
// That is checked again on the second attempt, since the user may have moved on in between.
void MyDocument::focusSearchField(bool retryOnceBuilt)
{
    if (!m_pathPaneContainerController || !m_functionsList)
        return;
    BaseFunctionPaneController* pane = m_pathPaneContainerController->currentPaneController();
    const MainWindowFunctionsListItem* selected = m_functionsList->selectedItem();
    if (!pane || !selected || selected->functionIdentifier() != QLatin1String("Search"))
        return;
    if (QWidget* field = pane->firstResponderAfterNibDidLoad()) {
        field->setFocus(Qt::ShortcutFocusReason);
        // A new search replaces the last one's text, as in every find field.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
        return;
    }
    // The search builds its fields on the next pass of the event loop. Until then the keyboard stays
    // in the pane, away from any record's fields.
    if (QWidget* content = pane->contentView())
        content->setFocus(Qt::ShortcutFocusReason);
    // The second call passes false, so there are two attempts at most and no endless polling. With
    // `this` as context, Qt drops the pending call if the document is destroyed first.
    if (retryOnceBuilt)
        QTimer::singleShot(0, this, [this] { focusSearchField(false); });
}

void MyDocument::openEditLabelsSheet()
{
    if (ShellHooks::shared().openEditLabelsSheet && !m_closed)
        ShellHooks::shared().openEditLabelsSheet(this);
}

bool MyDocument::canOpenEditLabelsSheet() const
{
    return bool(ShellHooks::shared().openEditLabelsSheet) && !m_closed;
}

void MyDocument::exportGedcomFile()
{
    if (m_closed)
        return;
    GedcomSavePanel panel(windowForSheet());
    // completeBaseName() cuts at the last dot only, so "family.v2.db" suggests "family.v2.ged". A
    // document without a file gets no suggestion from here.
    if (!m_fileURL.isEmpty())
        panel.selectFile(QFileInfo(m_fileURL.toLocalFile()).completeBaseName() + QStringLiteral(".ged"));
    const QString path = panel.runModal();
    if (path.isEmpty())
        return;
    // The panel is still needed after it has closed: it is passed on to the export together with
    // the path.
    if (auto error = PartialGedcomExport::exportPersons(managedObjectContext(), path, panel, nullptr, windowForSheet()))
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->presentError(*error, windowForSheet());
}

void MyDocument::openPartialGedcomExportSheet()
{
    if (m_closed)
        return;
    auto* sheet = new PartialGedcomExport(managedObjectContext());
    // A sheet that could not be opened still belongs to this method and is deleted here. Once it
    // is open, this method must not touch it again.
    if (!sheet->openAsSheetModalForWindow(windowForSheet()))
        delete sheet;
}

void MyDocument::openAdressBookImport()
{
    if (m_closed)
        return;
    const QString path = AdressBookImportDialog::chooseContactsFile(windowForSheet());
    if (path.isEmpty())
        return;
    auto* sheet = new AdressBookImportDialog(managedObjectContext(), path);
    // The contacts file has already been read by the constructor, so a load error is known before
    // anything is shown. Its text is wrapped in an Error to go through the same presentation as
    // the other failures.
    if (!sheet->loadError().isEmpty()) {
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->presentError(Error(QStringLiteral("Genorra"), 1006, sheet->loadError()), windowForSheet());
        delete sheet;
        return;
    }
    if (!sheet->openAsSheetModalForWindow(windowForSheet()))
        delete sheet;
}
