#pragma once

#include "ListSearchIndex.h"
#include "ListStoreSearch.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/SortDescriptor.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class ManagedObject;
class ManagedObjectContext;
class QAbstractItemView;
class UserDefaults;

// The controller behind a list pane's table, made for whole tables of 100,000 records: the rows are
// the entity's objects as faults in the order of the sort descriptors (fetched in SQL when every key
// is a stored attribute, else sorted once in memory with keys kept per object), narrowed by a word
// search. Only shown cells are read.
//
// The word search answers what "(text1 CONTAINS[cd] w OR text2 CONTAINS[cd] w ...) AND ..." answers
// for the texts the search provider gives per object: each text is folded once, in idle slices after
// the first fetch (or at once by a search that comes first), kept current from the context's change
// notices, and a longer search narrows the last result.
//
// A long list sorted in the store shows its first page at once, with the row count of the whole
// list. The rest is read after the table has painted, on a worker thread where the store allows, and
// its objects are made in short slices between events (or at once when a search, a change or a
// question about a row needs them).
//
// Changes of the context reach the table as inserted, removed, moved and changed rows, never as a
// reset. Like PreferenceSavingArrayController it keeps its sort order in the user defaults under
// keyForSavingUserDefaults, selects an object first after a fetch, and reports a selection change
// after every fetch, also of an empty list.
class ListPaneArrayController : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { ObjectRole = Qt::UserRole + 1 };

    struct Column
    {
        QString identifier;
        QString title;
        // The key a header click sorts by (none: the column does not sort).
        QString sortKey;
        SortDescriptor::Selector selector = SortDescriptor::Selector::LocalizedCaseInsensitiveCompare;
        std::function<QVariant(ManagedObject* object, int role)> data;
        // The sort value of a key that is not a stored attribute (none: the key read by key path).
        std::function<QVariant(ManagedObject* object)> sortValue;
    };

    using SearchProvider = ListSearchProvider;

    explicit ListPaneArrayController(QObject* parent = nullptr);
    ~ListPaneArrayController() override;

    void setColumns(const QList<Column>& columns);
    [[nodiscard]] const QList<Column>& columns() const { return m_columns; }
    [[nodiscard]] int columnForIdentifier(const QString& identifier) const;

    void setManagedObjectContext(ManagedObjectContext* context);
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context.data(); }
    void setEntityName(const QString& entityName) { m_entityName = entityName; }
    [[nodiscard]] const QString& entityName() const { return m_entityName; }
    // Derived sort keys of an object read again when one of these entities changes (an event for a
    // person's birth place). The object's own changes always count.
    void setOwnerOfChangedObject(std::function<QList<ManagedObject*>(ManagedObject* changed)> owner)
    {
        m_ownerOfChangedObject = std::move(owner);
    }

    // Word search.
    void setSearchProvider(SearchProvider provider);
    // Words as typed (split at spaces, empty ones skipped); none removes the filter.
    void setSearchWords(const QStringList& words);
    [[nodiscard]] const QStringList& searchWords() const { return m_words; }
    [[nodiscard]] bool isSearchIndexBuilt() const { return m_index->isBuilt(); }
    // False while a search on a long list still looks for its rows (they come in as they are found).
    [[nodiscard]] bool isSearchComplete() const { return !m_search.active; }
    // Whether the rows of the last search were found by reading the store (the texts were not read yet).
    [[nodiscard]] bool searchReadStore() const { return m_searchReadStore; }
    // True while a search of the store has not answered yet and the rows of the words before stay shown.
    [[nodiscard]] bool showsRowsOfEarlierWords() const { return m_search.active && m_search.replaceRows; }
    // A search over more objects than this (or over a list whose texts are not read yet, of more than
    // `unreadLimit` objects) runs in slices between events instead of at once.
    void setSearchSliceLimits(size_t readLimit, size_t unreadLimit)
    {
        m_searchAtOnceLimit = readLimit;
        m_searchAtOnceUnreadLimit = unreadLimit;
    }
    // Forgets the folded texts; the next search reads them again.
    void dropSearchIndex();
    // Whether the object's texts hold every word (the filter's answer for it).
    [[nodiscard]] bool objectMatchesSearch(ManagedObject* object);

    // Sorting.
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);
    [[nodiscard]] const QList<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setKeyForSavingUserDefaults(const QString& key);
    [[nodiscard]] const QString& keyForSavingUserDefaults() const { return m_keyForSavingUserDefaults; }
    void saveToUserDefaults();
    void setUserDefaults(UserDefaults* defaults) { m_userDefaults = defaults; }

    // Content.
    bool fetch();
    [[nodiscard]] bool hasFetched() const { return m_fetched; }
    // False while only the first page of a long list is fetched.
    [[nodiscard]] bool isFetchComplete() const { return m_pendingRows < 0; }
    // Fetches the rest of a list whose first page is shown, at once (nothing when all is fetched).
    void completeFetch();
    // Where the rest of a paged list is: read by the worker, or having its objects made in slices.
    enum class RestState { None, Reading, Making };
    [[nodiscard]] RestState restState() const;
    // Lists of more rows than this start with a page of `pageRows` (0: never).
    // The rest's objects are made at most `sliceObjects` per turn of the event loop (0: as many as a
    // few milliseconds allow).
    void setFirstPageThreshold(qint64 rows, int pageRows, int sliceObjects = 0)
    {
        m_firstPageThreshold = rows;
        m_firstPageRows = pageRows;
        m_restSliceObjects = sliceObjects;
    }
    void rearrangeObjects() { fetch(); }
    [[nodiscard]] const std::vector<ManagedObject*>& arrangedObjects() const { return m_arranged; }
    [[nodiscard]] const std::vector<ManagedObject*>& allObjects() const { return m_all; }
    [[nodiscard]] ManagedObject* objectAtRow(int row) const;
    [[nodiscard]] int rowOfObject(const ManagedObject* object) const;

    // Selection.
    [[nodiscard]] QItemSelectionModel* selectionModel() const { return m_selectionModel; }
    [[nodiscard]] QList<ManagedObject*> selectedObjects() const;
    [[nodiscard]] QList<int> selectionIndexes() const;
    bool setSelectedObjects(const QList<ManagedObject*>& objects);
    void setSelectionIndexes(const QList<int>& rows);
    void setObjectToSelectFirst(ManagedObject* object) { m_objectToSelectFirst = object; m_hasObjectToSelectFirst = true; }
    void scrollRowToVisibleInTableViewWhenSettingFirstSelection(QAbstractItemView* view) { m_scrollView = view; }
    // Deletes the selected objects from the context.
    void removeSelectedObjects();

    // QAbstractItemModel.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A header click: that column's key first, the earlier keys after it.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Drags carry the rows' objects in this format (none: rows cannot be dragged).
    using MimeWriter = std::function<QMimeData*(const QList<ManagedObject*>& objects)>;
    void setMimeWriter(const QString& type, MimeWriter writer)
    {
        m_mimeType = type;
        m_mimeWriter = std::move(writer);
    }

Q_SIGNALS:
    void selectedObjectsChanged();
    void arrangedObjectsChanged();
    void sortDescriptorsChanged();

private:
    struct Keys;
    [[nodiscard]] bool isStoredKey(const QString& key) const;
    [[nodiscard]] bool sortsInStore() const;
    [[nodiscard]] QVariant sortValue(ManagedObject* object, int descriptor) const;
    [[nodiscard]] int compare(ManagedObject* a, ManagedObject* b) const;
    [[nodiscard]] size_t insertionPosition(const std::vector<ManagedObject*>& list, ManagedObject* object) const;
    [[nodiscard]] qsizetype positionInAll(ManagedObject* object);
    [[nodiscard]] bool fetchAllSorted(std::vector<ManagedObject*>* result);
    // The first rows of a long list and the number of all; false when the list is fetched whole.
    [[nodiscard]] bool fetchFirstPage(std::vector<ManagedObject*>* result, qint64* total);
    struct RestFetch;
    // Starts reading the rest of a paged list on a worker (at once where it cannot).
    void startRestFetch();
    // Makes objects of the rest read on the worker for a short while; true when all are made.
    bool takeRestSlice(qint64 budgetMs);
    // The rows below the first page get their objects (`ok`: `all` is the whole list).
    void adoptRest(std::vector<ManagedObject*> all, bool ok);
    [[nodiscard]] int rowInArranged(const ManagedObject* object) const;
    void buildIndex() { m_index->build(); }
    [[nodiscard]] bool matches(ManagedObject* object) const;
    void applyFilter(bool narrow);
    // The search of the words over `narrow` ? the rows : all objects, at once where that is quick,
    // else in slices (startSearch).
    void search(bool narrow);
    void startSearch(bool narrow);
    // Looks at objects for a few milliseconds and appends the rows found; waits where their texts
    // are not read yet.
    void searchSlice(qint64 budgetMs);
    // A search in slices finished at once (a change or a fetch needs the whole result).
    void finishSearchNow();
    void cancelSearch();
    // A long list whose texts are not read yet is searched in the store, off the main thread.
    [[nodiscard]] bool canSearchStore() const;
    [[nodiscard]] ListStoreSearch::ProvisionalOrder provisionalOrder() const;
    void startStoreSearch();
    // Takes in what the store search found for a few milliseconds: certain hits as they are, candidates
    // after a look at their objects.
    void storeSearchSlice(qint64 budgetMs);
    void dropStoreSearch();
    // Appends rows found by a search, the selection coming back to the objects it was on.
    void appendFoundRows(const std::vector<ManagedObject*>& found);
    void replaceArranged(std::vector<ManagedObject*> arranged);
    // The search applied again over all objects, reaching the table as removed and inserted rows.
    void refilterWithRowChanges();
    void contextChanged(const QVariantMap& userInfo);
    void insertObject(ManagedObject* object);
    void removeObject(ManagedObject* object);
    void repositionObject(ManagedObject* object);
    void invalidateRowIndex() { m_rowIndexValid = false; }
    void announceSelectionChange();
    UserDefaults* userDefaults() const;
    // Objects inserted since the last save report their changes only to key observers.
    void followUnsavedObject(ManagedObject* object);
    void touchObjects(const QList<ManagedObject*>& touched);
    void touchFollowedObjects();

    QList<Column> m_columns;
    QHash<int, QHash<int, QVariant>> m_headerData;
    QPointer<ManagedObjectContext> m_context;
    QString m_entityName;
    std::function<QList<ManagedObject*>(ManagedObject*)> m_ownerOfChangedObject;
    QList<SortDescriptor> m_sortDescriptors;
    QString m_keyForSavingUserDefaults;
    UserDefaults* m_userDefaults = nullptr;

    std::vector<ManagedObject*> m_all;      // every object, sorted
    std::vector<ManagedObject*> m_arranged; // the rows: m_all narrowed by the search
    // m_all as a set, made on the first change or search that asks (never on the way to the first paint).
    [[nodiscard]] QSet<ManagedObject*>& members();
    QSet<ManagedObject*> m_members;
    bool m_membersValid = false;
    mutable QHash<const ManagedObject*, int> m_rowOfObject;
    QHash<const ManagedObject*, qsizetype> m_positionInAll;
    mutable bool m_rowIndexValid = false;
    mutable bool m_rowScanned = false; // a question since the fetch was answered by a pass over the rows
    // Keys of the sort descriptors that are not stored attributes, read once per object and sort.
    mutable QHash<const ManagedObject*, QVariantList> m_derivedKeys;

    QStringList m_words;       // folded
    QStringList m_typedWords;  // as typed
    bool m_shownUnfiltered = true; // the words before the last were none
    // A search running in slices: the objects it looks at (all objects, or the rows of the search it
    // narrows) and how far it got.
    struct SlicedSearch
    {
        bool active = false;
        bool fromAll = true;
        std::vector<ManagedObject*> source; // when not from all
        size_t cursor = 0;
        QList<ManagedObject*> selected; // selected when it started: selected again when found
        // Searching the store: what it found, how far that was taken in, and whether the rows of the
        // search before are still shown (replaced with the first answer, so that a key does not blank them).
        bool fromStore = false;
        std::vector<ListStoreSearch::Hit> hits;
        size_t hit = 0;
        bool replaceRows = false;
        // Rows shown from the store's early answer, and the answer in the list's order that settles them.
        bool shownEarly = false;
        bool exactSeen = false; // the early answer is all taken in
        std::vector<ManagedObject*> exactRows;
        // Until the store answers, the objects at the head of the list are looked at themselves (up to
        // the cursor): what they match is the head of the answer, shown at once.
        bool headStopped = false;
        QSet<ManagedObject*> headFound;
    };
    SlicedSearch m_search;
    size_t m_searchAtOnceLimit = 100000;
    size_t m_searchAtOnceUnreadLimit = 5000;
    ListSearchIndex* m_index;  // child of this model
    // The search of the store, from the fetch of a long list until its texts are read.
    std::unique_ptr<ListStoreSearch> m_storeSearch;
    bool m_searchReadStore = false;
    // An index dropped by a change is built again once the changes pause.
    QTimer* m_rebuildTimer;
    QTimer* m_searchTimer;

    QItemSelectionModel* m_selectionModel; // child of this model
    ManagedObject* m_objectToSelectFirst = nullptr;
    bool m_hasObjectToSelectFirst = false;
    QPointer<QAbstractItemView> m_scrollView;
    bool m_fetched = false;
    // Rows the table shows while only the first page is in m_all (-1: all fetched).
    qint64 m_pendingRows = -1;
    quint64 m_fetchGeneration = 0;
    bool m_completing = false;
    std::shared_ptr<RestFetch> m_rest;
    int m_restSliceObjects = 0;
    QTimer* m_restTimer;
    qint64 m_firstPageThreshold = 50000;
    int m_firstPageRows = 300;
    // The first selection of a paged fetch whose object is below the first page.
    ManagedObject* m_deferredSelection = nullptr;
    QPointer<QAbstractItemView> m_deferredScrollView;
    bool m_quietSelection = false;
    QString m_mimeType;
    MimeWriter m_mimeWriter;
    ObserverToken m_observer;
    ObserverToken m_saveObserver;
    std::unordered_map<ManagedObject*, std::vector<ObserverToken>> m_followed;
    QSet<ManagedObject*> m_followedChanged;
    bool m_touchScheduled = false;
};
