#pragma once

#include "sync/SyncProtocols.h"
#include "syncui/SyncConflictGUIController.h"
#include "syncui/SyncPairingWindow.h"

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPointer>
#include <QString>

#include <functional>

class SyncDatabasesOrganizerMac;
class SyncOrganizerWindowController;

// What a running synchronisation shows on the desktop: the status window with its progress, alerts for
// errors and success, the question whether an offered database may be imported (and where), the
// pairing code, and the conflict window. One instance for the application, owned by the organizer.
class SyncGUIControllerMac : public QObject, public SyncGUIControllerProtocol, public SyncConflictSolvedProtocol
{
    Q_OBJECT
public:
    using Clock = std::function<double()>;

    SyncGUIControllerMac();
    ~SyncGUIControllerMac() override;

    void setGuiPaneController(SyncOrganizerWindowController* controller) { m_guiPaneController = controller; }
    [[nodiscard]] SyncOrganizerWindowController* guiPaneController() const { return m_guiPaneController; }
    // Where an imported database is remembered once its synchronisation finished.
    void setMacDatabasesOrganizer(SyncDatabasesOrganizerMac* organizer) { m_macDatabasesOrganizer = organizer; }

    // The engine's protocol.
    void mediatorSyncStart() override;
    void mediatorSyncCanceled() override;
    void mediatorSyncFinished() override;
    void mediatorUpdateDatabases() override;
    void mediatorDisplayErrorForUser(const QString& text) override;
    void mediatorDisplaySuccessfulSyncForUser(const QString& text) override;
    void mediatorDisplaySyncStatus(const QString& text) override;
    void mediatorDisplayProgress(double fraction) override;
    void askUserForAcceptOrDenie(const QString& question, AnswerCallback result, const QVariantMap& userDict) override;
    void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget) override;
    void stopDisplayingConflictWithoutSolve() override;
    void pairingAllowed(int seconds, std::function<void()> stop) override;
    void askUserToConfirmPairing(const QString& code, const QString& peerName, bool answering,
                                 std::function<void(bool confirmed)> result) override;
    void showPairingRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int id)> choose) override;
    void pairingEnded() override;
    void showPairingWarning(const QString& text, std::function<void()> removeOldPairing) override;
    void conflictSolve(const QString& result) override;

    void displayError(const QString& text);
    void displaySyncStatusMessage(const QString& text);
    void showSyncStatusView();
    void hideSyncStatusView();
    void updateDatabasesList();
    void askUserForNewDatabasePath(const QVariantMap& details);

    // Inspection and seams for tests.
    [[nodiscard]] QWidget* syncStatusWindow() const { return m_syncStatusWindow; }
    [[nodiscard]] QLabel* syncStatusTextField() const { return m_syncStatusTextField; }
    [[nodiscard]] QProgressBar* progressIndicator() const { return m_progressIndicator; }
    [[nodiscard]] int progressRedrawCount() const { return m_progressRedraws; }
    [[nodiscard]] SyncPairingWindow* pairingWindow() const { return m_pairingWindow; }
    [[nodiscard]] SyncConflictGUIController* conflictGUIController() const { return m_conflictGUIController; }
    [[nodiscard]] const QString& tempSyncImportPath() const { return m_tempSyncImportPath; }
    static void setClockForTesting(Clock clock);

private:
    void forgetQuestion();
    // Every database closed for the run that ended comes back.
    void reopenDatabasesClosedForSync();

    SyncOrganizerWindowController* m_guiPaneController = nullptr; // not owned
    SyncDatabasesOrganizerMac* m_macDatabasesOrganizer = nullptr; // not owned
    AnswerCallback m_acceptOrDenyTarget;
    quint64 m_acceptOrDenyAlert = 0; // the question being shown (0: none)
    QString m_tempSyncImportPath;
    QPointer<QWidget> m_syncStatusWindow;
    QPointer<QLabel> m_syncStatusTextField;
    QPointer<QProgressBar> m_progressIndicator;
    double m_lastDrawnProgress = 0;
    int m_progressRedraws = 0;
    QPointer<SyncPairingWindow> m_pairingWindow;
    SyncConflictSolvedProtocol* m_conflictSolvedTarget = nullptr; // the conversation
    QPointer<SyncConflictGUIController> m_conflictGUIController;
};
