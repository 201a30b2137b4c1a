#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class ManagedObject;
class ManagedObjectContext;
struct ListStoreTexts;

// The texts of many list objects read at once, not folded yet: one entry per object asked for, empty
// where the object could not be read that way (it is then read as an object).
struct ListSearchTexts
{
    std::vector<QStringList> texts;
    // Related objects whose change alters an object's texts, by object.
    QHash<ManagedObject*, QList<ManagedObject*>> related;
};

// What a list's word search reads per object.
struct ListSearchProvider
{
    // The texts a word may be found in, each apart; related objects whose change alters them.
    std::function<QStringList(ManagedObject* object, QList<ManagedObject*>* related)> texts;
    // Loads what the texts need for these objects at once, before their texts are read; optional.
    std::function<void(ManagedObjectContext* context, const QList<ManagedObject*>& objects)> prefetch;
    // Drops what prefetch kept once those texts are read; optional.
    std::function<void()> afterBuild;
    // Reads what the texts of all `objects` need at once, straight from the store and without making
    // objects, and answers the rest of the work: making the texts from that plain data (or from what it
    // reads on a store connection of its own), which runs on a worker thread and touches neither
    // objects nor the context's store. None: not possible now (unsaved changes). Optional; the texts
    // must equal what `texts` answers.
    using MakeTexts = std::function<void(ListSearchTexts* out)>;
    // Reads what readAll needs first, one short step per idle turn before readAll is called: true when
    // done. `restart` starts it over for a new snapshot of the objects. Optional.
    std::function<bool(ManagedObjectContext* context, bool restart)> prepareAll;
    std::function<MakeTexts(ManagedObjectContext* context, const std::vector<ManagedObject*>& objects)> readAll;
    // Reads the texts of every list object straight from the store for a search that comes before
    // they are read (ListStoreSearch): made here, run on a worker, touching neither objects nor the
    // context's store. None: not possible now (unsaved changes). Optional.
    std::function<std::function<bool(ListStoreTexts* texts)>(ManagedObjectContext* context)> storeTexts;
    // The list object a new related object belongs to (an added further name: its person); optional.
    std::function<ManagedObject*(ManagedObject* related)> ownerOfRelated;
    // Entities whose changes may alter texts of list objects without being related to one of them
    // in advance; a change of one of them drops the whole index.
    QStringList entitiesDroppingIndex;
    // Keys of a list object whose changes alter its texts: followed on objects not saved yet, whose
    // changes the context does not announce.
    QStringList keys;
};

// The folded texts of a list's objects, so that a keystroke compares strings instead of reading
// records. The texts are folded as the store's [cd] comparison folds, so a hit here is a hit of
// "text CONTAINS[cd] word". Reading 100,000 records as objects takes a second or more: where the
// provider can read all texts at once from the store, they are read in one go and folded on a worker
// thread; otherwise the index builds itself in short slices while the application is idle, each slice
// loading its records with one fetch. A search that comes first finishes the rest at once.
class ListSearchIndex : public QObject
{
    Q_OBJECT
public:
    explicit ListSearchIndex(QObject* parent = nullptr);
    ~ListSearchIndex() override;

    void setProvider(ListSearchProvider provider);
    [[nodiscard]] const ListSearchProvider& provider() const { return m_provider; }
    [[nodiscard]] bool hasProvider() const { return bool(m_provider.texts); }
    void setContext(ManagedObjectContext* context) { m_context = context; }
    // The objects to index in order, and whether one still belongs to the list (checked before an
    // object of an earlier snapshot is read: a deleted record may be gone). Objects unindexed while a
    // snapshot is read count as gone without it.
    void setSource(std::function<std::vector<ManagedObject*>()> objects, std::function<bool(ManagedObject*)> isMember)
    {
        m_objects = std::move(objects);
        m_isMember = std::move(isMember);
    }

    // Forgets every text and stops building.
    void drop();
    // Builds in idle slices from now on (nothing when built or building).
    void buildInBackground();
    // Finishes the build now.
    void build();
    [[nodiscard]] bool isBuilt() const { return m_built; }
    // Building or built: changes must reach the texts.
    [[nodiscard]] bool isActive() const { return m_built || m_building; }
    [[nodiscard]] bool contains(ManagedObject* object) const { return m_folded.contains(object); }

    // Reads the object's texts again (or for the first time).
    void index(ManagedObject* object);
    // Forgets the object's texts: it has left the list.
    void unindex(ManagedObject* object);
    [[nodiscard]] ManagedObject* ownerOf(ManagedObject* related) const { return m_ownerOf.value(related); }

    // Whether every folded word is inside one of the object's texts (not indexed: no).
    [[nodiscard]] bool matches(const ManagedObject* object, const QStringList& foldedWords) const;
    [[nodiscard]] static QString fold(const QString& text);
    // Words as typed, folded, empty ones skipped.
    [[nodiscard]] static QStringList foldedWords(const QStringList& words);

    // For prefetches: loads the values of those of `objects` that are faults, with one fetch per few
    // thousand objects.
    static void loadFaults(ManagedObjectContext* context, const QString& entityName, const QList<ManagedObject*>& objects);
    // The objects of an entity whose to-one `key` is one of `owners` (loaded), null on a failed fetch.
    static std::optional<QList<ManagedObject*>> fetchWhereKeyIn(ManagedObjectContext* context, const QString& entityName,
                                                                const QString& key, const QList<ManagedObject*>& owners);

    // Objects per idle slice and per slice of a build on demand.
    static constexpr int IdleSliceSize = 400;
    static constexpr int BuildSliceSize = 2000;
    // Objects an idle slice looks at, and milliseconds of taking in folded texts per idle turn.
    static constexpr qsizetype IdleScanLimit = 20000;
    static constexpr qint64 AdoptSliceMs = 12;

Q_SIGNALS:
    void built();

private:
    // Texts read at once, folded on a worker thread.
    struct BulkJob
    {
        std::vector<ManagedObject*> objects;
        ListSearchTexts read;
        std::future<void> folded;
        size_t adopted = 0; // objects taken in so far
    };

    void start();
    // One step of the provider's preparation for readAll; true when done (or none).
    bool prepareStep();
    // Reads every text at once when the provider can; false: build in slices.
    bool startBulk(bool onWorker);
    // Takes in what the worker folded (waiting for it) for at most `budgetMs` (-1: all); true when all
    // is taken in, after which the objects it could not read go in slices.
    bool adoptBulk(qint64 budgetMs);
    void waitForWorker();
    void releaseTexts();
    void forget(ManagedObject* object);
    [[nodiscard]] bool isStillListed(ManagedObject* object) const;
    // Frees a job's texts on the worker, after it has finished.
    void releaseBulk();
    // Indexes up to `count` objects of the snapshot, looking at no more than `scanLimit` (-1: no limit);
    // true when the snapshot is done.
    bool indexSlice(int count, qsizetype scanLimit);
    void finish();

    ListSearchProvider m_provider;
    QPointer<ManagedObjectContext> m_context;
    std::function<std::vector<ManagedObject*>()> m_objects;
    std::function<bool(ManagedObject*)> m_isMember;
    QHash<const ManagedObject*, QStringList> m_folded;
    QHash<const ManagedObject*, QList<ManagedObject*>> m_relatedOf;
    QHash<const ManagedObject*, ManagedObject*> m_ownerOf;
    std::vector<ManagedObject*> m_pending;
    QSet<const ManagedObject*> m_gone; // unindexed while m_pending is read
    size_t m_cursor = 0;
    std::unique_ptr<BulkJob> m_bulk;
    bool m_tryBulk = false; // read from the store on the first idle turn
    bool m_prepareRestart = true; // the provider's preparation starts over
    bool m_building = false;
    bool m_built = false;
    QTimer m_timer;
};
