#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class BaseDiagramObject;

// The chart object classes by name: how to make one, which configuration keys it reads and their
// defaults. Serves generators (configuration defaults), the archive (decoding) and the editor.
// Filled once at first use; later chart kinds add their classes with registerClass.
namespace DiagramClassRegistry {

struct ClassInfo
{
    std::function<std::shared_ptr<BaseDiagramObject>()> factory;
    std::function<QSet<QString>()> usedDiagramObjectConfigurationKeys;
    std::function<QVariantMap(const QString&)> defaultDiagramObjectConfigurationForKey;
};

void registerClass(const QString& className, ClassInfo info);
template <class T>
void registerClass(const QString& className)
{
    registerClass(className, ClassInfo{[] { return std::make_shared<T>(); }, &T::usedDiagramObjectConfigurationKeys,
                                       &T::defaultDiagramObjectConfigurationForKey});
}

[[nodiscard]] std::optional<ClassInfo> classInfo(const QString& className);
[[nodiscard]] std::shared_ptr<BaseDiagramObject> makeObject(const QString& className);
[[nodiscard]] QSet<QString> usedDiagramObjectConfigurationKeys(const QString& className);
[[nodiscard]] QVariantMap defaultDiagramObjectConfigurationForKey(const QString& className, const QString& key);
// Every registered chart class name, plus the container: what a saved chart may hold.
[[nodiscard]] QStringList archiveClassNames();

} // namespace DiagramClassRegistry
