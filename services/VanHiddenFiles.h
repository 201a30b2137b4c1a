#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Small data files of the framework, kept hidden in $XDG_CONFIG_HOME/Vantoro/ as "." + identifier.
class VanHiddenFiles
{
public:
    VanHiddenFiles() = delete;

    // Writes atomically; nothing for empty data. The identifier names one file in that folder: it is
    // reduced to one path component, and an identifier that reduces to nothing is refused.
    // Returns whether the data was written.
    static bool writeData(const QByteArray& data, const QString& toFileWithIdentifier);
    [[nodiscard]] static std::optional<QByteArray> readDataWithIdentifier(const QString& identifier);

    // The file for `identifier`, or empty when the identifier is not usable.
    [[nodiscard]] static QString pathForIdentifier(const QString& identifier);
};
