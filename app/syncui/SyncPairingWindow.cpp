/*
 * Shows one pairing attempt in a non-modal dialog: a countdown while waiting, the list of
 * computers that asked, then a code the user confirms or refuses. The owner drives these stages
 * from outside and passes a callback with each; the user's clicks come back through them. Which
 * callbacks are set is also the state: a pending result callback blocks new request lists and
 * decides what refusing reports. Closing by the user reports back, while closing through end()
 * stays silent.
 */
#include "syncui/SyncPairingWindow.h"

#include "syncui/SyncUIStrings.h"

#include "foundation/DisplayText.h"
#include "foundation/Format.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QHeaderView>
#include <QTreeWidget>
#include <QPushButton>
#include <QVBoxLayout>

using SyncUIStrings::syncText;

SyncPairingWindow::SyncPairingWindow(QWidget* parent)
    : QDialog(parent)
{
    // The dialog deletes itself once closed, so a caller must not keep using a plain pointer to it
    // after end() or a refusal.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(syncText("_SYNC_PAIRING_TITLE"));
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    // A QLabel guesses between plain and rich text by default. Peer names end up in this text, so
    // markup inside a name must show as typed characters.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_code = new QLabel(this);
    m_code->setObjectName(QStringLiteral("pairingCode"));
    m_code->setTextFormat(Qt::PlainText);
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = m_code->font();
    big.setPixelSize(36);
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    m_code->setFont(big);
    m_code->hide();
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("pairingStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_requestsLabel = new QLabel(syncText("_SYNC_PAIRING_REQUESTS"), this);
    m_requestsLabel->setTextFormat(Qt::PlainText);
    m_requestsLabel->setWordWrap(true);
    m_requests = new QTreeWidget(this);
    m_requests->setObjectName(QStringLiteral("pairingRequests"));
    m_requests->setSelectionMode(QAbstractItemView::SingleSelection);
    m_requests->setRootIsDecorated(false);
    m_requests->setItemsExpandable(false);
    m_requests->setUniformRowHeights(true);
    m_requests->setTextElideMode(Qt::ElideMiddle);
    // The address has a column of its own: a name can imitate "Desk (192.168.1.20)" but not move it.
    m_requests->setHeaderLabels({syncText("_SYNC_PAIRING_REQUEST_NAME"), syncText("_SYNC_PAIRING_REQUEST_ADDRESS")});
    m_requests->header()->setStretchLastSection(false);
    // The name column gives way and the address column keeps the width of its contents, so a long
    // name is elided instead of pushing the address out.
    m_requests->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_requests->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_requests->setMaximumHeight(160);
    m_requestsLabel->setBuddy(m_requests);
    m_asked = new QLabel(this);
    m_asked->setObjectName(QStringLiteral("pairingAsked"));
    m_asked->setTextFormat(Qt::PlainText);
    m_asked->setWordWrap(true);
    m_requestsLabel->hide();
    m_requests->hide();
    m_asked->hide();
    auto* buttons = new QDialogButtonBox(this);
    m_refuse = buttons->addButton(syncText("_CANCEL"), QDialogButtonBox::RejectRole);
    m_refuse->setObjectName(QStringLiteral("pairingRefuseButton"));
    // Not the accept role: the button box would make it the default button, and Enter would pair.
    m_pair = buttons->addButton(syncText("_SYNC_PAIRING_OK"), QDialogButtonBox::ActionRole);
    m_pair->setObjectName(QStringLiteral("pairingPairButton"));
    m_pair->hide();
    m_choose = buttons->addButton(syncText("_SYNC_PAIRING_CHOOSE"), QDialogButtonBox::ActionRole);
    m_choose->setObjectName(QStringLiteral("pairingChooseButton"));
    m_choose->setAutoDefault(false);
    m_choose->hide();
    connect(m_choose, &QPushButton::clicked, this, &SyncPairingWindow::chooseSelected);
    // Needs both a row and a pending callback: after a choice has been handed over, a selection
    // change cannot enable the button again.
    connect(m_requests, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_choose->setEnabled(m_chooseRequest && !m_requests->selectedItems().isEmpty()); });
    connect(m_requests, &QTreeWidget::itemActivated, this, [this] { chooseSelected(); });
    // An auto-default button becomes the dialog's default on getting focus, and Enter then clicks
    // it. That would undo the choice of role above, as askToConfirm() puts the focus on this
    // button.
    m_pair->setAutoDefault(false);
    m_refuse->setAutoDefault(false);
    connect(m_pair, &QPushButton::clicked, this, [this] { answer(true); });
    connect(m_refuse, &QPushButton::clicked, this, &SyncPairingWindow::reject);
    layout->addWidget(m_message);
    layout->addWidget(m_requestsLabel);
    layout->addWidget(m_requests);
    layout->addWidget(m_asked);
    layout->addWidget(m_code);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    m_countdown.setInterval(1000);
    // The countdown is display only: it stops at 0 and closes nothing by itself.
    connect(&m_countdown, &QTimer::timeout, this, [this] {
        m_secondsLeft = qMax(0, m_secondsLeft - 1);
        showTimeLeft();
    });
}

// Starts, or returns to, the waiting stage. Dropping the result callback lets showRequests() fill
// the list again and makes a refusal call `stop`.
void SyncPairingWindow::showWaiting(int seconds, std::function<void()> stop)
{
    m_stop = std::move(stop);
    m_result = nullptr;
    m_message->setText(syncText("_SYNC_PAIRING_WAITING"));
    m_code->hide();
    m_pair->hide();
    m_refuse->setText(syncText("_SYNC_PAIRING_STOP"));
    m_secondsLeft = seconds;
    showTimeLeft();
    m_countdown.start();
    m_refuse->setFocus();
}

// Replaces the whole list on each call, so the owner passes all current requests, not just new
// ones. Ignored while a code is being confirmed.
void SyncPairingWindow::showRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int id)> choose)
{
    if (m_result)
        return;
    m_chooseRequest = std::move(choose);
    // clear() deletes the items, so the selected id is saved first and matched afterwards. With id
    // 7 selected, a new list of 9 and 7 selects the second row; if 7 is gone, nothing stays
    // selected and the choose button is disabled.
    const QTreeWidgetItem* selected = m_requests->selectedItems().value(0);
    const QVariant selectedID = selected ? selected->data(0, Qt::UserRole) : QVariant();
    m_requests->clear();
    for (const QVariantMap& request : requests) {
        // Names are what the other computer claims: plain text, quoted, with the address apart.
        auto* item = new QTreeWidgetItem(m_requests, {Format::stringWithFormat(syncText("_SYNC_PAIRING_REQUEST_ENTRY"),
                                                                               QVariantList{request.value(QStringLiteral("deviceName"))}),
                                                      request.value(QStringLiteral("address")).toString()});
        item->setData(0, Qt::UserRole, request.value(QStringLiteral("id")));
        item->setToolTip(0, DisplayText::toolTip(item->text(0)));
        if (selectedID.isValid() && selectedID == item->data(0, Qt::UserRole))
            item->setSelected(true);
    }
    const bool any = !requests.isEmpty();
    const bool grows = any != m_requests->isVisible();
    m_requestsLabel->setVisible(any);
    m_requests->setVisible(any);
    m_choose->setVisible(any);
    // More requests than rows, or a crowd: the user sees that more than the one computer asked.
    const int askedInAll = qMax(asked, int(requests.size()));
    // With asked = 5 and 2 rows the text gets 5 and 2; with asked = 1 and 3 rows it gets 3 and 3,
    // so the total is never below what the list shows.
    QString askedText = Format::stringWithFormat(syncText("_SYNC_PAIRING_ASKED_COUNT"), QVariantList{askedInAll, int(requests.size())});
    if (askedInAll > 1)
        askedText += QLatin1Char(' ') + syncText("_SYNC_PAIRING_ASKED_CROWD");
    m_asked->setText(askedText);
    // Stays visible for an empty list if somebody has asked.
    m_asked->setVisible(any || asked > 0);
    m_choose->setEnabled(!m_requests->selectedItems().isEmpty());
    // Resizes when the list appears or disappears, not on every refresh.
    if (grows)
        adjustSize();
}

void SyncPairingWindow::chooseSelected()
{
    const QTreeWidgetItem* item = m_requests->selectedItems().value(0);
    if (!item || !m_chooseRequest || m_result)
        return;
    // Taking the callback out makes the choice count once, even if a button click and an item
    // activation both arrive. It also keeps the function alive if the call leads to
    // askToConfirm(), which clears the member.
    const auto choose = std::exchange(m_chooseRequest, nullptr);
    m_choose->setEnabled(false);
    m_requests->setEnabled(false);
    choose(item->data(0, Qt::UserRole).toInt());
}

// Moves to the confirmation stage, with `result` taking over from the stop callback. `answering`
// selects the wording and whether the countdown goes on.
void SyncPairingWindow::askToConfirm(const QString& code, const QString& peerName, bool answering,
                                     std::function<void(bool)> result)
{
    m_chooseRequest = nullptr;
    m_requestsLabel->hide();
    m_requests->hide();
    m_asked->hide();
    m_choose->hide();
    m_result = std::move(result);
    m_peerName = peerName;
    m_message->setText(Format::stringWithFormat(syncText(answering ? "_SYNC_PAIRING_CONFIRM_ANSWERING" : "_SYNC_PAIRING_CONFIRM_STARTING"),
                                                QVariantList{peerName}));
    m_code->setText(code);
    m_code->show();
    m_pair->show();
    // Must come before showTimeLeft(), which skips its update while a result is pending and this
    // button is disabled.
    m_pair->setEnabled(true);
    m_refuse->setText(syncText(answering ? "_SYNC_PAIRING_REFUSE" : "_CANCEL"));
    if (answering) {
        // The offer's time keeps running.
        showTimeLeft();
    } else {
        m_countdown.stop();
        m_status->setText(syncText("_SYNC_PAIRING_COMPARE"));
    }
    m_pair->setFocus();
    adjustSize();
}

void SyncPairingWindow::showTimeLeft()
{
    // A disabled pair button with a pending result means this side has confirmed; the ticking
    // countdown must not overwrite the message about waiting for the other computer.
    if (m_result && !m_pair->isEnabled())
        return;
    // Seconds are padded to two digits: 125 gives 2:05.
    m_status->setText(Format::stringWithFormat(syncText("_SYNC_PAIRING_TIME_LEFT"),
                                               QVariantList{QStringLiteral("%1:%2").arg(m_secondsLeft / 60).arg(m_secondsLeft % 60, 2, 10, QLatin1Char('0'))}));
}

void SyncPairingWindow::answer(bool confirmed)
{
    if (confirmed && m_result) {
        // Both computers must confirm: this one waits for the other.
        m_pair->setEnabled(false);
        m_status->setText(Format::stringWithFormat(syncText("_SYNC_PAIRING_WAITING_FOR_OTHER"), QVariantList{m_peerName}));
        m_refuse->setFocus();
        // Calls a copy and leaves the member set: the user can still refuse while waiting, which
        // then reports false, and the callback may call end() without destroying the function
        // being run.
        const auto result = m_result;
        result(true);
    }
}

// Reached from the refuse button, Escape and the close box. At most one callback runs: false to a
// pending result, otherwise stop.
void SyncPairingWindow::reject()
{
    // Both are emptied before the dialog closes, so a nested call finds nothing to report, and the
    // rest works on locals.
    const auto result = std::exchange(m_result, nullptr);
    const auto stop = std::exchange(m_stop, nullptr);
    m_countdown.stop();
    QDialog::reject();
    if (result)
        result(false);
    else if (stop)
        stop();
}

// Closes for the owner without reporting. The callbacks go first because closing a visible QDialog
// calls reject(), which would otherwise report a refusal.
void SyncPairingWindow::end()
{
    m_chooseRequest = nullptr;
    m_result = nullptr;
    m_stop = nullptr;
    m_countdown.stop();
    close();
}

QString SyncPairingWindow::code() const
{
    // isHidden() asks whether the label itself was hidden; isVisible() would also be false for as
    // long as the window is not shown.
    return m_code->isHidden() ? QString() : m_code->text();
}

QString SyncPairingWindow::statusText() const
{
    return m_status->text();
}

QString SyncPairingWindow::askedText() const
{
    return m_asked->isHidden() ? QString() : m_asked->text();
}
