#pragma once

#include <QList>
#include <QStringView>

// Locale-independent number reading for the stored text forms (colours, fonts, points, rectangles).
// The process locale may use a decimal comma; these forms always use a point.
namespace VTNumberScanning {

// The number at the start of `text` after leading blanks, as the platform's "floatValue" reads it:
// "0.5abc" gives 0.5; text without a leading number, or a value that is not finite, gives 0.
[[nodiscard]] double leadingNumber(QStringView text);

// Every number found in `text`, in order, skipping the characters between them ("{1.5, -2e3}").
[[nodiscard]] QList<double> numbersInText(QStringView text);

} // namespace VTNumberScanning
