/*
 * Runs xorriso as a separate program: it turns the output of a device scan into a drive list,
 * builds the argument list of a burn and reads percentages back from progress lines.
 * availableDrives starts the program and blocks until it ends; the parsing and argument functions
 * work on strings alone. The replaceable drive lister is the one piece of shared state.
 */
#include "publishing/DiscBurning.h"

#include <QProcess>
#include <QRegularExpression>

namespace DiscBurning {

namespace {

DriveLister& driveLister()
{
    // Empty until a test sets it; availableDrives takes an empty function as "ask xorriso".
    static DriveLister lister;
    return lister;
}

} // namespace

QString program()
{
    return QStringLiteral("xorriso");
}

QList<Drive> drivesFromDevicesOutput(const QString& output)
{
    // 0  -dev '/dev/sr0' rwrw-- :  'VENDOR  ' 'MODEL'
    static const QRegularExpression line(QStringLiteral(R"(-dev\s+'([^']+)'[^:]*:\s*(.*)$)"));
    QList<Drive> drives;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text.trimmed());
        if (!m.hasMatch())
            continue;
        // The sample line gives the title "VENDOR MODEL": the quotes go first, then simplified()
        // closes up the padding that stood inside them.
        QString title = m.captured(2);
        title.remove(QLatin1Char('\''));
        drives.append({m.captured(1), title.simplified()});
    }
    return drives;
}

QList<Drive> availableDrives()
{
    if (driveLister())
        return driveLister()();
    QProcess process;
    process.start(program(), {QStringLiteral("-devices")});
    // Also false when xorriso could not be started, so a missing program gives an empty list.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return drivesFromDevicesOutput(QString::fromLocal8Bit(process.readAllStandardOutput()));
}

void setDriveListerForTesting(DriveLister lister)
{
    driveLister() = std::move(lister);
}

QString volumeIdForName(const QString& name)
{
    QString id = name.simplified();
    // Sizes count UTF-16 units: 31 letters and an emoji make 33, the cut at 32 splits the emoji,
    // and 31 remain.
    if (id.size() > 32) {
        id.truncate(32);
        // Never leave half of a surrogate pair.
        if (id.back().isHighSurrogate())
            id.chop(1);
    }
    return id;
}

QStringList burnArguments(const QString& driveAddress, const QString& volumeName, const QString& htmlFolder)
{
    // xorriso works through its commands in order, so the drive comes first and -commit, which
    // writes, last.
    return {QStringLiteral("-report_about"), QStringLiteral("UPDATE"),
            QStringLiteral("-outdev"), driveAddress,
            QStringLiteral("-blank"), QStringLiteral("as_needed"),
            QStringLiteral("-volid"), volumeIdForName(volumeName),
            QStringLiteral("-joliet"), QStringLiteral("on"),
            QStringLiteral("-rockridge"), QStringLiteral("on"),
            QStringLiteral("-map"), htmlFolder, QStringLiteral("/HTML"),
            QStringLiteral("-commit")};
}

std::optional<double> progressFromLine(const QString& line)
{
    static const QRegularExpression percent(QStringLiteral(R"((\d{1,3}(?:\.\d+)?)%)"));
    if (!line.contains(QLatin1String("UPDATE")))
        return std::nullopt;
    const QRegularExpressionMatch m = percent.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // "42.5%" gives 42.5, and "150%" is held to 100.
    return std::min(100.0, m.captured(1).toDouble());
}

} // namespace DiscBurning
