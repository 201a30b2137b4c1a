/*
 * Shows places in a table with their location texts, a coordinate icon and an event count, and
 * offers editing, a coordinate lookup and merging. The bottom bar, the context menu and editObject
 * with several rows selected lead to mergePlaces, which opens a MergePlacesSheet on the selected
 * places. The sheet lists them in the order of its array, so the chosen row is also the index of
 * the place that stays; merging moves the events there and deletes the other places within one
 * undo group. Two process-wide hooks can replace the document's lookup and observe each opened
 * merge sheet.
 */
#include "PlacesListPane.h"

#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/NibCache.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include "foundation/StringTables.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The static is created empty on the first call and returned by reference, so the setter can
// replace it at any time and an unset handler simply tests false.
PlacesListPane::LookupHandler& lookupHandler()
{
    static PlacesListPane::LookupHandler handler;
    return handler;
}

PlacesListPane::MergeSheetObserver& mergeSheetObserver()
{
    static PlacesListPane::MergeSheetObserver observer;
    return observer;
}

// Finds the document by comparing context pointers. The result is null without a controller, a
// context or a match; otherwise it still belongs to the controller's list, so callers must not
// delete it.
MyDocument* documentOfContext(ManagedObjectContext* context)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller || !context)
        return nullptr;
    for (const auto& document : controller->documents())
        if (document->managedObjectContext() == context)
            return document.get();
    return nullptr;
}

// Gives null for a null object as well as for one of another class, which is why callers test the
// result.
Place* placeOf(ManagedObject* object)
{
    return dynamic_cast<Place*>(object);
}

} // namespace

PlacesListPane::PlacesListPane(const FunctionPaneDescriptionPtr& description) : BaseListPane(description) {}

PlacesListPane::~PlacesListPane() = default;

QString PlacesListPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_PlacesListPaneName"));
}

void PlacesListPane::setLookupHandler(LookupHandler handler)
{
    lookupHandler() = std::move(handler);
}

void PlacesListPane::setMergeSheetObserver(MergeSheetObserver observer)
{
    mergeSheetObserver() = std::move(observer);
}

// The attribute value keeps the sort settings of differently configured panes apart: "X" gives
// "X_PlacesListPane_ArrayControllerPreferencesV2". Changing any part of this text means that
// settings stored under the old key are no longer found.
QString PlacesListPane::sortSettingsKey() const
{
    return QStringLiteral("%1_%2_ArrayControllerPreferencesV2")
        .arg(functionPaneDescription()->localFunctionPaneAttributes().value(FollowUpPaneClassNameKey).toString(),
             QStringLiteral("PlacesListPane"));
}

QList<SortDescriptor> PlacesListPane::defaultSortDescriptors() const
{
    return {SortDescriptor(QStringLiteral("place"), true, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)};
}

QList<ListPaneArrayController::Column> PlacesListPane::makeColumns()
{
    using Column = ListPaneArrayController::Column;
    // Makes the data function of a text column. The inner lambda copies the key because it
    // outlives the loop below, where the key is a temporary.
    const auto text = [](const QString& key) {
        return [key](ManagedObject* o, int role) -> QVariant {
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return o->value(key);
            return {};
        };
    };
    QList<Column> columns;
    columns.append(Column{QStringLiteral("hasCoordinateIcon"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Place* p = placeOf(o);
                              if (!p || role != Qt::DecorationRole || !p->hasCoordinate())
                                  return {};
                              return QIcon(QPixmap::fromImage(p->hasCoordinateIcon()));
                          }, {}});
    // The attribute name serves three times: as column identifier, as the key the value is read
    // from and as the end of the title's string key, so "state" gives
    // "_PlacesListPane_Column_state". A new name here needs a matching entry in the string table.
    for (const char* key : {"place", "state", "country"})
        columns.append(Column{QString::fromLatin1(key), localized(QStringLiteral("_PlacesListPane_Column_") + QLatin1String(key)),
                              QString::fromLatin1(key), SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                              text(QString::fromLatin1(key)), {}});
    columns.append(Column{QStringLiteral("events"), localized(QStringLiteral("_PlacesListPane_Column_events")), QString(),
                          SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              // Returned as a number, not as text, and counted anew on each
                              // display request rather than kept in the column.
                              if (role == Qt::DisplayRole)
                                  return o->toManyCount(QStringLiteral("events"));
                              if (role == Qt::TextAlignmentRole)
                                  return int(Qt::AlignRight | Qt::AlignVCenter);
                              return {};
                          }, {}});
    return columns;
}

ListPaneArrayController::SearchProvider PlacesListPane::searchProvider() const
{
    ListPaneArrayController::SearchProvider provider;
    provider.keys = {QStringLiteral("place"), QStringLiteral("state"), QStringLiteral("country")};
    // Gives one string per place, the same locationString that searchClauseForWord tests, so both
    // ways of searching read the same text. An object that is not a place yields one empty string.
    provider.texts = [](ManagedObject* object, QList<ManagedObject*>*) {
        Place* p = placeOf(object);
        return QStringList{p ? p->locationString() : QString()};
    };
    return provider;
}

void PlacesListPane::applyColumnSettings()
{
    ListPaneArrayController* controller = arrayController();
    controller->setHeaderData(controller->columnForIdentifier(QStringLiteral("hasCoordinateIcon")), Qt::Horizontal,
                              AppImages::iconNamed(QStringLiteral("HasCoordinateTableHeader.png")), Qt::DecorationRole);
    // Places are not dragged anywhere.
    tableView()->setDragEnabled(false);
    tableView()->setDragDropMode(QAbstractItemView::NoDragDrop);
}

void PlacesListPane::populateBottomButtonBar(ButtonBar* bar)
{
    if (!bar)
        return;
    // Wraps an action without arguments into the callback that ButtonBarButton expects, and adds
    // the button at once, so the order of these calls is the order in which the bar receives its
    // views.
    const auto button = [bar](const char* picture, const QString& toolTip, int width, std::function<void()> action,
                              const char* name) {
        auto* b = new ButtonBarButton(QString::fromLatin1(picture), toolTip,
                                      [action = std::move(action)](ButtonBarButton*) { action(); }, width);
        b->setObjectName(QString::fromLatin1(name));
        bar->addView(b, true, true);
        return b;
    };
    m_editButton = button("EditButton.png", localized(QStringLiteral("_PlacesListPane_EditButtonTooltip")), 40,
                          [this] { editObject(); }, "editButton");
    bar->addEmtpySpace(24, true);
    addSearchField(bar);
    bar->addEmtpySpace(24, true);
    m_mergePlacesButton = button("MergePlacesButton.png", localized(QStringLiteral("_PlacesListPane_MergePlacesButtonTooltip")), 20,
                                 [this] { mergePlaces(); }, "mergePlacesButton");
    bar->addEmtpySpace(24, true);
    m_lookupAllPlacesButton = button("LookupAllPlacesButton.png",
                                     localized(QStringLiteral("_PlacesListPane_LookupAllPlacesButtonTooltip")), 20,
                                     [this] { lookupAllPlaces(); }, "lookupAllPlacesButton");
    // Has to come last, since it sets the state of the three buttons stored above.
    updateButtonStates();
}

// Edit needs exactly one selected row and merge at least two, so the two are never enabled
// together; with an empty selection both are off.
void PlacesListPane::updateButtonStates()
{
    const int count = int(arrayController()->selectionIndexes().size());
    if (m_editButton)
        m_editButton->setEnabled(count == 1 && canEditObject());
    if (m_mergePlacesButton)
        m_mergePlacesButton->setEnabled(count >= 2);
    // Independent of the selection; off only while no coordinates sheet is part of the program.
    if (m_lookupAllPlacesButton)
        m_lookupAllPlacesButton->setEnabled(canLookupAllPlaces());
}

// Asks in the same order as lookupAllPlaces: an installed handler wins, then the document owning
// this context decides. Keep both methods alike, or the button's state will no longer match what a
// click does.
bool PlacesListPane::canLookupAllPlaces() const
{
    if (lookupHandler())
        return true;
    const MyDocument* document = documentOfContext(managedObjectContext());
    return document && document->canOpenFindMissingCoordinatesForPlacesSheet();
}

void PlacesListPane::lookupAllPlaces()
{
    if (lookupHandler()) {
        lookupHandler()(this);
        return;
    }
    // Checked again when the command runs, because the button's state is as old as the last
    // updateButtonStates call.
    if (MyDocument* document = documentOfContext(managedObjectContext()); document && document->canOpenFindMissingCoordinatesForPlacesSheet())
        document->openFindMissingCoordinatesForPlacesSheet();
}

void PlacesListPane::editObject(bool fromTable)
{
    // A click that hit no row, reported as a negative clickedRow, must not open the editor for
    // whatever happens to be selected.
    if (fromTable && tableView() && tableView()->clickedRow() < 0)
        return;
    // With several rows selected, editing turns into merging: three selected places open the merge
    // sheet, one goes on to the base class.
    if (arrayController()->selectionIndexes().size() > 1) {
        mergePlaces();
        return;
    }
    BaseListPane::editObject(false);
}

void PlacesListPane::mergePlaces()
{
    QList<Place*> places;
    for (ManagedObject* o : arrayController()->selectedObjects())
        if (Place* p = placeOf(o))
            places.append(p);
    // Counts the places actually collected, not the selected rows, as objects of another class
    // were left out above.
    if (places.size() < 2)
        return;
    auto* sheet = new MergePlacesSheet(places);
    // A sheet that could not be opened is deleted here. After a successful opening this method no
    // longer deletes it, and the observer gets a sheet that is already open.
    if (!sheet->openAsSheetModalForWindow(windowForSheet())) {
        delete sheet;
        return;
    }
    if (mergeSheetObserver())
        mergeSheetObserver()(sheet);
}

QString PlacesListPane::displayNameForRemoveAlert(ManagedObject* object) const
{
    Place* p = placeOf(object);
    return p ? p->locationString() : QString();
}

// Offers edit for one object and merge for two or more; for none the menu stays as it was. Passing
// this as receiver ends the connections when the pane is destroyed.
void PlacesListPane::buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects)
{
    if (objects.size() == 1) {
        QAction* edit = menu->addAction(localized(QStringLiteral("_PlacesListPane_EditPlaceContextualMenuItem")), this,
                                        [this] { editObject(); });
        edit->setEnabled(canEditObject());
    } else if (objects.size() >= 2) {
        menu->addAction(localized(QStringLiteral("_PlacesListPane_MergePlacesContextualMenuItem")), this, [this] { mergePlaces(); });
    }
}

// The word goes in as an argument, not as part of the format, so quotes or percent signs in it are
// not read as syntax. The [cd] option ignores case and diacritics: "zurich" finds "Zürich".
PredicatePtr PlacesListPane::searchClauseForWord(const QString& word)
{
    return Predicate::predicateWithFormat(QStringLiteral("locationString CONTAINS[cd] %@"), QVariantList{word});
}

// Merge sheet ------------------------------------------------------------------------------------

MergePlacesSheet::MergePlacesSheet(const QList<Place*>& placesToMerge) : m_placesToMergeArray(placesToMerge)
{
    // The initializer list has already stored the places at this point; nibDidLoad depends on them
    // to fill the table.
    initSheet();
}

MergePlacesSheet::~MergePlacesSheet() = default;

QString MergePlacesSheet::titleForHeader() const
{
    return StringTables::localizedString(QStringLiteral("_MergePlacesSheet_Title"), QStringLiteral("Localizable"));
}

// Registers a function that builds the sheet's widgets. The object names set here are what
// placesListTableView and nibDidLoad look up through outlet, so a name must be changed in both
// places.
void MergePlacesSheet::registerNib()
{
    NibCache::registerNib(QStringLiteral("MergePlacesSheet"), [](QObject*) {
        const auto text = [](const char* key) {
            return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
        };
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        auto* layout = new QVBoxLayout(content);
        auto* info = new QLabel(text("_MergePlacesSheet_Informative"), content);
        info->setWordWrap(true);
        layout->addWidget(info);
        auto* table = new QTableWidget(content);
        table->setObjectName(QStringLiteral("placesListTableView"));
        table->setTabKeyNavigation(false); // Tab leaves the table, as in every list
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The selected row names the one place that stays, so more than one must not be
        // selectable.
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        // Editing is off so that a double click is free to start the merge.
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        layout->addWidget(table);
        // Created without a parent because it is handed back as a second root object beside the
        // content view.
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        auto* buttons = new QHBoxLayout(bar);
        buttons->addStretch();
        auto* cancel = new QPushButton(StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")), bar);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* merge = new QPushButton(text("_MergePlacesSheet_MergeButton"), bar);
        merge->setObjectName(QStringLiteral("mergeButton"));
        merge->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(merge);
        return QList<QObject*>{content, bar};
    });
}

QTableWidget* MergePlacesSheet::placesListTableView() const
{
    return outlet<QTableWidget>(QStringLiteral("placesListTableView"));
}

// Fills the table and connects the controls. Row n shows entry n of m_placesToMergeArray, and
// mergePlaces turns the row back into that index, so sorting the table or skipping an entry would
// make the wrong place stay.
void MergePlacesSheet::nibDidLoad()
{
    QTableWidget* table = placesListTableView();
    if (!table)
        return;
    const auto text = [](const char* key) {
        return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
    };
    // The column count must be set before the labels, and the labels before the icon: setting them
    // creates the header items, and without them horizontalHeaderItem(0) would be null.
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({QString(), text("_PlacesListPane_Column_place"), text("_PlacesListPane_Column_state"),
                                      text("_PlacesListPane_Column_country"), text("_PlacesListPane_Column_events")});
    table->horizontalHeaderItem(0)->setIcon(AppImages::iconNamed(QStringLiteral("HasCoordinateTableHeader.png")));
    table->setRowCount(int(m_placesToMergeArray.size()));
    for (int row = 0; row < m_placesToMergeArray.size(); ++row) {
        Place* p = m_placesToMergeArray.at(row);
        auto* coordinate = new QTableWidgetItem;
        if (p->hasCoordinate())
            coordinate->setIcon(QIcon(QPixmap::fromImage(p->hasCoordinateIcon())));
        table->setItem(row, 0, coordinate);
        table->setItem(row, 1, new QTableWidgetItem(p->place()));
        table->setItem(row, 2, new QTableWidgetItem(p->state()));
        table->setItem(row, 3, new QTableWidgetItem(p->country()));
        table->setItem(row, 4, new QTableWidgetItem(QString::number(p->objectsCount())));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // Preselects a row so that the merge button has a target without a click.
    if (!m_placesToMergeArray.isEmpty())
        table->selectRow(0);
    // A double click merges into that row's place.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this, table](int row) {
        // mergePlaces takes its target from the selection, not from the clicked row, so the row is
        // selected first.
        table->selectRow(row);
        mergePlaces();
    });
    if (auto* merge = outlet<QPushButton>(QStringLiteral("mergeButton")))
        connect(merge, &QPushButton::clicked, this, [this] { mergePlaces(); });
    if (auto* cancel = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
}

// Keeps the place of the selected row: with A, B and C listed and row 1 selected, B stays while A
// and C are merged into it. Without a valid row nothing happens and the sheet remains open.
void MergePlacesSheet::mergePlaces()
{
    QTableWidget* table = placesListTableView();
    const QModelIndexList rows = table ? table->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty())
        return;
    const int row = rows.constFirst().row();
    if (row < 0 || row >= m_placesToMergeArray.size())
        return;
    mergePlaces(m_placesToMergeArray, m_placesToMergeArray.at(row));
    close();
}

// Gathers the events of all given places, hands them to the staying one and deletes the others. It
// works on its arguments alone, not on the sheet's table or list. A null or deleted staying place
// ends it before any change.
void MergePlacesSheet::mergePlaces(const QList<Place*>& places, Place* staying)
{
    if (!staying || staying->isDeleted())
        return;
    ManagedObjectContext* context = staying->managedObjectContext();
    UndoManager* undo = context->undoManager();
    // Makes the whole merge a single undo step. The group must be closed again below, so do not
    // add a return in between.
    if (undo)
        undo->beginUndoGrouping();
    // Only events move: the staying place keeps its own name and coordinate.
    QList<ManagedObject*> events;
    // The set drops events met twice, for example when a place is listed twice, while the list
    // keeps the order in which they were found.
    QSet<ManagedObject*> seen;
    for (Place* p : places)
        if (p && !p->isDeleted())
            for (ManagedObject* e : p->toMany(QStringLiteral("events")))
                if (!seen.contains(e)) {
                    seen.insert(e);
                    events.append(e);
                }
    // Assigns the complete list, which is why the loop also collects the staying place's own
    // events: with e1 and e2 at A and e3 at B, merging into B assigns e1, e2 and e3. It comes
    // before the deletes so that the events have already moved by then.
    staying->setToMany(events, QStringLiteral("events"));
    // A place whose last event left may have deleted itself already.
    context->processPendingChanges();
    // The isDeleted test skips places that went while the changes above were processed, and the
    // comparison spares the staying one, which is normally in the list too.
    for (Place* p : places)
        if (p && p != staying && !p->isDeleted())
            context->deleteObject(p);
    // Processes the deletes while the undo group is still open, so that changes following from
    // them belong to the same step.
    context->processPendingChanges();
    if (undo)
        undo->endUndoGrouping();
}
