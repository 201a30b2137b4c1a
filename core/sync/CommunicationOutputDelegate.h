#pragma once

#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <deque>
#include <memory>
#include <variant>

class CommunicationMessageDelegate;

// Writes the items of one direction of a sync connection: queued messages and files leave strictly in
// queue order, never interleaved, as framed items. "Space available" means the device holds less than
// one writing unit of unsent bytes; every bytesWritten of the device continues the work.
class CommunicationOutputDelegate : public QObject
{
    Q_OBJECT
public:
    // The device is not owned; it must outlive the writer or be detached with setOutputDevice(nullptr).
    explicit CommunicationOutputDelegate(QIODevice* outputStream, QObject* parent = nullptr);
    ~CommunicationOutputDelegate() override;

    void sendDict(const QVariantMap& dict);
    // Synchronous: keeps writing on this thread (waiting on the device where it can) until this very
    // message is written or `timeOut` seconds have passed; the message may stay queued after that.
    void sendDict(const QVariantMap& dict, bool synchronous, double timeOut);
    void sendFile(const QString& path);

    void tryToSendNextObject();
    void tryToSendNextDict();
    void sendNextFilePackage();

    void setMessageDelegate(CommunicationMessageDelegate* delegate) { m_messageDelegate = delegate; }
    [[nodiscard]] CommunicationMessageDelegate* messageDelegate() const { return m_messageDelegate; }
    void setOutputDevice(QIODevice* device);
    [[nodiscard]] QIODevice* outputStream() const { return m_outputStream; }

    // Nothing queued, nothing half written and nothing left in the device's own buffer.
    [[nodiscard]] bool isIdle() const;
    [[nodiscard]] qsizetype queuedItemCount() const { return qsizetype(m_objectQueue.size()); }

Q_SIGNALS:
    // Every queued item is written and the device's buffer is empty.
    void allItemsWritten();

private:
    struct QueuedMessage
    {
        QVariantMap dict;
        quint64 serial = 0;
    };
    using QueuedItem = std::variant<QueuedMessage, QString>;

    [[nodiscard]] bool hasSpaceAvailable() const;
    void deviceBytesWritten();
    void fileFailed(const QString& path, const QString& reason);
    void checkIdle();

    std::deque<QueuedItem> m_objectQueue;
    QPointer<QIODevice> m_outputStream;
    QByteArray m_actualMessageData;
    bool m_messageInProgress = false;
    quint64 m_actualMessageSerial = 0;
    quint64 m_lastSendMessageSerial = 0;
    quint64 m_nextSerial = 1;
    std::unique_ptr<QFile> m_fileInputStream;
    QByteArray m_actualFileData;
    QString m_actualFilePath;
    quint32 m_fileDataLength = 0;
    quint64 m_sizeOfWrittenFileBytes = 0;
    CommunicationMessageDelegate* m_messageDelegate = nullptr; // not owned; the sync service
    bool m_inScheduler = false;
};
