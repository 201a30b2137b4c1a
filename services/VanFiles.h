#pragma once

#include <QString>

// File sizes as the disk counts them, and their display.
class VanFiles
{
public:
    VanFiles() = delete;

    // The space the item takes on disk (allocated blocks); a link counts itself, not its target.
    // 0 when the path does not exist.
    [[nodiscard]] static quint64 fileSizeForFileAtPath(const QString& path);
    // For a folder, the sum over every non-folder item below it; links are not followed, so a link
    // loop counts each link once. Otherwise fileSizeForFileAtPath.
    [[nodiscard]] static quint64 fileSizeAtPath(const QString& path);
    // "%d bytes" up to 1023, then "%.1f KB", "%.1f MB", "%.1f GB" (binary units).
    [[nodiscard]] static QString fileSizeStringForFileSize(quint64 bytes);
    [[nodiscard]] static QString fileSizeStringForFileAtPath(const QString& path);
};
