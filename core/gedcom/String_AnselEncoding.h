#pragma once

#include <QByteArray>
#include <QString>

namespace AnselEncoding {

// The writing direction of the reader's tables. Never fails: a character that ANSEL cannot hold,
// even as a letter with its diacritics, becomes "?". A diacritic is written before its letter.
[[nodiscard]] QByteArray anselEncodedDataFromString(const QString& text);

} // namespace AnselEncoding
