#pragma once

#include "plist/Archivable.h"
#include "plist/PropertyList.h"

#include "foundation/Error.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// Writes keyed archives ("$archiver" "NSKeyedArchiver", "$version" 100000, "$top", "$objects" with
// "$null" first, objects as dictionaries whose "$class" names {"$classname", "$classes"}).
//
// QVariant trees map to the standard classes: QString -> plain string, numbers and booleans -> plain
// values, QByteArray -> plain data, QVariantList/QStringList -> NSArray ("NS.objects"), QVariantMap ->
// NSDictionary ("NS.keys"/"NS.objects"), QSet<QString> -> NSSet, QDateTime -> NSDate ("NS.time"), an invalid QVariant -> nil,
// ArchivablePtr -> the object's own encodeWithCoder. An object reached twice is written once.
//
// Inside encodeWithCoder, and at the top level (which fills "$top"), values are stored by key.
class KeyedArchiver
{
public:
    explicit KeyedArchiver(PropertyList::Format format = PropertyList::Format::Binary);
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // The whole archive with `rootObject` under "root" in "$top".
    [[nodiscard]] static std::optional<QByteArray> archivedDataWithRootObject(
        const QVariant& rootObject, Error* error = nullptr, PropertyList::Format format = PropertyList::Format::Binary);
    [[nodiscard]] static std::optional<QByteArray> archivedDataWithRootObject(
        const ArchivablePtr& rootObject, Error* error = nullptr, PropertyList::Format format = PropertyList::Format::Binary);

    void encodeObject(const QVariant& object, const QString& key);
    void encodeObject(const ArchivablePtr& object, const QString& key);
    void encodeBool(bool value, const QString& key);
    void encodeInt32(qint32 value, const QString& key);
    void encodeInt64(qint64 value, const QString& key);
    void encodeDouble(double value, const QString& key);
    void encodeFloat(float value, const QString& key);
    void encodeData(const QByteArray& value, const QString& key);
    void encodeString(const QString& value, const QString& key);
    // As their text forms "{x, y}", "{w, h}" and "{{x, y}, {w, h}}".
    void encodePoint(const QPointF& value, const QString& key);
    void encodeSize(const QSizeF& value, const QString& key);
    void encodeRect(const QRectF& value, const QString& key);

    // The archive of everything encoded at the top level; nullopt (and the first error) when a value
    // could not be archived (not an archivable type, nesting deeper than 512).
    [[nodiscard]] std::optional<QByteArray> encodedData(Error* error = nullptr) const;
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] Error error() const;

    [[nodiscard]] static QString stringFromPoint(const QPointF& point);
    [[nodiscard]] static QString stringFromSize(const QSizeF& size);
    [[nodiscard]] static QString stringFromRect(const QRectF& rect);

    // Code of an encoding error (CocoaDomain): a value that cannot be archived.
    static constexpr qint64 CoderInvalidValue = 4866;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
