#pragma once

#include "objectstore/ManagedObjectID.h"
#include "objectstore/SortDescriptor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The texts a search straight from the store reads, as plain data.
struct ListStoreTexts
{
    // Each record's own text by key, in key order: exactly what its object answers (null: the record
    // is only known from its object).
    std::vector<std::pair<qint64, QString>> own;
    // Texts of related records as their stored parts, joined by spaces, by the key of the record they
    // belong to, in any order. A word found only there makes the record a candidate, checked against its
    // object: the object's text is made of these parts in an order and with separators set elsewhere.
    std::vector<std::pair<qint64, QString>> parts;
};

// A word search over a long list before its objects and texts are read: the list's order (the keys
// the list's own fetch reads on its worker) and the texts (read by the provider on a connection of its
// own) are folded and searched on worker threads, so that a key costs the main thread nothing and the
// first rows come as soon as the scan reaches them, wherever they are in the list.
//
// Every record the words may match is handed back in list order, as a hit (its stored texts match) or
// a candidate (its object must tell). Nothing here touches objects or the context's store.
class EntityDescription;

class ListStoreSearch
{
public:
    using ReadTexts = std::function<bool(ListStoreTexts* texts)>;
    struct Hit
    {
        quint32 position = 0;
        bool certain = true; // false: a candidate
        // Found before the list's order was read, in the order the store's sort gives the texts; the
        // exact order's answer follows.
        bool early = false;
    };
    // Until the list's order is read (a sort of every record, seconds for a million), a search sorts
    // what it finds itself: by one stored text of the records, compared as the store compares it.
    struct ProvisionalOrder
    {
        std::function<bool(std::vector<std::pair<qint64, QString>>* texts)> readSortTexts; // by key; none: no early answer
        SortDescriptor::Selector selector = SortDescriptor::Selector::Compare;
        bool ascending = true;
        QString storeIdentifier;
        const EntityDescription* entity = nullptr;
    };

    // Starts reading the texts on a worker; the order comes through orderSink().
    ListStoreSearch(ReadTexts readTexts, ProvisionalOrder provisional);
    // Stops the workers' work; they end on their own and touch nothing of this.
    ~ListStoreSearch();
    ListStoreSearch(const ListStoreSearch&) = delete;
    ListStoreSearch& operator=(const ListStoreSearch&) = delete;

    // Takes the list's keys in order, from any thread (`ok` false: they could not be read).
    [[nodiscard]] std::function<void(QList<ManagedObjectID> order, bool ok)> orderSink() const;
    // False once reading failed: the list searches its objects instead.
    [[nodiscard]] bool isUsable() const;
    [[nodiscard]] bool isReady() const;

    // Searches for every one of these words (folded as ListSearchIndex folds); a search under way is
    // dropped. Runs once texts and order are read.
    void search(const QStringList& foldedWords);
    // Stops the search under way (its hits are dropped).
    void stop();
    // Appends the records found since the last call, in list order (the early answer first, where there
    // is one: `earlyAnswered` is set once all of it was taken, also when it found nothing); true when the
    // search has looked at every record in the list's order and all it found was taken.
    bool takeHits(std::vector<Hit>* hits, bool* earlyAnswered = nullptr);
    // The record a hit stands for.
    [[nodiscard]] ManagedObjectID idOf(const Hit& hit) const;

    // Whether a word may lie in a text made of `parts` (joined by spaces) with spaces and commas between
    // them: every piece of the word between spaces and commas is inside the text.
    [[nodiscard]] static bool mayContain(QStringView parts, QStringView foldedWord);

private:
    struct Layout;
    struct State;
    std::shared_ptr<State> d;
};
