#include "SiteUploader.h"

#include "WebDavClient.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

const QString SiteUploader::WebDiskAddressKey = QStringLiteral("webDiskAddress");
const QString SiteUploader::StoredAccountNameKey = QStringLiteral("webDiskAccountName");
const QString SiteUploader::StoredAccountSecretKey = QStringLiteral("webDiskAccountPassword");

namespace {

struct Entry
{
    QString relativePath;
    bool folder;
    qint64 size = 0;
};

// Folders before their contents, names in a stable order; links are not followed or uploaded.
void listEntries(const QDir& root, const QString& relative, QList<Entry>* entries, QStringList* links)
{
    const QDir dir(relative.isEmpty() ? root.path() : root.filePath(relative));
    const QFileInfoList infos = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    for (const QFileInfo& info : infos) {
        const QString path = relative.isEmpty() ? info.fileName() : relative + QLatin1Char('/') + info.fileName();
        if (info.isSymLink()) {
            links->append(path);
            continue;
        }
        if (info.isDir()) {
            entries->append({path, true});
            listEntries(root, path, entries, links);
        } else if (info.isFile()) {
            entries->append({path, false, info.size()});
        }
    }
}

} // namespace

SiteUploader::SiteUploader(QIODevice* output, QIODevice* input, SettingsProvider settings)
    : m_output(output), m_input(input), m_settings(std::move(settings))
{
}

bool SiteUploader::isValidSiteName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QByteArray SiteUploader::escapeField(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("%", "%25");
    bytes.replace(";", "%3B");
    return bytes;
}

QString SiteUploader::memberNameForAccount(const QString& account)
{
    const qsizetype at = account.indexOf(QLatin1Char('@'));
    return at >= 0 ? account.left(at) : account;
}

void SiteUploader::write(const QByteArray& token)
{
    // One write per token, at once: the application reads them while we run.
    m_output->write(token);
    if (auto* file = qobject_cast<QFileDevice*>(m_output))
        file->flush();
}

int SiteUploader::run(const QStringList& arguments)
{
    if (arguments.size() != 2 && arguments.size() != 4)
        return BadArguments;
    // The password never travels as an argument: the fourth one only says "on standard input".
    if (arguments.size() == 4 && arguments[3] != QLatin1String("-"))
        return BadArguments;
    const QString folder = arguments[0];
    const QString siteName = arguments[1];
    if (!isValidSiteName(siteName) || !QFileInfo(folder).isDir())
        return BadArguments;

    const Settings settings = m_settings ? m_settings() : Settings();
    QString account;
    QByteArray password;
    if (arguments.size() == 4) {
        account = arguments[2];
        password = m_input ? m_input->readAll() : QByteArray();
        if (password.endsWith('\n'))
            password.chop(1);
    } else {
        account = settings.storedAccountName;
        password = settings.storedAccountPassword.value_or(QByteArray());
        if (!settings.storedAccountPassword)
            return AccountRefused;
    }
    const QString member = memberNameForAccount(account);
    if (member.isEmpty())
        return AccountRefused;
    if (!WebDavClient::isAcceptableBase(settings.webDiskAddress))
        return Unreachable;

    WebDavClient dav(settings.webDiskAddress, member, password, m_timeoutMs);
    dav.setDeadlineMs(m_deadlineMs);
    dav.setCancelFlag(m_cancel);
    const WebDavClient::Result check = dav.propfind({}, 0);
    if (check.cancelled)
        return Cancelled;
    if (check.status == 401 || check.status == 403)
        return AccountRefused;
    if (check.status != 207)
        return Unreachable;

    const QStringList sites{QStringLiteral("Web"), QStringLiteral("Sites")};
    const QStringList root = sites + QStringList{siteName};
    const QString stagingName =
        QStringLiteral(".%1.upload-%2").arg(siteName, QString::number(QRandomGenerator::system()->generate64(), 16));
    const QStringList staging = sites + QStringList{stagingName};
    QList<Entry> entries;
    QStringList links;
    listEntries(QDir(folder), {}, &entries, &links);
    // Each request has its deadline, but a server that answers each one just in time must not hold
    // the run for hours: the whole run gets the time its bytes and requests allow.
    qint64 totalBytes = 0;
    for (const Entry& entry : std::as_const(entries))
        totalBytes += entry.size;
    constexpr int OtherRequests = 7; // folders above the site, staging, the moves and the clean-up
    const qint64 overallMs = m_deadlineMs + totalBytes * 1000 / WebDavClient::SlowestUploadBytesPerSecond
                             + (entries.size() + OtherRequests) * qint64(m_requestAllowanceMs);
    dav.setOverallDeadline(QDeadlineTimer(overallMs));

    // Missing parents are made; an existing one answers 405, which is fine.
    (void)dav.makeCollection({QStringLiteral("Web")});
    (void)dav.makeCollection(sites);
    const WebDavClient::Result made = dav.makeCollection(staging);
    write("ACCOUNT" + escapeField(member) + ';');
    for (const QString& link : links)
        write("WARNING Skipped link: " + escapeField(link) + ';');

    bool failed = !made.succeeded();
    // A request past its deadline or a cancel ends the run: a server that stopped answering one
    // request would make every later one wait out its deadline too.
    bool stopped = made.timedOut || made.cancelled;
    bool timedOut = made.timedOut;
    const qsizetype total = entries.size();
    for (qsizetype i = 0; i < total && !stopped; ++i) {
        if (m_cancel && m_cancel->load()) {
            stopped = true;
            break;
        }
        write("FILE" + QByteArray::number(i) + '/' + QByteArray::number(total) + ';');
        const Entry& entry = entries[i];
        QStringList remote = staging;
        remote += entry.relativePath.split(QLatin1Char('/'));
        // Without a staging folder nothing can arrive; the tokens still tell what was missed.
        WebDavClient::Result result;
        if (made.succeeded())
            result = entry.folder ? dav.makeCollection(remote) : dav.put(remote, QDir(folder).filePath(entry.relativePath));
        if (!result.succeeded()) {
            failed = true;
            const QString remotePath = QStringLiteral("/Web/Sites/%1/%2").arg(siteName, entry.relativePath);
            write("WARNING File not successfull: " + escapeField(remotePath) + ';');
            timedOut = timedOut || result.timedOut;
            stopped = result.timedOut || result.cancelled;
        }
    }
    const bool cancelled = m_cancel && m_cancel->load();
    if (stopped || cancelled) {
        // Tidying up gets a short deadline of its own, also after a cancel.
        WebDavClient tidy(settings.webDiskAddress, member, password, qMin(m_timeoutMs, 10000));
        tidy.setDeadlineMs(qMin(m_deadlineMs, 10000));
        if (made.succeeded())
            (void)tidy.remove(staging, true);
        return cancelled ? Cancelled : timedOut ? Unreachable : TransferFailed;
    }
    if (!failed) {
        // Some servers merge a moved folder into an existing one, so the old site steps aside
        // first and comes back if the new one cannot take its place.
        const QStringList old = sites + QStringList{stagingName + QStringLiteral(".old")};
        const bool hadSite = dav.propfind(root, 0).status == 207;
        if (hadSite && !dav.move(root, old, false).succeeded()) {
            failed = true;
        } else if (!dav.move(staging, root, false).succeeded()) {
            failed = true;
            if (hadSite)
                (void)dav.move(old, root, false);
        } else if (hadSite) {
            (void)dav.remove(old, true);
        }
    }
    if (failed) {
        (void)dav.remove(staging, true);
        return TransferFailed;
    }
    return Succeeded;
}
