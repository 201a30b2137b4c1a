#pragma once

#include <QString>

namespace Capitalizer {
// The first character upper-cased, the rest unchanged; empty for an empty string.
[[nodiscard]] QString stringWithUppercasedFirstLetter(const QString& string);
}
