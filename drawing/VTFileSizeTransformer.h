#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// Byte counts as short text for display ("999 B", "1.5 MB"), decimal units.
class VTFileSizeTransformer
{
public:
    [[nodiscard]] static QMetaType transformedValueClass() { return QMetaType::fromType<QString>(); }
    [[nodiscard]] static bool allowsReverseTransformation() { return false; }

    // "0 kB" for an invalid value and for anything that is not a number.
    [[nodiscard]] QString transformedValue(const QVariant& value) const;
    [[nodiscard]] static QString bytesToInformationString(quint64 bytes);
};
