/*
 * Writes queued messages and files to one device as framed items: a header with kind and length,
 * then the payload. A send call appends to the queue and runs the scheduler, which works on the
 * front item until the device holds a full unit of unsent bytes; the device's bytesWritten signal
 * then starts it again. Bytes that are encoded but not yet accepted wait in a message or file
 * buffer, and an item in progress is finished before the next is taken. A serial for each message
 * lets the synchronous send see when its own message is out.
 */
#include "sync/CommunicationOutputDelegate.h"

#include "sync/CommunicationMessageDelegate.h"
#include "sync/SyncFraming.h"

#include "plist/KeyedArchiver.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

CommunicationOutputDelegate::CommunicationOutputDelegate(QIODevice* outputStream, QObject* parent) : QObject(parent)
{
    setOutputDevice(outputStream);
}

CommunicationOutputDelegate::~CommunicationOutputDelegate()
{
    if (m_fileInputStream)
        m_fileInputStream->close();
}

// The queue and a half-written item are left as they are. Without a device hasSpaceAvailable is
// false, so nothing moves. Attaching a device does not start sending by itself; that takes the
// next run of the scheduler.
void CommunicationOutputDelegate::setOutputDevice(QIODevice* device)
{
    if (m_outputStream)
        disconnect(m_outputStream, nullptr, this, nullptr);
    m_outputStream = device;
    if (device)
        connect(device, &QIODevice::bytesWritten, this, &CommunicationOutputDelegate::deviceBytesWritten);
}

void CommunicationOutputDelegate::sendDict(const QVariantMap& dict)
{
    sendDict(dict, false, 0);
}

void CommunicationOutputDelegate::sendDict(const QVariantMap& dict, bool synchronous, double timeOut)
{
    // Serials start at 1 while m_lastSendMessageSerial starts at 0, and messages leave in queue
    // order. "Last sent >= serial" therefore tells that this message is written, even if later
    // ones followed in the same pass.
    const quint64 serial = m_nextSerial++;
    m_objectQueue.push_back(QueuedMessage{dict, serial});
    if (!synchronous) {
        tryToSendNextObject();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Seconds become milliseconds: 2.5 gives 2500. With 0 the loop is not entered and the message
    // just stays queued.
    const qint64 limit = qint64(timeOut * 1000.0);
    while (m_lastSendMessageSerial < serial && clock.elapsed() < limit && m_outputStream) {
        const qint64 before = m_lastSendMessageSerial;
        tryToSendNextObject();
        if (m_lastSendMessageSerial >= serial)
            break;
        // Let the device drain where it can; a plain device makes progress with every attempt.
        if (auto* socket = qobject_cast<QAbstractSocket*>(m_outputStream.data())) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                break;
            // Waits in slices of at most 50 ms, so that the loop gets back to writing: with a
            // limit of 1000 and 980 ms gone it waits 20 ms. The lower bound of 1 matters once the
            // limit has passed, because -1 would mean waiting without a time limit.
            socket->waitForBytesWritten(int(qMax<qint64>(1, qMin<qint64>(50, limit - clock.elapsed()))));
        } else if (before == qint64(m_lastSendMessageSerial)) {
            // Without progress the thread pauses briefly instead of spinning until the time-out.
            QThread::usleep(200);
        }
    }
    // The last message is fully handed over: make sure the bytes leave before the caller closes.
    if (auto* socket = qobject_cast<QAbstractSocket*>(m_outputStream.data())) {
        while (socket->bytesToWrite() > 0 && clock.elapsed() < limit && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForBytesWritten(int(qMax<qint64>(1, limit - clock.elapsed())));
    }
}

void CommunicationOutputDelegate::sendFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // Only the path is queued. The file is opened when its turn comes, so it has to stay in place
    // until then.
    m_objectQueue.push_back(path);
    tryToSendNextObject();
}

bool CommunicationOutputDelegate::hasSpaceAvailable() const
{
    if (!m_outputStream || !m_outputStream->isWritable())
        return false;
    // The limit is tested before a write, not applied to it: a long message goes to the device in
    // one call and can leave more than a unit pending.
    return m_outputStream->bytesToWrite() < SyncFraming::UnitSize;
}

void CommunicationOutputDelegate::deviceBytesWritten()
{
    // With an empty device the scheduler checks for idleness itself, so allItemsWritten can come
    // twice for one signal. It reports a state, not the change to it.
    tryToSendNextObject();
    checkIdle();
}

bool CommunicationOutputDelegate::isIdle() const
{
    return m_objectQueue.empty() && !m_messageInProgress && !m_fileInputStream
        && (!m_outputStream || m_outputStream->bytesToWrite() == 0);
}

void CommunicationOutputDelegate::checkIdle()
{
    if (isIdle())
        Q_EMIT allItemsWritten();
}

void CommunicationOutputDelegate::tryToSendNextObject()
{
    // A delegate reached from inside the loop may queue more; the running loop picks it up.
    if (m_inScheduler)
        return;
    m_inScheduler = true;
    // The delegate calls made below can destroy this object. The pointer is null then, and the
    // loop returns without touching a member, m_inScheduler included.
    QPointer<CommunicationOutputDelegate> self(this);
    // Keep writing while the device takes units; a socket buffers, so this fills up to one unit.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const qint64 pendingBefore = m_outputStream ? m_outputStream->bytesToWrite() : 0;
        const quint64 progressBefore = m_lastSendMessageSerial + m_sizeOfWrittenFileBytes;
        const size_t queueBefore = m_objectQueue.size();
        if (m_messageInProgress)
            tryToSendNextDict();
        else if (m_fileInputStream)
            sendNextFilePackage();
        else if (!m_objectQueue.empty()) {
            if (std::holds_alternative<QueuedMessage>(m_objectQueue.front()))
                tryToSendNextDict();
            else
                sendNextFilePackage();
        } else
            break;
        if (!self)
            return;
        // The queue size covers an item that was dropped before a byte was written. The counters
        // cover a device that writes straight through and keeps reporting 0 pending bytes. If
        // nothing changed, another pass would only repeat the same attempt.
        const bool moved = m_objectQueue.size() != queueBefore
            || m_lastSendMessageSerial + m_sizeOfWrittenFileBytes != progressBefore
            || (m_outputStream && m_outputStream->bytesToWrite() != pendingBefore);
        if (!moved || !hasSpaceAvailable())
            break;
    }
    m_inScheduler = false;
    if (m_outputStream && m_outputStream->bytesToWrite() == 0)
        checkIdle();
}

void CommunicationOutputDelegate::tryToSendNextDict()
{
    if (!m_outputStream || (!m_messageInProgress && m_objectQueue.empty()) || !hasSpaceAvailable())
        return;
    if (!m_messageInProgress) {
        if (!std::holds_alternative<QueuedMessage>(m_objectQueue.front()))
            return;
        QueuedMessage message = std::get<QueuedMessage>(std::move(m_objectQueue.front()));
        // Taken off the queue before encoding, so a message that cannot be archived or is too long
        // is dropped and does not block the items behind it.
        m_objectQueue.pop_front();
        Error error;
        const std::optional<QByteArray> archive = KeyedArchiver::archivedDataWithRootObject(message.dict, &error);
        if (!archive || quint64(archive->size()) > SyncFraming::MaximumMessageLength) {
            qWarning().noquote() << "Sync message cannot be sent:"
                                 << (archive ? QStringLiteral("too large") : error.localizedDescription());
            if (m_messageDelegate)
                m_messageDelegate->stopSyncModeWithError(SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_UNKNOWN_COMMUNICATION")));
            return;
        }
        unsigned char header[SyncFraming::HeaderSize];
        header[0] = SyncFraming::KindMessage;
        createLittleEndianCharArrayFromUINT32(header + 1, quint32(archive->size()));
        m_actualMessageData = QByteArray(reinterpret_cast<const char*>(header), SyncFraming::HeaderSize) + *archive;
        m_actualMessageSerial = message.serial;
        m_messageInProgress = true;
    }
    const qint64 written = m_outputStream->write(m_actualMessageData);
    if (written < 0)
        return; // the device reports the error itself
    // After a partial write the rest stays for the next call, and m_messageInProgress keeps other
    // items from getting in between. The serial moves on only when the last byte is accepted.
    if (written < m_actualMessageData.size()) {
        m_actualMessageData.remove(0, written);
        return;
    }
    m_actualMessageData.clear();
    m_messageInProgress = false;
    m_lastSendMessageSerial = m_actualMessageSerial;
}

// Clears the state of the current file before reporting it. The path is passed by reference, so it
// must not refer to m_actualFilePath, which is emptied on the way.
void CommunicationOutputDelegate::fileFailed(const QString& path, const QString& reason)
{
    qWarning().noquote() << "sendNextFilePackage:" << reason;
    if (m_fileInputStream) {
        m_fileInputStream->close();
        m_fileInputStream.reset();
    }
    m_actualFileData.clear();
    m_actualFilePath.clear();
    if (m_messageDelegate)
        m_messageDelegate->outgoingFileCouldNotBeSent(path, reason);
}

void CommunicationOutputDelegate::sendNextFilePackage()
{
    if (!m_outputStream || (!m_fileInputStream && m_objectQueue.empty()) || !hasSpaceAvailable())
        return;
    if (!m_fileInputStream) {
        if (!std::holds_alternative<QString>(m_objectQueue.front()))
            return;
        const QString path = std::get<QString>(m_objectQueue.front());
        m_objectQueue.pop_front();
        auto file = std::make_unique<QFile>(path);
        const QFileInfo info(path);
        if (!info.isFile() || !file->open(QIODevice::ReadOnly)) {
            fileFailed(path, QStringLiteral("cannot open %1").arg(path));
            return;
        }
        // The length field has 32 bits; a larger file would arrive truncated.
        if (quint64(file->size()) >= SyncFraming::MaximumFileLength) {
            fileFailed(path, QStringLiteral("%1 is too large to send").arg(path));
            return;
        }
        m_fileInputStream = std::move(file);
        m_actualFilePath = path;
        // The length is fixed here and announced in the header. Bytes appended to the file later
        // are not sent, as the peer counts exactly this many.
        m_fileDataLength = quint32(m_fileInputStream->size());
        unsigned char header[SyncFraming::HeaderSize];
        header[0] = SyncFraming::KindFile;
        createLittleEndianCharArrayFromUINT32(header + 1, m_fileDataLength);
        m_actualFileData = QByteArray(reinterpret_cast<const char*>(header), SyncFraming::HeaderSize);
        // The first package shares its unit with the header. Taking 1000 for UnitSize and 5 for
        // HeaderSize as an illustration, a file of 2500 bytes leaves as 1000 (5 + 995), 1000 and
        // 505 bytes. An empty file is just the header.
        const qint64 firstPart = qMin<qint64>(SyncFraming::UnitSize - SyncFraming::HeaderSize, m_fileDataLength);
        m_actualFileData += m_fileInputStream->read(firstPart);
        m_sizeOfWrittenFileBytes = 0;
        // Nothing of this item has reached the device yet, so dropping the file keeps the framing
        // intact.
        if (m_actualFileData.size() != SyncFraming::HeaderSize + firstPart) {
            // A file that shrank under us would break the framing for every later item.
            fileFailed(path, QStringLiteral("cannot read %1").arg(path));
            return;
        }
    } else if (m_actualFileData.isEmpty()) {
        // The written count includes the header, hence its size is added to the file length. A
        // package that was only partly accepted skips this branch, and its rest is written first.
        const qint64 remaining = qint64(m_fileDataLength) + SyncFraming::HeaderSize - qint64(m_sizeOfWrittenFileBytes);
        m_actualFileData = m_fileInputStream->read(qMin<qint64>(SyncFraming::UnitSize, remaining));
        if (m_actualFileData.size() != qMin<qint64>(SyncFraming::UnitSize, remaining)) {
            // The header is out already; the peer would read the next item as file bytes.
            const QString path = m_actualFilePath;
            fileFailed(path, QStringLiteral("cannot read %1").arg(path));
            if (m_messageDelegate)
                m_messageDelegate->stopSyncModeWithError(
                    SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_UNKNOWN_COMMUNICATION")));
            return;
        }
    }
    const qint64 written = m_outputStream->write(m_actualFileData);
    if (written < 0)
        return;
    m_sizeOfWrittenFileBytes += quint64(written);
    QPointer<CommunicationOutputDelegate> self(this);
    const quint64 total = quint64(m_fileDataLength) + SyncFraming::HeaderSize;
    if (m_messageDelegate)
        m_messageDelegate->outgoingFileIsStillInProgress(float(double(m_sizeOfWrittenFileBytes) / double(total)));
    if (!self)
        return;
    if (written < m_actualFileData.size()) {
        m_actualFileData.remove(0, written);
        return;
    }
    m_actualFileData.clear();
    // The last package has already reported total / total, which is 1. The second 1.0 comes after
    // the input file is closed and its path cleared.
    if (m_sizeOfWrittenFileBytes == total) {
        m_fileInputStream->close();
        m_fileInputStream.reset();
        m_actualFilePath.clear();
        if (m_messageDelegate)
            m_messageDelegate->outgoingFileIsStillInProgress(1.0f);
    }
}
