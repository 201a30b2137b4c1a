#include "VTComponentCheck.h"

#include "VTPreferenceDomains.h"
#include "foundation/ResourceBundles.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString VTComponentCheck::AllWorkingComponentPathsKey = QStringLiteral("VT_ALL_WORKING_QUICKTIME_COMPONENT_PATHS");
const QString VTComponentCheck::NewWorkingComponentPathsKey = QStringLiteral("VT_NEW_WORKING_QUICKTIME_COMPONENT_PATHS");

VTComponentCheck::VTComponentCheck()
{
    resetForTesting();
}

VTComponentCheck& VTComponentCheck::sharedInstance()
{
    static VTComponentCheck instance;
    return instance;
}

QString VTComponentCheck::bundle()
{
    return ResourceBundles::rootOfBundle(QStringLiteral("VantoroMacCore"));
}

void VTComponentCheck::resetForTesting()
{
    QMutexLocker lock(&m_mutex);
    m_folders = {QStringLiteral("/Library/QuickTime/"), QStringLiteral("/Library/Components/"),
                 QStringLiteral("/System/Library/QuickTime/"), QDir::homePath() + QStringLiteral("/Library/QuickTime/")};
    m_installed.reset();
    m_whiteList.reset();
    m_blackList.reset();
}

void VTComponentCheck::setComponentFoldersForTesting(const QStringList& folders)
{
    QMutexLocker lock(&m_mutex);
    m_folders = folders;
    m_installed.reset();
}

void VTComponentCheck::setListsForTesting(const QList<VTComponent>& whiteList, const QList<VTComponent>& blackList)
{
    QMutexLocker lock(&m_mutex);
    m_whiteList = whiteList;
    m_blackList = blackList;
}

VTComponent VTComponentCheck::componentAtPath(const QString& path)
{
    VTComponent component(path, {}, {});
    const auto info = PropertyList::readFile(path + QStringLiteral("/Contents/Info.plist"));
    const QVariantMap map = info ? info->toMap() : QVariantMap();
    component.setBundleId(map.value(QStringLiteral("CFBundleIdentifier")).toString());
    component.setVersion(map.value(QStringLiteral("CFBundleVersion")).toString());
    if (component.bundleId().isEmpty())
        component.setBundleId(QFileInfo(path).fileName());
    return component;
}

QList<VTComponent> VTComponentCheck::quicktimeComponentPaths()
{
    QMutexLocker lock(&m_mutex);
    if (!m_installed) {
        QList<VTComponent> found;
        for (const QString& folder : std::as_const(m_folders)) {
            QDir dir(folder);
            if (!dir.isReadable())
                continue;
            const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                if (QFileInfo(name).suffix() == QLatin1String("component"))
                    found.append(componentAtPath(dir.filePath(name)));
            }
        }
        m_installed = found;
    }
    return *m_installed;
}

QList<VTComponent> VTComponentCheck::parseComponentList(const QByteArray& text)
{
    QList<VTComponent> list;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("//")))
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() > 2) {
            qWarning("invalid component list line format: %s", qPrintable(line));
            continue;
        }
        list.append(VTComponent({}, fields.size() == 2 ? fields.at(1).trimmed() : QString(), fields.at(0).trimmed()));
    }
    return list;
}

std::optional<QList<VTComponent>> VTComponentCheck::listNamed(const QString& name)
{
    const QString path = ResourceBundles::pathForResource(name, {}, {}, QStringLiteral("VantoroMacCore"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qWarning("unable to locate component list with name '%s'", qPrintable(name));
        return std::nullopt;
    }
    return parseComponentList(file.readAll());
}

QList<VTComponent> VTComponentCheck::componentsOnWhitelist()
{
    QMutexLocker lock(&m_mutex);
    // A missing list is looked for again on the next use.
    if (!m_whiteList)
        m_whiteList = listNamed(QStringLiteral("QuickTimeComponentWhiteList"));
    return m_whiteList.value_or(QList<VTComponent>());
}

QList<VTComponent> VTComponentCheck::componentsOnBlacklist()
{
    QMutexLocker lock(&m_mutex);
    // A missing list is looked for again on the next use.
    if (!m_blackList)
        m_blackList = listNamed(QStringLiteral("QuickTimeComponentBlackList"));
    return m_blackList.value_or(QList<VTComponent>());
}

bool VTComponentCheck::isComponentWhiteListed(const VTComponent& component)
{
    for (const VTComponent& entry : componentsOnWhitelist()) {
        if (entry.bundleId() != component.bundleId())
            continue;
        if (entry.version().isEmpty())
            return true;
        if (component.version().isEmpty())
            return false;
        if (entry.version() == component.version())
            return true;
    }
    return false;
}

bool VTComponentCheck::isComponentBlackListed(const VTComponent& component)
{
    for (const VTComponent& entry : componentsOnBlacklist()) {
        if (entry.bundleId() != component.bundleId())
            continue;
        if (entry.version().isEmpty() || component.version().isEmpty() || entry.version() == component.version())
            return true;
    }
    return false;
}

bool VTComponentCheck::isComponentWorkingOnThisComputer(const VTComponent& component) const
{
    const QVariantList paths = VTPreferenceDomains::objectForKey(AllWorkingComponentPathsKey,
                                                                  VTPreferenceDomains::WorkingComponentsDomain)
                                   .toList();
    return paths.contains(component.path());
}

void VTComponentCheck::addComponentToListofWorkingComponentOnThisComputer(const VTComponent& component)
{
    QVariantList paths = VTPreferenceDomains::objectForKey(AllWorkingComponentPathsKey,
                                                            VTPreferenceDomains::WorkingComponentsDomain)
                             .toList();
    if (paths.contains(component.path()))
        return;
    paths.append(component.path());
    VTPreferenceDomains::setObject(paths, AllWorkingComponentPathsKey, VTPreferenceDomains::WorkingComponentsDomain);
}
