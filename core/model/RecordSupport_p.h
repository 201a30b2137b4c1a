#pragma once

#include "objectstore/ManagedObject.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>

// Small helpers shared by the record classes.
namespace RecordSupport {

// A text of one of the core library's string tables.
[[nodiscard]] QString coreString(const QString& key, const QString& table);
// An image of the core library's "images" folder (null when missing).
[[nodiscard]] QImage coreImage(const QString& fileName);
// Nil and the empty string both count as empty.
[[nodiscard]] inline bool isEmptyText(const QVariant& value)
{
    return !value.isValid() || value.isNull() || value.toString().isEmpty();
}
[[nodiscard]] inline QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}
// A text of the application's default string table (the key itself when the application is absent).
[[nodiscard]] QString appString(const QString& key);
// A user-defaults integer (0 when unset).
[[nodiscard]] qint64 integerDefault(const QString& key);
// A null QString as a nil attribute value (nil and "" are different), anything else as text.
[[nodiscard]] inline QVariant textOrNil(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// Seconds from 1 January 2001 (UTC) in decades of 365-day years, negative before.
[[nodiscard]] float decadesSince2001(const QDateTime& date);

// The objects of a to-many relationship that are of record class T, in the relationship's order.
template <class T>
[[nodiscard]] QList<T*> toManyOf(const ManagedObject* object, const QString& key)
{
    QList<T*> result;
    for (ManagedObject* o : object->toMany(key))
        if (auto* typed = dynamic_cast<T*>(o))
            result.append(typed);
    return result;
}

} // namespace RecordSupport

// Accessor registration: key-value access by key reaches the class's own getters and setters.
namespace RecordAccessors {
template <class T, class R>
void getter(const QString& className, const QString& key, R (T::*method)() const)
{
    ManagedObject::registerAccessor(className, key, [method](const ManagedObject* o) -> QVariant {
        return QVariant::fromValue((static_cast<const T*>(o)->*method)());
    });
}
// A getter with a setter that takes the raw value.
template <class T, class R>
void property(const QString& className, const QString& key, R (T::*get)() const, void (T::*set)(const QVariant&))
{
    ManagedObject::registerAccessor(
        className, key,
        [get](const ManagedObject* o) -> QVariant { return QVariant::fromValue((static_cast<const T*>(o)->*get)()); },
        [set](ManagedObject* o, const QVariant& v) { (static_cast<T*>(o)->*set)(v); });
}
// The stored value on reading, the class's setter on writing.
template <class T>
void setter(const QString& className, const QString& key, void (T::*set)(const QVariant&))
{
    ManagedObject::registerAccessor(
        className, key, [key](const ManagedObject* o) -> QVariant { return o->modelValue(key); },
        [set](ManagedObject* o, const QVariant& v) { (static_cast<T*>(o)->*set)(v); });
}
} // namespace RecordAccessors
