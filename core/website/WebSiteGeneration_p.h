#pragma once

#include "website/WebSiteGeneration.h"

#include "objectstore/ManagedObject.h"
#include "templates/TemplateValueAccessor.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcWebSite)

// Keeps the page folder stack balanced on every way out.
class PathGuard
{
public:
    PathGuard(WebSiteGeneration* generator, const QString& path) : m_generator(generator) { generator->pushPath(path); }
    ~PathGuard() { m_generator->popPath(); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    WebSiteGeneration* m_generator;
};

class ProgressBlockGuard
{
public:
    ProgressBlockGuard(WebSiteGeneration* generator, qint32 steps) : m_generator(generator)
    {
        generator->pushProgressBlock(steps);
    }
    ~ProgressBlockGuard() { m_generator->popProgressBlock(); }
    ProgressBlockGuard(const ProgressBlockGuard&) = delete;
    ProgressBlockGuard& operator=(const ProgressBlockGuard&) = delete;

private:
    WebSiteGeneration* m_generator;
};

// Site paths, kept as two independent 64-bit hashes each: a large site queues millions of files, whose
// full paths would take hundreds of megabytes. Two different paths agree in both halves about once in
// 2^128 tries, far less often than the disk fails. The digests lie in one table, at most three
// quarters full, each in the first free slot from where its first half points: a path is looked for
// once for each page, and there one read from memory usually answers, where a QSet read its bucket
// and then its entry elsewhere.
class WebSitePathSet
{
public:
    struct Digest
    {
        quint64 first;
        quint64 second;
        friend bool operator==(const Digest& a, const Digest& b) { return a.first == b.first && a.second == b.second; }
    };
    static Digest digest(QStringView path)
    {
        const auto* bytes = reinterpret_cast<const uchar*>(path.utf16());
        const size_t length = size_t(path.size()) * sizeof(char16_t);
        return {quint64(qHashBits(bytes, length, 0x9e3779b97f4a7c15ull)), quint64(qHashBits(bytes, length, 0xc2b2ae3d27d4eb4full))};
    }

    [[nodiscard]] bool contains(QStringView path) const { return contains(digest(path)); }
    [[nodiscard]] bool contains(const Digest& digest) const;
    void insert(QStringView path) { insertNew(digest(path)); }
    void insert(const Digest& digest) { insertNew(digest); }
    // False where the path was in already.
    bool insertNew(const Digest& digest);
    [[nodiscard]] qsizetype size() const { return m_size; }
    void reserve(qsizetype size);

private:
    // A free slot holds two zeros; a path whose digest is that is noted apart.
    static bool isFree(const Digest& slot) { return slot.first == 0 && slot.second == 0; }
    // The digest's slot, or the free one where it would go.
    [[nodiscard]] size_t slotOf(const Digest& digest) const;
    void resize(size_t capacity);

    std::vector<Digest> m_slots;
    qsizetype m_size = 0;
    bool m_holdsZero = false;
};

// A section's records by their objects, for the links between records. A record is found by its
// object's key: where the section's keys lie close together (a tree's persons, with their events
// between them), an array over the range of keys, 4 bytes a key, where a hash of pointers took
// about 24 bytes a record and sent records read in stored order to random places in memory; links
// come mostly in stored order, so their look-ups then read the array in order too. Keys spread far
// apart fall back to a hash.
class WebSiteRecordIndex
{
public:
    template<typename Records>
    void build(const Records& records)
    {
        clear();
        qint64 low = std::numeric_limits<qint64>::max();
        qint64 high = std::numeric_limits<qint64>::min();
        for (const auto& record : records) {
            if (!record.object)
                continue;
            low = std::min(low, record.object->primaryKey());
            high = std::max(high, record.object->primaryKey());
        }
        const auto count = qint64(records.size());
        m_built = count;
        if (low > high)
            return;
        // At most 32 bytes a record where a hash takes about 24.
        const bool dense = high - low < 8 * count + 4096;
        if (dense) {
            m_low = low;
            m_dense.assign(size_t(high - low + 1), -1);
        } else {
            m_sparse.reserve(count);
        }
        for (qint64 i = 0; i < count; ++i) {
            const auto* object = records[size_t(i)].object;
            if (!object)
                continue;
            if (dense)
                m_dense[size_t(object->primaryKey() - low)] = int(i);
            else
                m_sparse.insert(object->primaryKey(), int(i));
        }
    }
    // Where `records` is the section's records as built; -1 for an object that is none of them.
    template<typename Records>
    [[nodiscard]] int indexOf(const ManagedObject* object, const Records& records) const
    {
        if (!object)
            return -1;
        const qint64 key = object->primaryKey();
        int index = -1;
        if (!m_dense.empty()) {
            if (key >= m_low && key - m_low < qint64(m_dense.size()))
                index = m_dense[size_t(key - m_low)];
        } else {
            index = m_sparse.value(key, -1);
        }
        // A key is one object in one context; an object of another context is not ours.
        return index >= 0 && records[size_t(index)].object == object ? index : -1;
    }
    // How many records it was built for.
    [[nodiscard]] qint64 builtFor() const { return m_built; }
    void clear()
    {
        m_dense = {};
        m_sparse = {};
        m_low = 0;
        m_built = -1;
    }

private:
    std::vector<int> m_dense;
    qint64 m_low = 0;
    QHash<qint64, int> m_sparse;
    qint64 m_built = -1;
};

// The serial writer: one thread writes the queued files in order. The queue holds at most about
// 32 MB of payload; a producer that would exceed it waits for the writer. Files are handed over in
// batches and a thread is woken only when it waits: waking the writer for every page of a site with
// millions of them cost the generator more than some of its pages.
class WebSiteOutputQueue
{
public:
    // Piece appends to the target's partial file (the first piece starts it), Finish puts it in place,
    // Discard drops it: a large page is written as it is rendered.
    enum Kind { String, Data, File, Piece, Finish, Discard };
    static constexpr qint64 MaximumPendingBytes = 32ll * 1024 * 1024;
    static constexpr size_t BatchLength = 64;
    static constexpr qint64 BatchBytes = 1024 * 1024;

    WebSiteOutputQueue();
    ~WebSiteOutputQueue();

    void enqueue(Kind kind, QByteArray payload, QString sourcePath, QString targetPath);
    void waitUntilIdle();
    [[nodiscard]] std::optional<Error> firstError() const;
    [[nodiscard]] qint64 bytesWritten() const;
    [[nodiscard]] qint64 filesWritten() const;

private:
    struct Task
    {
        Kind kind;
        QByteArray payload;
        QString sourcePath;
        QString targetPath;
    };
    void flush();
    void run();
    void write(const Task& task);
    void recordError(const QString& path, const QString& reason);
    void writePiece(const Task& task);
    void closeStream(bool keep);
    // The folder to make `target` in and its name there, from the open folder of the last file.
    std::pair<int, const char*> openFolderOf(const QByteArray& target);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    qint64 m_pendingBytes = 0;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_writerWaiting = false;
    bool m_producerWaiting = false;
    // What the producer queued since the last hand-over (producer's thread only).
    std::vector<Task> m_batch;
    qint64 m_batchBytes = 0;
    std::optional<Error> m_firstError;
    qint64 m_bytesWritten = 0;
    qint64 m_filesWritten = 0;
    // The file being written in pieces (writer thread only).
    std::unique_ptr<QFile> m_stream;
    QString m_streamTarget;
    qint64 m_streamBytes = 0;
    bool m_streamFailed = false;
    // The folder of the last file written, open (writer thread only): the next file in it is made
    // from there, without walking the whole path again.
    QByteArray m_folderPath;
    int m_folderFd = -1;
    std::thread m_thread;
};

// One kind of record pages: persons, families, places, sources or media.
struct WebSiteSection
{
    QString kind;
    QString root;
    QString objectsKey;
    QString listTemplate;
    QString detailTemplate;
    QString detailVariable;
    QString entityName;    // the record class a preview detail path must name
    QString unknownMessage;
    QStringList columns;   // the first is the default column; none for media
    QStringList linkWords; // "name" for "sort_by_name_url" and "selected_name_column"
    int progressSteps = 0;
};

// The records of one section, their sort values, display values and page paths, made once per call.
struct WebSiteSectionData
{
    // A record is also its entry as templates read it: the information dictionary, or for persons
    // (personEntry) and families (family) the fields below, which are read only when a template
    // asks: a map per record would take as much memory as the rest of the section together.
    struct Record final : TemplateValueAccessor
    {
        ManagedObject* object = nullptr;
        QString identifier;
        QString name;                // display name
        QVariantMap info;            // the information dictionary (list entry form)
        bool personEntry = false;    // the entry is name, the dates and places below and path
        QString birthDate;
        QString birthLocation;
        QString deathDate;
        QString deathLocation;
        std::vector<QVariant> sortValues;
        // A family's entry: its partners and children point into the persons section, which is
        // let go only after the families; made into template values when a template reads them.
        struct FamilyParts
        {
            // A partner's entry: the person's, except that the name is read from the family's own
            // name where it stands there, so a family list's entry reads no partner's record.
            struct Partner final : TemplateValueAccessor
            {
                const Record* record = nullptr;
                const QChar* name = nullptr; // in the family's name; null: read from the record
                qsizetype nameSize = 0;
                QVariant valueForKey(const QString& key) const override;
                explicit operator bool() const { return record != nullptr; }
            };
            Partner husband;
            Partner wife;
            std::vector<std::pair<const Record*, int>> children; // with the relation's type
        };
        std::unique_ptr<FamilyParts> family;
        QString searchText;          // null: not indexed
        QString searchTitle;
        QString path;                // detail path

        QVariant valueForKey(const QString& key) const override;
        [[nodiscard]] QVariant familyValueForKey(const QString& key) const;
        // A text of a record as a template reads it, borrowed: the record outlives every render, and
        // a copy would raise the text's shared count, a write that waits for a cache miss in a large
        // tree where reading the characters lets the next misses go on.
        [[nodiscard]] static QVariant borrowed(const QString& text);
        // The entry as a template value; it points into the record, which outlives every render.
        [[nodiscard]] QVariant entry() const;
        void setDetailPath(const QString& key, const QString& detailPath);
        // Moves the texts the pages read (name, dates, search texts, path) into one allocation they
        // share, as slices of one string: pages reach records in sort order, all over memory in a
        // large tree, and a text in an allocation of its own was one more far read for each entry.
        // A family's partners then take their names from the family's (FamilyParts::Partner).
        void packTexts();
    };
    std::vector<Record> records;     // stored order
    // Set by a loader that leaves a record's display values for later: a preview page shows one list
    // page of a large section, so only the records it shows are finished (`WebSiteGeneration::finishRecordAt`).
    // Until then a record holds its object and its first sort value only.
    std::function<void(Record&)> finishRecord;
    std::vector<char> unfinished;    // per record, while finishing is left for later
    std::vector<char> thumbnails;    // media of a site: per record, whether its thumbnail was written
    const WebSiteSection* section = nullptr;
    WebSiteRecordIndex recordIndex;
    [[nodiscard]] int indexOf(const ManagedObject* object) const { return recordIndex.indexOf(object, records); }
    std::vector<int> defaultOrder;   // default column, ascending
    std::vector<int> defaultDescending; // and descending, from a whole site's loading until its lists are written
    bool pathsAssigned = false;
    // Every object the loader read, turned back into a fault when the section is let go.
    std::vector<ManagedObject*> loaded;
    // The records' objects come as faults and are finished a slice at a time, each slice turned back
    // into faults after it: a site never holds the values of every person at once.
    bool finishInSlices = false;
    static constexpr qsizetype SliceLength = 2000;
};

namespace WebSiteSorting {
// Absent values first; texts by code points, dates by time, numbers by value.
[[nodiscard]] int compare(const QVariant& a, const QVariant& b);
// Record indexes ordered by column `column`; ties keep stored order. With `descending` (and `ascending`
// true), that gets the descending order too, taken from the ascending one without sorting again.
[[nodiscard]] std::vector<int> order(const WebSiteSectionData& data, int column, bool ascending,
                                     std::vector<int>* descending = nullptr);
} // namespace WebSiteSorting
