#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class KeyedArchiver;
class KeyedUnarchiver;

// An object that keyed archives can carry. Objects are held by std::shared_ptr; one object reached
// twice is archived once and comes back as one object. Back references (parent, partner) should be
// held as std::weak_ptr so a decoded cycle does not keep itself alive.
class Archivable
{
public:
    virtual ~Archivable() = default;

    // "$classname" of the archive.
    [[nodiscard]] virtual QString archiveClassName() const = 0;
    // "$classes": the class and its ancestors, most derived first.
    [[nodiscard]] virtual QStringList archiveClassChain() const
    {
        return {archiveClassName(), QStringLiteral("NSObject")};
    }

    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;

    // Fills an instance made by the registered factory. Returning false (or failing the coder)
    // rejects the whole archive. Classes that are only written need not implement it.
    virtual bool initWithCoder(KeyedUnarchiver& coder);
};

using ArchivablePtr = std::shared_ptr<Archivable>;
Q_DECLARE_METATYPE(ArchivablePtr)

// Wraps an object for QVariant trees (arrays and dictionaries of archived values).
[[nodiscard]] inline QVariant archivableVariant(ArchivablePtr object)
{
    return QVariant::fromValue(std::move(object));
}

// The object inside `value` when it is a T, else null.
template <class T>
[[nodiscard]] std::shared_ptr<T> archivableCast(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<ArchivablePtr>())
        return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<ArchivablePtr>());
}

// Class name -> factory of empty instances, filled at start-up. Decoding also needs the class name in
// the caller's allow-list.
namespace ArchivableRegistry {

using Factory = std::function<ArchivablePtr()>;

void registerClass(const QString& className, Factory factory);
[[nodiscard]] Factory factoryForClass(const QString& className);

template <class T>
void registerClass(const QString& className)
{
    registerClass(className, [] { return std::make_shared<T>(); });
}

} // namespace ArchivableRegistry
