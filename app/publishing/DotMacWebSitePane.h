#pragma once

#include "panes/BaseFunctionPaneController.h"

#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class UIBindingsController;

// Publishes the classic site to a WebDAV web disk: exports it into a private temporary folder, runs
// the upload program and follows its tokens under a progress sheet whose Cancel stops the program;
// success opens the address pane.
class DotMacWebSitePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    // Settings shared with the upload program (user defaults) and keyring keys.
    static const QString WebDiskAddressKey;         // "webDiskAddress"
    static const QString WebDiskPublicHostKey;      // "webDiskPublicHost"
    static const QString StoredAccountNameKey;      // "webDiskAccountName"
    static const QString StoredAccountSecretKey;    // "webDiskAccountPassword"
    static const QString OtherAccountSecretKey;     // "DotMacWebSitePane_otherAccountPassword"

    enum class Outcome { Succeeded, InvalidAccount, BadArguments, TransferFailed, Unreachable, ToolFailed, Refused, ExportFailed, Cancelled };
    Q_ENUM(Outcome)

    explicit DotMacWebSitePane(const FunctionPaneDescriptionPtr& description);
    ~DotMacWebSitePane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("DotMacWebSitePane"); }
    void nibDidLoad() override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 7; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;

    // The upload program: libexec first, then beside the application; tests name another.
    [[nodiscard]] static QString toolPath();
    static void setToolPathForTesting(const QString& path);

    // Start: export, then upload. False when nothing was started.
    bool startExport();
    bool startUpload(const QString& folder);
    // Asks the upload program to stop (it removes what it staged); one that does not end within
    // KillAfterMs is killed. The run ends as Cancelled, without an alert.
    void cancelUpload();
    static constexpr int KillAfterMs = 15000;

    [[nodiscard]] bool isUploading() const { return m_process != nullptr; }
    // The sheet shown while the program runs (null otherwise), with its Cancel button.
    [[nodiscard]] QDialog* progressSheet() const { return m_progressSheet.data(); }
    [[nodiscard]] QPushButton* cancelUploadButton() const { return m_cancelButton.data(); }
    [[nodiscard]] const QString& temporaryFolder() const { return m_temporaryFolder; }
    [[nodiscard]] const QString& accountName() const { return m_accountName; }
    // What the progress window was last told.
    [[nodiscard]] float lastProgress() const { return m_lastProgress; }
    [[nodiscard]] const QString& lastInformativeText() const { return m_lastInformativeText; }
    // Feeds bytes as the program's output would arrive (tests split them anywhere).
    void readToolOutput(const QByteArray& bytes);

Q_SIGNALS:
    void uploadDidEnd(DotMacWebSitePane::Outcome outcome);

private:
    void handleToken(const QString& token);
    void toolFinished(int exitCode, QProcess::ExitStatus status);
    void finish(Outcome outcome);
    void removeTemporaryFolder();
    void storeSecret(const QString& key, QLineEdit* field);
    void openProgressSheet();
    void closeProgressSheet();

    QPointer<UIBindingsController> m_bindings;
    QPointer<QLineEdit> m_otherPasswordField;
    QPointer<QLineEdit> m_storedPasswordField;
    QProcess* m_process = nullptr;
    bool m_cancelling = false;
    // Not the shared progress window: that one holds back all input, and this one's Cancel must work.
    QPointer<QDialog> m_progressSheet;
    QPointer<QLabel> m_progressText;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QPushButton> m_cancelButton;
    QString m_temporaryFolder;
    QByteArray m_pending;
    QString m_accountName;
    QStringList m_failedFiles;
    float m_lastProgress = 0;
    QString m_lastInformativeText;
};

// The address of the published site, with a button that opens it.
class DotMacSuccessWebSitePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit DotMacSuccessWebSitePane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("DotMacSuccessWebSitePane"); }
    void nibDidLoad() override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 7; }

    // Public host + "/<member>/<site>/index.html", each segment percent-encoded as UTF-8.
    [[nodiscard]] static QString addressFor(const QString& publicHost, const QString& member, const QString& siteName);
    [[nodiscard]] QLineEdit* internetAdress() const { return m_internetAdress.data(); }
    // Opens only http and https addresses.
    bool openInWebBrowser();

private:
    QPointer<QLineEdit> m_internetAdress;
};
