#include "sync/String_Capitalizer.h"

namespace Capitalizer {

QString stringWithUppercasedFirstLetter(const QString& string)
{
    if (string.isEmpty())
        return string;
    return string.left(1).toUpper() + string.mid(1);
}

} // namespace Capitalizer
