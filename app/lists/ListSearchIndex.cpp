#include "ListSearchIndex.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"

#include <QElapsedTimer>
#include <QThreadPool>

namespace {

// One thread for every index's folding and freeing: its memory is reused from build to build instead
// of spreading over the allocator's per-thread arenas.
QThreadPool* textsThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

} // namespace

ListSearchIndex::ListSearchIndex(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The store is read on the first idle turn, after the list has painted.
        if (m_tryBulk) {
            // What the provider reads first comes a step per turn.
            if (!prepareStep())
                return;
            m_tryBulk = false;
            if (startBulk(true)) {
                m_timer.stop();
                return;
            }
        }
        // What the worker folded is taken in a slice at a time.
        if (m_bulk) {
            // Still folding (the worker's call may come a moment before it is done): asked again next turn.
            if (m_bulk->folded.valid() && m_bulk->folded.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            if (!adoptBulk(AdoptSliceMs))
                return;
        }
        if (indexSlice(IdleSliceSize, IdleScanLimit))
            finish();
    });
}

ListSearchIndex::~ListSearchIndex()
{
    // The worker reports back to this object.
    waitForWorker();
    releaseTexts();
}

void ListSearchIndex::releaseTexts()
{
    // Freeing 100,000 lists of strings takes a while; the pool does it off the main thread.
    if (m_folded.size() < 10000) {
        m_folded.clear();
        return;
    }
    textsThread()->start([texts = std::move(m_folded)]() mutable { texts = {}; });
    m_folded = {};
}

void ListSearchIndex::releaseBulk()
{
    if (!m_bulk)
        return;
    textsThread()->start([job = std::shared_ptr<BulkJob>(std::move(m_bulk))]() mutable { job.reset(); });
}

void ListSearchIndex::setProvider(ListSearchProvider provider)
{
    m_provider = std::move(provider);
    drop();
}

QString ListSearchIndex::fold(const QString& text)
{
    return PredicateValues::foldedString(text, Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
}

QStringList ListSearchIndex::foldedWords(const QStringList& words)
{
    QStringList folded;
    for (const QString& w : words)
        if (!w.isEmpty())
            folded.append(fold(w));
    return folded;
}

void ListSearchIndex::drop()
{
    m_timer.stop();
    m_tryBulk = false;
    waitForWorker();
    releaseBulk();
    releaseTexts();
    m_relatedOf.clear();
    m_ownerOf.clear();
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_gone.clear();
    m_cursor = 0;
    m_building = false;
    m_built = false;
}

void ListSearchIndex::start()
{
    if (m_building || m_built)
        return;
    m_building = true;
    m_prepareRestart = true;
    m_pending = m_objects ? m_objects() : std::vector<ManagedObject*>();
    m_cursor = 0;
    m_folded.reserve(qsizetype(m_pending.size()));
}

bool ListSearchIndex::prepareStep()
{
    if (!m_provider.prepareAll || !m_provider.readAll || !m_context || m_pending.empty())
        return true;
    return m_provider.prepareAll(m_context, std::exchange(m_prepareRestart, false));
}

void ListSearchIndex::buildInBackground()
{
    if (!hasProvider() || m_built)
        return;
    if (!m_building)
        m_tryBulk = true;
    start();
    if (!m_bulk)
        m_timer.start();
}

void ListSearchIndex::build()
{
    if (!hasProvider() || m_built)
        return;
    const bool fresh = !m_building || m_tryBulk;
    start();
    m_tryBulk = false;
    if (fresh) {
        while (!prepareStep()) {
        }
        startBulk(false);
    }
    if (m_bulk)
        adoptBulk(-1);
    m_timer.stop();
    while (!indexSlice(BuildSliceSize, -1)) {
    }
    finish();
}

bool ListSearchIndex::indexSlice(int count, qsizetype scanLimit)
{
    // Objects of the snapshot still in the list and not read since (an edit indexes its object at once).
    QList<ManagedObject*> slice;
    const size_t scanEnd = scanLimit < 0 ? m_pending.size() : std::min(m_pending.size(), m_cursor + size_t(scanLimit));
    while (m_cursor < scanEnd && slice.size() < count) {
        ManagedObject* o = m_pending[m_cursor++];
        if (isStillListed(o) && !m_folded.contains(o))
            slice.append(o);
    }
    if (!slice.isEmpty()) {
        if (m_provider.prefetch && m_context)
            m_provider.prefetch(m_context, slice);
        for (ManagedObject* o : std::as_const(slice))
            index(o);
        if (m_provider.afterBuild)
            m_provider.afterBuild();
    }
    return m_cursor >= m_pending.size();
}

bool ListSearchIndex::startBulk(bool onWorker)
{
    if (!m_provider.readAll || !m_context || m_pending.empty())
        return false;
    ListSearchProvider::MakeTexts make = m_provider.readAll(m_context, m_pending);
    if (!make)
        return false;
    auto job = std::make_unique<BulkJob>();
    job->objects = m_pending;
    // Plain data in, plain strings out: the worker touches neither objects nor the store.
    ListSearchTexts* out = &job->read;
    std::function<void()> foldAll = [make = std::move(make), out, count = m_pending.size()] {
        make(out);
        if (out->texts.size() != count)
            out->texts.assign(count, QStringList()); // nothing read at once: every object in slices
        for (QStringList& list : out->texts)
            for (QString& t : list)
                t = fold(t);
    };
    BulkJob* started = job.get();
    m_bulk = std::move(job);
    if (!onWorker) {
        foldAll();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    started->folded = done->get_future();
    textsThread()->start([this, started, foldAll = std::move(foldAll), done]() mutable {
        foldAll();
        foldAll = nullptr; // what the store gave is freed here too
        QMetaObject::invokeMethod(
            this,
            [this, started] {
                if (m_bulk.get() == started)
                    m_timer.start();
            },
            Qt::QueuedConnection);
        // Last: this object waits for it before it goes.
        done->set_value();
    });
    return true;
}

void ListSearchIndex::waitForWorker()
{
    if (m_bulk && m_bulk->folded.valid())
        m_bulk->folded.wait();
}

bool ListSearchIndex::adoptBulk(qint64 budgetMs)
{
    waitForWorker();
    BulkJob* job = m_bulk.get();
    if (!job)
        return true;
    QElapsedTimer timer;
    timer.start();
    for (size_t& i = job->adopted; i < job->objects.size(); ++i) {
        if (budgetMs >= 0 && i % 1024 == 0 && timer.elapsed() >= budgetMs)
            return false;
        QStringList& texts = job->read.texts[i];
        ManagedObject* o = job->objects[i];
        // Not read at once, gone from the list, or read since from its object after a change.
        if (texts.isEmpty() || !isStillListed(o) || m_folded.contains(o))
            continue;
        m_folded.insert(o, std::move(texts));
        const auto related = job->read.related.constFind(o);
        if (related != job->read.related.constEnd() && !related->isEmpty()) {
            for (ManagedObject* r : *related)
                m_ownerOf.insert(r, o);
            m_relatedOf.insert(o, *related);
        }
    }
    // What was not read at once goes in slices (the objects read are skipped there). The rest of
    // the job is freed on the worker.
    releaseBulk();
    m_cursor = 0;
    return true;
}

void ListSearchIndex::finish()
{
    m_timer.stop();
    m_tryBulk = false;
    waitForWorker();
    m_bulk.reset();
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_gone.clear();
    m_cursor = 0;
    m_building = false;
    m_built = true;
    Q_EMIT built();
}

bool ListSearchIndex::isStillListed(ManagedObject* object) const
{
    return !m_gone.contains(object) && (!m_isMember || m_isMember(object));
}

void ListSearchIndex::index(ManagedObject* object)
{
    if (!object || !m_provider.texts)
        return;
    forget(object);
    m_gone.remove(object);
    QList<ManagedObject*> related;
    QStringList texts = m_provider.texts(object, &related);
    for (QString& t : texts)
        t = fold(t);
    m_folded.insert(object, texts);
    if (!related.isEmpty()) {
        for (ManagedObject* r : std::as_const(related))
            m_ownerOf.insert(r, object);
        m_relatedOf.insert(object, related);
    }
}

void ListSearchIndex::unindex(ManagedObject* object)
{
    forget(object);
    // The snapshot being read may still hold it.
    if (m_building)
        m_gone.insert(object);
}

void ListSearchIndex::forget(ManagedObject* object)
{
    m_folded.remove(object);
    const QList<ManagedObject*> related = m_relatedOf.take(object);
    for (ManagedObject* r : related)
        if (m_ownerOf.value(r) == object)
            m_ownerOf.remove(r);
}

bool ListSearchIndex::matches(const ManagedObject* object, const QStringList& foldedWords) const
{
    if (foldedWords.isEmpty())
        return true;
    const auto it = m_folded.constFind(object);
    if (it == m_folded.constEnd())
        return false;
    for (const QString& w : foldedWords) {
        bool found = false;
        for (const QString& text : *it)
            if (text.contains(w)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

namespace {

// Object lists go into the statement as bound values: a few thousand per fetch stay far below SQLite's limit.
constexpr qsizetype ValuesPerFetch = 4000;

} // namespace

void ListSearchIndex::loadFaults(ManagedObjectContext* context, const QString& entityName, const QList<ManagedObject*>& objects)
{
    if (!context)
        return;
    QVariantList faults;
    const auto flush = [&] {
        if (faults.isEmpty())
            return;
        FetchRequest request(entityName);
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("SELF IN %@"), {QVariant(faults)}));
        request.setReturnsObjectsAsFaults(false);
        (void)context->executeFetchRequest(request);
        faults.clear();
    };
    for (ManagedObject* o : objects) {
        if (o && o->isFault())
            faults.append(o->variant());
        if (faults.size() >= ValuesPerFetch)
            flush();
    }
    flush();
}

std::optional<QList<ManagedObject*>> ListSearchIndex::fetchWhereKeyIn(ManagedObjectContext* context, const QString& entityName,
                                                                      const QString& key, const QList<ManagedObject*>& owners)
{
    if (!context)
        return std::nullopt;
    QList<ManagedObject*> result;
    for (qsizetype from = 0; from < owners.size(); from += ValuesPerFetch) {
        QVariantList values;
        for (qsizetype i = from; i < std::min(owners.size(), from + ValuesPerFetch); ++i)
            values.append(owners.at(i)->variant());
        FetchRequest request(entityName);
        request.setPredicate(Predicate::predicateWithFormat(key + QStringLiteral(" IN %@"), {QVariant(values)}));
        request.setReturnsObjectsAsFaults(false);
        Error error;
        result += context->executeFetchRequest(request, &error);
        if (!error.isNull())
            return std::nullopt;
    }
    return result;
}
