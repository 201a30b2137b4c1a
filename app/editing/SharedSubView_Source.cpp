/*
 * Shows the citations of the host's record in a table and lets the user cite, create, remove and
 * open sources. The rows are SourceRelation objects fetched for the record; the buttons, the
 * context menu and the double click act on the first selected one. The page is typed in its cell
 * and the certainty is picked in a pop-up laid over its cell, and both write straight to the
 * citation. The record is asked of the host anew for each action, so an action does nothing once
 * the record is gone. The content view creates the array controller that the other methods use, so
 * it has to be built before they run.
 */
#include "editing/SharedSubView_Source.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"
#include "editing/RecordMenus.h"
#include "editing/RecordTableEditing.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"
#include "panes/SearchableSelectionWidget.h"

#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Source.h"
#include "model/SourceContainer.h"
#include "model/SourceRelation.h"
#include "objectstore/ManagedObjectContext.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

namespace {

// These are positions in the column list given to setColumns() below: label 0, media 1, title 2,
// page 3, certainty 4. Moving or inserting a column there means changing these numbers, and also
// the 0 and 1 used for the icon columns.
const int kPageColumn = 3;
const int kCertaintyColumn = 4;

// Gives null when the variant holds no record or a record of another class, so callers test the
// result before using it.
SourceRelation* citationOf(const QVariant& v)
{
    return dynamic_cast<SourceRelation*>(ManagedObject::fromVariant(v));
}

// A row's only typed cell is its page: F2 or a typed character on any cell of the row edits it.
class PageKeysFilter : public QObject
{
public:
    // The table is the filter's parent, so the filter lives as long as the table and m_table needs
    // no check of its own.
    PageKeysFilter(AquaSelectionTableView* table, int column) : QObject(table), m_table(table), m_column(column) {}

    // Only moves the current cell and leaves the key to the table, which then opens the editor on
    // the page through its edit triggers. While a cell is being edited the keys belong to the
    // editor, so nothing is moved.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_table || event->type() != QEvent::KeyPress || m_table->isEditingCell())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift is left out of the excluded modifiers, because Shift with a letter is ordinary
        // typing. With Ctrl, Meta or Alt held the key is taken for a shortcut and the current cell
        // stays where it is.
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint()
                           && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
        if (key->key() != Qt::Key_F2 && !typed)
            return false;
        const QModelIndex current = m_table->currentIndex();
        // NoUpdate moves the current cell without touching the selection, so the same row stays
        // selected for the buttons.
        if (current.isValid() && current.column() != m_column)
            m_table->selectionModel()->setCurrentIndex(current.siblingAtColumn(m_column), QItemSelectionModel::NoUpdate);
        return false;
    }

private:
    AquaSelectionTableView* m_table;
    int m_column;
};

} // namespace

// Static, so that other tables of citations can use it too. Each call creates another delegate and
// another key filter, so call it once per table.
void SharedSubView_Source::makePageColumnEditable(AquaSelectionTableView* table, EditableArrayController* controller, int column)
{
    if (!table || !controller)
        return;
    controller->setEditableColumns({column});
    table->setItemDelegateForColumn(column, new RecordCellDelegate(table, [](ManagedObject* record, const QVariant& value) {
        // A cleared cell is stored as a null value and not as an empty string, so a citation whose
        // page was erased has no page at all.
        const QString page = value.toString();
        if (auto* citation = dynamic_cast<SourceRelation*>(record))
            citation->setValue(page.isEmpty() ? QVariant() : QVariant(page), QStringLiteral("page"));
    }));
    // EditKeyPressed and AnyKeyPressed are what open the editor after the filter has moved to the
    // page column; without them F2 or typing would only move the current cell.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                           | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table->installEventFilter(new PageKeysFilter(table, column));
}

SharedSubView_Source::SharedSubView_Source(FunctionPaneContainerView* containerView) : SharedRecordSubView(containerView) {}

SharedSubView_Source::~SharedSubView_Source()
{
    // The widget's commit action captures this pane, so the widget is closed before the pane goes
    // away.
    if (m_sourceSelectionWidget)
        m_sourceSelectionWidget->close();
}

QString SharedSubView_Source::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_SourceSubViewName"));
}

QVariant SharedSubView_Source::defaultValueForKeyOfClass(const QString& key)
{
    // Only the smallest frame size is answered here; the base class answers the other keys.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(160, 100));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

BaseObject* SharedSubView_Source::record() const
{
    // Null when there is no host, when the host has no object, or when that object is no longer
    // live. Callers ask again for each action and do not keep the pointer.
    auto* h = host<SourceSubViewHost>();
    BaseObject* r = h ? h->objectForSource() : nullptr;
    return EditingSupport::isLiveRecord(r) ? r : nullptr;
}

QWidget* SharedSubView_Source::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    m_sourcesArrayController = new EditableArrayController(this);
    const QList<RecordMenus::Item> certainty = RecordMenus::certaintyLevelsMenu();
    m_sourcesArrayController->setColumns(
        {EventTableColumns::imageColumn(QStringLiteral("label"),
                                        [](ManagedObject* o) {
                                            // A citation can be without a source; its label cell
                                            // then gets a null image.
                                            SourceRelation* c = citationOf(o->variant());
                                            return c && c->source() ? c->source()->labelImage() : QImage();
                                        }),
         EventTableColumns::imageColumn(QStringLiteral("hasMedia"),
                                        [](ManagedObject* o) {
                                            SourceRelation* c = citationOf(o->variant());
                                            return c && c->source() ? c->source()->hasMediaIcon() : QImage();
                                        }),
         Column{QStringLiteral("source.title"), EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_TitleColumn")),
                {}, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         Column{QStringLiteral("page"), EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_PageColumn")), {},
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         Column{QStringLiteral("certainty"), EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_CertaintyColumn")),
                [certainty](const QVariant& object, int role) -> QVariant {
                    // The stored level is used as an index into the menu's list. With four levels,
                    // 0 to 3 show a title, while -1 or 4 show an empty text instead of reading
                    // past the list. Roles other than the display role get no value.
                    SourceRelation* c = citationOf(object);
                    if (!c || role != Qt::DisplayRole)
                        return {};
                    const int level = c->value(QStringLiteral("certainty")).toInt();
                    return level >= 0 && level < certainty.size() ? certainty.at(level).title : QString();
                },
                SortDescriptor::Selector::Compare, true}});
    m_sourcesArrayController->setKeyForSavingUserDefaults(QStringLiteral("SourcesArrayControllerV2"));
    m_sourcesTableView = makeTable(m_sourcesArrayController, [this] { removeSource(); }, {});
    m_sourcesTableView->setObjectName(QStringLiteral("sourcesTableView"));
    m_sourcesArrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    m_sourcesArrayController->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("HasMediaTableHeader.png")));
    // The two icon columns hold only a small image, so they are fixed at 22 pixels and the user
    // cannot resize them.
    for (int column : {0, 1}) {
        m_sourcesTableView->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        m_sourcesTableView->horizontalHeader()->resizeSection(column, 22);
    }
    m_sourcesTableView->setEmptyListInformativeString(
        EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_EmptyListInformativeString")));
    m_sourcesTableView->setEmptyListInformativeStringFontSize(10);
    makePageColumnEditable(m_sourcesTableView, m_sourcesArrayController, kPageColumn);
    // A page such as "folio 12, entry 34" stays on its line.
    m_sourcesTableView->setWordWrap(false);
    // A double click on the page edits it; anywhere else on the row it opens the source.
    connect(m_sourcesTableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click on the page column already starts editing through the table's triggers,
        // so it must not open the source as well. An invalid index is passed on as -1, which
        // editSource() ignores.
        if (!index.isValid() || index.column() != kPageColumn)
            editSource(index.isValid() ? index.row() : -1);
    });
    connect(m_sourcesArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &SharedSubView_Source::updateButtons);
    // A pop-up sits on a cell and does not follow its citation, so after sorting or fetching the
    // pop-ups are built again. Otherwise a row could show and change the certainty of another
    // citation.
    connect(m_sourcesArrayController, &PreferenceSavingArrayController::arrangedObjectsChanged, this,
            [this] { placeCertaintyEditors(m_sourcesTableView, m_sourcesArrayController, kCertaintyColumn); });
    // Context, entity and predicate must be set before fetch(). Without a live record nothing is
    // fetched, and the pane still returns its table.
    if (BaseObject* r = record()) {
        m_sourcesArrayController->setManagedObjectContext(managedObjectContext());
        m_sourcesArrayController->setEntityName(QStringLiteral("SourceRelation"));
        m_sourcesArrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("sourceContainer == %@"), {r->variant()}));
        m_sourcesArrayController->fetch();
        keepCurrent(m_sourcesArrayController);
    }
    // Until the user sizes the columns, page and title are wide enough for the usual texts (after the
    // fetch, which lays the header out anew).
    {
        // The widths follow the font. If a sample text measures 100 pixels and the average
        // character 7, the column becomes 100 + 4 * 7 = 128 pixels wide.
        const QFontMetrics metrics = m_sourcesTableView->fontMetrics();
        // The cell's own margins and a little room: a text that fits to the pixel is still elided.
        const int padding = 4 * metrics.averageCharWidth();
        m_sourcesTableView->horizontalHeader()->resizeSection(
            kPageColumn - 1, metrics.horizontalAdvance(QStringLiteral("Parish register")) + padding);
        m_sourcesTableView->horizontalHeader()->resizeSection(
            kPageColumn, metrics.horizontalAdvance(QStringLiteral("folio 12, entry 34")) + padding);
    }
    autosaveTableColumns(m_sourcesTableView, m_sourcesArrayController, QStringLiteral("SourcesTableViewV2"));
    countRowsForTitle(m_sourcesArrayController);
    // May repeat what the signal above has already done, which does no harm: setIndexWidget()
    // replaces the widget that a cell had before.
    placeCertaintyEditors(m_sourcesTableView, m_sourcesArrayController, kCertaintyColumn);
    setFirstKeyView(m_sourcesTableView);
    return m_sourcesTableView;
}

// Each row's certainty is a pop-up of the four levels.
void SharedSubView_Source::placeCertaintyEditors(QTableView* table, const PreferenceSavingArrayController* controller, int column)
{
    if (!table || !controller)
        return;
    const QList<RecordMenus::Item> levels = RecordMenus::certaintyLevelsMenu();
    for (int row = 0; row < controller->rowCount(); ++row) {
        // A row whose object is not a citation is skipped and gets no pop-up.
        SourceRelation* citation = citationOf(controller->objectAtRow(row));
        if (!citation)
            continue;
        auto* box = new QComboBox;
        box->setObjectName(QStringLiteral("certainty"));
        RecordMenus::fillComboBox(box, levels);
        // A certainty that was never set reads as 0, so the entry with tag 0 is chosen.
        RecordMenus::selectTag(box, citation->value(QStringLiteral("certainty")).toInt());
        // activated() comes only from the user's choice, so the selectTag() call above writes
        // nothing. The citation is checked before it is read, and choosing the level it already
        // has makes no change to the record.
        QObject::connect(box, qOverload<int>(&QComboBox::activated), box, [box, citation](int index) {
            const int level = box->itemData(index).toInt();
            if (EditingSupport::isLiveRecord(citation) && citation->value(QStringLiteral("certainty")).toInt() != level)
                citation->setValue(level, QStringLiteral("certainty"));
        });
        // The table takes ownership of the box and deletes it when the cell gets another widget.
        table->setIndexWidget(controller->index(row, column), box);
    }
}

void SharedSubView_Source::populateBottomButtonBar()
{
    // The select button is kept because the selection widget is attached to it, the remove and
    // edit buttons because updateButtons() switches them. The add button needs neither, so its
    // pointer is dropped.
    ButtonBar* bar = bottomButtonBar();
    m_selectSourceButton = EditingSupport::addBarButton(bar, QStringLiteral("SearchButton.png"),
                                                        QStringLiteral("_SharedSubViews_Source_SelectSourceButtonToolTip"),
                                                        [this] { selectSource(); }, false);
    EditingSupport::addBarButton(bar, QStringLiteral("AddButton.png"), QStringLiteral("_SharedSubViews_Source_AddButtonToolTip"),
                                 [this] { addSource(); }, false);
    m_removeButton = EditingSupport::addBarButton(bar, QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_SharedSubViews_Source_RemoveButtonToolTip"),
                                                  [this] { removeSource(); }, false);
    m_editButton = EditingSupport::addBarButton(bar, QStringLiteral("EditButton.png"),
                                                QStringLiteral("_SharedSubViews_Source_EditButtonToolTip"),
                                                [this] { editSource(); }, true);
    SharedRecordSubView::populateBottomButtonBar();
    // Sets the first state of the buttons; later changes come with the controller's selection
    // signal.
    updateButtons();
}

// Also runs on selection changes, so the controller and both buttons are tested for null. Without
// a controller the buttons are disabled.
void SharedSubView_Source::updateButtons()
{
    const bool selection = m_sourcesArrayController && m_sourcesArrayController->canRemove();
    if (m_removeButton)
        m_removeButton->setEnabled(selection);
    if (m_editButton)
        m_editButton->setEnabled(selection);
}

// Adding is offered even on an empty part of the table; removing and editing need a selection. The
// given list only decides which items appear, while the actions read the controller's selection
// when they are triggered. The caller owns the menu.
std::unique_ptr<QMenu> SharedSubView_Source::menuForSelectedObjects(const QVariantList& selected)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_AddSourceContextualMenuItem")), this,
                    [this] { addSource(); });
    if (!selected.isEmpty()) {
        menu->addSeparator();
        menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_RemoveSourceContextualMenuItem")),
                        this, [this] { removeSource(); });
        menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_EditSourceContextualMenuItem")),
                        this, [this] { editSource(); });
    }
    return menu;
}

void SharedSubView_Source::selectSource()
{
    // The list of sources comes from SourceContainer, so a record of another class gets no
    // selection widget.
    auto* r = dynamic_cast<SourceContainer*>(record());
    if (!r || !managedObjectContext())
        return;
    // The widget is created at the first use and then reused, so the commit target and action are
    // set once.
    if (!m_sourceSelectionWidget) {
        m_sourceSelectionWidget = std::make_shared<SourceSelectionWidget>(managedObjectContext());
        m_sourceSelectionWidget->setCommitTarget(this);
        m_sourceSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { selectSourceDidEnd(); });
    }
    // The cited sources are collected at each opening, because the widget is kept and citations
    // may have been added or removed since the last time.
    QVariantList cited;
    for (Source* s : r->allSources())
        cited.append(s->variant());
    m_sourceSelectionWidget->setFilteredSources(cited);
    QWidget* anchor = m_selectSourceButton ? static_cast<QWidget*>(m_selectSourceButton) : contentView();
    m_sourceSelectionWidget->showAttachedToView(anchor, QSizeF(300, 400), 0);
}

// Runs when the selection widget commits. The record is asked for again, since it may have changed
// or gone while the widget was open; without a live record and a live source nothing is cited.
void SharedSubView_Source::selectSourceDidEnd()
{
    BaseObject* r = record();
    auto* source = m_sourceSelectionWidget ? dynamic_cast<Source*>(m_sourceSelectionWidget->selectedSource()) : nullptr;
    if (!r || !source || !EditingSupport::isLiveRecord(source))
        return;
    source->addObjectToSource(r);
    m_sourcesArrayController->rearrangeObjects();
}

void SharedSubView_Source::addSource()
{
    BaseObject* r = record();
    ManagedObjectContext* context = managedObjectContext();
    if (!r || !context)
        return;
    auto* source = dynamic_cast<Source*>(ContextSources::createNewSource(context));
    if (!source)
        return;
    // Creating the source and citing it are separate steps: the source belongs to the context
    // first, then addObjectToSource() ties it to the record and returns the citation.
    SourceRelation* citation = source->addObjectToSource(r);
    // The controller should know the new citation before it is selected. If it still has no row
    // for it after the pending changes, a fetch brings it in.
    context->processPendingChanges();
    if (citation && m_sourcesArrayController->rowOfObject(citation->variant()) < 0)
        m_sourcesArrayController->fetch();
    m_sourcesArrayController->rearrangeObjects();
    if (citation)
        m_sourcesArrayController->setSelectedObjects({citation->variant()});
    // editSource() opens the selected citation's source, so this has to come after the selection
    // above.
    if (EditingSupport::editInsertedObjects())
        editSource();
}

// Removes one citation, the first selected, even if more are selected. The source itself is not
// deleted here.
void SharedSubView_Source::removeSource()
{
    BaseObject* r = record();
    const QVariantList selected = m_sourcesArrayController->selectedObjects();
    if (!r || selected.isEmpty())
        return;
    SourceRelation* citation = citationOf(selected.first());
    if (!citation || !EditingSupport::isLiveRecord(citation))
        return;
    // With a source, the source undoes its link to the record. A citation without one has nothing
    // to undo that link, so it is deleted from its own context.
    if (Source* source = citation->source())
        source->removeObjectFromSource(r);
    else if (ManagedObjectContext* context = citation->managedObjectContext())
        context->deleteObject(citation);
    m_sourcesArrayController->rearrangeObjects();
}

// The row is only compared with -1 and does not choose the source. A double click on row 5 passes
// 5, yet the first selected citation is what opens, just as for the button's -2.
void SharedSubView_Source::editSource(int fromTableRow)
{
    if (fromTableRow == -1)
        return;
    const QVariantList selected = m_sourcesArrayController->selectedObjects();
    auto* r = dynamic_cast<SourceContainer*>(record());
    if (selected.isEmpty() || !r)
        return;
    SourceRelation* citation = citationOf(selected.first());
    Source* source = citation ? citation->source() : nullptr;
    if (!source)
        return;
    // The list follows allSources() and not the table's sort order, so next and previous can walk
    // in another order than the rows show.
    QList<ManagedObject*> list;
    for (Source* s : r->allSources())
        list.append(s);
    EditingSupport::appendEditPaneForObject(pathPaneContainerController(), source, list);
}

void SharedSubView_Source::subViewWillBeRemoved()
{
    // An open selection widget would otherwise stay on screen after its pane was removed, with its
    // commit action still pointing here.
    if (m_sourceSelectionWidget)
        m_sourceSelectionWidget->close();
    SharedRecordSubView::subViewWillBeRemoved();
}
