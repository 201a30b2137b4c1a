#include "ListStoreSearch.h"

#include "ListSearchIndex.h"

#include "objectstore/SortCollation_p.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <thread>
#include <atomic>
#include <future>
#include <mutex>

namespace {

// Reading, folding and scanning share a few threads of their own: a scan never waits behind other
// background work of the application.
QThreadPool* searchThreads()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(3);
        return p;
    }();
    return pool;
}

// Records looked at between two checks whether the search is still wanted.
constexpr quint32 ScanChunk = 4096;
// Threads folding a long list's texts.
constexpr quint32 FoldThreads = 4;
// Rows of an answer before the list's order is read: more than a window shows.
constexpr size_t EarlyRows = 1000;

// Each Latin-1 character folded on its own (0: folds to more or less than one character).
const std::array<char16_t, 256>& latin1Folds()
{
    static const std::array<char16_t, 256> folds = [] {
        std::array<char16_t, 256> t{};
        for (char16_t c = 0; c < 256; ++c) {
            const QString folded = ListSearchIndex::fold(QString(QChar(c)));
            t[c] = folded.size() == 1 ? folded.front().unicode() : 0;
        }
        return t;
    }();
    return folds;
}

// Appends the text folded as ListSearchIndex folds it; Latin-1 texts (most names) a character at a time.
void appendFolded(const QString& text, QString* out)
{
    const std::array<char16_t, 256>& folds = latin1Folds();
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    const qsizetype at = out->size();
    out->resize(at + n);
    QChar* to = out->data() + at;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        const char16_t f = c < 256 ? folds[c] : 0;
        if (!f) {
            out->resize(at);
            out->append(ListSearchIndex::fold(text));
            return;
        }
        to[i] = QChar(f);
    }
}

} // namespace

// The folded texts laid out in one order of the list's records.
struct ListStoreSearch::Layout
{
    std::vector<qint64> keys; // by position
    // Each position's own folded text: own[ownBegin[i], ownBegin[i + 1]), where ownKnown[i].
    QString own;
    std::vector<quint32> ownBegin;
    std::vector<quint8> ownKnown;
    // Each position's related texts: State::parts[partBegin[i], partEnd[i]).
    std::vector<quint32> partBegin;
    std::vector<quint32> partEnd;
};

struct ListStoreSearch::State
{
    std::mutex mutex;
    // Inputs.
    ListStoreTexts texts; // parts folded and sorted by key once read
    std::vector<QString> parts;
    QList<ManagedObjectID> order;
    ProvisionalOrder provisional;
    std::vector<std::pair<qint64, QString>> sortTexts; // by key
    bool textsRead = false;
    bool orderRead = false;
    bool failed = false;
    // Built from the texts and the sort texts until the order is read, and from the order after.
    std::atomic<bool> provisionalReady{false};
    std::atomic<bool> ready{false};
    Layout early;
    Layout exact;

    // The search wanted now; a scan of an earlier generation stops.
    std::atomic<quint64> generation{0};
    QStringList words;
    bool searchWanted = false;
    bool exactScanStarted = false;
    bool earlyAnswered = false;
    std::vector<Hit> hits;
    bool scanDone = false;

    void prepareTexts();
    void buildLayout(const std::vector<qint64>& keys, Layout* layout);
    // Then starts the search asked for meanwhile.
    void buildExact(const std::shared_ptr<State>& self);
    void buildEarly(const std::shared_ptr<State>& self);
    // Starts the scan the state allows for the wanted search (under the lock).
    void startWantedScan(const std::shared_ptr<State>& self);
    void scanExact(quint64 generation, const QStringList& words);
    void scanEarly(quint64 generation, const QStringList& words);
    // Whether the record at `i` may match: false, or true with `certain` set.
    bool matchAt(const Layout& layout, quint32 i, const QStringList& words, bool* certain) const;
    // The records from `from` to `to` that match, appended to `found`.
    void matchRange(const Layout& layout, quint32 from, quint32 to, const QStringList& words, bool early,
                    std::vector<Hit>* found) const;
};

ListStoreSearch::ListStoreSearch(ReadTexts readTexts, ProvisionalOrder provisional) : d(std::make_shared<State>())
{
    d->provisional = std::move(provisional);
    searchThreads()->start([state = d, readTexts = std::move(readTexts)] {
        // The sort texts on a thread of their own meanwhile.
        std::vector<std::pair<qint64, QString>> sortTexts;
        std::future<bool> sortRead;
        if (state->provisional.readSortTexts)
            sortRead = std::async(std::launch::async, [&] { return state->provisional.readSortTexts(&sortTexts); });
        ListStoreTexts texts;
        bool ok = state->generation.load() != quint64(-1) && readTexts(&texts);
        const bool early = sortRead.valid() && sortRead.get() && ok;
        std::unique_lock lock(state->mutex);
        state->failed = state->failed || !ok;
        if (state->failed)
            return;
        state->texts = std::move(texts);
        state->sortTexts = std::move(sortTexts);
        lock.unlock();
        state->prepareTexts();
        lock.lock();
        state->textsRead = true;
        if (state->orderRead) {
            lock.unlock();
            state->buildExact(state);
        } else if (early) {
            lock.unlock();
            state->buildEarly(state);
        }
    });
}

ListStoreSearch::~ListStoreSearch()
{
    // A running scan stops at its next check; what was read is freed on a worker.
    d->generation = quint64(-1);
    searchThreads()->start([state = std::move(d)]() mutable { state.reset(); });
}

std::function<void(QList<ManagedObjectID>, bool)> ListStoreSearch::orderSink() const
{
    return [state = d](QList<ManagedObjectID> order, bool ok) {
        std::unique_lock lock(state->mutex);
        if (state->orderRead)
            return;
        state->orderRead = true;
        state->failed = state->failed || !ok;
        state->order = std::move(order);
        if (state->failed || !state->textsRead)
            return;
        lock.unlock();
        // Folding takes a while: on a thread of the search, not the caller's.
        searchThreads()->start([state] { state->buildExact(state); });
    };
}

bool ListStoreSearch::isUsable() const
{
    std::lock_guard lock(d->mutex);
    return !d->failed;
}

bool ListStoreSearch::isReady() const
{
    return d->ready;
}

ManagedObjectID ListStoreSearch::idOf(const Hit& hit) const
{
    if (!hit.early)
        return d->order.at(qsizetype(hit.position));
    return ManagedObjectID(d->provisional.storeIdentifier, d->provisional.entity, d->early.keys[hit.position]);
}

void ListStoreSearch::search(const QStringList& foldedWords)
{
    std::lock_guard lock(d->mutex);
    ++d->generation;
    d->words = foldedWords;
    d->searchWanted = true;
    d->exactScanStarted = false;
    d->earlyAnswered = false;
    d->hits.clear();
    d->scanDone = false;
    d->startWantedScan(d);
}

void ListStoreSearch::stop()
{
    std::lock_guard lock(d->mutex);
    ++d->generation;
    d->searchWanted = false;
    d->hits.clear();
    d->scanDone = false;
}

bool ListStoreSearch::takeHits(std::vector<Hit>* hits, bool* earlyAnswered)
{
    std::lock_guard lock(d->mutex);
    if (earlyAnswered)
        *earlyAnswered = d->earlyAnswered;
    if (!d->searchWanted)
        return true;
    hits->insert(hits->end(), d->hits.begin(), d->hits.end());
    d->hits.clear();
    return d->scanDone;
}

bool ListStoreSearch::mayContain(QStringView parts, QStringView foldedWord)
{
    // A piece of the word between separators lies inside one part.
    qsizetype from = 0;
    while (from <= foldedWord.size()) {
        qsizetype to = from;
        while (to < foldedWord.size() && foldedWord[to] != u' ' && foldedWord[to] != u',')
            ++to;
        if (to > from && !parts.contains(foldedWord.mid(from, to - from)))
            return false;
        from = to + 1;
    }
    return true;
}

void ListStoreSearch::State::prepareTexts()
{
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(texts.own.begin(), texts.own.end(), byKey))
        std::sort(texts.own.begin(), texts.own.end(), byKey);
    std::stable_sort(texts.parts.begin(), texts.parts.end(), byKey);
    parts.reserve(texts.parts.size());
    for (const auto& part : texts.parts)
        parts.push_back(ListSearchIndex::fold(part.second));
    for (auto& part : texts.parts)
        part.second = QString();
    if (!std::is_sorted(sortTexts.begin(), sortTexts.end(), byKey))
        std::sort(sortTexts.begin(), sortTexts.end(), byKey);
}

void ListStoreSearch::State::buildLayout(const std::vector<qint64>& keysInOrder, Layout* layout)
{
    // The texts are keyed, the list is ordered: positions sorted by key meet the texts in one pass.
    const quint32 n = quint32(keysInOrder.size());
    layout->keys = keysInOrder;
    std::vector<std::pair<qint64, quint32>> byKey(n);
    for (quint32 i = 0; i < n; ++i)
        byKey[i] = {keysInOrder[i], i};
    if (!std::is_sorted(byKey.begin(), byKey.end()))
        std::sort(byKey.begin(), byKey.end());

    std::vector<qint32> ownOf(n, -1);
    layout->partBegin.assign(n, 0);
    layout->partEnd.assign(n, 0);
    size_t o = 0;
    size_t p = 0;
    for (const auto& [key, position] : byKey) {
        while (o < texts.own.size() && texts.own[o].first < key)
            ++o;
        if (o < texts.own.size() && texts.own[o].first == key)
            ownOf[position] = qint32(o);
        while (p < texts.parts.size() && texts.parts[p].first < key)
            ++p;
        layout->partBegin[position] = quint32(p);
        while (p < texts.parts.size() && texts.parts[p].first == key)
            ++p;
        layout->partEnd[position] = quint32(p);
    }

    // Folded in a few pieces at once, each into a text of its own, joined after.
    layout->ownBegin.assign(size_t(n) + 1, 0);
    layout->ownKnown.assign(n, 0);
    const quint32 pieces = n < 20000 ? 1 : FoldThreads;
    std::vector<QString> folded(pieces);
    const auto foldPiece = [&](quint32 piece) {
        const quint32 from = quint32(quint64(n) * piece / pieces);
        const quint32 to = quint32(quint64(n) * (piece + 1) / pieces);
        QString& out = folded[piece];
        out.reserve(qsizetype(to - from) * 20);
        for (quint32 i = from; i < to; ++i) {
            layout->ownBegin[i] = quint32(out.size()); // within the piece for now
            if (ownOf[i] < 0 || texts.own[size_t(ownOf[i])].second.isNull())
                continue;
            appendFolded(texts.own[size_t(ownOf[i])].second, &out);
            layout->ownKnown[i] = 1;
        }
    };
    std::vector<std::thread> threads;
    for (quint32 piece = 1; piece < pieces; ++piece)
        threads.emplace_back(foldPiece, piece);
    foldPiece(0);
    for (std::thread& t : threads)
        t.join();
    qsizetype total = 0;
    for (const QString& piece : folded)
        total += piece.size();
    layout->own.reserve(total);
    for (quint32 piece = 0; piece < pieces; ++piece) {
        const quint32 from = quint32(quint64(n) * piece / pieces);
        const quint32 to = quint32(quint64(n) * (piece + 1) / pieces);
        const auto offset = quint32(layout->own.size());
        for (quint32 i = from; i < to; ++i)
            layout->ownBegin[i] += offset;
        layout->own += folded[piece];
        folded[piece] = QString();
    }
    layout->ownBegin[n] = quint32(layout->own.size());
}

void ListStoreSearch::State::buildEarly(const std::shared_ptr<State>& self)
{
    // Until the order is read, the records in key order; what a search finds is sorted as the store sorts.
    std::vector<qint64> keys;
    keys.reserve(texts.own.size());
    for (const auto& own : texts.own)
        keys.push_back(own.first);
    buildLayout(keys, &early);
    std::lock_guard lock(mutex);
    if (ready)
        return;
    provisionalReady = true;
    startWantedScan(self);
}

void ListStoreSearch::State::buildExact(const std::shared_ptr<State>& self)
{
    std::vector<qint64> keys;
    keys.reserve(size_t(order.size()));
    for (const ManagedObjectID& id : std::as_const(order))
        keys.push_back(id.primaryKey());
    buildLayout(keys, &exact);
    std::lock_guard lock(mutex);
    ready = true;
    startWantedScan(self);
}

void ListStoreSearch::State::startWantedScan(const std::shared_ptr<State>& self)
{
    if (!searchWanted || generation == quint64(-1))
        return;
    const quint64 wanted = generation;
    if (ready) {
        if (exactScanStarted)
            return;
        exactScanStarted = true;
        searchThreads()->start([state = self, wanted, foldedWords = words] { state->scanExact(wanted, foldedWords); });
    } else if (provisionalReady) {
        searchThreads()->start([state = self, wanted, foldedWords = words] { state->scanEarly(wanted, foldedWords); });
    }
}

bool ListStoreSearch::State::matchAt(const Layout& layout, quint32 i, const QStringList& foldedWords, bool* certain) const
{
    const QStringView ownText(layout.own.constData() + layout.ownBegin[i], qsizetype(layout.ownBegin[i + 1] - layout.ownBegin[i]));
    bool candidate = false;
    for (const QString& w : foldedWords) {
        if (layout.ownKnown[i] && ownText.contains(w))
            continue;
        bool inParts = false;
        for (quint32 j = layout.partBegin[i]; j < layout.partEnd[i] && !inParts; ++j)
            inParts = mayContain(parts[j], w);
        if (inParts || !layout.ownKnown[i]) {
            candidate = true;
            continue;
        }
        return false;
    }
    *certain = !candidate;
    return true;
}

void ListStoreSearch::State::matchRange(const Layout& layout, quint32 from, quint32 to, const QStringList& foldedWords,
                                        bool early, std::vector<Hit>* found) const
{
    for (quint32 i = from; i < to; ++i) {
        bool certain = true;
        if (matchAt(layout, i, foldedWords, &certain))
            found->push_back(Hit{i, certain, early});
    }
}

void ListStoreSearch::State::scanExact(quint64 wanted, const QStringList& foldedWords)
{
    const quint32 n = quint32(exact.keys.size());
    std::vector<Hit> found;
    QElapsedTimer sinceFlush;
    sinceFlush.start();
    bool flushed = false;
    const auto flush = [&](bool done) {
        std::lock_guard lock(mutex);
        if (generation != wanted)
            return false;
        hits.insert(hits.end(), found.begin(), found.end());
        found.clear();
        scanDone = done;
        sinceFlush.restart();
        flushed = true;
        return true;
    };
    for (quint32 from = 0; from < n; from += ScanChunk) {
        if (generation != wanted)
            return;
        const quint32 to = std::min(n, from + ScanChunk);
        matchRange(exact, from, to, foldedWords, false, &found);
        // The first rows go at once, the rest every few milliseconds.
        if (!found.empty() && (!flushed || sinceFlush.elapsed() >= 3) && !flush(false))
            return;
    }
    flush(true);
}

void ListStoreSearch::State::scanEarly(quint64 wanted, const QStringList& foldedWords)
{
    // Every record is looked at before any is shown: the first rows may be anywhere in key order.
    const quint32 n = quint32(early.keys.size());
    std::vector<Hit> found;
    for (quint32 from = 0; from < n; from += ScanChunk) {
        if (generation != wanted || ready)
            return;
        const quint32 to = std::min(n, from + ScanChunk);
        matchRange(early, from, to, foldedWords, true, &found);
    }
    // The store's order: its sort of the texts (nil first), equal texts by key.
    std::vector<QByteArray> sortKeys(found.size());
    std::vector<quint8> hasKey(found.size(), 0);
    for (size_t f = 0; f < found.size(); ++f) {
        const qint64 key = early.keys[found[f].position];
        const auto it = std::lower_bound(sortTexts.begin(), sortTexts.end(), key,
                                         [](const auto& a, qint64 k) { return a.first < k; });
        if (it != sortTexts.end() && it->first == key && !it->second.isNull()) {
            sortKeys[f] = it->second.toUtf8();
            hasKey[f] = 1;
        }
    }
    std::vector<quint32> byOrder(found.size());
    for (quint32 f = 0; f < byOrder.size(); ++f)
        byOrder[f] = f;
    const SortDescriptor::Selector selector = provisional.selector;
    const bool ascending = provisional.ascending;
    // Only the first rows: the answer in the list's order brings the rest.
    const size_t first = std::min(byOrder.size(), size_t(EarlyRows));
    std::partial_sort(byOrder.begin(), byOrder.begin() + qsizetype(first), byOrder.end(), [&](quint32 a, quint32 b) {
        int c = 0;
        if (hasKey[a] != hasKey[b])
            c = hasKey[a] ? 1 : -1;
        else if (hasKey[a])
            c = SortCollation::compareUtf8(sortKeys[a], sortKeys[b], selector);
        if (!ascending)
            c = -c;
        if (c != 0)
            return c < 0;
        return early.keys[found[a].position] < early.keys[found[b].position];
    });
    std::vector<Hit> sorted;
    sorted.reserve(first);
    for (size_t f = 0; f < first; ++f)
        sorted.push_back(found[byOrder[f]]);
    std::lock_guard lock(mutex);
    // The exact order came meanwhile: its scan answers.
    if (generation != wanted || ready)
        return;
    hits.insert(hits.end(), sorted.begin(), sorted.end());
    earlyAnswered = true;
}
