/*
 * Turns an object ID into its URI string and takes such a string apart again.
 */
#include "objectstore/ManagedObjectID.h"

#include "objectstore/EntityDescription.h"

#include <QRegularExpression>

QString ManagedObjectID::URIRepresentation() const
{
    if (isNull())
        return {};
    return QStringLiteral("x-gnr://%1/%2/p%3").arg(m_store, m_entity->name()).arg(m_pk);
}

bool ManagedObjectID::parseURI(const QString& uri, QString* storeIdentifier, QString* entityName, qint64* primaryKey)
{
    static const QRegularExpression re(
        QStringLiteral("^x-gnr://([0-9A-Fa-f-]{1,64})/([A-Za-z_][A-Za-z0-9_]*)/p([1-9][0-9]{0,18})$"));
    const auto m = re.match(uri);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    // Nineteen digits can exceed the qint64 range: 9999999999999999999 matches the pattern but
    // fails here, and the outputs stay untouched, as on a mismatch.
    const qint64 pk = m.captured(3).toLongLong(&ok);
    if (!ok || pk <= 0)
        return false;
    *storeIdentifier = m.captured(1);
    *entityName = m.captured(2);
    *primaryKey = pk;
    return true;
}
