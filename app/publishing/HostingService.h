#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class ManagedObjectContext;
class QNetworkReply;

// The hosting service's conventions: commands are POSTs to "<base>/<command>?<query>", every value
// percent-encoded as a query component; replies are numbers, the site list a property list. The
// account goes with every command, so the logs name the command only.
namespace HostingService {

inline const QString BaseAddressKey = QStringLiteral("hostingServiceAddress"); // setting, no default
inline const QString UploadTimeoutKey = QStringLiteral("hostingServiceUploadTimeout"); // seconds, 300
constexpr int CommandTimeoutMs = 60 * 1000;
constexpr int DeleteTreeTimeoutMs = 12000 * 1000;

using Parameters = QList<QPair<QString, QString>>;

// The setting, without a trailing "/".
[[nodiscard]] QString baseAddress();
// HTTPS, or plain HTTP to the loopback address (tests).
[[nodiscard]] bool isAcceptableBase(const QString& base);
// Invalid when the base is not acceptable.
[[nodiscard]] QUrl commandURL(const QString& base, const QString& command, const Parameters& parameters);
// Leading blanks skipped; text that does not start with a number is 0.
[[nodiscard]] qint64 numberFromReply(const QByteArray& reply);
// "<base>/<login>/<tree>/index.html", each segment encoded as UTF-8.
[[nodiscard]] QString publicAddress(const QString& base, const QString& login, const QString& tree);

// The short person index sent after the site: per person with first name, last name and birth date
// text, lines ending in CR; dates as "yyyy-MM-dd".
[[nodiscard]] QByteArray personInformation(ManagedObjectContext* context, bool hideLivingPersons);

} // namespace HostingService

// One command at a time, answered on the main thread. A reply whose status is not 2xx, a network
// error or a time-out is a failure.
class HostingServiceConnection : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool succeeded, const QByteArray& reply)>;

    explicit HostingServiceConnection(QObject* parent = nullptr);
    ~HostingServiceConnection() override;

    // False (and nothing sent) for an invalid address or while a command runs.
    bool send(const QString& command, const QUrl& url, Completion completion, int timeoutMs = HostingService::CommandTimeoutMs,
              const QByteArray& body = {});
    void cancel();
    [[nodiscard]] bool isRunning() const { return m_reply != nullptr; }

    // Why the last command failed: no way to the service (no network, name not found, time-out), or
    // the service refused or answered with an error. None while it succeeded.
    enum class Failure { None, Network, Service };
    [[nodiscard]] Failure lastFailure() const { return m_lastFailure; }
    [[nodiscard]] static Failure failureFor(QNetworkReply::NetworkError error, int status);

Q_SIGNALS:
    void runningChanged(bool running);

private:
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    Failure m_lastFailure = Failure::None;
};
