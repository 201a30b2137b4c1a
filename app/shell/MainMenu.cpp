#include "shell/MainMenu.h"

#include "foundation/DisplayText.h"
#include "foundation/StringTables.h"
#include "objectstore/UndoManager.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/StartupWindowController.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

namespace MainMenu {
namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

MyDocumentController* controller()
{
    return MyDocumentController::sharedDocumentController();
}

// An action whose handler runs only while `valid` answers yes.
QAction* addItem(QMenu* menu, const char* key, const QKeySequence& shortcut, std::function<bool()> valid,
                 std::function<void()> handler)
{
    QAction* action = menu->addAction(text(key));
    action->setObjectName(QString::fromLatin1(key));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    action->setProperty("genorraValidated", true);
    QObject::connect(action, &QAction::triggered, action, [valid, handler] {
        if (!valid || valid())
            handler();
    });
    QObject::connect(menu, &QMenu::aboutToShow, action, [action, valid] { action->setEnabled(!valid || valid()); });
    // Shortcuts keep working after the menu closed; the handler checks for itself.
    QObject::connect(menu, &QMenu::aboutToHide, action, [action] { action->setEnabled(true); });
    return action;
}

// Every function of the list from the keyboard: a shortcut per category that also puts the keyboard
// into the list, and a submenu per category with its shown functions.
void addFunctionsMenu(QMenuBar* bar, MyDocument* document)
{
    QPointer<MainWindowFunctionsList> list(document->functionsList());
    if (!list)
        return;
    QMenu* menu = bar->addMenu(text("_MainMenu_Functions"));
    menu->setObjectName(QStringLiteral("_MainMenu_Functions"));
    const auto& categories = list->categories();
    for (size_t i = 0; i < categories.size() && i < 9; ++i) {
        const QString identifier = categories[i]->identifier();
        QAction* action = menu->addAction(categories[i]->displayName());
        action->setObjectName(QStringLiteral("functionsCategory_") + identifier);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(i))));
        QObject::connect(action, &QAction::triggered, action, [list, i] {
            if (!list)
                return;
            list->selectCategoryAtIndex(int(i));
            list->setFocus(Qt::ShortcutFocusReason);
        });
    }
    menu->addSeparator();
    for (size_t i = 0; i < categories.size(); ++i) {
        MainWindowFunctionsListCategory* category = categories[i].get();
        QMenu* sub = menu->addMenu(category->displayName());
        sub->setObjectName(QStringLiteral("functionsMenu_") + category->identifier());
        QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, list, category] {
            sub->clear();
            if (!list)
                return;
            for (MainWindowFunctionsListItem* item : list->shownItems(category)) {
                QAction* action = sub->addAction(DisplayText::menuTitle(item->displayName()));
                action->setObjectName(QStringLiteral("function_") + item->functionIdentifier());
                action->setCheckable(true);
                action->setChecked(list->selectedItem() == item);
                QObject::connect(action, &QAction::triggered, action, [list, item, category] {
                    if (list)
                        list->setSelectedItem(item, category);
                });
            }
        });
    }
}

} // namespace

QString aboutText()
{
    return QStringLiteral("<h3>%1</h3><p>%2</p><p><b>%3</b><br>%4</p>")
        .arg(QApplication::applicationName().toHtmlEscaped(),
             text("_MainMenu_AboutVersion").arg(QApplication::applicationVersion()).toHtmlEscaped(),
             text("_MainMenu_AboutCredits").toHtmlEscaped(), text("_MainMenu_AboutEarthPicture").toHtmlEscaped());
}

void install(QMainWindow* window, MyDocument* document)
{
    QPointer<MyDocument> doc(document);
    QMenuBar* bar = window->menuBar();
    bar->clear();
    const auto hasDocument = [doc] { return doc && !doc->isClosed(); };

    QMenu* file = bar->addMenu(text("_MainMenu_File"));
    addItem(file, "_MainMenu_New", QKeySequence::New, {}, [] { controller()->newDocument(); });
    addItem(file, "_MainMenu_Open", QKeySequence::Open, {}, [window] { controller()->openDocument(window); });
    QMenu* recent = file->addMenu(text("_MainMenu_OpenRecent"));
    recent->setObjectName(QStringLiteral("_MainMenu_OpenRecent"));
    QObject::connect(recent, &QMenu::aboutToShow, recent, [recent] {
        recent->clear();
        const QStringList paths = controller()->recentDocumentPaths();
        for (const QString& path : paths) {
            QAction* action = recent->addAction(DisplayText::menuTitle(QFileInfo(path).completeBaseName()));
            action->setToolTip(DisplayText::toolTip(path));
            QObject::connect(action, &QAction::triggered, action,
                             [path] { controller()->openDocumentAndReportErrors(QUrl::fromLocalFile(path)); });
        }
        if (!paths.isEmpty())
            recent->addSeparator();
        QAction* clear = recent->addAction(text("_MainMenu_ClearRecent"));
        clear->setEnabled(!paths.isEmpty());
        QObject::connect(clear, &QAction::triggered, clear, [] { controller()->clearRecentDocuments(); });
    });
    addItem(file, "_MainMenu_ImportGedcom", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), {},
            [window] { controller()->importGedcomFile(window); });
    file->addSeparator();
    addItem(file, "_MainMenu_Close", QKeySequence::Close, {}, [window] { window->close(); });
    if (auto* paneWindow = qobject_cast<PathPaneContainerWindow*>(window))
        file->addAction(paneWindow->closeCurrentPaneAction());
    addItem(file, "_MainMenu_Save", QKeySequence::Save, hasDocument, [doc] { doc->saveDocument(); });
    addItem(file, "_MainMenu_SaveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), hasDocument,
            [doc] { doc->saveDocumentAs(); });
    addItem(file, "_MainMenu_Revert", {}, [doc] { return doc && !doc->isClosed() && doc->canRevert(); },
            [doc] { doc->revertDocumentToSaved(); });
    file->addSeparator();
    addItem(file, "_MainMenu_PageSetup", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
            [doc] { return doc && !doc->isClosed() && doc->canPrint(); }, [doc] { doc->runPageLayout(); });
    addItem(file, "_MainMenu_Print", QKeySequence::Print, [doc] { return doc && !doc->isClosed() && doc->canPrint(); },
            [doc] { doc->printDocument(); });
    file->addSeparator();
    addItem(file, "_MainMenu_Preferences", QKeySequence(Qt::CTRL | Qt::Key_Comma), {},
            [] { controller()->openPreferences(); });
    addItem(file, "_MainMenu_CheckForUpdates", {}, {}, [] { controller()->checkForUpdate(); });
    addItem(file, "_MainMenu_Quit", QKeySequence::Quit, {}, [] { controller()->terminate(); });

    QMenu* edit = bar->addMenu(text("_MainMenu_Edit"));
    addItem(edit, "_MainMenu_Undo", QKeySequence::Undo,
            [doc] { return doc && doc->undoManager() && doc->undoManager()->canUndo(); },
            [doc] { doc->undoManager()->undo(); });
    QAction* redo = addItem(edit, "_MainMenu_Redo", QKeySequence::Redo,
                            [doc] { return doc && doc->undoManager() && doc->undoManager()->canRedo(); },
                            [doc] { doc->undoManager()->redo(); });
    // Shift+Ctrl+Z redoes on every Linux desktop, also where the platform's own binding is Ctrl+Y only.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)))
        redoKeys.append(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redo->setShortcuts(redoKeys);

    if (document) {
        edit->addSeparator();
        addItem(edit, "_MainMenu_Find", QKeySequence::Find, hasDocument, [doc] { doc->performSearch(); });
        QMenu* database = bar->addMenu(text("_MainMenu_Database"));
        addItem(database, "_MainMenu_AddGedcom", {}, hasDocument, [doc] { doc->addGedcomFile(); });
        addItem(database, "_MainMenu_MergeGedcom", {}, [doc] { return doc && !doc->isClosed() && doc->canMergeGedcomFile(); },
                [doc] { doc->mergeGedcomFile(); });
        addItem(database, "_MainMenu_ExportGedcom", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), hasDocument,
                [doc] { doc->exportGedcomFile(); });
        addItem(database, "_MainMenu_PartialExportGedcom", {}, hasDocument, [doc] { doc->openPartialGedcomExportSheet(); });
        database->addSeparator();
        addItem(database, "_MainMenu_ImportContacts", {}, hasDocument, [doc] { doc->openAdressBookImport(); });
        addItem(database, "_MainMenu_EditLabels", {}, [doc] { return doc && doc->canOpenEditLabelsSheet(); },
                [doc] { doc->openEditLabelsSheet(); });
        addItem(database, "_MainMenu_MergePersons", {}, hasDocument, [doc] { doc->openMergePersonsSheet(); });
        database->addSeparator();
        addItem(database, "_MainMenu_FindMissingCoordinates", {},
                [doc] { return doc && !doc->isClosed() && doc->canOpenFindMissingCoordinatesForPlacesSheet(); },
                [doc] { doc->openFindMissingCoordinatesForPlacesSheet(); });
        addItem(database, "_MainMenu_ResetAncestorNumbers", {},
                [doc] { return doc && !doc->isClosed() && doc->canResetKekuleNumbers(); },
                [doc] { doc->resetKekuleNumbers(); });
        // The quiz has no row in the functions list; it opens after the pane being shown.
        addItem(database, "_MainMenu_FamilyQuiz", {},
                [doc] {
                    return doc && !doc->isClosed() && doc->pathPaneContainerController()
                        && FunctionPaneClass::classNamed(QStringLiteral("FamilyQuizPane"));
                },
                [doc] {
                    doc->pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(
                        FunctionPaneDescription::create(QStringLiteral("FamilyQuizPane"), doc->managedObjectContext()));
                });
    }

    if (document)
        addFunctionsMenu(bar, document);

    QMenu* windows = bar->addMenu(text("_MainMenu_Window"));
    addItem(windows, "_MainMenu_StartWindow", {}, {}, [] { controller()->startupWindowController()->open(); });
    addItem(windows, "_MainMenu_SyncOrganizer", {}, [] { return controller()->canOpenSyncOrganizerWindow(); },
            [window] { controller()->openSyncOrganizerWindow(window); });

    QMenu* help = bar->addMenu(text("_MainMenu_Help"));
    addItem(help, "_MainMenu_QuickStartGuide", QKeySequence::HelpContents, {},
            [window] { controller()->openQuickstartGuide(window); });
    addItem(help, "_MainMenu_VideoTutorials", {}, [] { return MyDocumentController::canOpenSupportSite(); },
            [] { controller()->openVideoTutorials(); });
    addItem(help, "_MainMenu_FAQs", {}, [] { return MyDocumentController::canOpenSupportSite(); },
            [] { controller()->openFAQs(); });
    addItem(help, "_MainMenu_SendFeedback", {}, [] { return MyDocumentController::canOpenSupportSite(); },
            [] { controller()->sendFeedback(); });
    help->addSeparator();
    QAction* about = addItem(help, "_MainMenu_About", {}, {},
                             [window] { QMessageBox::about(window, text("_MainMenu_AboutTitle"), aboutText()); });
    about->setMenuRole(QAction::AboutRole);
}

} // namespace MainMenu
