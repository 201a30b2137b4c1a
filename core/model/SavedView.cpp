#include "model/SavedView.h"

#include "model/RecordSupport_p.h"
#include "model/SavedChart.h"
#include "model/SavedReport.h"

QSet<QString> SavedView::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames() + QSet<QString>{QStringLiteral("date"), QStringLiteral("title")};
}

void SavedView::awakeFromInsert()
{
    SyncedObject::awakeFromInsert();
    setPrimitiveValue(RecordSupport::now(), QStringLiteral("date"));
    logChangeOfSyncedAttribute(QStringLiteral("date"));
}

QSet<QString> SavedChart::syncedAttributeNames() const
{
    return SavedView::syncedAttributeNames()
        + QSet<QString>{QStringLiteral("diagramObjectsContainerData"), QStringLiteral("thumbnailData")};
}

QStringList SavedChart::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1String("thumbnail"))
        return {QStringLiteral("thumbnailData")};
    return SavedView::keyPathsForValuesAffectingValueForKey(key);
}

QSet<QString> SavedReport::syncedAttributeNames() const
{
    return SavedView::syncedAttributeNames() + QSet<QString>{QStringLiteral("dataProviderData"), QStringLiteral("htmlString")};
}

QString SavedReport::htmlString() const
{
    return modelValue(QStringLiteral("htmlString")).toString();
}

void SavedReport::setHTMLString(const QString& html)
{
    setModelValue(html, QStringLiteral("htmlString"));
}
