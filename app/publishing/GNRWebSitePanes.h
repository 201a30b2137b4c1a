/*
 * Declares the Qt panes for publishing to a hosting service: logging in, registering, managing the
 * existing pages, uploading a site and showing the result. They share a base class that supplies
 * the account of the current path, alerts, the busy display and the means to append a further
 * pane. Network work goes through connections that are children of their pane, while the upload
 * pane also owns a progress request and receives its callbacks as a delegate. Widgets are held by
 * guarded pointers that start out null, so code that uses them has to allow for a missing widget.
 */
#pragma once

#include "publishing/HostingService.h"
#include "publishing/ProgressPostRequest.h"

#include "panes/BaseFunctionPaneController.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVariantList>

#include <functional>
#include <memory>

// A forward declaration is enough because only pointers to it appear here. Code that destroys or
// resets the owning unique_ptr members needs the full type.
class ProgressWindow;

// Shared by the hosting panes: their icon, background and empty bottom bar.
class GNRBaseWebSitePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] int pathPaneBackgroundMode() override { return 5; }
    void populateBottomButtonBar(ButtonBar*) override {}

    // The account of this path ("loginName", "loginPassword").
    [[nodiscard]] QString loginName() const;
    [[nodiscard]] QString loginPassword() const;

protected:
    void showConnectionError();
    void showAlertWithKeys(const QString& messageKey, const QString& informativeKey);
    void appendPane(const QString& name, const QVariantMap& attributes);
    void setBusy(bool busy);
    // Becomes null by itself when the progress bar is destroyed, so it has to be tested before
    // each use.
    QPointer<QProgressBar> m_progressIndicator;
};

class GNRLoginWebSitePane : public GNRBaseWebSitePane
{
    Q_OBJECT
public:
    // Defined outside the class and initialised at run time, so static initialisers in other
    // source files can't rely on it being ready.
    static const QString LastLoginNameKey;     // setting "GNRLoginWebSitePane_lastLoginName"
    static const QString LastLoginPasswordKey; // keyring "GNRLoginWebSitePane_lastLoginPassword"

    explicit GNRLoginWebSitePane(const FunctionPaneDescriptionPtr& description);
    // Static, so it works without a pane instance. The class named in the call selects the
    // version, not the dynamic type of a pane.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("GNRLoginWebSitePane"); }
    void nibDidLoad() override;

    void loginToGNR();
    void registerToGNR();
    [[nodiscard]] HostingServiceConnection* loginConnection() const { return m_loginConnection; }

private:
    // The input widget, as distinct from loginName() in the base class, which returns the account
    // stored for the path.
    QPointer<QLineEdit> m_loginName;
    QPointer<QLineEdit> m_loginPassword;
    // Owned through the QObject parent, so it must not be deleted separately or put in a smart
    // pointer. It has no default value: the constructor has to set it before loginConnection() is
    // used.
    HostingServiceConnection* m_loginConnection; // child
};

class GNRRegisterWebSitePane : public GNRBaseWebSitePane
{
    Q_OBJECT
public:
    explicit GNRRegisterWebSitePane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("GNRRegisterWebSitePane"); }
    void nibDidLoad() override;

    // Independent of the login pane's method of the same name: the two classes are siblings and
    // the method isn't virtual, so changing one leaves the other as it was.
    void registerToGNR();
    [[nodiscard]] HostingServiceConnection* loginConnection() const { return m_loginConnection; }

private:
    QPointer<QLineEdit> m_loginName;
    QPointer<QLineEdit> m_loginPassword;
    HostingServiceConnection* m_loginConnection; // child
};

class GNRManageWebSitePane : public GNRBaseWebSitePane
{
    Q_OBJECT
public:
    explicit GNRManageWebSitePane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("GNRManageWebSitePane"); }
    void nibDidLoad() override;

    void refresh();
    void createNewPage();
    void replacePage();
    void deletePage();
    bool openSelectedPageInBrowser();

    [[nodiscard]] QTreeWidget* pageList() const { return m_pageList.data(); }
    [[nodiscard]] QLabel* emptyListLabel() const { return m_emptyListLabel.data(); }
    // Returns a reference to the live member, not a snapshot. Copy the list if it has to outlast a
    // later change or the pane itself.
    [[nodiscard]] const QVariantList& treesArray() const { return m_treesArray; }
    // Covers the list and delete connections only, and is true while either runs. Both pointers
    // are dereferenced unchecked, so they must be set by then.
    [[nodiscard]] bool isBusy() const { return m_treesConnection->isRunning() || m_deleteTreeConnection->isRunning(); }

private:
    void showTrees(const QByteArray& reply);
    [[nodiscard]] QString selectedTreeName() const;

    QPointer<QTreeWidget> m_pageList;
    QPointer<QLabel> m_emptyListLabel;
    HostingServiceConnection* m_treesConnection;      // child
    HostingServiceConnection* m_deleteTreeConnection; // child
    QVariantList m_treesArray;
};

// The QObject-derived base has to stay first in the list, because moc requires that order with
// multiple inheritance.
class GNRWebSitePane : public GNRBaseWebSitePane, public ProgressPostRequestDelegate
{
    Q_OBJECT
public:
    explicit GNRWebSitePane(const FunctionPaneDescriptionPtr& description);
    // Defined out of line because destroying the unique_ptr members needs the complete
    // ProgressWindow type, which is only forward declared here.
    ~GNRWebSitePane() override;
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("GNRWebSitePane"); }
    void nibDidLoad() override;

    [[nodiscard]] QString treeName() const;
    void createOrUpdateTreeInfoAndStartUpload();
    void startUpload();
    void uploadZIP(const QString& archivePath);
    void uploadPersonInfo();

    void POSTRequestProgress(ProgressPostRequest* request, quint64 sent, quint64 total, const QVariant& userInfo) override;
    void POSTRequestDidComplete(ProgressPostRequest* request, const QByteArray& reply, const QVariant& userInfo) override;
    void POSTRequestError(ProgressPostRequest* request, const Error& error, const QVariant& userInfo) override;
    // A timeout arrives separately from POSTRequestError, so a change to how failed uploads are
    // handled has to consider both callbacks.
    void POSTRequestDidTimeout(ProgressPostRequest* request, const QVariant& userInfo) override;

    [[nodiscard]] QLineEdit* treeNameField() const { return m_treeName.data(); }
    [[nodiscard]] QLineEdit* treePasswordField() const { return m_treePassword.data(); }
    [[nodiscard]] QCheckBox* treePublicCheckBox() const { return m_treePublic.data(); }
    [[nodiscard]] ProgressWindow* uploadProgressWindow() const { return m_uploadProgressWindow.get(); }
    // Ownership stays with the pane. The result is null while no request is held, and a kept
    // pointer dangles once the request is replaced or released.
    [[nodiscard]] ProgressPostRequest* uploadConnection() const { return m_uploadConnection.get(); }
    [[nodiscard]] ProgressWindow* uploadPersonInfoProgressWindow() const { return m_uploadPersonInfoProgressWindow.get(); }
    [[nodiscard]] const QString& temporaryFolder() const { return m_temporaryFolder; }
    // Makes the site archive from the exported folder (the classic exporter's zip writer unless a
    // test puts its own in); false with a reason when no archive was made.
    using Archiver = std::function<bool(const QString& folder, const QString& archivePath, QString* reason)>;
    // Static, so a replacement isn't tied to one pane, and a test that sets one has to think of
    // the tests that run after it.
    static void setArchiverForTesting(Archiver archiver);

Q_SIGNALS:
    // The run ended: true when the success pane opened.
    void uploadDidEnd(bool succeeded);

private:
    void showUploadFailed();
    void endUpload(bool succeeded);

    QPointer<QLineEdit> m_treeName;
    QPointer<QLineEdit> m_treePassword;
    QPointer<QLabel> m_treePasswordExplanation;
    QPointer<QCheckBox> m_treePublic;
    std::unique_ptr<ProgressWindow> m_uploadProgressWindow;
    // Members are destroyed in reverse order, so the request goes before the progress window
    // declared above it.
    std::unique_ptr<ProgressPostRequest> m_uploadConnection;
    // Deleted by the QObject base destructor, which runs after the unique_ptr members of this
    // class are already gone. Handlers connected to it must not count on those members during
    // teardown.
    HostingServiceConnection* m_createTreeConnection;       // child
    HostingServiceConnection* m_uploadPersonInfoConnection; // child
    std::unique_ptr<ProgressWindow> m_uploadPersonInfoProgressWindow;
    QString m_temporaryFolder;
};

// Holds no connection, and its only field starts out null by itself, so the inherited constructors
// are sufficient.
class GNRSuccessWebSitePane : public GNRBaseWebSitePane
{
    Q_OBJECT
public:
    using GNRBaseWebSitePane::GNRBaseWebSitePane;
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("GNRSuccessWebSitePane"); }
    void nibDidLoad() override;
    [[nodiscard]] QLineEdit* internetAdress() const { return m_internetAdress.data(); }
    bool openPageInSafari();

private:
    QPointer<QLineEdit> m_internetAdress;
};
