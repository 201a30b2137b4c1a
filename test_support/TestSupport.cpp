/*
 * Helps tests print QVariant values, find their data, and measure the memory and reads of a piece
 * of work. The measurements compare counters that Linux keeps under /proc, so they cover the whole
 * process, other threads included.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

// Outside the namespace because GoogleTest finds it by argument-dependent lookup, and QVariant is
// global.
void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << "QVariant<" << v.typeName() << ">(";
    // toString() is empty for maps and lists, so these are printed as JSON.
    const QJsonValue json = QJsonValue::fromVariant(v);
    if (json.isObject() || json.isArray())
        *os << QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact).toStdString();
    else
        *os << v.toString().toStdString();
    *os << ')';
}

namespace TestSupport {

QString sourceDir()
{
#ifdef GENORRA_SOURCE_DIR
    return QStringLiteral(GENORRA_SOURCE_DIR);
#else
    return QDir::currentPath();
#endif
}

QString testDataDir()
{
    return QDir::cleanPath(sourceDir() + QStringLiteral("/../shared/testdata"));
}

namespace {

// A value of /proc/self/status ("VmRSS:", "VmHWM:") in KiB; 0 where there is none.
long statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // From "VmRSS:   5120 kB" this takes 5120.
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

double peakMemoryAddedMiB(const std::function<void()>& work)
{
    // Writing "5" resets the peak to the present use; otherwise an earlier, higher peak would be
    // counted.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // Closing flushes the write, so the reset takes effect before the base is read.
    clear.close();
    const long base = statusKiB("VmRSS:");
    work();
    return double(statusKiB("VmHWM:") - base) / 1024.0;
}

namespace {

// "rchar" of /proc/self/io: every byte that read() and its kin handed to the process.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

qint64 bytesReadBy(const std::function<void()>& work)
{
    const qint64 before = bytesReadSoFar();
    work();
    const qint64 after = bytesReadSoFar();
    // The first reading's own bytes are counted too, so the result is slightly high.
    return before < 0 || after < 0 ? -1 : after - before;
}

} // namespace TestSupport
