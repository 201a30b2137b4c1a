/*
 * Gives a history category its display name and icon, both derived from the stored "name" key, and
 * counts its events through the relation.
 */
#include "model/HistoryCategory.h"

#include "foundation/ResourceBundles.h"
#include "foundation/StringTables.h"
#include "model/HistoryDatabase.h"

#ifdef GENORRA_HAVE_VANTORO
#include "VTImagesHelper.h"
#endif

QString HistoryCategory::name() const
{
    return value(QStringLiteral("name")).toString();
}

QString HistoryCategory::localizedName() const
{
    return StringTables::localizedString(name(), HistoryDatabase::StringsTable, QStringLiteral("GenorraCore"));
}

QImage HistoryCategory::icon() const
{
    QString imageName = name();
    // For example, "_HDB_Custom" becomes "HistoryCategory_Custom" and then
    // "HistoryCategory_Custom.png"; a name without the prefix is kept and only gains the ending.
    imageName.replace(QLatin1String("_HDB_"), QLatin1String("HistoryCategory_"));
    imageName = QStringLiteral("%1.png").arg(imageName);
#ifdef GENORRA_HAVE_VANTORO
    return VTImagesHelper::imageNamed(QStringLiteral("images/") + imageName);
#else
    const QString path = ResourceBundles::pathForResource(imageName, {}, QStringLiteral("images"));
    return path.isEmpty() ? QImage() : QImage(path);
#endif
}

int HistoryCategory::eventsCount() const
{
    return toManyCount(QStringLiteral("historyEvents"));
}
