#pragma once

#include "foundation/Error.h"

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Told about a download. Each callback answers whether it is handled.
class VTDownloaderDelegate
{
public:
    virtual ~VTDownloaderDelegate() = default;
    // The announced length in bytes; -1 when the server gives none.
    virtual bool expectedFileSizeReceived(double /*bytes*/) { return false; }
    // bytes read / expected length; negative while the length is unknown.
    virtual bool takeProgress(double /*fraction*/) { return false; }
    virtual bool downloadDone(const QString& /*path*/) { return false; }
    virtual bool downloadFailed(const Error& /*error*/) { return false; }
};

// Fetches one file into the private temporary folder. The finished file is named after the server's
// suggestion reduced to one path component; a failed or cancelled download leaves nothing behind.
class VTDownloader : public QObject
{
    Q_OBJECT
public:
    static const QString StatusCodeDomain; // "StatusCode"
    // Largest download accepted.
    static constexpr qint64 MaximumSize = qint64(2) * 1024 * 1024 * 1024;

    explicit VTDownloader(const QString& downloadURL, QObject* parent = nullptr);
    ~VTDownloader() override;

    void setDelegate(VTDownloaderDelegate* delegate) { m_delegate = delegate; }
    void startDownload();
    void cancelDownload();
    [[nodiscard]] bool isRunning() const { return m_reply != nullptr; }

    [[nodiscard]] QString tempFilePath() const { return m_tempFilePath; }
    [[nodiscard]] double expectedLength() const { return m_expectedLength; }
    [[nodiscard]] double bytesRead() const { return m_bytesRead; }
    [[nodiscard]] QString suggestedFileName() const { return m_suggestedFileName; }

    // The folder finished downloads go to (inside the private temporary folder).
    [[nodiscard]] static QString downloadFolder();
    // A file name from a Content-Disposition header, else from the address's last path segment.
    [[nodiscard]] static QString suggestedFileNameFor(const QByteArray& contentDisposition, const QUrl& url);

    void setTimeoutForTesting(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void fail(const Error& error);
    void closeConnection();

    QString m_path;
    QString m_tempFilePath;
    VTDownloaderDelegate* m_delegate = nullptr; // not owned
    QNetworkAccessManager* m_network = nullptr; // child
    QPointer<QNetworkReply> m_reply;
    QFile m_fileHandle;
    double m_expectedLength = -1;
    double m_bytesRead = 0;
    QString m_suggestedFileName;
    bool m_responseSeen = false;
    bool m_ended = false;
    int m_timeoutMs = 60000;
};
