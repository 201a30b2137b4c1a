#include "sync/CommunicationInputDelegate.h"

#include "sync/CommunicationMessageDelegate.h"
#include "sync/SyncFraming.h"

#include "VTDevice.h"
#include "plist/KeyedUnarchiver.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QFileInfo>

CommunicationInputDelegate::CommunicationInputDelegate(QObject* parent) : QObject(parent)
{
    m_freeSpace = [](const QString& path) {
        return VTDevice::getFreeSpaceForVolumeWithPath(QFileInfo(path).absolutePath());
    };
}

CommunicationInputDelegate::~CommunicationInputDelegate()
{
    if (m_fileOutputStream)
        m_fileOutputStream->close();
}

bool CommunicationInputDelegate::detached() const
{
    return m_failed || !m_messageDelegate;
}

void CommunicationInputDelegate::resetToBetweenItems()
{
    m_messageReadedBytes = 0;
    m_messageLength = 0;
    m_readProtocol = -1;
    m_inputData.clear();
    m_lengthNumBuffer.clear();
}

namespace {

// Strangers can open connection after connection with the same fault: the log says so once a minute.
void logProtocolError(const char* reason)
{
    struct Seen
    {
        QElapsedTimer since;
        int more = 0;
    };
    static QHash<QByteArray, Seen> seen;
    Seen& entry = seen[QByteArray(reason)];
    if (entry.since.isValid() && entry.since.elapsed() < 60000) {
        ++entry.more;
        return;
    }
    if (entry.more > 0)
        qWarning().noquote() << "Sync connection closed:" << reason << QStringLiteral("(%1 more since the last report)").arg(entry.more);
    else
        qWarning().noquote() << "Sync connection closed:" << reason;
    entry.since.start();
    entry.more = 0;
}

} // namespace

void CommunicationInputDelegate::protocolError(const char* reason)
{
    logProtocolError(reason);
    if (m_fileOutputStream) {
        m_fileOutputStream->close();
        m_fileOutputStream.reset();
    }
    resetToBetweenItems();
    m_failed = true;
    if (m_messageDelegate)
        m_messageDelegate->closeConnection();
}

void CommunicationInputDelegate::readBytesFromStream(QIODevice* stream)
{
    if (!stream)
        return;
    QPointer<CommunicationInputDelegate> self(this);
    char buffer[buffer_length];
    while (self && !detached() && stream->bytesAvailable() > 0) {
        const qint64 n = stream->read(buffer, buffer_length);
        if (n <= 0)
            return;
        readBytes(buffer, n);
    }
}

void CommunicationInputDelegate::readBytes(const char* buffer, qint64 count)
{
    QPointer<CommunicationInputDelegate> self(this);
    qint64 start = 0;
    while (self && !detached() && start < count) {
        if (m_readProtocol == -1 && m_messageReadedBytes == 0) {
            const auto kind = static_cast<unsigned char>(buffer[start]);
            if (kind == SyncFraming::KindMessage)
                m_readProtocol = 1;
            else if (kind == SyncFraming::KindFile)
                m_readProtocol = 2;
            else {
                // Silently dropping the rest would leave both sides waiting; an unknown kind means
                // the stream is out of step.
                protocolError("unknown item kind");
                return;
            }
        }
        const qint64 leftover = m_readProtocol == 1 ? readDictonaryData(buffer, count, start)
                                                    : readFileData(buffer, count, start);
        if (leftover < 0 || !self)
            return;
        if (leftover == 0)
            return;
        start = count - leftover;
    }
}

qint64 CommunicationInputDelegate::readDictonaryData(const char* buffer, qint64 count, qint64 start)
{
    qint64 i = start;
    while (i < count && m_messageReadedBytes < quint64(SyncFraming::HeaderSize)) {
        const char byte = buffer[i++];
        if (m_messageReadedBytes > 0)
            m_lengthNumBuffer.append(byte);
        ++m_messageReadedBytes;
        if (m_messageReadedBytes == quint64(SyncFraming::HeaderSize)) {
            m_messageLength = uint32FromLittleEndianData(reinterpret_cast<const unsigned char*>(m_lengthNumBuffer.constData()));
            if (m_messageLength == 0 || m_messageLength > m_maximumMessageLength) {
                protocolError(m_messageLength == 0 ? "empty message" : "message too large");
                return -1;
            }
            m_inputData.reserve(qsizetype(qMin<quint64>(m_messageLength, 64u << 10)));
        }
    }
    if (m_messageReadedBytes < quint64(SyncFraming::HeaderSize))
        return 0;
    const quint64 itemEnd = m_messageLength + SyncFraming::HeaderSize;
    const qint64 take = qint64(qMin<quint64>(itemEnd - m_messageReadedBytes, quint64(count - i)));
    m_inputData.append(buffer + i, take);
    m_messageReadedBytes += quint64(take);
    i += take;
    if (m_messageReadedBytes < itemEnd)
        return 0;

    const QByteArray payload = m_inputData;
    resetToBetweenItems();
    Error error;
    const std::optional<QVariant> root =
        KeyedUnarchiver::unarchiveObjectWithData(payload, SyncFraming::allowedMessageClasses(), &error);
    if (!root || root->typeId() != QMetaType::QVariantMap
        || root->toMap().value(QStringLiteral("type")).typeId() != QMetaType::QString) {
        protocolError(root ? "message without a type" : "undecodable message");
        return -1;
    }
    const qint64 leftover = count - i;
    if (m_messageDelegate)
        m_messageDelegate->handleIncomingMessage(root->toMap());
    return leftover;
}

qint64 CommunicationInputDelegate::readFileData(const char* buffer, qint64 count, qint64 start)
{
    QPointer<CommunicationInputDelegate> self(this);
    qint64 i = start;
    if (m_messageReadedBytes == 0) {
        if (m_filePathForReceivedFiles.isEmpty()) {
            protocolError("no path for received files");
            return -1;
        }
    }
    while (i < count && m_messageReadedBytes < quint64(SyncFraming::HeaderSize)) {
        const char byte = buffer[i++];
        if (m_messageReadedBytes > 0)
            m_lengthNumBuffer.append(byte);
        ++m_messageReadedBytes;
        if (m_messageReadedBytes == quint64(SyncFraming::HeaderSize)) {
            m_messageLength = uint32FromLittleEndianData(reinterpret_cast<const unsigned char*>(m_lengthNumBuffer.constData()));
            // A peer cannot fill the disk: refuse a file larger than the room left for it.
            if (m_messageLength > 0 && m_freeSpace && m_messageLength > m_freeSpace(m_filePathForReceivedFiles)) {
                protocolError("incoming file larger than the free space");
                return -1;
            }
            m_fileOutputStream = std::make_unique<QFile>(m_filePathForReceivedFiles);
            if (!m_fileOutputStream->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qWarning() << "Error: Can't create output file";
                protocolError("cannot create the received file");
                return -1;
            }
        }
        // Progress counts the header, but only once the length is known.
        if (m_messageDelegate && m_messageReadedBytes == quint64(SyncFraming::HeaderSize)
            && m_messageReadedBytes < quint64(SyncFraming::HeaderSize) + m_messageLength)
            m_messageDelegate->incomingFileIsStillInProgress(
                float(double(m_messageReadedBytes) / double(m_messageLength + SyncFraming::HeaderSize)));
        if (!self || detached())
            return -1;
    }
    if (m_messageReadedBytes < quint64(SyncFraming::HeaderSize))
        return 0;
    const quint64 itemEnd = m_messageLength + SyncFraming::HeaderSize;
    const qint64 take = qint64(qMin<quint64>(itemEnd - m_messageReadedBytes, quint64(count - i)));
    if (take > 0) {
        if (m_fileOutputStream->write(buffer + i, take) != take) {
            qWarning() << "Can't write all Bytes to file";
            protocolError("cannot write the received file");
            return -1;
        }
        m_messageReadedBytes += quint64(take);
        i += take;
    }
    if (m_messageReadedBytes < itemEnd) {
        if (m_messageDelegate)
            m_messageDelegate->incomingFileIsStillInProgress(float(double(m_messageReadedBytes) / double(itemEnd)));
        return (!self || detached()) ? -1 : 0;
    }
    const bool flushed = m_fileOutputStream->flush();
    m_fileOutputStream->close();
    m_fileOutputStream.reset();
    if (!flushed) {
        protocolError("cannot write the received file");
        return -1;
    }
    const qint64 leftover = count - i;
    resetToBetweenItems();
    if (m_messageDelegate)
        m_messageDelegate->handleIncomingFile(m_filePathForReceivedFiles);
    if (!self || detached())
        return -1;
    m_messageDelegate->incomingFileIsStillInProgress(1.0f);
    if (!self || detached())
        return -1;
    return leftover;
}
