// Downloading the offered archive and the install handshake.
#include "VTAutoUpdate.h"
#include "VTTexts.h"
#include "VTAutoUpdateWindow.h"
#include "VTDownloader.h"
#include "VTInstaller.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The release key of our update archives (Ed25519, raw public key).
const char* const BuiltInPublicKey = "nT5oR12s2RKriHQYDMPrp0uc/MY2TtNKhBvuHPVeTxY=";

// While this is empty, publicKey returns the built-in key.
QByteArray s_publicKeyOverride;
// While no function is set, continueInstall quits the application.
std::function<void()> s_quitHandler;

using VTTexts::displayName;
using VTTexts::text;

// Forwards the downloader's callbacks to plain functions and answers true, meaning handled. All
// four must be set before the download starts, because calling an empty std::function throws.
class DownloadRelay : public VTDownloaderDelegate
{
public:
    std::function<void(double)> size;
    std::function<void(double)> progress;
    std::function<void(const QString&)> done;
    std::function<void(const Error&)> failed;
    bool expectedFileSizeReceived(double bytes) override { return size(bytes), true; }
    bool takeProgress(double fraction) override { return progress(fraction), true; }
    bool downloadDone(const QString& path) override { return done(path), true; }
    bool downloadFailed(const Error& error) override { return failed(error), true; }
};

} // namespace

void VTAutoUpdate::setQuitHandlerForTesting(std::function<void()> handler)
{
    s_quitHandler = std::move(handler);
}

void VTAutoUpdate::setPublicKeyForTesting(const QByteArray& rawKey)
{
    s_publicKeyOverride = rawKey;
}

QByteArray VTAutoUpdate::publicKey()
{
    // The built-in key is base64 text and is decoded here; the override is already raw and is
    // returned as it is.
    return s_publicKeyOverride.isEmpty() ? QByteArray::fromBase64(BuiltInPublicKey) : s_publicKeyOverride;
}

void VTAutoUpdate::downloadUpdate()
{
    // A copy from the package manager or a checkout is updated that way; nothing is fetched here.
    if (!canInstallUpdates())
        return;
    const QString url = m_updateInfoDict.value(QStringLiteral("url")).toString();
    // Without an offer or an address, or while a downloader still exists, the window goes and the
    // run ends.
    if (m_updateInfoDict.isEmpty() || url.isEmpty() || m_downloader) {
        unloadNib();
        endRun();
        return;
    }
    // A thousand steps, matching takeProgress, which multiplies the fraction by 1000.
    m_downloadIndicator->setRange(0, 1000);
    m_downloadIndicator->setValue(0);
    m_progressTextField->clear();
    changeControllerViewTo(m_controlViewDownloadProgress, 0.5);

    auto relay = std::make_unique<DownloadRelay>();
    relay->size = [this](double bytes) { expectedFileSizeReceived(bytes); };
    relay->progress = [this](double fraction) { takeProgress(fraction); };
    relay->done = [this](const QString& path) { downloadDone(path); };
    relay->failed = [this](const Error& error) { downloadFailed(error); };
    // The member keeps the relay alive, since the downloader is given only a plain pointer to it.
    // Everything is wired before startDownload, so no callback can find a gap.
    m_downloadRelay = std::move(relay);
    m_downloader = std::make_unique<VTDownloader>(url);
    m_downloader->setDelegate(m_downloadRelay.get());
    m_downloader->startDownload();
}

void VTAutoUpdate::downloadDone(const QString& path)
{
    // runInstall refuses to go on while this path is empty.
    m_updateDmgPath = path;
    // Called from inside the downloader: let it return before it goes.
    if (m_downloader)
        m_downloader.release()->deleteLater();
    changeControllerViewTo(m_controlViewInstallButtons, 0.5);
    if (m_updateWindow)
        QApplication::alert(m_updateWindow, 0);
    Q_EMIT downloadFinished(path);
}

void VTAutoUpdate::downloadFailed(const Error& error)
{
    qWarning("AUTOUPDATE DOWNLOAD ERROR: %s", qUtf8Printable(error.toString()));
    m_lastDownloadError = error;
    if (m_downloader)
        m_downloader.release()->deleteLater();
    // The window and the run are finished before the alert appears, so the alert does not stand
    // over a dead download panel.
    unloadNib();
    endRun();
    showAlert(QStringLiteral("_AutoUpdateDownloadFailed"), error.localizedDescription());
}

void VTAutoUpdate::installUpdate()
{
    // Asked again at the click, as the folder may have changed since the window was filled;
    // continueInstall asks once more after the client's preparation.
    if (!canInstallUpdates())
        return;
    runInstall();
}

// Offers the client the synchronous preparation first, then the asynchronous one, and installs
// directly if it handles neither or there is no client.
void VTAutoUpdate::runInstall()
{
    if (m_updateDmgPath.isEmpty()) {
        endRun();
        return;
    }
    if (m_installIndicator)
        m_installIndicator->setRange(0, 0);
    changeControllerViewTo(m_controlViewInstallProgress, 0.5);
    if (m_controlViewInstallProgress)
        m_controlViewInstallProgress->repaint();
    // Both flags are reset before the client is called, because it may cancel from inside its
    // callback.
    m_cancelInstall = false;
    m_asyncPrepare = false;
    if (m_clientDelegate && m_clientDelegate->prepareForUpdateInstall()) {
        continueInstall();
        return;
    }
    // Set before the call, so that a cancel from within it already counts as the asynchronous
    // answer.
    m_asyncPrepare = true;
    if (m_clientDelegate && m_clientDelegate->prepareForUpdateInstallAsync())
        return; // the client answers with continueInstall or cancelInstallByClient
    m_asyncPrepare = false;
    continueInstall();
}

void VTAutoUpdate::cancelInstallByClient()
{
    m_cancelInstall = true;
    // In the asynchronous case nobody else resumes the install, so the cancel has to. In the
    // synchronous case runInstall calls continueInstall itself and finds the flag set.
    if (m_asyncPrepare)
        continueInstall();
}

void VTAutoUpdate::continueInstall()
{
    // Cleared first, so a late cancel only sets its flag and does not enter here a second time.
    m_asyncPrepare = false;
    if (!m_cancelInstall && canInstallUpdates()) {
        // The signature may arrive as raw bytes or as base64 text; a missing value ends up as an
        // empty array.
        const QVariant signatureValue = m_updateInfoDict.value(QStringLiteral("signature"));
        const QByteArray signature = signatureValue.typeId() == QMetaType::QByteArray
                                         ? signatureValue.toByteArray()
                                         : QByteArray::fromBase64(signatureValue.toString().toLatin1());
        const int currentBuild = leadingInteger(applicationInfo().value(QStringLiteral("CFBundleVersion")), 0);
        VTInstaller installer(m_updateDmgPath, signature, publicKey(), currentBuild, installationPath());
        const VTInstaller::Result result = installer.run();
        // On success the run is not ended, so isRunning stays true while the application goes
        // down. The queued quit lets the current click handler return first.
        if (result == VTInstaller::Result::Started) {
            // The tool waits for this process to end before it swaps the copies.
            if (s_quitHandler)
                s_quitHandler();
            else
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        qWarning("Install aborted (%d)", int(result));
    } else {
        qWarning("Install aborted");
    }
    // A cancel, a folder that cannot be written and an installer that did not start all end here.
    installFailed();
}

void VTAutoUpdate::installFailed()
{
    if (m_clientDelegate)
        m_clientDelegate->updateInstallFailed();
    // The window stays open and goes back to the install buttons; the range below ends the busy
    // display that runInstall began.
    changeControllerViewTo(m_controlViewInstallButtons, 0.5);
    if (m_installIndicator)
        m_installIndicator->setRange(0, 1);
    showAlert(QStringLiteral("_AutoUpdateInstallFailed"),
              Format::stringWithFormat(text("_AutoUpdateInstallFailedInfo"), QVariantList{displayName()}));
    endRun();
}
