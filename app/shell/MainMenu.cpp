/*
 * Builds a window's menu bar, wires its actions to the document, the document controller or the
 * window, and derives the name of an undo step from a set of changes. install runs once per
 * building of the bar, and the actions look up the state they need when a menu opens and again
 * when they fire. Document handlers therefore hold a guarded pointer and lean on the validity test
 * that addItem runs before them. The Functions menu and the history keys act on the same selection
 * and pane container as the functions list. Naming an undo step is separate from this and reads
 * only the change dictionary passed in.
 */
#include "shell/MainMenu.h"

#include "foundation/DisplayText.h"
#include "foundation/StringTables.h"
#include "foundation/Format.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/UndoManager.h"
#include "panes/PendingEdits.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/StartupWindowController.h"
#include "panes/FunctionPaneDescriptionsContainer.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

namespace MainMenu {
namespace {

// Keys must be plain Latin-1, and the lookup runs at each call. The Undo and Redo titles rely on
// this, since they are composed anew whenever the Edit menu opens.
QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Fetched at each use, so the handlers below capture no pointer to the controller.
MyDocumentController* controller()
{
    return MyDocumentController::sharedDocumentController();
}

// An action whose handler runs only while `valid` answers yes.
QAction* addItem(QMenu* menu, const char* key, const QKeySequence& shortcut, std::function<bool()> valid,
                 std::function<void()> handler)
{
    // The key serves twice: as the lookup key of the visible title and, untranslated, as the
    // object name, so an item can be found whatever language the title is in.
    QAction* action = menu->addAction(text(key));
    action->setObjectName(QString::fromLatin1(key));
    // Callers pass {} for an item without a shortcut.
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    // Marks the actions whose enabled state addItem looks after. Actions added straight to a menu,
    // such as the recent documents, don't carry the mark.
    action->setProperty("genorraValidated", true);
    // An empty `valid` means that the item may run at any time; calling an empty std::function
    // would throw, so it is tested first. Both functions are copied into the connection and live
    // as long as the action, which is also the connection's context.
    QObject::connect(action, &QAction::triggered, action, [valid, handler] {
        if (!valid || valid())
            handler();
    });
    // A disabled QAction ignores its shortcut too, so the state worked out here may last only
    // while the menu is open. Left in place, an Undo that was disabled at the last opening would
    // stay dead to the keyboard after a later change.
    QObject::connect(menu, &QMenu::aboutToShow, action, [action, valid] { action->setEnabled(!valid || valid()); });
    // Shortcuts keep working after the menu closed; the handler checks for itself.
    QObject::connect(menu, &QMenu::aboutToHide, action, [action] { action->setEnabled(true); });
    // Returned for callers that go on to change the action, as install does with Undo, Redo and
    // About.
    return action;
}

// Every function of the list from the keyboard: a shortcut per category that also puts the keyboard
// into the list, and a submenu per category with its shown functions.
void addFunctionsMenu(QMenuBar* bar, MyDocument* document)
{
    // The actions can still exist when the list is gone, so each handler tests this guarded
    // pointer before it touches the list or anything the list owns.
    QPointer<MainWindowFunctionsList> list(document->functionsList());
    if (!list)
        return;
    QMenu* menu = bar->addMenu(text("_MainMenu_Functions"));
    menu->setObjectName(QStringLiteral("_MainMenu_Functions"));
    // The list must have built its categories by now, in awakeFromNib; with none there, the menu
    // gets neither shortcuts nor submenus.
    const auto& categories = list->categories();
    // The digit keys 1 to 9 allow nine shortcuts. A tenth category would still get its submenu
    // from the second loop.
    for (size_t i = 0; i < categories.size() && i < 9; ++i) {
        const QString identifier = categories[i]->identifier();
        QAction* action = menu->addAction(categories[i]->displayName());
        action->setObjectName(QStringLiteral("functionsCategory_") + identifier);
        // The index is added to the key code of the digit 1: index 0 gives Ctrl+1, index 2 gives
        // Ctrl+3.
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(i))));
        QObject::connect(action, &QAction::triggered, action, [list, i] {
            if (!list)
                return;
            list->selectCategoryAtIndex(int(i));
            // With the focus in the list, the arrow keys go on from the category just chosen,
            // through the list's keyPressEvent.
            list->setFocus(Qt::ShortcutFocusReason);
        });
    }
    menu->addSeparator();
    for (size_t i = 0; i < categories.size(); ++i) {
        // A raw pointer to an object the list owns. The lambdas below capture it and may use it
        // only after `list` has tested non-null.
        MainWindowFunctionsListCategory* category = categories[i].get();
        QMenu* sub = menu->addMenu(category->displayName());
        sub->setObjectName(QStringLiteral("functionsMenu_") + category->identifier());
        // The submenu is filled at each opening, because which functions are shown depends on user
        // defaults that can change, and the check mark on the present selection.
        QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, list, category] {
            sub->clear();
            if (!list)
                return;
            for (MainWindowFunctionsListItem* item : list->shownItems(category)) {
                QAction* action = sub->addAction(DisplayText::menuTitle(item->displayName()));
                action->setObjectName(QStringLiteral("function_") + item->functionIdentifier());
                action->setCheckable(true);
                action->setChecked(list->selectedItem() == item);
                // The category goes along with the item, so choosing a function of a category that
                // isn't showing switches the list to that category as well.
                QObject::connect(action, &QAction::triggered, action, [list, item, category] {
                    if (list)
                        list->setSelectedItem(item, category);
                });
            }
        });
    }
}

// What a record is called in an undo step's name; records of no name given here name no step.
QString recordWord(const ManagedObject* object)
{
    // Pairs an entity name with a text key. Both kinds of event share one word. The table holds
    // keys and not words, so the translation is looked up at each call.
    static const std::pair<const char*, const char*> words[] = {
        {"Person", "_UndoAction_Record_Person"},     {"Family", "_UndoAction_Record_Family"},
        {"PersonEvent", "_UndoAction_Record_Event"}, {"FamilyEvent", "_UndoAction_Record_Event"},
        {"PersonFact", "_UndoAction_Record_Fact"},   {"Place", "_UndoAction_Record_Place"},
        {"Source", "_UndoAction_Record_Source"},     {"SourceRelation", "_UndoAction_Record_Citation"},
        {"ToDo", "_UndoAction_Record_ToDo"},         {"Label", "_UndoAction_Record_Label"},
        {"Note", "_UndoAction_Record_Note"},         {"AdditionalName", "_UndoAction_Record_AdditionalName"},
        {"ChildRelation", "_UndoAction_Record_Child"}};
    // Climbs from the object's own entity through its superentities and takes the first one
    // listed, so an unlisted entity gets the word of its nearest listed ancestor. A null object
    // skips the loop.
    for (const EntityDescription* entity = object ? object->entity() : nullptr; entity; entity = entity->superentity())
        for (const auto& [name, key] : words)
            if (entity->name() == QLatin1String(name))
                return text(key);
    // The empty string tells the caller to look at the next record.
    return {};
}

// The values a user changes, by key; bookkeeping keys (caches, change dates, inverse lists) have none.
QString keyWord(const QString& key)
{
    // Pairs a property name with a text key. "assignedPlace" and "place" share a word on purpose
    // of the caller's count: a step that changes both still yields one distinct word.
    static const std::pair<const char*, const char*> words[] = {
        {"assignedPlace", "_UndoAction_Key_Place"},   {"date", "_UndoAction_Key_Date"},
        {"type", "_UndoAction_Key_Type"},             {"firstName", "_UndoAction_Key_FirstName"},
        {"lastName", "_UndoAction_Key_LastName"},     {"nameMiddle", "_UndoAction_Key_MiddleName"},
        {"namePrefix", "_UndoAction_Key_NamePrefix"}, {"nameSuffix", "_UndoAction_Key_NameSuffix"},
        {"isFemale", "_UndoAction_Key_Sex"},          {"userDescription", "_UndoAction_Key_Description"},
        {"title", "_UndoAction_Key_Title"},           {"page", "_UndoAction_Key_Page"},
        {"certainty", "_UndoAction_Key_Certainty"},   {"place", "_UndoAction_Key_Place"},
        {"state", "_UndoAction_Key_State"},           {"country", "_UndoAction_Key_Country"},
        {"man", "_UndoAction_Key_Man"},               {"woman", "_UndoAction_Key_Woman"},
        {"dueDate", "_UndoAction_Key_DueDate"},       {"priority", "_UndoAction_Key_Priority"},
        {"status", "_UndoAction_Key_Status"},         {"agency", "_UndoAction_Key_Agency"},
        {"cause", "_UndoAction_Key_Cause"},           {"text", "_UndoAction_Key_Text"}};
    // The match is exact and case-sensitive. A key that isn't listed falls through to the empty
    // string, and the caller leaves it out of the name.
    for (const auto& [name, wordKey] : words)
        if (key == QLatin1String(name))
            return text(wordKey);
    return {};
}

} // namespace

// Asks three sources in turn and stops at the first that gives a name: inserted objects, deleted
// objects, then the changed keys of updated objects. An inserted PersonEvent thus names the step
// after the event, even when the Person it hangs on was updated in the same round.
QString undoActionNameForChanges(const QVariantMap& changes)
{
    // A kind of change that is absent from the dictionary gives an invalid variant, whose list is
    // empty, so callers needn't fill in all the kinds.
    const auto objects = [&changes](const QString& key) {
        QList<ManagedObject*> list;
        for (const QVariant& v : changes.value(key).toList())
            if (ManagedObject* o = ManagedObject::fromVariant(v))
                list.append(o);
        return list;
    };
    // What was added or removed tells more than the links that came with it.
    for (const auto& [key, format] : {std::pair{ManagedObjectContext::InsertedObjectsKey, "_UndoAction_Add"},
                                      std::pair{ManagedObjectContext::DeletedObjectsKey, "_UndoAction_Remove"}}) {
        // Objects without a word are passed over. If an unlisted record and a Person were inserted
        // together, the step is named after the Person, whichever stands first.
        for (ManagedObject* o : objects(key)) {
            const QString word = recordWord(o);
            if (!word.isEmpty())
                return Format::stringWithFormat(text(format), word);
        }
    }
    // Reached only when no inserted or deleted object had a word.
    const QList<ManagedObject*> updated = objects(ManagedObjectContext::UpdatedObjectsKey);
    const QVariantList updatedKeys = changes.value(ManagedObjectContext::UpdatedKeysKey).toList();
    QStringList words;
    QString record;
    // The two lists are read in parallel: the keys at position i are taken as those of the object
    // at position i. The loop ends with the shorter list.
    for (qsizetype i = 0; i < updated.size() && i < updatedKeys.size(); ++i) {
        for (const QString& key : updatedKeys.at(i).toStringList()) {
            // A to-many list changes along with its inverse, which is the change the user made.
            const RelationshipDescription* relation = updated.at(i)->entity()->relationshipNamed(key);
            // A key for which the entity has no relationship gives a null relation here and goes
            // on to keyWord, as do to-one relations such as a family's "man".
            if (relation && relation->isToMany())
                continue;
            const QString word = keyWord(key);
            // Only distinct words are collected, since their number decides below between naming
            // the value and naming the record.
            if (!word.isEmpty() && !words.contains(word))
                words.append(word);
        }
        // The first updated record that has a word keeps the name; later ones don't replace it.
        if (record.isEmpty())
            record = recordWord(updated.at(i));
    }
    // One distinct word names the step by its value, however many records changed: three events
    // with a new "date" still give a single word, the one for the date.
    if (words.size() == 1)
        return Format::stringWithFormat(text("_UndoAction_Change"), words.constFirst());
    // Several words are summed up by the record: "firstName" and "lastName" changed on a Person
    // make two words, so the step is named after the person.
    if (!record.isEmpty() && !words.isEmpty())
        return Format::stringWithFormat(text("_UndoAction_Change"), record);
    // Also the result when only bookkeeping keys changed, even if the record itself has a word.
    return {};
}

// Each part is escaped before it goes into the HTML, so a "<" or "&" in the application name or a
// translation shows as itself. The version is put into its sentence first and escaped with it. One
// arg call fills all four places, so a "%2" inside an inserted text isn't taken for a place.
QString aboutText()
{
    return QStringLiteral("<h3>%1</h3><p>%2</p><p><b>%3</b><br>%4</p>")
        .arg(QApplication::applicationName().toHtmlEscaped(),
             text("_MainMenu_AboutVersion").arg(QApplication::applicationVersion()).toHtmlEscaped(),
             text("_MainMenu_AboutCredits").toHtmlEscaped(), text("_MainMenu_AboutEarthPicture").toHtmlEscaped());
}

// Can be called again for the same window: the bar is emptied and the history actions are
// replaced. With a null document the File menu keeps its document items, disabled by their tests,
// while Find, the Database and Functions menus and the history keys are left out.
void install(QMainWindow* window, MyDocument* document)
{
    // The handlers capture this guarded pointer and not `document`, so after the document's end
    // their tests answer no instead of reading freed memory.
    QPointer<MyDocument> doc(document);
    QMenuBar* bar = window->menuBar();
    bar->clear();
    // A document can be closed and still exist, hence both tests. Handlers that go with this test
    // use `doc` without a null check of their own, because addItem calls them only after a yes.
    const auto hasDocument = [doc] { return doc && !doc->isClosed(); };

    QMenu* file = bar->addMenu(text("_MainMenu_File"));
    addItem(file, "_MainMenu_New", QKeySequence::New, {}, [] { controller()->newDocument(); });
    addItem(file, "_MainMenu_Open", QKeySequence::Open, {}, [window] { controller()->openDocument(window); });
    QMenu* recent = file->addMenu(text("_MainMenu_OpenRecent"));
    recent->setObjectName(QStringLiteral("_MainMenu_OpenRecent"));
    // Filled at each opening, so the entries follow documents opened or cleared since the bar was
    // built.
    QObject::connect(recent, &QMenu::aboutToShow, recent, [recent] {
        recent->clear();
        const QStringList paths = controller()->recentDocumentPaths();
        for (const QString& path : paths) {
            // The title drops the folder and the last extension only: "Family.old.db" is listed as
            // "Family.old". The full path goes into the tool tip.
            QAction* action = recent->addAction(DisplayText::menuTitle(QFileInfo(path).completeBaseName()));
            action->setToolTip(DisplayText::toolTip(path));
            // The path is captured by value, because `paths` is gone by the time an entry is
            // chosen.
            QObject::connect(action, &QAction::triggered, action,
                             [path] { controller()->openDocumentAndReportErrors(QUrl::fromLocalFile(path)); });
        }
        if (!paths.isEmpty())
            recent->addSeparator();
        // The clearing item is there even without recent documents, but disabled.
        QAction* clear = recent->addAction(text("_MainMenu_ClearRecent"));
        clear->setEnabled(!paths.isEmpty());
        QObject::connect(clear, &QAction::triggered, clear, [] { controller()->clearRecentDocuments(); });
    });
    addItem(file, "_MainMenu_ImportGedcom", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), {},
            [window] { controller()->importGedcomFile(window); });
    file->addSeparator();
    addItem(file, "_MainMenu_Close", QKeySequence::Close, {}, [window] { window->close(); });
    // Only pane windows have this action; for others the cast gives null and the item is left out.
    // The window supplies the action itself, so addItem's validity test doesn't apply to it.
    if (auto* paneWindow = qobject_cast<PathPaneContainerWindow*>(window))
        file->addAction(paneWindow->closeCurrentPaneAction());
    addItem(file, "_MainMenu_Save", QKeySequence::Save, hasDocument, [doc] { doc->saveDocument(); });
    addItem(file, "_MainMenu_SaveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), hasDocument,
            [doc] { doc->saveDocumentAs(); });
    // The order of the tests matters here and below: && stops at a null `doc` before canRevert is
    // called on it.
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
    // Quitting goes to the controller, whereas Close above acts on this window alone.
    addItem(file, "_MainMenu_Quit", QKeySequence::Quit, {}, [] { controller()->terminate(); });

    QMenu* edit = bar->addMenu(text("_MainMenu_Edit"));
    QAction* undo = addItem(edit, "_MainMenu_Undo", QKeySequence::Undo,
                            [doc] {
                                // Edits still pending for this context count as well. The undo
                                // manager may have nothing to undo at that moment, and canUndo
                                // alone would leave the item disabled.
                                return doc && doc->undoManager()
                                    && (doc->undoManager()->canUndo()
                                        || PendingEdits::shared().hasPendingEdits(doc->managedObjectContext()));
                            },
                            [doc] { doc->undo(); });
    QAction* redo = addItem(edit, "_MainMenu_Redo", QKeySequence::Redo,
                            [doc] { return doc && doc->undoManager() && doc->undoManager()->canRedo(); },
                            [doc] { doc->redo(); });
    // The items say what they take back or do again ("Undo Change Place").
    QObject::connect(edit, &QMenu::aboutToShow, undo, [doc, undo, redo] {
        // This slot changes the titles only. addItem's own slot sets the enabled state on the same
        // signal, so it doesn't matter which of the two runs first.
        UndoManager* manager = doc ? doc->undoManager() : nullptr;
        // With nothing on the undo stack, as when only pending edits enable the item, the name
        // stays empty and the plain title is used.
        const QString undoName = manager && manager->canUndo() ? manager->undoActionName() : QString();
        const QString redoName = manager && manager->canRedo() ? manager->redoActionName() : QString();
        // The plain title has to be set as well, or the name of a step shown at an earlier opening
        // would stay.
        undo->setText(undoName.isEmpty() ? text("_MainMenu_Undo") : Format::stringWithFormat(text("_MainMenu_UndoNamed"), undoName));
        redo->setText(redoName.isEmpty() ? text("_MainMenu_Redo") : Format::stringWithFormat(text("_MainMenu_RedoNamed"), redoName));
    });
    // Shift+Ctrl+Z redoes on every Linux desktop, also where the platform's own binding is Ctrl+Y only.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // The platform's bindings may include this key already, and it must not be listed twice.
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)))
        redoKeys.append(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Replaces the shortcut that addItem set from the standard key.
    redo->setShortcuts(redoKeys);

    // Decided when the bar is built, unlike the tests of the single items: a window without a
    // document gets no Database menu at all.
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
                    // The handler uses the pane controller unchecked, so its presence is part of
                    // this test, as is a pane class known under that name.
                    return doc && !doc->isClosed() && doc->pathPaneContainerController()
                        && FunctionPaneClass::classNamed(QStringLiteral("FamilyQuizPane"));
                },
                [doc] {
                    doc->pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(
                        FunctionPaneDescription::create(QStringLiteral("FamilyQuizPane"), doc->managedObjectContext()));
                });
    }

    // Added at this point so that the Functions menu stands between Database and Window.
    if (document)
        addFunctionsMenu(bar, document);

    // Alt+Left and Alt+Right walk the pane history as the path bar's arrows do; on the window, so that
    // they need no menu item and are made once however often the menu bar is built.
    for (QAction* old : window->actions())
        if (old->objectName() == QLatin1String("historyBackAction") || old->objectName() == QLatin1String("historyForwardAction"))
            delete old;
    // The former pair has been deleted above in either case, so a bar built without a document
    // leaves no history keys behind. QWidget::actions returns a copy of the list, which is why
    // deleting during that loop is possible.
    if (document) {
        for (const bool back : {true, false}) {
            auto* action = new QAction(window);
            // The loop above finds the old actions by these names, so both places must use the
            // same ones.
            action->setObjectName(QString::fromLatin1(back ? "historyBackAction" : "historyForwardAction"));
            // The platform's keys and Alt+arrow, each once: a key listed twice would be ambiguous and do nothing.
            QList<QKeySequence> keys = QKeySequence::keyBindings(back ? QKeySequence::Back : QKeySequence::Forward);
            const QKeySequence arrow(Qt::ALT | (back ? Qt::Key_Left : Qt::Key_Right));
            if (!keys.contains(arrow))
                keys.append(arrow);
            action->setShortcuts(keys);
            // The keys work wherever the focus is inside this window, but not in another
            // document's window.
            action->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(action, &QAction::triggered, action, [doc, back] {
                // Looked up when the key is pressed, because the controller shows another
                // container after a different function is selected. Inside this lambda the local
                // name hides the function controller().
                PathPaneContainerController* controller = doc ? doc->pathPaneContainerController() : nullptr;
                // A copy of the shared pointer keeps the container alive while the history step
                // changes what is shown.
                const std::shared_ptr<FunctionPaneDescriptionsContainer> container =
                    controller ? controller->functionPaneDescriptionContainer() : nullptr;
                if (!container)
                    return;
                if (back && container->canGoBackInHistory())
                    container->goBackInHistory();
                else if (!back && container->canGoForwardInHistory())
                    container->goForwardInHistory();
            });
            // A QAction's shortcut works only once the action has been added to a widget.
            window->addAction(action);
        }
    }

    QMenu* windows = bar->addMenu(text("_MainMenu_Window"));
    addItem(windows, "_MainMenu_StartWindow", {}, {}, [] { controller()->startupWindowController()->open(); });
    addItem(windows, "_MainMenu_SyncOrganizer", {}, [] { return controller()->canOpenSyncOrganizerWindow(); },
            [window] { controller()->openSyncOrganizerWindow(window); });

    QMenu* help = bar->addMenu(text("_MainMenu_Help"));
    addItem(help, "_MainMenu_QuickStartGuide", QKeySequence::HelpContents, {},
            [window] { controller()->openQuickstartGuide(window); });
    // The help items need no document; the static test is asked again at each opening and each
    // trigger.
    addItem(help, "_MainMenu_VideoTutorials", {}, [] { return MyDocumentController::canOpenSupportSite(); },
            [] { controller()->openVideoTutorials(); });
    addItem(help, "_MainMenu_FAQs", {}, [] { return MyDocumentController::canOpenSupportSite(); },
            [] { controller()->openFAQs(); });
    addItem(help, "_MainMenu_SendFeedback", {}, [] { return MyDocumentController::canOpenSupportSite(); },
            [] { controller()->sendFeedback(); });
    help->addSeparator();
    QAction* about = addItem(help, "_MainMenu_About", {}, {},
                             [window] { QMessageBox::about(window, text("_MainMenu_AboutTitle"), aboutText()); });
    // On macOS Qt moves an action with this role into the application menu; elsewhere it stays
    // under Help.
    about->setMenuRole(QAction::AboutRole);
}

} // namespace MainMenu
