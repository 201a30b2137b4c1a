/*
 * Derives a theme's name and picture from its folder path; the folder name doubles as the key
 * looked up for display.
 */
#include "publishing/WebSiteTheme.h"

#include "publishing/PublishingSupport.h"

#include <QFileInfo>

WebSiteTheme::WebSiteTheme(const QString& path) : m_path(path), m_name(QFileInfo(path).fileName())
{
}

QString WebSiteTheme::localizedName() const
{
    return PublishingSupport::localized(m_name);
}

QImage WebSiteTheme::thumbnail() const
{
    return QImage(QStringLiteral("%1/Thumbnail.png").arg(m_path));
}
