/*
 * Takes picture and title from the saved chart anew on each call; without a chart both come back
 * empty.
 */
#include "publishing/WebSiteChart.h"

#include "charts/SavedChart_ArchiveAndThumbnail.h"

#include "objectstore/ManagedObject.h"

QImage WebSiteChart::thumbnail() const
{
    return m_savedChart ? SavedChart_ArchiveAndThumbnail::thumbnail(m_savedChart) : QImage();
}

QString WebSiteChart::localizedNameForTableView() const
{
    return m_savedChart ? m_savedChart->value(QStringLiteral("title")).toString() : QString();
}
