#pragma once

#include "foundation/Error.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/Predicate.h"
#include "objectstore/SortDescriptor.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSet>
#include <QVariantList>

#include <functional>

class ManagedObject;
#include "objectstore/ManagedObjectContext.h"
class QAbstractItemView;
class UserDefaults;

// The controller behind a list: its content (the objects of an entity fetched from a context, or
// objects given), a filter predicate and sort descriptors that give the arranged objects shown in
// the rows, and the selection. It is the item model of the list's table and owns the selection model
// the table should use.
//
// The sort order of a list is kept in the user defaults under keyForSavingUserDefaults, read when
// the key is set and saved whenever the order changes (and when the controller goes).
//
// With a context, fetching asks the store for faults in order (SQL where the predicate and the sort
// keys allow it); a row's values are loaded when the row is shown, so 100,000 rows do not load
// 100,000 objects.
class PreferenceSavingArrayController : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { ObjectRole = Qt::UserRole + 1 };

    struct Column
    {
        QString keyPath;
        QString title;
        // A value of its own for a role (none: the key path's value for the display and edit roles).
        std::function<QVariant(const QVariant& object, int role)> data;
        // Clicking the header sorts by the key path with this comparison.
        SortDescriptor::Selector selector = SortDescriptor::Selector::LocalizedCaseInsensitiveCompare;
        bool sortable = true;
        // Sorts by this key path instead of the shown one: a date text by its parsed moment.
        QString sortKeyPath = {};

        [[nodiscard]] const QString& sortKey() const { return sortKeyPath.isEmpty() ? keyPath : sortKeyPath; }
    };

    explicit PreferenceSavingArrayController(QObject* parent = nullptr);
    ~PreferenceSavingArrayController() override;

    // Columns.
    void setColumns(const QList<Column>& columns);
    void addColumn(const QString& keyPath, const QString& title, const QString& sortKeyPath = {});
    [[nodiscard]] const QList<Column>& columns() const { return m_columns; }
    [[nodiscard]] int columnForKeyPath(const QString& keyPath) const;
    // A picture in a column's header (the header's decoration).
    void setHeaderIcon(int column, const QIcon& icon);

    // Content from the store: the entity's objects that match the fetch predicate.
    void setManagedObjectContext(ManagedObjectContext* context);
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context.data(); }
    void setEntityName(const QString& entityName);
    [[nodiscard]] const QString& entityName() const { return m_entityName; }
    void setFetchPredicate(PredicatePtr predicate);
    [[nodiscard]] const PredicatePtr& fetchPredicate() const { return m_fetchPredicate; }
    // Fetches again whenever objects of the context are inserted or deleted (off by default).
    void setAutomaticallyRefetches(bool refetch);

    // Content given by the caller (ManagedObject* variants or QVariantMap objects); leaves fetching.
    void setContent(const QVariantList& objects);
    [[nodiscard]] const QVariantList& content() const { return m_content; }
    // For owners that filter and sort faster than the generic road (the pickers over large lists): the
    // objects shown, already filtered and sorted. With arrangesContentItself set, a change of the filter
    // or the sort asks the owner (rearrangeRequested) instead of arranging here.
    void setArrangesContentItself(bool itself) { m_arrangesContentItself = itself; }
    [[nodiscard]] bool arrangesContentItself() const { return m_arrangesContentItself; }
    void setArrangedObjects(const QVariantList& objects);

    // Arrangement.
    void setFilterPredicate(PredicatePtr predicate);
    [[nodiscard]] const PredicatePtr& filterPredicate() const { return m_filterPredicate; }
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);
    [[nodiscard]] const QList<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    // A filter of the owner's that answers faster than a predicate (a word index), applied in memory
    // after the filter predicate. Setting it arranges the last fetch again without fetching.
    using ObjectFilter = std::function<bool(const QVariant& object)>;
    void setObjectFilter(ObjectFilter filter);
    [[nodiscard]] bool hasObjectFilter() const { return bool(m_objectFilter); }
    // What the last fetch gave before the object filter.
    [[nodiscard]] const QVariantList& fetchedObjects() const { return m_fetched; }
    [[nodiscard]] bool hasFetchedObject(const ManagedObject* object) const;
    [[nodiscard]] const QVariantList& arrangedObjects() const { return m_arranged; }
    [[nodiscard]] QVariant objectAtRow(int row) const;
    [[nodiscard]] int rowOfObject(const QVariant& object) const;
    void rearrangeObjects();

    // Fetching: the platform's fetch of the request, with the filter and the sort order applied, and
    // the first selection (below). fetch() builds the request from entity and fetch predicate.
    bool fetchWithRequest(const FetchRequest& request, bool merge, Error* error = nullptr);
    bool fetch(Error* error = nullptr);

    // Selection.
    [[nodiscard]] QItemSelectionModel* selectionModel() const { return m_selectionModel; }
    [[nodiscard]] QVariantList selectedObjects() const;
    [[nodiscard]] QList<int> selectionIndexes() const;
    bool setSelectedObjects(const QVariantList& objects);
    bool setSelectionIndexes(const QList<int>& rows);
    [[nodiscard]] bool canRemove() const;

    // The saved sort order.
    void setKeyForSavingUserDefaults(const QString& key);
    [[nodiscard]] const QString& keyForSavingUserDefaults() const { return m_keyForSavingUserDefaults; }
    void saveToUserDefaults();
    // Tests and tools keep their own store; the standard user defaults otherwise.
    void setUserDefaults(UserDefaults* defaults) { m_userDefaults = defaults; }

    // The object selected right after the next fetch, and the table scrolled to it.
    void setObjectToSelectFirst(const QVariant& object) { m_objectToSelectFirst = object; }
    [[nodiscard]] const QVariant& objectToSelectFirst() const { return m_objectToSelectFirst; }
    void scrollRowToVisibleInTableViewWhenSettingFirstSelection(QAbstractItemView* tableView);

    // QAbstractItemModel.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A header click: that column's key first, the earlier order after it.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    [[nodiscard]] static QByteArray dataFromSortDescriptors(const QList<SortDescriptor>& descriptors);
    [[nodiscard]] static QList<SortDescriptor> sortDescriptorsFromData(const QByteArray& data);

Q_SIGNALS:
    // The selected objects changed (or a fetch asks observers to refresh them).
    void selectedObjectsChanged();
    void arrangedObjectsChanged();
    void sortDescriptorsChanged();
    void rearrangeRequested();

private:
    void setArranged(QVariantList arranged);
    [[nodiscard]] QVariantList filteredFetch() const;
    void announceSelectionChange();
    UserDefaults* userDefaults() const;
    QVariant valueOf(const QVariant& object, const QString& keyPath) const;
    void contextChanged(const QVariantMap& userInfo);

    QList<Column> m_columns;
    QHash<int, QIcon> m_headerIcons;
    QPointer<ManagedObjectContext> m_context;
    QString m_entityName;
    PredicatePtr m_fetchPredicate;
    PredicatePtr m_filterPredicate;
    QList<SortDescriptor> m_sortDescriptors;
    bool m_usesContent = false;
    QVariantList m_content;
    QVariantList m_arranged;
    QVariantList m_fetched;
    ObjectFilter m_objectFilter;
    mutable QSet<const void*> m_fetchedPointers;
    mutable bool m_fetchedPointersValid = false;
    mutable QHash<const void*, int> m_rowOfPointer;
    mutable bool m_rowIndexValid = false;
    QItemSelectionModel* m_selectionModel = nullptr; // child of this model
    ManagedObjectPredicateAccess m_access;

    QString m_keyForSavingUserDefaults;
    UserDefaults* m_userDefaults = nullptr;
    QVariant m_objectToSelectFirst;
    QPointer<QAbstractItemView> m_tableViewToScrolLWhenSettingFirstSelection;
    bool m_disableSelectedObjectChanges = false;
    bool m_automaticallyRefetches = false;
    bool m_arrangesContentItself = false;
    struct ContextObserver;
    std::unique_ptr<ContextObserver> m_contextObserver;
};
