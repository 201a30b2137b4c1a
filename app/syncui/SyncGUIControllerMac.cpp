/*
 * Turns the sync engine's calls into windows: the progress window of a run, alerts, the question
 * whether to accept a database, conflicts and pairing. Answers arrive later through callbacks, so
 * the open question carries a number and its callback is kept until it is answered or replaced. An
 * accepted import leaves its path in m_tempSyncImportPath; a finished run adds that path to the
 * organizer and a canceled run forgets it. Windows are held in guarded pointers, because they can
 * disappear on their own.
 */
#include "syncui/SyncGUIControllerMac.h"

#include "syncui/SyncConflictGUIController.h"
#include "syncui/SyncOrganizerWindowController.h"
#include "syncui/SyncUIPresenter.h"
#include "syncui/SyncUIStrings.h"

#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "panes/AppImages.h"
#include "shell/SyncQuickAccessController.h"
#include "sync/SyncDatabasesOrganizerMac.h"

#include <QApplication>
#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

using SyncUIStrings::commonText;
using SyncUIStrings::syncText;

namespace {

const QString LastSyncImportDirectoryKey = QStringLiteral("lastSyncImportDirectory");

SyncGUIControllerMac::Clock& testClock()
{
    static SyncGUIControllerMac::Clock c;
    return c;
}

// Seconds with fractions, from the replacement clock if one is set, otherwise from the system
// time.
double now()
{
    if (testClock())
        return testClock()();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The turning arrows of the status window: one full turn clockwise every two seconds.
class SyncArrowsView : public QWidget
{
public:
    explicit SyncArrowsView(QWidget* parent) : QWidget(parent)
    {
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(2000);
        // Loops without end. 360 degrees looks the same as 0, so the restart shows no jump; after
        // 500 ms the arrows stand at 90.
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_turn.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moves the origin to the middle so that the picture turns about its own centre. In a 60
        // by 60 view it is then drawn from -30, -30.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_turn.currentValue().toDouble());
        const QIcon icon = AppImages::iconNamed(QStringLiteral("TitleBarButtonSyncArrows.png"));
        const QSize size(width(), height());
        icon.paint(&painter, QRect(QPoint(-size.width() / 2, -size.height() / 2), size));
    }

private:
    QVariantAnimation m_turn;
};

} // namespace

SyncGUIControllerMac::SyncGUIControllerMac() = default;

// The conflict controller holds this object as its target, so it is deleted at once and not
// through the event loop, where a click could still reach a target that is gone.
SyncGUIControllerMac::~SyncGUIControllerMac()
{
    hideSyncStatusView();
    if (m_pairingWindow)
        m_pairingWindow->end();
    delete m_pairingWindow.data();
    if (m_conflictGUIController)
        delete m_conflictGUIController.data();
}

void SyncGUIControllerMac::setClockForTesting(Clock c)
{
    testClock() = std::move(c);
}

void SyncGUIControllerMac::mediatorSyncStart()
{
    showSyncStatusView();
}

void SyncGUIControllerMac::mediatorSyncCanceled()
{
    // A partly imported database must not join the list.
    m_tempSyncImportPath.clear();
    hideSyncStatusView();
    reopenDatabasesClosedForSync();
}

void SyncGUIControllerMac::mediatorSyncFinished()
{
    // The path is set only when the user accepted a new database for this run. It is cleared after
    // use, so the next run does not add it again.
    if (!m_tempSyncImportPath.isEmpty()) {
        if (m_macDatabasesOrganizer)
            m_macDatabasesOrganizer->addPathForSyncDatabaseManager(m_tempSyncImportPath);
        m_tempSyncImportPath.clear();
    }
    hideSyncStatusView();
    reopenDatabasesClosedForSync();
}

// The timer is bound to this object, so nothing happens if the controller is destroyed before it
// fires.
void SyncGUIControllerMac::reopenDatabasesClosedForSync()
{
    // Once the engine has finished ending the run and let go of the database. The alerts that tell
    // how the run ended stay in front of the windows that come back.
    QTimer::singleShot(0, this, [] {
        SyncQuickAccessController::syncEnded();
        // Must come after syncEnded(), since windows that open later would cover alerts raised
        // earlier.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<SyncAlertDialog*>(window); alert && alert->isVisible()) {
                alert->raise();
                alert->activateWindow();
            }
        }
    });
}

void SyncGUIControllerMac::mediatorUpdateDatabases()
{
    updateDatabasesList();
}

void SyncGUIControllerMac::mediatorDisplayErrorForUser(const QString& text)
{
    displayError(text);
}

void SyncGUIControllerMac::mediatorDisplaySuccessfulSyncForUser(const QString& text)
{
    if (text.isEmpty())
        return;
    SyncUIRequest request;
    request.message = syncText("_SYNC_SUCCESSFUL");
    request.informative = text;
    request.buttons = {commonText("_Common_OKButton")};
    SyncUIPresenter::present(request, [](const QVariant&) {});
}

void SyncGUIControllerMac::mediatorDisplaySyncStatus(const QString& text)
{
    displaySyncStatusMessage(text);
}

void SyncGUIControllerMac::mediatorDisplayProgress(double fraction)
{
    // Null when no run is shown, so late values from the engine are dropped.
    if (!m_progressIndicator)
        return;
    // The bar runs from 0 to 1000: 0.25 becomes 250, and a value such as 1.7 is held at 1000.
    m_progressIndicator->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000.0));
    const double t = now();
    // At most about five redraws a second, so a fast stream of values does not slow the run.
    if (t - m_lastDrawnProgress > 0.2 || fraction <= 0.0 || fraction >= 1.0) {
        // Draws at once and does not wait for the event loop, which may not run while the engine
        // is busy.
        m_progressIndicator->repaint();
        ++m_progressRedraws;
        m_lastDrawnProgress = t;
    }
}

void SyncGUIControllerMac::displayError(const QString& text)
{
    if (text.isEmpty())
        return;
    SyncUIRequest request;
    request.message = commonText("_Common_Error");
    request.informative = text;
    request.buttons = {commonText("_Common_OKButton")};
    SyncUIPresenter::present(request, [](const QVariant&) {});
}

void SyncGUIControllerMac::displaySyncStatusMessage(const QString& text)
{
    // An empty text leaves the last status standing, and a text that comes after the window has
    // closed is dropped.
    if (m_syncStatusTextField && !text.isEmpty())
        m_syncStatusTextField->setText(syncText("_SYNC_IN_PROGRESS") + QLatin1Char('\n') + text);
}

// Closes a window left from an earlier run first, so the three pointers below refer to a single
// status window.
void SyncGUIControllerMac::showSyncStatusView()
{
    hideSyncStatusView();
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(syncText("_SYNC_WITHOUT_DEVICE_NAME"));
    window->setFixedSize(400, 100);
    // Layout in the window's own y-down coordinates of the 400 × 100 content.
    auto* arrows = new SyncArrowsView(window);
    // The sums read 100 - distance from the bottom - height: the arrows' top is at 100 - 35 - 60 =
    // 5, the label's at 10 and the bar's at 70, which leaves 10 points below the bar.
    arrows->setGeometry(10, 100 - 35 - 60, 60, 60);
    auto* label = new QLabel(syncText("_SYNC_IN_PROGRESS"), window);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(11);
    label->setFont(font);
    label->setGeometry(80, 100 - 33 - 57, 310, 57);
    auto* bar = new QProgressBar(window);
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(10, 100 - 10 - 20, 380, 20);
    m_syncStatusWindow = window;
    m_syncStatusTextField = label;
    m_progressIndicator = bar;
    // Counts the new, empty bar as drawn, so the next value between 0 and 1 is redrawn only after
    // more than 0.2 seconds.
    m_lastDrawnProgress = now();
    SyncUIPresenter::centreOnScreen(window);
    window->show();
    window->raise();
}

void SyncGUIControllerMac::hideSyncStatusView()
{
    if (m_syncStatusWindow) {
        // The pointers are cleared before the close, so whatever runs during it, a second call
        // included, finds no status window.
        QWidget* window = m_syncStatusWindow.data();
        m_syncStatusWindow.clear();
        m_syncStatusTextField.clear();
        m_progressIndicator.clear();
        window->close();
    }
}

void SyncGUIControllerMac::updateDatabasesList()
{
    if (m_guiPaneController)
        m_guiPaneController->updateDatabasesList();
}

// 0 can stand for no question because the numbers given out start at 1.
void SyncGUIControllerMac::forgetQuestion()
{
    m_acceptOrDenyAlert = 0;
    m_acceptOrDenyTarget = nullptr;
}

void SyncGUIControllerMac::askUserForAcceptOrDenie(const QString& question, AnswerCallback result, const QVariantMap& userDict)
{
    static quint64 serial = 0;
    // Tells questions apart. If question 1 is still open when question 2 arrives, the stored
    // number becomes 2, and a late answer carrying 1 no longer matches.
    const quint64 alert = ++serial;
    m_acceptOrDenyAlert = alert;
    m_acceptOrDenyTarget = std::move(result);
    SyncUIRequest request;
    request.message = syncText("_QUERY");
    request.informative = question;
    request.buttons = {syncText("_ACCEPT"), syncText("_DENY")};
    // The answer may come after this controller is gone; the guarded pointer is then null.
    QPointer<SyncGUIControllerMac> self(this);
    SyncUIPresenter::present(request, [self, alert, userDict](const QVariant& answer) {
        // An answer to a question that was replaced, or without anyone waiting, is dropped.
        if (!self || self->m_acceptOrDenyAlert != alert || !self->m_acceptOrDenyTarget)
            return;
        // Answers are button positions, so 0 is the first entry of request.buttons. Accepting does
        // not call the callback yet: it stays stored under the same number until the save panel
        // has returned a path.
        if (answer.toInt() == 0) {
            self->askUserForNewDatabasePath(userDict);
            return;
        }
        // Taken out and forgotten before the call, because the callback may lead straight to a new
        // question, which a later forgetQuestion() would erase.
        AnswerCallback target = std::move(self->m_acceptOrDenyTarget);
        self->forgetQuestion();
        target(false);
    });
}

// Second step of the accept question. Without a name in the details a general one is proposed, and
// without a remembered folder the home folder is used.
void SyncGUIControllerMac::askUserForNewDatabasePath(const QVariantMap& details)
{
    QString name = details.value(QStringLiteral("databaseName")).toString();
    if (name.isEmpty())
        name = syncText("_SYNC_IMPORTED_DATABASE");
    QString folder = UserDefaults::standardUserDefaults().stringForKey(LastSyncImportDirectoryKey);
    if (folder.isEmpty())
        folder = QDir::homePath();
    SyncUIRequest request;
    request.kind = SyncUIRequest::Kind::SavePanel;
    request.message = syncText("_SYNC_IMPORT_INFO");
    request.directory = folder;
    request.proposedName = name;
    request.suffix = QStringLiteral("gnrpkg");
    // Continues the number of the accept question, so a newer question makes this panel's answer
    // invalid too.
    const quint64 alert = m_acceptOrDenyAlert;
    QPointer<SyncGUIControllerMac> self(this);
    SyncUIPresenter::present(request, [self, alert](const QVariant& answer) {
        if (!self || self->m_acceptOrDenyAlert != alert || !self->m_acceptOrDenyTarget)
            return;
        AnswerCallback target = std::move(self->m_acceptOrDenyTarget);
        self->forgetQuestion();
        QString path = answer.toString();
        // Leaving the panel without a path counts as a refusal, and the callback gets the same
        // false as for the deny button.
        if (path.isEmpty()) {
            target(false);
            return;
        }
        if (!path.endsWith(QLatin1String(".gnrpkg")))
            path += QStringLiteral(".gnrpkg");
        // Only the folder is remembered: for "/a/Work.gnrpkg" the next panel opens in "/a".
        UserDefaults::standardUserDefaults().setObject(QFileInfo(path).absolutePath(), LastSyncImportDirectoryKey);
        // Stored before the callback runs, so that the path is in place however soon the run
        // finishes or is canceled.
        self->m_tempSyncImportPath = path;
        // Accepting gives a map with the path while refusing gives a plain false, so the receiver
        // has to tell the two apart.
        target(QVariantMap{{QStringLiteral("accepted"), true}, {QStringLiteral("savePath"), path}});
    });
}

// This object puts itself between the conflict window and the engine: the window answers to
// conflictSolve here, which tidies up and passes the result on to resultTarget.
void SyncGUIControllerMac::displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget)
{
    m_conflictSolvedTarget = resultTarget;
    if (m_conflictGUIController)
        m_conflictGUIController->deleteLater();
    m_conflictGUIController = new SyncConflictGUIController();
    m_conflictGUIController->displayConflict(conflict, this);
}

// The stored target and the window are released before the target is called. The engine may show
// its next conflict from inside that call, and clearing afterwards would throw the new one away.
void SyncGUIControllerMac::conflictSolve(const QString& result)
{
    SyncConflictSolvedProtocol* target = m_conflictSolvedTarget;
    m_conflictSolvedTarget = nullptr;
    if (m_conflictGUIController) {
        m_conflictGUIController->stopDisplayingConflictWithoutSolve();
        // The window's button handler is still running: let it finish first.
        m_conflictGUIController->deleteLater();
        m_conflictGUIController.clear();
    }
    if (target)
        target->conflictSolve(result);
}

// Takes the conflict down without an answer; the engine's target is forgotten and not called.
void SyncGUIControllerMac::stopDisplayingConflictWithoutSolve()
{
    if (m_conflictGUIController) {
        m_conflictGUIController->stopDisplayingConflictWithoutSolve();
        m_conflictGUIController->deleteLater();
        m_conflictGUIController.clear();
    }
    m_conflictSolvedTarget = nullptr;
}

void SyncGUIControllerMac::pairingAllowed(int seconds, std::function<void()> stop)
{
    // An earlier pairing's window is ended before its pointer is overwritten, since it could not
    // be reached afterwards.
    if (m_pairingWindow)
        m_pairingWindow->end();
    m_pairingWindow = new SyncPairingWindow();
    m_pairingWindow->showWaiting(seconds, std::move(stop));
    m_pairingWindow->show();
    m_pairingWindow->raise();
    m_pairingWindow->activateWindow();
}

void SyncGUIControllerMac::askUserToConfirmPairing(const QString& code, const QString& peerName, bool answering,
                                                   std::function<void(bool confirmed)> result)
{
    // The answering computer shows the code in the window the user opened for it.
    if (!answering || !m_pairingWindow || !m_pairingWindow->isVisible()) {
        // Reached on the asking computer, and on the answering one if the user's window is gone or
        // hidden. The old window is ended and the code gets a fresh one.
        if (m_pairingWindow)
            m_pairingWindow->end();
        m_pairingWindow = new SyncPairingWindow();
    }
    m_pairingWindow->askToConfirm(code, peerName, answering, std::move(result));
    m_pairingWindow->show();
    m_pairingWindow->raise();
    m_pairingWindow->activateWindow();
}

// Requests are shown only in a window the user still has open. Otherwise they are dropped and
// choose is not called.
void SyncGUIControllerMac::showPairingRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int id)> choose)
{
    if (m_pairingWindow && m_pairingWindow->isVisible())
        m_pairingWindow->showRequests(requests, asked, std::move(choose));
}

void SyncGUIControllerMac::pairingEnded()
{
    if (m_pairingWindow)
        m_pairingWindow->end();
    // Makes the next pairing start with a window of its own.
    m_pairingWindow.clear();
}

void SyncGUIControllerMac::showPairingWarning(const QString& text, std::function<void()> removeOldPairing)
{
    SyncUIRequest request;
    request.title = syncText("_SYNC_PAIRING_TITLE");
    request.message = syncText("_SYNC_PAIRING_REFUSED_TITLE");
    request.informative = text;
    request.buttons = {syncText("_SYNC_PAIRING_KEEP_OLD"), syncText("_SYNC_PAIRING_REMOVE_OLD")};
    // Holds just the callback and not this controller, so the answer still works if the controller
    // is gone. Only position 1, the second button, removes the old pairing; any other answer keeps
    // it.
    SyncUIPresenter::present(request, [removeOldPairing](const QVariant& answer) {
        if (answer.toInt() == 1 && removeOldPairing)
            removeOldPairing();
    });
}
