#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QPointer>

#include "sync/SyncFraming.h"

#include <functional>
#include <memory>

class CommunicationMessageDelegate;

// Parses the incoming bytes of one direction of a sync connection into items, whatever way they are
// split over reads. Messages are decoded (only plain value classes) and handed on; files are written
// straight to the path for received files. Every length is checked before it is trusted: a message
// over the maximum length (16 MiB unless set lower), a file larger than the free space, an
// undecodable message, a message without a text "type", or an unknown kind byte closes the connection.
class CommunicationInputDelegate : public QObject
{
    Q_OBJECT
public:
    explicit CommunicationInputDelegate(QObject* parent = nullptr);
    ~CommunicationInputDelegate() override;

    // Reads what the device has, 4,096 bytes at a time, until it has no more.
    void readBytesFromStream(QIODevice* stream);
    // Parses `count` bytes as if they had been one read (tests and the fuzzer feed bytes this way).
    void readBytes(const char* bytes, qint64 count);

    void setFilePathForReceivedFiles(const QString& path) { m_filePathForReceivedFiles = path; }
    [[nodiscard]] QString filePathForReceivedFiles() const { return m_filePathForReceivedFiles; }
    void setMessageDelegate(CommunicationMessageDelegate* delegate) { m_messageDelegate = delegate; }
    [[nodiscard]] CommunicationMessageDelegate* messageDelegate() const { return m_messageDelegate; }

    // The longest message payload taken; a longer length field closes the connection at once.
    void setMaximumMessageLength(quint32 length) { m_maximumMessageLength = length; }
    [[nodiscard]] quint32 maximumMessageLength() const { return m_maximumMessageLength; }

    // Free bytes where received files go (tests replace it).
    void setFreeSpaceProvider(std::function<quint64(const QString& path)> provider) { m_freeSpace = std::move(provider); }

    // Between items and not failed.
    [[nodiscard]] bool isBetweenItems() const { return m_readProtocol == -1 && m_messageReadedBytes == 0; }

    static constexpr qint64 buffer_length = 4096;

private:
    // One item's bytes from `start`; returns the count of bytes after the item's end (0 when the
    // buffer ended inside it or exactly at its end). A negative result means the connection closed.
    qint64 readDictonaryData(const char* buffer, qint64 count, qint64 start);
    qint64 readFileData(const char* buffer, qint64 count, qint64 start);
    void protocolError(const char* reason);
    void resetToBetweenItems();
    [[nodiscard]] bool detached() const;

    QByteArray m_lengthNumBuffer;
    QByteArray m_inputData;
    quint64 m_messageReadedBytes = 0;
    quint64 m_messageLength = 0;
    qint32 m_readProtocol = -1;
    std::unique_ptr<QFile> m_fileOutputStream;
    QString m_filePathForReceivedFiles;
    CommunicationMessageDelegate* m_messageDelegate = nullptr; // not owned; the sync service
    std::function<quint64(const QString&)> m_freeSpace;
    bool m_failed = false;
    quint32 m_maximumMessageLength = SyncFraming::MaximumMessageLength;
};
