/*
 * Carries a user through publishing on a hosting service: log in or register, manage the published
 * trees, upload a site and see its address. Panes hand the login name, password and tree name on
 * as local attributes of the next pane's description. A command is a URL built from the account
 * parameters, and the number in the reply decides what follows. An upload first creates or changes
 * the tree, then exports, zips and posts the site, and at last sends the person information.
 * endUpload closes the progress windows, removes the temporary folder and reports the result.
 */
#include "publishing/GNRWebSitePanes.h"

#include "publishing/PublishingSecrets.h"
#include "publishing/PublishingSupport.h"
#include "publishing/WebSitePane.h"

#include "panes/AppImages.h"
#include "shell/ProgressWindow.h"

#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "plist/PropertyList.h"
#include "sync/SyncDeviceIdentity.h"
#include "website/classic/WebSiteArchive_p.h"

#include <QDialog>
#include <QDir>
#include <QLoggingCategory>
#include <QUuid>

using PublishingSupport::localized;

Q_LOGGING_CATEGORY(lcHostingPanes, "genorra.publishing.hosting")

namespace {

// Gives an empty string for a missing attribute. Despite its name it also fetches "treeName" for
// the upload and success panes.
QString loginAttribute(const BaseFunctionPaneController* pane, const char* key)
{
    return pane->functionPaneDescription()->localFunctionPaneAttributes().value(QString::fromLatin1(key)).toString();
}

// The parameters shared by the commands in this file; callers append their own, such as
// "treename", behind them.
HostingService::Parameters account(const QString& name, const QString& password)
{
    return {{QStringLiteral("username"), name}, {QStringLiteral("password"), password}};
}

// The picture of the upload windows, at twice the size they show it at.
QImage uploadIcon()
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("LargeDotMacIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(128, 128)).toImage();
}

} // namespace

// ---- GNRBaseWebSitePane ----

QImage GNRBaseWebSitePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("GNRWebSiteListIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

// The value that the preceding pane put into this pane's attributes, not the last login kept in
// the settings.
QString GNRBaseWebSitePane::loginName() const
{
    return loginAttribute(this, "loginName");
}

QString GNRBaseWebSitePane::loginPassword() const
{
    return loginAttribute(this, "loginPassword");
}

void GNRBaseWebSitePane::showAlertWithKeys(const QString& messageKey, const QString& informativeKey)
{
    PublishingSupport::showAlert(PublishingSupport::windowForPane(this), localized(messageKey), localized(informativeKey));
}

// The general failure alert, used where a request cannot be sent, fails, or brings a reply that
// makes no sense.
void GNRBaseWebSitePane::showConnectionError()
{
    showAlertWithKeys(QStringLiteral("_GNRLoginWebSitePane_ConnectionErrorMessage"),
                      QStringLiteral("_GNRLoginWebSitePane_ConnectionErrorInformative"));
}

void GNRBaseWebSitePane::appendPane(const QString& name, const QVariantMap& attributes)
{
    // The attributes are filled in before the pane is appended, because panes such as
    // GNRManageWebSitePane and GNRSuccessWebSitePane read them in nibDidLoad.
    FunctionPaneDescriptionPtr next = FunctionPaneDescription::create(name, managedObjectContext());
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        next->localFunctionPaneAttributes().insert(it.key(), it.value());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(next);
}

void GNRBaseWebSitePane::setBusy(bool busy)
{
    // Goes by widget class: the push buttons below the content view are switched together, so a
    // button disabled for another reason would come back on when the request ends. Text fields
    // stay usable, which is why callbacks keep their own copies of what was sent.
    if (m_progressIndicator)
        m_progressIndicator->setVisible(busy);
    if (QWidget* view = contentView())
        for (QPushButton* button : view->findChildren<QPushButton*>())
            button->setEnabled(!busy);
}

// ---- GNRLoginWebSitePane ----

const QString GNRLoginWebSitePane::LastLoginNameKey = QStringLiteral("GNRLoginWebSitePane_lastLoginName");
// A key of the PublishingSecrets store; the login name above is an ordinary setting. The register
// pane writes both.
const QString GNRLoginWebSitePane::LastLoginPasswordKey = QStringLiteral("GNRLoginWebSitePane_lastLoginPassword");

GNRLoginWebSitePane::GNRLoginWebSitePane(const FunctionPaneDescriptionPtr& description)
    : GNRBaseWebSitePane(description), m_loginConnection(new HostingServiceConnection(this))
{
    // Connected before the form is loaded; setBusy copes with widgets that are not there yet.
    connect(m_loginConnection, &HostingServiceConnection::runningChanged, this, &GNRLoginWebSitePane::setBusy);
}

QString GNRLoginWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_GNRLoginWebSitePaneName"));
}

void GNRLoginWebSitePane::nibDidLoad()
{
    GNRBaseWebSitePane::nibDidLoad();
    PublishingSupport::localizeWidgetTree(contentView());
    m_loginName = outlet<QLineEdit>(QStringLiteral("loginName"));
    m_loginPassword = outlet<QLineEdit>(QStringLiteral("loginPassword"));
    m_progressIndicator = outlet<QProgressBar>(QStringLiteral("progressIndicator"));
    // Puts the indicator and buttons into their idle state, since no runningChanged has arrived
    // yet to do it.
    setBusy(false);
    // Name and password come from the last successful registration. Logging in does not update
    // them.
    if (m_loginName)
        m_loginName->setText(UserDefaults::standardUserDefaults().stringForKey(LastLoginNameKey));
    if (m_loginPassword) {
        m_loginPassword->setEchoMode(QLineEdit::Password);
        if (const auto password = PublishingSecrets::store().readSecret(LastLoginPasswordKey))
            m_loginPassword->setText(QString::fromUtf8(*password));
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("loginButton")))
        connect(button, &QPushButton::clicked, this, &GNRLoginWebSitePane::loginToGNR);
    if (auto* button = outlet<QPushButton>(QStringLiteral("registerButton")))
        connect(button, &QPushButton::clicked, this, &GNRLoginWebSitePane::registerToGNR);
}

// Checks the entries and the service address locally, then asks the service with "checkuser". A
// reply other than zero opens the manage pane with the same name and password; zero means the
// service does not accept them.
void GNRLoginWebSitePane::loginToGNR()
{
    const QString name = m_loginName ? m_loginName->text() : QString();
    const QString password = m_loginPassword ? m_loginPassword->text() : QString();
    // Each cause in its own words: an empty field, no service set up, no network and a refusal are
    // different things for the user to put right.
    if (name.trimmed().isEmpty()) {
        showAlertWithKeys(QStringLiteral("_WebSiteLoginToGNRPane_NoNameMessage"),
                          QStringLiteral("_WebSiteLoginToGNRPane_NoNameInformative"));
        if (m_loginName)
            m_loginName->setFocus();
        return;
    }
    if (password.isEmpty()) {
        showAlertWithKeys(QStringLiteral("_WebSiteLoginToGNRPane_NoPasswordMessage"),
                          QStringLiteral("_WebSiteLoginToGNRPane_NoPasswordInformative"));
        if (m_loginPassword)
            m_loginPassword->setFocus();
        return;
    }
    // Checked before the URL is built, so that the password is not put into a request for an
    // address that HostingService does not accept.
    if (!HostingService::isAcceptableBase(HostingService::baseAddress())) {
        showAlertWithKeys(QStringLiteral("_GNRLoginWebSitePane_NoServiceMessage"),
                          QStringLiteral("_GNRLoginWebSitePane_NoServiceInformative"));
        return;
    }
    const QUrl url = HostingService::commandURL(HostingService::baseAddress(), QStringLiteral("checkuser"), account(name, password));
    // Name and password are captured by value: the reply comes later, and the fields may have been
    // edited by then. The next pane has to get the pair that was checked.
    const bool sent = m_loginConnection->send(QStringLiteral("checkuser"), url, [this, name, password](bool ok, const QByteArray& reply) {
        if (!ok) {
            // A network failure gets its own message; other failures of the request share the
            // general one.
            if (m_loginConnection->lastFailure() == HostingServiceConnection::Failure::Network)
                return showAlertWithKeys(QStringLiteral("_GNRLoginWebSitePane_NoNetworkMessage"),
                                         QStringLiteral("_GNRLoginWebSitePane_NoNetworkInformative"));
            return showConnectionError();
        }
        if (HostingService::numberFromReply(reply) != 0)
            appendPane(QStringLiteral("GNRManageWebSitePane"),
                       {{QStringLiteral("loginName"), name}, {QStringLiteral("loginPassword"), password}});
        else
            showAlertWithKeys(QStringLiteral("_WebSiteLoginToGNRPane_WrongUserMessage"),
                              QStringLiteral("_WebSiteLoginToGNRPane_WrongUserInformative"));
    });
    // When send() refuses because a request is still running, nothing is shown, as that request
    // will report through its own callback. With an idle connection no callback is to be expected,
    // so the alert comes from here.
    if (!sent && !m_loginConnection->isRunning())
        showConnectionError();
}

void GNRLoginWebSitePane::registerToGNR()
{
    // No attributes are passed, because the register pane has its own entry fields.
    appendPane(QStringLiteral("GNRRegisterWebSitePane"), {});
}

// ---- GNRRegisterWebSitePane ----

GNRRegisterWebSitePane::GNRRegisterWebSitePane(const FunctionPaneDescriptionPtr& description)
    : GNRBaseWebSitePane(description), m_loginConnection(new HostingServiceConnection(this))
{
    connect(m_loginConnection, &HostingServiceConnection::runningChanged, this, &GNRRegisterWebSitePane::setBusy);
}

QString GNRRegisterWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_GNRRegisterWebSitePaneName"));
}

void GNRRegisterWebSitePane::nibDidLoad()
{
    GNRBaseWebSitePane::nibDidLoad();
    PublishingSupport::localizeWidgetTree(contentView());
    m_loginName = outlet<QLineEdit>(QStringLiteral("loginName"));
    m_loginPassword = outlet<QLineEdit>(QStringLiteral("loginPassword"));
    m_progressIndicator = outlet<QProgressBar>(QStringLiteral("progressIndicator"));
    setBusy(false);
    if (m_loginPassword)
        m_loginPassword->setEchoMode(QLineEdit::Password);
    if (auto* button = outlet<QPushButton>(QStringLiteral("registerButton")))
        connect(button, &QPushButton::clicked, this, &GNRRegisterWebSitePane::registerToGNR);
}

void GNRRegisterWebSitePane::registerToGNR()
{
    // The name is trimmed, the password is taken exactly as typed, since spaces may belong to it.
    const QString name = m_loginName ? m_loginName->text().trimmed() : QString();
    const QString password = m_loginPassword ? m_loginPassword->text() : QString();
    if (name.isEmpty() || password.isEmpty()) {
        showAlertWithKeys(QStringLiteral("_GNRRegisterWebSitePane_MissingEntriesMessage"),
                          QStringLiteral("_GNRRegisterWebSitePane_MissingEntriesInformative"));
        return;
    }
    // Refused without asking the service, with the same alert as a name that is taken.
    if (name.contains(QLatin1Char('&'))) {
        showAlertWithKeys(QStringLiteral("_GNRRegisterWebSitePane_UserNameTakenMessage"),
                          QStringLiteral("_GNRRegisterWebSitePane_UserNameTakenInformative"));
        return;
    }
    const QUrl url = HostingService::commandURL(HostingService::baseAddress(), QStringLiteral("createuser"), account(name, password));
    const bool sent = m_loginConnection->send(QStringLiteral("createuser"), url, [this, name, password](bool ok, const QByteArray& reply) {
        if (!ok)
            return showConnectionError();
        // The service answers 2 when the account was created and 0 when the name is taken.
        const qint64 answer = HostingService::numberFromReply(reply);
        if (answer == 2) {
            // The name stays a setting; the password goes to the keyring only.
            UserDefaults::standardUserDefaults().setObject(name, GNRLoginWebSitePane::LastLoginNameKey);
            // A keyring that fails does not undo the registration: the account exists, so this is
            // only logged and the pane still closes. The password then has to be typed at the next
            // login.
            if (!PublishingSecrets::store().writeSecret(GNRLoginWebSitePane::LastLoginPasswordKey, password.toUtf8()))
                qCWarning(lcHostingPanes) << "the keyring did not keep the new account's password";
            // Taking this pane off the end of the path leads back to the pane that opened it.
            if (PathPaneContainerController* controller = pathPaneContainerController())
                controller->removeLastFunctionPane();
        } else if (answer == 0) {
            showAlertWithKeys(QStringLiteral("_GNRRegisterWebSitePane_UserNameTakenMessage"),
                              QStringLiteral("_GNRRegisterWebSitePane_UserNameTakenInformative"));
        }
    });
    if (!sent && !m_loginConnection->isRunning())
        showConnectionError();
}

// ---- GNRManageWebSitePane ----

GNRManageWebSitePane::GNRManageWebSitePane(const FunctionPaneDescriptionPtr& description)
    : GNRBaseWebSitePane(description), m_treesConnection(new HostingServiceConnection(this)),
      m_deleteTreeConnection(new HostingServiceConnection(this))
{
    // The handler asks isBusy() instead of using the signal's own flag, since two connections
    // share one set of buttons. A finished deletion starts a refresh, so the end of one request
    // does not mean that the pane is idle.
    for (HostingServiceConnection* c : {m_treesConnection, m_deleteTreeConnection})
        connect(c, &HostingServiceConnection::runningChanged, this, [this] { setBusy(isBusy()); });
}

QString GNRManageWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_GNRManageWebSitePaneName"));
}

void GNRManageWebSitePane::nibDidLoad()
{
    GNRBaseWebSitePane::nibDidLoad();
    PublishingSupport::localizeWidgetTree(contentView());
    m_pageList = outlet<QTreeWidget>(QStringLiteral("pageList"));
    m_emptyListLabel = outlet<QLabel>(QStringLiteral("emptyListLabel"));
    m_progressIndicator = outlet<QProgressBar>(QStringLiteral("indicator"));
    if (m_emptyListLabel)
        m_emptyListLabel->setText(localized(QStringLiteral("_GNRManageWebSiteEmptyListString")));
    if (m_pageList) {
        m_pageList->setHeaderLabels({localized(QStringLiteral("_GNRManageWebSitePane_NameColumn")),
                                     localized(QStringLiteral("_GNRManageWebSitePane_PublicColumn"))});
        connect(m_pageList, &QTreeWidget::itemDoubleClicked, this, [this] { openSelectedPageInBrowser(); });
    }
    // Pairs a button's object name in the form with its action. The names must match the form; a
    // button that is not found is skipped.
    const std::pair<const char*, void (GNRManageWebSitePane::*)()> actions[] = {
        {"newButton", &GNRManageWebSitePane::createNewPage},
        {"replaceButton", &GNRManageWebSitePane::replacePage},
        {"deleteButton", &GNRManageWebSitePane::deletePage}};
    for (const auto& [name, action] : actions)
        if (auto* button = outlet<QPushButton>(QString::fromLatin1(name)))
            connect(button, &QPushButton::clicked, this, action);
    if (auto* button = outlet<QPushButton>(QStringLiteral("openButton")))
        connect(button, &QPushButton::clicked, this, [this] { openSelectedPageInBrowser(); });
    // Has to come before refresh(), whose request may set the pane busy. The other way round, the
    // buttons would be released while the list is still loading.
    setBusy(false);
    refresh();
}

// Fetches the list from the service again. On failure the current rows stay and an alert is shown.
// Also used after a deletion, so that the list shows what the service has.
void GNRManageWebSitePane::refresh()
{
    const QUrl url = HostingService::commandURL(HostingService::baseAddress(), QStringLiteral("listtrees"),
                                                account(loginName(), loginPassword()));
    const bool sent = m_treesConnection->send(QStringLiteral("listtrees"), url, [this](bool ok, const QByteArray& reply) {
        if (!ok)
            return showConnectionError();
        showTrees(reply);
    });
    if (!sent && !m_treesConnection->isRunning())
        showConnectionError();
}

void GNRManageWebSitePane::showTrees(const QByteArray& reply)
{
    // A refusal is a short reply whose number is 0: "0" is one byte long and ends here. A longer
    // reply is expected to be a property list with a "trees" array.
    if (reply.size() < 5 && HostingService::numberFromReply(reply) == 0)
        return showConnectionError();
    const auto plist = PropertyList::propertyListFromData(reply);
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return showConnectionError();
    // Cleared once the reply has proved readable, so a bad reply leaves the previous list in
    // place.
    m_treesArray.clear();
    if (m_pageList)
        m_pageList->clear();
    const QString yes = StringTables::localizedString(QStringLiteral("_Common_Yes"), QStringLiteral("Common"));
    const QString no = StringTables::localizedString(QStringLiteral("_Common_No"), QStringLiteral("Common"));
    for (const QVariant& entry : plist->toMap().value(QStringLiteral("trees")).toList()) {
        // m_treesArray and the rows must stay in step: entry n of one is row n of the other, and
        // selectedTreeName depends on it. An empty record is therefore left out of both. Sorting
        // the widget would break the match.
        QVariantMap record = entry.toMap();
        if (record.isEmpty())
            continue;
        record.insert(QStringLiteral("publicString"), record.value(QStringLiteral("public")).toInt() != 0 ? yes : no);
        m_treesArray.append(record);
        // The item adds itself to the list given as its parent, which then owns it.
        if (m_pageList)
            new QTreeWidgetItem(m_pageList, {record.value(QStringLiteral("treeName")).toString(),
                                             record.value(QStringLiteral("publicString")).toString()});
    }
    // Selects the first row, so that replace, delete and open have a tree to work on at once.
    if (m_pageList && m_pageList->topLevelItemCount() > 0)
        m_pageList->setCurrentItem(m_pageList->topLevelItem(0));
    if (m_emptyListLabel)
        m_emptyListLabel->setVisible(m_treesArray.isEmpty());
}

QString GNRManageWebSitePane::selectedTreeName() const
{
    if (!m_pageList)
        return {};
    const QList<QTreeWidgetItem*> selected = m_pageList->selectedItems();
    if (selected.isEmpty())
        return {};
    // The name comes from the record, not from the text in the row. For an index outside the array
    // value() gives an empty QVariant, and so an empty name, which callers treat as no selection.
    const int row = m_pageList->indexOfTopLevelItem(selected.constFirst());
    return m_treesArray.value(row).toMap().value(QStringLiteral("treeName")).toString();
}

void GNRManageWebSitePane::createNewPage()
{
    // Opens the site settings first and names GNRWebSitePane as the pane to follow. No "treeName"
    // is passed; without it that pane keeps its name field open and creates a new tree.
    appendPane(QStringLiteral("WebSitePane"), {{WebSitePane::FollowUpPaneClassNameKey, QStringLiteral("GNRWebSitePane")},
                                               {QStringLiteral("loginName"), loginName()},
                                               {QStringLiteral("loginPassword"), loginPassword()}});
}

void GNRManageWebSitePane::replacePage()
{
    QVariantMap attributes{{WebSitePane::FollowUpPaneClassNameKey, QStringLiteral("GNRWebSitePane")},
                           {QStringLiteral("loginName"), loginName()},
                           {QStringLiteral("loginPassword"), loginPassword()}};
    const QString tree = selectedTreeName();
    // With no selection this ends up the same as createNewPage.
    if (!tree.isEmpty())
        attributes.insert(QStringLiteral("treeName"), tree);
    appendPane(QStringLiteral("WebSitePane"), attributes);
}

void GNRManageWebSitePane::deletePage()
{
    // Read once before the question is asked, so the tree that is deleted is the one selected at
    // the click, whatever happens to the list while the dialog is open.
    const QString tree = selectedTreeName();
    if (tree.isEmpty())
        return;
    if (!PublishingSupport::askConfirmation(PublishingSupport::windowForPane(this),
                                            localized(QStringLiteral("_GNRManageWebSitePane_RemoveTreeAlertMessage")),
                                            localized(QStringLiteral("_GNRManageWebSitePane_RemoveTreeAlertInformative")),
                                            localized(QStringLiteral("_GNRManageWebSitePane_RemoveTreeAlertRemoveButton")),
                                            localized(QStringLiteral("_GNRManageWebSitePane_RemoveTreeAlertCancelButton"))))
        return;
    HostingService::Parameters parameters = account(loginName(), loginPassword());
    parameters.append({QStringLiteral("treename"), tree});
    const QUrl url = HostingService::commandURL(HostingService::baseAddress(), QStringLiteral("deletetree"), parameters);
    // Uses its own connection and its own time limit, DeleteTreeTimeoutMs, apart from the one that
    // loads the list.
    const bool sent = m_deleteTreeConnection->send(
        QStringLiteral("deletetree"), url,
        [this](bool ok, const QByteArray& reply) {
            // A reply of five bytes or more counts as success whatever its number, in line with
            // the size test in showTrees. A short one has to hold a number other than 0.
            if (ok && (reply.size() >= 5 || HostingService::numberFromReply(reply) != 0))
                refresh();
            else
                showConnectionError();
        },
        HostingService::DeleteTreeTimeoutMs);
    if (!sent && !m_deleteTreeConnection->isRunning())
        showConnectionError();
}

bool GNRManageWebSitePane::openSelectedPageInBrowser()
{
    const QString tree = selectedTreeName();
    if (tree.isEmpty())
        return false;
    // The base address is configurable, so the finished URL is checked: other schemes, such as
    // file, do not reach the browser. StrictMode rejects a malformed address instead of repairing
    // it.
    const QUrl url(HostingService::publicAddress(HostingService::baseAddress(), loginName(), tree), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return PublishingSupport::openURL(url);
}

// ---- GNRWebSitePane ----

GNRWebSitePane::GNRWebSitePane(const FunctionPaneDescriptionPtr& description)
    : GNRBaseWebSitePane(description), m_createTreeConnection(new HostingServiceConnection(this)),
      m_uploadPersonInfoConnection(new HostingServiceConnection(this))
{
}

GNRWebSitePane::~GNRWebSitePane()
{
    // The connection goes first, because it may still be reading the archive in the folder removed
    // next and reports back to this object.
    m_uploadConnection.reset();
    // An empty path must not get through: QDir would take it for the current directory.
    if (!m_temporaryFolder.isEmpty())
        QDir(m_temporaryFolder).removeRecursively();
}

QString GNRWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_GNRWebSitePaneName"));
}

void GNRWebSitePane::nibDidLoad()
{
    GNRBaseWebSitePane::nibDidLoad();
    PublishingSupport::localizeWidgetTree(contentView());
    m_treeName = outlet<QLineEdit>(QStringLiteral("treeName"));
    m_treePassword = outlet<QLineEdit>(QStringLiteral("treePassword"));
    m_treePasswordExplanation = outlet<QLabel>(QStringLiteral("treePasswordExplanation"));
    m_treePublic = outlet<QCheckBox>(QStringLiteral("treePublic"));
    const QString replaced = loginAttribute(this, "treeName");
    // A tree to be replaced shows its name in a locked field. The locked state is more than looks:
    // createOrUpdateTreeInfoAndStartUpload reads it to choose between "createtree" and
    // "changetree".
    if (m_treeName && !replaced.isEmpty()) {
        m_treeName->setText(replaced);
        m_treeName->setEnabled(false);
    }
    if (m_treePasswordExplanation)
        m_treePasswordExplanation->setText(localized(QStringLiteral("_GNRWebSitePane_PasswordExplanation")));
    if (auto* button = outlet<QPushButton>(QStringLiteral("uploadButton")))
        connect(button, &QPushButton::clicked, this, &GNRWebSitePane::createOrUpdateTreeInfoAndStartUpload);
}

QString GNRWebSitePane::treeName() const
{
    return m_treeName ? m_treeName->text().trimmed() : QString();
}

void GNRWebSitePane::showUploadFailed()
{
    showAlertWithKeys(QStringLiteral("_GNRWebSitePane_UploadFailedMessage"), QStringLiteral("_GNRWebSitePane_UploadFailedInformative"));
}

// The common end of an upload once its tree has been accepted, with failed exports as the
// exception. The windows close before the alert opens, the files go before the signal is sent, and
// the success pane comes last. m_uploadConnection is left alone, because this can run inside one
// of its callbacks.
void GNRWebSitePane::endUpload(bool succeeded)
{
    m_uploadProgressWindow.reset();
    m_uploadPersonInfoProgressWindow.reset();
    // Guards against an empty path, which QDir reads as the current directory, and against a
    // second removal.
    if (!m_temporaryFolder.isEmpty()) {
        QDir(m_temporaryFolder).removeRecursively();
        m_temporaryFolder.clear();
    }
    if (!succeeded)
        showUploadFailed();
    Q_EMIT uploadDidEnd(succeeded);
    if (succeeded)
        appendPane(QStringLiteral("GNRSuccessWebSitePane"), {{QStringLiteral("loginName"), loginName()},
                                                             {QStringLiteral("loginPassword"), loginPassword()},
                                                             {QStringLiteral("treeName"), treeName()}});
}

void GNRWebSitePane::createOrUpdateTreeInfoAndStartUpload()
{
    const QString name = treeName();
    if (name.isEmpty())
        return showAlertWithKeys(QStringLiteral("_GNRWebSitePane_MissingSiteNameMessage"),
                                 QStringLiteral("_GNRWebSitePane_MissingSiteNameInformative"));
    // An enabled name field means a new tree. Changing the field's enabled state elsewhere would
    // change the command that is sent.
    const bool isNew = m_treeName && m_treeName->isEnabled();
    if (isNew) {
        // New names may use the characters from 0x20 to 0x7e, printable ASCII: "Smith 2" passes,
        // while "Müller" is stopped by its "ü" (0xfc). The name of an existing tree is not tested
        // again.
        for (const QChar c : name)
            if (c.unicode() > 0x7e || c.unicode() < 0x20)
                return showAlertWithKeys(QStringLiteral("_GNRWebSitePane_IllegalCharactersInTreeNameMessage"),
                                         QStringLiteral("_GNRWebSitePane_IllegalCharactersInTreeNameInformative"));
    }
    const QString command = isNew ? QStringLiteral("createtree") : QStringLiteral("changetree");
    HostingService::Parameters parameters = account(loginName(), loginPassword());
    parameters.append({QStringLiteral("treename"), name});
    parameters.append({QStringLiteral("public"), m_treePublic && m_treePublic->isChecked() ? QStringLiteral("1") : QStringLiteral("0")});
    // Encoded like every other value, so that no character of it can change the query.
    if (m_treePassword && !m_treePassword->text().isEmpty())
        parameters.append({QStringLiteral("viewpassword"), m_treePassword->text()});
    const QUrl url = HostingService::commandURL(HostingService::baseAddress(), command, parameters);
    // The export does not begin until the service has accepted the tree. A reply of 0 is reported
    // as a duplicate name, and nothing is exported or sent.
    const bool sent = m_createTreeConnection->send(command, url, [this](bool ok, const QByteArray& reply) {
        if (!ok)
            return showUploadFailed();
        if (HostingService::numberFromReply(reply) != 0)
            startUpload();
        else
            showAlertWithKeys(QStringLiteral("_GNRWebSitePane_TreeDuplicateMessage"),
                              QStringLiteral("_GNRWebSitePane_TreeDuplicateInformative"));
    });
    // No progress window and no temporary folder exist at this stage, so an alert is enough and
    // endUpload is not needed.
    if (!sent && !m_createTreeConnection->isRunning())
        showConnectionError();
}

namespace {

GNRWebSitePane::Archiver& archiver()
{
    // Empty by default, in which case startUpload uses WebSiteArchive::zipFolderContents.
    static GNRWebSitePane::Archiver instance;
    return instance;
}

} // namespace

// The parameter hides the function of the same name, so the assignment reaches it through the
// global scope. An empty archiver restores the real one.
void GNRWebSitePane::setArchiverForTesting(Archiver archiver)
{
    ::archiver() = std::move(archiver);
}

// Exports the site, packs it and passes the archive to uploadZIP. Runs from the reply to the tree
// command, so the tree already exists on the service when a step here fails.
void GNRWebSitePane::startUpload()
{
    // A private folder of this run, removed when the upload ends.
    m_temporaryFolder = Paths::newTemporaryFolder(QStringLiteral("HostingExport"));
    if (m_temporaryFolder.isEmpty())
        return endUpload(false);
    // The site and its archive lie side by side in the private folder. Were the archive inside
    // "Site", it would be among the files being packed.
    const QString folder = QDir(m_temporaryFolder).filePath(QStringLiteral("Site"));
    const QVariantMap description =
        functionPaneDescription()->localFunctionPaneAttributes().value(WebSitePane::WebSiteDescriptionKey).toMap();
    if (const auto error = PublishingSupport::exportSite(this, folder + QLatin1Char('/'), description)) {
        // Cleans up by hand instead of calling endUpload(false), which would put the general
        // upload alert on top of the export error just shown. The signal is still sent, so a
        // listener learns of the end.
        PublishingSupport::showExportError(this, *error);
        QDir(m_temporaryFolder).removeRecursively();
        m_temporaryFolder.clear();
        Q_EMIT uploadDidEnd(false);
        return;
    }
    const QString archive = QDir(m_temporaryFolder).filePath(QStringLiteral("Site.zip"));
    QString reason;
    // Both routes take the same arguments and leave their explanation in reason, which goes to the
    // log; the user sees the general alert.
    const bool zipped = archiver() ? archiver()(folder, archive, &reason) : WebSiteArchive::zipFolderContents(folder, archive, &reason);
    if (!zipped) {
        // Nothing is sent from a failed archive.
        qCWarning(lcHostingPanes).noquote() << "Error zipping the HTML Files:" << reason;
        return endUpload(false);
    }
    uploadZIP(archive);
}

// Opens the progress window and posts the archive. The account and tree name travel in the URL,
// the file as the posted content. From here the POSTRequest callbacks carry the upload on.
void GNRWebSitePane::uploadZIP(const QString& archivePath)
{
    m_uploadProgressWindow = std::make_unique<ProgressWindow>(PublishingSupport::windowForPane(this));
    m_uploadProgressWindow->setHeadlineTextString(localized(QStringLiteral("_GNRWebSitePane_ProgressWindow_Headline")));
    m_uploadProgressWindow->setInformativeTextString(localized(QStringLiteral("_GNRWebSitePane_ProgressWindow_Upload")));
    m_uploadProgressWindow->setIcon(uploadIcon());
    m_uploadProgressWindow->setProgress(0);
    m_uploadProgressWindow->open();
    // Asks first whether the setting exists, because a plain doubleForKey cannot tell an unset
    // value from a stored 0. Without a setting the limit is 300.
    const double timeout = UserDefaults::standardUserDefaults().objectForKey(HostingService::UploadTimeoutKey).isValid()
                               ? UserDefaults::standardUserDefaults().doubleForKey(HostingService::UploadTimeoutKey)
                               : 300.0;
    m_uploadConnection = std::make_unique<ProgressPostRequest>(this, timeout);
    HostingService::Parameters parameters = account(loginName(), loginPassword());
    parameters.append({QStringLiteral("treename"), treeName()});
    const QUrl url = HostingService::commandURL(HostingService::baseAddress(), QStringLiteral("uploadtree"), parameters);
    // Logs the bare command name, because the URL is built from the account's password.
    qCInfo(lcHostingPanes) << "command uploadtree";
    // If the post cannot be started, the window and the temporary folder are cleared away here.
    if (!m_uploadConnection->POSTRequestWithFile(url, archivePath, QUuid::createUuid().toString(QUuid::WithoutBraces)))
        endUpload(false);
}

void GNRWebSitePane::POSTRequestProgress(ProgressPostRequest* request, quint64 sent, quint64 total, const QVariant&)
{
    // Ignores a request other than the current one and calls that arrive after the window has
    // closed. A total of 0 would mean dividing by zero.
    if (request != m_uploadConnection.get() || !m_uploadProgressWindow || total == 0)
        return;
    // 5 MiB of 20 MiB gives 0.25: the bar is set to 25, and the text gets 5 and 20, both converted
    // from bytes.
    const float fraction = float(double(sent) / double(total));
    if (fraction < 0.99f) {
        m_uploadProgressWindow->setProgress(fraction * 100);
        m_uploadProgressWindow->setProgressTextUnderIndicator(
            Format::stringWithFormat(localized(QStringLiteral("_GNRWebSitePane_ProgressWindow_ProgressStringUnderProgressBar")),
                                     double(sent) / 1024 / 1024, double(total) / 1024 / 1024));
    } else {
        // From 99 percent on, the figures are dropped and -1 is set in place of a percentage, as
        // in uploadPersonInfo, where no amount is known. What remains is mostly waiting for the
        // service's reply.
        m_uploadProgressWindow->setProgress(-1);
        m_uploadProgressWindow->setProgressTextUnderIndicator(QString());
    }
}

void GNRWebSitePane::POSTRequestDidComplete(ProgressPostRequest* request, const QByteArray& reply, const QVariant&)
{
    if (request != m_uploadConnection.get())
        return;
    // Closed before uploadPersonInfo opens its own window, so the two do not stand on top of each
    // other.
    m_uploadProgressWindow.reset();
    // A completed transfer is not yet a success: a reply of 0 means that the service did not take
    // the archive.
    if (HostingService::numberFromReply(reply) == 0)
        return endUpload(false);
    uploadPersonInfo();
}

void GNRWebSitePane::POSTRequestError(ProgressPostRequest* request, const Error&, const QVariant&)
{
    // A late error from an earlier request must not end the current upload and delete its files.
    // The timeout handler below makes the same check.
    if (request == m_uploadConnection.get())
        endUpload(false);
}

void GNRWebSitePane::POSTRequestDidTimeout(ProgressPostRequest* request, const QVariant&)
{
    if (request == m_uploadConnection.get())
        endUpload(false);
}

// The last step: sends a text about the persons that goes with the uploaded site. Its result
// decides the result of the whole upload.
void GNRWebSitePane::uploadPersonInfo()
{
    m_uploadPersonInfoProgressWindow = std::make_unique<ProgressWindow>(PublishingSupport::windowForPane(this));
    m_uploadPersonInfoProgressWindow->setHeadlineTextString(
        localized(QStringLiteral("_GNRWebSitePane_ProgressWindow_UploadPersonInfoHeadline")));
    m_uploadPersonInfoProgressWindow->setInformativeTextString(
        localized(QStringLiteral("_GNRWebSitePane_ProgressWindow_UploadPersonInfoUpload")));
    m_uploadPersonInfoProgressWindow->setIcon(uploadIcon());
    m_uploadPersonInfoProgressWindow->setProgress(-1);
    m_uploadPersonInfoProgressWindow->open();
    const QVariantMap description =
        functionPaneDescription()->localFunctionPaneAttributes().value(WebSitePane::WebSiteDescriptionKey).toMap();
    // The setting for hiding details of living persons comes from the same site description that
    // the export used, so the text follows the same choice as the pages.
    const QByteArray text =
        HostingService::personInformation(managedObjectContext(), description.value(QStringLiteral("hideLivingPersonDetails")).toBool());
    HostingService::Parameters parameters = account(loginName(), loginPassword());
    parameters.append({QStringLiteral("treename"), treeName()});
    const QUrl url = HostingService::commandURL(HostingService::baseAddress(), QStringLiteral("uploadtreeinfo"), parameters);
    const bool sent = m_uploadPersonInfoConnection->send(
        QStringLiteral("uploadtreeinfo"), url,
        [this](bool ok, const QByteArray& reply) {
            if (!ok)
                qCWarning(lcHostingPanes) << "Upload person info failed";
            // If this request fails or is answered with 0, the upload is reported as failed, even
            // though the site itself has already been sent.
            endUpload(ok && HostingService::numberFromReply(reply) != 0);
        },
        HostingService::CommandTimeoutMs, text);
    // Other commands check isRunning() before they complain. Here a progress window is open and
    // the temporary folder still exists, so a refused send has to end the upload.
    if (!sent)
        endUpload(false);
}

// ---- GNRSuccessWebSitePane ----

QString GNRSuccessWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_GNRSuccessWebSitePaneName"));
}

void GNRSuccessWebSitePane::nibDidLoad()
{
    GNRBaseWebSitePane::nibDidLoad();
    PublishingSupport::localizeWidgetTree(contentView());
    m_internetAdress = outlet<QLineEdit>(QStringLiteral("internetAdress"));
    // The tree name comes from the attributes that GNRWebSitePane::endUpload passed on, the host
    // part from the service address in use when the pane loads.
    if (m_internetAdress)
        m_internetAdress->setText(HostingService::publicAddress(HostingService::baseAddress(), loginName(),
                                                                loginAttribute(this, "treeName")));
    if (auto* button = outlet<QPushButton>(QStringLiteral("openButton")))
        connect(button, &QPushButton::clicked, this, [this] { openPageInSafari(); });
}

bool GNRSuccessWebSitePane::openPageInSafari()
{
    // Reads the field again, so an edited address is the one that opens. A missing field or an
    // empty text gives an invalid URL and false; StrictMode and the scheme test match
    // openSelectedPageInBrowser.
    const QUrl url(m_internetAdress ? m_internetAdress->text().trimmed() : QString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return PublishingSupport::openURL(url);
}
