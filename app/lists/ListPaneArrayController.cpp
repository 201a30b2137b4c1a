#include "ListPaneArrayController.h"

#include "foundation/DisplayText.h"
#include "foundation/UserDefaults.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/Predicate.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/SQLiteStore.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDebug>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <future>

namespace {

// Milliseconds a search in slices looks at objects per turn of the event loop.
constexpr qint64 SearchSliceMs = 8;

// nil first, as the store orders it.
int compareSortValues(const QVariant& a, const QVariant& b, SortDescriptor::Selector selector)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    return SortDescriptor::compareValues(a, b, selector);
}

QList<ManagedObject*> objectsOf(const QVariant& list)
{
    QList<ManagedObject*> objects;
    for (const QVariant& v : list.toList())
        if (ManagedObject* o = ManagedObject::fromVariant(v))
            objects.append(o);
    return objects;
}

} // namespace

// The rest of a paged list: keys read on a worker, objects made from them here.
struct ListPaneArrayController::RestFetch
{
    std::future<bool> read;
    QList<ManagedObjectID> ids;
    Error error;
    bool readOk = false;
    bool taken = false; // the worker's answer is in ids/readOk
    std::vector<ManagedObject*> objects;
    qsizetype cursor = 0;
};

ListPaneArrayController::ListPaneArrayController(QObject* parent)
    : QAbstractTableModel(parent), m_index(new ListSearchIndex(this)), m_rebuildTimer(new QTimer(this)),
      m_searchTimer(new QTimer(this)), m_selectionModel(new QItemSelectionModel(this, this)), m_restTimer(new QTimer(this))
{
    // A long search looks at its objects between events, so that every key and paint gets its turn.
    connect(m_searchTimer, &QTimer::timeout, this, [this] { searchSlice(SearchSliceMs); });
    // Slices of the rest between events, so that input and paints get their turn.
    m_restTimer->setInterval(0);
    connect(m_restTimer, &QTimer::timeout, this, [this] {
        if (!m_rest) {
            m_restTimer->stop();
            return;
        }
        if (takeRestSlice(12)) {
            m_restTimer->stop();
            completeFetch();
        }
    });
    // Objects leave the list through removeObject, which unindexes them: no set of all is needed.
    m_index->setSource([this] { return m_all; }, {});
    m_rebuildTimer->setSingleShot(true);
    m_rebuildTimer->setInterval(1000);
    connect(m_rebuildTimer, &QTimer::timeout, this, [this] {
        if (m_fetched && m_pendingRows < 0)
            m_index->buildInBackground();
    });
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this, [this] { announceSelectionChange(); });
    // Once the texts are read a search looks at them: what the store search read is let go.
    connect(m_index, &ListSearchIndex::built, this, [this] {
        if (!m_search.fromStore)
            dropStoreSearch();
    });
}

ListPaneArrayController::~ListPaneArrayController()
{
    saveToUserDefaults();
}

void ListPaneArrayController::setColumns(const QList<Column>& columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

int ListPaneArrayController::columnForIdentifier(const QString& identifier) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).identifier == identifier)
            return i;
    return -1;
}

void ListPaneArrayController::setManagedObjectContext(ManagedObjectContext* context)
{
    m_context = context;
    m_index->setContext(context);
    m_observer.reset();
    m_saveObserver.reset();
    m_followed.clear();
    if (!context)
        return;
    m_observer = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context,
        [this](const Notification& n) { contextChanged(n.userInfo); });
    // Saved objects announce their changes in the context's notices again.
    m_saveObserver = NotificationCenter::defaultCenter().addObserver(ManagedObjectContext::DidSaveNotification, context,
                                                                     [this](const Notification&) { m_followed.clear(); });
}

void ListPaneArrayController::followUnsavedObject(ManagedObject* object)
{
    if (m_followed.count(object))
        return;
    QStringList keys = m_index->provider().keys;
    for (const SortDescriptor& d : std::as_const(m_sortDescriptors))
        keys.append(d.key().section(QLatin1Char('.'), 0, 0));
    keys.removeDuplicates();
    std::vector<ObserverToken> tokens;
    for (const QString& key : std::as_const(keys))
        tokens.push_back(object->observeValueForKey(key, [this](ManagedObject* changed, const QString&) {
            m_followedChanged.insert(changed);
            if (m_touchScheduled)
                return;
            m_touchScheduled = true;
            // After the whole edit: a name's cached forms follow its parts.
            QMetaObject::invokeMethod(this, [this] { touchFollowedObjects(); }, Qt::QueuedConnection);
        }));
    m_followed.emplace(object, std::move(tokens));
}

void ListPaneArrayController::touchFollowedObjects()
{
    m_touchScheduled = false;
    QList<ManagedObject*> touched;
    for (ManagedObject* o : std::as_const(m_followedChanged))
        if (m_followed.count(o))
            touched.append(o);
    m_followedChanged.clear();
    touchObjects(touched);
}

void ListPaneArrayController::setSearchProvider(SearchProvider provider)
{
    m_index->setProvider(std::move(provider));
    dropSearchIndex();
}

void ListPaneArrayController::dropSearchIndex()
{
    // Read for the texts of the provider before.
    dropStoreSearch();
    m_index->drop();
    if (m_fetched)
        m_rebuildTimer->start();
}

// Sorting ----------------------------------------------------------------------------------------

bool ListPaneArrayController::isStoredKey(const QString& key) const
{
    // An attribute, or one reached through to-one relationships: the store can sort by it.
    if (!m_context)
        return false;
    const ManagedObjectModel* model = m_context->managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(m_entityName) : nullptr;
    const QStringList parts = key.split(QLatin1Char('.'));
    for (qsizetype i = 0; entity && i + 1 < parts.size(); ++i) {
        const RelationshipDescription* relationship = entity->relationshipNamed(parts.at(i));
        entity = relationship && !relationship->isToMany() ? relationship->destinationEntity() : nullptr;
    }
    return entity && entity->attributeNamed(parts.constLast());
}

bool ListPaneArrayController::sortsInStore() const
{
    for (const SortDescriptor& d : m_sortDescriptors)
        if (!isStoredKey(d.key()))
            return false;
    return true;
}

QVariant ListPaneArrayController::sortValue(ManagedObject* object, int descriptor) const
{
    const SortDescriptor& d = m_sortDescriptors.at(descriptor);
    if (isStoredKey(d.key()))
        return d.key().contains(QLatin1Char('.')) ? object->valueForKeyPath(d.key()) : object->value(d.key());
    auto it = m_derivedKeys.find(object);
    if (it == m_derivedKeys.end()) {
        QVariantList keys;
        for (const SortDescriptor& each : m_sortDescriptors) {
            QVariant value;
            if (!isStoredKey(each.key())) {
                const auto column = std::find_if(m_columns.begin(), m_columns.end(), [&](const Column& c) {
                    return c.sortKey == each.key() && c.sortValue;
                });
                value = column != m_columns.end() ? column->sortValue(object) : object->valueForKeyPath(each.key());
            }
            keys.append(value);
        }
        it = m_derivedKeys.insert(object, keys);
    }
    return it->at(descriptor);
}

int ListPaneArrayController::compare(ManagedObject* a, ManagedObject* b) const
{
    for (int i = 0; i < m_sortDescriptors.size(); ++i) {
        const SortDescriptor& d = m_sortDescriptors.at(i);
        int c = compareSortValues(sortValue(a, i), sortValue(b, i), d.selector());
        if (!d.ascending())
            c = -c;
        if (c != 0)
            return c;
    }
    return 0;
}

size_t ListPaneArrayController::insertionPosition(const std::vector<ManagedObject*>& list, ManagedObject* object) const
{
    const auto it = std::upper_bound(list.begin(), list.end(), object,
                                     [this](ManagedObject* a, ManagedObject* b) { return compare(a, b) < 0; });
    return size_t(it - list.begin());
}

void ListPaneArrayController::setSortDescriptors(const QList<SortDescriptor>& descriptors)
{
    if (descriptors == m_sortDescriptors)
        return;
    m_sortDescriptors = descriptors;
    m_derivedKeys.clear();
    // Saved at once: a crash must not lose the user's order.
    saveToUserDefaults();
    Q_EMIT sortDescriptorsChanged();
    if (m_fetched)
        fetch();
}

void ListPaneArrayController::setKeyForSavingUserDefaults(const QString& key)
{
    m_keyForSavingUserDefaults = key;
    if (key.isEmpty())
        return;
    const QByteArray data = userDefaults()->dataForKey(key);
    if (data.isEmpty())
        return;
    const std::optional<QList<SortDescriptor>> saved = SortDescriptor::listFromString(QString::fromUtf8(data));
    if (!saved || saved->isEmpty() || *saved == m_sortDescriptors)
        return;
    m_sortDescriptors = *saved;
    m_derivedKeys.clear();
    Q_EMIT sortDescriptorsChanged();
    if (m_fetched)
        fetch();
}

void ListPaneArrayController::saveToUserDefaults()
{
    if (m_keyForSavingUserDefaults.isEmpty())
        return;
    QStringList parts;
    for (const SortDescriptor& d : std::as_const(m_sortDescriptors))
        parts.append(d.toString());
    userDefaults()->setObject(parts.join(QStringLiteral(", ")).toUtf8(), m_keyForSavingUserDefaults);
}

UserDefaults* ListPaneArrayController::userDefaults() const
{
    return m_userDefaults ? m_userDefaults : &UserDefaults::standardUserDefaults();
}

void ListPaneArrayController::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_columns.size() || m_columns.at(column).sortKey.isEmpty())
        return;
    const Column& c = m_columns.at(column);
    QList<SortDescriptor> descriptors{SortDescriptor(c.sortKey, order == Qt::AscendingOrder, c.selector)};
    for (const SortDescriptor& d : std::as_const(m_sortDescriptors))
        if (d.key() != c.sortKey)
            descriptors.append(d);
    setSortDescriptors(descriptors);
}

// Fetching ---------------------------------------------------------------------------------------

bool ListPaneArrayController::fetchAllSorted(std::vector<ManagedObject*>* result)
{
    FetchRequest request(m_entityName);
    request.setReturnsObjectsAsFaults(true);
    const bool inStore = sortsInStore();
    if (inStore)
        request.setSortDescriptors(m_sortDescriptors);
    Error error;
    const QList<ManagedObject*> objects = m_context->executeFetchRequest(request, &error);
    if (!error.isNull()) {
        qWarning().noquote() << QStringLiteral("List fetch failed: %1").arg(error.localizedDescription());
        return false;
    }
    result->assign(objects.begin(), objects.end());
    if (!inStore && !m_sortDescriptors.isEmpty()) {
        m_derivedKeys.clear();
        std::stable_sort(result->begin(), result->end(),
                         [this](ManagedObject* a, ManagedObject* b) { return compare(a, b) < 0; });
    }
    return true;
}

bool ListPaneArrayController::fetchFirstPage(std::vector<ManagedObject*>* result, qint64* total)
{
    // Only where the store sorts and cuts the window itself: unsaved changes need the whole list.
    if (m_firstPageRows <= 0 || !m_words.isEmpty() || m_sortDescriptors.isEmpty() || m_context->hasChanges()
        || !sortsInStore())
        return false;
    FetchRequest request(m_entityName);
    Error error;
    const qint64 count = m_context->countForFetchRequest(request, &error);
    if (!error.isNull() || count <= m_firstPageThreshold)
        return false;
    request.setReturnsObjectsAsFaults(true);
    request.setSortDescriptors(m_sortDescriptors);
    request.setFetchLimit(m_firstPageRows);
    const QList<ManagedObject*> objects = m_context->executeFetchRequest(request, &error);
    if (!error.isNull() || objects.size() != std::min<qint64>(count, m_firstPageRows))
        return false;
    result->assign(objects.begin(), objects.end());
    *total = count;
    return true;
}

bool ListPaneArrayController::fetch()
{
    if (!m_context || m_entityName.isEmpty())
        return false;
    // A fetch under way is replaced by this one, and so is a search in slices.
    cancelSearch();
    dropStoreSearch();
    ++m_fetchGeneration;
    m_pendingRows = -1;
    m_rest.reset();
    m_restTimer->stop();
    m_deferredSelection = nullptr;
    m_deferredScrollView = nullptr;
    std::vector<ManagedObject*> all;
    qint64 total = 0;
    bool paged = fetchFirstPage(&all, &total);
    // A selection below the first page stays on its objects: it needs the whole list.
    if (paged)
        for (ManagedObject* o : selectedObjects())
            if (std::find(all.cbegin(), all.cend(), o) == all.cend()) {
                paged = false;
                all.clear();
                break;
            }
    const bool ok = paged || fetchAllSorted(&all);
    if (ok) {
        m_all = std::move(all);
        m_members.clear();
        m_membersValid = false;
        m_rowScanned = false;
        m_followed.clear();
        // Records not saved yet announce their changes only to key observers (a bulk import is left out).
        const QList<ManagedObject*> unsaved = m_context->insertedObjects();
        if (!unsaved.isEmpty() && unsaved.size() <= 5000)
            for (ManagedObject* o : unsaved)
                if (members().contains(o))
                    followUnsavedObject(o);
    }
    const bool first = !m_fetched;
    m_fetched = true;

    ManagedObject* toSelect = m_hasObjectToSelectFirst ? m_objectToSelectFirst : nullptr;
    const bool firstSelection = m_hasObjectToSelectFirst;
    m_hasObjectToSelectFirst = false;
    m_objectToSelectFirst = nullptr;

    if (paged)
        m_pendingRows = total;
    m_quietSelection = firstSelection;
    applyFilter(false);
    m_quietSelection = false;
    if (firstSelection) {
        const int row = rowInArranged(toSelect);
        if (row >= 0) {
            setSelectionIndexes({row});
            if (m_scrollView)
                m_scrollView->scrollTo(index(row, 0));
        } else if (paged && toSelect) {
            m_deferredSelection = toSelect;
            m_deferredScrollView = m_scrollView;
        }
        m_scrollView = nullptr;
    }
    // Observers of the selection refresh after every fetch, also of an empty list.
    if (first || firstSelection || m_arranged.empty())
        announceSelectionChange();
    if (paged) {
        // A search before the texts are read looks in the store: its reading starts now.
        if (m_index->provider().storeTexts)
            if (auto read = m_index->provider().storeTexts(m_context))
                m_storeSearch = std::make_unique<ListStoreSearch>(std::move(read), provisionalOrder());
        // The rest comes once the first page is on the screen; the search texts after it.
        QTimer::singleShot(30, this, [this, generation = m_fetchGeneration] {
            if (generation == m_fetchGeneration)
                startRestFetch();
        });
        return ok;
    }
    // The texts are read while the user looks at the list, so that the first keystroke finds them.
    m_index->buildInBackground();
    return ok;
}

void ListPaneArrayController::startRestFetch()
{
    if (m_pendingRows < 0 || m_completing || m_rest || !m_context)
        return;
    FetchRequest request(m_entityName);
    request.setSortDescriptors(m_sortDescriptors);
    ManagedObjectContext::ObjectIDsReader reader = m_context->objectIDsReaderForWorker(request);
    if (!reader) {
        dropStoreSearch();
        completeFetch();
        return;
    }
    // The store search reads the list's order from the same reading: its rows come in the list's order.
    std::function<void(QList<ManagedObjectID>, bool)> orderSink;
    if (m_storeSearch)
        orderSink = m_storeSearch->orderSink();
    auto rest = std::make_shared<RestFetch>();
    auto done = std::make_shared<std::promise<bool>>();
    rest->read = done->get_future();
    m_rest = rest;
    // The worker holds only the reader and what it reads; the answer comes back through the
    // application object, and is dropped when this list has gone or fetched again since.
    QPointer<ListPaneArrayController> self(this);
    QThreadPool::globalInstance()->start([reader = std::move(reader), rest, done, self, orderSink = std::move(orderSink)]() mutable {
        // Written before the promise is kept; read here only after it is.
        rest->readOk = reader(&rest->ids, &rest->error);
        reader = nullptr;
        if (orderSink)
            orderSink(rest->ids, rest->readOk);
        orderSink = nullptr;
        done->set_value(rest->readOk);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), rest = std::move(rest)] {
                if (!self || self->m_rest != rest || rest->taken)
                    return;
                rest->read.wait();
                rest->taken = true;
                self->m_restTimer->start();
            },
            Qt::QueuedConnection);
    });
}

ListPaneArrayController::RestState ListPaneArrayController::restState() const
{
    if (!m_rest)
        return RestState::None;
    return m_rest->taken ? RestState::Making : RestState::Reading;
}

bool ListPaneArrayController::takeRestSlice(qint64 budgetMs)
{
    RestFetch& rest = *m_rest;
    if (!rest.taken)
        return false;
    if (!rest.readOk)
        return true;
    if (rest.objects.empty())
        rest.objects.reserve(size_t(rest.ids.size()));
    QElapsedTimer timer;
    timer.start();
    const qsizetype cap = budgetMs >= 0 && m_restSliceObjects > 0 ? rest.cursor + m_restSliceObjects : rest.ids.size();
    while (rest.cursor < std::min(cap, rest.ids.size())) {
        const qsizetype end = std::min({rest.ids.size(), cap, rest.cursor + 2048});
        for (; rest.cursor < end; ++rest.cursor)
            if (ManagedObject* o = m_context->objectWithID(rest.ids.at(rest.cursor)); o && !o->isDeleted())
                rest.objects.push_back(o);
        if (budgetMs >= 0 && timer.elapsed() >= budgetMs)
            break;
    }
    if (rest.cursor < rest.ids.size())
        return false;
    rest.ids = {};
    return true;
}

void ListPaneArrayController::completeFetch()
{
    if (m_pendingRows < 0 || m_completing || !m_context)
        return;
    m_completing = true;
    m_restTimer->stop();
    std::vector<ManagedObject*> all;
    bool ok = false;
    if (const std::shared_ptr<RestFetch> rest = std::exchange(m_rest, nullptr)) {
        // Needed now: what the worker reads is waited for and made at once.
        if (!rest->taken) {
            rest->read.wait();
            rest->taken = true;
        }
        m_rest = rest;
        ok = rest->readOk && takeRestSlice(-1);
        m_rest = nullptr;
        if (ok)
            all = std::move(rest->objects);
        else if (!rest->error.isNull())
            qWarning().noquote() << QStringLiteral("List fetch failed: %1").arg(rest->error.localizedDescription());
    }
    // The store search takes the list's order from the worker's reading: without it, the objects are searched.
    if (!ok)
        dropStoreSearch();
    if (!ok)
        ok = fetchAllSorted(&all);
    adoptRest(std::move(all), ok);
}

void ListPaneArrayController::adoptRest(std::vector<ManagedObject*> all, bool ok)
{
    const qint64 shown = m_pendingRows;
    const size_t page = m_arranged.size();
    m_pendingRows = -1;
    ++m_fetchGeneration;
    const bool searching = !m_words.isEmpty() && m_search.active && m_search.fromAll;
    if (!m_words.isEmpty() && (m_search.fromStore || !m_search.active)) {
        // The rows were found in the store, in the order just read: only the list below them is new.
        if (ok) {
            m_all = std::move(all);
            m_members.clear();
            m_membersValid = false;
        }
    } else if (searching && ok && all.size() >= m_all.size() && std::equal(m_all.begin(), m_all.end(), all.begin())) {
        // A search is looking at the first page: it goes on over the rest.
        m_all = std::move(all);
        m_members.clear();
        m_membersValid = false;
    } else if (searching) {
        // Changed between the two fetches: the search starts over on the whole list.
        if (ok) {
            m_all = std::move(all);
            m_members.clear();
            m_membersValid = false;
        }
        startSearch(false);
    } else if (ok && qint64(all.size()) == shown && std::equal(m_arranged.begin(), m_arranged.end(), all.begin())) {
        // The page is the head of the whole list: the rows below it get their objects.
        m_all = std::move(all);
        m_arranged = m_all;
        m_members.clear();
        m_membersValid = false;
        invalidateRowIndex();
        if (size_t(shown) > page && !m_columns.isEmpty())
            Q_EMIT dataChanged(index(int(page), 0), index(int(shown) - 1, int(m_columns.size()) - 1));
        Q_EMIT arrangedObjectsChanged();
    } else {
        // Changed between the two fetches (or the rest could not be read): the rows start over.
        if (ok) {
            m_all = std::move(all);
            m_members.clear();
            m_membersValid = false;
        }
        replaceArranged(m_all);
    }
    // The first selection below the page is found by one pass, not an index of every row.
    m_rowScanned = false;
    if (ManagedObject* object = std::exchange(m_deferredSelection, nullptr); object && selectedObjects().isEmpty()) {
        if (const int row = rowInArranged(object); row >= 0) {
            setSelectionIndexes({row});
            if (m_deferredScrollView)
                m_deferredScrollView->scrollTo(index(row, 0));
        }
    }
    m_deferredScrollView = nullptr;
    m_completing = false;
    m_index->buildInBackground();
}

ManagedObject* ListPaneArrayController::objectAtRow(int row) const
{
    if (row < 0 || size_t(row) >= m_arranged.size())
        return nullptr;
    return m_arranged[size_t(row)];
}

QSet<ManagedObject*>& ListPaneArrayController::members()
{
    if (!m_membersValid) {
        m_members = QSet<ManagedObject*>(m_all.begin(), m_all.end());
        m_membersValid = true;
    }
    return m_members;
}

int ListPaneArrayController::rowOfObject(const ManagedObject* object) const
{
    // An object below the first page has its row only in the whole list.
    if (object && m_pendingRows >= 0)
        const_cast<ListPaneArrayController*>(this)->completeFetch();
    return rowInArranged(object);
}

int ListPaneArrayController::rowInArranged(const ManagedObject* object) const
{
    if (!object)
        return -1;
    if (!m_rowIndexValid && !m_rowScanned) {
        // The first question after a fetch (the object to select first) is answered by one pass,
        // without an index of every row; the index comes with the next.
        m_rowScanned = true;
        const auto it = std::find(m_arranged.cbegin(), m_arranged.cend(), object);
        return it == m_arranged.cend() ? -1 : int(it - m_arranged.cbegin());
    }
    if (!m_rowIndexValid) {
        m_rowOfObject.clear();
        m_rowOfObject.reserve(qsizetype(m_arranged.size()));
        for (size_t i = 0; i < m_arranged.size(); ++i)
            m_rowOfObject.insert(m_arranged[i], int(i));
        m_rowIndexValid = true;
    }
    return m_rowOfObject.value(object, -1);
}

// Search -----------------------------------------------------------------------------------------

bool ListPaneArrayController::matches(ManagedObject* object) const
{
    return m_index->matches(object, m_words);
}

bool ListPaneArrayController::objectMatchesSearch(ManagedObject* object)
{
    if (m_words.isEmpty())
        return true;
    buildIndex();
    if (!m_index->contains(object))
        m_index->index(object);
    return matches(object);
}

void ListPaneArrayController::setSearchWords(const QStringList& typedWords)
{
    const QStringList words = ListSearchIndex::foldedWords(typedWords);
    if (words == m_words)
        return;
    // A search that holds every earlier word inside one of its own words finds a subset of the last result.
    bool narrows = !m_words.isEmpty() && m_fetched;
    for (const QString& old : std::as_const(m_words)) {
        bool inside = false;
        for (const QString& w : std::as_const(words))
            if (w.contains(old))
                inside = true;
        if (!inside)
            narrows = false;
    }
    m_shownUnfiltered = m_words.isEmpty();
    m_words = words;
    m_typedWords = typedWords;
    if (!m_fetched)
        return;
    search(narrows && !words.isEmpty());
}

void ListPaneArrayController::search(bool narrow)
{
    if (m_words.isEmpty()) {
        cancelSearch();
        // While only the first page is here, the table shows it with the row count of the whole list again.
        replaceArranged(m_all);
        return;
    }
    // A search that narrows one still looking at the first page must see the rest too.
    if (narrow && !m_search.active && m_pendingRows >= 0)
        narrow = false;
    const size_t objects = narrow ? m_arranged.size() : m_all.size();
    const bool atOnce = m_pendingRows < 0 && !m_search.active
                        && (m_index->isBuilt() ? objects <= m_searchAtOnceLimit : m_all.size() <= m_searchAtOnceUnreadLimit);
    if (atOnce) {
        applyFilter(narrow);
        return;
    }
    if (canSearchStore()) {
        startStoreSearch();
        return;
    }
    startSearch(narrow);
}

ListStoreSearch::ProvisionalOrder ListPaneArrayController::provisionalOrder() const
{
    // Sorting what a search finds as the store sorts: where the list's order is one stored text of one table.
    ListStoreSearch::ProvisionalOrder early;
    const ManagedObjectModel* model = m_context ? m_context->managedObjectModel() : nullptr;
    const EntityDescription* entity = model ? model->entityNamed(m_entityName) : nullptr;
    if (!entity || m_sortDescriptors.size() != 1 || entity->concreteEntities(true).size() != 1 || entity->isAbstract())
        return early;
    const SortDescriptor& descriptor = m_sortDescriptors.constFirst();
    const AttributeDescription* attribute = entity->attributeNamed(descriptor.key());
    PersistentStoreCoordinator* coordinator = m_context->persistentStoreCoordinator();
    const auto* store = dynamic_cast<SQLiteStore*>(coordinator ? coordinator->firstPersistentStore() : nullptr);
    if (!attribute || !store || attribute->attributeType() != AttributeDescription::Type::String)
        return early;
    SQLiteStore::TextsReader reader = store->textsReaderOnOwnConnection(entity, attribute);
    if (!reader)
        return early;
    early.readSortTexts = [reader = std::move(reader)](std::vector<std::pair<qint64, QString>>* texts) {
        Error error;
        return reader(texts, &error);
    };
    early.selector = descriptor.selector();
    early.ascending = descriptor.ascending();
    early.storeIdentifier = store->identifier();
    early.entity = entity;
    return early;
}

bool ListPaneArrayController::canSearchStore() const
{
    return m_storeSearch && !m_index->isBuilt() && m_storeSearch->isUsable();
}

void ListPaneArrayController::startStoreSearch()
{
    const QList<ManagedObject*> selected = m_search.active ? m_search.selected : selectedObjects();
    // While only the first page is read, the unfiltered list counts rows it does not hold: they go at once.
    const bool rowsShown = !m_arranged.empty() && !(m_shownUnfiltered && m_pendingRows >= 0);
    cancelSearch();
    m_search.active = true;
    m_search.fromAll = false;
    m_search.fromStore = true;
    m_search.selected = selected;
    m_search.replaceRows = rowsShown;
    m_searchReadStore = false;
    if (!rowsShown)
        replaceArranged({});
    m_storeSearch->search(m_words);
    storeSearchSlice(SearchSliceMs);
    if (m_search.active && !m_searchTimer->isActive())
        m_searchTimer->start(0);
}

void ListPaneArrayController::storeSearchSlice(qint64 budgetMs)
{
    // Reading failed: the objects are searched instead.
    if (!m_storeSearch->isUsable()) {
        dropStoreSearch();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    bool earlyAnswered = false;
    const bool scanned = m_storeSearch->takeHits(&m_search.hits, &earlyAnswered);
    std::vector<ManagedObject*> found;
    if (!m_search.headStopped && (m_search.hit < m_search.hits.size() || scanned || earlyAnswered))
        m_search.headStopped = true;
    while (!m_search.headStopped && m_search.cursor < m_all.size()) {
        if ((m_search.cursor & 63) == 0 && timer.elapsed() >= budgetMs)
            break;
        ManagedObject* o = m_all[m_search.cursor++];
        if (!m_index->contains(o))
            m_index->index(o);
        if (matches(o)) {
            found.push_back(o);
            m_search.headFound.insert(o);
        }
    }
    const bool headShown = !m_search.headFound.isEmpty();
    while (m_search.hit < m_search.hits.size()) {
        if ((m_search.hit & 63) == 0 && timer.elapsed() >= budgetMs)
            break;
        const ListStoreSearch::Hit hit = m_search.hits[m_search.hit++];
        // Rows from the head of the list are in the list's order already: an early answer would undo it,
        // and the answer in the list's order goes on after them.
        if (headShown && hit.early)
            continue;
        // The list leaves out what is deleted, as the fetch of its rest does.
        ManagedObject* o = m_context ? m_context->objectWithID(m_storeSearch->idOf(hit)) : nullptr;
        if (!o || o->isDeleted() || (headShown && m_search.headFound.contains(o)))
            continue;
        if (!hit.certain) {
            if (!m_index->contains(o))
                m_index->index(o);
            if (!matches(o))
                continue;
        }
        // Rows shown from the early answer: the answer in the list's order is gathered apart.
        if (!hit.early && m_search.shownEarly) {
            m_search.exactSeen = true;
            m_search.exactRows.push_back(o);
            continue;
        }
        m_search.shownEarly = m_search.shownEarly || hit.early;
        found.push_back(o);
    }
    if (m_search.hit >= m_search.hits.size()) {
        m_search.hits.clear();
        m_search.hit = 0;
    }
    const bool scannedAll = scanned && m_search.hits.empty();
    if (m_search.replaceRows && (!found.empty() || scannedAll || (earlyAnswered && m_search.hits.empty()))) {
        // The first answer takes the place of the rows of the words before.
        m_search.replaceRows = false;
        replaceArranged({});
    }
    if (!m_search.replaceRows)
        appendFoundRows(found);
    // The answer in the list's order takes over once it has reached the early rows (which it replaces
    // where records with equal sort texts come in another order).
    if (m_search.shownEarly && m_search.exactSeen && m_search.exactRows.size() >= m_arranged.size() && !m_search.replaceRows) {
        m_search.shownEarly = false;
        std::vector<ManagedObject*> exact = std::move(m_search.exactRows);
        m_search.exactRows.clear();
        if (std::equal(m_arranged.begin(), m_arranged.end(), exact.begin())) {
            exact.erase(exact.begin(), exact.begin() + qsizetype(m_arranged.size()));
            appendFoundRows(exact);
        } else {
            replaceArranged(std::move(exact));
        }
    }
    // Complete once the list below the first page has its objects too: the rows are final then.
    if (scannedAll && m_pendingRows < 0) {
        // The list's own order of records whose sort texts are equal may differ from the early one.
        if (m_search.shownEarly && m_search.exactRows != m_arranged)
            replaceArranged(std::move(m_search.exactRows));
        cancelSearch();
        m_searchReadStore = true;
        if (m_index->isBuilt())
            dropStoreSearch();
        return;
    }
    // Waiting for the scan or the rest of the list: asked again a little later, not at every turn.
    m_searchTimer->setInterval(m_search.hits.empty() ? (scannedAll ? 10 : 4) : 0);
}

void ListPaneArrayController::dropStoreSearch()
{
    const bool searching = m_search.active && m_search.fromStore;
    if (m_search.fromStore)
        cancelSearch();
    m_storeSearch.reset();
    // A search under way looks at the objects from the start.
    if (searching && !m_words.isEmpty())
        startSearch(false);
}

void ListPaneArrayController::appendFoundRows(const std::vector<ManagedObject*>& found)
{
    if (found.empty())
        return;
    const int first = int(m_arranged.size());
    beginInsertRows(QModelIndex(), first, first + int(found.size()) - 1);
    m_arranged.insert(m_arranged.end(), found.begin(), found.end());
    invalidateRowIndex();
    endInsertRows();
    // The selection comes back to the objects it was on as they are found.
    if (!m_search.selected.isEmpty()) {
        const QSet<ManagedObject*> selected(m_search.selected.cbegin(), m_search.selected.cend());
        if (std::any_of(found.cbegin(), found.cend(), [&](ManagedObject* o) { return selected.contains(o); })) {
            QList<int> rows;
            for (ManagedObject* o : std::as_const(m_search.selected))
                if (const int row = rowInArranged(o); row >= 0)
                    rows.append(row);
            setSelectionIndexes(rows);
        }
    }
    Q_EMIT arrangedObjectsChanged();
}

void ListPaneArrayController::startSearch(bool narrow)
{
    const QList<ManagedObject*> selected = m_search.active ? m_search.selected : selectedObjects();
    if (narrow && m_search.active) {
        // The rows found so far are narrowed at once (their texts are read); the objects not looked
        // at yet are looked at with the new words.
        std::vector<ManagedObject*> kept;
        for (ManagedObject* o : m_arranged)
            if (matches(o))
                kept.push_back(o);
        replaceArranged(std::move(kept));
    } else {
        SlicedSearch next;
        next.fromAll = !narrow;
        if (narrow)
            next.source = m_arranged;
        m_search = std::move(next);
        replaceArranged({});
    }
    m_search.active = true;
    m_search.selected = selected;
    // The first rows that can be found at once are shown with the key.
    searchSlice(SearchSliceMs);
    if (m_search.active && !m_searchTimer->isActive())
        m_searchTimer->start(0);
}

void ListPaneArrayController::searchSlice(qint64 budgetMs)
{
    if (!m_search.active) {
        m_searchTimer->stop();
        return;
    }
    if (m_search.fromStore) {
        storeSearchSlice(budgetMs);
        return;
    }
    const std::vector<ManagedObject*>& source = m_search.fromAll ? m_all : m_search.source;
    QElapsedTimer timer;
    timer.start();
    std::vector<ManagedObject*> found;
    bool waiting = false;
    while (m_search.cursor < source.size()) {
        if ((m_search.cursor & 63) == 0 && timer.elapsed() >= budgetMs)
            break;
        ManagedObject* o = source[m_search.cursor];
        if (!m_index->contains(o)) {
            // The first page of a list whose rest is still read is read from its objects; an object
            // of a complete index was added since. Otherwise the index reads it soon, in order.
            if (m_index->isBuilt() || m_pendingRows >= 0) {
                m_index->index(o);
            } else {
                if (!m_index->isActive())
                    m_index->buildInBackground();
                waiting = true;
                break;
            }
        }
        if (matches(o))
            found.push_back(o);
        ++m_search.cursor;
    }
    appendFoundRows(found);
    if (m_search.cursor >= source.size() && (!m_search.fromAll || m_pendingRows < 0)) {
        cancelSearch();
        return;
    }
    // Waiting for the rest of the list or its texts: asked again a little later, not at every turn.
    m_searchTimer->setInterval(waiting || m_search.cursor >= source.size() ? 10 : 0);
}

void ListPaneArrayController::finishSearchNow()
{
    if (!m_search.active)
        return;
    cancelSearch();
    completeFetch();
    applyFilter(false);
}

void ListPaneArrayController::cancelSearch()
{
    if (m_search.fromStore && m_storeSearch)
        m_storeSearch->stop();
    m_search = SlicedSearch();
    m_searchTimer->stop();
}

void ListPaneArrayController::applyFilter(bool narrow)
{
    cancelSearch();
    if (m_words.isEmpty()) {
        replaceArranged(m_all);
        return;
    }
    buildIndex();
    const std::vector<ManagedObject*>& source = narrow ? m_arranged : m_all;
    std::vector<ManagedObject*> arranged;
    arranged.reserve(source.size());
    for (ManagedObject* o : source)
        if (matches(o))
            arranged.push_back(o);
    replaceArranged(std::move(arranged));
}

void ListPaneArrayController::replaceArranged(std::vector<ManagedObject*> arranged)
{
    const QList<ManagedObject*> previouslySelected = selectedObjects();
    const bool wasQuiet = m_quietSelection;
    m_quietSelection = true;
    beginResetModel();
    m_arranged = std::move(arranged);
    invalidateRowIndex();
    endResetModel();
    // The selection stays on the objects still shown.
    QList<int> rows;
    for (ManagedObject* o : previouslySelected)
        if (const int row = rowInArranged(o); row >= 0)
            rows.append(row);
    if (!rows.isEmpty())
        setSelectionIndexes(rows);
    m_quietSelection = wasQuiet;
    Q_EMIT arrangedObjectsChanged();
    if (rows.size() != previouslySelected.size())
        announceSelectionChange();
}

// Changes ----------------------------------------------------------------------------------------

void ListPaneArrayController::refilterWithRowChanges()
{
    buildIndex();
    QSet<ManagedObject*> wanted;
    for (ManagedObject* o : std::as_const(m_all))
        if (matches(o))
            wanted.insert(o);
    // Rows that no longer match, from the bottom in runs.
    for (int row = int(m_arranged.size()) - 1; row >= 0;) {
        if (wanted.contains(m_arranged[size_t(row)])) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !wanted.contains(m_arranged[size_t(first - 1)]))
            --first;
        beginRemoveRows(QModelIndex(), first, row);
        m_arranged.erase(m_arranged.begin() + first, m_arranged.begin() + row + 1);
        invalidateRowIndex();
        endRemoveRows();
        row = first - 1;
    }
    // Objects that match now, at their places (both lists keep the order of all objects).
    size_t row = 0;
    for (ManagedObject* o : std::as_const(m_all)) {
        if (!wanted.contains(o))
            continue;
        if (row < m_arranged.size() && m_arranged[row] == o) {
            ++row;
            continue;
        }
        beginInsertRows(QModelIndex(), int(row), int(row));
        m_arranged.insert(m_arranged.begin() + qsizetype(row), o);
        invalidateRowIndex();
        endInsertRows();
        ++row;
    }
}

void ListPaneArrayController::contextChanged(const QVariantMap& userInfo)
{
    if (!m_fetched || !m_context)
        return;
    if (userInfo.value(ManagedObjectContext::InvalidatedAllObjectsKey).toBool()) {
        dropSearchIndex();
        fetch();
        return;
    }
    // Changes find their rows in the whole list, and in the whole result of a search; the store's texts
    // are older than the change.
    finishSearchNow();
    dropStoreSearch();
    completeFetch();
    const ManagedObjectModel* model = m_context->managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(m_entityName) : nullptr;
    if (!entity)
        return;
    const auto isListObject = [entity](ManagedObject* o) { return o->entity()->isKindOfEntity(entity); };

    const QList<ManagedObject*> inserted = objectsOf(userInfo.value(ManagedObjectContext::InsertedObjectsKey));
    const QList<ManagedObject*> deleted = objectsOf(userInfo.value(ManagedObjectContext::DeletedObjectsKey));
    const QVariantList updatedList = userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList();
    const QVariantList updatedKeys = userInfo.value(ManagedObjectContext::UpdatedKeysKey).toList();

    // List objects whose texts or derived keys the change touched.
    QList<ManagedObject*> touched;
    QSet<ManagedObject*> touchedSet;
    bool dropIndex = false;
    bool otherChanges = false;
    const auto touch = [&](ManagedObject* o) {
        if (o && !touchedSet.contains(o)) {
            touchedSet.insert(o);
            touched.append(o);
        }
    };
    const auto related = [&](ManagedObject* o, bool isNew) {
        otherChanges = true;
        if (m_index->provider().entitiesDroppingIndex.contains(o->entity()->name()))
            dropIndex = true;
        if (ManagedObject* owner = m_index->ownerOf(o))
            touch(owner);
        else if (isNew && m_index->provider().ownerOfRelated)
            touch(m_index->provider().ownerOfRelated(o));
        if (m_ownerOfChangedObject)
            for (ManagedObject* owner : m_ownerOfChangedObject(o))
                touch(owner);
    };

    for (ManagedObject* o : deleted) {
        if (isListObject(o))
            removeObject(o);
        else
            related(o, false);
    }
    for (ManagedObject* o : inserted) {
        if (isListObject(o))
            insertObject(o);
        else
            related(o, true);
    }
    for (qsizetype i = 0; i < updatedList.size(); ++i) {
        ManagedObject* o = ManagedObject::fromVariant(updatedList.at(i));
        if (!o)
            continue;
        if (isListObject(o))
            touch(o);
        else
            related(o, true);
    }
    Q_UNUSED(updatedKeys);
    if (dropIndex) {
        dropSearchIndex();
        if (!m_words.isEmpty())
            refilterWithRowChanges();
    }

    touchObjects(touched);
    // Cells may show values of other records (a place's name): shown rows are read again.
    if (otherChanges && !m_arranged.empty() && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_arranged.size()) - 1, int(m_columns.size()) - 1));
    if (!deleted.isEmpty() || !inserted.isEmpty() || !touched.isEmpty())
        Q_EMIT arrangedObjectsChanged();
}

void ListPaneArrayController::touchObjects(const QList<ManagedObject*>& touched)
{
    for (ManagedObject* o : touched) {
        if (!members().contains(o) || o->isDeleted())
            continue;
        m_derivedKeys.remove(o);
        if (m_index->isActive())
            m_index->index(o);
        const int row = rowOfObject(o);
        const bool shouldShow = m_words.isEmpty() || objectMatchesSearch(o);
        if (row >= 0 && !shouldShow) {
            beginRemoveRows(QModelIndex(), row, row);
            m_arranged.erase(m_arranged.begin() + row);
            invalidateRowIndex();
            endRemoveRows();
        }
        repositionObject(o);
        if (row < 0 && shouldShow) {
            const size_t position = insertionPosition(m_arranged, o);
            beginInsertRows(QModelIndex(), int(position), int(position));
            m_arranged.insert(m_arranged.begin() + qsizetype(position), o);
            invalidateRowIndex();
            endInsertRows();
        } else if (const int now = rowOfObject(o); now >= 0 && !m_columns.isEmpty()) {
            Q_EMIT dataChanged(index(now, 0), index(now, int(m_columns.size()) - 1));
        }
    }
}

void ListPaneArrayController::insertObject(ManagedObject* object)
{
    if (members().contains(object))
        return;
    m_members.insert(object);
    followUnsavedObject(object);
    m_all.insert(m_all.begin() + qsizetype(insertionPosition(m_all, object)), object);
    if (m_index->isActive())
        m_index->index(object);
    if (!m_words.isEmpty() && !objectMatchesSearch(object))
        return;
    const size_t position = insertionPosition(m_arranged, object);
    beginInsertRows(QModelIndex(), int(position), int(position));
    m_arranged.insert(m_arranged.begin() + qsizetype(position), object);
    invalidateRowIndex();
    endInsertRows();
}

void ListPaneArrayController::removeObject(ManagedObject* object)
{
    if (!members().remove(object))
        return;
    if (const auto it = std::find(m_all.begin(), m_all.end(), object); it != m_all.end())
        m_all.erase(it);
    m_index->unindex(object);
    m_derivedKeys.remove(object);
    m_followed.erase(object);
    m_followedChanged.remove(object);
    if (const int row = rowOfObject(object); row >= 0) {
        beginRemoveRows(QModelIndex(), row, row);
        m_arranged.erase(m_arranged.begin() + row);
        invalidateRowIndex();
        endRemoveRows();
    }
    if (m_objectToSelectFirst == object)
        m_objectToSelectFirst = nullptr;
}

qsizetype ListPaneArrayController::positionInAll(ManagedObject* object)
{
    // The positions are a hint checked on use, rebuilt when stale: changes to the list need not keep them.
    const auto holds = [&](qsizetype i) { return i >= 0 && size_t(i) < m_all.size() && m_all[size_t(i)] == object; };
    qsizetype i = m_positionInAll.value(object, -1);
    if (holds(i))
        return i;
    m_positionInAll.clear();
    m_positionInAll.reserve(qsizetype(m_all.size()));
    for (size_t k = 0; k < m_all.size(); ++k)
        m_positionInAll.insert(m_all[k], qsizetype(k));
    i = m_positionInAll.value(object, -1);
    return holds(i) ? i : -1;
}

void ListPaneArrayController::repositionObject(ManagedObject* object)
{
    if (m_sortDescriptors.isEmpty())
        return;
    // Most changes leave the sort keys alone (a to-do added to 100,000 persons): an object that still
    // sorts between its neighbours stays where it is, without touching the lists.
    const auto inOrder = [this](const std::vector<ManagedObject*>& list, size_t i) {
        return (i == 0 || compare(list[i - 1], list[i]) <= 0) && (i + 1 >= list.size() || compare(list[i], list[i + 1]) <= 0);
    };
    // Among all objects (no signal).
    if (const qsizetype at = positionInAll(object); at >= 0 && !inOrder(m_all, size_t(at))) {
        m_all.erase(m_all.begin() + at);
        m_all.insert(m_all.begin() + qsizetype(insertionPosition(m_all, object)), object);
    }
    const int row = rowOfObject(object);
    if (row < 0 || inOrder(m_arranged, size_t(row)))
        return;
    // Among the rows: a move, so that the selection goes with the row.
    std::vector<ManagedObject*> rest = m_arranged;
    rest.erase(rest.begin() + row);
    const int target = int(insertionPosition(rest, object));
    if (target == row)
        return;
    const int destination = target > row ? target + 1 : target;
    if (!beginMoveRows(QModelIndex(), row, row, QModelIndex(), destination))
        return;
    rest.insert(rest.begin() + target, object);
    m_arranged = std::move(rest);
    invalidateRowIndex();
    endMoveRows();
}

// Selection --------------------------------------------------------------------------------------

QList<int> ListPaneArrayController::selectionIndexes() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_selectionModel->selectedRows())
        if (i.row() >= 0 && size_t(i.row()) < m_arranged.size())
            rows.append(i.row());
    if (rows.isEmpty())
        for (const QModelIndex& i : m_selectionModel->selectedIndexes())
            if (size_t(i.row()) < m_arranged.size())
                rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QList<ManagedObject*> ListPaneArrayController::selectedObjects() const
{
    QList<ManagedObject*> objects;
    for (int row : selectionIndexes())
        objects.append(m_arranged[size_t(row)]);
    return objects;
}

bool ListPaneArrayController::setSelectedObjects(const QList<ManagedObject*>& objects)
{
    QList<int> rows;
    for (ManagedObject* o : objects)
        if (const int row = rowOfObject(o); row >= 0)
            rows.append(row);
    setSelectionIndexes(rows);
    return rows.size() == objects.size();
}

void ListPaneArrayController::setSelectionIndexes(const QList<int>& rows)
{
    QItemSelection selection;
    const int lastColumn = std::max(0, columnCount() - 1);
    for (int row : rows)
        if (row >= 0 && size_t(row) < m_arranged.size())
            selection.select(index(row, 0), index(row, lastColumn));
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        m_selectionModel->setCurrentIndex(index(rows.constFirst(), 0), QItemSelectionModel::NoUpdate);
}

void ListPaneArrayController::removeSelectedObjects()
{
    if (!m_context)
        return;
    const QList<ManagedObject*> selected = selectedObjects();
    for (ManagedObject* o : selected)
        m_context->deleteObject(o);
    m_context->processPendingChanges();
}

void ListPaneArrayController::announceSelectionChange()
{
    if (!m_quietSelection)
        Q_EMIT selectedObjectsChanged();
}

// Model ------------------------------------------------------------------------------------------

int ListPaneArrayController::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A search shows the rows it found, also while the rest of the list is still read.
    return m_pendingRows >= 0 && m_words.isEmpty() ? int(m_pendingRows) : int(m_arranged.size());
}

int ListPaneArrayController::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ListPaneArrayController::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || size_t(index.row()) >= m_arranged.size())
        return {}; // below the first page: empty until the rest is fetched
    ManagedObject* object = m_arranged[size_t(index.row())];
    if (role == ObjectRole)
        return object->variant();
    const Column& column = m_columns.at(index.column());
    if (column.data)
        return DisplayText::forItemRole(column.data(object, role), role);
    return {};
}

QVariant ListPaneArrayController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (const auto it = m_headerData.constFind(section); it != m_headerData.constEnd() && it->contains(role))
        return it->value(role);
    if (role == Qt::DisplayRole)
        return m_columns.at(section).title;
    return {};
}

bool ListPaneArrayController::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return false;
    m_headerData[section].insert(role, value);
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags ListPaneArrayController::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_mimeWriter)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList ListPaneArrayController::mimeTypes() const
{
    return m_mimeType.isEmpty() ? QStringList() : QStringList{m_mimeType};
}

QMimeData* ListPaneArrayController::mimeData(const QModelIndexList& indexes) const
{
    if (!m_mimeWriter)
        return nullptr;
    // Rows in the order the drag lists them, each once.
    QList<ManagedObject*> objects;
    QSet<int> seen;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && size_t(i.row()) < m_arranged.size() && !seen.contains(i.row())) {
            seen.insert(i.row());
            objects.append(m_arranged[size_t(i.row())]);
        }
    return m_mimeWriter(objects);
}
