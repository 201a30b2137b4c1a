#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

class CoreDataPackageController;

// Adding media files to a package with the reason of a failure.
namespace MediaFiles {

enum Category { Pictures = 0, Movies = 1, Audio = 2, PDFs = 3 };

// The new identifier, or an empty string and `error`.
QString addFileFromPath(CoreDataPackageController* controller, const QString& path, const QString& type,
                        int category, Error* error);
QString addData(CoreDataPackageController* controller, const QByteArray& data, const QString& type, int category,
                Error* error);
// The whole of a regular file of at most a picture's size, or a null array and `error`.
QByteArray readFile(const QString& path, Error* error);
[[nodiscard]] Error readError(const QString& path, const QString& reason = {});
// A file's extension as the type of a package file; files without one keep their bytes as "dat".
[[nodiscard]] QString typeForPath(const QString& path);

// Why the bytes of a picture file cannot become a picture: empty, not a picture, incomplete, or more
// pixels than may be decoded in memory. Nothing when it reads as a whole picture.
[[nodiscard]] std::optional<Error> checkPictureData(const QString& path, const QByteArray& data);
// Why a file cannot become a PDF document: empty, or no PDF with at least one page.
[[nodiscard]] std::optional<Error> checkPDFFile(const QString& path);

} // namespace MediaFiles
