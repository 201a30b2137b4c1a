#pragma once

#include "panes/BaseFunctionPaneController.h"

#include "foundation/NotificationCenter.h"
#include "sync/SyncServiceDiscovery.h"
#include "sync/TravoraFrames.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>

class MyDocument;
class ProgressWindow;
class QFile;
class QHostAddress;
class QTcpSocket;
class Travora2DatabaseCreator;
class Travora2DatabaseSync;
class Travora2DatabaseSyncSheet;

// One companion device: connects to it, shows whether the open tree is already there, and sends the
// tree, replaces it, or first brings the device's changes back (fetch, review, apply, send).
//
// The protocol has no encryption or pairing, so the pane never listens, connects only to an address
// in the local network, asks before the first transfer of each connection, takes a database only while
// it waits for one, and ends an exchange that goes quiet.
class Travora2DevicePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    enum class State { Connecting, Connected, ShowingDevice, Fetching, Reviewing, Importing, Building, Sending, Done, Failed };
    Q_ENUM(State)

    explicit Travora2DevicePane(const FunctionPaneDescriptionPtr& description);
    ~Travora2DevicePane() override;

    static const QString PortKey;   // "travoraPort", 1516 by default

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] int pathPaneBackgroundMode() override { return 8; }
    void nibDidLoad() override;

    // Buttons.
    void send();
    void replace();
    void saveNow();
    // Null when called directly; the document's own save enables the buttons.
    void checkIfTreeHasBeenSaved(bool afterSave);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool syncFirst() const { return m_syncFirst; }
    [[nodiscard]] QString treeName() const;
    [[nodiscard]] QString dataFolder() const { return m_dataFolder; }
    [[nodiscard]] QLabel* travoraVersionField() const { return m_travoraVersion.data(); }
    [[nodiscard]] QLabel* deviceNameField() const { return m_deviceName.data(); }
    [[nodiscard]] QLabel* explanationField() const { return m_explanation.data(); }
    [[nodiscard]] QLabel* saveWarningText() const { return m_saveWarningText.data(); }
    [[nodiscard]] QPushButton* saveNowButton() const { return m_saveNowButton.data(); }
    [[nodiscard]] QPushButton* sendButton() const { return m_sendButton.data(); }
    [[nodiscard]] QPushButton* replaceButton() const { return m_replaceButton.data(); }
    [[nodiscard]] ProgressWindow* progressWindow() const { return m_progressWindow.get(); }
    [[nodiscard]] Travora2DatabaseSyncSheet* syncSheet() const { return m_sheet.data(); }

    // Time-outs in milliseconds: connect and reply 10 s, no bytes 60 s.
    static void setTimeoutsForTesting(int connectMs, int replyMs, int idleMs);
    // Whether an address lies in the local network (loopback, private and link-local ranges).
    [[nodiscard]] static bool isLocalNetworkAddress(const QHostAddress& address);

Q_SIGNALS:
    void stateChanged(Travora2DevicePane::State state);

protected:
    QWidget* buildContentViewInCode() override;

private:
    MyDocument* document() const;
    QWidget* window() const;
    void setState(State state);
    void connectTo(const QHostAddress& address);
    void connected();
    void readAvailable();
    void bytesWritten();
    void handleFrame(const TravoraFrameReader::Frame& frame);
    void handleDeviceInfo(const QVariantMap& info);
    void writeDatabase(const QString& path);
    void syncSheetFinished(bool sync);
    void runImport();
    void askBeforeFirstTransfer(std::function<void()> transfer);
    void getTreeFromDevice();
    void sendTreeToDevice();
    void writeMoreData();
    void treeSendDone();
    bool sendDictionary(const QVariantMap& dictionary);
    void fail(const QString& reason);
    void failNow(const QString& reason);
    void showAlert(const QString& message, const QString& informative);
    void openProgressWindow(const QString& headline, const QString& informative);
    void closeProgressWindow();
    void endTransfer();
    void removePane();
    void removeReceivedFile();

    SyncNetServicePtr m_service;
    QString m_address;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<TravoraFrameReader> m_reader;
    std::unique_ptr<Travora2DatabaseSync> m_sync;
    std::unique_ptr<Travora2DatabaseCreator> m_creator;
    std::unique_ptr<QFile> m_sendFile;
    std::unique_ptr<ProgressWindow> m_progressWindow;
    QPointer<Travora2DatabaseSyncSheet> m_sheet;
    QString m_dataFolder;
    QString m_receivedPath;
    QString m_travoraVersionText;
    QString m_pendingFailure;
    State m_state = State::Connecting;
    bool m_syncFirst = false;
    bool m_confirmed = false;
    bool m_awaitingDatabase = false;
    bool m_busy = false;
    qint64 m_sendTotal = 0;
    QTimer m_connectTimer;
    QTimer m_replyTimer;
    QTimer m_idleTimer;
    ObserverToken m_savedToken;
    QPointer<QLabel> m_travoraVersion;
    QPointer<QLabel> m_deviceName;
    QPointer<QLabel> m_explanation;
    QPointer<QLabel> m_saveWarningText;
    QPointer<QPushButton> m_saveNowButton;
    QPointer<QPushButton> m_sendButton;
    QPointer<QPushButton> m_replaceButton;
    QPointer<QProgressBar> m_indicator;
};
