#pragma once

#include <QImage>
#include <QString>

// One theme of the classic site: a folder of style sheet and images.
class WebSiteTheme
{
public:
    explicit WebSiteTheme(const QString& path);

    [[nodiscard]] const QString& path() const { return m_path; }
    // The folder's last path component.
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] QString localizedName() const;
    [[nodiscard]] QString localizedNameForTableView() const { return localizedName(); }
    // "Thumbnail.png" of the folder; a null image when missing.
    [[nodiscard]] QImage thumbnail() const;

private:
    QString m_path;
    QString m_name;
};
