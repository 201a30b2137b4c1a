#include "VTDownloader.h"

#include "VTAutoUpdate.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUuid>

#include <sys/stat.h>

const QString VTDownloader::StatusCodeDomain = QStringLiteral("StatusCode");

VTDownloader::VTDownloader(const QString& downloadURL, QObject* parent)
    : QObject(parent), m_path(downloadURL), m_network(new QNetworkAccessManager(this))
{
    const QString folder = downloadFolder();
    if (!folder.isEmpty())
        m_tempFilePath = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    // Redirects are followed only to addresses we would fetch in the first place.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

VTDownloader::~VTDownloader()
{
    if (m_reply)
        cancelDownload();
}

QString VTDownloader::downloadFolder()
{
    const QString base = Paths::privateTemporaryFolder();
    if (base.isEmpty())
        return {};
    const QString folder = base + QStringLiteral("/updates");
    if (!QDir().mkpath(folder))
        return {};
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString VTDownloader::suggestedFileNameFor(const QByteArray& contentDisposition, const QUrl& url)
{
    static const QRegularExpression filename(QStringLiteral("filename\\s*=\\s*\"?([^\";]+)\"?"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString name;
    const auto match = filename.match(QString::fromUtf8(contentDisposition));
    if (match.hasMatch())
        name = match.captured(1).trimmed();
    if (name.isEmpty())
        name = url.fileName();
    // The server's name is data: one component inside our folder, never a path.
    name = Paths::safeFileName(name);
    return name.isEmpty() ? QStringLiteral("update.tar") : name;
}

void VTDownloader::startDownload()
{
    if (m_reply)
        return;
    m_ended = false;
    m_responseSeen = false;
    const QUrl url = QUrl::fromUserInput(m_path);
    if (m_tempFilePath.isEmpty() || !VTAutoUpdate::isAcceptableURL(url)) {
        fail(Error(Error::PlatformDomain, 1, tr("The update address cannot be used.")));
        return;
    }
    m_fileHandle.setFileName(m_tempFilePath);
    if (!m_fileHandle.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly)) {
        fail(Error(Error::PosixDomain, 1, m_fileHandle.errorString()));
        return;
    }
    m_bytesRead = 0;
    m_expectedLength = -1;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(m_timeoutMs);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::redirected, m_reply, [reply = m_reply.data()](const QUrl& target) {
        if (VTAutoUpdate::isAcceptableURL(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &VTDownloader::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &VTDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &VTDownloader::onFinished);
}

void VTDownloader::onMetaDataChanged()
{
    if (!m_reply || m_responseSeen)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (status >= 300 && status < 400))
        return; // not yet the final response
    m_responseSeen = true;
    if (status != 200) {
        fail(Error(StatusCodeDomain, status, tr("The server answered with status %1.").arg(status)));
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_expectedLength = length.isValid() ? length.toDouble() : -1;
    m_suggestedFileName = suggestedFileNameFor(m_reply->rawHeader("Content-Disposition"), m_reply->url());
    if (m_expectedLength > double(MaximumSize)) {
        fail(Error(StatusCodeDomain, 413, tr("The update is too large.")));
        return;
    }
    if (m_delegate)
        m_delegate->expectedFileSizeReceived(m_expectedLength);
}

void VTDownloader::onReadyRead()
{
    if (!m_reply)
        return;
    if (!m_responseSeen)
        onMetaDataChanged();
    if (!m_reply || !m_responseSeen)
        return;
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    if (m_fileHandle.write(data) != data.size()) {
        fail(Error(Error::PosixDomain, 1, m_fileHandle.errorString()));
        return;
    }
    m_bytesRead += double(data.size());
    if (m_bytesRead > double(MaximumSize)) {
        fail(Error(StatusCodeDomain, 413, tr("The update is too large.")));
        return;
    }
    // Without a length the fraction stays negative and the window shows a busy bar.
    if (m_delegate)
        m_delegate->takeProgress(m_bytesRead / m_expectedLength);
}

void VTDownloader::onFinished()
{
    if (!m_reply || m_ended)
        return;
    QNetworkReply* reply = m_reply;
    if (reply->error() == QNetworkReply::NoError || !m_responseSeen)
        onReadyRead();
    if (m_ended || !m_reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(Error(Error::PlatformDomain, int(reply->error()), reply->errorString()));
        return;
    }
    if (!m_responseSeen) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        fail(Error(StatusCodeDomain, status, tr("The server answered with status %1.").arg(status)));
        return;
    }
    if (m_expectedLength >= 0 && m_bytesRead != m_expectedLength) {
        fail(Error(Error::PlatformDomain, 2, tr("The download ended early.")));
        return;
    }
    const bool flushed = m_fileHandle.flush();
    closeConnection();
    const QString target = downloadFolder() + QLatin1Char('/') + m_suggestedFileName;
    if (!flushed || !Paths::isInside(target, downloadFolder())) {
        QFile::remove(m_tempFilePath);
        fail(Error(Error::PosixDomain, 1, tr("The update could not be stored.")));
        return;
    }
    // A file of the same name from an earlier run gives way.
    QFile::remove(target);
    if (!QFile::rename(m_tempFilePath, target)) {
        QFile::remove(m_tempFilePath);
        fail(Error(Error::PosixDomain, 1, tr("The update could not be stored.")));
        return;
    }
    m_ended = true;
    if (m_delegate)
        m_delegate->downloadDone(target);
}

void VTDownloader::fail(const Error& error)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        // An error status arrives while the reply is reporting its own error: let it finish first.
        QMetaObject::invokeMethod(reply, [reply] {
            if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
                reply->abort();
            reply->deleteLater();
        }, Qt::QueuedConnection);
    }
    closeConnection();
    // Nothing half-written stays behind.
    if (!m_tempFilePath.isEmpty())
        QFile::remove(m_tempFilePath);
    if (m_delegate)
        m_delegate->downloadFailed(error);
}

void VTDownloader::closeConnection()
{
    if (m_fileHandle.isOpen())
        m_fileHandle.close();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void VTDownloader::cancelDownload()
{
    m_ended = true;
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    closeConnection();
    if (!m_tempFilePath.isEmpty())
        QFile::remove(m_tempFilePath);
}

#include "moc_VTDownloader.cpp"
