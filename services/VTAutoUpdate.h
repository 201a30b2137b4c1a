#pragma once

#include "VTAutoUpdateWindow.h"
#include "foundation/Error.h"

#include <QDialog>
#include <QMessageBox>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class QAbstractAnimation;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QThread;
class QWidget;
class QDialog;
class QGroupBox;
class VTAutoUpdateWindow;
class VTDownloader;
class VTDownloaderDelegate;

// The update checker's client (the application). Each callback answers whether the client handles it;
// the default answers false, as an object that does not implement it.
class VTAutoUpdateClientDelegate
{
public:
    virtual ~VTAutoUpdateClientDelegate() = default;
    // 1 an update is available, 0 none, -1 the reply held no answer. Not sent when the request failed.
    virtual bool updateResult(int /*result*/) { return false; }
    // The update run ended.
    virtual bool updateDidEnd() { return false; }
    // Prepare and return when done.
    virtual bool prepareForUpdateInstall() { return false; }
    // Prepare, then call continueInstall() or cancelInstallByClient() on the checker.
    virtual bool prepareForUpdateInstallAsync() { return false; }
    virtual bool updateInstallFailed() { return false; }
};

// Asks the update service whether a newer build exists, shows the update window, downloads the signed
// archive and hands it to the installer. One run at a time; the question goes out on a worker thread,
// everything visible happens on the main thread.
class VTAutoUpdate : public QObject
{
    Q_OBJECT
public:
    // How this copy was installed, fixed at build time. Only an archive copy installs updates itself.
    enum class InstallKind { Checkout, Package, Archive };

    // Settings (application defaults).
    static const QString DontCheckForUpdatesKey;          // "DontCheckForUpdates"
    static const QString AcceptDeveloperUpdatesKey;       // "acceptVantoroDeveloperUpdates"
    static const QString AcceptAlphaUpdatesKey;           // "acceptVantoroAlphaUpdates"
    static const QString AcceptBetaUpdatesKey;            // "acceptBetaUpdates"
    static const QString SendAnonymousSystemProfileKey;   // "sendAnonymousSystemProfile"
    static const QString ProfileTimeKey;                  // "profile_time"
    static const QString LastUpdateCheckDateKey;          // "lastUpdateCheckDate"
    static const QString SkipVersionKey;                  // "autoUpdateSkipVersion"
    static const QString ServiceURLKey;                   // "autoUpdateServiceURL": the feed's base address
    static constexpr qint64 ProfileQuestionDelay = 15724800; // 182 days

    explicit VTAutoUpdate(QObject* parent = nullptr);
    ~VTAutoUpdate() override;

    // The application's facts: "AppIdentifier", "CFBundleVersion", "CFBundleShortVersionString",
    // "CFBundleName". Set once by the application before the first check.
    static void setApplicationInfo(const QVariantMap& info);
    [[nodiscard]] static QVariantMap applicationInfo();

    void setClientDelegate(VTAutoUpdateClientDelegate* delegate) { m_clientDelegate = delegate; }
    [[nodiscard]] VTAutoUpdateClientDelegate* clientDelegate() const { return m_clientDelegate; }
    [[nodiscard]] bool isForceInstallMode() const { return m_forceInstallMode; }
    void setForceInstallMode(bool force) { m_forceInstallMode = force; }

    // Starts a run on a worker thread (only with a client delegate); `withDialog` always shows the result.
    void checkForUpdateWithDialog(bool withDialog);
    // The menu action: a check with its dialog.
    void checkForUpdate() { checkForUpdateWithDialog(true); }
    [[nodiscard]] bool isRunning() const { return !m_stopAutoUpdate.load(); }

    // The update window's buttons.
    void downloadUpdate();
    void skipUpdate();
    void cancelAutoUpdate();
    void installUpdate();
    // The client's answers in the install handshake.
    void continueInstall();
    void cancelInstallByClient();

    // The service's address for the question; empty when unset or not HTTPS (HTTP only to 127.0.0.1).
    [[nodiscard]] static QUrl checkURL();
    // Whether `url` may be fetched: HTTPS, or HTTP to 127.0.0.1.
    [[nodiscard]] static bool isAcceptableURL(const QUrl& url);
    // The system zone's offset in whole hours, truncated toward zero.
    [[nodiscard]] static int timezoneOffsetHours(const QTimeZone& zone, const QDateTime& at);
    // "PRETTY_NAME (kernel)" from an os-release text.
    [[nodiscard]] static QString systemDescription(const QByteArray& osRelease, const QString& kernel);
    [[nodiscard]] static int leadingInteger(const QVariant& value, int fallback);

    // Install kind and the copy's folder (overridable for tests).
    [[nodiscard]] static InstallKind installKind();
    static void setInstallKindForTesting(std::optional<InstallKind> kind);
    [[nodiscard]] static QString installationPath();
    static void setInstallationPathForTesting(const QString& path);
    // An archive copy whose folder the user can write.
    [[nodiscard]] static bool canInstallUpdates();

    // Window helpers.
    [[nodiscard]] static int getButtonWidth(QPushButton* button, const QString& title);
    void changeControllerViewTo(QWidget* panel, double duration);
    void expectedFileSizeReceived(double bytes);
    void takeProgress(double fraction);
    // Escape in the update window: the cancel button of the panel shown.
    void sendEventToCancelButton();

    // What tests look at.
    [[nodiscard]] VTAutoUpdateWindow* updateWindow() const { return m_updateWindow.data(); }
    [[nodiscard]] QDialog* profileWindow() const { return m_profileWindow.data(); }
    [[nodiscard]] QWidget* shownPanel() const;
    [[nodiscard]] QWidget* downloadButtonsPanel() const { return m_controlViewDownloadButtons; }
    [[nodiscard]] QWidget* installButtonsPanel() const { return m_controlViewInstallButtons; }
    [[nodiscard]] QWidget* downloadProgressPanel() const { return m_controlViewDownloadProgress; }
    [[nodiscard]] QWidget* installProgressPanel() const { return m_controlViewInstallProgress; }
    [[nodiscard]] QPushButton* loadButton() const { return m_loadButton; }
    [[nodiscard]] QPushButton* skipVersionButton() const { return m_skipVersionButton; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancelButton; }
    [[nodiscard]] QPushButton* installButton() const { return m_installButton; }
    [[nodiscard]] QPushButton* cancelInstallButton() const { return m_cancelInstallButton; }
    [[nodiscard]] QPushButton* cancelDownloadButton() const { return m_cancelDownloadButton; }
    [[nodiscard]] QProgressBar* downloadIndicator() const { return m_downloadIndicator; }
    [[nodiscard]] QLabel* progressTextField() const { return m_progressTextField; }
    [[nodiscard]] QLabel* adviceTextField() const { return m_adviceTextField; }
    [[nodiscard]] QTextBrowser* changeLogView() const { return m_webView; }
    [[nodiscard]] QString downloadUnit() const { return m_downloadUnit; }
    [[nodiscard]] double maxValue() const { return m_maxValue; }
    [[nodiscard]] QString updateArchivePath() const { return m_updateDmgPath; }
    [[nodiscard]] QMessageBox* alert() const { return m_alert.data(); }
    // The error of the last failed download.
    [[nodiscard]] Error lastDownloadError() const { return m_lastDownloadError; }

    // Animations run instantly (tests); a swap then finishes before it returns.
    static void setAnimationsEnabled(bool enabled);
    // Replaces quitting the application after the installer started (tests).
    static void setQuitHandlerForTesting(std::function<void()> handler);
    // Replaces the built-in public key of update archives (tests sign with their own).
    static void setPublicKeyForTesting(const QByteArray& rawKey);
    [[nodiscard]] static QByteArray publicKey();

Q_SIGNALS:
    // An alert was shown: its message key and informative text.
    void alertShown(const QString& messageKey, const QString& informativeText);
    // The update window appeared.
    void updateWindowShown();
    void downloadFinished(const QString& path);
    // The run ended (after updateDidEnd went to the client).
    void runEnded();

private:
    void startUpdateSearchWithDialog(bool withDialog);
    QVariantMap buildRequest();
    void addSystemProfileInfosTo(QVariantMap& request);
    bool runOnMainAndWait(const std::function<void()>& work);
    void handleUpdateInfoResult(const std::optional<QVariant>& reply);
    void endRun();
    void showAlert(const QString& messageKey, const QString& informativeText);
    void askProfileQuestion();
    void loadNib();
    void unloadNib();
    void localizeAndSetGUIElements();
    void localizeAndSetProfileGUIElements();
    void finishRunningSwap();
    void runInstall();
    void downloadDone(const QString& path);
    void downloadFailed(const Error& error);
    void installFailed();

    VTAutoUpdateClientDelegate* m_clientDelegate = nullptr; // not owned
    std::atomic<bool> m_showAlwaysResultDialog{false};
    std::atomic<bool> m_stopAutoUpdate{true};
    std::atomic<bool> m_quitting{false};
    bool m_forceInstallMode = false;
    QThread* m_thread = nullptr; // owned, the run's worker
    QVariantMap m_updateInfoDict;
    QString m_updateDmgPath;
    std::unique_ptr<VTDownloader> m_downloader;
    std::unique_ptr<VTDownloaderDelegate> m_downloadRelay;
    Error m_lastDownloadError;
    bool m_cancelInstall = false;
    bool m_asyncPrepare = false;
    QElapsedTimer m_lastProgress;
    double m_maxValue = 0;
    QString m_downloadUnit;
    bool m_nibHasBeenLoaded = false;

    QPointer<VTAutoUpdateWindow> m_updateWindow;
    QLabel* m_appIcon = nullptr;
    QGroupBox* m_infoBox = nullptr;
    QWidget* m_controlsView = nullptr;
    QLabel* m_currentVersionTextField = nullptr;
    QLabel* m_newVersionTextField = nullptr;
    QLabel* m_changesDescriptionTextField = nullptr;
    QLabel* m_updateAvailableTextField = nullptr;
    QLabel* m_updateAvailableInfoTextField = nullptr;
    QLabel* m_adviceTextField = nullptr;
    QTextBrowser* m_webView = nullptr;
    QWidget* m_controlViewDownloadButtons = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_skipVersionButton = nullptr;
    QWidget* m_controlViewInstallButtons = nullptr;
    QPushButton* m_installButton = nullptr;
    QPushButton* m_cancelInstallButton = nullptr;
    QWidget* m_controlViewDownloadProgress = nullptr;
    QProgressBar* m_downloadIndicator = nullptr;
    QPushButton* m_cancelDownloadButton = nullptr;
    QLabel* m_progressTextField = nullptr;
    QWidget* m_controlViewInstallProgress = nullptr;
    QProgressBar* m_installIndicator = nullptr;
    QLabel* m_progressInstallTextField = nullptr;
    QPointer<QDialog> m_profileWindow;
    QPointer<QMessageBox> m_alert;
    QPointer<QAbstractAnimation> m_swapAnimation;
    QPointer<QWidget> m_swapTarget;
    std::function<void()> m_finishSwap; // completes the running swap at once
};
