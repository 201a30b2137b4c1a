/*
 * Runs a list pane: a table with a filter field, commands to add, open and remove records, and a
 * column layout kept in the user defaults. The array controller holds rows, sort order and
 * selection and shares its selection model with the table, so commands ask the controller and not
 * the view. nibDidLoad() connects the parts in a fixed order and fetches last; until then m_loaded
 * keeps widths from being fitted or saved. Search text and selected record are kept in the pane's
 * description, from which a later pane starts. Hooks such as makeColumns() and createNewObject()
 * supply what differs between lists.
 */
#include "BaseListPane.h"

#include "editing/EditingSupport.h"
#include "editing/RecordMenus.h"

#include "panes/ButtonBar.h"
#include "panes/FunctionPaneDescriptionsContainer.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/BaseObject.h"
#include "model/DateParser.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

// Keys into the description's local attributes. This code writes the first two and reads them back
// in nibDidLoad(); the third it only reads, in editPaneClassName().
const QString BaseListPane::SearchStringKey = QStringLiteral("searchString");
const QString BaseListPane::LastSelectedObjectIDKey = QStringLiteral("lastSelectedObjectID");
const QString BaseListPane::FollowUpPaneClassNameKey = QStringLiteral("followUpPaneClassName");

namespace {

BaseListPane::LabelSheetOpener& labelSheetOpener()
{
    // One opener serves all list panes. As a static inside the function it is made on first use,
    // so it does not depend on the order in which static objects are initialized. It is empty
    // until setLabelSheetOpener() is called.
    static BaseListPane::LabelSheetOpener opener;
    return opener;
}

} // namespace

// Table ------------------------------------------------------------------------------------------

ListPaneTableView::ListPaneTableView(QWidget* parent) : AquaSelectionContextualTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    // The view's own sorting stays off. The pane handles header clicks, sorts through the array
    // controller and sets the indicator itself.
    setSortingEnabled(false);
    verticalHeader()->hide();
    // Fixed row heights: 100,000 rows are never measured.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // sizeColumnsToFit() divides by this same height to work out how many rows are in view.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // Only the starting state: nibDidLoad() turns it off once the saved layout is in place.
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

ListPaneTableView::~ListPaneTableView() = default;

// setModel() gives the view a new selection model. Replacing it with the controller's own makes
// both sides see one selection, and it must come second because a selection model has to belong to
// the view's model. Qt does not delete the replaced one, so that is done here. The table does not
// take ownership of the controller.
void ListPaneTableView::setArrayController(ListPaneArrayController* controller)
{
    m_arrayController = controller;
    setModel(controller);
    if (controller) {
        QItemSelectionModel* old = selectionModel();
        setSelectionModel(controller->selectionModel());
        if (old && old != controller->selectionModel())
            old->deleteLater();
    }
}

void ListPaneTableView::mousePressEvent(QMouseEvent* event)
{
    // Noted before the base class handles the press, so an action it triggers already sees the
    // right row. A press below the last row gives -1.
    m_clickedRow = indexAt(event->position().toPoint()).row();
    AquaSelectionContextualTableView::mousePressEvent(event);
}

void ListPaneTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // With -1, for a double click below the rows, editObject(true) opens nothing even if a record
    // is still selected.
    m_clickedRow = indexAt(event->position().toPoint()).row();
    AquaSelectionContextualTableView::mouseDoubleClickEvent(event);
}

// Gives keyboard users a starting row: the current one, or the first if there is none. An existing
// selection is left alone, and an empty list or a table without controller does nothing.
void ListPaneTableView::selectCurrentRowIfNoneSelected()
{
    if (!m_arrayController || m_arrayController->rowCount() == 0 || !m_arrayController->selectionIndexes().isEmpty())
        return;
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    m_arrayController->setSelectionIndexes({row});
    int column = 0;
    // The keyboard position needs a column that is shown. With columns 0 and 1 hidden, it goes to
    // column 2.
    while (column < m_arrayController->columnCount() && isColumnHidden(column))
        ++column;
    setCurrentIndex(m_arrayController->index(row, column));
}

void ListPaneTableView::focusInEvent(QFocusEvent* event)
{
    AquaSelectionContextualTableView::focusInEvent(event);
    // Only focus that comes by Tab selects a row; a mouse click picks its own. The filter field
    // passes the same reason when Down is pressed.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        selectCurrentRowIfNoneSelected();
}

void ListPaneTableView::keyPressEvent(QKeyEvent* event)
{
    // Return opens the selected row as a double click on it would; with none selected, the row the
    // keyboard points at.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState)
        selectCurrentRowIfNoneSelected();
    // The double action asks for the clicked row, and after keyboard use that would be the row of
    // some earlier click, or -1. It is therefore set from the selection before the base class
    // handles the key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        m_clickedRow = m_arrayController && !m_arrayController->selectionIndexes().isEmpty()
                           ? m_arrayController->selectionIndexes().constFirst()
                           : -1;
    AquaSelectionContextualTableView::keyPressEvent(event);
}

// Drags the selected records as a copy. One index per row, in column 0, is enough to name a record
// to mimeData(); without a selection or without mime data no drag begins.
void ListPaneTableView::startDrag(Qt::DropActions supportedActions)
{
    if (!m_arrayController)
        return;
    const QList<int> rows = m_arrayController->selectionIndexes();
    if (rows.isEmpty())
        return;
    QModelIndexList indexes;
    for (int row : rows)
        indexes.append(m_arrayController->index(row, 0));
    QMimeData* mime = m_arrayController->mimeData(indexes);
    if (!mime)
        return;
    // The drag takes over the mime data, and Qt deletes the drag object itself once it is
    // finished.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    if (m_dragImage) {
        const QImage image = m_dragImage(rows);
        // A null picture leaves Qt's default drag image in place.
        if (!image.isNull())
            drag->setPixmap(QPixmap::fromImage(image));
    }
    drag->exec(supportedActions, Qt::CopyAction);
}

// Pane -------------------------------------------------------------------------------------------

BaseListPane::BaseListPane(const FunctionPaneDescriptionPtr& description)
    : BaseOptionsAndFontsFunctionPaneController(description), m_arrayController(new ListPaneArrayController(this))
{
}

BaseListPane::~BaseListPane()
{
    // The first selected record comes back when the user returns to the description.
    const QList<ManagedObject*> selected = m_arrayController->selectedObjects();
    // The id can only be made with a context, so a pane without one leaves the attribute as it
    // was.
    if (!selected.isEmpty() && functionPaneDescription() && managedObjectContext())
        functionPaneDescription()->localFunctionPaneAttributes().insert(
            LastSelectedObjectIDKey, ContextGeneral::idForObject(managedObjectContext(), selected.constFirst()));
    // The controller is a child object and outlives this body, so its settings can still be
    // written here.
    m_arrayController->saveToUserDefaults();
    // A field that has a parent is deleted by that parent. Only one that stands alone has to be
    // deleted here.
    if (m_searchField && !m_searchField->parent())
        delete m_searchField.data();
}

// Replaces the opener for every list pane. An empty function switches label editing off, as
// editLabels() and addLabelMenu() both test for it.
void BaseListPane::setLabelSheetOpener(LabelSheetOpener opener)
{
    labelSheetOpener() = std::move(opener);
}

QString BaseListPane::localized(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

QString BaseListPane::common(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Common"));
}

// Splits at spaces and drops the empty pieces, so " Anna  Berg " gives "Anna" and "Berg". Text of
// spaces alone gives an empty list, which counts as no search.
QStringList BaseListPane::wordsOfSearchText(const QString& text)
{
    QStringList words;
    for (const QString& piece : text.split(QLatin1Char(' ')))
        if (!piece.isEmpty())
            words.append(piece);
    return words;
}

// Builds the table, the filter field and, if the list has options, their check boxes. The content
// widget is returned without a parent. Each box carries its setting key as object name, and
// nibDidLoad() uses that name to load the box's state.
QWidget* BaseListPane::buildContentViewInCode()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    ListPaneTableView* table = makeTableView(content);
    table->setObjectName(QStringLiteral("tableView"));
    layout->addWidget(table);
    m_tableView = table;

    m_searchField = new QLineEdit(content);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    // Hidden until addSearchField() shows it and puts it into the button bar.
    m_searchField->hide();

    const QList<std::pair<QString, QString>> options = optionSettings();
    if (!options.isEmpty()) {
        auto* view = new QWidget(content);
        view->setObjectName(QStringLiteral("optionsView"));
        auto* optionsLayout = new QVBoxLayout(view);
        for (const auto& [key, title] : options) {
            auto* box = new QCheckBox(title, view);
            box->setObjectName(key);
            optionsLayout->addWidget(box);
            const QString settingKey = key;
            // Box and setting follow each other. The comparison breaks the circle: when the
            // setting changes first, the box is updated and toggles, but finds the value already
            // equal and does not write again. Each lambda holds its own copy of the key because
            // the options list ends with this method.
            connect(box, &QCheckBox::toggled, this, [this, settingKey](bool on) {
                if (valueForKey(settingKey).toBool() != on)
                    setValue(on, settingKey);
            });
            // The box is the receiver, so the connection ends when the box is deleted.
            connect(this, &PreferenceSavingPaneController::valueDidChangeForKey, box, [this, box, settingKey](const QString& k) {
                if (k == settingKey)
                    box->setChecked(valueForKey(settingKey).toBool());
            });
        }
        view->hide();
    }
    return content;
}

void BaseListPane::nibDidLoad()
{
    BaseOptionsAndFontsFunctionPaneController::nibDidLoad();
    ListPaneTableView* table = m_tableView;
    ListPaneArrayController* controller = m_arrayController;

    // Columns are in place before the table gets its model, so that the header has sections to
    // hide, move and size below.
    controller->setEntityName(entityName());
    controller->setColumns(makeColumns());
    controller->setSearchProvider(searchProvider());
    table->setArrayController(controller);
    connect(controller, &ListPaneArrayController::selectedObjectsChanged, this, [this] { updateButtonStates(); });
    // The boxes take the stored values. The toggles this causes write nothing, since the value
    // already matches.
    for (QCheckBox* box : contentView()->findChildren<QCheckBox*>())
        box->setChecked(valueForKey(box->objectName()).toBool());

    // Hides the columns that are switched off before the saved layout is applied, as
    // restoreColumnLayout() passes over hidden ones. Fitting is still off at this point because
    // m_loaded is false.
    applyColumnSettings();
    // The header lays its sections out lazily: left pending, the sections just hidden kept their
    // width in its span through the moves below, and the last columns (Age) ended out of view.
    (void)table->horizontalHeader()->length();

    // Restored before the header signals are connected, so the moves and widths made here are not
    // taken for the user's.
    const QStringList storedWidths = restoreColumnLayout();
    QHeaderView* header = table->horizontalHeader();
    // Left-over room goes to the names, not to whatever column happens to be last.
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionMoved, this, [this] { saveColumnLayout(); });
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // Once the user sizes a column, the widths are theirs.
        if (!m_restoringColumns)
            m_firstWidthsPending = false;
        saveColumnLayout();
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const QList<SortDescriptor>& current = m_arrayController->sortDescriptors();
        const QString key = section < m_arrayController->columns().size() ? m_arrayController->columns().at(section).sortKey : QString();
        // A click sorts ascending, unless the list is already sorted ascending by this column;
        // then it turns to descending. Clicking column A twice and then B gives A ascending, A
        // descending, B ascending.
        const bool ascending = current.isEmpty() || current.constFirst().key() != key || !current.constFirst().ascending();
        m_arrayController->sort(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        m_tableView->horizontalHeader()->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    // True marks the call as coming from the table, so editObject() checks that a row was really
    // hit.
    table->setDoubleAction([this] { editObject(true); });
    table->setDeleteHandler([this] { return aquaSelectionContextualTableViewPerformDeleteAction(); });
    table->setContextualMenuProvider([this](const QVariantList&) { return menuForSelectedObjects(m_arrayController->selectedObjects()); });
    table->setEmptyListInformativeString(
        functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("emptyListInformativeString")).toString());

    controller->setManagedObjectContext(managedObjectContext());
    controller->setKeyForSavingUserDefaults(sortSettingsKey());
    controller->scrollRowToVisibleInTableViewWhenSettingFirstSelection(table);

    columnsDidLoad();

    const QVariantMap& attributes = functionPaneDescription()->localFunctionPaneAttributes();
    // The text is set before textChanged is connected, so the search words and the empty-list text
    // have to be passed on by hand here.
    if (attributes.contains(SearchStringKey)) {
        m_searchField->setText(attributes.value(SearchStringKey).toString());
        m_arrayController->setSearchWords(wordsOfSearchText(m_searchField->text()));
        table->setShowEmptyListInformativeString(m_arrayController->searchWords().isEmpty() || showsHelpTextWhileSearching());
    }
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
    m_searchField->installEventFilter(this);

    // The remembered record comes before the default one. If it is remembered but no longer found,
    // nothing is chosen here and the default is not used in its place.
    if (attributes.contains(LastSelectedObjectIDKey)) {
        if (ManagedObject* o = ContextGeneral::objectForID(managedObjectContext(), attributes.value(LastSelectedObjectIDKey).toString()))
            controller->setObjectToSelectFirst(o);
    } else if (ManagedObject* o = defaultObjectToSelect()) {
        controller->setObjectToSelectFirst(o);
    }
    // The list's default order is used only if the controller has no order by now.
    if (controller->sortDescriptors().isEmpty())
        controller->setSortDescriptors(defaultSortDescriptors());
    if (!controller->sortDescriptors().isEmpty()) {
        // Finds the column of the first sort key so that the arrow matches the order. If no column
        // has that key, the arrow is left as it is.
        const int column = [&] {
            for (int i = 0; i < controller->columns().size(); ++i)
                if (controller->columns().at(i).sortKey == controller->sortDescriptors().constFirst().key())
                    return i;
            return -1;
        }();
        if (column >= 0)
            header->setSortIndicator(column, controller->sortDescriptors().constFirst().ascending() ? Qt::AscendingOrder
                                                                                                   : Qt::DescendingOrder);
    }
    // Words, first selection and sort order are all set by now, so one fetch brings the rows with
    // all of them applied.
    controller->fetch();
    // Opens the way for sizeColumnsToFit() and saveColumnLayout(), which do nothing before this.
    // Set earlier, it would let a half-built layout overwrite the saved one.
    m_loaded = true;
    // Widths the user set come back as they were; only columns without one are fitted.
    QStringList unsized;
    for (const QString& identifier : tableColumnIdentifiers())
        if (!storedWidths.contains(identifier))
            unsized.append(identifier);
    // The name columns fill the spare room only in a list where no width was restored. A single
    // stored width is enough to turn this off.
    m_firstWidthsPending = storedWidths.isEmpty();
    // The check is needed because an empty list means all columns to sizeColumnsToFit(), which
    // would override the restored widths.
    if (!unsized.isEmpty())
        sizeColumnsToFit(unsized);
    // The filters go in last, so that later Show and Resize events reach
    // giveNameColumnsTheRoomLeft(). The direct call covers a table that is visible already.
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    giveNameColumnsTheRoomLeft();
}

bool BaseListPane::eventFilter(QObject* watched, QEvent* event)
{
    // The filter field leads into its list: Down goes to the hits, Return opens the only hit or the
    // selected one.
    if (event->type() == QEvent::KeyPress && watched == m_searchField && m_tableView) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Without the keypad flag, Enter and the arrows on the keypad work like the main keys.
        // With another modifier held, the key is left to the field.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier && key->key() == Qt::Key_Down && m_arrayController->rowCount() > 0) {
            // The Tab reason makes the table select a row when focus arrives. The call after it
            // changes nothing if that has already happened.
            m_tableView->setFocus(Qt::TabFocusReason);
            m_tableView->selectCurrentRowIfNoneSelected();
            return true;
        }
        if (modifiers == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // A single hit is selected even if nothing was. With several hits one must already be
            // selected; otherwise the key goes on to the field.
            if (m_arrayController->rowCount() == 1)
                m_arrayController->setSelectionIndexes({0});
            if (m_arrayController->selectionIndexes().size() == 1) {
                // False, because the key was pressed in the field: the table's clicked row may be
                // -1 and must not block the opening.
                editObject(false);
                return true;
            }
        }
    }
    // The viewport too: it narrows when the vertical scroller comes, while the table keeps its size.
    if (m_tableView && (watched == m_tableView || watched == m_tableView->viewport()) && m_firstWidthsPending
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        giveNameColumnsTheRoomLeft();
    return BaseOptionsAndFontsFunctionPaneController::eventFilter(watched, event);
}

void BaseListPane::giveNameColumnsTheRoomLeft()
{
    // A table that is hidden or hardly laid out has no useful width. The flag stays set, so the
    // next Show or Resize event tries again.
    if (!m_firstWidthsPending || !m_tableView || !m_tableView->isVisible() || m_tableView->viewport()->width() < 50)
        return;
    QHeaderView* header = m_tableView->horizontalHeader();
    QList<int> names;
    int used = 0;
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        used += header->sectionSize(logical);
        const QString identifier = m_arrayController->columns().value(logical).identifier;
        if (nameColumnIdentifiers().contains(identifier))
            names.append(logical);
    }
    // Negative when the shown columns are wider than the view; the name columns then give width
    // back.
    const int room = m_tableView->viewport()->width() - used;
    if (names.isEmpty() || room == 0)
        return;
    // Until the user sizes a column, the names follow the table's width as it settles, never
    // narrower than they were fitted.
    m_restoringColumns = true;
    const int count = int(names.size());
    for (int i = 0; i < count; ++i) {
        const int logical = names.at(i);
        // Splits the room so that the shares add up exactly. A room of 200 over three names gives
        // 67, 67 and 66; a room of -50 gives -17, -17 and -16.
        const int share = room / count + (i < std::abs(room % count) ? (room > 0 ? 1 : -1) : 0);
        // The floor is the width from sizeColumnsToFit(). A column that was never fitted has its
        // present width as floor, so it can grow here but not shrink. When the floors hold, the
        // columns may stay wider than the view.
        const int least = m_fittedWidths.value(logical, header->sectionSize(logical));
        header->resizeSection(logical, std::max(least, header->sectionSize(logical) + share));
    }
    m_restoringColumns = false;
    // Saved after the flag is cleared, since saving is off while it is set. A later pane with the
    // same autosave name finds these widths and no longer spreads the names.
    saveColumnLayout();
}

QWidget* BaseListPane::firstResponderAfterNibDidLoad()
{
    return m_searchField;
}

QWidget* BaseListPane::mainContentView() const
{
    return m_tableView;
}

QWidget* BaseListPane::objectForPrinting()
{
    return m_tableView;
}

// Null before the content view exists.
QWidget* BaseListPane::windowForSheet() const
{
    return contentView() ? contentView()->window() : nullptr;
}

void BaseListPane::addSearchField(ButtonBar* bar)
{
    // Makes a field for content that came without one. It has no parent at first, and its text is
    // set before the signal is connected, so the stored search is not handled as typing.
    if (!m_searchField) {
        m_searchField = new QLineEdit;
        m_searchField->setObjectName(QStringLiteral("searchField"));
        m_searchField->setText(functionPaneDescription()->localFunctionPaneAttributes().value(SearchStringKey).toString());
        connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
        m_searchField->installEventFilter(this);
    }
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setPlaceholderText(localized(QStringLiteral("_SelectionWidget_SearchPlaceholder")));
    m_searchField->setAttribute(Qt::WA_MacSmallSize);
    m_searchField->resize(150, 20);
    m_searchField->show();
    bar->addView(m_searchField, false, true);
}

// Search -----------------------------------------------------------------------------------------

void BaseListPane::searchFieldChanged()
{
    // Runs on each change of the text. The words go to the controller, which filters the rows.
    const QString text = m_searchField ? m_searchField->text() : QString();
    const QStringList words = wordsOfSearchText(text);
    m_arrayController->setSearchWords(words);
    // A search without hits shows an empty table, not the help text.
    if (m_tableView)
        m_tableView->setShowEmptyListInformativeString(words.isEmpty() || showsHelpTextWhileSearching());
    // The text is kept as typed, not as words, so a pane opened again on this description shows
    // the same field.
    functionPaneDescription()->localFunctionPaneAttributes().insert(SearchStringKey, text);
}

// Commands ---------------------------------------------------------------------------------------

void BaseListPane::addObject()
{
    // The filter goes first: a new record, still without a name, would hardly match the words and
    // so would have no row to select or scroll to.
    if (m_searchField && !m_searchField->text().isEmpty())
        m_searchField->clear();
    searchFieldChanged();
    ManagedObject* object = createNewObject();
    if (!object)
        return;
    // Lets the context report the new record now, so that the controller can have a row for it
    // before it is selected.
    managedObjectContext()->processPendingChanges();
    // This selection also decides what opens below, as editObject() works on the selected record.
    m_arrayController->setSelectedObjects({object});
    if (const int row = m_arrayController->rowOfObject(object); row >= 0 && m_tableView)
        m_tableView->scrollTo(m_arrayController->index(row, 0));
    // A person or to-do made with the list's + button opens at once to be filled in, unless the user
    // stored that inserted records stay closed. Records made inside a pane keep the stored choice.
    const QVariant openInserted = UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("editInsertedObjects"));
    if (!openInserted.isValid() || openInserted.toInt() != 0)
        editObject();
}

// Empty when the description names no follow-up pane; editDescriptionForObject() then finds no
// class and the edit command stays off.
QString BaseListPane::editPaneClassName() const
{
    return functionPaneDescription()->localFunctionPaneAttributes().value(FollowUpPaneClassNameKey).toString();
}

// Describes the pane that opens the record, with the record stored under editedObjectKey(). The
// result is null without an object or when the pane class is not registered, and both
// canEditObject() and editObject() rely on that.
FunctionPaneDescriptionPtr BaseListPane::editDescriptionForObject(ManagedObject* object) const
{
    const QString paneClass = editPaneClassName();
    if (!object || !FunctionPaneClass::classNamed(paneClass))
        return {};
    auto description = FunctionPaneDescription::create(paneClass, managedObjectContext());
    description->localFunctionPaneAttributes().insert(editedObjectKey(), object->variant());
    return description;
}

bool BaseListPane::canEditObject() const
{
    // A pane class no part has registered yet leaves the command off.
    const QList<ManagedObject*> selected = m_arrayController->selectedObjects();
    if (selected.size() != 1)
        return false;
    const FunctionPaneDescriptionPtr description = editDescriptionForObject(selected.constFirst());
    // The class is looked up by the description's own name, which need not be the one from
    // editPaneClassName().
    return description && FunctionPaneClass::classNamed(description->functionPaneName());
}

// Opens a pane only for exactly one selected record. The tests match those of canEditObject(),
// with the clicked row and the container added, so a call at the wrong moment does nothing.
void BaseListPane::editObject(bool fromTable)
{
    const QList<ManagedObject*> selected = m_arrayController->selectedObjects();
    if (selected.size() != 1)
        return;
    if (fromTable && m_tableView && m_tableView->clickedRow() < 0)
        return;
    const FunctionPaneDescriptionPtr description = editDescriptionForObject(selected.constFirst());
    if (!description || !FunctionPaneClass::classNamed(description->functionPaneName()) || !pathPaneContainerController())
        return;
    pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(description);
}

bool BaseListPane::isObjectEmpty(ManagedObject* object) const
{
    auto* record = dynamic_cast<BaseObject*>(object);
    // A record that is not a BaseObject counts as not empty, so removing it brings up the warning.
    return record && record->isEmpty();
}

BaseListPane::RemoveAlert BaseListPane::removeAlertForObjects(const QList<ManagedObject*>& objects) const
{
    RemoveAlert alert;
    // The question is needed if the user wants warnings and at least one record has content. A
    // selection of empty records alone is removed without asking.
    const bool warn = UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("showRemoveItemsWarning"));
    for (ManagedObject* o : objects) {
        if (warn && !isObjectEmpty(o))
            alert.needed = true;
        // Names are added while the list is shorter than 256 characters, so it may end a little past.
        const QString name = displayNameForRemoveAlert(o);
        if (name.isEmpty() && skipsUnnamedInRemoveAlert())
            continue;
        // With 250 characters listed, a name of 20 still goes in and makes 272; after that no more
        // are added. The loop goes on all the same, as a later record can still make the alert
        // necessary.
        if (alert.names.size() < 256) {
            if (!alert.names.isEmpty())
                alert.names += QStringLiteral(", ");
            alert.names += name;
        }
    }
    return alert;
}

void BaseListPane::removeObjects()
{
    const QList<ManagedObject*> selected = m_arrayController->selectedObjects();
    if (selected.isEmpty())
        return;
    const RemoveAlert alert = removeAlertForObjects(selected);
    if (alert.needed) {
        const QString message = Format::stringWithFormat(localized(removeMessageKey()), QVariantList{alert.names});
        const int answer = EditingSupport::ask(windowForSheet(), QMessageBox::Warning, message,
                                               localized(removeInformativeKey()),
                                               {common(QStringLiteral("_Common_OKButton")), common(QStringLiteral("_Common_CancelButton"))},
                                               removeAlertIconName());
        // Any other answer leaves the records as they are.
        if (answer != 1000)
            return;
    }
    // Removes what is selected in the controller now, not the list read before the question.
    m_arrayController->removeSelectedObjects();
}

// True also when the user turns the removal down in the alert; false only when nothing was
// selected.
bool BaseListPane::aquaSelectionContextualTableViewPerformDeleteAction()
{
    if (m_arrayController->selectedObjects().isEmpty())
        return false;
    removeObjects();
    return true;
}

void BaseListPane::editLabels()
{
    if (labelSheetOpener())
        labelSheetOpener()(this);
}

void BaseListPane::addLabelMenu(QMenu* menu, const QList<ManagedObject*>& objects)
{
    QList<BaseObject*> records;
    for (ManagedObject* o : objects)
        if (auto* r = dynamic_cast<BaseObject*>(o))
            records.append(r);
    // Left empty when no opener is set, so the label menu receives no edit action.
    std::function<void()> edit;
    if (labelSheetOpener())
        edit = [this] { editLabels(); };
    std::unique_ptr<QMenu> labels = RecordMenus::labelMenuForObjects(managedObjectContext(), records, std::move(edit));
    labels->setTitle(common(QStringLiteral("_Common_ContextualMenu_ChangeLabel")));
    QMenu* owned = labels.release();
    // addMenu() does not take ownership, so the submenu gets the menu as parent and is deleted
    // with it. The window flags are passed again because setParent() without them would turn the
    // popup into a plain child widget.
    owned->setParent(menu, owned->windowFlags());
    menu->addMenu(owned);
}

QMenu* BaseListPane::menuForSelectedObjects(const QList<ManagedObject*>& objects)
{
    auto* menu = new QMenu(m_tableView);
    // The menu deletes itself when it closes. One without entries is never shown and so never
    // closes, which is why it is deleted below and null returned.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    buildContextMenu(menu, objects);
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

// Columns ----------------------------------------------------------------------------------------

QStringList BaseListPane::tableColumnIdentifiers() const
{
    // Lists the shown columns from left to right. A place in this list is the table index; the
    // header's visual index also counts hidden columns, and the logical index is the place in the
    // controller's columns. With A, B, C, D and B hidden, C has table index 1 but visual and
    // logical index 2.
    QStringList identifiers;
    if (!m_tableView)
        return identifiers;
    const QHeaderView* header = m_tableView->horizontalHeader();
    const auto& columns = m_arrayController->columns();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical) && logical < columns.size())
            identifiers.append(columns.at(logical).identifier);
    }
    return identifiers;
}

int BaseListPane::tableIndexOfColumn(const QString& identifier) const
{
    // Gives -1 for a hidden or unknown column, which showOrHideTableColumn() uses as its test for
    // presence.
    return int(tableColumnIdentifiers().indexOf(identifier));
}

// Turns a table index into the header's visual index by passing over hidden sections. An index
// past the last shown column gives the last visual place.
int BaseListPane::visualIndexForTableIndex(int tableIndex) const
{
    const QHeaderView* header = m_tableView->horizontalHeader();
    int shown = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        if (header->isSectionHidden(header->logicalIndex(visual)))
            continue;
        if (shown == tableIndex)
            return visual;
        ++shown;
    }
    return header->count() - 1;
}

void BaseListPane::addTableColumn(const QString& identifier)
{
    const int logical = m_arrayController->columnForIdentifier(identifier);
    if (logical < 0 || !m_tableView)
        return;
    QHeaderView* header = m_tableView->horizontalHeader();
    // A column that is already shown keeps its place.
    if (!header->isSectionHidden(logical))
        return;
    header->showSection(logical);
    // A column put back goes to the end.
    header->moveSection(header->visualIndex(logical), header->count() - 1);
}

// The section is only hidden, so the logical indexes still match the controller's columns.
void BaseListPane::removeTableColumn(const QString& identifier)
{
    const int logical = m_arrayController->columnForIdentifier(identifier);
    if (logical >= 0 && m_tableView)
        m_tableView->horizontalHeader()->hideSection(logical);
}

void BaseListPane::moveTableColumn(const QString& identifier, int toIndex)
{
    const int logical = m_arrayController->columnForIdentifier(identifier);
    if (logical < 0 || !m_tableView || m_tableView->horizontalHeader()->isSectionHidden(logical))
        return;
    const int count = int(tableColumnIdentifiers().size());
    // The column itself is shown, so count is at least 1 and the range is valid. With four
    // columns, index 9 becomes 3 and -2 becomes 0.
    toIndex = std::clamp(toIndex, 0, count - 1);
    QHeaderView* header = m_tableView->horizontalHeader();
    header->moveSection(header->visualIndex(logical), visualIndexForTableIndex(toIndex));
}

void BaseListPane::showOrHideTableColumn(const QString& identifier, const QString& preferenceKey, bool inverted)
{
    // Inverted is for settings that hide: a stored true then gives false here, and the column
    // goes. A column already in the wanted state returns below without being fitted again.
    const bool show = valueForKey(preferenceKey).toBool() != inverted;
    const bool present = tableIndexOfColumn(identifier) >= 0;
    if (show && !present)
        addTableColumn(identifier);
    else if (!show && present)
        removeTableColumn(identifier);
    else
        return;
    // Only the column that comes back is fitted: the others keep their widths.
    if (show)
        sizeColumnsToFit({identifier});
}

// The width a full date takes: the rows in view may all have short dates ("1874") while a search brings
// up "28 September 1874". Dates show as they were written: in the date format used now, or, when
// imported, in GEDCOM's form ("28 SEP 1874").
static int fullDateColumnWidth(const QTableView* table)
{
    QString format = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("dateFormatForDatePicker"));
    if (format.isEmpty())
        format = DateParser::standardSystemDateFormat();
    const QFontMetrics metrics = table->fontMetrics();
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        // All twelve months are tried because their names differ in width. Day 28 has two digits
        // and exists in each month.
        const QDateTime date(QDate(1888, month, 28), QTime(12, 0));
        widest = std::max({widest, metrics.horizontalAdvance(DateParser::stringFromDate(date, format)),
                           metrics.horizontalAdvance(DateParser::stringFromDate(date, QStringLiteral("dd MMM yyyy")).toUpper())});
    }
    // The item delegate's text margins on both sides, the grid line, and a little room: a text that
    // fits to the pixel can still be elided by rounding.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    // With a widest text of 120, a margin of 3, no grid and an average character of 7, the column
    // gets 133.
    return widest + 2 * margin + (table->showGrid() ? 1 : 0) + metrics.averageCharWidth();
}

int BaseListPane::fullDateWidth() const
{
    return m_tableView ? fullDateColumnWidth(m_tableView) : 0;
}

// Fits the named columns, or all shown ones if the list is empty. The width is the largest of
// header, minimum for the kind of column, and cells read.
void BaseListPane::sizeColumnsToFit(const QStringList& identifiers)
{
    if (!m_tableView || !m_loaded)
        return;
    // The header and the rows in view only: QTableView alone would read a thousand rows per column
    // (all of them while the table is not shown yet), and some cells compute their text.
    const bool wasRestoring = m_restoringColumns;
    // Keeps the resize handler from taking these widths for the user's and from saving at each
    // step. The earlier value is put back at the end, so a call made during another restore does
    // not end it early.
    m_restoringColumns = true;
    QHeaderView* header = m_tableView->horizontalHeader();
    QHeaderView* rows = m_tableView->verticalHeader();
    const int rowHeight = std::max(1, rows->defaultSectionSize());
    // An empty table answers -1 for the row at the top, which becomes 0.
    const int first = m_tableView->isVisible() ? std::max(0, rows->visualIndexAt(0)) : 0;
    // Before it is shown the table has no height of its own yet: the rows of a tall window are read.
    const int inView = m_tableView->isVisible() ? std::clamp(m_tableView->viewport()->height() / rowHeight + 1, 1, 200) : 60;
    // A view 600 high with rows of 20 reads 31 rows; starting at row 100, the last is 130. Without
    // rows this is -1 and the cell loop does not run.
    const int last = std::min(m_arrayController->rowCount(), first + inView) - 1;
    // Stays -1 until the first date column needs it, so the dates are measured at most once per
    // call.
    int dateWidth = -1;
    // A long name ("Wilhelmina Hendrika van der Berg-Oosterhout") fits before any is in view.
    const int nameWidth = m_tableView->fontMetrics().averageCharWidth() * 30;
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        const QString identifier = m_arrayController->columns().value(logical).identifier;
        if (!identifiers.isEmpty() && !identifiers.contains(identifier))
            continue;
        int width = header->sectionSizeHint(logical);
        if (nameColumnIdentifiers().contains(identifier))
            width = std::max(width, nameWidth);
        width = std::max(width, minimumFittedColumnWidth(identifier));
        // Date columns are known by the ending of their sort key, not by their identifier.
        if (logical < m_arrayController->columns().size()
            && m_arrayController->columns().at(logical).sortKey.endsWith(QLatin1String("DateAsDate"))) {
            if (dateWidth < 0)
                dateWidth = fullDateColumnWidth(m_tableView);
            width = std::max(width, dateWidth);
        }
        for (int row = first; row <= last; ++row)
            width = std::max(width, m_tableView->sizeHintForIndex(m_arrayController->index(rows->logicalIndex(row), logical)).width()
                                        + (m_tableView->showGrid() ? 1 : 0));
        // Remembered as the floor below which giveNameColumnsTheRoomLeft() does not shrink a name
        // column.
        m_fittedWidths.insert(logical, width);
        header->resizeSection(logical, width);
    }
    m_restoringColumns = wasRestoring;
    saveColumnLayout();
}

// Applies the saved order and widths and returns the identifiers that got a width; nibDidLoad()
// fits the rest.
QStringList BaseListPane::restoreColumnLayout()
{
    // A list without an autosave name keeps no layout (two such lists would share the empty key).
    if (tableAutosaveName().isEmpty())
        return {};
    const QVariantList saved = UserDefaults::standardUserDefaults().arrayForKey(tableAutosaveName());
    if (saved.isEmpty() || !m_tableView)
        return {};
    m_restoringColumns = true;
    QHeaderView* header = m_tableView->horizontalHeader();
    QStringList sized;
    // Saved columns that the table shows take the saved order, the others follow.
    int position = 0;
    for (const QVariant& entry : saved) {
        const QVariantMap column = entry.toMap();
        const QString identifier = column.value(QStringLiteral("identifier")).toString();
        const int logical = m_arrayController->columnForIdentifier(identifier);
        if (logical < 0 || header->isSectionHidden(logical))
            continue;
        // The position counts only columns that are placed, so one that is gone leaves no gap.
        // With C, X, A saved and X no longer known, C goes to 0, A to 1 and B follows.
        header->moveSection(header->visualIndex(logical), visualIndexForTableIndex(position));
        const int width = column.value(QStringLiteral("width")).toInt();
        // An entry without a usable width still sets the order, but is not reported as sized, so
        // the column gets fitted.
        if (width > 0) {
            header->resizeSection(logical, width);
            sized.append(identifier);
        }
        ++position;
    }
    m_restoringColumns = false;
    return sized;
}

void BaseListPane::saveColumnLayout()
{
    // The moves and resizes the code makes itself, the time before loading is done, and lists
    // without an autosave name are all kept out of the defaults.
    if (m_restoringColumns || !m_tableView || !m_loaded || tableAutosaveName().isEmpty())
        return;
    QVariantList columns;
    const QHeaderView* header = m_tableView->horizontalHeader();
    // Only shown columns are written, in the order on screen, and that order is what
    // restoreColumnLayout() reads. A hidden column loses its saved place and width.
    for (const QString& identifier : tableColumnIdentifiers()) {
        const int logical = m_arrayController->columnForIdentifier(identifier);
        columns.append(QVariantMap{{QStringLiteral("identifier"), identifier},
                                   {QStringLiteral("width"), header->sectionSize(logical)}});
    }
    UserDefaults::standardUserDefaults().setObject(columns, tableAutosaveName());
}
