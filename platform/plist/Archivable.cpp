/*
 * Supplies the default decoder, which fails the coder for classes that are only written, and a
 * mutex-guarded map from class names to instance factories.
 */
#include "Archivable.h"

#include "KeyedUnarchiver.h"

#include <QHash>
#include <QMutex>

bool Archivable::initWithCoder(KeyedUnarchiver& coder)
{
    coder.failWithCorruptData(QStringLiteral("objects of class %1 cannot be decoded").arg(archiveClassName()));
    return false;
}

namespace ArchivableRegistry {

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QString, Factory> factories;
};

Registry& registry()
{
    // Built on first use, so classes may register during static initialisation in any order.
    static Registry r;
    return r;
}

} // namespace

void registerClass(const QString& className, Factory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(className, std::move(factory));
}

Factory factoryForClass(const QString& className)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // An unknown name gives an empty std::function, which callers must test before calling.
    return r.factories.value(className);
}

} // namespace ArchivableRegistry
