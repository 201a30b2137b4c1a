#pragma once

#include <QString>

// One installed media component: where it lies, its version and bundle identifier.
class VTComponent
{
public:
    VTComponent() = default;
    VTComponent(QString path, QString version, QString bundleId)
        : m_path(std::move(path)), m_version(std::move(version)), m_bundleId(std::move(bundleId))
    {
    }

    [[nodiscard]] const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    [[nodiscard]] const QString& version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    [[nodiscard]] const QString& bundleId() const { return m_bundleId; }
    void setBundleId(const QString& bundleId) { m_bundleId = bundleId; }

    friend bool operator==(const VTComponent&, const VTComponent&) = default;

private:
    QString m_path;
    QString m_version; // empty: no version
    QString m_bundleId;
};
