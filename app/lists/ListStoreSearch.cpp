#include "ListStoreSearch.h"

#include "ListSearchIndex.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <thread>
#include <atomic>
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

// Appends the text folded as ListSearchIndex folds it; plain ASCII (most names) without a copy.
void appendFolded(const QString& text, QString* out)
{
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i)
        if (data[i].unicode() >= 0x80) {
            out->append(ListSearchIndex::fold(text));
            return;
        }
    const qsizetype at = out->size();
    out->resize(at + n);
    QChar* to = out->data() + at;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        to[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
}

} // namespace

struct ListStoreSearch::State
{
    std::mutex mutex;
    // Inputs, until both are in.
    ListStoreTexts texts;
    QList<ManagedObjectID> order;
    bool textsRead = false;
    bool orderRead = false;
    bool failed = false;
    // Built once both are in; not changed after `ready`.
    std::atomic<bool> ready{false};
    // Each position's own folded text: own[ownBegin[i], ownBegin[i + 1]), where ownKnown[i].
    QString own;
    std::vector<quint32> ownBegin;
    std::vector<quint8> ownKnown;
    // Each position's related texts: parts[partBegin[i], partEnd[i]).
    std::vector<QString> parts;
    std::vector<quint32> partBegin;
    std::vector<quint32> partEnd;

    // The search wanted now; a scan of an earlier generation stops.
    std::atomic<quint64> generation{0};
    QStringList words;
    bool searchWanted = false;
    std::vector<Hit> hits;
    bool scanDone = false;

    // Then starts the search asked for meanwhile.
    void build(const std::shared_ptr<State>& self);
    void startScan(quint64 generation, QStringList words, const std::shared_ptr<State>& self);
    void scan(quint64 generation, const QStringList& words);
};

ListStoreSearch::ListStoreSearch(ReadTexts readTexts) : d(std::make_shared<State>())
{
    searchThreads()->start([state = d, readTexts = std::move(readTexts)] {
        ListStoreTexts texts;
        const bool ok = state->generation.load() != quint64(-1) && readTexts(&texts);
        std::unique_lock lock(state->mutex);
        state->textsRead = true;
        state->failed = state->failed || !ok;
        state->texts = std::move(texts);
        if (state->failed || !state->orderRead)
            return;
        lock.unlock();
        state->build(state);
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
        searchThreads()->start([state] { state->build(state); });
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

const QList<ManagedObjectID>& ListStoreSearch::order() const
{
    static const QList<ManagedObjectID> none;
    return d->ready ? d->order : none;
}

void ListStoreSearch::search(const QStringList& foldedWords)
{
    std::lock_guard lock(d->mutex);
    const quint64 generation = ++d->generation;
    d->words = foldedWords;
    d->searchWanted = true;
    d->hits.clear();
    d->scanDone = false;
    if (d->ready)
        d->startScan(generation, foldedWords, d);
}

void ListStoreSearch::stop()
{
    std::lock_guard lock(d->mutex);
    ++d->generation;
    d->searchWanted = false;
    d->hits.clear();
    d->scanDone = false;
}

bool ListStoreSearch::takeHits(std::vector<Hit>* hits)
{
    std::lock_guard lock(d->mutex);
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

void ListStoreSearch::State::build(const std::shared_ptr<State>& self)
{
    // The texts are keyed, the list is ordered: positions sorted by key meet the texts in one pass.
    const quint32 n = quint32(order.size());
    std::vector<std::pair<qint64, quint32>> byKey(n);
    for (quint32 i = 0; i < n; ++i)
        byKey[i] = {order.at(i).primaryKey(), i};
    std::sort(byKey.begin(), byKey.end());
    if (!std::is_sorted(texts.own.begin(), texts.own.end(), [](const auto& a, const auto& b) { return a.first < b.first; }))
        std::sort(texts.own.begin(), texts.own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(texts.parts.begin(), texts.parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<qint32> ownOf(n, -1);
    partBegin.assign(n, 0);
    partEnd.assign(n, 0);
    size_t o = 0;
    size_t p = 0;
    for (const auto& [key, position] : byKey) {
        while (o < texts.own.size() && texts.own[o].first < key)
            ++o;
        if (o < texts.own.size() && texts.own[o].first == key)
            ownOf[position] = qint32(o);
        while (p < texts.parts.size() && texts.parts[p].first < key)
            ++p;
        partBegin[position] = quint32(p);
        while (p < texts.parts.size() && texts.parts[p].first == key)
            ++p;
        partEnd[position] = quint32(p);
    }
    parts.reserve(texts.parts.size());
    for (const auto& part : texts.parts)
        parts.push_back(ListSearchIndex::fold(part.second));
    texts.parts = {};

    // Folded in a few pieces at once, each into a text of its own, joined after.
    ownBegin.assign(size_t(n) + 1, 0);
    ownKnown.assign(n, 0);
    const quint32 pieces = n < 20000 ? 1 : FoldThreads;
    std::vector<QString> folded(pieces);
    const auto foldPiece = [&](quint32 piece) {
        const quint32 from = quint32(quint64(n) * piece / pieces);
        const quint32 to = quint32(quint64(n) * (piece + 1) / pieces);
        QString& out = folded[piece];
        out.reserve(qsizetype(to - from) * 20);
        for (quint32 i = from; i < to; ++i) {
            ownBegin[i] = quint32(out.size()); // within the piece for now
            if (ownOf[i] < 0 || texts.own[size_t(ownOf[i])].second.isNull())
                continue;
            appendFolded(texts.own[size_t(ownOf[i])].second, &out);
            ownKnown[i] = 1;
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
    own.reserve(total);
    for (quint32 piece = 0; piece < pieces; ++piece) {
        const quint32 from = quint32(quint64(n) * piece / pieces);
        const quint32 to = quint32(quint64(n) * (piece + 1) / pieces);
        const auto offset = quint32(own.size());
        for (quint32 i = from; i < to; ++i)
            ownBegin[i] += offset;
        own += folded[piece];
        folded[piece] = QString();
    }
    ownBegin[n] = quint32(own.size());
    texts.own = {};

    std::lock_guard lock(mutex);
    ready = true;
    if (searchWanted)
        startScan(generation, words, self);
}

void ListStoreSearch::State::startScan(quint64 wanted, QStringList foldedWords, const std::shared_ptr<State>& self)
{
    searchThreads()->start([state = self, wanted, foldedWords = std::move(foldedWords)] { state->scan(wanted, foldedWords); });
}

void ListStoreSearch::State::scan(quint64 wanted, const QStringList& foldedWords)
{
    const quint32 n = quint32(order.size());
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
    const QChar* text = own.constData();
    for (quint32 from = 0; from < n; from += ScanChunk) {
        if (generation != wanted)
            return;
        const quint32 to = std::min(n, from + ScanChunk);
        for (quint32 i = from; i < to; ++i) {
            const QStringView ownText(text + ownBegin[i], qsizetype(ownBegin[i + 1] - ownBegin[i]));
            bool candidate = false;
            bool matches = true;
            for (const QString& w : foldedWords) {
                if (ownKnown[i] && ownText.contains(w))
                    continue;
                bool inParts = false;
                for (quint32 j = partBegin[i]; j < partEnd[i] && !inParts; ++j)
                    inParts = mayContain(parts[j], w);
                if (inParts || !ownKnown[i]) {
                    candidate = true;
                    continue;
                }
                matches = false;
                break;
            }
            if (matches)
                found.push_back(Hit{i, !candidate});
        }
        // The first rows go at once, the rest every few milliseconds.
        if (!found.empty() && (!flushed || sinceFlush.elapsed() >= 3) && !flush(false))
            return;
    }
    flush(true);
}
