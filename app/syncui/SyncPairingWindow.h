#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

// The pairing window. On the answering computer it opens when the user offers to pair, waits a
// limited time for one request, then shows the code with Pair and Refuse; on the starting computer it
// shows the code with Pair and Cancel. Closing it counts as refusing.
class SyncPairingWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SyncPairingWindow(QWidget* parent = nullptr);

    // Waiting for a request; `stop` when the user ends the offer.
    void showWaiting(int seconds, std::function<void()> stop);
    void askToConfirm(const QString& code, const QString& peerName, bool answering, std::function<void(bool)> result);
    // Closes without answering (the pairing ended elsewhere).
    void end();

    [[nodiscard]] QString code() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QPushButton* pairButton() const { return m_pair; }
    [[nodiscard]] QPushButton* refuseButton() const { return m_refuse; }

protected:
    void reject() override;

private:
    void answer(bool confirmed);
    void showTimeLeft();

    QLabel* m_message = nullptr;
    QLabel* m_code = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_pair = nullptr;
    QPushButton* m_refuse = nullptr;
    QString m_peerName;
    QTimer m_countdown;
    int m_secondsLeft = 0;
    std::function<void()> m_stop;
    std::function<void(bool)> m_result;
};
