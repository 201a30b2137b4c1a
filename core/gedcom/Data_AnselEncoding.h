#pragma once

#include <QByteArray>
#include <QString>

// ANSEL, the extended Latin set of library catalogues that older GEDCOM files use. Bytes below 0x80
// are ASCII; a diacritic byte (0xE0 and above) stands before the letter it marks.
namespace AnselEncoding {

// Never fails: bytes without a character give U+FFFD. A diacritic and its letter become one
// precomposed character where the pair table has one; otherwise the combining mark is written
// after its letter, as Unicode wants it.
[[nodiscard]] QString stringFromAnselEncodedData(const QByteArray& data);

} // namespace AnselEncoding

// The two tables: one byte (0x8D..0xFE) to its UTF-16 unit, U+FFFD when it has none; and
// diacritic * 256 + base to the precomposed unit, 0xFFFFFFFF when the pair has none.
[[nodiscard]] quint32 NSData_AnselEncoding_convert1(int byte);
[[nodiscard]] quint32 NSData_AnselEncoding_convert2(int key);
