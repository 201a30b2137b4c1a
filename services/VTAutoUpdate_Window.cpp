// The update window, its panels and the profile question.
#include "VTAutoUpdate.h"
#include "VTTexts.h"
#include "VTAutoUpdateWindow.h"
#include "VTDownloader.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTextDocument>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// When false, changeControllerViewTo completes a swap before it returns.
bool s_animationsEnabled = true;

using VTTexts::displayName;
using VTTexts::text;

// A change log that never reaches out: no pictures, style sheets or links are loaded.
class OfflineTextBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;
    // The address is ignored altogether, so local files are not read either. A picture gets one
    // transparent pixel, because Qt would draw a placeholder icon for a missing one; other
    // resources get an invalid value.
    QVariant loadResource(int type, const QUrl&) override
    {
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
            blank.fill(Qt::transparent);
            return blank;
        }
        return {};
    }
};

QPushButton* makeButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    // The name matters in the profile window, where the texts are set through findChild.
    button->setObjectName(QString::fromLatin1(name));
    // Buttons in a QDialog are auto-default, so one with the focus would take over Enter from the
    // button marked as default.
    button->setAutoDefault(false);
    return button;
}

// (value, unit) of a byte count in the window's units.
QPair<double, QString> scaled(double bytes)
{
    // Exactly 1024 bytes is already 1 KB, but the later limits belong to the smaller unit: 1048576
    // bytes gives 1024 KB, while 1572864 gives 1.5 MB. Beyond the last limit the value simply
    // grows in TB.
    if (bytes < 1024.0)
        return {bytes, QStringLiteral("Bytes")};
    if (bytes <= 1048576.0)
        return {bytes / 1024.0, QStringLiteral("KB")};
    if (bytes <= 1073741824.0)
        return {bytes / 1048576.0, QStringLiteral("MB")};
    if (bytes <= 1099511627776.0)
        return {bytes / 1073741824.0, QStringLiteral("GB")};
    return {bytes / 1099511627776.0, QStringLiteral("TB")};
}

} // namespace

// The checker is held in a QPointer, so the event handlers see null if it is destroyed before the
// window.
VTAutoUpdateWindow::VTAutoUpdateWindow(VTAutoUpdate* autoUpdater, QWidget* parent)
    : QDialog(parent), m_autoUpdater(autoUpdater)
{
    setObjectName(QStringLiteral("updateWindow"));
}

void VTAutoUpdateWindow::keyPressEvent(QKeyEvent* event)
{
    // QDialog would dismiss the window on Escape without telling the checker, so the key is
    // consumed here even when no cancel button responds.
    if (event->key() == Qt::Key_Escape) {
        if (m_autoUpdater)
            m_autoUpdater->sendEventToCancelButton();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void VTAutoUpdateWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window is cancelling, except while the install is being prepared.
    if (m_autoUpdater && m_autoUpdater->shownPanel() == m_autoUpdater->installProgressPanel()) {
        // shownPanel already names the install progress panel while it is still being swapped in,
        // so the window cannot be closed during that animation either.
        event->ignore();
        return;
    }
    event->accept();
    // Queued, so that the cancel runs after this handler has returned. unloadNib deletes the
    // window outright, which must not happen in the middle of its own close event.
    if (m_autoUpdater)
        QMetaObject::invokeMethod(m_autoUpdater, &VTAutoUpdate::cancelAutoUpdate, Qt::QueuedConnection);
}

void VTAutoUpdate::setAnimationsEnabled(bool enabled)
{
    s_animationsEnabled = enabled;
}

// Text width plus 48 for the padding, but at least 96: a text of 30 gives 78 and becomes 96, one
// of 70.4 gives 118. A missing button or an empty title gives 0.
int VTAutoUpdate::getButtonWidth(QPushButton* button, const QString& title)
{
    if (!button || title.isEmpty())
        return 0;
    const double width = QFontMetricsF(button->font()).horizontalAdvance(title) + 48.0;
    return std::max(96, int(std::lround(width)));
}

// Creates the window with its four panels and leaves them hidden and without texts.
// localizeAndSetGUIElements fills in the texts, and changeControllerViewTo brings a panel into
// view.
void VTAutoUpdate::loadNib()
{
    if (m_nibHasBeenLoaded)
        return;
    // unloadNib resets this flag, so the next load builds a fresh window.
    m_nibHasBeenLoaded = true;
    // The argument is the checker the window reports to, not a parent widget. The window therefore
    // has no owner in Qt's object tree, and unloadNib has to delete it.
    auto* window = new VTAutoUpdateWindow(this);
    m_updateWindow = window;
    // Closing only hides the window. The plain member pointers to its children stay valid until
    // unloadNib deletes it and clears them.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMinimumWidth(520);
    auto* layout = new QVBoxLayout(window);

    auto* header = new QHBoxLayout;
    m_appIcon = new QLabel(window);
    m_appIcon->setFixedSize(64, 64);
    header->addWidget(m_appIcon, 0, Qt::AlignTop);
    auto* headerTexts = new QVBoxLayout;
    m_updateAvailableTextField = new QLabel(window);
    QFont bold = m_updateAvailableTextField->font();
    bold.setBold(true);
    m_updateAvailableTextField->setFont(bold);
    m_updateAvailableInfoTextField = new QLabel(window);
    m_updateAvailableInfoTextField->setWordWrap(true);
    m_adviceTextField = new QLabel(window);
    m_adviceTextField->setObjectName(QStringLiteral("adviceTextField"));
    m_adviceTextField->setWordWrap(true);
    m_adviceTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden unless localizeAndSetGUIElements finds that this copy cannot install updates
    // itself.
    m_adviceTextField->hide();
    headerTexts->addWidget(m_updateAvailableTextField);
    headerTexts->addWidget(m_updateAvailableInfoTextField);
    headerTexts->addWidget(m_adviceTextField);
    header->addLayout(headerTexts, 1);
    layout->addLayout(header);

    m_infoBox = new QGroupBox(window);
    auto* boxLayout = new QVBoxLayout(m_infoBox);
    m_currentVersionTextField = new QLabel(m_infoBox);
    m_newVersionTextField = new QLabel(m_infoBox);
    m_changesDescriptionTextField = new QLabel(m_infoBox);
    // The offered version's number comes from the network.
    for (QLabel* label : {m_currentVersionTextField, m_newVersionTextField, m_changesDescriptionTextField})
        label->setTextFormat(Qt::PlainText);
    m_webView = new OfflineTextBrowser(m_infoBox);
    m_webView->setObjectName(QStringLiteral("changeLog"));
    // A click on a link neither navigates inside the log nor opens a browser.
    m_webView->setOpenLinks(false);
    m_webView->setOpenExternalLinks(false);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    m_webView->setAcceptDrops(false);
    m_webView->setMinimumHeight(160);
    boxLayout->addWidget(m_currentVersionTextField);
    boxLayout->addWidget(m_newVersionTextField);
    boxLayout->addWidget(m_changesDescriptionTextField);
    boxLayout->addWidget(m_webView, 1);
    layout->addWidget(m_infoBox, 1);

    m_controlsView = new QWidget(window);
    m_controlsView->setObjectName(QStringLiteral("controlsView"));
    // The area starts with no height; the first call of changeControllerViewTo opens it to the
    // height of its panel.
    m_controlsView->setFixedHeight(0);
    auto* controlsLayout = new QVBoxLayout(m_controlsView);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_controlsView);

    // The four panels; one at a time lives in the controls area.
    m_controlViewDownloadButtons = new QWidget(window);
    {
        auto* row = new QHBoxLayout(m_controlViewDownloadButtons);
        m_cancelButton = makeButton(m_controlViewDownloadButtons, "cancelButton");
        m_skipVersionButton = makeButton(m_controlViewDownloadButtons, "skipVersionButton");
        m_loadButton = makeButton(m_controlViewDownloadButtons, "loadButton");
        m_loadButton->setDefault(true);
        row->addWidget(m_cancelButton);
        row->addStretch(1);
        row->addWidget(m_skipVersionButton);
        row->addWidget(m_loadButton);
        connect(m_cancelButton, &QPushButton::clicked, this, &VTAutoUpdate::cancelAutoUpdate);
        connect(m_skipVersionButton, &QPushButton::clicked, this, &VTAutoUpdate::skipUpdate);
        connect(m_loadButton, &QPushButton::clicked, this, &VTAutoUpdate::downloadUpdate);
    }
    m_controlViewInstallButtons = new QWidget(window);
    {
        auto* row = new QHBoxLayout(m_controlViewInstallButtons);
        m_cancelInstallButton = makeButton(m_controlViewInstallButtons, "cancelInstallButton");
        m_installButton = makeButton(m_controlViewInstallButtons, "installButton");
        m_installButton->setDefault(true);
        row->addWidget(m_cancelInstallButton);
        row->addStretch(1);
        row->addWidget(m_installButton);
        connect(m_cancelInstallButton, &QPushButton::clicked, this, &VTAutoUpdate::cancelAutoUpdate);
        connect(m_installButton, &QPushButton::clicked, this, &VTAutoUpdate::installUpdate);
    }
    m_controlViewDownloadProgress = new QWidget(window);
    {
        auto* column = new QVBoxLayout(m_controlViewDownloadProgress);
        auto* row = new QHBoxLayout;
        m_cancelDownloadButton = makeButton(m_controlViewDownloadProgress, "cancelDownloadButton");
        m_downloadIndicator = new QProgressBar(m_controlViewDownloadProgress);
        m_downloadIndicator->setTextVisible(false);
        row->addWidget(m_cancelDownloadButton);
        row->addWidget(m_downloadIndicator, 1);
        m_progressTextField = new QLabel(m_controlViewDownloadProgress);
        m_progressTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        column->addLayout(row);
        column->addWidget(m_progressTextField);
        connect(m_cancelDownloadButton, &QPushButton::clicked, this, &VTAutoUpdate::cancelAutoUpdate);
    }
    // This panel has no cancel button, in line with closeEvent, which refuses to close the window
    // while it is shown.
    m_controlViewInstallProgress = new QWidget(window);
    {
        auto* column = new QVBoxLayout(m_controlViewInstallProgress);
        m_installIndicator = new QProgressBar(m_controlViewInstallProgress);
        m_installIndicator->setTextVisible(false);
        m_progressInstallTextField = new QLabel(m_controlViewInstallProgress);
        column->addWidget(m_installIndicator);
        column->addWidget(m_progressInstallTextField);
    }
    // The panels are children of the window at first, not of the controls area. Their parent is
    // the record of which one is shown: shownPanel and changeControllerViewTo look for the panel
    // whose parent is m_controlsView.
    for (QWidget* panel : {m_controlViewDownloadButtons, m_controlViewInstallButtons, m_controlViewDownloadProgress,
                           m_controlViewInstallProgress})
        panel->hide();
}

// Tears the window down from any state, also in the middle of a swap or when it was never loaded.
void VTAutoUpdate::unloadNib()
{
    // The pending swap is dropped rather than completed, since it works on panels that are about
    // to go. The animation is deleted before the window, so no further step can reach them.
    m_finishSwap = nullptr;
    m_swapTarget = nullptr;
    delete m_swapAnimation.data();
    if (m_updateWindow) {
        m_updateWindow->hide();
        delete m_updateWindow.data();
    }
    // Deleting the window has deleted its children too. The plain pointers must be cleared,
    // because expectedFileSizeReceived, takeProgress and shownPanel test them for null; the
    // QPointer to the window clears itself.
    m_appIcon = nullptr;
    m_infoBox = nullptr;
    m_controlsView = nullptr;
    m_currentVersionTextField = m_newVersionTextField = m_changesDescriptionTextField = nullptr;
    m_updateAvailableTextField = m_updateAvailableInfoTextField = m_adviceTextField = nullptr;
    m_webView = nullptr;
    m_controlViewDownloadButtons = m_controlViewInstallButtons = nullptr;
    m_controlViewDownloadProgress = m_controlViewInstallProgress = nullptr;
    m_loadButton = m_cancelButton = m_skipVersionButton = nullptr;
    m_installButton = m_cancelInstallButton = m_cancelDownloadButton = nullptr;
    m_downloadIndicator = m_installIndicator = nullptr;
    m_progressTextField = m_progressInstallTextField = nullptr;
    m_nibHasBeenLoaded = false;
}

void VTAutoUpdate::localizeAndSetGUIElements()
{
    // The window stands for all its widgets here: loadNib creates them together, so they are not
    // tested one by one.
    if (!m_updateWindow)
        return;
    m_appIcon->setPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
    m_updateWindow->setWindowTitle(Format::stringWithFormat(
        QStringLiteral("%@ (%@)"), QVariantList{text("_AutoUpdateSoftwareUpdate"), displayName()}));
    m_updateAvailableTextField->setText(text("_AutoUpdateNewVersionAvailable"));
    m_updateAvailableInfoTextField->setText(
        Format::stringWithFormat(text("_AutoUpdateNewVersionAvailbaleInfo"), QVariantList{displayName()}));
    m_infoBox->setTitle(text("_INFORMATION"));
    const QList<QPair<QPushButton*, const char*>> titles{
        {m_loadButton, "_DOWNLOAD"},      {m_skipVersionButton, "_AutoUpdateSkipVersion"},
        {m_installButton, "_INSTALL"},    {m_cancelButton, "_CANCEL"},
        {m_cancelDownloadButton, "_CANCEL"}, {m_cancelInstallButton, "_CANCEL"}};
    for (const auto& [button, key] : titles) {
        // The text goes first, because the fixed width is measured from it.
        button->setText(text(key));
        button->setFixedWidth(getButtonWidth(button, button->text()));
    }
    m_progressInstallTextField->setText(text("_AutoUpdateInstallWaitInfo"));
    // Only a copy unpacked from our archive replaces itself; the others are told how to update.
    if (!canInstallUpdates()) {
        // Hiding the button is only the visible half; downloadUpdate and installUpdate make the
        // same test themselves.
        m_loadButton->hide();
        // The last choice is left for an archive copy, which gets here only because its folder
        // cannot be written.
        const char* advice = installKind() == InstallKind::Package    ? "_AutoUpdatePackageAdvice"
                             : installKind() == InstallKind::Checkout ? "_AutoUpdateCheckoutAdvice"
                                                                      : "_AutoUpdateNotWritableAdvice";
        m_adviceTextField->setText(text(advice));
        m_adviceTextField->show();
    }
    // With the cancel buttons hidden, Escape has no effect either, because sendEventToCancelButton
    // does not click a hidden button.
    if (m_forceInstallMode) {
        m_cancelButton->hide();
        m_cancelDownloadButton->hide();
        m_cancelInstallButton->hide();
        m_skipVersionButton->hide();
    }
}

// Finds the widgets by object name and uses them without a null test, so the names must match
// those given in askProfileQuestion.
void VTAutoUpdate::localizeAndSetProfileGUIElements()
{
    QDialog* window = m_profileWindow;
    if (!window)
        return;
    window->setWindowTitle(Format::stringWithFormat(
        QStringLiteral("%@ (%@)"), QVariantList{text("_AutoUpdateSoftwareUpdate"), displayName()}));
    window->findChild<QLabel*>(QStringLiteral("profileHeaderTextfield"))->setText(text("_ANONYM_SYSTEMPROFIL"));
    window->findChild<QLabel*>(QStringLiteral("profileQuestionTextfield"))
        ->setText(Format::stringWithFormat(text("_AUTO_UP_SYSTEMPROFILE_QUESTION"), QVariantList{displayName()}));
    window->findChild<QLabel*>(QStringLiteral("profileInfoTextfield"))->setText(text("_AUTO_UP_SYSTEMPROFIL_INFO"));
    for (const auto& [name, key] : {std::pair{"sendProfileButton", "_AUTO_UP_SEND_INFOS"},
                                    std::pair{"cancelProfileButton", "_AUTO_UP_DONT_SEND_INFOS"}}) {
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
        button->setText(text(key));
        button->setFixedWidth(getButtonWidth(button, button->text()));
    }
}

// Asks whether the system profile may be sent and blocks in a nested event loop until the dialog
// is dismissed. The answer goes straight to the defaults; nothing is returned.
void VTAutoUpdate::askProfileQuestion()
{
    auto* window = new QDialog;
    window->setObjectName(QStringLiteral("anonymSystemInfoWindow"));
    m_profileWindow = window;
    auto* layout = new QVBoxLayout(window);
    for (const char* name : {"profileHeaderTextfield", "profileQuestionTextfield", "profileInfoTextfield"}) {
        auto* label = new QLabel(window);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    QFont bold = window->font();
    bold.setBold(true);
    window->findChild<QLabel*>(QStringLiteral("profileHeaderTextfield"))->setFont(bold);
    auto* row = new QHBoxLayout;
    QPushButton* dontSend = makeButton(window, "cancelProfileButton");
    QPushButton* send = makeButton(window, "sendProfileButton");
    send->setDefault(true);
    row->addWidget(dontSend);
    row->addStretch(1);
    row->addWidget(send);
    layout->addLayout(row);
    window->setMinimumWidth(460);
    // Comes after the labels and buttons have been created, since it looks them up by name.
    localizeAndSetProfileGUIElements();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The captured reference is to the shared defaults object, not to a local copy. With the
    // window as context, the connection ends when the window is deleted.
    connect(send, &QPushButton::clicked, window, [window, &defaults] {
        defaults.setBool(true, SendAnonymousSystemProfileKey);
        window->accept();
    });
    // A refusal also stores a time 182 days ahead. Escape runs neither handler, so both settings
    // stay as they were.
    connect(dontSend, &QPushButton::clicked, window, [window, &defaults] {
        defaults.setBool(false, SendAnonymousSystemProfileKey);
        defaults.setObject(QDateTime::currentDateTimeUtc().addSecs(ProfileQuestionDelay), ProfileTimeKey);
        window->accept();
    });
    window->setWindowModality(Qt::ApplicationModal);
    window->exec();
    // The dialog has no parent and must be deleted by hand; m_profileWindow then becomes null on
    // its own.
    delete window;
}

QWidget* VTAutoUpdate::shownPanel() const
{
    // During a swap the panel on its way in counts as shown, although the old one may still be
    // fading out. Escape and closing therefore act on the new state at once.
    if (m_swapTarget)
        return m_swapTarget;
    if (!m_controlsView)
        return nullptr;
    for (QWidget* panel : {m_controlViewDownloadButtons, m_controlViewInstallButtons, m_controlViewDownloadProgress,
                           m_controlViewInstallProgress})
        if (panel && panel->parentWidget() == m_controlsView)
            return panel;
    return nullptr;
}

// Brings a running swap to its end state at once; without one it changes nothing. It serves an
// interrupted animation, one that ended normally and a swap without animation alike.
void VTAutoUpdate::finishRunningSwap()
{
    if (m_swapAnimation) {
        QAbstractAnimation* animation = m_swapAnimation;
        m_swapAnimation = nullptr;
        // Disconnected before it is stopped, so no further signal of the animation reaches this
        // object. Deletion is deferred because this method can be running inside the animation's
        // own finished signal.
        animation->disconnect(this);
        animation->stop();
        animation->deleteLater();
    }
    if (m_finishSwap) {
        // Taken out of the member before the call, so the function stays alive while it runs and a
        // nested call cannot run it again.
        auto finish = std::move(m_finishSwap);
        m_finishSwap = nullptr;
        finish();
    }
    m_swapTarget = nullptr;
}

// Replaces the panel in the controls area: the old one fades out, the area takes the new height,
// then the new one fades in. The duration in seconds covers all phases together.
void VTAutoUpdate::changeControllerViewTo(QWidget* panel, double duration)
{
    if (!panel || !m_controlsView)
        return;
    // A new swap first completes the running one, so panels never pile up and input never waits.
    finishRunningSwap();
    // Also reached when the running swap, just completed, was leading to this same panel.
    if (panel->parentWidget() == m_controlsView)
        return;
    QWidget* oldPanel = nullptr;
    for (QWidget* candidate : {m_controlViewDownloadButtons, m_controlViewInstallButtons,
                               m_controlViewDownloadProgress, m_controlViewInstallProgress})
        if (candidate && candidate != panel && candidate->parentWidget() == m_controlsView)
            oldPanel = candidate;
    const int oldHeight = m_controlsView->height();
    const int newHeight = std::max(panel->sizeHint().height(), panel->minimumSizeHint().height());
    // Without an old panel there is nothing to fade out, and the value runs from 0 to 2 instead of
    // 3.
    const double phases = oldPanel ? 3.0 : 2.0;
    m_swapTarget = panel;

    // The step function outlives this call, so it watches both panels through QPointers.
    QPointer<QWidget> oldGuard(oldPanel);
    QPointer<QWidget> newGuard(panel);
    auto* oldEffect = oldPanel ? new QGraphicsOpacityEffect(oldPanel) : nullptr;
    if (oldPanel)
        oldPanel->setGraphicsEffect(oldEffect);
    const int windowHeight = m_updateWindow->height();
    // One animation value runs through the phases: fade-out (0..1), resize, fade-in.
    auto apply = [this, oldGuard, newGuard, oldHeight, newHeight, windowHeight](double t) {
        // Without an old panel the value is moved up by one, so resizing lies between 1 and 2 and
        // fading in between 2 and 3 in both cases: a value of 0.5 then means phase 1.5, halfway
        // through the resize.
        double phase = oldGuard ? t : t + 1.0;
        if (oldGuard) {
            if (phase < 1.0) {
                if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(oldGuard->graphicsEffect()))
                    effect->setOpacity(1.0 - phase);
                return;
            }
            // The parent test lets the removal happen once, although later steps pass here again.
            // The tests ask whether a phase has been reached, so a late timer that jumps from 0.9
            // to 2.1 still does the work in between.
            if (oldGuard->parentWidget() == m_controlsView) {
                m_controlsView->layout()->removeWidget(oldGuard);
                oldGuard->hide();
                oldGuard->setGraphicsEffect(nullptr);
                oldGuard->setParent(m_updateWindow);
                oldGuard->hide();
            }
        }
        if (!newGuard || !m_controlsView)
            return;
        // From height 40 to 100, phase 1.5 gives 0.5 and thus 70. The clamp holds the final height
        // during the fade-in.
        const double resize = std::clamp(phase - 1.0, 0.0, 1.0);
        m_controlsView->setFixedHeight(int(std::lround(oldHeight + (newHeight - oldHeight) * resize)));
        // The information box gives or takes the difference; the window keeps its size.
        if (m_updateWindow->isVisible())
            m_updateWindow->resize(m_updateWindow->width(), windowHeight);
        if (phase < 2.0)
            return;
        // Also done once only. The panel must be shown explicitly because setParent hides a
        // widget.
        if (newGuard->parentWidget() != m_controlsView) {
            newGuard->setParent(m_controlsView);
            m_controlsView->layout()->addWidget(newGuard);
            newGuard->setGraphicsEffect(new QGraphicsOpacityEffect(newGuard));
            newGuard->show();
        }
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(newGuard->graphicsEffect()))
            effect->setOpacity(std::clamp(phase - 2.0, 0.0, 1.0));
        // At the end the effect is removed and deleted, and the panel paints directly again.
        if (phase >= 3.0)
            newGuard->setGraphicsEffect(nullptr);
    };
    // Applying the last value performs whatever steps are still open, whether or not an animation
    // ever ran.
    m_finishSwap = [apply, phases] { apply(phases); };
    // The end state is set directly, so shownPanel and the layout are final when the call returns.
    if (!s_animationsEnabled || duration <= 0) {
        finishRunningSwap();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(phases);
    // 0.5 seconds become 500 ms, about 167 ms for each of three phases.
    animation->setDuration(int(duration * 1000));
    connect(animation, &QVariantAnimation::valueChanged, this, [apply](const QVariant& value) { apply(value.toDouble()); });
    // Repeats the last step, which changes nothing further, and clears the swap state.
    connect(animation, &QVariantAnimation::finished, this, [this] { finishRunningSwap(); });
    m_swapAnimation = animation;
    animation->start();
}

// Clicks the button instead of calling cancelAutoUpdate, so Escape takes the same path as the
// mouse and respects a disabled button.
void VTAutoUpdate::sendEventToCancelButton()
{
    QWidget* panel = shownPanel();
    QPushButton* button = nullptr;
    if (panel && panel == m_controlViewDownloadButtons)
        button = m_cancelButton;
    else if (panel && panel == m_controlViewDownloadProgress)
        button = m_cancelDownloadButton;
    else if (panel && panel == m_controlViewInstallButtons)
        button = m_cancelInstallButton;
    // A hidden cancel button (force-install mode) answers nothing; install progress ignores Escape.
    if (button && !button->isHidden() && button->isEnabled())
        button->click();
}

// Sets the scale for the progress display. The total is converted to one unit here, and
// takeProgress uses that unit for both numbers: 5242880 bytes become 5 with the unit MB.
void VTAutoUpdate::expectedFileSizeReceived(double bytes)
{
    if (!m_downloadIndicator)
        return;
    if (bytes < 0) {
        // Unknown length: a busy bar and the amount received so far.
        m_maxValue = -1;
        // The negative maximum set above is the mark by which takeProgress recognises an unknown
        // length.
        m_downloadUnit.clear();
        m_downloadIndicator->setRange(0, 0);
        m_progressTextField->clear();
        m_lastProgress.start();
        return;
    }
    const auto [value, unit] = scaled(bytes);
    m_maxValue = value;
    m_downloadUnit = unit;
    m_downloadIndicator->setRange(0, 1000);
    // An invalid timer does not hold back the next call, so the line below draws the zero state
    // immediately.
    m_lastProgress.invalidate();
    takeProgress(0.0);
}

void VTAutoUpdate::takeProgress(double fraction)
{
    if (!m_downloadIndicator)
        return;
    // Calls within 40 ms of the last one drawn are dropped, not postponed, so a fast download does
    // not flood the window with repaints.
    if (m_lastProgress.isValid() && m_lastProgress.elapsed() <= 40)
        return;
    m_lastProgress.start();
    // Without a usable fraction only the amount read so far is written, with a unit chosen anew
    // each time; the bar is left alone.
    if (m_maxValue < 0 || fraction < 0) {
        const double received = m_downloader ? m_downloader->bytesRead() : 0.0;
        const auto [value, unit] = scaled(received);
        m_progressTextField->setText(QString::asprintf("%.2f %s", value, qPrintable(unit)));
        return;
    }
    // A fraction of 0.25 sets the bar to 250 and, with a maximum of 5 MB, writes "1.25 MB / 5.00
    // MB".
    m_downloadIndicator->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    m_progressTextField->setText(QString::asprintf("%.2f %s / %.2f %s", m_maxValue * fraction, qPrintable(m_downloadUnit),
                                                   m_maxValue, qPrintable(m_downloadUnit)));
}

#include "moc_VTAutoUpdateWindow.cpp"
