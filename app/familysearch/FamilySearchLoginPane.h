#pragma once

#include "familysearch/BaseFamilySearchPane.h"
#include "familysearch/FamilySearchCoordinator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QProgressBar>

class QMessageBox;

// The busy bar of the login pane: runs while a step of the login is under way. It shows only
// while it runs and is not hidden on purpose.
class FamilySearchLoginProgressIndicator : public QProgressBar
{
    Q_OBJECT
public:
    explicit FamilySearchLoginProgressIndicator(QWidget* parent = nullptr);
    void startAnimation();
    void stopAnimation();
    [[nodiscard]] bool isRunning() const { return m_running; }
    // Hidden while it runs (the browser has the user's attention).
    void setHiddenWhileRunning(bool hidden);

private:
    void updateVisibility();
    bool m_running = false;
    bool m_hiddenWhileRunning = false;
};

// The FamilySearch function before the user has logged in: starts the login in the browser, shows
// where it stands, reports a failure, and after a login turns into the overview pane in place.
class FamilySearchLoginPane : public BaseFamilySearchPane, public FamilySearchLoginDelegate
{
    Q_OBJECT
public:
    // The setting that holds the address of the service's account page (https only).
    static const QString CreateAccountURLKey; // "familySearchCreateAccountURL"

    explicit FamilySearchLoginPane(const FunctionPaneDescriptionPtr& description);
    ~FamilySearchLoginPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}
    void pathPaneContainerControllerDidFinishAddingPane() override;
    [[nodiscard]] QWidget* firstResponderAfterNibDidLoad() override;

    // Actions of the pane's controls.
    void login();
    void createAccount();

    // The login's report.
    void loginWillWaitForFSWebsiteRedirect() override;
    void loginDidRecieveRedirectFromFSWebsite() override;
    void loginDidComplete() override;
    void loginFailed(const std::optional<Error>& error) override;

    [[nodiscard]] QPushButton* loginButton() const { return m_loginButton.data(); }
    [[nodiscard]] QPushButton* createAccountButton() const { return m_createAccountButton.data(); }
    [[nodiscard]] FamilySearchLoginProgressIndicator* progressIndicator() const { return m_progressIndicator.data(); }
    [[nodiscard]] QLabel* waitingForWebsiteLabel() const { return m_waitingForWebsiteLabel.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    // Renames the pane's own description to the overview and rebuilds the path from it: the overview
    // stands where this pane stood, with no new history entry. This pane is deleted afterwards.
    void becomeOverviewPane();
    QMessageBox* presentAlert(const QString& message, const QString& informative, const std::optional<Error>& error);

    QPointer<QPushButton> m_loginButton;
    QPointer<QPushButton> m_createAccountButton;
    QPointer<FamilySearchLoginProgressIndicator> m_progressIndicator;
    QPointer<QLabel> m_waitingForWebsiteLabel;
    ObserverToken m_didLogInObserver;
};
