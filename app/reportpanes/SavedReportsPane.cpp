/*
 * Lists the SavedReport records of the database in a table with a title and a date column and lets
 * the user open or delete the selected ones. One array controller serves as the table's model, its
 * selection and its source of records. The bottom buttons, the context menu, the delete handler
 * and the double click end in removeReport() or editReport(), which read the selection from that
 * controller. buildContentViewInCode() has to run before nibDidLoad(), which hands the controller
 * its context and starts the first fetch.
 */
#include "reportpanes/SavedReportsPane.h"

#include "reportpanes/ReportPanesSupport.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/PreferenceSavingArrayController.h"
#include "shell/MyDocument.h"
#include "shell/ShellHooks.h"

#include "model/SavedReport.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

SavedReportsPane::SavedReportsPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}

SavedReportsPane::~SavedReportsPane() = default;

QString SavedReportsPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return ReportPanesSupport::appString(QStringLiteral("_SavedReportsPaneName"));
}

QWidget* SavedReportsPane::buildContentViewInCode()
{
    auto* content = new QWidget;
    // The pane is the controller's parent, not the content widget, so the plain pointer stays
    // valid even after the table has been destroyed.
    m_savedReportsArrayController = new PreferenceSavingArrayController(this);
    PreferenceSavingArrayController::Column title;
    title.keyPath = QStringLiteral("title");
    title.title = ReportPanesSupport::appString(QStringLiteral("_SavedReportsPane_TitleColumn"));
    PreferenceSavingArrayController::Column date;
    date.keyPath = QStringLiteral("date");
    date.title = ReportPanesSupport::appString(QStringLiteral("_SavedReportsPane_DateColumn"));
    // Gives text for the display role alone; for other roles, or a row that yields no record, the
    // answer is an invalid QVariant.
    date.data = [](const QVariant& object, int role) -> QVariant {
        ManagedObject* report = ManagedObject::fromVariant(object);
        if (!report || role != Qt::DisplayRole)
            return {};
        // The stored moment is turned into local time before its day is taken: 23:30 UTC on 4 May
        // shows as 5 May in a zone two hours ahead. A missing or unreadable date shows as empty
        // text.
        const QDateTime when = report->value(QStringLiteral("date")).toDateTime();
        return when.isValid() ? QLocale().toString(when.toLocalTime().date(), QLocale::LongFormat) : QString();
    };
    m_savedReportsArrayController->setColumns({title, date});
    m_savedReportsArrayController->setEntityName(QStringLiteral("SavedReport"));
    m_savedReportsArrayController->setSortDescriptors({SortDescriptor(QStringLiteral("date"), false)});

    auto* table = new AquaSelectionContextualTableView;
    table->setObjectName(QStringLiteral("savedReportsTableView"));
    table->setModel(m_savedReportsArrayController);
    // Has to follow setModel(), which gives the view a fresh selection model of its own. Sharing
    // the controller's is what makes rows selected in the table show up in selectedObjects().
    table->setSelectionModel(m_savedReportsArrayController->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // The title column starts at 300 pixels and the stretched last section, the date, takes the
    // rest. The section exists only once the model with its columns is set.
    table->horizontalHeader()->resizeSection(0, 300);
    table->setArrayControllerForContextualMenuSelection(m_savedReportsArrayController);
    table->setContextualMenuProvider([this](const QVariantList& selected) -> QMenu* {
        std::unique_ptr<QMenu> menu = menuForSelectedObjects(selected);
        // The provider returns a bare pointer, so ownership leaves the unique_ptr here and the
        // menu deletes itself when it closes.
        if (menu)
            menu->setAttribute(Qt::WA_DeleteOnClose);
        return menu.release();
    });
    // Answers true even if nothing was selected and so nothing deleted.
    table->setDeleteHandler([this] {
        removeReport();
        return true;
    });
    table->setDoubleAction([this] { editReport(); });
    m_savedReportsTableView = table;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    connect(m_savedReportsArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &SavedReportsPane::updateButtons);
    return content;
}

void SavedReportsPane::nibDidLoad()
{
    BaseFunctionPaneController::nibDidLoad();
    if (m_savedReportsTableView)
        m_savedReportsTableView->setEmptyListInformativeString(
            ReportPanesSupport::appString(QStringLiteral("_SavedReportsPane_EmptyListInformativeString")));
    // Records stored elsewhere (a report pane in another window) appear at once.
    m_savedReportsArrayController->setAutomaticallyRefetches(true);
    // Set before fetch(), which needs a context to read the records from. The controller is used
    // without a null check, so the content view must have been built.
    m_savedReportsArrayController->setManagedObjectContext(managedObjectContext());
    m_savedReportsArrayController->fetch();
}

void SavedReportsPane::populateBottomButtonBar(ButtonBar* bar)
{
    BaseFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    auto* remove = new ButtonBarButton(QStringLiteral("RemoveButton.png"), QString(),
                                       [this](ButtonBarButton*) { removeReport(); }, 20);
    remove->setObjectName(QStringLiteral("removeButton"));
    bar->addView(remove, true, false);
    auto* edit = new ButtonBarButton(QStringLiteral("EditButton.png"), QString(), [this](ButtonBarButton*) { editReport(); }, 40);
    edit->setObjectName(QStringLiteral("editButton"));
    bar->addView(edit, true, true);
    // Both members are set before updateButtons() runs, so that the new buttons start in the state
    // that fits the current selection.
    m_removeButton = remove;
    m_editButton = edit;
    updateButtons();
}

void SavedReportsPane::updateButtons()
{
    // One flag drives both buttons. That editing needs exactly one report is checked in
    // editReport(), not here.
    const bool canRemove = m_savedReportsArrayController && m_savedReportsArrayController->canRemove();
    if (m_removeButton)
        m_removeButton->setEnabled(canRemove);
    if (m_editButton)
        m_editButton->setEnabled(canRemove);
}

std::unique_ptr<QMenu> SavedReportsPane::menuForSelectedObjects(const QVariantList& selected)
{
    // Without a selection there is no menu, and the provider passes the null pointer on.
    if (selected.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    // The actions do not keep `selected`; when triggered they act on what the controller has
    // selected at that moment.
    menu->addAction(ReportPanesSupport::appString(QStringLiteral("_SavedReportsPane_RemoveReportContextualMenuItem")), this,
                    &SavedReportsPane::removeReport);
    menu->addAction(ReportPanesSupport::appString(QStringLiteral("_SavedReportsPane_EditReportContextualMenuItem")), this,
                    &SavedReportsPane::editReport);
    return menu;
}

void SavedReportsPane::removeReport()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context || !m_savedReportsArrayController)
        return;
    for (const QVariant& v : m_savedReportsArrayController->selectedObjects())
        if (ManagedObject* report = ManagedObject::fromVariant(v))
            context->deleteObject(report);
    // The deletions are worked through before the refetch, so that the new list is made from the
    // changed state.
    context->processPendingChanges();
    m_savedReportsArrayController->fetch();
}

void SavedReportsPane::editReport()
{
    if (!m_savedReportsArrayController)
        return;
    const QVariantList selected = m_savedReportsArrayController->selectedObjects();
    // With no report or several selected nothing opens, which also covers a double click or menu
    // entry used at such a moment.
    if (selected.size() != 1)
        return;
    // The cast gives null both for a missing record and for one of another class.
    auto* report = dynamic_cast<SavedReport*>(ManagedObject::fromVariant(selected.constFirst()));
    if (!report)
        return;
    PathPaneContainerController* controller = pathPaneContainerController();
    // A pane inside a document window opens the editor through that document. Otherwise the
    // shell's hook is used, if one is set, with a null first argument in the document's place.
    // Both get the record along with its HTML.
    if (auto* document = controller ? dynamic_cast<MyDocument*>(controller->document()) : nullptr)
        document->newReportEditorForHTMLString(report->htmlString(), report);
    else if (ShellHooks::shared().newReportEditor)
        ShellHooks::shared().newReportEditor(nullptr, report->htmlString(), report);
}
