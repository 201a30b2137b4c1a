/*
 * Builds the addresses and the person index for the hosting service and sends its commands over
 * HTTP. A caller takes baseAddress(), turns it into a command address with commandURL() and hands
 * that to HostingServiceConnection::send(); an unacceptable base yields an invalid address, which
 * send() refuses. The connection holds at most one reply at a time, and m_reply doubles as its
 * running flag. Answers arrive through the completion, with lastFailure() already set, and numeric
 * ones can be read with numberFromReply().
 */
#include "publishing/HostingService.h"

#include "foundation/UserDefaults.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QLoggingCategory>
#include <QNetworkReply>

#include <algorithm>
#include <cstdio>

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

// Reads an optional sign and the digits after it and ignores the rest: "42 ok" gives 42 and "-1"
// gives -1. A lone sign, other text or a number too large for 64 bits gives 0, so a caller cannot
// tell these from a real 0.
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

// Appends "<prefix><value>" and its line end. A line break inside the value must not make a line of
// its own.
void appendLine(QByteArray& out, const char* prefix, const QString& value)
{
    out += prefix;
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
        QString flat = value;
        // The pair goes first, so that a CR LF becomes one space and not two: "a\r\nb" turns into
        // "a b".
        flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
        flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += flat.toUtf8();
    } else {
        out += value.toUtf8();
    }
    out += '\r';
}

// "yyyy-MM-dd"; nothing for no date.
void appendDateLine(QByteArray& out, const char* prefix, const QDateTime& date)
{
    if (!date.isValid())
        return;
    const QDate day = date.date();
    const int year = day.year();
    // Within these years the text is exactly ten characters, which with the terminating zero fills
    // the eleven bytes of the buffer; 7 March 1850 gives "1850-03-07". Other years take the slower
    // route through QDate.
    if (year < 1 || year > 9999) {
        appendLine(out, prefix, day.toString(QStringLiteral("yyyy-MM-dd")));
        return;
    }
    // Formatting through the calendar and locale costs more than the rest of the line.
    char digits[11];
    std::snprintf(digits, sizeof digits, "%04d-%02d-%02d", year, day.month(), day.day());
    out += prefix;
    out += digits;
    out += '\r';
}

} // namespace

// Writes one block per person, for example
// "Anna\rBerg\rbirthPlace=Oslo\rbirthDate=1850-03-07\r\r". The place and date lines are left out
// when there is nothing to write. A null context gives an empty result.
QByteArray personInformation(ManagedObjectContext* context, bool hideLivingPersons)
{
    QByteArray text;
    if (!context)
        return text;
    // Persons, places and events come in one fetch each: walking each person's events would fault
    // them in a query per person.
    const auto fetchAll = [context](const QString& entity, PredicatePtr predicate = {}) {
        FetchRequest request(entity);
        request.setPredicate(std::move(predicate));
        QList<ManagedObject*> objects = context->executeFetchRequest(request);
        // Reading the values again costs as much as the first time: only when some are missing.
        if (std::any_of(objects.cbegin(), objects.cend(), [](const ManagedObject* o) { return o->isFault(); })) {
            request.setReturnsObjectsAsFaults(false);
            objects = context->executeFetchRequest(request);
        }
        return objects;
    };
    const QList<ManagedObject*> persons = fetchAll(QStringLiteral("Person"));
    (void)fetchAll(QStringLiteral("Place"));
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    // A person's first birth and death event, in stored order as the person's own list has them.
    QHash<const ManagedObject*, std::pair<const PersonEvent*, const PersonEvent*>> firstEvents;
    firstEvents.reserve(persons.size());
    const QString personKey = QStringLiteral("person");
    const QList<ManagedObject*> events = fetchAll(
        QStringLiteral("PersonEvent"),
        Predicate::predicateWithFormat(QStringLiteral("type IN %@"), {QVariant(QVariantList{birth, death})}));
    for (ManagedObject* object : events) {
        const auto* event = dynamic_cast<const PersonEvent*>(object);
        if (!event || event->isDeleted())
            continue;
        const int type = event->type();
        if (type != birth && type != death)
            continue;
        if (const ManagedObject* person = event->toOne(personKey)) {
            // The key is the object's address, so the lookup by person further down depends on the
            // event's person being the same object that the person fetch returned. Of several
            // births or deaths the first one fetched is kept.
            auto& first = firstEvents[person];
            auto& slot = type == birth ? first.first : first.second;
            if (!slot)
                slot = event;
        }
    }
    for (ManagedObject* object : persons) {
        auto* person = dynamic_cast<Person*>(object);
        if (!person)
            continue;
        const QString firstName = person->firstName();
        const QString lastName = person->lastName();
        // birthDate() is the text as entered. A person whose text yields no valid date still
        // passes here and merely gets no birthDate line.
        if (firstName.isEmpty() || lastName.isEmpty() || person->birthDate().isEmpty())
            continue;
        if (hideLivingPersons && person->isLiving())
            continue;
        const auto [born, died] = firstEvents.value(person);
        appendLine(text, "", firstName);
        appendLine(text, "", lastName);
        if (const QString place = born ? born->place() : QString(); !place.isEmpty())
            appendLine(text, "birthPlace=", place);
        if (const QString place = died ? died->place() : QString(); !place.isEmpty())
            appendLine(text, "deathPlace=", place);
        appendDateLine(text, "birthDate=", person->birthDateAsDate());
        appendDateLine(text, "deathDate=", person->deathDateAsDate());
        // An empty line ends the block. Names are not empty and the other lines carry a prefix, so
        // no line inside a block can be mistaken for it.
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

// Sorts a result into trouble reaching the service and a refusal by it. A reply without a network
// error still needs a 2xx status: 204 is None, while 302 or a missing status, read as 0, is
// Service.
HostingServiceConnection::Failure HostingServiceConnection::failureFor(QNetworkReply::NetworkError error, int status)
{
    switch (error) {
    case QNetworkReply::NoError:
        return status >= 200 && status <= 299 ? Failure::None : Failure::Service;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return Failure::Network;
    default:
        return Failure::Service;
    }
}

// When this returns false the completion is never called, so the caller has to deal with that case
// itself.
bool HostingServiceConnection::send(const QString& command, const QUrl& url, Completion completion, int timeoutMs,
                                    const QByteArray& body)
{
    if (m_reply || !url.isValid())
        return false;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // A redirect is followed only within the same scheme, host and port, so the account in the
    // query is not carried to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    qCInfo(lcHosting).noquote() << "command" << command; // never the query: it holds the password
    m_reply = m_manager.post(request, body);
    // The handler captures this plain pointer because m_reply is cleared while it runs.
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, command, completion] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool succeeded = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        // Not 2xx: the body is not read, so an error page never counts as an answer.
        const QByteArray data = succeeded ? reply->readAll() : QByteArray();
        if (!succeeded)
            qCWarning(lcHosting).noquote() << "command" << command << "failed with status" << status;
        // Set before the completion runs, so the completion can ask lastFailure() for the reason.
        m_lastFailure = failureFor(reply->error(), status);
        // The reply is the sender of the signal being handled, so it must not be deleted right
        // here.
        reply->deleteLater();
        // Cleared before the signal and the completion, so that either may already send the next
        // command.
        m_reply = nullptr;
        Q_EMIT runningChanged(false);
        if (completion)
            completion(succeeded, data);
    });
    Q_EMIT runningChanged(true);
    return true;
}

// Drops the running command without calling its completion; lastFailure() keeps its earlier value.
// With nothing running it does nothing and emits no signal.
void HostingServiceConnection::cancel()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    // abort() emits finished() at once. Without disconnecting first, the handler would run and
    // report a failure for a command the caller gave up.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    Q_EMIT runningChanged(false);
}
