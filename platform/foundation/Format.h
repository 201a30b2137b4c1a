#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// The one formatter for the printf-style formats the texts and string tables use:
// %@ (any value as text), %d %i %u %x %X %o %c with length modifiers (h, hh, l, ll, q, z),
// %f %e %g with precision, flags (- + space 0 #), width, %% and positional arguments (%2$@).
// A missing argument formats as nothing; surplus arguments are ignored.
namespace Format {

[[nodiscard]] QString stringWithFormat(const QString& format, const QVariantList& arguments);

template <typename... Args>
[[nodiscard]] QString stringWithFormat(const QString& format, const Args&... args)
{
    return stringWithFormat(format, QVariantList{QVariant::fromValue(args)...});
}

} // namespace Format
