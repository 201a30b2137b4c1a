/*
 * Forwards text, image and settings lookups to shared helpers, filling in the library name or
 * folder, and measures dates in decades.
 */
#include "model/RecordSupport_p.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include "VTImagesHelper.h"

namespace RecordSupport {

QString coreString(const QString& key, const QString& table)
{
    return StringTables::localizedString(key, table, QStringLiteral("GenorraCore"));
}

QString appString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"), QStringLiteral("Genorra"));
}

QImage coreImage(const QString& fileName)
{
    return VTImagesHelper::imageNamed(QStringLiteral("images/") + fileName);
}

qint64 integerDefault(const QString& key)
{
    return UserDefaults::standardUserDefaults().integerForKey(key);
}

float decadesSince2001(const QDateTime& date)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // One decade is 3650 days, so 1 January 2011, 3652 days after the reference, gives about
    // 1.0005. The double keeps the fraction that integer division would drop.
    return float(double(reference.secsTo(date)) / 60 / 60 / 24 / 365 / 10);
}

} // namespace RecordSupport
