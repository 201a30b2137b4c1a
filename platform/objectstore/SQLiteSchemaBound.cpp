/*
 * Measures table trees in an SQLite file by reading its bytes directly, so that an oversized
 * schema can be noticed without SQLite loading it. Pages lays the committed pages of the
 * write-ahead log over those of the main file. walkTable goes through a tree on top of it and
 * hands each row's key and size to a callback. The public functions differ in that callback: one
 * adds up the schema table until a bound is passed, another collects the keys of large rows.
 * Damage shows as an empty optional, separate from "too large".
 */
#include "objectstore/SQLiteSchemaBound.h"

#include "objectstore/PersistentStore.h"
#include "objectstore/SQLiteStore.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <vector>

namespace SQLiteSchemaBound {

namespace {

// File and log headers store their integers big-endian, whatever the machine; the caller makes
// sure that the bytes are there.
quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 be16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

// Reads exactly the requested bytes or fails. pread may deliver fewer at a time, so it is
// repeated, while end of file counts as failure. After a failure the buffer's content means
// nothing.
bool readAt(int fd, qint64 offset, qsizetype size, QByteArray* out)
{
    out->resize(size);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out->data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 1000 & 999 is 992.
bool isPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Owns the file descriptor, so it must not be copied: both copies would close it.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        // The check is made on the opened descriptor, not the path, so it concerns the very file
        // that will be read. O_NONBLOCK keeps the open from waiting on a pipe before this check
        // can turn it away.
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    [[nodiscard]] qint64 size() const
    {
        struct stat st {};
        return fd >= 0 && ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
    }
};

// The pages a write-ahead log holds in committed frames (the newest copy of each), as SQLite reads
// them: frames of the log's salt whose running checksum holds, up to the last commit.
QHash<quint32, qint64> committedLogFrames(const Descriptor& log, quint32* pageSize)
{
    QHash<quint32, qint64> committed;
    QByteArray header;
    const qint64 size = log.size();
    if (size < 32 || !readAt(log.fd, 0, 32, &header))
        return committed;
    const auto* h = reinterpret_cast<const uchar*>(header.constData());
    const quint32 magic = be32(h);
    if ((magic & 0xFFFFFFFE) != 0x377f0682 || !isPageSize(be32(h + 8)))
        return committed;
    // The lowest bit of the magic number gives the byte order of the words in the checksum; the
    // header fields themselves are big-endian either way.
    const bool bigEndianWords = magic & 1;
    const auto word = [bigEndianWords](const uchar* p) {
        return bigEndianWords ? be32(p) : (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
    };
    // The sums are not reset between frames: each checksum continues from the header and all
    // frames before it. One bad frame therefore ends the usable log.
    quint32 s1 = 0;
    quint32 s2 = 0;
    const auto checksum = [&](const uchar* p, qsizetype n) {
        for (qsizetype i = 0; i + 8 <= n; i += 8) {
            s1 += word(p + i) + s2;
            s2 += word(p + i + 4) + s1;
        }
    };
    checksum(h, 24);
    if (s1 != be32(h + 24) || s2 != be32(h + 28))
        return committed; // SQLite takes such a log as empty
    const quint32 frameSize = be32(h + 8);
    QHash<quint32, qint64> pending;
    QByteArray frame;
    // With 4096-byte pages the frames start at 32, 4152 and 8272, each with a 24-byte header
    // before the page. A last frame that is cut short fails the bound and is not read.
    for (qint64 offset = 32; offset + 24 + frameSize <= size; offset += 24 + frameSize) {
        if (!readAt(log.fd, offset, 24 + frameSize, &frame))
            break;
        const auto* f = reinterpret_cast<const uchar*>(frame.constData());
        // Other salts mark frames left over from an earlier use of the log file.
        if (be32(f + 8) != be32(h + 16) || be32(f + 12) != be32(h + 20))
            break;
        checksum(f, 8);
        checksum(f + 24, frameSize);
        if (s1 != be32(f + 16) || s2 != be32(f + 20))
            break;
        pending.insert(be32(f), offset + 24);
        // A nonzero size field marks a commit, and only then do the gathered pages count. A later
        // copy of a page replaces an earlier one, and pages after the last commit are dropped.
        if (be32(f + 4) != 0) {
            committed.insert(pending);
            pending.clear();
        }
    }
    if (!committed.isEmpty())
        *pageSize = frameSize;
    return committed;
}

// A store file and the committed pages of its log, read page by page.
class Pages
{
public:
    explicit Pages(const QString& path)
        : m_file(path)
        , m_log(path + QStringLiteral("-wal"))
    {
        QByteArray header;
        if (m_file.size() >= 100 && readAt(m_file.fd, 0, 100, &header)
            && header.startsWith(QByteArray("SQLite format 3", 16))) {
            // The 16-bit field cannot hold 65536, so 1 stands for it.
            const auto* h = reinterpret_cast<const uchar*>(header.constData());
            m_pageSize = be16(h + 16) == 1 ? 65536 : be16(h + 16);
            m_reserved = h[20];
        }
        quint32 logPageSize = 0;
        if (m_log.fd >= 0)
            m_logFrames = committedLogFrames(m_log, &logPageSize);
        // Committed frames were written with the log's page size, so it takes precedence over the
        // file header's.
        if (!m_logFrames.isEmpty())
            m_pageSize = logPageSize;
    }
    [[nodiscard]] bool isValid() const { return m_file.fd >= 0 && isPageSize(m_pageSize) && m_reserved + 480 < m_pageSize; }
    [[nodiscard]] qint64 usable() const { return qint64(m_pageSize) - m_reserved; }
    // Page numbers start at 1; with 4096-byte pages, page 3 lies at offset 8192. Callers must keep
    // 0 out, as the subtraction would wrap around.
    bool read(quint32 number, QByteArray* out) const
    {
        if (const auto it = m_logFrames.constFind(number); it != m_logFrames.cend())
            return readAt(m_log.fd, *it, m_pageSize, out);
        return readAt(m_file.fd, qint64(number - 1) * m_pageSize, m_pageSize, out);
    }

private:
    Descriptor m_file;
    Descriptor m_log;
    quint32 m_pageSize = 0;
    quint32 m_reserved = 0;
    QHash<quint32, qint64> m_logFrames;
};

enum class Walk { Done, Stopped, Unreadable };

// Visits every row of the table tree rooted at `root` with its key and its stored size, from the
// tree's own pages (never the overflow pages holding the rest of a large row), until `visit` answers
// false. At most `maximumPages` pages are read; past them the walk stops as if `visit` had.
Walk walkTable(const Pages& pages, quint32 root, qint64 maximumPages,
               const std::function<bool(qint64 key, qint64 size)>& visit)
{
    const qint64 usable = pages.usable();
    std::vector<quint32> pending{root};
    QSet<quint32> visited;
    QByteArray page;
    // Seven bits per byte, high bit set while more follow; a ninth byte gives all eight bits. 0x81
    // 0x00 reads as 128. The position moves along, so a second call reads the next field.
    const auto varint = [&](const uchar* p, qsizetype& at) {
        quint64 value = 0;
        for (int n = 0; n < 9 && at < usable; ++n, ++at) {
            if (n == 8) {
                value = (value << 8) | p[at++];
                break;
            }
            value = (value << 7) | (p[at] & 0x7F);
            if (!(p[at] & 0x80)) {
                ++at;
                break;
            }
        }
        return value;
    };
    // Children are taken from the end of the list, so rows do not arrive in key order and a
    // visitor must not count on it.
    while (!pending.empty()) {
        const quint32 number = pending.back();
        pending.pop_back();
        if (number == 0 || visited.contains(number))
            return Walk::Unreadable; // a loop: damaged, which SQLite tells
        visited.insert(number);
        if (visited.size() > maximumPages)
            return Walk::Stopped;
        if (!pages.read(number, &page))
            return Walk::Unreadable;
        const auto* p = reinterpret_cast<const uchar*>(page.constData());
        // On page 1 the tree's header comes after the 100-byte file header, yet cell offsets still
        // count from the start of the page.
        const qsizetype start = number == 1 ? 100 : 0;
        const uchar type = p[start];
        const qsizetype cells = be16(p + start + 3);
        // An interior page (0x05) has four more header bytes than a leaf (0x0D), holding its
        // rightmost child, which is queued after the cells.
        const qsizetype pointers = start + (type == 0x05 ? 12 : 8);
        if ((type != 0x05 && type != 0x0D) || pointers + 2 * cells > usable)
            return Walk::Unreadable;
        for (qsizetype i = 0; i < cells; ++i) {
            qsizetype cell = be16(p + pointers + 2 * i);
            if (cell < pointers || cell + 4 > usable)
                return Walk::Unreadable;
            if (type == 0x05) {
                pending.push_back(be32(p + cell));
                continue;
            }
            // The size covers the whole row, including any part on overflow pages. It is capped at
            // 2^62 so that a damaged value cannot turn negative in the signed type.
            const quint64 size = varint(p, cell);
            const quint64 key = varint(p, cell);
            if (!visit(qint64(key), qint64(qMin<quint64>(size, quint64(1) << 62))))
                return Walk::Stopped;
        }
        if (type == 0x05)
            pending.push_back(be32(p + start + 8));
    }
    return Walk::Done;
}

} // namespace

std::optional<Figures> measure(const QString& path)
{
    const Pages pages(path);
    if (!pages.isValid())
        return std::nullopt;
    // The schema table's tree has its root at page 1. A tree spread over more pages than the bound's
    // bytes fill counts as too large.
    Figures figures;
    // With 4096 usable bytes per page, each megabyte of the bound allows 512 pages, plus 64. Each
    // row adds at most one byte more than the bound, which is enough to exceed it and keeps the
    // sum from overflowing.
    const Walk walk = walkTable(pages, 1, MaximumSchemaBytes * 2 / pages.usable() + 64, [&](qint64, qint64 size) {
        ++figures.entries;
        figures.bytes += qMin<qint64>(size, MaximumSchemaBytes + 1);
        return figures.entries <= MaximumSchemaEntries && figures.bytes <= MaximumSchemaBytes;
    });
    if (walk == Walk::Unreadable)
        return std::nullopt;
    // Once exceeded, the figures cover only the rows seen before the stop.
    figures.exceeded = walk == Walk::Stopped;
    return figures;
}

// A row of exactly the maximum is not listed. The root must belong to a table tree; an index page
// has another type and gives nullopt, as does damage, rather than a partial set.
std::optional<QSet<qint64>> largeRows(const QString& path, quint32 rootPage, qint64 maximumRowBytes)
{
    const Pages pages(path);
    if (!pages.isValid() || rootPage < 1)
        return std::nullopt;
    QSet<qint64> keys;
    const Walk walk = walkTable(pages, rootPage, std::numeric_limits<qint64>::max(), [&](qint64 key, qint64 size) {
        if (size > maximumRowBytes)
            keys.insert(key);
        return true;
    });
    if (walk != Walk::Done)
        return std::nullopt;
    return keys;
}

// No error means either that the schema is within bounds or that it could not be measured; the two
// are not told apart here.
std::optional<Error> exceededError(const QString& path)
{
    const std::optional<Figures> figures = measure(path);
    if (!figures || !figures->exceeded)
        return std::nullopt;
    const QString detail =
        QStringLiteral("The store's schema holds more than any store of this application (over %1 entries or %2 MB); "
                       "it was not read.")
            .arg(MaximumSchemaEntries)
            .arg(MaximumSchemaBytes / (1024 * 1024));
    Error e = PersistentStore::corruptFileError(path, detail);
    // A repair would vacuum the same schema again.
    e.setUserInfoValue(SQLiteStore::ForeignSchemaObjectKey, QStringLiteral("schema beyond bounds"));
    return e;
}

} // namespace SQLiteSchemaBound
