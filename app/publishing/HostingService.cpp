#include "publishing/HostingService.h"

#include "foundation/UserDefaults.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QLoggingCategory>
#include <QNetworkReply>

Q_LOGGING_CATEGORY(lcHosting, "genorra.publishing.hosting")

namespace HostingService {

QString baseAddress()
{
    QString base = UserDefaults::standardUserDefaults().stringForKey(BaseAddressKey).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

bool isAcceptableBase(const QString& base)
{
    const QUrl url(base);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1"));
}

QUrl commandURL(const QString& base, const QString& command, const Parameters& parameters)
{
    if (!isAcceptableBase(base))
        return {};
    QByteArray encoded = QUrl(base).toEncoded();
    while (encoded.endsWith('/'))
        encoded.chop(1);
    encoded += '/' + QUrl::toPercentEncoding(command);
    char separator = '?';
    for (const auto& [key, value] : parameters) {
        // Everything but the unreserved characters: "&", "=", "+", "#", "?" and "/" cannot end a value.
        encoded += separator + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        separator = '&';
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

qint64 numberFromReply(const QByteArray& reply)
{
    const QByteArray text = reply.trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+'))
        ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    bool ok = false;
    const qint64 value = text.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

QString publicAddress(const QString& base, const QString& login, const QString& tree)
{
    return base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(login)) + QLatin1Char('/')
           + QString::fromLatin1(QUrl::toPercentEncoding(tree)) + QStringLiteral("/index.html");
}

namespace {

// One value per line: a line break inside it must not make a line of its own.
QByteArray line(const QString& text)
{
    QString value = text;
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value.toUtf8() + '\r';
}

QString dateText(const QDateTime& date)
{
    return date.isValid() ? date.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

QByteArray personInformation(ManagedObjectContext* context, bool hideLivingPersons)
{
    QByteArray text;
    if (!context)
        return text;
    for (ManagedObject* object : context->executeFetchRequest(FetchRequest(QStringLiteral("Person")))) {
        auto* person = dynamic_cast<Person*>(object);
        if (!person || person->firstName().isEmpty() || person->lastName().isEmpty() || person->birthDate().isEmpty())
            continue;
        if (hideLivingPersons && person->isLiving())
            continue;
        text += line(person->firstName());
        text += line(person->lastName());
        if (!person->birthPlace().isEmpty())
            text += line(QStringLiteral("birthPlace=") + person->birthPlace());
        if (!person->deathPlace().isEmpty())
            text += line(QStringLiteral("deathPlace=") + person->deathPlace());
        if (const QString birth = dateText(person->birthDateAsDate()); !birth.isEmpty())
            text += line(QStringLiteral("birthDate=") + birth);
        if (const QString death = dateText(person->deathDateAsDate()); !death.isEmpty())
            text += line(QStringLiteral("deathDate=") + death);
        text += '\r';
    }
    return text;
}

} // namespace HostingService

HostingServiceConnection::HostingServiceConnection(QObject* parent) : QObject(parent)
{
}

HostingServiceConnection::~HostingServiceConnection()
{
    cancel();
}

bool HostingServiceConnection::send(const QString& command, const QUrl& url, Completion completion, int timeoutMs,
                                    const QByteArray& body)
{
    if (m_reply || !url.isValid())
        return false;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    qCInfo(lcHosting).noquote() << "command" << command; // never the query: it holds the password
    m_reply = m_manager.post(request, body);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, command, completion] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool succeeded = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        // Not 2xx: the body is not read, so an error page never counts as an answer.
        const QByteArray data = succeeded ? reply->readAll() : QByteArray();
        if (!succeeded)
            qCWarning(lcHosting).noquote() << "command" << command << "failed with status" << status;
        reply->deleteLater();
        m_reply = nullptr;
        Q_EMIT runningChanged(false);
        if (completion)
            completion(succeeded, data);
    });
    Q_EMIT runningChanged(true);
    return true;
}

void HostingServiceConnection::cancel()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    Q_EMIT runningChanged(false);
}
