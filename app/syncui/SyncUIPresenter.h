#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QLabel;

// Every alert, question and panel of the sync windows opens through here, without blocking, so that
// the network conversation runs on while the user thinks (and tests answer instead of a user).
struct SyncUIRequest
{
    enum class Kind { Alert, OpenPanel, SavePanel };
    Kind kind = Kind::Alert;
    QString title;
    QString message;
    QString informative;     // shown as plain text, never as a format or markup
    QStringList buttons;     // alert: the first is the default button
    QString directory;       // panels: the folder shown first
    QString proposedName;    // save panel
    QString suffix;          // panels: the one file kind offered ("gnrpkg")
    QWidget* parent = nullptr;
};

namespace SyncUIPresenter {

// The answer: alert the index of the pressed button (-1 when closed otherwise); open panel a
// QStringList of paths; save panel one path (empty when cancelled).
using Reply = std::function<void(const QVariant& answer)>;
using Handler = std::function<void(const SyncUIRequest& request, Reply reply)>;

void present(const SyncUIRequest& request, Reply reply);
// Tests answer requests themselves (none: the real dialogs).
void setHandlerForTesting(Handler handler);

// Moves a window that is about to be shown to the middle of its screen, keeping its size.
void centreOnScreen(QWidget* window);

} // namespace SyncUIPresenter

// The small alert of the sync windows: icon, message, informative text (both plain text) and buttons.
class SyncAlertDialog : public QDialog
{
    Q_OBJECT
public:
    SyncAlertDialog(const SyncUIRequest& request, QWidget* parent);
    [[nodiscard]] QString messageText() const;
    [[nodiscard]] QString informativeText() const;
    [[nodiscard]] int pressedButton() const { return m_pressed; }

private:
    QLabel* m_message = nullptr;
    QLabel* m_informative = nullptr;
    int m_pressed = -1;
};
