#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// Keeps one running copy of Genorra per user. The first copy listens on a local socket in the
// private temporary folder (mode 0700, the socket itself user-only); a later launch sends its
// arguments there and exits.
//
// A frame is a 4-byte big-endian length (1 to 65,536) followed by that many bytes: a JSON array of
// strings. Frames that break these rules close the connection and change nothing.
class ApplicationInstanceChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaximumFrameLength = 64 * 1024;

    // `socketPath` empty: "<private temporary folder>/instance".
    explicit ApplicationInstanceChannel(const QString& socketPath = {}, QObject* parent = nullptr);
    ~ApplicationInstanceChannel() override;

    [[nodiscard]] QString socketPath() const { return m_socketPath; }

    // Sends `arguments` to a running copy. False when none answers within `timeoutMs`.
    [[nodiscard]] bool forwardToRunningInstance(const QStringList& arguments, int timeoutMs = 2000) const;
    // Starts listening; a socket file that no copy answers on is stale and removed first.
    bool listen();
    [[nodiscard]] bool isListening() const;

    // Makes a launch's arguments meaningful elsewhere: file paths and "file:" URLs become absolute paths
    // (relative to `workingDirectory`); other URLs stay as typed.
    [[nodiscard]] static QStringList normalizedArguments(const QStringList& arguments, const QString& workingDirectory);
    [[nodiscard]] static QByteArray encodeFrame(const QStringList& arguments);

Q_SIGNALS:
    // A later launch's arguments (possibly none).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();
    void readFrom(QLocalSocket* socket);

    QString m_socketPath;
    QLocalServer* m_server = nullptr; // child
};
