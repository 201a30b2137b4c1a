#pragma once

#include <QString>

namespace KinshipKeyParts {

// The number of a key part; anything that is not a non-negative decimal integer reads as 0.
[[nodiscard]] inline quint32 number(QStringView part)
{
    bool ok = false;
    const uint n = part.toUInt(&ok);
    return ok ? quint32(n) : 0;
}

} // namespace KinshipKeyParts
