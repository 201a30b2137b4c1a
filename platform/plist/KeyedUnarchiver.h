#pragma once

#include "plist/Archivable.h"

#include "foundation/Error.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// Reads keyed archives (binary or XML property lists) written by KeyedArchiver or by peers.
//
// Only classes named in `allowedClasses` are decoded: the standard ones ("NSArray", "NSMutableArray",
// "NSDictionary", "NSMutableDictionary", "NSDate", "NSSet", "NSMutableSet", "NSString",
// "NSMutableString", "NSData", "NSMutableData") when listed, and Archivable classes when listed and
// registered with ArchivableRegistry. Plain strings, numbers and data need no listing. Every reference,
// type and size is checked; anything else fails the whole archive with an Error (CocoaDomain,
// CoderReadCorrupt, or CoderValueNotFound for a missing root).
//
// Decoded forms: the QVariant types KeyedArchiver takes (sets as QVariantList, nil as an invalid
// QVariant, objects as ArchivablePtr). An object referenced twice decodes to one object.
class KeyedUnarchiver
{
public:
    KeyedUnarchiver(const QByteArray& data, QStringList allowedClasses);
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // The object under "root" in "$top".
    [[nodiscard]] static std::optional<QVariant> unarchiveObjectWithData(const QByteArray& data,
                                                                         const QStringList& allowedClasses,
                                                                         Error* error = nullptr);

    // No error so far (the data was an archive and every decode succeeded).
    [[nodiscard]] bool isValid() const;
    [[nodiscard]] Error error() const;
    // For initWithCoder: rejects the archive. The first error is kept.
    void failWithError(const Error& error);
    void failWithCorruptData(const QString& detail);

    [[nodiscard]] const QStringList& allowedClasses() const;

    // Inside initWithCoder these read the object being decoded, at the top level "$top".
    // A missing key gives nil / zero / empty without an error; a value of the wrong type fails.
    [[nodiscard]] bool containsValueForKey(const QString& key) const;
    [[nodiscard]] QVariant decodeObjectForKey(const QString& key);
    [[nodiscard]] bool decodeBoolForKey(const QString& key);
    [[nodiscard]] qint32 decodeInt32ForKey(const QString& key);
    [[nodiscard]] qint64 decodeInt64ForKey(const QString& key);
    [[nodiscard]] double decodeDoubleForKey(const QString& key);
    [[nodiscard]] float decodeFloatForKey(const QString& key);
    [[nodiscard]] QByteArray decodeDataForKey(const QString& key);
    [[nodiscard]] QString decodeStringForKey(const QString& key);
    [[nodiscard]] QPointF decodePointForKey(const QString& key);
    [[nodiscard]] QSizeF decodeSizeForKey(const QString& key);
    [[nodiscard]] QRectF decodeRectForKey(const QString& key);

    // The text forms "{x, y}", "{w, h}", "{{x, y}, {w, h}}"; nullopt when malformed.
    [[nodiscard]] static std::optional<QPointF> pointFromString(const QString& text);
    [[nodiscard]] static std::optional<QSizeF> sizeFromString(const QString& text);
    [[nodiscard]] static std::optional<QRectF> rectFromString(const QString& text);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
