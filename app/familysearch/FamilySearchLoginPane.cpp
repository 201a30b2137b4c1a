/*
 * Shows the sign-in screen, hands the login to the coordinator and turns the coordinator's reports
 * into widget state until the overview takes this pane's place. The login button calls login(),
 * which passes this pane as delegate; reports then arrive for the wait on the website, the
 * redirect back, and completion or failure. Success can reach becomeOverviewPane by three routes:
 * the delegate call, the "FamilySearchDidLogIn" notification and a check made when the pane is
 * added. Its test of the description name lets only the first of them act. Widgets are tested
 * before use because a report may come when they do not exist.
 */
#include "familysearch/FamilySearchLoginPane.h"

#include "panes/AppImages.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// becomeOverviewPane tests a description for the second name and writes the first; that rename is
// what turns one pane into the other.
const QString kOverviewPaneName = QStringLiteral("FamilySearchPane");
const QString kLoginPaneName = QStringLiteral("FamilySearchLoginPane");

} // namespace

const QString FamilySearchLoginPane::CreateAccountURLKey = QStringLiteral("familySearchCreateAccountURL");

// Progress indicator

FamilySearchLoginProgressIndicator::FamilySearchLoginProgressIndicator(QWidget* parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    // Any range other than 0 to 0 keeps the idle bar from animating.
    setRange(0, 1);
    setValue(0);
    setFixedWidth(160);
    setAccessibleName(localized("_FamilySearchLoginPane_ProgressName"));
    updateVisibility();
}

void FamilySearchLoginProgressIndicator::startAnimation()
{
    m_running = true;
    // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator, which suits a login
    // whose length is unknown.
    setRange(0, 0);
    updateVisibility();
}

// Ends the busy state but leaves m_hiddenWhileRunning as it was, so a new run has to clear that
// flag itself, as login() does.
void FamilySearchLoginProgressIndicator::stopAnimation()
{
    m_running = false;
    setRange(0, 1);
    setValue(0);
    updateVisibility();
}

// The flag is also remembered while the bar is stopped, and then takes effect at the next start.
void FamilySearchLoginProgressIndicator::setHiddenWhileRunning(bool hidden)
{
    m_hiddenWhileRunning = hidden;
    updateVisibility();
}

void FamilySearchLoginProgressIndicator::updateVisibility()
{
    // Keeps its place in the layout while invisible, so the controls below do not jump.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    // Running and not hidden gives a visible bar; running and hidden, as during the wait for the
    // browser, gives an invisible one that is still busy.
    setVisible(m_running && !m_hiddenWhileRunning);
}

// Pane

FamilySearchLoginPane::FamilySearchLoginPane(const FunctionPaneDescriptionPtr& description)
    : BaseFamilySearchPane(description)
{
}

FamilySearchLoginPane::~FamilySearchLoginPane() = default;

QString FamilySearchLoginPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized("_FamilySearchLoginPaneName");
}

QWidget* FamilySearchLoginPane::buildContentViewInCode()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("FamilySearchLoginPane"));
    auto* outer = new QVBoxLayout(content);
    // The stretches of 1 above and 2 below share the spare height, so 300 spare pixels put about
    // 100 over the controls and 200 under them.
    outer->addStretch(1);

    auto* column = new QVBoxLayout;
    column->setSpacing(14);

    auto* icon = new QLabel(content);
    const QIcon image = AppImages::iconNamed(QStringLiteral("FamilySearchListIcon.png"));
    // Without a named icon the coordinator's built-in image is used. Otherwise the pixmap is
    // requested at the screen's pixel ratio, so it stays sharp on high-density displays.
    icon->setPixmap(image.isNull() ? QPixmap::fromImage(FamilySearchCoordinator::familySearchIcon().scaled(64, 64))
                                   : image.pixmap(QSize(64, 64), content->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto* headline = new QLabel(localized("_FamilySearchLoginPane_Headline"), content);
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.3);
    headline->setFont(headlineFont);
    headline->setAlignment(Qt::AlignCenter);
    column->addWidget(headline);

    auto* explanation = new QLabel(localized("_FamilySearchLoginPane_Explanation"), content);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    // The limit makes a long translation wrap instead of widening the whole column.
    explanation->setMaximumWidth(420);
    column->addWidget(explanation, 0, Qt::AlignHCenter);

    m_loginButton = new QPushButton(localized("_FamilySearchLoginPane_LoginButton"), content);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setDefault(true);
    m_loginButton->setAutoDefault(true);
    connect(m_loginButton, &QPushButton::clicked, this, &FamilySearchLoginPane::login);
    column->addWidget(m_loginButton, 0, Qt::AlignHCenter);

    m_progressIndicator = new FamilySearchLoginProgressIndicator(content);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    column->addWidget(m_progressIndicator, 0, Qt::AlignHCenter);

    m_waitingForWebsiteLabel = new QLabel(localized("_FamilySearchLoginPane_WaitingForWebsite"), content);
    m_waitingForWebsiteLabel->setObjectName(QStringLiteral("waitingForWebsiteLabel"));
    m_waitingForWebsiteLabel->setTextFormat(Qt::PlainText);
    m_waitingForWebsiteLabel->setWordWrap(true);
    m_waitingForWebsiteLabel->setAlignment(Qt::AlignCenter);
    m_waitingForWebsiteLabel->setMaximumWidth(420);
    QSizePolicy labelPolicy = m_waitingForWebsiteLabel->sizePolicy();
    // The hidden label keeps its space too, so showing it does not push the account button down.
    labelPolicy.setRetainSizeWhenHidden(true);
    m_waitingForWebsiteLabel->setSizePolicy(labelPolicy);
    m_waitingForWebsiteLabel->hide();
    column->addWidget(m_waitingForWebsiteLabel, 0, Qt::AlignHCenter);

    m_createAccountButton = new QPushButton(localized("_FamilySearchLoginPane_CreateAccountButton"), content);
    m_createAccountButton->setObjectName(QStringLiteral("createAccountButton"));
    m_createAccountButton->setFlat(true);
    connect(m_createAccountButton, &QPushButton::clicked, this, &FamilySearchLoginPane::createAccount);
    column->addWidget(m_createAccountButton, 0, Qt::AlignHCenter);

    // Equal stretches left and right keep the column centred at its own width.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(column);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(2);
    return content;
}

// Puts the keyboard focus on the login button; the result is null while that button does not
// exist.
QWidget* FamilySearchLoginPane::firstResponderAfterNibDidLoad()
{
    return m_loginButton.data();
}

void FamilySearchLoginPane::pathPaneContainerControllerDidFinishAddingPane()
{
    BaseFamilySearchPane::pathPaneContainerControllerDidFinishAddingPane();
    FamilySearchCoordinator* fsCoordinator = coordinator();
    if (!fsCoordinator)
        return;
    // A login completed while another pane of the path was shown (or one that another pane started)
    // still turns this pane into the overview.
    if (!m_didLogInObserver.isActive()) {
        // The callback captures this, so the registration must not outlive the pane. The token is
        // therefore a member, and becomeOverviewPane resets it.
        m_didLogInObserver = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("FamilySearchDidLogIn"), fsCoordinator, [this](const Notification&) { becomeOverviewPane(); });
    }
    if (fsCoordinator->isLoggedIn()) {
        QPointer<FamilySearchLoginPane> self(this);
        // Queued because the container is still finishing the addition of this pane, and the
        // rebuild would replace it in the middle of that. By the time it runs another pane may be
        // current, which becomeOverviewPane checks.
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->becomeOverviewPane();
        }, Qt::QueuedConnection);
    }
}

void FamilySearchLoginPane::login()
{
    FamilySearchCoordinator* fsCoordinator = coordinator();
    if (!fsCoordinator)
        return;
    // The indicator runs before the coordinator answers: a refusal at once stops it again.
    if (m_progressIndicator) {
        // An earlier attempt may have ended during the browser wait with the flag still set; the
        // bar would then run unseen.
        m_progressIndicator->setHiddenWhileRunning(false);
        m_progressIndicator->startAnimation();
    }
    // Keeps a second click from starting another login while this one is under way. loginFailed
    // and loginDidComplete enable the button again.
    if (m_loginButton)
        m_loginButton->setEnabled(false);
    fsCoordinator->loginWithDelegate(this);
}

void FamilySearchLoginPane::createAccount()
{
    const QString text = UserDefaults::standardUserDefaults().stringForKey(CreateAccountURLKey).trimmed();
    // Strict mode makes Qt reject a malformed address instead of repairing it. An empty setting
    // gives an invalid URL and ends in the alert below.
    const QUrl url(text, QUrl::StrictMode);
    // Only a secure page of the service is opened; anything else in the setting is refused.
    const bool secure = url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                        && !url.host().isEmpty() && url.userInfo().isEmpty();
    FamilySearchCoordinator* fsCoordinator = coordinator();
    bool opened = false;
    if (secure)
        opened = fsCoordinator ? fsCoordinator->openURLInBrowser(url) : false;
    if (!opened) {
        // Two causes share this alert: an unfit address, or a good one that could not be opened,
        // which includes having no coordinator. The informative text tells them apart.
        presentAlert(localized("_FamilySearchLoginPane_CreateAccountFailedMessage"),
                     localized(secure ? "_FamilySearchLoginPane_CreateAccountBrowserFailedInformative"
                                      : "_FamilySearchLoginPane_CreateAccountNoAddressInformative"),
                     std::nullopt);
    }
}

// Only the bar's visibility changes here; it stays running, so the redirect can bring it back
// without a new start.
void FamilySearchLoginPane::loginWillWaitForFSWebsiteRedirect()
{
    if (m_progressIndicator)
        m_progressIndicator->setHiddenWhileRunning(true);
    if (m_waitingForWebsiteLabel)
        m_waitingForWebsiteLabel->show();
}

void FamilySearchLoginPane::loginDidRecieveRedirectFromFSWebsite()
{
    if (m_progressIndicator)
        m_progressIndicator->setHiddenWhileRunning(false);
    if (m_waitingForWebsiteLabel)
        m_waitingForWebsiteLabel->hide();
}

void FamilySearchLoginPane::loginDidComplete()
{
    // The rebuild takes this pane out of its window; the container deletes it once this call is over.
    QPointer<FamilySearchLoginPane> self(this);
    // This may do nothing, for example when another pane is on screen. The resets below then leave
    // the controls ready for the next time this pane is shown.
    becomeOverviewPane();
    if (!self)
        return;
    if (m_progressIndicator)
        m_progressIndicator->stopAnimation();
    if (m_loginButton)
        m_loginButton->setEnabled(true);
    if (m_waitingForWebsiteLabel)
        m_waitingForWebsiteLabel->hide();
}

void FamilySearchLoginPane::becomeOverviewPane()
{
    const FunctionPaneDescriptionPtr& description = functionPaneDescription();
    PathPaneContainerController* controller = pathPaneContainerController();
    // Only once, and only while this pane is the one on screen.
    if (!description || description->functionPaneName() != kLoginPaneName || !controller
        || controller->currentPaneController() != this)
        return;
    // Reset before the rebuild, so that a login notification sent during it does not call back
    // into this pane.
    m_didLogInObserver.reset();
    description->setFunctionPaneName(kOverviewPaneName);
    // The local shared pointer keeps the container alive while the controller is given the very
    // object it already holds, which is what triggers the rebuild.
    const std::shared_ptr<FunctionPaneDescriptionsContainer> container = controller->functionPaneDescriptionContainer();
    controller->setFunctionPaneDescriptionContainer(container);
}

// The pane stays in place and its button works again before the alert appears, so the user can
// retry once the alert is closed.
void FamilySearchLoginPane::loginFailed(const std::optional<Error>& error)
{
    if (m_progressIndicator)
        m_progressIndicator->stopAnimation();
    if (m_loginButton)
        m_loginButton->setEnabled(true);
    presentAlert(localized("_FamilySearchLoginPane_LoginFailedMessage"),
                 localized("_FamilySearchLoginPane_LoginFailedInformative"), error);
}

QMessageBox* FamilySearchLoginPane::presentAlert(const QString& message, const QString& informative,
                                                 const std::optional<Error>& error)
{
    QWidget* content = contentView();
    // Without a content view the alert has no parent and stands as a window of its own.
    auto* alert = new QMessageBox(content ? content->window() : nullptr);
    alert->setObjectName(QStringLiteral("familySearchLoginAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(message);
    alert->setInformativeText(informative);
    // The reason stays one click away (a missing developer key, an untrusted address); it may come
    // from the service, so it goes only where text is never read as markup.
    if (error && !error->localizedDescription().isEmpty())
        alert->setDetailedText(error->localizedDescription());
    alert->setIconPixmap(QPixmap::fromImage(
        FamilySearchCoordinator::familySearchIcon().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setWindowModality(Qt::WindowModal);
    // open() returns at once and the alert deletes itself when closed, so the returned pointer
    // must not be kept beyond that.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
    return alert;
}
