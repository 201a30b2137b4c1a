#pragma once

#include <QString>
#include <QVariantMap>

// What the reader and the writer of a sync connection report (the sync service answers them). Every
// call comes on the main thread. A receiver must not destroy the reporting reader or writer inside
// the call (deleteLater is fine): both check, after every call, whether they were detached.
class CommunicationMessageDelegate
{
public:
    virtual ~CommunicationMessageDelegate() = default;
    virtual void handleIncomingMessage(const QVariantMap& message) = 0;
    virtual void handleIncomingFile(const QString& path) = 0;
    virtual void incomingFileIsStillInProgress(float fraction) { Q_UNUSED(fraction) }
    virtual void outgoingFileIsStillInProgress(float fraction) { Q_UNUSED(fraction) }
    // A protocol error of the reader: the connection can no longer be trusted.
    virtual void closeConnection() = 0;
    virtual void stopSyncModeWithError(const QString& errorText) = 0;
    virtual void stopSyncModeWithoutError() = 0;
    // A queued file that could not be sent (missing, unreadable, too large); the next item follows.
    virtual void outgoingFileCouldNotBeSent(const QString& path, const QString& reason)
    {
        Q_UNUSED(path)
        Q_UNUSED(reason)
    }
};
