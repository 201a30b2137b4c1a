#pragma once

#include "publishing/DiscBurning.h"

#include "panes/BaseFunctionPaneController.h"

#include <QDialog>
#include <QPointer>
#include <QProcess>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class UIBindingsController;

// The burn set-up: the drives xorriso can write to.
class BurnSetupDialog : public QDialog
{
    Q_OBJECT
public:
    BurnSetupDialog(const QList<DiscBurning::Drive>& drives, QWidget* parent);

    [[nodiscard]] QListWidget* drivesView() const { return m_drivesView; }
    [[nodiscard]] QPushButton* burnButton() const { return m_burnButton; }
    // The chosen drive's address; empty when none is chosen.
    [[nodiscard]] QString selectedDriveAddress() const;

private:
    QListWidget* m_drivesView = nullptr;
    QPushButton* m_burnButton = nullptr;
};

// The progress of one burn, fed by xorriso's progress lines; Cancel ends the child.
class BurnProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BurnProgressDialog(QWidget* parent);
    ~BurnProgressDialog() override;

    void start(const QStringList& arguments);
    [[nodiscard]] QProgressBar* indicator() const { return m_indicator; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancelButton; }
    [[nodiscard]] QProcess* process() const { return m_process; }
    void cancel();

Q_SIGNALS:
    // `error` holds xorriso's complaint when the burn failed.
    void burnFinished(bool succeeded, bool cancelled, const QString& error);

private:
    void readOutput();
    void processFinished(int exitCode, QProcess::ExitStatus status);

    QProcess* m_process = nullptr;
    QProgressBar* m_indicator = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QByteArray m_pending;
    QStringList m_problems;
    bool m_cancelled = false;
    bool m_finished = false;
};

// Writes the classic site onto a CD or DVD: exported into a private burn folder, put on the disc in
// "HTML", the burn folder removed afterwards whatever happened.
class BurnWebSitePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit BurnWebSitePane(const FunctionPaneDescriptionPtr& description);
    ~BurnWebSitePane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("BurnWebSitePane"); }
    void nibDidLoad() override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 6; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;

    // Empty outside a burn.
    [[nodiscard]] const QString& burnFolderPath() const { return m_burnFolderPath; }
    [[nodiscard]] QString htmlFolderPath() const;
    [[nodiscard]] BurnProgressDialog* progressDialog() const { return m_progressDialog.data(); }

    void burn();
    void setupPanelDidEnd(int returnCode, const QString& driveAddress);
    void burnProgressPanelDidFinish(bool succeeded, bool cancelled, const QString& error);
    void cleanUp();

Q_SIGNALS:
    // Emitted once per burn that got past the export, after the burn folder is gone.
    void burnDidEnd(bool succeeded);

private:
    QString m_burnFolderPath;
    QPointer<BurnProgressDialog> m_progressDialog;
    QPointer<UIBindingsController> m_bindings;
};
