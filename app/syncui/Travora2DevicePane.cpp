/*
 * Connects to a companion device on the local network and exchanges the document's tree with it as
 * framed messages over one TCP socket. After the device has described itself, the user either
 * sends the tree as new or replaces the device's copy, or syncs: the device's database is fetched,
 * reviewed in a sheet, imported, and the tree is then built and sent back. m_state guards each
 * step, so replies, clicks and alert answers that arrive late are ignored. Failures pass through
 * fail(), which waits while m_busy is set; endTransfer() then releases everything the transfer
 * holds.
 */
#include "syncui/Travora2DevicePane.h"

#include "syncui/SyncUIPresenter.h"
#include "syncui/Travora2DatabaseSyncSheet.h"

#include "sync/Travora2DatabaseCreator.h"
#include "sync/Travora2DatabaseSync.h"

#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "panes/AppImages.h"
#include "shell/MyDocument.h"
#include "shell/ProgressWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QVBoxLayout>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Travora"), QStringLiteral("GenorraCore"));
}

// These are shared by all panes, not kept per pane. Each value is read when its timer starts, so a
// change does not touch a timer already running.
int g_connectTimeoutMs = 10000;
int g_replyTimeoutMs = 10000;
int g_idleTimeoutMs = 60000;

// writeMoreData() adds a chunk whenever fewer than MaxBuffered bytes wait, so the socket can hold
// up to one byte less than 320 KiB: 256 KiB minus one, plus a 64 KiB chunk.
constexpr qint64 ChunkSize = 64 * 1024;
constexpr qint64 MaxBuffered = 256 * 1024;

// Plain text matters here, since the names and version strings shown come from the device and must
// not be read as markup.
QLabel* plainLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

const QString Travora2DevicePane::PortKey = QStringLiteral("travoraPort");

Travora2DevicePane::Travora2DevicePane(const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description)
{
    m_connectTimer.setSingleShot(true);
    m_replyTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { fail(text(QStringLiteral("_TravoraDevicePane_Timeout"))); });
    connect(&m_replyTimer, &QTimer::timeout, this, [this] { fail(text(QStringLiteral("_TravoraDevicePane_Timeout"))); });
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { fail(text(QStringLiteral("_TravoraDevicePane_Timeout"))); });
}

// Teardown silences each callback before closing its source: the socket is disconnected before
// abort(), and the sheet is detached before close(), so neither calls back into a pane half
// destroyed. The data folder goes last, after the objects that may still have files open in it.
Travora2DevicePane::~Travora2DevicePane()
{
    m_savedToken.reset();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_progressWindow.reset();
    if (m_sheet) {
        m_sheet->detach();
        m_sheet->close();
    }
    m_sync.reset();
    m_sendFile.reset();
    m_creator.reset();
    m_reader.reset();
    if (!m_dataFolder.isEmpty())
        QDir(m_dataFolder).removeRecursively();
}

void Travora2DevicePane::setTimeoutsForTesting(int connectMs, int replyMs, int idleMs)
{
    g_connectTimeoutMs = connectMs;
    g_replyTimeoutMs = replyMs;
    g_idleTimeoutMs = idleMs;
}

// Accepts loopback, link-local and unique local addresses, and the private IPv4 ranges; a null
// address is refused.
bool Travora2DevicePane::isLocalNetworkAddress(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast())
        return true;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (!isV4)
        return false;
    return (v4 >> 24) == 10 || (v4 >> 20) == ((172u << 4) | 1u) || (v4 >> 16) == ((192u << 8) | 168u)
        || (v4 >> 16) == ((169u << 8) | 254u);
}

QString Travora2DevicePane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    const SyncNetServicePtr service =
        description ? description->localFunctionPaneAttributes().value(QStringLiteral("NSNetService")).value<SyncNetServicePtr>()
                    : SyncNetServicePtr();
    // Only the part before the separator is for people: a service named "Phone§§§42" shows as
    // "Phone". A name without the separator is shown whole.
    const QString name = service ? service->name.section(QStringLiteral("\u00a7\u00a7\u00a7"), 0, 0) : QString();
    return name.isEmpty() ? text(QStringLiteral("_TravoraDevicePaneName")) : name;
}

QImage Travora2DevicePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("TravoraListIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

MyDocument* Travora2DevicePane::document() const
{
    PathPaneContainerController* controller = pathPaneContainerController();
    return controller ? dynamic_cast<MyDocument*>(controller->document()) : nullptr;
}

// Before the content view exists, the document's own window serves as parent for alerts and
// sheets. The result can be null.
QWidget* Travora2DevicePane::window() const
{
    if (contentView())
        return contentView()->window();
    MyDocument* doc = document();
    return doc ? doc->windowForSheet() : nullptr;
}

QString Travora2DevicePane::treeName() const
{
    MyDocument* doc = document();
    if (!doc)
        return {};
    // completeBaseName() strips only the last suffix, so "Smith.old.gnr" gives "Smith.old". This
    // name is compared with the device's trees and is also sent with the requests, so all uses
    // must go through here.
    if (doc->fileURL().isLocalFile())
        return QFileInfo(doc->fileURL().toLocalFile()).completeBaseName();
    return doc->displayName();
}

QWidget* Travora2DevicePane::buildContentViewInCode()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(view);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(text(QStringLiteral("_TravoraDevicePane_DeviceLabel")), view), 0, 0);
    m_deviceName = plainLabel(view, QStringLiteral("deviceName"));
    grid->addWidget(m_deviceName, 0, 1);
    grid->addWidget(new QLabel(text(QStringLiteral("_TravoraDevicePane_VersionLabel")), view), 1, 0);
    m_travoraVersion = plainLabel(view, QStringLiteral("travoraVersion"));
    grid->addWidget(m_travoraVersion, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    m_explanation = plainLabel(view, QStringLiteral("explanation"));
    m_explanation->setText(text(QStringLiteral("_TravoraDevicePane_Connecting")));
    layout->addWidget(m_explanation);
    m_indicator = new QProgressBar(view);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setMaximumHeight(8);
    layout->addWidget(m_indicator);
    m_saveWarningText = plainLabel(view, QStringLiteral("saveWarningText"));
    m_saveWarningText->setText(text(QStringLiteral("_TravoraDevicePane_SaveWarning")));
    // The warning and the buttons stay hidden until handleDeviceInfo() knows which of them apply.
    m_saveWarningText->hide();
    layout->addWidget(m_saveWarningText);
    auto* buttons = new QHBoxLayout;
    m_saveNowButton = new QPushButton(text(QStringLiteral("_TravoraDevicePane_SaveNow")), view);
    m_saveNowButton->setObjectName(QStringLiteral("saveNowButton"));
    m_saveNowButton->hide();
    m_replaceButton = new QPushButton(text(QStringLiteral("_TravoraDevicePane_ReplaceButton")), view);
    m_replaceButton->setObjectName(QStringLiteral("replaceButton"));
    m_replaceButton->hide();
    m_sendButton = new QPushButton(text(QStringLiteral("_TravoraDevicePane_UploadButtonNameNewTree")), view);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setDefault(true);
    m_sendButton->hide();
    buttons->addWidget(m_saveNowButton);
    buttons->addStretch(1);
    buttons->addWidget(m_replaceButton);
    buttons->addWidget(m_sendButton);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(m_saveNowButton, &QPushButton::clicked, this, &Travora2DevicePane::saveNow);
    connect(m_replaceButton, &QPushButton::clicked, this, &Travora2DevicePane::replace);
    connect(m_sendButton, &QPushButton::clicked, this, &Travora2DevicePane::send);
    return view;
}

// Emits only on a real change. Receivers run synchronously when connected directly, so m_state is
// already the new one when they look.
void Travora2DevicePane::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void Travora2DevicePane::nibDidLoad()
{
    BaseFunctionPaneController::nibDidLoad();
    // Each pane gets its own folder, which the destructor removes with whatever is left in it. An
    // empty path means it could not be made and is treated as a failure below.
    m_dataFolder = Paths::newTemporaryFolder(QStringLiteral("Travora-"));
    m_reader = std::make_unique<TravoraFrameReader>(m_dataFolder);
    m_service = functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("NSNetService")).value<SyncNetServicePtr>();
    if (m_deviceName && m_service)
        m_deviceName->setText(m_service->name.section(QStringLiteral("\u00a7\u00a7\u00a7"), 0, 0));
    // Only saves of this pane's document count.
    if (MyDocument* doc = document())
        m_savedToken = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("DocumentHasBeenSaved"), static_cast<const void*>(doc),
            [this](const Notification&) { checkIfTreeHasBeenSaved(true); });
    if (!m_service || m_service->host.isEmpty() || m_dataFolder.isEmpty()) {
        // Queued, so that the alert and the removal of the pane do not start while the pane is
        // still being loaded.
        QMetaObject::invokeMethod(this, [this] { fail(text(QStringLiteral("_TravoraDevicePane_NoAddress"))); },
                                  Qt::QueuedConnection);
        return;
    }
    const QHostAddress literal(m_service->host);
    // A host that is already a numeric address needs no lookup.
    if (!literal.isNull()) {
        connectTo(literal);
        return;
    }
    QPointer<Travora2DevicePane> self(this);
    // Lookup finishes later from the event loop. Only the first IPv4 address is tried; a host with
    // none, or a lookup that failed, ends in the same message.
    QHostInfo::lookupHost(m_service->host, this, [self](const QHostInfo& info) {
        if (!self)
            return;
        for (const QHostAddress& address : info.addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                self->connectTo(address);
                return;
            }
        self->fail(text(QStringLiteral("_TravoraDevicePane_NoAddress")));
    });
}

void Travora2DevicePane::connectTo(const QHostAddress& address)
{
    // Kept because the confirmation before the first transfer shows the user which address the
    // data will go to.
    m_address = address.toString();
    // Checked for literal and looked-up addresses alike, before a socket exists, so no packet goes
    // to a host outside the local network.
    if (!isLocalNetworkAddress(address)) {
        fail(Format::stringWithFormat(text(QStringLiteral("_TravoraDevicePane_NotLocal")), QVariantList{address.toString()}));
        return;
    }
    m_socket = std::make_unique<QTcpSocket>();
    connect(m_socket.get(), &QTcpSocket::connected, this, &Travora2DevicePane::connected);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &Travora2DevicePane::readAvailable);
    connect(m_socket.get(), &QTcpSocket::bytesWritten, this, &Travora2DevicePane::bytesWritten);
    // After Done the device may hang up freely. Before that, a closed connection is a failure
    // without a reason text of its own.
    connect(m_socket.get(), &QTcpSocket::disconnected, this, [this] {
        if (m_state != State::Done)
            fail(QString());
    });
    // When the other side closes, Qt reports an error and then disconnected; the error is skipped
    // here so that the handler above deals with it.
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError || m_state == State::Done)
            return;
        fail(m_socket ? m_socket->errorString() : QString());
    });
    const int port = UserDefaults::standardUserDefaults().objectForKey(PortKey).isValid()
        ? UserDefaults::standardUserDefaults().integerForKey(PortKey)
        : 1516;
    // connected() stops this timer. If it runs out first, fail() finds the state still Connecting
    // and chooses the wording for that.
    m_connectTimer.start(g_connectTimeoutMs);
    m_socket->connectToHost(address, quint16(port));
}

void Travora2DevicePane::connected()
{
    m_connectTimer.stop();
    setState(State::Connected);
    // The device speaks only when asked: its answer carries TravoraVersion and moves the pane on
    // to ShowingDevice.
    sendDictionary({{QStringLiteral("Command"), QStringLiteral("GetDeviceAndTreeInfo")}});
    m_replyTimer.start(g_replyTimeoutMs);
}

// On false, fail() has already been called, so callers just return and must not report anything
// themselves.
bool Travora2DevicePane::sendDictionary(const QVariantMap& dictionary)
{
    Error error;
    const std::optional<QByteArray> frame = TravoraFrames::frame(dictionary, {}, &error);
    if (!frame || !m_socket || m_socket->write(*frame) != frame->size()) {
        fail(error.localizedDescription());
        return false;
    }
    return true;
}

void Travora2DevicePane::readAvailable()
{
    // The progress window lets the event loop run, and bytes that arrive meanwhile bring no new
    // notification: read until the socket has nothing left.
    while (m_socket && m_reader && m_state != State::Failed && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        // The first bytes of any kind end the wait for a reply. From then on only the idle timer
        // watches, and it is restarted only if a transfer had started it.
        m_replyTimer.stop();
        if (m_idleTimer.isActive())
            m_idleTimer.start(g_idleTimeoutMs);
        QList<TravoraFrameReader::Frame> frames;
        Error error;
        // Frames completed before a faulty one are still handled, and only then does the error end
        // the connection. One read may hold several frames or just part of one.
        const bool ok = m_reader->appendBytes(bytes, &frames, &error);
        for (const TravoraFrameReader::Frame& frame : std::as_const(frames))
            handleFrame(frame);
        if (!ok) {
            fail(error.localizedDescription());
            return;
        }
        // Known only once the frame's header has been read; the length check also prevents a
        // division by zero.
        if (m_progressWindow && m_state == State::Fetching && m_reader->expectedPayloadLength() > 0)
            m_progressWindow->setProgress(100.0f * float(m_reader->receivedPayloadLength())
                                          / float(m_reader->expectedPayloadLength()));
    }
}

// Sorts a complete frame by its content. A payload arrives as a file, and each branch either
// deletes that file or passes it on to writeDatabase(), so none piles up in the data folder.
void Travora2DevicePane::handleFrame(const TravoraFrameReader::Frame& frame)
{
    const QVariantMap& dictionary = frame.dictionary;
    if (dictionary.contains(QStringLiteral("TravoraVersion"))) {
        if (!frame.dataPath.isEmpty())
            QFile::remove(frame.dataPath);
        // A second device description is dropped, since it could otherwise change m_syncFirst and
        // the buttons in the middle of a transfer.
        if (m_state == State::Connected)
            handleDeviceInfo(dictionary);
        return;
    }
    if (dictionary.value(QStringLiteral("Command")).toString() == QLatin1String("WriteDatabase")) {
        // A database is taken only while a fetch waits for it.
        if (!m_awaitingDatabase || m_state != State::Fetching) {
            if (!frame.dataPath.isEmpty())
                QFile::remove(frame.dataPath);
            fail(text(QStringLiteral("_TravoraDevicePane_Unsolicited")));
            return;
        }
        // Cleared before the import starts, so one request admits one database and a second is
        // treated as unsolicited.
        m_awaitingDatabase = false;
        writeDatabase(frame.dataPath);
        return;
    }
    if (!frame.dataPath.isEmpty())
        QFile::remove(frame.dataPath);
}

void Travora2DevicePane::handleDeviceInfo(const QVariantMap& info)
{
    if (m_indicator)
        m_indicator->hide();
    // The version is cut to 64 characters because the device decides its length. The same text
    // later selects the format in which the tree is built.
    m_travoraVersionText = info.value(QStringLiteral("TravoraVersion")).toString().left(64);
    if (m_travoraVersion)
        m_travoraVersion->setText(m_travoraVersionText);
    const QString name = treeName();
    m_syncFirst = false;
    // Entries that are not strings are passed over. One matching name is enough to make syncing
    // the main action and to offer Replace beside it.
    for (const QVariant& tree : info.value(QStringLiteral("AvailableTrees")).toList())
        if (tree.typeId() == QMetaType::QString && TravoraFrames::isSameTreeName(tree.toString(), name)) {
            m_syncFirst = true;
            break;
        }
    if (m_explanation)
        m_explanation->setText(text(m_syncFirst ? QStringLiteral("_TravoraDevicePane_TreeAlreadyOnDeviceSyncExplanation")
                                                : QStringLiteral("_TravoraDevicePane_UploadNewTreeExplanation")));
    if (m_sendButton) {
        m_sendButton->setText(text(m_syncFirst ? QStringLiteral("_TravoraDevicePane_UploadButtonNameSync")
                                               : QStringLiteral("_TravoraDevicePane_UploadButtonNameNewTree")));
        m_sendButton->show();
    }
    if (m_replaceButton)
        m_replaceButton->setVisible(m_syncFirst);
    setState(State::ShowingDevice);
    checkIfTreeHasBeenSaved(false);
}

// After a save the document counts as saved without asking it again. Otherwise an edited document
// disables both transfer buttons and shows the warning, and Save Now appears only if the document
// already has a file to save to.
void Travora2DevicePane::checkIfTreeHasBeenSaved(bool afterSave)
{
    MyDocument* doc = document();
    const bool unsaved = !afterSave && doc && doc->isDocumentEdited();
    if (m_sendButton)
        m_sendButton->setEnabled(!unsaved);
    if (m_replaceButton)
        m_replaceButton->setEnabled(!unsaved);
    if (m_saveWarningText)
        m_saveWarningText->setVisible(unsaved);
    if (m_saveNowButton)
        m_saveNowButton->setVisible(unsaved && doc && !doc->fileURL().isEmpty());
}

void Travora2DevicePane::saveNow()
{
    if (MyDocument* doc = document())
        doc->saveDocument();
}

void Travora2DevicePane::send()
{
    // The state is checked as well as the button, because a save notification enables the buttons
    // again in any state.
    if (m_state != State::ShowingDevice || (m_sendButton && !m_sendButton->isEnabled()))
        return;
    askBeforeFirstTransfer([this] {
        // Syncing starts by fetching; the tree is sent only after the import, by runImport(). A
        // tree the device does not have goes out directly.
        if (m_syncFirst)
            getTreeFromDevice();
        else
            sendTreeToDevice();
    });
}

void Travora2DevicePane::replace()
{
    if (m_state != State::ShowingDevice || (m_replaceButton && !m_replaceButton->isEnabled()))
        return;
    // Sends without fetching first, so changes made on the device are not brought into the
    // document.
    askBeforeFirstTransfer([this] { sendTreeToDevice(); });
}

// Asks once per pane: after a yes, m_confirmed lets later transfers start at once. A refusal is
// not remembered, so the next click asks again.
void Travora2DevicePane::askBeforeFirstTransfer(std::function<void()> transfer)
{
    if (m_confirmed) {
        transfer();
        return;
    }
    const QString device = m_deviceName ? m_deviceName->text() : QString();
    SyncUIRequest request;
    request.message = Format::stringWithFormat(text(QStringLiteral("_TravoraDevicePane_ConfirmTitle")), QVariantList{device});
    request.informative = Format::stringWithFormat(text(QStringLiteral("_TravoraDevicePane_ConfirmInformative")),
                                                   QVariantList{device, m_address});
    request.buttons = {text(QStringLiteral("_TravoraDevicePane_ConfirmButton")), text(QStringLiteral("_TravoraDevicePane_CancelButton"))};
    request.parent = window();
    QPointer<Travora2DevicePane> self(this);
    SyncUIPresenter::present(request, [self, transfer](const QVariant& answer) {
        // The alert does not block, so the connection may have failed or the pane may be gone by
        // now. Closing the alert answers -1, which counts as no.
        if (!self || self->m_state != State::ShowingDevice || answer.toInt() != 0)
            return;
        self->m_confirmed = true;
        transfer();
    });
}

void Travora2DevicePane::openProgressWindow(const QString& headline, const QString& informative)
{
    // An open window is reused with new texts, so moving from one step to the next does not make
    // it flicker or stack.
    if (!m_progressWindow)
        m_progressWindow = std::make_unique<ProgressWindow>(window());
    m_progressWindow->setHeadlineTextString(headline);
    m_progressWindow->setInformativeTextString(informative);
    m_progressWindow->setProgress(-1);
    m_progressWindow->setIcon(AppImages::iconNamed(QStringLiteral("TravoraProgressIcon.png")).pixmap(QSize(64, 64)).toImage());
    if (!m_progressWindow->isOpen())
        m_progressWindow->open();
}

void Travora2DevicePane::closeProgressWindow()
{
    if (m_progressWindow) {
        m_progressWindow->close();
        m_progressWindow.reset();
    }
}

void Travora2DevicePane::getTreeFromDevice()
{
    setState(State::Fetching);
    openProgressWindow(text(QStringLiteral("_TravoraDevicePane_GetTreeFromDeviceHeadline")),
                       text(QStringLiteral("_TravoraDevicePane_GetTreeFromDeviceInformative")));
    // Set before the request goes out, so that the reply finds it whenever it is read.
    m_awaitingDatabase = true;
    if (!sendDictionary({{QStringLiteral("Command"), QStringLiteral("GetDatabase")}, {QStringLiteral("DatabaseName"), treeName()}}))
        return;
    // The reply timer limits the wait for the first bytes, and readAvailable() stops it then. The
    // idle timer limits each pause after that, so a large database may take as long as it needs
    // while data keeps coming.
    m_replyTimer.start(g_replyTimeoutMs);
    m_idleTimer.start(g_idleTimeoutMs);
}

// Takes over the received file: it stays in m_receivedPath until the import, a refusal or a
// failure removes it. An empty path means the frame carried no payload.
void Travora2DevicePane::writeDatabase(const QString& path)
{
    m_idleTimer.stop();
    closeProgressWindow();
    m_receivedPath = path;
    setState(State::Importing);
    // While this is set, fail() only records a failure. Otherwise endTransfer() could destroy
    // m_sync and delete the file during the work that uses them.
    m_busy = true;
    Error error;
    m_sync = path.isEmpty() ? nullptr : Travora2DatabaseSync::open(managedObjectContext(), path, &error);
    m_busy = false;
    if (!m_sync) {
        removeReceivedFile();
        m_receivedPath.clear();
        setState(State::ShowingDevice);
        // A connection lost during the opening outranks the import error, since the pane cannot go
        // on without it.
        if (!m_pendingFailure.isNull())
            return failNow(m_pendingFailure);
        showAlert(text(QStringLiteral("_TravoraDevicePane_ImportFailedTitle")),
                  path.isEmpty() ? text(QStringLiteral("_Travora_NotACompanionDatabase")) : error.localizedDescription());
        return;
    }
    if (!m_pendingFailure.isNull())
        return failNow(m_pendingFailure);
    setState(State::Reviewing);
    QPointer<Travora2DevicePane> self(this);
    // The sheet may outlive the pane, so its callback holds a guarded pointer and not this.
    auto* sheet = new Travora2DatabaseSyncSheet(m_sync->changeDictionaries(), [self](bool sync) {
        if (self)
            self->syncSheetFinished(sync);
    });
    m_sheet = sheet;
    // Deleting the unopened sheet already reports false through its destructor. The call after it
    // then finds the state no longer Reviewing and only clears m_sheet.
    if (!sheet->openAsSheetModalForWindow(window())) {
        delete sheet;
        syncSheetFinished(false);
    }
}

void Travora2DevicePane::syncSheetFinished(bool sync)
{
    m_sheet = nullptr;
    // Turns away a second answer, and one that arrives after the transfer has failed.
    if (m_state != State::Reviewing)
        return;
    if (!sync) {
        // The database is let go before its files are deleted; the same order is kept in
        // runImport() and endTransfer().
        m_sync.reset();
        removeReceivedFile();
        m_receivedPath.clear();
        setState(State::ShowingDevice);
        return;
    }
    // From the event loop, once the sheet has gone.
    QMetaObject::invokeMethod(this, &Travora2DevicePane::runImport, Qt::QueuedConnection);
}

void Travora2DevicePane::runImport()
{
    // The call was queued, and a failure in between has endTransfer() reset m_sync, so there may
    // be nothing left to import.
    if (!m_sync)
        return;
    setState(State::Importing);
    m_busy = true;
    const QList<Travora2DatabaseSync::Failure> failures = m_sync->sync();
    m_busy = false;
    // The import is finished either way, so the store and its files go before anything is shown or
    // sent.
    m_sync.reset();
    removeReceivedFile();
    m_receivedPath.clear();
    // The applied changes stay in the document; only sending the tree back is given up when the
    // connection has gone.
    if (!m_pendingFailure.isNull())
        return failNow(m_pendingFailure);
    if (failures.isEmpty()) {
        sendTreeToDevice();
        return;
    }
    // Records that did not apply would be lost on the device when the tree goes back: the user decides.
    setState(State::ShowingDevice);
    QStringList lines;
    for (const Travora2DatabaseSync::Failure& failure : failures)
        lines << QStringLiteral("• %1: %2").arg(failure.change, failure.reason);
    SyncUIRequest request;
    request.message = text(QStringLiteral("_TravoraDevicePane_FailuresTitle"));
    request.informative = Format::stringWithFormat(text(QStringLiteral("_TravoraDevicePane_FailuresInformative")),
                                                   QVariantList{lines.join(QLatin1Char('\n'))});
    request.buttons = {text(QStringLiteral("_TravoraDevicePane_SendAnyway")), text(QStringLiteral("_TravoraDevicePane_Stop"))};
    request.parent = window();
    QPointer<Travora2DevicePane> self(this);
    // Only the first button sends. Stopping leaves the pane in ShowingDevice, from where the user
    // can start again.
    SyncUIPresenter::present(request, [self](const QVariant& answer) {
        if (self && self->m_state == State::ShowingDevice && answer.toInt() == 0)
            self->sendTreeToDevice();
    });
}

// Builds the whole database as a file first and sends it afterwards, so a build that fails leaves
// the device untouched. The connection stays open meanwhile, and a failure noted during the build
// is handled before anything is written.
void Travora2DevicePane::sendTreeToDevice()
{
    setState(State::Building);
    openProgressWindow(text(QStringLiteral("_TravoraDevicePane_SyncTreeHeadline")),
                       text(QStringLiteral("_TravoraDevicePane_CreateTreeInformative")));
    m_creator = std::make_unique<Travora2DatabaseCreator>(managedObjectContext());
    m_creator->setProgressHandler([this](const QString& stage, qint64 done, qint64 total) {
        if (!m_progressWindow)
            return;
        // Pictures report only a count, which goes into the text while the bar stays where it is.
        if (stage == QLatin1String("pictures")) {
            m_progressWindow->setInformativeTextString(
                Format::stringWithFormat(text(QStringLiteral("_TravoraDevicePane_CreatePicturesInformative")), QVariantList{done}));
            return;
        }
        if (total <= 0)
            return;
        // Reading the document, the persons and the families; the save takes the last tenth.
        const float part = float(done) / float(total);
        // Each stage has its own share of the bar: reading 0 to 10, persons 10 to 70, families 70
        // to 90. With 50 of 200 persons done, part is 0.25 and the bar stands at 10 + 15 = 25.
        if (stage == QLatin1String("reading"))
            m_progressWindow->setProgress(10.0f * part);
        else if (stage == QLatin1String("persons"))
            m_progressWindow->setProgress(10.0f + 60.0f * part);
        else if (stage == QLatin1String("families"))
            m_progressWindow->setProgress(70.0f + 20.0f * part);
    });
    m_busy = true;
    Error error;
    const std::optional<QString> path = m_creator->generateSQLiteDatabaseForTravoraVersion(m_travoraVersionText, &error);
    m_busy = false;
    // Tested before the build result, because endTransfer() inside failNow() also clears the
    // creator and the progress window.
    if (!m_pendingFailure.isNull())
        return failNow(m_pendingFailure);
    auto file = path ? std::make_unique<QFile>(*path) : nullptr;
    if (!file || !file->open(QIODevice::ReadOnly)) {
        // Nothing is sent for a tree that could not be built.
        m_creator.reset();
        closeProgressWindow();
        setState(State::ShowingDevice);
        showAlert(text(QStringLiteral("_TravoraDevicePane_BuildFailedTitle")), error.localizedDescription());
        return;
    }
    m_sendFile = std::move(file);
    m_sendTotal = m_sendFile->size();
    // Makes only the beginning of the frame, which announces the payload size. The file's bytes
    // must follow it in full and with nothing between them, which is why m_sendTotal is taken from
    // the opened file.
    const std::optional<QByteArray> start = TravoraFrames::frameStart(
        {{QStringLiteral("Command"), QStringLiteral("WriteDatabase")}, {QStringLiteral("Name"), treeName()}}, m_sendTotal, &error);
    if (!start) {
        m_sendFile.reset();
        m_creator.reset();
        closeProgressWindow();
        setState(State::ShowingDevice);
        showAlert(text(QStringLiteral("_TravoraDevicePane_BuildFailedTitle")), error.localizedDescription());
        return;
    }
    setState(State::Sending);
    if (m_progressWindow) {
        m_progressWindow->setInformativeTextString(text(QStringLiteral("_TravoraDevicePane_SendTreeInformative")));
        m_progressWindow->setProgress(0);
    }
    m_idleTimer.start(g_idleTimeoutMs);
    // The start must be queued ahead of the first chunk. From here on, bytesWritten() keeps the
    // sending going.
    m_socket->write(*start);
    writeMoreData();
}

void Travora2DevicePane::writeMoreData()
{
    if (!m_sendFile || !m_socket)
        return;
    // The database streams from its file; only a few chunks wait in the socket at a time.
    while (!m_sendFile->atEnd() && m_socket->bytesToWrite() < MaxBuffered) {
        const QByteArray chunk = m_sendFile->read(ChunkSize);
        // Nothing read although the file is not at its end means a read error. The announced
        // length can no longer be met, so the connection is given up.
        if (chunk.isEmpty()) {
            fail(m_sendFile->errorString());
            return;
        }
        m_socket->write(chunk);
    }
    // Counts what has left the socket's buffer, not what was read. With 512 KiB read from a 1 MiB
    // file and 256 KiB still waiting, the bar shows 25.
    if (m_progressWindow && m_sendTotal > 0)
        m_progressWindow->setProgress(100.0f * float(m_sendFile->pos() - m_socket->bytesToWrite())
                                      / float(m_sendTotal));
}

void Travora2DevicePane::bytesWritten()
{
    // Progress in sending counts as activity, so only a device that stops taking data runs into
    // the idle timeout.
    if (m_idleTimer.isActive())
        m_idleTimer.start(g_idleTimeoutMs);
    if (m_state != State::Sending || !m_sendFile)
        return;
    writeMoreData();
    // The file being read to its end is not enough, as its last chunks may still wait in the
    // socket. m_sendFile is tested again because writeMoreData() may have failed and released it.
    if (m_sendFile && m_sendFile->atEnd() && m_socket && m_socket->bytesToWrite() == 0)
        treeSendDone();
}

void Travora2DevicePane::treeSendDone()
{
    m_idleTimer.stop();
    m_sendFile.reset();
    m_creator.reset();
    closeProgressWindow();
    // Set before the alert opens, so that a device hanging up now is not reported as a lost
    // connection.
    setState(State::Done);
    // The document's change count stays: edits made meanwhile were not sent and are not saved.
    SyncUIRequest request;
    request.message = text(QStringLiteral("_TravoraDevicePane_SyncDoneText"));
    request.informative = text(QStringLiteral("_TravoraDevicePane_SyncDoneInformative"));
    request.buttons = {StringTables::localizedString(QStringLiteral("_Common_OKButton"), QStringLiteral("Common"))};
    request.parent = window();
    QPointer<Travora2DevicePane> self(this);
    SyncUIPresenter::present(request, [self](const QVariant&) {
        if (self)
            self->removePane();
    });
}

void Travora2DevicePane::showAlert(const QString& message, const QString& informative)
{
    SyncUIRequest request;
    request.message = message;
    request.informative = informative;
    request.parent = window();
    SyncUIPresenter::present(request, [](const QVariant&) {});
}

// Entry point for failures from timers, the socket and the protocol. After the first failure, or
// once the tree has been sent, further calls do nothing, so the user sees one alert.
void Travora2DevicePane::fail(const QString& reason)
{
    if (m_state == State::Failed || m_state == State::Done)
        return;
    // A drop while the tree is built or changes are applied is handled once that work is over.
    if (m_busy) {
        // The first reason wins. A null m_pendingFailure means that nothing failed, so a failure
        // without a text is stored as a non-null string to keep it from being overlooked.
        if (m_pendingFailure.isNull())
            m_pendingFailure = reason.isNull() ? QStringLiteral("") : reason;
        return;
    }
    failNow(reason);
}

void Travora2DevicePane::failNow(const QString& reason)
{
    if (m_state == State::Failed)
        return;
    // Read before the state changes, since the message distinguishes a connection never made from
    // one lost later.
    const bool connecting = m_state == State::Connecting;
    setState(State::Failed);
    // Everything is released before the alert opens, so no timer or socket signal can interfere
    // while the user reads it.
    endTransfer();
    SyncUIRequest request;
    request.message = text(connecting ? QStringLiteral("_TravoraDevicePane_ConnectFailed")
                                      : QStringLiteral("_TravoraDevicePane_ConnectionLost"));
    request.informative = Format::stringWithFormat(text(QStringLiteral("_TravoraDevicePane_ConnectionLostInformative")),
                                                   QVariantList{m_deviceName ? m_deviceName->text() : QString(), reason});
    request.parent = window();
    QPointer<Travora2DevicePane> self(this);
    SyncUIPresenter::present(request, [self](const QVariant&) {
        if (self)
            self->removePane();
    });
}

// Brings the pane to rest after a failure, whatever step it was in; members not in use are simply
// null or empty. The socket is aborted but kept, because this may run from within one of its own
// signals.
void Travora2DevicePane::endTransfer()
{
    m_connectTimer.stop();
    m_replyTimer.stop();
    m_idleTimer.stop();
    if (m_socket) {
        // Disconnected first, or abort() would report the loss to this pane again.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    closeProgressWindow();
    if (m_sheet) {
        // Without detach(), closing would answer false and call syncSheetFinished() in the middle
        // of this cleanup.
        m_sheet->detach();
        m_sheet->close();
        m_sheet = nullptr;
    }
    m_sync.reset();
    m_sendFile.reset();
    m_creator.reset();
    if (m_reader)
        m_reader->reset();
    if (!m_receivedPath.isEmpty())
        removeReceivedFile();
    m_receivedPath.clear();
    m_awaitingDatabase = false;
    if (m_sendButton)
        m_sendButton->setEnabled(false);
    if (m_replaceButton)
        m_replaceButton->setEnabled(false);
}

void Travora2DevicePane::removeReceivedFile()
{
    // A store opened read-only still gets its shared-memory and log files beside it.
    if (m_receivedPath.isEmpty())
        return;
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(m_receivedPath + QLatin1String(suffix));
}

void Travora2DevicePane::removePane()
{
    // From the event loop: an alert may answer while this pane is still on the stack.
    QMetaObject::invokeMethod(
        this,
        [this] {
            PathPaneContainerController* controller = pathPaneContainerController();
            // The user may have moved on before the queued call runs. Only the last pane can be
            // removed, so another pane on top must not be taken away in its place.
            if (controller && controller->currentPaneController() == this)
                controller->removeLastFunctionPane();
        },
        Qt::QueuedConnection);
}
