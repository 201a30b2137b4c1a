/*
 * Lists the SavedChart objects of the managed object context in a two-column table and lets the
 * user delete them or hand one to the diagram editor hook. Row i of the item model stands for
 * entry i of m_savedCharts, and selection, deletion and editing all rely on that pairing. A change
 * notification that touches a SavedChart triggers a full reload, which refetches, refills the
 * model and restores the selection. Button states follow the selection and the presence of the
 * hook.
 */
#include "chartpanes/SavedDiagramsPane.h"

#include "chartpanes/BaseDiagramFunctionPaneController.h"
#include "chartpanes/ChartSavePanel.h"

#include "panes/ButtonBar.h"

#include "charts/SavedChart_ArchiveAndThumbnail.h"
#include "foundation/StringTables.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Looks through the inserted, updated and deleted lists and stops at the first SavedChart. A key
// absent from userInfo yields an empty list, and entries that give no object or no entity are
// passed over.
bool touchesSavedCharts(const Notification& notification)
{
    for (const QString& key : {ManagedObjectContext::InsertedObjectsKey, ManagedObjectContext::UpdatedObjectsKey,
                               ManagedObjectContext::DeletedObjectsKey})
        for (const QVariant& v : notification.userInfo.value(key).toList())
            if (ManagedObject* object = ManagedObject::fromVariant(v); object && object->entity()
                && object->entity()->name() == QLatin1String("SavedChart"))
                return true;
    return false;
}

} // namespace

// Without a context nothing is observed. A notification may arrive before the content view is
// built; reloadSavedCharts then finds no model and returns.
SavedDiagramsPane::SavedDiagramsPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description)
{
    if (ManagedObjectContext* context = managedObjectContext())
        m_changesToken = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context, [this](const Notification& n) {
                if (touchesSavedCharts(n))
                    reloadSavedCharts();
            });
}

SavedDiagramsPane::~SavedDiagramsPane() = default;

QString SavedDiagramsPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized("_SavedDiagramsPaneName");
}

QWidget* SavedDiagramsPane::buildContentViewInCode()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new QTableView(content);
    table->setObjectName(QStringLiteral("savedDiagramsTableView"));
    // The table is the model's parent, so m_model is valid only as long as the table lives.
    m_model = new QStandardItemModel(0, 2, table);
    m_model->setHorizontalHeaderLabels({localized("_SavedDiagramsPane_TitleColumn"), localized("_SavedDiagramsPane_DateColumn")});
    table->setModel(m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are 70 pixels high, which leaves 6 pixels around a 64 pixel thumbnail.
    table->setIconSize(QSize(64, 64));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(70);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableView::doubleClicked, this, [this] { editChart(); });
    // This has to follow setModel, which gives the table a new selection model; a connection made
    // earlier would watch the old one.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& at) {
        // An empty selection gives no menu. exec blocks until the menu closes, so the unique_ptr
        // keeps it alive long enough.
        if (auto menu = menuForSelectedObjects(selectedSavedCharts()))
            menu->exec(table->viewport()->mapToGlobal(at));
    });
    layout->addWidget(table);
    m_tableView = table;
    // As a child of the viewport the label lies over the row area, and it is destroyed together
    // with the table.
    auto* empty = new QLabel(localized("_SavedDiagramsPane_EmptyListInformativeString"), table->viewport());
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setStyleSheet(QStringLiteral("color: gray;"));
    m_emptyListLabel = empty;
    // Comes last because the reload uses the model, the table and the label set above.
    reloadSavedCharts();
    return content;
}

void SavedDiagramsPane::reloadSavedCharts()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!m_model || !context)
        return;
    // Must be taken before m_savedCharts is replaced, since selected rows are translated through
    // the old list.
    const QList<ManagedObject*> selected = selectedSavedCharts();
    FetchRequest request(QStringLiteral("SavedChart"));
    // Charts with the same date are ordered by title, ascending.
    request.setSortDescriptors({SortDescriptor(QStringLiteral("date"), false), SortDescriptor(QStringLiteral("title"), true)});
    m_savedCharts = context->executeFetchRequest(request);
    m_model->setRowCount(0);
    const QLocale locale;
    for (ManagedObject* chart : std::as_const(m_savedCharts)) {
        auto* title = new QStandardItem(chart->value(QStringLiteral("title")).toString());
        const QImage thumbnail = SavedChart_ArchiveAndThumbnail::thumbnail(chart);
        // A chart without a thumbnail still gets its row, just without an icon, so rows and
        // m_savedCharts stay in step.
        if (!thumbnail.isNull())
            title->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
        auto* date = new QStandardItem(locale.toString(chart->value(QStringLiteral("date")).toDateTime().toLocalTime(),
                                                       QLocale::ShortFormat));
        m_model->appendRow({title, date});
    }
    if (m_emptyListLabel) {
        // A live label implies a live table, because the label is a child of its viewport;
        // m_tableView needs no check of its own here.
        m_emptyListLabel->setVisible(m_savedCharts.isEmpty());
        m_emptyListLabel->setGeometry(QRect(QPoint(0, 0), m_tableView->viewport()->size()));
    }
    // The remembered pointers are only compared with the new list, not dereferenced, so a chart
    // that has been deleted simply drops out of the selection.
    selectSavedCharts(selected);
    // Called directly because restoring an empty selection emits no signal that would refresh the
    // buttons.
    updateButtons();
}

QList<ManagedObject*> SavedDiagramsPane::selectedSavedCharts() const
{
    QList<ManagedObject*> selected;
    if (!m_tableView || !m_tableView->selectionModel())
        return selected;
    // During a reload the model's rows and m_savedCharts can briefly differ in number, and
    // selection signals can lead here at that moment; the bound keeps the index in range.
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
        if (index.row() < m_savedCharts.size())
            selected.append(m_savedCharts[index.row()]);
    return selected;
}

void SavedDiagramsPane::selectSavedCharts(const QList<ManagedObject*>& charts)
{
    if (!m_tableView)
        return;
    // The rows are gathered first and applied in one call, so listeners see one change rather than
    // one per chart. Charts not in the list are ignored, and an empty argument clears the
    // selection.
    QItemSelection selection;
    for (ManagedObject* chart : charts)
        if (const qsizetype row = m_savedCharts.indexOf(chart); row >= 0)
            selection.select(m_model->index(int(row), 0), m_model->index(int(row), 1));
    m_tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void SavedDiagramsPane::populateBottomButtonBar(ButtonBar* bar)
{
    BaseFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    auto* remove = new ButtonBarButton(QStringLiteral("RemoveButton.png"), QString(), [this](ButtonBarButton*) { removeChart(); }, 20);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setButtonToolTip(localized("_SavedDiagramsPane_RemoveChartContextualMenuItem"));
    bar->addView(remove, true, false);
    m_removeButton = remove;
    auto* edit = new ButtonBarButton(QStringLiteral("EditButton.png"), QString(), [this](ButtonBarButton*) { editChart(); }, 40);
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setButtonToolTip(localized("_SavedDiagramsPane_EditChartContextualMenuItem"));
    bar->addView(edit, true, true);
    m_editButton = edit;
    // The buttons may be created before or after the table. updateButtons skips whichever pointers
    // are still null, so both orders end in the right state.
    updateButtons();
}

void SavedDiagramsPane::updateButtons()
{
    const bool any = !selectedSavedCharts().isEmpty();
    if (m_removeButton)
        m_removeButton->setEnabled(any);
    // The editor opens one chart; without an editor there is nothing to open.
    if (m_editButton)
        m_editButton->setEnabled(any && bool(BaseDiagramFunctionPaneController::diagramEditorHook()));
}

// The argument only decides whether there is a menu. The actions work on the table's selection at
// the time they are triggered, so the two should agree.
std::unique_ptr<QMenu> SavedDiagramsPane::menuForSelectedObjects(const QList<ManagedObject*>& selected)
{
    if (selected.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->addAction(localized("_SavedDiagramsPane_RemoveChartContextualMenuItem"), this, [this] { removeChart(); });
    QAction* edit = menu->addAction(localized("_SavedDiagramsPane_EditChartContextualMenuItem"), this, [this] { editChart(); });
    edit->setEnabled(bool(BaseDiagramFunctionPaneController::diagramEditorHook()));
    return menu;
}

void SavedDiagramsPane::removeChart()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    // selectedSavedCharts returns a separate list, so a reload set off by a deletion cannot
    // disturb this loop.
    for (ManagedObject* chart : selectedSavedCharts())
        context->deleteObject(chart);
    // No reload is called here: the rows disappear when the observer from the constructor is told
    // of the deleted charts.
    context->processPendingChanges();
}

void SavedDiagramsPane::editChart()
{
    const QList<ManagedObject*> selected = selectedSavedCharts();
    const auto& hook = BaseDiagramFunctionPaneController::diagramEditorHook();
    // Opens exactly one chart. With none or several selected, or with no hook installed, the call
    // quietly does nothing.
    if (selected.size() != 1 || !hook)
        return;
    auto container = SavedChart_ArchiveAndThumbnail::objectsContainerFromData(selected.first());
    // A chart whose stored data yields no container is reported to the user, and the hook is not
    // called.
    if (!container) {
        ChartSavePanel::runAlert(m_tableView, localized("_SavedDiagramsPane_UnreadableChartMessage"),
                                 localized("_SavedDiagramsPane_UnreadableChartInformative"));
        return;
    }
    PathPaneContainerController* controller = pathPaneContainerController();
    // The hook also receives the SavedChart itself, next to its unpacked contents. The document is
    // null when the pane has no container controller.
    hook(controller ? controller->document() : nullptr, container, selected.first());
}
