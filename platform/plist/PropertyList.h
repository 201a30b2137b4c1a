#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

#include <optional>

// A keyed-archive object reference inside a property list.
struct PlistUID
{
    quint64 value = 0;
    friend bool operator==(const PlistUID&, const PlistUID&) = default;
};
Q_DECLARE_METATYPE(PlistUID)

// XML and binary ("bplist00") property lists.
// Types: QVariantMap (dictionary, string keys), QVariantList (array), QString, qint64 / quint64
// (integer; also int, uint, qlonglong on writing), double / float (real), bool, QDateTime (date),
// QByteArray (data), PlistUID.
namespace PropertyList {

enum class Format { Xml, Binary };

// Deterministic output: dictionary keys are written in sorted order.
[[nodiscard]] std::optional<QByteArray> dataFromPropertyList(const QVariant& plist, Format format,
                                                             Error* error = nullptr);

// Detects the format. Every offset, count, depth (at most 512) and size is checked; bad input gives
// nullopt and an Error (CocoaDomain, PropertyListReadCorrupt), never a crash.
[[nodiscard]] std::optional<QVariant> propertyListFromData(const QByteArray& data, Error* error = nullptr,
                                                           Format* detectedFormat = nullptr);

// True when `value` can be written: the types above, recursively; `reason` says what is not.
[[nodiscard]] bool isPropertyListValue(const QVariant& value, QString* reason = nullptr);

// Containers nest at most this deep, on reading and on writing.
inline constexpr int MaximumDepth = 512;

// Code of a write error (CocoaDomain): the value holds something a property list cannot carry.
inline constexpr qint64 PropertyListWriteInvalid = 3851;

// File helpers; writing is atomic.
[[nodiscard]] std::optional<QVariant> readFile(const QString& path, Error* error = nullptr);
[[nodiscard]] bool writeFile(const QVariant& plist, const QString& path, Format format, Error* error = nullptr);

} // namespace PropertyList
