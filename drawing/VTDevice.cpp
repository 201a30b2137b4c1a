/*
 * Gathers facts about the computer from text files under /proc, /sys and /etc, with fallbacks
 * through Qt, sysconf or a generated value. Those files are opened through readSystemFile, which
 * puts an optional root folder in front of the path so that tests can supply their own. While such
 * a root is set, the sysconf and host name fallbacks are skipped and the device identifier is not
 * cached. One mutex guards the root and another guards the cached identifier.
 */
#include "VTDevice.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUuid>
#include <QtDebug>

#include <unistd.h>

namespace {

QMutex& rootMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& systemRoot()
{
    // Shared by all threads: read or change it only while holding rootMutex(), as the functions
    // here do.
    static QString root;
    return root;
}

QString systemPath(const QString& path)
{
    QMutexLocker lock(&rootMutex());
    // Plain concatenation, so the path must be absolute: root "/tmp/r" and "/proc/meminfo" give
    // "/tmp/r/proc/meminfo".
    return systemRoot().isEmpty() ? path : systemRoot() + path;
}

bool usingRealSystem()
{
    QMutexLocker lock(&rootMutex());
    return systemRoot().isEmpty();
}

// Small text files of /proc, /sys and /etc; empty when unreadable. Capped: these are never large.
QByteArray readSystemFile(const QString& path)
{
    QFile file(systemPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
}

QString firstLine(const QString& path)
{
    QByteArray data = readSystemFile(path);
    data.replace('\0', ' '); // device-tree strings end in NUL
    const qsizetype end = data.indexOf('\n');
    return QString::fromUtf8(end >= 0 ? data.left(end) : data).trimmed();
}

// "Key : value" lines of /proc/meminfo and /proc/cpuinfo.
QString procValue(const QString& path, const QByteArray& key)
{
    const QByteArray data = readSystemFile(path);
    for (const QByteArray& line : data.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The first matching line wins, so for /proc/cpuinfo the value is that of the first
        // processor listed with the key.
        if (colon > 0 && line.left(colon).trimmed() == key)
            return QString::fromLatin1(line.mid(colon + 1)).trimmed();
    }
    return {};
}

QByteArray machineId()
{
    for (const QString& path : {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}) {
        const QByteArray id = QByteArray::fromHex(firstLine(path).toLatin1());
        // Exactly 16 bytes, that is 32 hex digits, are required because uuidText writes to bytes 6
        // and 8. A missing or malformed file leads on to the next path.
        if (id.size() == 16 && id != QByteArray(16, '\0'))
            return id;
    }
    return {};
}

QString uuidText(QByteArray bytes)
{
    // Version 4 and variant bits, so the result is a well-formed UUID.
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and forces the top two to binary 10: 0xE7 becomes 0x27, then 0xA7.
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}

// Returns the identifier kept in the support folder, or creates one and stores it there. Content
// that does not parse as a UUID is replaced by a new one. The result is empty when there is no
// support folder.
QString storedDeviceID()
{
    const QString folder = Paths::applicationSupportFolder();
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(QStringLiteral("DeviceID"));
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QUuid uuid = QUuid::fromString(QString::fromLatin1(existing.read(64)).trimmed());
        if (!uuid.isNull())
            return uuid.toString(QUuid::WithoutBraces).toUpper();
    }
    const QString generated = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A failed write is logged and the new identifier is still returned, but the next call that
    // gets here generates a different one.
    if (const std::optional<Error> error = AtomicFileWriter::writeFile(path, generated.toLatin1() + '\n'))
        qWarning().noquote() << "Device identifier not stored:" << error->localizedDescription();
    return generated;
}

} // namespace

quint64 VTDevice::getFreeSpaceForVolumeWithPath(const QString& path, Error* error)
{
    QStorageInfo storage(path);
    // The empty path is refused explicitly. A return of 0 can also mean a full volume, so callers
    // tell the two apart by the error.
    if (path.isEmpty() || !storage.isValid() || !storage.isReady()) {
        setError(error, Error(Error::CocoaDomain, Error::FileReadUnknown,
                              Format::stringWithFormat(StringTables::localizedString(QStringLiteral("_VTDevice_VolumeNotReadable"),
                                                                                     QStringLiteral("Errors"), QStringLiteral("VantoroCore")),
                                                       path),
                              {{Error::FilePathKey, path}}));
        return 0;
    }
    const qint64 available = storage.bytesAvailable();
    // bytesAvailable is signed and can be negative on failure; a direct cast would turn -1 into a
    // huge amount of free space.
    return available > 0 ? quint64(available) : 0;
}

QString VTDevice::getDeviceID()
{
    static QMutex mutex;
    static QString cached;
    // Held while the identifier is worked out, so two first callers cannot each generate and store
    // one. The helpers take rootMutex() inside this lock, so code holding rootMutex() must not
    // call this method.
    QMutexLocker lock(&mutex);
    if (!cached.isEmpty() && usingRealSystem())
        return cached;
    QString id;
    const QByteArray machine = machineId();
    if (!machine.isEmpty()) {
        // Keyed with the machine ID over our own application key, as systemd recommends.
        static const QByteArray applicationKey = QByteArray::fromHex("7c1e3b0a94d24f0f8a5d2c6e1b9f4a37");
        id = uuidText(QMessageAuthenticationCode::hash(applicationKey, machine, QCryptographicHash::Sha256).left(16));
    } else {
        id = storedDeviceID();
    }
    // An identifier computed under a test root must not outlive it. An empty one is in effect not
    // cached either, because the check above then computes it again.
    if (usingRealSystem())
        cached = id;
    return id;
}

double VTDevice::getSizeOfRAMInMB()
{
    // "MemTotal:  16318480 kB"
    const QString total = procValue(QStringLiteral("/proc/meminfo"), "MemTotal");
    bool ok = false;
    // The text before the first space is the number in KiB; shifting by 10 gives whole MiB, so
    // 16318480 becomes 15936.
    const qulonglong kib = total.section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
    if (ok && kib > 0)
        return double(kib >> 10);
    // sysconf describes the running machine and would bypass a test root.
    if (usingRealSystem()) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0)
            return double((quint64(pages) * quint64(pageSize)) >> 20);
    }
    return -1;
}

double VTDevice::getCPUSpeedInMhz()
{
    // cpufreq in kHz: the nominal clock where the driver gives it, else the maximum.
    for (const QString& file : {QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency"),
                                QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")}) {
        bool ok = false;
        const qulonglong khz = firstLine(file).toULongLong(&ok);
        // Missing or unparsable files fail the check and the loop goes on. Integer division drops
        // the fraction: 2899999 kHz gives 2899.
        if (ok && khz > 0)
            return double(khz / 1000);
    }
    bool ok = false;
    const double mhz = procValue(QStringLiteral("/proc/cpuinfo"), "cpu MHz").toDouble(&ok);
    // Truncated like the cpufreq value, so "2899.998" gives 2899.
    if (ok && mhz > 0)
        return double(qulonglong(mhz));
    return -1;
}

QString VTDevice::getDeviceTypeIdentifier()
{
    for (const QString& file : {QStringLiteral("/sys/class/dmi/id/product_name"),
                                QStringLiteral("/sys/firmware/devicetree/base/model")}) {
        const QString model = firstLine(file);
        if (!model.isEmpty())
            return model;
    }
    return QSysInfo::kernelType() + QLatin1Char('-') + QSysInfo::currentCpuArchitecture();
}

QString VTDevice::getDeviceName()
{
    // The pretty host name is what the user named the computer.
    const QByteArray info = readSystemFile(QStringLiteral("/etc/machine-info"));
    for (const QByteArray& line : info.split('\n')) {
        if (line.startsWith("PRETTY_HOSTNAME=")) {
            QString name = QString::fromUtf8(line.mid(16)).trimmed();
            // Removes one pair of enclosing quotes. The length check keeps a lone quote character
            // from counting as both ends.
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            if (!name.isEmpty())
                return name;
        }
    }
    // machineHostName asks the running system, so under a test root the name comes from that
    // root's /etc/hostname or is "localhost".
    const QString host = usingRealSystem() ? QSysInfo::machineHostName() : QString();
    if (!host.isEmpty())
        return host;
    const QString stored = firstLine(QStringLiteral("/etc/hostname"));
    return stored.isEmpty() ? QStringLiteral("localhost") : stored;
}

void VTDevice::setSystemRootForTesting(const QString& root)
{
    QMutexLocker lock(&rootMutex());
    systemRoot() = root;
}
