/*
 * Sends the requests of the sign-in and of the contributor lookup and parses their replies. A
 * job's start() sends its request through a new connection; the reply comes back in
 * retrievedXMLDocument or retrievedString, which stores the result before it reports the end of
 * the job. The token jobs take addresses, key and secrets from the coordinator. The identity
 * properties must therefore be read before the request token is asked for, and that token and the
 * verifier be stored before the access token is.
 */
#include "familysearch/FamilySearchLoginJobs.h"

#include "familysearch/FamilySearchCoordinator.h"

#include <QUrl>
#include <QUuid>

// Subclasses differ only in the function they call and in the path to the property elements of the
// reply.
FamilySearchPropertiesJob::FamilySearchPropertiesJob(QObject* delegate, QString function, QString propertyPath)
    : BaseFamilySearchJob(delegate), m_function(std::move(function)), m_propertyPath(std::move(propertyPath))
{
}

void FamilySearchPropertiesJob::start()
{
    BaseFamilySearchJob::start();
    // Entries of an earlier run must not mix with the new reply, which is added to the map entry
    // by entry.
    m_properties.clear();
    newConnection()->retrieveFunction(m_function);
}

void FamilySearchPropertiesJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                     FamilySearchConnection*)
{
    // A reply without matching elements still completes, with an empty map. During a login the
    // coordinator then refuses the empty addresses.
    for (const XmlNode* property : document->nodesForPath(m_propertyPath))
        m_properties.insert(property->attribute(QStringLiteral("name")), property->stringValue().trimmed());
    completed();
}

FamilySearchQueryIdentityPropertiesJob::FamilySearchQueryIdentityPropertiesJob(QObject* delegate)
    : FamilySearchPropertiesJob(delegate, QStringLiteral("identity/v2/properties"),
                                QStringLiteral("identity/properties/property"))
{
}

FamilySearchQueryRestrictionsJob::FamilySearchQueryRestrictionsJob(QObject* delegate)
    : FamilySearchPropertiesJob(delegate, QStringLiteral("familytree/v2/properties"),
                                QStringLiteral("familytree/properties/property"))
{
}

// Reads a form-encoded reply: "oauth_token=ab&oauth_token_secret=c%2Bd" gives the token "ab" and
// the secret "c+d". Both must be present and non-empty, otherwise there is no result. The last of
// repeated keys wins.
std::optional<FamilySearchTokenReply> FamilySearchTokenJob::tokenReplyFromString(const QString& text)
{
    static const QString tokenPrefix = QStringLiteral("oauth_token=");
    static const QString secretPrefix = QStringLiteral("oauth_token_secret=");
    auto decode = [](QStringView value) {
        QByteArray bytes = value.toUtf8();
        bytes.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes)).trimmed();
    };
    std::optional<QString> token, secret;
    for (QStringView piece : QStringView(text).split(QLatin1Char('&'))) {
        piece = piece.trimmed();
        // The prefix includes the equals sign, so a piece starting with "oauth_token_secret=" does
        // not match here.
        if (piece.startsWith(tokenPrefix))
            token = decode(piece.mid(tokenPrefix.size()));
        else if (piece.startsWith(secretPrefix))
            secret = decode(piece.mid(secretPrefix.size()));
    }
    if (!token || !secret || token->isEmpty() || secret->isEmpty())
        return std::nullopt;
    return FamilySearchTokenReply{*token, *secret};
}

void FamilySearchTokenJob::send(const QString& url, const QVariantMap& parameters)
{
    m_parameters = parameters;
    newConnection()->retrieveFunction(url, parameters);
}

// Timestamp and nonce are fixed at construction, so the coordinator can later read the very values
// that were sent.
FamilySearchQueryRequestTokenJob::FamilySearchQueryRequestTokenJob(QObject* delegate, qint64 secondsSince1970)
    : FamilySearchTokenJob(delegate), m_oAuthTimestamp(QString::number(secondsSince1970)),
      m_oAuthRandomString(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

// The callback address sent here has to equal the one the coordinator later compares the browser's
// URL with.
void FamilySearchQueryRequestTokenJob::start()
{
    BaseFamilySearchJob::start();
    FamilySearchCoordinator* c = coordinator();
    if (!c) {
        failedWithError(std::nullopt);
        return;
    }
    // The signature is the encoded "&" of PLAINTEXT with no secrets yet.
    send(c->identityPropertiesDictionary().value(QStringLiteral("request.token.url")),
         {{QStringLiteral("oauth_consumer_key"), c->developerKey()},
          {QStringLiteral("oauth_nonce"), m_oAuthRandomString},
          {QStringLiteral("oauth_signature_method"), QStringLiteral("PLAINTEXT")},
          {QStringLiteral("oauth_signature"), QStringLiteral("&")},
          {QStringLiteral("oauth_timestamp"), m_oAuthTimestamp},
          {QStringLiteral("oauth_callback"), c->callbackURL()}});
}

void FamilySearchQueryRequestTokenJob::retrievedString(const QString& text, FamilySearchConnection*)
{
    const auto reply = tokenReplyFromString(text);
    if (!reply) {
        failedWithError(std::nullopt);
        return;
    }
    m_oAuthToken = reply->token;
    m_oAuthSecret = reply->secret;
    completed();
}

// The PLAINTEXT signature joins two secrets with "&". The first is left empty and the second is
// the request token's, so the secret "s1" is sent as "&s1". Nonce and timestamp are made anew for
// this request.
void FamilySearchQueryAccessTokenJob::start()
{
    BaseFamilySearchJob::start();
    m_session.reset();
    FamilySearchCoordinator* c = coordinator();
    if (!c) {
        failedWithError(std::nullopt);
        return;
    }
    send(c->identityPropertiesDictionary().value(QStringLiteral("access.token.url")),
         {{QStringLiteral("oauth_verifier"), c->oAuthVerifier()},
          {QStringLiteral("oauth_consumer_key"), c->developerKey()},
          {QStringLiteral("oauth_nonce"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
          {QStringLiteral("oauth_signature_method"), QStringLiteral("PLAINTEXT")},
          {QStringLiteral("oauth_signature"), QStringLiteral("&") + c->oAuthSecret()},
          {QStringLiteral("oauth_token"), c->oAuthToken()},
          {QStringLiteral("oauth_timestamp"), QString::number(c->currentDate().toSecsSinceEpoch())}});
}

void FamilySearchQueryAccessTokenJob::retrievedString(const QString& text, FamilySearchConnection*)
{
    m_session = tokenReplyFromString(text);
    // Completing only with a session matters, because the coordinator's completion handler
    // dereferences it without a test.
    if (!m_session) {
        failedWithError(std::nullopt);
        return;
    }
    completed();
}

// An empty contributor ID calls the function without one, as queryOwnContributorInformation does
// for the user's own record. Another ID is checked first because it becomes part of the request
// path; an invalid one fails without a request being sent.
void FamilySearchContributorReadJob::start()
{
    BaseFamilySearchJob::start();
    m_contributors.clear();
    const QString function = QStringLiteral("familytree/v2/contributor");
    if (m_contributorID.isEmpty()) {
        newConnection()->retrieveFunction(function);
    } else if (FamilySearchConnection::isValidID(m_contributorID)) {
        newConnection()->retrieveFunction(function + QLatin1Char('/') + m_contributorID);
    } else {
        failedWithError(Error(FamilySearchConnection::ErrorDomain, FamilySearchConnection::RequestRefusedError,
                              QStringLiteral("The request names an invalid record.")));
    }
}

void FamilySearchContributorReadJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                          FamilySearchConnection*)
{
    for (const XmlNode* node : document->nodesForPath(QStringLiteral("familytree/contributors/contributor"))) {
        // The id attribute is stored first, so a child element named "ID" would replace it. The
        // other children are added under their element names.
        QVariantMap contributor{{QStringLiteral("ID"), node->attribute(QStringLiteral("id"))}};
        for (const auto& child : node->children()) {
            if (!child->name().isEmpty())
                contributor.insert(child->name(), child->stringValue());
        }
        m_contributors.append(contributor);
    }
    completed();
}
