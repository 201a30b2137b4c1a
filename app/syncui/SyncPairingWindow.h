#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QTreeWidget;
class QPushButton;

// The pairing window. On the answering computer it opens when the user offers to pair, lists for a
// limited time every computer asking (name and address) and lets the user choose one, then shows the
// code with Pair and Refuse; on the starting computer it shows the code with Pair and Cancel. Closing
// it counts as refusing.
class SyncPairingWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SyncPairingWindow(QWidget* parent = nullptr);

    // Waiting for a request; `stop` when the user ends the offer.
    void showWaiting(int seconds, std::function<void()> stop);
    // The computers asking now ({"id", "deviceName", "address"}) and how many asked since the window
    // opened; `choose` with the id the user picks.
    void showRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int id)> choose);
    void askToConfirm(const QString& code, const QString& peerName, bool answering, std::function<void(bool)> result);
    // Closes without answering (the pairing ended elsewhere).
    void end();

    [[nodiscard]] QString code() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QPushButton* pairButton() const { return m_pair; }
    [[nodiscard]] QPushButton* refuseButton() const { return m_refuse; }
    // One row per computer asking: its name in the first column, its address apart in the second.
    [[nodiscard]] QTreeWidget* requestsList() const { return m_requests; }
    [[nodiscard]] QString askedText() const;
    [[nodiscard]] QPushButton* chooseButton() const { return m_choose; }

protected:
    void reject() override;

private:
    void answer(bool confirmed);
    void chooseSelected();
    void showTimeLeft();

    QLabel* m_message = nullptr;
    QLabel* m_code = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_pair = nullptr;
    QPushButton* m_refuse = nullptr;
    QLabel* m_requestsLabel = nullptr;
    QTreeWidget* m_requests = nullptr;
    QLabel* m_asked = nullptr;
    QPushButton* m_choose = nullptr;
    std::function<void(int id)> m_chooseRequest;
    QString m_peerName;
    QTimer m_countdown;
    int m_secondsLeft = 0;
    std::function<void()> m_stop;
    std::function<void(bool)> m_result;
};
