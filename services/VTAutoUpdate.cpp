#include "VTAutoUpdate.h"
#include "VTTexts.h"

#include "VTAutoUpdateWindow.h"
#include "VTDownloader.h"
#include "VTPreferenceDomains.h"
#include "VTDevice.h"
#include "foundation/DisplayText.h"
#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QTextBrowser>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <future>

const QString VTAutoUpdate::DontCheckForUpdatesKey = QStringLiteral("DontCheckForUpdates");
const QString VTAutoUpdate::AcceptDeveloperUpdatesKey = QStringLiteral("acceptVantoroDeveloperUpdates");
const QString VTAutoUpdate::AcceptAlphaUpdatesKey = QStringLiteral("acceptVantoroAlphaUpdates");
const QString VTAutoUpdate::AcceptBetaUpdatesKey = QStringLiteral("acceptBetaUpdates");
const QString VTAutoUpdate::SendAnonymousSystemProfileKey = QStringLiteral("sendAnonymousSystemProfile");
const QString VTAutoUpdate::ProfileTimeKey = QStringLiteral("profile_time");
const QString VTAutoUpdate::LastUpdateCheckDateKey = QStringLiteral("lastUpdateCheckDate");
const QString VTAutoUpdate::SkipVersionKey = QStringLiteral("autoUpdateSkipVersion");
const QString VTAutoUpdate::ServiceURLKey = QStringLiteral("autoUpdateServiceURL");

#ifndef GENORRA_BUILD_NUMBER
#define GENORRA_BUILD_NUMBER 1
#endif
#ifndef GENORRA_INSTALL_KIND
#define GENORRA_INSTALL_KIND "checkout"
#endif
#ifndef GENORRA_SHORT_VERSION
#define GENORRA_SHORT_VERSION "0"
#endif

namespace {

constexpr qint64 MaximumReplySize = 1024 * 1024;
// Far more than any release's notes.
constexpr qsizetype LongestChangeLog = 50000;

QMutex s_infoMutex;
QVariantMap s_applicationInfo;
bool s_applicationInfoSet = false;
std::optional<VTAutoUpdate::InstallKind> s_installKindOverride;
QString s_installationPathOverride;

using VTTexts::displayName;
using VTTexts::text;

QString currentShortVersion()
{
    return VTAutoUpdate::applicationInfo().value(QStringLiteral("CFBundleShortVersionString")).toString();
}

} // namespace

VTAutoUpdate::VTAutoUpdate(QObject* parent) : QObject(parent) {}

VTAutoUpdate::~VTAutoUpdate()
{
    // Quitting mid-run: the worker sees the flag within 0.1 s and ends without touching us again.
    m_quitting = true;
    m_stopAutoUpdate = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_downloader.reset();
    unloadNib();
}

void VTAutoUpdate::setApplicationInfo(const QVariantMap& info)
{
    QMutexLocker lock(&s_infoMutex);
    s_applicationInfo = info;
    s_applicationInfoSet = true;
}

QVariantMap VTAutoUpdate::applicationInfo()
{
    QMutexLocker lock(&s_infoMutex);
    if (s_applicationInfoSet)
        return s_applicationInfo;
    return {{QStringLiteral("AppIdentifier"), QStringLiteral("genorra")},
            {QStringLiteral("CFBundleVersion"), QString::number(GENORRA_BUILD_NUMBER)},
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(GENORRA_SHORT_VERSION)}};
}

VTAutoUpdate::InstallKind VTAutoUpdate::installKind()
{
    if (s_installKindOverride)
        return *s_installKindOverride;
    const QByteArray kind(GENORRA_INSTALL_KIND);
    if (kind == "archive")
        return InstallKind::Archive;
    if (kind == "package")
        return InstallKind::Package;
    return InstallKind::Checkout;
}

void VTAutoUpdate::setInstallKindForTesting(std::optional<InstallKind> kind)
{
    s_installKindOverride = kind;
}

QString VTAutoUpdate::installationPath()
{
    if (!s_installationPathOverride.isEmpty())
        return s_installationPathOverride;
    // An archive copy keeps its program in <copy>/bin.
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("bin"))
        dir.cdUp();
    return dir.absolutePath();
}

void VTAutoUpdate::setInstallationPathForTesting(const QString& path)
{
    s_installationPathOverride = path;
}

bool VTAutoUpdate::canInstallUpdates()
{
    if (installKind() != InstallKind::Archive)
        return false;
    const QFileInfo copy(installationPath());
    const QFileInfo parent(copy.absolutePath());
    return copy.isDir() && copy.isWritable() && parent.isWritable();
}

bool VTAutoUpdate::isAcceptableURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https")
           || (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
}

QUrl VTAutoUpdate::checkURL()
{
    const QString setting = UserDefaults::standardUserDefaults().stringForKey(ServiceURLKey).trimmed();
    if (setting.isEmpty())
        return {};
    QUrl url(setting, QUrl::StrictMode);
    if (!isAcceptableURL(url))
        return {};
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/check"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

int VTAutoUpdate::timezoneOffsetHours(const QTimeZone& zone, const QDateTime& at)
{
    return zone.offsetFromUtc(at) / 3600; // integer division truncates toward zero
}

QString VTAutoUpdate::systemDescription(const QByteArray& osRelease, const QString& kernel)
{
    QString name;
    QString version;
    for (const QByteArray& line : osRelease.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
            value = value.mid(1, value.size() - 2);
        if (key == "PRETTY_NAME")
            name = value;
        else if (key == "NAME" && name.isEmpty())
            name = value;
        else if (key == "VERSION_ID")
            version = value;
    }
    if (name.isEmpty())
        return {};
    if (!version.isEmpty() && !name.contains(version))
        name += QLatin1Char(' ') + version;
    return Format::stringWithFormat(QStringLiteral("%@ (%@)"), QVariantList{name, kernel});
}

int VTAutoUpdate::leadingInteger(const QVariant& value, int fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    if (value.typeId() != QMetaType::QString && value.canConvert<qint64>())
        return int(value.toLongLong());
    const QString s = value.toString().trimmed();
    qsizetype end = 0;
    if (end < s.size() && (s[end] == QLatin1Char('-') || s[end] == QLatin1Char('+')))
        ++end;
    while (end < s.size() && s[end].isDigit())
        ++end;
    bool ok = false;
    const int number = s.left(end).toInt(&ok);
    return ok ? number : 0;
}

void VTAutoUpdate::checkForUpdateWithDialog(bool withDialog)
{
    if (!m_clientDelegate)
        return;
    if (!m_stopAutoUpdate)
        return; // a run is active
    if (m_thread) {
        // The last run's worker sees its end within 0.1 s; it must be gone before the flag drops again.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_stopAutoUpdate = false;
    m_thread = QThread::create([this, withDialog] { startUpdateSearchWithDialog(withDialog); });
    m_thread->setObjectName(QStringLiteral("VTAutoUpdate"));
    m_thread->start();
}

bool VTAutoUpdate::runOnMainAndWait(const std::function<void()>& work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        this, [work, done] {
            work();
            done->set_value();
        },
        Qt::QueuedConnection);
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (m_quitting)
            return false;
    return true;
}

void VTAutoUpdate::startUpdateSearchWithDialog(bool withDialog)
{
    auto finishQuietly = [this] {
        m_stopAutoUpdate = true;
        if (!m_quitting)
            QMetaObject::invokeMethod(this, [this] { Q_EMIT runEnded(); }, Qt::QueuedConnection);
    };
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (!withDialog && defaults.boolForKey(DontCheckForUpdatesKey)) {
        finishQuietly();
        return;
    }
    const QVariantMap info = applicationInfo();
    if (info.value(QStringLiteral("AppIdentifier")).toString().isEmpty()
        || info.value(QStringLiteral("CFBundleVersion")).toString().isEmpty()) {
        finishQuietly();
        return;
    }
    m_showAlwaysResultDialog = withDialog;
    const QUrl url = checkURL();
    if (url.isEmpty()) {
        // Nothing is sent without a secure service address; a check the user asked for says why.
        qWarning("AUTOUPDATE ERROR: no secure update service address is set");
        if (withDialog)
            runOnMainAndWait([this] {
                showAlert(QStringLiteral("_AutoUpdateConnectionFailed"), text("_AutoUpdateNoServiceAddress"));
            });
        finishQuietly();
        return;
    }

    const QVariantMap request = buildRequest();
    Error error;
    const std::optional<QByteArray> body = PropertyList::dataFromPropertyList(request, PropertyList::Format::Xml, &error);
    if (!body) {
        qWarning("AUTOUPDATE ERROR: %s", qUtf8Printable(error.localizedDescription()));
        finishQuietly();
        return;
    }
    if (m_quitting) {
        finishQuietly();
        return;
    }

    QByteArray replyData;
    bool tooLarge = false;
    bool httpError = false;
    QString failure;
    {
        QNetworkAccessManager network;
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QNetworkRequest post(url);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml"));
        post.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        post.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        post.setTransferTimeout(30000);
        QNetworkReply* reply = network.post(post, *body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            replyData += reply->readAll();
            if (replyData.size() > MaximumReplySize) {
                tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (m_quitting)
                reply->abort();
        });
        tick.start(100);
        if (!reply->isFinished())
            loop.exec();
        if (!tooLarge && reply->error() == QNetworkReply::NoError)
            replyData += reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The service was reached when it answered with any status: an error status or an oversized
        // reply is an answer without update information, not a connection failure.
        if (status >= 300) {
            qWarning("AUTOUPDATE ERROR: the update service answered with status %d", status);
            httpError = true;
        } else if (!tooLarge && reply->error() != QNetworkReply::NoError) {
            failure = reply->errorString();
        }
        delete reply;
    }
    if (m_quitting) {
        finishQuietly();
        return;
    }

    if (!failure.isEmpty()) {
        qWarning("AUTOUPDATE ERROR: Connection failed... %s", qUtf8Printable(failure));
        runOnMainAndWait([this, failure] {
            if (m_showAlwaysResultDialog)
                showAlert(QStringLiteral("_AutoUpdateConnectionFailed"), failure);
            m_stopAutoUpdate = true;
        });
    } else {
        std::optional<QVariant> parsed;
        if (!tooLarge && !httpError) {
            Error parseError;
            parsed = PropertyList::propertyListFromData(replyData, &parseError);
            if (!parsed)
                qWarning("AUTOUPDATE ERROR: %s", qUtf8Printable(parseError.localizedDescription()));
        }
        runOnMainAndWait([this, parsed] { handleUpdateInfoResult(parsed); });
    }

    // The run lives on while the update window is open, the download runs and the install is prepared.
    while (!m_stopAutoUpdate && !m_quitting)
        QThread::msleep(100);
    m_stopAutoUpdate = true;
    if (!m_quitting)
        QMetaObject::invokeMethod(
            this, [this] {
                if (m_clientDelegate)
                    m_clientDelegate->updateDidEnd();
                Q_EMIT runEnded();
            },
            Qt::QueuedConnection);
}

QVariantMap VTAutoUpdate::buildRequest()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariantMap info = applicationInfo();
    QVariantMap request;
    request.insert(QStringLiteral("product_id"), info.value(QStringLiteral("AppIdentifier")).toString());
    request.insert(QStringLiteral("bundle_id"), qint64(leadingInteger(info.value(QStringLiteral("CFBundleVersion")), 0)));
    qint64 releaseType = 40;
    if (defaults.boolForKey(AcceptDeveloperUpdatesKey))
        releaseType = 10;
    else if (defaults.boolForKey(AcceptAlphaUpdatesKey))
        releaseType = 20;
    else if (defaults.boolForKey(AcceptBetaUpdatesKey))
        releaseType = 30;
    request.insert(QStringLiteral("release_type"), releaseType);
    request.insert(QStringLiteral("timezone_offset"),
                   qint64(timezoneOffsetHours(QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc())));
    addSystemProfileInfosTo(request);
    return request;
}

void VTAutoUpdate::addSystemProfileInfosTo(QVariantMap& request)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QFile osRelease(QStringLiteral("/etc/os-release"));
    if (osRelease.open(QIODevice::ReadOnly)) {
        const QString system = systemDescription(osRelease.read(64 * 1024), QSysInfo::kernelVersion());
        if (!system.isEmpty())
            request.insert(QStringLiteral("system"), system);
    }
    QVariantList languages;
    for (const QString& language : QLocale::system().uiLanguages())
        languages.append(language);
    languages.append(QStringLiteral("en"));
    request.insert(QStringLiteral("preferred_languages"), languages);

    bool consent = defaults.boolForKey(SendAnonymousSystemProfileKey);
    if (!consent) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime profileTime = defaults.objectForKey(ProfileTimeKey).toDateTime();
        if (!profileTime.isValid()) {
            defaults.setObject(now.addSecs(86400), ProfileTimeKey); // the first run asks nothing
        } else if (profileTime < now) {
            runOnMainAndWait([this] { askProfileQuestion(); });
            consent = defaults.boolForKey(SendAnonymousSystemProfileKey);
        }
    }
    const bool developer = VTPreferenceDomains::objectForKey(QStringLiteral("is_developer"),
                                                             VTPreferenceDomains::SharedDomain).toBool();
    if (!developer && !consent)
        return;
    QString sessionID = VTPreferenceDomains::objectForKey(QStringLiteral("session_id"),
                                                          VTPreferenceDomains::SharedDomain).toString();
    if (sessionID.isEmpty()) {
        sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        VTPreferenceDomains::setObject(sessionID, QStringLiteral("session_id"), VTPreferenceDomains::SharedDomain);
    }
    if (developer && !sessionID.startsWith(QLatin1String("vantoro_")))
        sessionID = QStringLiteral("vantoro_") + sessionID;
    request.insert(QStringLiteral("session_id"), sessionID);
    if (!consent)
        return;

    const QString arch = QSysInfo::currentCpuArchitecture();
    QString cpuType = QStringLiteral("Unknown");
    if (arch.startsWith(QLatin1String("x86")) || arch == QLatin1String("i386"))
        cpuType = QStringLiteral("Intel");
    else if (arch.startsWith(QLatin1String("arm")))
        cpuType = QStringLiteral("ARM");
    else if (arch.startsWith(QLatin1String("power")))
        cpuType = QStringLiteral("PowerPC");
    request.insert(QStringLiteral("cpu_type"), cpuType);
    request.insert(QStringLiteral("num_of_cpus"), qint64(QThread::idealThreadCount()));
    request.insert(QStringLiteral("is_64_bit_cpu"), QSysInfo::WordSize == 64 || arch.contains(QLatin1String("64")));
    const QString model = VTDevice::getDeviceTypeIdentifier();
    if (!model.isEmpty())
        request.insert(QStringLiteral("model"), model);
    const double mhz = VTDevice::getCPUSpeedInMhz();
    if (mhz > 0)
        request.insert(QStringLiteral("cpu_speed_mhz"), qint64(mhz));
    const double memory = VTDevice::getSizeOfRAMInMB();
    if (memory > 0)
        request.insert(QStringLiteral("mem_mb"), qint64(memory));
    const QString componentsKey = QStringLiteral("VT_NEW_WORKING_QUICKTIME_COMPONENT_PATHS");
    const QVariant components = VTPreferenceDomains::objectForKey(componentsKey, VTPreferenceDomains::WorkingComponentsDomain);
    if (components.isValid()) {
        request.insert(QStringLiteral("new_qt_comps"), components.toList());
        VTPreferenceDomains::setObject(QVariant(), componentsKey, VTPreferenceDomains::WorkingComponentsDomain);
    }
}

void VTAutoUpdate::handleUpdateInfoResult(const std::optional<QVariant>& reply)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariantMap dict = reply ? reply->toMap() : QVariantMap();
    // An offered address we would not fetch makes the whole reply unusable.
    const bool urlUsable = !dict.contains(QStringLiteral("url"))
                           || isAcceptableURL(QUrl(dict.value(QStringLiteral("url")).toString(), QUrl::StrictMode));
    if (!dict.contains(QStringLiteral("new_version_available")) || !urlUsable) {
        qWarning("NO Update Information!");
        if (m_showAlwaysResultDialog)
            showAlert(QStringLiteral("_AutoUpdateConnectionFailed"), text("_AutoUpdateNoUpdateInformationError"));
        if (m_clientDelegate)
            m_clientDelegate->updateResult(-1);
        endRun();
        return;
    }
    const bool available = dict.value(QStringLiteral("new_version_available")).toBool();
    if (m_clientDelegate)
        m_clientDelegate->updateResult(available ? 1 : 0);
    defaults.setObject(QDateTime::currentDateTimeUtc(), LastUpdateCheckDateKey);
    if (!available) {
        qInfo("NO Update available! Your version: %s", qUtf8Printable(currentShortVersion()));
        if (m_showAlwaysResultDialog)
            showAlert(QStringLiteral("_AutoUpdateNoNewerVersion"),
                      Format::stringWithFormat(text("_AutoUpdateNoNewerVersionInfo"),
                                               QVariantList{displayName(), currentShortVersion()}));
        endRun();
        return;
    }
    const QString marketing = dict.value(QStringLiteral("marketing_number")).toString();
    qInfo("Auto Update Check: Current Version:%s This Version:%s", qUtf8Printable(marketing),
          qUtf8Printable(currentShortVersion()));
    loadNib();
    m_updateInfoDict = dict;
    const int skipped = leadingInteger(defaults.objectForKey(SkipVersionKey), -2);
    const int offered = leadingInteger(dict.value(QStringLiteral("build_number")), -1);
    if (!m_showAlwaysResultDialog && skipped == offered) {
        qInfo("Auto Update skipping update \"%s(%i)\"", qUtf8Printable(marketing), offered);
        unloadNib();
        endRun();
        return;
    }
    localizeAndSetGUIElements();
    defaults.setInteger(0, SkipVersionKey);
    changeControllerViewTo(m_controlViewDownloadButtons, 0.2);
    m_currentVersionTextField->setText(Format::stringWithFormat(
        QStringLiteral("%@ %@"), QVariantList{text("_AutoUpdateInstalledVersion"), currentShortVersion()}));
    m_newVersionTextField->setText(
        Format::stringWithFormat(QStringLiteral("%@ %@"), QVariantList{text("_AutoUpdateActualVersion"), DisplayText::shown(marketing)}));
    m_changesDescriptionTextField->setText(
        Format::stringWithFormat(text("_AutoUpdateChanges"), QVariantList{currentShortVersion()}));
    const QString changelog = dict.value(QStringLiteral("changelog")).toString();
    // The change log comes from the network: shown as its words only, so that nothing in it is loaded
    // and no markup (tables nested a thousand deep) is ever laid out.
    m_webView->setPlainText(DisplayText::textOfHtml(changelog, LongestChangeLog));
    m_webView->setVisible(!changelog.isEmpty());
    m_updateWindow->adjustSize();
    if (QWidget* screenOwner = m_updateWindow->parentWidget(); !screenOwner) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            m_updateWindow->move(screen->availableGeometry().center() - m_updateWindow->rect().center());
    }
    m_updateWindow->show();
    m_updateWindow->raise();
    m_updateWindow->activateWindow();
    Q_EMIT updateWindowShown();
}

void VTAutoUpdate::endRun()
{
    m_stopAutoUpdate = true;
}

void VTAutoUpdate::showAlert(const QString& messageKey, const QString& informativeText)
{
    if (m_alert)
        m_alert->close();
    auto* box = new QMessageBox(QMessageBox::Information, displayName(), text(messageKey.toLatin1().constData()),
                                QMessageBox::NoButton);
    box->setInformativeText(informativeText);
    box->addButton(text("_OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(messageKey);
    m_alert = box;
    box->open();
    Q_EMIT alertShown(messageKey, informativeText);
}

void VTAutoUpdate::skipUpdate()
{
    qInfo("Updated skipped...");
    if (m_updateInfoDict.contains(QStringLiteral("build_number")))
        UserDefaults::standardUserDefaults().setInteger(
            leadingInteger(m_updateInfoDict.value(QStringLiteral("build_number")), 0), SkipVersionKey);
    unloadNib();
    endRun();
}

void VTAutoUpdate::cancelAutoUpdate()
{
    if (m_downloader) {
        m_downloader->cancelDownload();
        m_downloader.reset();
    }
    unloadNib();
    m_updateInfoDict.clear();
    endRun();
}

#include "moc_VTAutoUpdate.cpp"
