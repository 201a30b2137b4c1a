#pragma once

#include "familysearch/BaseFamilySearchJob.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

// Reads a properties document of the service: each "property" element's "name" -> its text; a later
// property of the same name wins.
class FamilySearchPropertiesJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    FamilySearchPropertiesJob(QObject* delegate, QString function, QString propertyPath);
    void start() override;
    [[nodiscard]] const QMap<QString, QString>& properties() const { return m_properties; }
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;

private:
    QString m_function;
    QString m_propertyPath;
    QMap<QString, QString> m_properties;
};

// GET "identity/v2/properties": where the login's token and sign-in pages are.
class FamilySearchQueryIdentityPropertiesJob : public FamilySearchPropertiesJob
{
    Q_OBJECT
public:
    explicit FamilySearchQueryIdentityPropertiesJob(QObject* delegate = nullptr);
    [[nodiscard]] const QMap<QString, QString>& identityPropertiesDictionary() const { return properties(); }
};

// GET "familytree/v2/properties": the family tree's limits ("person.max.ids" and so on).
class FamilySearchQueryRestrictionsJob : public FamilySearchPropertiesJob
{
    Q_OBJECT
public:
    explicit FamilySearchQueryRestrictionsJob(QObject* delegate = nullptr);
    [[nodiscard]] const QMap<QString, QString>& restrictionsDictionary() const { return properties(); }
};

// A token and its secret, read from a form-encoded token reply.
struct FamilySearchTokenReply
{
    QString token;
    QString secret;
};

// Both OAuth token requests: the parameters go out encoded like every value, the reply is text.
class FamilySearchTokenJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;
    // "oauth_token" and "oauth_token_secret" of a reply split at "&", values form-decoded; a later
    // piece of a kind replaces an earlier one. None unless both are there and not empty.
    [[nodiscard]] static std::optional<FamilySearchTokenReply> tokenReplyFromString(const QString& text);
    [[nodiscard]] bool wantsXMLDocuments() const override { return false; }
    // What the request carried, for the coordinator (never logged).
    [[nodiscard]] const QVariantMap& sentParameters() const { return m_parameters; }

protected:
    void send(const QString& url, const QVariantMap& parameters);
    QVariantMap m_parameters;
};

class FamilySearchQueryRequestTokenJob : public FamilySearchTokenJob
{
    Q_OBJECT
public:
    // Nonce and timestamp are made here, at creation.
    explicit FamilySearchQueryRequestTokenJob(QObject* delegate, qint64 secondsSince1970);
    void start() override;
    void retrievedString(const QString& text, FamilySearchConnection*) override;

    [[nodiscard]] const QString& oAuthToken() const { return m_oAuthToken; }
    [[nodiscard]] const QString& oAuthSecret() const { return m_oAuthSecret; }
    [[nodiscard]] const QString& oAuthTimestamp() const { return m_oAuthTimestamp; }
    [[nodiscard]] const QString& oAuthRandomString() const { return m_oAuthRandomString; }

private:
    QString m_oAuthToken;
    QString m_oAuthSecret;
    QString m_oAuthTimestamp;
    QString m_oAuthRandomString;
};

class FamilySearchQueryAccessTokenJob : public FamilySearchTokenJob
{
    Q_OBJECT
public:
    using FamilySearchTokenJob::FamilySearchTokenJob;
    void start() override;
    void retrievedString(const QString& text, FamilySearchConnection*) override;
    [[nodiscard]] const std::optional<FamilySearchTokenReply>& session() const { return m_session; }

private:
    std::optional<FamilySearchTokenReply> m_session;
};

// GET "familytree/v2/contributor" (the user's own records) or "familytree/v2/contributor/<id>".
class FamilySearchContributorReadJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;
    void setContributorIDToRead(const QString& contributorID) { m_contributorID = contributorID; }
    [[nodiscard]] const QList<QVariantMap>& contributorsArray() const { return m_contributors; }
    void start() override;
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;

private:
    QString m_contributorID;
    QList<QVariantMap> m_contributors;
};
