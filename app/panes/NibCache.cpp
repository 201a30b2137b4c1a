#include "panes/NibCache.h"

#include <QHash>

#include <map>

namespace {

struct NibRegistry
{
    QHash<QString, Nib::Builder> builders;
    std::map<QString, std::unique_ptr<Nib>> loaded;
};

NibRegistry& registry()
{
    static NibRegistry r;
    return r;
}

} // namespace

QList<QObject*> Nib::instantiateWithOwner(QObject* owner) const
{
    return m_builder ? m_builder(owner) : QList<QObject*>();
}

const Nib* NibCache::nibNamed(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    NibRegistry& r = registry();
    const auto found = r.loaded.find(name);
    if (found != r.loaded.end())
        return found->second.get();
    const auto builder = r.builders.constFind(name);
    if (builder == r.builders.constEnd() || !*builder)
        return nullptr;
    auto nib = std::make_unique<Nib>(name, *builder);
    const Nib* result = nib.get();
    r.loaded.emplace(name, std::move(nib));
    return result;
}

void NibCache::registerNib(const QString& name, Nib::Builder builder)
{
    if (name.isEmpty() || !builder)
        return;
    registry().builders.insert(name, std::move(builder));
}

bool NibCache::hasRegisteredNib(const QString& name)
{
    return registry().builders.contains(name);
}
