/*
 * Defines the key and domain strings and the two texts an Error can give. The description has no
 * field of its own: it lives in user info and is looked up at each call, so a value set there
 * later takes effect.
 */
#include "Error.h"

const QString Error::LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString Error::UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
const QString Error::FilePathKey = QStringLiteral("NSFilePath");
const QString Error::PlatformDomain = QStringLiteral("GenorraPlatform");
const QString Error::CocoaDomain = QStringLiteral("NSCocoaErrorDomain");
const QString Error::PosixDomain = QStringLiteral("NSPOSIXErrorDomain");

Error::Error(QString domain, qint64 code, QString localizedDescription, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
    // An empty description leaves one already present in `userInfo` standing; a given one replaces
    // it.
    if (!localizedDescription.isEmpty())
        m_userInfo.insert(LocalizedDescriptionKey, localizedDescription);
}

QString Error::localizedDescription() const
{
    const QString text = m_userInfo.value(LocalizedDescriptionKey).toString();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString Error::toString() const
{
    // The description goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1 %2: %3").arg(m_domain).arg(m_code).arg(localizedDescription());
}
