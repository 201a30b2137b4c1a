#include "VTPreferenceDomains.h"

#include "foundation/Paths.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

const QString VTPreferenceDomains::WorkingComponentsDomain = QStringLiteral("com.vantoro.workingcomponents");
const QString VTPreferenceDomains::SharedDomain = QStringLiteral("com.vantoro.shared");

namespace {

QMutex s_mutex;

QString domainFile(const QString& domain)
{
    // A domain identifier names one file in our folder and nothing else.
    const QString name = Paths::safeFileName(domain);
    const QString dir = VTPreferenceDomains::folder();
    if (name.isEmpty() || dir.isEmpty())
        return {};
    return dir + QLatin1Char('/') + name + QStringLiteral(".plist");
}

QVariantMap readDomain(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const auto plist = PropertyList::readFile(path);
    return plist ? plist->toMap() : QVariantMap();
}

} // namespace

QString VTPreferenceDomains::folder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        return {};
    const QString dir = base + QStringLiteral("/Vantoro");
    if (!QDir().mkpath(dir))
        return {};
    return dir;
}

QVariant VTPreferenceDomains::objectForKey(const QString& key, const QString& domain)
{
    QMutexLocker lock(&s_mutex);
    return readDomain(domainFile(domain)).value(key);
}

bool VTPreferenceDomains::setObject(const QVariant& value, const QString& key, const QString& domain)
{
    QMutexLocker lock(&s_mutex);
    const QString path = domainFile(domain);
    if (path.isEmpty())
        return false;
    QVariantMap map = readDomain(path);
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    return PropertyList::writeFile(map, path, PropertyList::Format::Xml);
}
