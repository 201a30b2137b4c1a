/*
 * Accepts files for the site, checks where they go and writes them on one background thread. A
 * target path is cleaned, looked up among the paths already handed out, given its folder, and then
 * queued. The producer collects tasks in a batch without a lock; a flush moves them under the
 * mutex to the list the writer thread drains. Small files are written straight to their place,
 * while streamed ones grow as pieces in a ".part" file until they are finished or discarded. Write
 * failures surface later, through the queue's first error, so the queue has to be idle before that
 * answer is complete.
 */
#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

// ---- The serial writer

WebSiteOutputQueue::WebSiteOutputQueue() : m_thread([this] { run(); }) {}

// The order matters: the flush hands over the last batch, the writer drains its list before it
// obeys the stop, and the folder handle is closed after the join because the writer uses it until
// then.
WebSiteOutputQueue::~WebSiteOutputQueue()
{
    flush();
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock: otherwise the writer could test its condition, miss the change, and
        // go to sleep after the notification.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

// The table uses open addressing, and a zero digest marks a free slot. A path whose digest really
// is zero cannot be stored there, so a flag stands for it.
bool WebSitePathSet::contains(const Digest& digest) const
{
    if (isFree(digest))
        return m_holdsZero;
    // An empty table has to be ruled out first, as slotOf would compute its mask from a size of
    // zero and read a slot that does not exist.
    return !m_slots.empty() && !isFree(m_slots[slotOf(digest)]);
}

bool WebSitePathSet::insertNew(const Digest& digest)
{
    if (isFree(digest)) {
        if (m_holdsZero)
            return false;
        m_holdsZero = true;
        ++m_size;
        return true;
    }
    // Grows before the table is more than three quarters full: 64 slots take 48 digests (192 > 192
    // is false), and the 49th (196 > 192) doubles them to 128. The free slots that remain are what
    // ends the probing in slotOf. It must come before the lookup, since growing moves the slots.
    if (size_t(m_size + 1) * 4 > m_slots.size() * 3)
        resize(std::max<size_t>(64, m_slots.size() * 2));
    Digest& slot = m_slots[slotOf(digest)];
    if (!isFree(slot))
        return false;
    slot = digest;
    ++m_size;
    return true;
}

void WebSitePathSet::reserve(qsizetype size)
{
    // The inverse of the load rule in insertNew, rounded up to a power of two: 48 entries give 194
    // / 3 = 64 slots, 49 give 198 / 3 = 66 and so 128. The size is the total expected, not what is
    // added to the present content.
    const size_t capacity = std::bit_ceil((size_t(std::max<qsizetype>(size, 48)) * 4 + 2) / 3);
    if (capacity > m_slots.size())
        resize(capacity);
}

// Probes linearly from the digest's low bits and returns either its own slot or the free one where
// it belongs. The mask works only with a power of two as capacity, and the loop ends only if a
// slot is free.
size_t WebSitePathSet::slotOf(const Digest& digest) const
{
    const size_t mask = m_slots.size() - 1;
    size_t at = size_t(digest.first) & mask;
    while (!isFree(m_slots[at]) && !(m_slots[at] == digest))
        at = (at + 1) & mask;
    return at;
}

void WebSitePathSet::resize(size_t capacity)
{
    // The new table has to be in place before the loop, because slotOf searches m_slots. Positions
    // change with the mask: a first half of 70 starts at slot 6 of 64, but at slot 70 of 128.
    std::vector<Digest> old(capacity, Digest{0, 0});
    old.swap(m_slots);
    for (const Digest& digest : old)
        if (!isFree(digest))
            m_slots[slotOf(digest)] = digest;
}

void WebSiteOutputQueue::enqueue(Kind kind, QByteArray payload, QString sourcePath, QString targetPath)
{
    // A page converted to UTF-8 keeps room for three bytes a character: what waits here holds only
    // its bytes.
    if (payload.capacity() - payload.size() > 4096)
        payload.squeeze();
    // The batch is touched without the mutex, so enqueue, flush and waitUntilIdle belong to one
    // producing thread.
    m_batchBytes += payload.size();
    m_batch.push_back(Task{kind, std::move(payload), std::move(sourcePath), std::move(targetPath)});
    // The length limit is needed beside the byte limit: a file to be copied has an empty payload
    // and adds no bytes.
    if (m_batch.size() >= BatchLength || m_batchBytes >= BatchBytes)
        flush();
}

void WebSiteOutputQueue::flush()
{
    if (m_batch.empty())
        return;
    std::unique_lock lock(m_mutex);
    // Rendering may run ahead of the disk, but only so far.
    m_producerWaiting = true;
    // The second condition lets a batch larger than the whole allowance through once the list is
    // empty; with the first alone it would wait forever.
    m_changed.wait(lock, [&] { return m_pendingBytes + m_batchBytes <= MaximumPendingBytes || m_tasks.empty(); });
    m_producerWaiting = false;
    m_pendingBytes += m_batchBytes;
    for (Task& task : m_batch)
        m_tasks.push_back(std::move(task));
    // Read while still locked. If the writer is not waiting, it tests the list again before it
    // sleeps and finds the new tasks without a wake-up.
    const bool wake = m_writerWaiting;
    lock.unlock();
    m_batch.clear();
    m_batchBytes = 0;
    if (wake)
        m_changed.notify_all();
}

void WebSiteOutputQueue::waitUntilIdle()
{
    flush();
    std::unique_lock lock(m_mutex);
    m_producerWaiting = true;
    // An empty list is not enough: the writer takes tasks off it before it writes them, and m_busy
    // covers that time.
    m_changed.wait(lock, [&] { return m_tasks.empty() && !m_busy; });
    m_producerWaiting = false;
}

std::optional<Error> WebSiteOutputQueue::firstError() const
{
    // The writer thread sets the error, hence the lock. Tasks still queued may yet fail, so call
    // waitUntilIdle first for a final answer.
    std::lock_guard lock(m_mutex);
    return m_firstError;
}

qint64 WebSiteOutputQueue::bytesWritten() const
{
    // Counts completed files only; a streamed file's bytes are added in one go when it gets its
    // final name.
    std::lock_guard lock(m_mutex);
    return m_bytesWritten;
}

qint64 WebSiteOutputQueue::filesWritten() const
{
    std::lock_guard lock(m_mutex);
    return m_filesWritten;
}

void WebSiteOutputQueue::run()
{
    std::vector<Task> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_writerWaiting = true;
        m_changed.wait(lock, [&] { return !m_tasks.empty() || m_stopping; });
        m_writerWaiting = false;
        // The wait ends with an empty list only when stopping, so tasks handed over before the
        // stop are still written.
        if (m_tasks.empty())
            return;
        // A batch at a time, so that room comes back to a waiting producer as the files are written.
        while (!m_tasks.empty() && batch.size() < BatchLength) {
            batch.push_back(std::move(m_tasks.front()));
            m_tasks.pop_front();
        }
        // Set in the same locked stretch that took the tasks, so that waitUntilIdle cannot find
        // the list empty and the writer idle in between.
        m_busy = true;
        lock.unlock();
        qint64 bytes = 0;
        for (const Task& task : batch) {
            write(task);
            bytes += task.payload.size();
        }
        // The payloads are freed before their bytes are given back to the allowance, so a producer
        // let in by it does not add to memory still held.
        batch.clear();
        lock.lock();
        m_pendingBytes -= bytes;
        m_busy = false;
        if (m_producerWaiting)
            m_changed.notify_all();
    }
}

// Takes the mutex itself, so it must be called without it. Every failure is logged, but only the
// first is kept for the caller.
void WebSiteOutputQueue::recordError(const QString& path, const QString& reason)
{
    const QString message = QStringLiteral("error writing file to path %1: %2").arg(path, reason);
    qCWarning(lcWebSite).noquote() << message;
    std::lock_guard lock(m_mutex);
    if (!m_firstError)
        m_firstError = Error(Error::CocoaDomain, Error::FileWriteUnknown,
                             QStringLiteral("The file %1 could not be written: %2").arg(path, reason),
                             {{Error::FilePathKey, path}});
}

// Ends the open streamed file: kept, it is renamed from its ".part" name over the target, so an
// unfinished page does not appear under the final name; otherwise the partial file is removed.
void WebSiteOutputQueue::closeStream(bool keep)
{
    if (!m_stream)
        return;
    // Both names are copied because the file object and m_streamTarget are cleared before the
    // rename needs them.
    const QString partial = m_stream->fileName();
    const QString target = m_streamTarget;
    bool written = keep && !m_streamFailed && m_stream->flush();
    m_stream->close();
    if (written && m_stream->error() != QFileDevice::NoError) {
        recordError(target, m_stream->errorString());
        written = false;
    }
    m_stream.reset();
    m_streamTarget.clear();
    if (written && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        recordError(target, QString::fromLocal8Bit(std::strerror(errno)));
        written = false;
    }
    if (!written) {
        QFile::remove(partial);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_bytesWritten += m_streamBytes;
    ++m_filesWritten;
}

void WebSiteOutputQueue::writePiece(const Task& task)
{
    if (task.kind != Piece) {
        // A finish or discard for a target that is not the open one is ignored.
        if (m_streamTarget == task.targetPath)
            closeStream(task.kind == Finish);
        return;
    }
    if (m_streamTarget != task.targetPath) {
        // One stream is open at a time: a piece for another target discards an unfinished one, so
        // the pieces of two files must not be interleaved.
        closeStream(false);
        m_stream = std::make_unique<QFile>(task.targetPath + QStringLiteral(".part"));
        m_streamTarget = task.targetPath;
        m_streamBytes = 0;
        // After a failed open the stream stays registered under its target. Later pieces are then
        // dropped quietly instead of trying again and reporting the same failure for each.
        m_streamFailed = !m_stream->open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (m_streamFailed)
            recordError(task.targetPath, m_stream->errorString());
    }
    if (m_streamFailed)
        return;
    if (m_stream->write(task.payload) != task.payload.size()) {
        recordError(task.targetPath, m_stream->errorString());
        m_streamFailed = true;
        return;
    }
    m_streamBytes += task.payload.size();
}

std::pair<int, const char*> WebSiteOutputQueue::openFolderOf(const QByteArray& target)
{
    // A site's files come a folder at a time, by the hundred thousand in a large one; each path walked
    // anew from the root cost the writer a tenth of its time. A folder taken away while it is open
    // takes no new files (they fail as they would by their path).
    const qsizetype slash = target.lastIndexOf('/');
    // Covers a path without a slash and one directly below the root, which have no folder part
    // worth keeping open.
    if (slash <= 0)
        return {AT_FDCWD, target.constData()};
    // For "/site/persons/a.html" the last slash is at 13: the folder is "/site/persons" and the
    // name "a.html". The returned name points into the target's bytes, which must outlive it, and
    // the descriptor stays the queue's own.
    const QByteArrayView folder(target.constData(), slash);
    if (m_folderFd < 0 || folder != m_folderPath) {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
        m_folderPath = folder.toByteArray();
        // O_PATH gives a handle that serves just as a starting point for openat and unlinkat, so
        // the folder need not be readable.
        m_folderFd = ::open(m_folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_folderFd < 0)
        return {AT_FDCWD, target.constData()}; // the error is the path's own
    return {m_folderFd, target.constData() + slash + 1};
}

void WebSiteOutputQueue::write(const Task& task)
{
    if (task.kind == Piece || task.kind == Finish || task.kind == Discard) {
        writePiece(task);
        return;
    }
    QByteArray bytes = task.payload;
    if (task.kind == File) {
        // Resources are read-only files inside the library: copy their bytes, not the file.
        QFile source(task.sourcePath);
        if (!source.open(QIODevice::ReadOnly)) {
            recordError(task.targetPath, source.errorString());
            return;
        }
        // Read here on the writer thread, so these bytes are not part of the pending total that
        // holds back the producer.
        bytes = source.readAll();
    }
    // Written in place: a site is millions of small files in a few folders, and a partial file
    // beside each target renamed over it doubled the work of those folders, which grows with their
    // size. A link in its place is not followed, and a file that fails is removed rather than left
    // half written. No sync per file: a lost run is simply made again.
    const QByteArray target = QFile::encodeName(task.targetPath);
    constexpr int Flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    auto [folder, name] = openFolderOf(target);
    int fd = ::openat(folder, name, Flags, 0666);
    if (fd < 0 && errno == ENOENT && folder != AT_FDCWD) {
        // The folder may have been taken away and made anew since it was opened.
        ::close(std::exchange(m_folderFd, -1));
        // With the descriptor reset to -1, the folder is opened again although its path is
        // unchanged. There is one retry; a second failure is reported below.
        std::tie(folder, name) = openFolderOf(target);
        fd = ::openat(folder, name, Flags, 0666);
    }
    if (fd < 0) {
        recordError(task.targetPath, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    int failure = 0;
    // A single call may take fewer bytes than asked, so the rest is offered again. Empty content
    // skips the loop and leaves an empty file.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        data += written;
        left -= written;
    }
    // Some file systems report a failed write only at close. An earlier failure is kept, since it
    // is the cause.
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (failure) {
        recordError(task.targetPath, QString::fromLocal8Bit(std::strerror(failure)));
        ::unlinkat(folder, name, 0);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_bytesWritten += bytes.size();
    ++m_filesWritten;
}

// ---- The generator's side

std::optional<QString> WebSiteGeneration::cleanedTargetPath(const QString& target) const
{
    // A NUL would end the path early once it is passed to the system as a C string.
    if (target.isEmpty() || target.contains(QChar(0)))
        return std::nullopt;
    // The leading slash roots the target, so the result can be appended to m_path as it is:
    // "persons//a/../b.html" becomes "/persons/b.html".
    const QString cleaned = QDir::cleanPath(QLatin1Char('/') + target);
    // cleanPath keeps ".." it cannot resolve: such a target would leave the output folder.
    if (cleaned == QLatin1String("/") || cleaned.startsWith(QLatin1String("/..")) || cleaned.contains(QLatin1String("/../")))
        return std::nullopt;
    return cleaned;
}

bool WebSiteGeneration::isFileAtPathAlreadyWritten(const QString& path) const
{
    const auto cleaned = cleanedTargetPath(path);
    // True means accepted, not yet on disk: enqueue records a path before the writer reaches it. A
    // streamed file counts from its finish on.
    return cleaned && m_writtenPathes->contains(m_path + *cleaned);
}

std::optional<Error> WebSiteGeneration::firstWriteError() const
{
    return m_outputQueue->firstError();
}

void WebSiteGeneration::waitForOutputQueueHasFinished()
{
    m_outputQueue->waitUntilIdle();
}

bool WebSiteGeneration::enqueueString(const QString& string, const QString& asFileNamed)
{
    return enqueue(WebSiteOutputQueue::String, string.toUtf8(), {}, asFileNamed, false);
}

bool WebSiteGeneration::enqueueData(const QByteArray& data, const QString& asFileNamed)
{
    return enqueue(WebSiteOutputQueue::Data, data, {}, asFileNamed, false);
}

bool WebSiteGeneration::enqueueFileAtPath(const QString& sourcePath, const QString& asFileNamed,
                                          bool skipIfAlreadyWritten)
{
    // Only the source's path is queued. The file must stay until the writer reads it, and a
    // missing one shows up in firstWriteError, not in the result here.
    return enqueue(WebSiteOutputQueue::File, {}, sourcePath, asFileNamed, skipIfAlreadyWritten);
}

void WebSiteGeneration::enqueuePiece(QByteArray payload, const QString& fullPath)
{
    m_outputQueue->enqueue(WebSiteOutputQueue::Piece, std::move(payload), {}, fullPath);
}

bool WebSiteGeneration::makeFolderOf(const QString& fullPath)
{
    const QString folder = QFileInfo(fullPath).path();
    // Folders share the set with files, which spares a call to the file system for each page in a
    // known folder.
    if (m_writtenPathes->contains(folder))
        return true;
    // The reason goes to the user: a full disk or a file in the way says so, not only which page.
    if (const QString reason = Paths::makeFolders(folder); !reason.isEmpty()) {
        log(QStringLiteral("error creating directory %1: %2").arg(folder, reason));
        if (m_folderFailure.isEmpty())
            m_folderFailure = QStringLiteral("The folder %1 could not be made: %2").arg(folder, reason);
        return false;
    }
    m_writtenPathes->insert(folder);
    return true;
}

std::optional<QString> WebSiteGeneration::startStreamedFile(const QString& asFileNamed)
{
    const auto cleaned = cleanedTargetPath(asFileNamed);
    if (!cleaned || m_path.isEmpty()) {
        log(QStringLiteral("refusing to write outside the site: '%1'").arg(asFileNamed));
        return std::nullopt;
    }
    const QString fullPath = m_path + *cleaned;
    if (m_writtenPathes->contains(fullPath)) {
        log(QStringLiteral("file at path '%1' already written").arg(fullPath));
        return std::nullopt;
    }
    if (!makeFolderOf(fullPath))
        return std::nullopt;
    // Started at once, so that an empty page is still a file.
    enqueuePiece({}, fullPath);
    // The pieces and the finish must carry exactly this string, as the writer tells streams apart
    // by comparing it.
    return fullPath;
}

void WebSiteGeneration::finishStreamedFile(const QString& fullPath, bool keep)
{
    m_outputQueue->enqueue(keep ? WebSiteOutputQueue::Finish : WebSiteOutputQueue::Discard, {}, {}, fullPath);
    // Recorded only when kept, so a discarded page leaves its path free for another attempt.
    if (keep)
        m_writtenPathes->insert(fullPath);
}

bool WebSiteGeneration::enqueue(int kind, QByteArray payload, const QString& sourcePath, const QString& asFileNamed,
                                bool skipIfAlreadyWritten)
{
    const auto cleaned = cleanedTargetPath(asFileNamed);
    if (!cleaned || m_path.isEmpty()) {
        log(QStringLiteral("refusing to write outside the site: '%1'").arg(asFileNamed));
        return false;
    }
    const QString fullPath = m_path + *cleaned;
    // The digest is made once and serves both the lookup and the insertion below.
    const auto digest = WebSitePathSet::digest(fullPath);
    if (m_writtenPathes->contains(digest)) {
        // Lets several callers ask for the same resource: the repeated request succeeds without a
        // second copy.
        if (kind == WebSiteOutputQueue::File && skipIfAlreadyWritten)
            return true;
        log(QStringLiteral("file at path '%1' already written").arg(fullPath));
        return false;
    }
    if (!makeFolderOf(fullPath))
        return false;
    // Comes after the folder is made, so that a path refused for want of its folder is not taken
    // for written.
    m_writtenPathes->insert(digest);
    m_outputQueue->enqueue(WebSiteOutputQueue::Kind(kind), std::move(payload), sourcePath, fullPath);
    return true;
}

QVariantList WebSiteGeneration::navigationItemsForTarget(const QString& target) const
{
    const QString urls[] = {homeVirtualPath(),   personsVirtualPath(),        familiesVirtualPath(),
                            placesVirtualPath(), sourcesVirtualPath(),        mediaVirtualPath(),
                            customDiagramsVirtualPath(), statisticsVirtualPath()};
    static const char* const titles[] = {"Home",    "Persons", "Families",        "Places",
                                         "Sources", "Media",   "Custom Diagrams", "Statistics"};
    // Every page of a section gets the same items: made once per selection and mode.
    int selection = m_preview ? 1 << 8 : 0;
    // Bits 0 to 7 mark the matching sections and bit 8 the preview, whose addresses differ: a
    // persons page gives 2 in a site and 258 in a preview.
    for (int i = 0; i < 8; ++i) {
        // The search starts after the leading slash, so "/persons/index.html" gives "/persons".
        // The slash added in the comparison keeps "/persons2/a.html" from matching it.
        const qsizetype slash = urls[i].indexOf(QLatin1Char('/'), 1);
        const QString prefix = slash < 0 ? urls[i] : urls[i].left(slash);
        if (target == prefix || target.startsWith(prefix + QLatin1Char('/')))
            selection |= 1 << i;
    }
    if (const auto it = m_navigationCache.constFind(selection); it != m_navigationCache.cend())
        return *it;
    QVariantList items;
    for (int i = 0; i < 8; ++i)
        items.append(QVariantMap{{QStringLiteral("title"), QString::fromLatin1(titles[i])},
                                 {QStringLiteral("url"), urls[i]},
                                 {QStringLiteral("selected"), (selection & (1 << i)) != 0}});
    m_navigationCache.insert(selection, items);
    return items;
}

bool WebSiteGeneration::writeMasterPageWithContent(const QString& content, const QString& asFileNamed, Error* error)
{
    // The content is a page already rendered by its own template; here it becomes a variable of
    // the frame around it.
    const QVariantMap variables{{QStringLiteral("content"), content},
                                {QStringLiteral("navitems"), navigationItemsForTarget(asFileNamed)}};
    return writeTemplateNamed(QStringLiteral("master.html"), asFileNamed, variables, error);
}
