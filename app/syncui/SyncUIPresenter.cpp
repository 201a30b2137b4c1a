/*
 * Shows the alerts and file panels of the sync windows and hands each answer back through a
 * callback. present() first offers a request to the installed handler; without one, the two panel
 * kinds go to presentPanel() and the rest become a SyncAlertDialog. Both kinds of dialog open
 * without blocking, delete themselves on close and answer from their finished signal, so the
 * caller has moved on by the time the reply runs. The handler is state shared by the whole
 * process.
 */
#include "syncui/SyncUIPresenter.h"

#include "panes/AppImages.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The static lives inside the function, so it is constructed on first use, whatever order other
// files' static objects are set up in.
SyncUIPresenter::Handler& handler()
{
    static SyncUIPresenter::Handler h;
    return h;
}

void presentPanel(const SyncUIRequest& request, SyncUIPresenter::Reply reply)
{
    auto* dialog = new QFileDialog(request.parent, request.title, request.directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    const QString filter = QStringLiteral("*.%1").arg(request.suffix);
    if (request.kind == SyncUIRequest::Kind::OpenPanel) {
        // A package is a folder: the panel picks folders and offers only those of our kind.
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setNameFilter(filter);
        // value() with a fallback lets a request without buttons keep the ordinary Open label.
        dialog->setLabelText(QFileDialog::Accept, request.buttons.value(0, QFileDialog::tr("Open")));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(request.proposedName);
        if (!request.message.isEmpty())
            dialog->setLabelText(QFileDialog::FileName, request.message);
    }
    // finished comes for accepting and cancelling alike, so the reply runs in both cases. The
    // lambda copies request, because the caller's reference may be gone by then.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, request, reply](int result) {
        const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        if (request.kind == SyncUIRequest::Kind::OpenPanel)
            reply(chosen);
        else
            reply(chosen.value(0));
    });
    dialog->open();
}

} // namespace

SyncAlertDialog::SyncAlertDialog(const SyncUIRequest& request, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(request.title.isEmpty() ? QStringLiteral("Genorra") : request.title);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppImages::iconNamed(QStringLiteral("SyncGUIAlertViewIcon.png")).pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_message->setText(request.message);
    m_informative = new QLabel(this);
    m_informative->setTextFormat(Qt::PlainText);
    m_informative->setWordWrap(true);
    m_informative->setText(request.informative);
    m_informative->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_message);
    texts->addWidget(m_informative);
    auto* box = new QDialogButtonBox(this);
    // Index 0 is the only accepting and default button. With {"Send", "Stop"}, Send reports 0 and
    // Stop reports 1.
    for (int i = 0; i < request.buttons.size(); ++i) {
        QPushButton* button = box->addButton(request.buttons.at(i),
                                             i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
        button->setDefault(i == 0);
        button->setAutoDefault(i == 0);
        connect(button, &QPushButton::clicked, this, [this, i] {
            // Must be stored before done(), which emits finished, whose receiver reads
            // pressedButton() at once.
            m_pressed = i;
            done(i == 0 ? Accepted : Rejected);
        });
    }
    texts->addWidget(box);
    auto* row = new QHBoxLayout(this);
    row->addWidget(icon);
    row->addLayout(texts, 1);
    setMinimumWidth(420);
}

QString SyncAlertDialog::messageText() const
{
    return m_message->text();
}

QString SyncAlertDialog::informativeText() const
{
    return m_informative->text();
}

void SyncUIPresenter::setHandlerForTesting(Handler h)
{
    handler() = std::move(h);
}

void SyncUIPresenter::centreOnScreen(QWidget* window)
{
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar and borders, and move() places the frame's corner too, so
    // the window is centred as the user sees it.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void SyncUIPresenter::present(const SyncUIRequest& request, Reply reply)
{
    if (handler()) {
        handler()(request, std::move(reply));
        return;
    }
    if (request.kind == SyncUIRequest::Kind::OpenPanel || request.kind == SyncUIRequest::Kind::SavePanel) {
        presentPanel(request, std::move(reply));
        return;
    }
    auto* dialog = new SyncAlertDialog(request, request.parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Escape or the title bar also ends here, with pressedButton() still at -1, so callers must
    // compare with 0 and not treat the answer as a yes or no.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int) { reply(dialog->pressedButton()); });
    dialog->open();
}
