/*
 * Turns a number held in a QVariant into a short size text, first reducing it to an unsigned
 * 64-bit count and then picking the decimal unit by magnitude.
 */
#include "VTFileSizeTransformer.h"

QString VTFileSizeTransformer::transformedValue(const QVariant& value) const
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
        return bytesToInformationString(quint64(value.toLongLong()));
    case QMetaType::ULongLong:
        return bytesToInformationString(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The platform's unsigned conversion of a fractional, negative or huge number.
        if (!(d >= 0) || d >= 18446744073709551616.0)
            return bytesToInformationString(d < 0 && d > -9.2e18 ? quint64(qint64(d)) : 0);
        return bytesToInformationString(quint64(d));
    }
    default:
        return QStringLiteral("0 kB");
    }
}

QString VTFileSizeTransformer::bytesToInformationString(quint64 n)
{
    const float bytes = float(n);
    if (n <= 999)
        return QString::asprintf("%u B", unsigned(n));
    // The unit depends on the exact integer, before rounding: 1500 gives "1.5 kB" and 999999 gives
    // "1000.0 kB".
    if (n <= 999'999)
        return QString::asprintf("%.1f kB", double(bytes / 1000.0f));
    if (n <= 999'999'999)
        return QString::asprintf("%.1f MB", double(bytes / 1000000.0f));
    if (n <= 999'999'999'999ULL)
        return QString::asprintf("%.1f GB", double(bytes / 1000000000.0f));
    return QString::asprintf("%.1f TB", double(bytes / 1000000000000.0f));
}
