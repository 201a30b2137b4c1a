#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Request bodies of the form "multipart/form-data".
namespace Data_VTPostAdditions {

using FormFields = QList<QPair<QString, QVariant>>;

// One part per field, in the order given, then the closing line; all text UTF-8, lines end in CR LF.
// A QString value is a text field; a local file QUrl a file field named after the file and holding
// its bytes; a QByteArray a file field named after the key. Values of any other kind, and files that
// cannot be read, are left out. `"`, CR and LF in names become %22, %0D and %0A, so a name can never
// end its header early.
[[nodiscard]] QByteArray dataForPOSTWithDictionary(const FormFields& dictionary, const QString& boundary);

// The name as it may stand between the quotes of a Content-Disposition header.
[[nodiscard]] QByteArray escapedPartName(const QString& name);

} // namespace Data_VTPostAdditions
