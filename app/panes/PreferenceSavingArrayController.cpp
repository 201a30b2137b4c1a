/*
 * Turns a list of objects into table rows with a sort order, filters and a selection, and
 * remembers the sort order in the user defaults. Objects come by one of two roads, chosen by
 * m_usesContent: fetched from a context, where the store applies the filter predicate and the
 * sort, or given by the caller and arranged in memory. Both roads end in setArranged(), which
 * replaces the rows in a model reset and puts the selection back on the objects still shown.
 * Selection changes pass through announceSelectionChange(), which a flag silences while rows are
 * being replaced. Columns should be set before the defaults key, because reading a saved order
 * looks at them.
 */
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/DisplayText.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QAbstractItemView>
#include <QDebug>

#include <algorithm>

// Wraps the token so that the header needs only a forward declaration. The unique_ptr to it needs
// the complete type where it is destroyed, so the controller's destructor has to stay in this
// file, below this definition.
struct PreferenceSavingArrayController::ContextObserver
{
    ObserverToken token;
};

namespace {

// The address serves as a key in the pointer lookups below. Objects that are not managed ones,
// such as maps, give null and have to be compared by value instead.
const void* identityOf(const QVariant& object)
{
    if (ManagedObject* o = ManagedObject::fromVariant(object))
        return o;
    return nullptr;
}

} // namespace

PreferenceSavingArrayController::PreferenceSavingArrayController(QObject* parent)
    : QAbstractTableModel(parent), m_selectionModel(new QItemSelectionModel(this, this))
{
    // Changes made by the user in the table and changes made in code arrive here alike, so the one
    // flag in announceSelectionChange() can hold back both.
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
            [this] { announceSelectionChange(); });
}

PreferenceSavingArrayController::~PreferenceSavingArrayController()
{
    // Writes through userDefaults(), so a store given to setUserDefaults() has to outlive the
    // controller.
    saveToUserDefaults();
}

void PreferenceSavingArrayController::setColumns(const QList<Column>& columns)
{
    // A reset makes attached views read all columns again; it also drops the selection held by the
    // selection model.
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void PreferenceSavingArrayController::setHeaderIcon(int column, const QIcon& icon)
{
    // Icons are kept by column number, apart from the columns themselves. Setting columns in
    // another order leaves each icon at its number.
    m_headerIcons.insert(column, icon);
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void PreferenceSavingArrayController::addColumn(const QString& keyPath, const QString& title, const QString& sortKeyPath)
{
    // First and last inserted position are both the old count, which means one column at the end:
    // with 3 columns, the new one is number 3.
    beginInsertColumns(QModelIndex(), int(m_columns.size()), int(m_columns.size()));
    Column c;
    c.keyPath = keyPath;
    c.title = title;
    c.sortKeyPath = sortKeyPath;
    m_columns.append(c);
    endInsertColumns();
}

// Two passes, so that a column showing the key path wins over an earlier column that merely sorts
// by it. Gives -1 when neither pass finds one.
int PreferenceSavingArrayController::columnForKeyPath(const QString& keyPath) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).keyPath == keyPath)
            return i;
    for (int i = 0; i < m_columns.size(); ++i)
        if (!m_columns.at(i).sortKeyPath.isEmpty() && m_columns.at(i).sortKeyPath == keyPath)
            return i;
    return -1;
}

// Goes back to fetched content but does not fetch yet; the rows stay as they are until a fetch.
void PreferenceSavingArrayController::setManagedObjectContext(ManagedObjectContext* context)
{
    m_context = context;
    m_usesContent = false;
    // The observer is bound to one context, so it is registered again for the new one, or dropped
    // when the context is null.
    setAutomaticallyRefetches(m_automaticallyRefetches);
}

void PreferenceSavingArrayController::setEntityName(const QString& entityName)
{
    m_entityName = entityName;
    m_usesContent = false;
}

void PreferenceSavingArrayController::setFetchPredicate(PredicatePtr predicate)
{
    m_fetchPredicate = std::move(predicate);
}

// Can be called repeatedly: the earlier observer goes first, so a change of the context never
// leads to two fetches from here. Without a context only the wish is stored, and
// setManagedObjectContext() applies it later.
void PreferenceSavingArrayController::setAutomaticallyRefetches(bool refetch)
{
    m_automaticallyRefetches = refetch;
    m_contextObserver.reset();
    if (!refetch || !m_context)
        return;
    m_contextObserver = std::make_unique<ContextObserver>();
    m_contextObserver->token = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, m_context.data(),
        [this](const Notification& n) { contextChanged(n.userInfo); });
}

void PreferenceSavingArrayController::contextChanged(const QVariantMap& userInfo)
{
    if (m_usesContent)
        return;
    // Changed values alone do not fetch again; only inserted or deleted objects, or a context
    // whose objects were all invalidated, can change which rows exist.
    const bool relevant = !userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList().isEmpty()
                          || !userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList().isEmpty()
                          || userInfo.value(ManagedObjectContext::InvalidatedAllObjectsKey).toBool();
    if (relevant)
        fetch();
}

void PreferenceSavingArrayController::setContent(const QVariantList& objects)
{
    m_usesContent = true;
    m_content = objects;
    rearrangeObjects();
}

void PreferenceSavingArrayController::setFilterPredicate(PredicatePtr predicate)
{
    // An equal predicate stops here, which spares a fetch or a full rearrangement and keeps the
    // rows and the selection untouched.
    if (predicatesEqual(predicate, m_filterPredicate))
        return;
    m_filterPredicate = std::move(predicate);
    rearrangeObjects();
}

void PreferenceSavingArrayController::setSortDescriptors(const QList<SortDescriptor>& descriptors)
{
    // An unchanged order is neither saved nor announced. This also ends the loop when a listener
    // of sortDescriptorsChanged() sets the same order again.
    if (descriptors == m_sortDescriptors)
        return;
    m_sortDescriptors = descriptors;
    // Saved at once: a crash must not lose the user's order.
    saveToUserDefaults();
    Q_EMIT sortDescriptorsChanged();
    rearrangeObjects();
}

// Two functions cannot be compared, so every call arranges again, even with the same filter.
// Fetched objects are filtered from the last fetch in memory; given content takes the full road
// through rearrangeObjects().
void PreferenceSavingArrayController::setObjectFilter(ObjectFilter filter)
{
    m_objectFilter = std::move(filter);
    if (m_usesContent || m_arrangesContentItself) {
        rearrangeObjects();
        return;
    }
    setArranged(filteredFetch());
}

// The last fetch already has the filter predicate and the sort order applied, so leaving objects
// out keeps the order right without sorting again.
QVariantList PreferenceSavingArrayController::filteredFetch() const
{
    if (!m_objectFilter)
        return m_fetched;
    QVariantList arranged;
    arranged.reserve(m_fetched.size());
    for (const QVariant& o : std::as_const(m_fetched))
        if (m_objectFilter(o))
            arranged.append(o);
    return arranged;
}

bool PreferenceSavingArrayController::hasFetchedObject(const ManagedObject* object) const
{
    // The set is built at the first question after a fetch, not by the fetch itself, so lists that
    // never ask do not pay for it. Whoever replaces m_fetched must clear the flag.
    if (!m_fetchedPointersValid) {
        m_fetchedPointers.clear();
        m_fetchedPointers.reserve(m_fetched.size());
        for (const QVariant& o : std::as_const(m_fetched))
            if (const void* p = identityOf(o))
                m_fetchedPointers.insert(p);
        m_fetchedPointersValid = true;
    }
    return m_fetchedPointers.contains(object);
}

QVariant PreferenceSavingArrayController::objectAtRow(int row) const
{
    if (row < 0 || row >= m_arranged.size())
        return {};
    return m_arranged.at(row);
}

// Managed objects are found through a pointer index built on first use after the rows change;
// other objects by a search from the top. If a managed object is in the list twice, the index
// keeps its last row: at rows 2 and 5 it answers 5. Gives -1 for an object not shown.
int PreferenceSavingArrayController::rowOfObject(const QVariant& object) const
{
    if (const void* id = identityOf(object)) {
        if (!m_rowIndexValid) {
            m_rowOfPointer.clear();
            m_rowOfPointer.reserve(m_arranged.size());
            for (int i = 0; i < m_arranged.size(); ++i)
                if (const void* p = identityOf(m_arranged.at(i)))
                    m_rowOfPointer.insert(p, i);
            m_rowIndexValid = true;
        }
        return m_rowOfPointer.value(id, -1);
    }
    if (!object.isValid())
        return -1;
    for (int i = 0; i < m_arranged.size(); ++i)
        if (m_access.sameObject(m_arranged.at(i), object))
            return i;
    return -1;
}

// The objects go to the rows as they are, past the filters and the sort descriptors; the caller
// has arranged them.
void PreferenceSavingArrayController::setArrangedObjects(const QVariantList& objects)
{
    m_usesContent = true;
    m_content = objects;
    setArranged(objects);
}

// Three roads: the owner arranges and is only asked to, the store arranges through a fetch, or the
// given content is filtered and sorted here. This method and fetch() call each other, but on
// opposite values of m_usesContent, so the calls end after one hop.
void PreferenceSavingArrayController::rearrangeObjects()
{
    if (m_arrangesContentItself) {
        Q_EMIT rearrangeRequested();
        return;
    }
    if (!m_usesContent) {
        // Without a context or an entity there is nothing to fetch, and the present rows stay.
        if (m_context && !m_entityName.isEmpty())
            fetch();
        return;
    }
    QVariantList arranged;
    arranged.reserve(m_content.size());
    for (const QVariant& o : std::as_const(m_content))
        if ((!m_filterPredicate || m_filterPredicate->evaluateWithObject(o, m_access)) && (!m_objectFilter || m_objectFilter(o)))
            arranged.append(o);
    if (!m_sortDescriptors.isEmpty()) {
        // Read every sort key once.
        struct Keyed
        {
            QVariant object;
            // One value for each sort descriptor, at the same position as in m_sortDescriptors.
            // Reading them beforehand avoids walking the key paths again in each comparison.
            QVariantList keys;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(size_t(arranged.size()));
        for (const QVariant& o : std::as_const(arranged)) {
            Keyed k{o, {}};
            for (const SortDescriptor& d : std::as_const(m_sortDescriptors))
                k.keys.append(m_access.valueForKeyPath(o, d.keyPath()));
            keyed.push_back(std::move(k));
        }
        // The first descriptor that tells two objects apart decides. With the first key ascending
        // and the second descending, (B,1), (A,2), (A,1) becomes (A,2), (A,1), (B,1). Objects
        // equal in every key keep the order of the content, because the sort is stable.
        std::stable_sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
            for (int i = 0; i < m_sortDescriptors.size(); ++i) {
                const SortDescriptor& d = m_sortDescriptors.at(i);
                int c = SortDescriptor::compareValues(a.keys.at(i), b.keys.at(i), d.selector());
                if (!d.ascending())
                    c = -c;
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        arranged.clear();
        for (Keyed& k : keyed)
            arranged.append(std::move(k.object));
    }
    setArranged(std::move(arranged));
}

// Every new set of rows passes through here, so this is the place that keeps the row index and the
// selection in step with m_arranged.
void PreferenceSavingArrayController::setArranged(QVariantList arranged)
{
    // Has to be read before the reset: the selection is held as row numbers, which mean something
    // only together with the old rows.
    const QVariantList previouslySelected = selectedObjects();
    // The old value is put back at the end instead of false, since fetchWithRequest() may already
    // have silenced the announcements for its first selection.
    const bool wasDisabled = m_disableSelectedObjectChanges;
    m_disableSelectedObjectChanges = true;
    beginResetModel();
    m_arranged = std::move(arranged);
    // Rows have moved, so the index is stale. It has to be invalid before the reset ends, as views
    // and the loop below may ask for rows from then on.
    m_rowIndexValid = false;
    m_rowOfPointer.clear();
    endResetModel();
    // Keep the selection on the objects that are still shown.
    QItemSelection selection;
    for (const QVariant& o : previouslySelected) {
        const int row = rowOfObject(o);
        if (row >= 0)
            selection.select(index(row, 0), index(row, std::max(0, columnCount() - 1)));
    }
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_disableSelectedObjectChanges = wasDisabled;
    Q_EMIT arrangedObjectsChanged();
    // Selected objects that merely moved to other rows are no change for observers; an
    // announcement follows only when some of them are no longer shown.
    if (selectedObjects().size() != previouslySelected.size())
        announceSelectionChange();
}

bool PreferenceSavingArrayController::fetch(Error* error)
{
    if (m_usesContent) {
        rearrangeObjects();
        return true;
    }
    FetchRequest request(m_entityName);
    request.setPredicate(m_fetchPredicate);
    return fetchWithRequest(request, false, error);
}

bool PreferenceSavingArrayController::fetchWithRequest(const FetchRequest& request, bool, Error* error)
{
    // Taken before the rows change. While a first selection is due, announcements are held back,
    // so observers do not see the selection in between.
    const QVariant objectToSelect = m_objectToSelectFirst;
    const bool firstSelection = objectToSelect.isValid();
    if (firstSelection)
        m_disableSelectedObjectChanges = true;

    bool ok = false;
    if (!m_context) {
        if (error)
            *error = Error(QStringLiteral("Genorra"), 0, QStringLiteral("The list has no database to fetch from."));
    } else {
        FetchRequest r = request;
        std::vector<PredicatePtr> conditions;
        if (request.predicate())
            conditions.push_back(request.predicate());
        if (m_filterPredicate)
            conditions.push_back(m_filterPredicate);
        // Combines the request's own condition with the filter: none gives no predicate and so all
        // objects of the entity, one is used as it is, two are joined with "and".
        r.setPredicate(conditions.empty()      ? PredicatePtr()
                       : conditions.size() == 1 ? conditions.front()
                                                : Predicate::andPredicate(conditions));
        // Replaces whatever order the request carried; the list's own descriptors decide. Faults
        // keep a long list cheap, since values are loaded when needed.
        r.setSortDescriptors(m_sortDescriptors);
        r.setReturnsObjectsAsFaults(true);
        Error fetchError;
        const QList<ManagedObject*> objects = m_context->executeFetchRequest(r, &fetchError);
        ok = fetchError.isNull();
        if (ok) {
            // Remembered so that a later change of the filter or the sort order has an entity to
            // fetch.
            m_entityName = request.entityName();
            QVariantList fetched;
            fetched.reserve(objects.size());
            for (ManagedObject* o : objects)
                fetched.append(o->variant());
            m_fetched = std::move(fetched);
            m_fetchedPointersValid = false;
            m_fetchedPointers.clear();
            setArranged(filteredFetch());
        } else {
            // After a failure the earlier rows and m_fetched stay in place; the caller learns of
            // it through the return value and, if given, the error.
            qWarning().noquote() << QStringLiteral("List fetch failed: %1").arg(fetchError.localizedDescription());
            if (error)
                *error = fetchError;
        }
    }

    if (firstSelection) {
        m_disableSelectedObjectChanges = false;
        const int row = rowOfObject(objectToSelect);
        bool alreadySelected = false;
        for (const QVariant& o : selectedObjects())
            if (m_access.sameObject(o, objectToSelect))
                alreadySelected = true;
        // Selecting an object that is selected already makes the selection model send nothing, so
        // the announcement held back during the fetch is made by hand. The same goes for an object
        // that is not in the list; only a real change of selection announces itself.
        if (alreadySelected)
            announceSelectionChange();
        else if (row >= 0)
            setSelectionIndexes({row});
        else
            announceSelectionChange();
        if (m_tableViewToScrolLWhenSettingFirstSelection && row >= 0)
            m_tableViewToScrolLWhenSettingFirstSelection->scrollTo(index(row, 0));
        // The wish holds for one fetch only, even a failed one or one that did not find the
        // object.
        m_objectToSelectFirst = QVariant();
        m_tableViewToScrolLWhenSettingFirstSelection = nullptr;
    }
    // Observers of the selection refresh even for an empty list.
    if (m_arranged.isEmpty())
        announceSelectionChange();
    return ok;
}

void PreferenceSavingArrayController::scrollRowToVisibleInTableViewWhenSettingFirstSelection(
    QAbstractItemView* tableView)
{
    m_tableViewToScrolLWhenSettingFirstSelection = tableView;
}

QVariantList PreferenceSavingArrayController::selectedObjects() const
{
    QVariantList objects;
    for (int row : selectionIndexes())
        objects.append(m_arranged.at(row));
    return objects;
}

QList<int> PreferenceSavingArrayController::selectionIndexes() const
{
    QList<int> rows;
    const QModelIndexList selected = m_selectionModel->selectedRows();
    // The bounds check keeps the row numbers usable with m_arranged.at() in selectedObjects().
    for (const QModelIndex& i : selected)
        if (i.row() >= 0 && i.row() < m_arranged.size())
            rows.append(i.row());
    // Selected cells of a row whose first column is not selected count as well.
    if (rows.isEmpty())
        for (const QModelIndex& i : m_selectionModel->selectedIndexes())
            if (!rows.contains(i.row()) && i.row() < m_arranged.size())
                rows.append(i.row());
    // The selection model gives rows in no useful order: selecting row 7 and then row 3 gives 3, 7
    // here. Selected objects therefore come in the order of the list.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Selects the objects that are shown and answers true only when all were found: of three objects
// with two in the list, the two are selected and the answer is false. An empty list clears the
// selection.
bool PreferenceSavingArrayController::setSelectedObjects(const QVariantList& objects)
{
    QList<int> rows;
    for (const QVariant& o : objects) {
        const int row = rowOfObject(o);
        if (row >= 0)
            rows.append(row);
    }
    return setSelectionIndexes(rows) && rows.size() == objects.size();
}

bool PreferenceSavingArrayController::setSelectionIndexes(const QList<int>& rows)
{
    QItemSelection selection;
    // Without columns this is 0 and not -1.
    const int lastColumn = std::max(0, columnCount() - 1);
    for (int row : rows)
        if (row >= 0 && row < m_arranged.size())
            selection.select(index(row, 0), index(row, lastColumn));
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Keyboard movement starts from the current index. It is the first row in the caller's order,
    // not the topmost, and NoUpdate leaves the selection just made alone.
    if (!rows.isEmpty())
        m_selectionModel->setCurrentIndex(index(rows.constFirst(), 0), QItemSelectionModel::NoUpdate);
    return true;
}

bool PreferenceSavingArrayController::canRemove() const
{
    return !selectionIndexes().isEmpty();
}

void PreferenceSavingArrayController::announceSelectionChange()
{
    // The single gate for selectedObjectsChanged(); nothing is queued while the flag is set, so
    // whoever sets it has to announce afterwards if needed.
    if (!m_disableSelectedObjectChanges)
        Q_EMIT selectedObjectsChanged();
}

UserDefaults* PreferenceSavingArrayController::userDefaults() const
{
    return m_userDefaults ? m_userDefaults : &UserDefaults::standardUserDefaults();
}

QByteArray PreferenceSavingArrayController::dataFromSortDescriptors(const QList<SortDescriptor>& descriptors)
{
    QStringList parts;
    for (const SortDescriptor& d : descriptors)
        parts.append(d.toString());
    return parts.join(QStringLiteral(", ")).toUtf8();
}

// The reverse of dataFromSortDescriptors(). Empty data and text that cannot be parsed both give an
// empty list, which setKeyForSavingUserDefaults() takes as no saved order.
QList<SortDescriptor> PreferenceSavingArrayController::sortDescriptorsFromData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    const std::optional<QList<SortDescriptor>> list = SortDescriptor::listFromString(QString::fromUtf8(data));
    if (!list)
        return {};
    return *list;
}

// Call it after setUserDefaults() and after the columns are set: it reads the store at once. A
// saved order replaces the present one; with none saved, the present one stays. An empty key turns
// saving off.
void PreferenceSavingArrayController::setKeyForSavingUserDefaults(const QString& key)
{
    m_keyForSavingUserDefaults = key;
    if (key.isEmpty())
        return;
    QList<SortDescriptor> saved = sortDescriptorsFromData(userDefaults()->dataForKey(key));
    // An order saved before a column sorted by its own key follows that key now.
    for (SortDescriptor& d : saved)
        for (const Column& c : std::as_const(m_columns))
            if (!c.sortKeyPath.isEmpty() && d.key() == c.keyPath)
                d = SortDescriptor(c.sortKeyPath, d.ascending(), SortDescriptor::Selector::Compare);
    if (saved.isEmpty() || saved == m_sortDescriptors)
        return;
    // Set directly, because setSortDescriptors() would write back to the defaults what was just
    // read from them.
    m_sortDescriptors = saved;
    Q_EMIT sortDescriptorsChanged();
    rearrangeObjects();
}

void PreferenceSavingArrayController::saveToUserDefaults()
{
    if (m_keyForSavingUserDefaults.isEmpty())
        return;
    userDefaults()->setObject(dataFromSortDescriptors(m_sortDescriptors), m_keyForSavingUserDefaults);
}

QVariant PreferenceSavingArrayController::valueOf(const QVariant& object, const QString& keyPath) const
{
    // The path is split at its dots, so "author.name" reads the author first and then its name.
    return m_access.valueForKeyPath(object, keyPath.split(QLatin1Char('.')));
}

int PreferenceSavingArrayController::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so any valid parent has 0 rows; the same holds for
    // columns.
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int PreferenceSavingArrayController::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant PreferenceSavingArrayController::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariant& object = m_arranged.at(index.row());
    // The object itself is handed out as it is, before the column's own function or the text
    // handling can touch it.
    if (role == ObjectRole)
        return object;
    const Column& column = m_columns.at(index.column());
    if (column.data) {
        const QVariant value = column.data(object, role);
        // An invalid value from the column's function means "not mine" for the display and edit
        // roles, which then fall back to the key path. For other roles there is no fallback, and
        // the invalid value is the answer.
        if (value.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return DisplayText::forItemRole(value, role);
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (column.keyPath.isEmpty())
            return {};
        return DisplayText::forItemRole(valueOf(object, column.keyPath), role);
    }
    return {};
}

QVariant PreferenceSavingArrayController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns.at(section).title;
    if (role == Qt::DecorationRole && m_headerIcons.contains(section))
        return m_headerIcons.value(section);
    return {};
}

Qt::ItemFlags PreferenceSavingArrayController::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void PreferenceSavingArrayController::sort(int column, Qt::SortOrder order)
{
    // Header clicks on columns that are not sortable or show no key path leave the order alone, as
    // does column -1, which Qt uses for no sorting.
    if (column < 0 || column >= m_columns.size() || !m_columns.at(column).sortable
        || m_columns.at(column).keyPath.isEmpty())
        return;
    const Column& c = m_columns.at(column);
    QList<SortDescriptor> descriptors{SortDescriptor(c.sortKey(), order == Qt::AscendingOrder,
                                                     c.sortKeyPath.isEmpty() ? c.selector : SortDescriptor::Selector::Compare)};
    // Earlier descriptors stay as tie-breakers: with name ascending then year descending, a click
    // for year ascending gives year ascending then name ascending. Both keys of the clicked column
    // are dropped, so that it does not appear twice.
    for (const SortDescriptor& d : std::as_const(m_sortDescriptors))
        if (d.key() != c.keyPath && d.key() != c.sortKey())
            descriptors.append(d);
    setSortDescriptors(descriptors);
}
