// Swaps a new copy of the application in for the running one, once that has quit.
// Arguments: <copy folder> <process id> <new copy folder> <update archive>.
// The old copy is kept until the new one reports that it started, and comes back when it does not.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int envMilliseconds(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool waitForExit(qint64 pid, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (processAlive(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Copies a tree, keeping links as links and the owner's permission bits.
bool copyTree(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isSymLink()) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(from).constData(), target, sizeof target - 1);
        if (n < 0)
            return false;
        target[n] = 0;
        return ::symlink(target, QFile::encodeName(to).constData()) == 0;
    }
    if (info.isDir()) {
        if (!QDir().mkpath(to))
            return false;
        QFile::setPermissions(to, info.permissions());
        const QStringList entries = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries)
            if (!copyTree(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
                return false;
        return true;
    }
    return QFile::copy(from, to) && QFile::setPermissions(to, info.permissions());
}

// Moves a folder, copying across file systems.
bool moveTree(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    if (!copyTree(from, to)) {
        QDir(to).removeRecursively();
        return false;
    }
    QDir(from).removeRecursively();
    return true;
}

QString programOf(const QString& copy)
{
    QFile nameFile(copy + QStringLiteral("/.update/appnamefile"));
    if (!nameFile.open(QIODevice::ReadOnly))
        return {};
    const QString relative = QString::fromUtf8(nameFile.readLine(4096)).trimmed();
    const QString program = QDir::cleanPath(copy + QLatin1Char('/') + relative);
    // The program lies inside the copy.
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || !program.startsWith(QDir::cleanPath(copy) + QLatin1Char('/')))
        return {};
    return program;
}

// Starts the program of `copy`; with `readyFile`, waits until the program creates it.
bool startCopy(const QString& copy, const QString& readyFile, int timeoutMs)
{
    const QString program = programOf(copy);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QDir::homePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GENORRA_UPDATE_READY_FILE"));
    if (!readyFile.isEmpty())
        environment.insert(QStringLiteral("GENORRA_UPDATE_READY_FILE"), readyFile);
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return false;
    if (readyFile.isEmpty())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(readyFile))
            return true;
        QThread::msleep(50);
    }
    if (processAlive(pid))
        ::kill(pid_t(pid), SIGTERM);
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: VantoroUpdateInstaller <copy> <pid> <new copy> <archive>\n");
        return 2;
    }
    const QString copy = QDir::cleanPath(QFileInfo(arguments.at(1)).absoluteFilePath());
    bool pidOk = false;
    const qint64 pid = arguments.at(2).toLongLong(&pidOk);
    const QString newCopy = QDir::cleanPath(QFileInfo(arguments.at(3)).absoluteFilePath());
    const QString archive = arguments.at(4);
    if (!pidOk || !QFileInfo(copy).isDir() || !QFileInfo(newCopy).isDir() || copy == QDir::rootPath())
        return 2;
    if (!waitForExit(pid, envMilliseconds("GENORRA_UPDATE_QUIT_TIMEOUT_MS", 120000)))
        return 3;

    const QString stamp = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const QString previous = copy + QStringLiteral(".previous-") + stamp;
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(previous).constData()) != 0)
        return 4;
    if (!moveTree(newCopy, copy)) {
        QDir(copy).removeRecursively();
        ::rename(QFile::encodeName(previous).constData(), QFile::encodeName(copy).constData());
        startCopy(copy, QString(), 0);
        return 5;
    }
    // Inside the user's own copy, where no one else can create it.
    const QString readyFile = copy + QStringLiteral("/.update/started-") + stamp;
    QFile::remove(readyFile);
    if (startCopy(copy, readyFile, envMilliseconds("GENORRA_UPDATE_START_TIMEOUT_MS", 60000))) {
        QFile::remove(readyFile);
        QDir(previous).removeRecursively();
        QFile::remove(archive);
        return 0;
    }
    // The new copy did not come up: the old one returns.
    QDir(copy).removeRecursively();
    ::rename(QFile::encodeName(previous).constData(), QFile::encodeName(copy).constData());
    startCopy(copy, QString(), 0);
    return 1;
}
