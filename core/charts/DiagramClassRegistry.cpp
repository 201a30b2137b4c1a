#include "charts/DiagramClassRegistry.h"

#include "charts/AncestorDiagramBox.h"
#include "charts/DiagramArchiveValues.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/DiagramTextObject.h"
#include "charts/DescendantDiagramBox.h"
#include "charts/DoubleAncestorDiagramBox.h"
#include "charts/FanDiagramPersonObject.h"
#include "charts/GenogramDiagramPersonObject.h"
#include "charts/HourglassDiagramBox.h"
#include "charts/RelationshipDiagramBox.h"
#include "charts/TimelineDiagramPersonObject.h"
#include "charts/TreeDiagramBox.h"

#include <QHash>
#include <QMutex>

#include <mutex>

namespace DiagramClassRegistry {

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QString, ClassInfo> classes;
};

Registry& registry()
{
    static Registry r;
    return r;
}

void registerBuiltIns();

void ensureBuiltIns()
{
    static std::once_flag once;
    std::call_once(once, registerBuiltIns);
}

template <class T>
void registerChartClass(const char* name)
{
    const QString className = QString::fromLatin1(name);
    registerClass<T>(className);
}

void registerBuiltIns()
{
    registerChartClass<DiagramBoxObject>("DiagramBoxObject");
    registerChartClass<DiagramTextObject>("DiagramTextObject");
    registerChartClass<DiagramLineObject>("DiagramLineObject");
    registerChartClass<DiagramConnectionLineObject>("DiagramConnectionLineObject");
    registerChartClass<DiagramGridObject>("DiagramGridObject");
    registerChartClass<DiagramPersonObject>("DiagramPersonObject");
    registerChartClass<AncestorDiagramBox>("AncestorDiagramBox");
    registerChartClass<HourglassDiagramBox>("HourglassDiagramBox");
    registerChartClass<DescendantDiagramBox>("DescendantDiagramBox");
    registerChartClass<DoubleAncestorDiagramBox>("DoubleAncestorDiagramBox");
    registerChartClass<RelationshipDiagramBox>("RelationshipDiagramBox");
    registerChartClass<GenogramDiagramPersonObject>("GenogramDiagramPersonObject");
    registerChartClass<FanDiagramPersonObject>("FanDiagramPersonObject");
    registerChartClass<TreeDiagramBox>("TreeDiagramBox");
    registerChartClass<TimelineDiagramPersonObject>("TimelineDiagramPersonObject");
    ArchivableRegistry::registerClass<DiagramObjectsContainer>(QStringLiteral("DiagramObjectsContainer"));
    ArchivableRegistry::registerClass<DiagramArchiveColor>(QStringLiteral("GenorraColor"));
    ArchivableRegistry::registerClass<DiagramArchiveFont>(QStringLiteral("GenorraFont"));
    ArchivableRegistry::registerClass<DiagramArchiveImage>(QStringLiteral("GenorraImage"));
    ArchivableRegistry::registerClass<DiagramArchivePrintInfo>(QStringLiteral("GenorraPrintInfo"));
    ArchivableRegistry::registerClass<DiagramArchiveIndexSet>(QStringLiteral("GenorraIndexSet"));
}

} // namespace

void registerClass(const QString& className, ClassInfo info)
{
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        r.classes.insert(className, info);
    }
    ArchivableRegistry::registerClass(className, [factory = info.factory]() -> ArchivablePtr { return factory(); });
}

std::optional<ClassInfo> classInfo(const QString& className)
{
    ensureBuiltIns();
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.classes.constFind(className);
    if (it == r.classes.constEnd())
        return std::nullopt;
    return it.value();
}

std::shared_ptr<BaseDiagramObject> makeObject(const QString& className)
{
    const std::optional<ClassInfo> info = classInfo(className);
    return info ? info->factory() : nullptr;
}

QSet<QString> usedDiagramObjectConfigurationKeys(const QString& className)
{
    const std::optional<ClassInfo> info = classInfo(className);
    return info && info->usedDiagramObjectConfigurationKeys ? info->usedDiagramObjectConfigurationKeys() : QSet<QString>();
}

QVariantMap defaultDiagramObjectConfigurationForKey(const QString& className, const QString& key)
{
    const std::optional<ClassInfo> info = classInfo(className);
    return info && info->defaultDiagramObjectConfigurationForKey ? info->defaultDiagramObjectConfigurationForKey(key)
                                                                 : QVariantMap();
}

QStringList archiveClassNames()
{
    ensureBuiltIns();
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList names = r.classes.keys();
    names << QStringLiteral("DiagramObjectsContainer") << QStringLiteral("GenorraColor") << QStringLiteral("GenorraFont")
          << QStringLiteral("GenorraImage") << QStringLiteral("GenorraPrintInfo") << QStringLiteral("GenorraIndexSet")
          << QStringLiteral("NSArray") << QStringLiteral("NSMutableArray") << QStringLiteral("NSDictionary")
          << QStringLiteral("NSMutableDictionary") << QStringLiteral("NSString") << QStringLiteral("NSMutableString")
          << QStringLiteral("NSData") << QStringLiteral("NSMutableData");
    return names;
}

} // namespace DiagramClassRegistry
