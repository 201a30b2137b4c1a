#pragma once

#include <QString>
#include <QVariantMap>

// A failure as the rest of the system reports it: a string domain, a code, a text for the user
// and any further facts in user info.
class Error
{
public:
    Error() = default;
    Error(QString domain, qint64 code, QString localizedDescription = {}, QVariantMap userInfo = {});

    [[nodiscard]] const QString& domain() const { return m_domain; }
    [[nodiscard]] qint64 code() const { return m_code; }
    [[nodiscard]] QString localizedDescription() const;
    [[nodiscard]] const QVariantMap& userInfo() const { return m_userInfo; }
    [[nodiscard]] bool isNull() const { return m_domain.isEmpty() && m_code == 0; }

    void setUserInfoValue(const QString& key, const QVariant& value) { m_userInfo.insert(key, value); }

    // A one-line form for logs: "domain code: description".
    [[nodiscard]] QString toString() const;

    friend bool operator==(const Error& a, const Error& b)
    {
        return a.m_domain == b.m_domain && a.m_code == b.m_code;
    }

    // User-info keys.
    static const QString LocalizedDescriptionKey;
    static const QString UnderlyingErrorKey;
    static const QString FilePathKey;

    // Domains used across the platform layer (the platform's own names, which peers and stored files carry).
    static const QString PlatformDomain;   // "GenorraPlatform"
    static const QString CocoaDomain;      // store and file errors (259 = damaged file)
    static const QString PosixDomain;

    enum CocoaCode : qint64 {
        FileNoSuchFile = 4,
        FileReadUnknown = 256,
        FileReadCorruptFile = 259,
        FileWriteUnknown = 512,
        FileWriteNoPermission = 513,
        PropertyListReadCorrupt = 3840,
        CoderReadCorrupt = 4864,
        CoderValueNotFound = 4865,
        ValidationMultipleErrors = 1560,
        ValidationMissingMandatoryProperty = 1570,
        ValidationRelationshipDeniedDelete = 1600,
        PersistentStoreIncompatibleVersionHash = 134100,
        PersistentStoreSave = 134030,
        PersistentStoreOpen = 134080,
    };

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
};

// Sets *out to e when out is given; returns false so callers can `return fail(error, ...)`.
inline bool setError(Error* out, const Error& e)
{
    if (out)
        *out = e;
    return false;
}
