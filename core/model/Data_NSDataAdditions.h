#pragma once

#include <QByteArray>
#include <QString>

// Base64 coding with optional line breaks, forgiving on input.
namespace NSDataAdditions {

// Skips characters outside the alphabet; the first "=" ends the data; a partial group at the end
// without "=" is dropped. Text that is not plain ASCII gives empty data.
[[nodiscard]] QByteArray dataWithBase64EncodedString(const QString& string);
[[nodiscard]] QByteArray initWithBase64EncodedString(const QString& string);

[[nodiscard]] QString base64Encoding(const QByteArray& data);
// A line feed after every `lineLength` characters rounded up to a multiple of 4 (also after the
// last group when it fills the line); 0 gives one line.
[[nodiscard]] QString base64EncodingWithLineLength(const QByteArray& data, unsigned lineLength);

} // namespace NSDataAdditions
