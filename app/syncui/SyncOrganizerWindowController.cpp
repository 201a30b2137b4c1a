/*
 * Runs the window that pairs a table of databases with a table of devices and draws arrows for the
 * links between them. The organizer supplies the databases; the device list joins the devices
 * reported online with offline ones known only from the databases' links. Both lists go into
 * sortable array controllers, and four mapping tables then hold the links by shown row, so they
 * must be rebuilt whenever content or sort order changes. A selection change turns the mappings
 * into arrow requests for the arrow view, whose arrows also fill the legend. Widgets exist only
 * after the first call of window(), so the list methods also work without them. Starting, pairing
 * and unlinking check their conditions here and are then handed to the organizer.
 */
#include "syncui/SyncOrganizerWindowController.h"

#include "syncui/LinkedDevicesLegendView.h"
#include "syncui/SyncDatabasesTableView.h"
#include "syncui/SyncGUIControllerMac.h"
#include "syncui/SyncUIPresenter.h"
#include "syncui/SyncUIStrings.h"

#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "panes/PreferenceSavingArrayController.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/SyncQuickAccessController.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncOrganizer.h"

#include "ui_SyncOrganizerWindow.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>

#include <map>

using SyncUIStrings::syncText;

namespace {

const QString AddPathKey = QStringLiteral("syncOrganizerAddPath");
// A row's position in the unsorted array behind its table. It travels inside the row, so a row
// moved by sorting can still be traced back to its entry.
const QString IndexKey = QStringLiteral("index");
const QString DeviceIDKey = QStringLiteral("deviceID");

// One starter shared by all controllers. It is empty until a test sets it, and while it is empty
// runStart goes to the organizer.
SyncOrganizerWindowController::SyncStarter& syncStarter()
{
    static SyncOrganizerWindowController::SyncStarter s;
    return s;
}

// The window tells its controller when it becomes the active window.
class ActivationFilter : public QObject
{
public:
    ActivationFilter(QObject* parent, std::function<void()> activated) : QObject(parent), m_activated(std::move(activated)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            m_activated();
        // The event is passed on rather than consumed, so the window still handles its own
        // activation.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_activated;
};

// Describes a device known only from a database's link. The entry has no "netService", and that
// absence is what keeps a synchronisation from being started with it. A device without a name
// appears under its database ID instead.
QVariantMap offlineEntry(const SyncOrganizerDeviceInfoPtr& device)
{
    const QString name = device->deviceName.isEmpty() ? device->databaseIDOnDevice : device->deviceName;
    return {{QStringLiteral("isOfflineDevice"), true},
            {QStringLiteral("deviceName"), name},
            {DeviceIDKey, device->deviceID}};
}

bool hasDeviceID(const QList<QVariantMap>& devices, const QString& identifier)
{
    // The key is tested before the value because a missing ID reads as an empty string and would
    // otherwise match an empty identifier.
    for (const QVariantMap& device : devices)
        if (device.contains(DeviceIDKey) && device.value(DeviceIDKey).toString() == identifier)
            return true;
    return false;
}

} // namespace

// Gives null without an organizer or a GUI controller, since the constructor uses both at once.
// The third argument may be null: dropped paths are then refused and chosen ones are not added.
std::unique_ptr<SyncOrganizerWindowController>
SyncOrganizerWindowController::create(SyncOrganizer* organizer, SyncGUIControllerMac* guiController,
                                      SyncDatabasesOrganizerMac* macDatabasesOrganizer)
{
    if (!organizer || !guiController)
        return nullptr;
    return std::unique_ptr<SyncOrganizerWindowController>(
        new SyncOrganizerWindowController(organizer, guiController, macDatabasesOrganizer));
}

// Registers with the organizer and the GUI controller but builds no widgets, so device updates can
// arrive long before the window is first asked for.
SyncOrganizerWindowController::SyncOrganizerWindowController(SyncOrganizer* organizer, SyncGUIControllerMac* guiController,
                                                             SyncDatabasesOrganizerMac* macDatabasesOrganizer)
    : m_organizer(organizer), m_macDatabasesOrganizer(macDatabasesOrganizer), m_syncGUIController(guiController)
{
    m_organizer->setServiceServerDelegate(this);
    m_syncGUIController->setGuiPaneController(this);
    m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("SYNC_FINISHED_SUCESSFULL"), nullptr, [this](const Notification&) { updateMappingsAndLinks(); }));
}

SyncOrganizerWindowController::~SyncOrganizerWindowController()
{
    // The observers capture this, so they go first, before anything they would use is taken down.
    m_observers.clear();
    // The pointer is compared with the current organizer before it is used, and the delegate is
    // cleared only if it is still this object, so a controller registered later keeps its place.
    // The GUI controller is treated the same way below.
    if (m_organizer && m_organizer == SyncOrganizer::getSyncOrganizer() && m_organizer->serviceServerDelegate() == this)
        m_organizer->setServiceServerDelegate(nullptr);
    if (m_syncGUIController && m_syncGUIController->guiPaneController() == this)
        m_syncGUIController->setGuiPaneController(nullptr);
    // The view must forget this delegate before the window is deleted along with its widgets.
    if (m_linkedDevices)
        m_linkedDevices->setDelegate(nullptr);
    // The window was created without a parent, so nothing else deletes it. If it was never built
    // the pointer is null and the delete does nothing.
    delete m_window.data();
}

// Passing an empty function brings back the organizer's own start.
void SyncOrganizerWindowController::setSyncStarterForTesting(SyncStarter starter)
{
    syncStarter() = std::move(starter);
}

// Builds the window on first use and returns the same one while it exists.
QWidget* SyncOrganizerWindowController::window()
{
    if (!m_window)
        awakeFromNib();
    return m_window;
}

void SyncOrganizerWindowController::showWindow()
{
    // The user turns to synchronisation: now this computer's identity is needed, and made if missing.
    if (SyncServiceProtocol* service = m_organizer->syncService())
        service->prepareIdentity();
    // Comes after prepareIdentity, so that a window built here fills its identity label with the
    // state that call left behind.
    QWidget* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

// Builds the window in a fixed order: widgets, then array controllers, then the tables' models and
// connections, and the content last, because filling the content already relies on everything
// before it.
void SyncOrganizerWindowController::awakeFromNib()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    Ui::SyncOrganizerWindow ui;
    ui.setupUi(window);
    window->setWindowTitle(syncText("_SYNC_ORGANIZER_TITLE"));
    m_window = window;
    m_databasesTableView = ui.databasesTableView;
    m_devicesTableView = ui.devicesTableView;
    m_linkedDevices = ui.linkedDevices;
    m_legendView = ui.legendView;
    m_identityLabel = ui.identityLabel;
    ui.addButton->setText(syncText("_SYNC_ADD_DATABASE"));
    ui.openButton->setText(syncText("_SYNC_OPEN_DATABASE"));
    ui.syncButton->setText(syncText("_SYNC_START"));
    ui.pairButton->setText(syncText("_SYNC_PAIRING_ALLOW"));
    connect(ui.addButton, &QPushButton::clicked, this, &SyncOrganizerWindowController::addDatabase);
    connect(ui.openButton, &QPushButton::clicked, this, &SyncOrganizerWindowController::openSelectedDatabase);
    connect(ui.syncButton, &QPushButton::clicked, this, &SyncOrganizerWindowController::startSync);
    connect(ui.pairButton, &QPushButton::clicked, this, &SyncOrganizerWindowController::allowPairing);

    // Both controllers are children of the window and go away with it.
    m_databasesArrayController = new PreferenceSavingArrayController(window);
    m_databasesArrayController->setColumns({{QStringLiteral("name"), syncText("_SYNC_DATABASE_NAME"), {}},
                                            {QStringLiteral("path"), syncText("_SYNC_DATABASE_PATH"), {}},
                                            {QStringLiteral("size"), syncText("_SYNC_DATABASE_SIZE"), {}}});
    m_devicesArrayController = new PreferenceSavingArrayController(window);
    m_devicesArrayController->setColumns({{QStringLiteral("deviceName"), syncText("_SYNC_DEVICE_NAME"), {}},
                                          {QStringLiteral("deviceType"), syncText("_SYNC_DEVICE_TYPE"), {}},
                                          {QStringLiteral("state"), syncText("_SYNC_DEVICE_STATE"), {}}});
    const std::pair<QTableView*, PreferenceSavingArrayController*> tables[] = {
        {m_databasesTableView, m_databasesArrayController}, {m_devicesTableView, m_devicesArrayController}};
    for (const auto& [table, controller] : tables) {
        table->setModel(controller);
        // Must follow setModel, which gives the view a fresh selection model of its own. The
        // controller's model has to be the one in use, because selections are read from the
        // controller and the connection below listens to it.
        table->setSelectionModel(controller->selectionModel());
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(20);
        // The arrows' clamps count on a 17-point header row.
        table->horizontalHeader()->setFixedHeight(17);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setSortingEnabled(true);
        const bool databases = table == m_databasesTableView;
        // Replacing the content can change the selection while the mappings still describe the old
        // rows. The flag suppresses those signals, and the method that replaced the content
        // redraws the arrows itself afterwards.
        connect(controller->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, databases] {
            if (!m_updatingContent)
                tableViewSelectionDidChange(databases);
        });
        // Queued so that it runs once the click has been dealt with, sorting included. The
        // mappings are then rebuilt from the new row order and not from the old one.
        connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this, databases] { tableViewDidClickTableColumn(databases); }, Qt::QueuedConnection);
        // The arrows follow scrolling.
        connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateMappingsAndLinks(); });
    }
    m_databasesTableView->setColumnWidth(0, 160);
    m_devicesTableView->setColumnWidth(0, 180);
    m_databasesTableView->setDatabasesArrayController(m_databasesArrayController);
    m_databasesTableView->setDoubleAction([this] { openSelectedDatabase(); });
    m_databasesTableView->setSelectedPathsProvider([this] {
        QStringList paths;
        for (int row : m_databasesArrayController->selectionIndexes())
            if (SyncOrganizerDatabaseInfoPtr info = databaseForRow(row))
                paths << info->databaseURL.toLocalFile();
        return paths;
    });
    m_databasesTableView->setDropHandler([this](const QStringList& paths) { return acceptDroppedPaths(paths); });
    m_linkedDevices->setDelegate(this);
    m_linkedDevices->addTargetForUnlinkButton([this] { unlinkSelectedDatabaseFromSelectedDevice(); });
    window->installEventFilter(new ActivationFilter(window, [this] { windowDidBecomeMain(); }));

    // Databases come before devices, because the offline devices are derived from the databases'
    // links. updateAllDevicesArray also builds the mappings and draws the first arrows.
    m_databasesArray = m_organizer->databases();
    setDatabasesContent();
    updateAllDevicesArray();
    updateIdentityState();
}

// An empty text means there is nothing to report. That covers a ready identity and also a missing
// service, which is treated as ready here.
QString SyncOrganizerWindowController::identityText() const
{
    const SyncServiceProtocol* service = m_organizer->syncService();
    switch (service ? service->identityState() : SyncServiceProtocol::IdentityState::Ready) {
    case SyncServiceProtocol::IdentityState::Asking:
        return syncText("_SYNC_IDENTITY_ASKING");
    case SyncServiceProtocol::IdentityState::NotAnswered:
        return syncText("_SYNC_IDENTITY_NOT_ANSWERED");
    case SyncServiceProtocol::IdentityState::Failed:
        return Format::stringWithFormat(syncText("_SYNC_IDENTITY_FAILED"), QVariantList{service->identityError()});
    default:
        return {};
    }
}

void SyncOrganizerWindowController::updateIdentityState()
{
    // There is no label until the window has been built.
    if (!m_identityLabel)
        return;
    const QString text = identityText();
    m_identityLabel->setText(text);
    m_identityLabel->setVisible(!text.isEmpty());
}

// Turns the databases into table rows in array order. A size that is not known gives an empty cell
// rather than a zero.
QVariantList SyncOrganizerWindowController::databaseRows() const
{
    QVariantList rows;
    const QLocale locale;
    for (int i = 0; i < m_databasesArray.size(); ++i) {
        const SyncOrganizerDatabaseInfoPtr& info = m_databasesArray.at(i);
        rows.append(QVariantMap{{QStringLiteral("name"), info->name},
                                {QStringLiteral("path"), info->databaseURLAsReadablePath()},
                                {QStringLiteral("size"), info->sizeInBytes.isValid()
                                                             ? locale.formattedDataSize(info->sizeInBytes.toLongLong())
                                                             : QString()},
                                {QStringLiteral("identifier"), info->identifier},
                                {IndexKey, i}});
    }
    return rows;
}

QVariantList SyncOrganizerWindowController::deviceRows() const
{
    QVariantList rows;
    for (int i = 0; i < m_allDevicesArray.size(); ++i) {
        QVariantMap row = m_allDevicesArray.at(i);
        // Entries for online devices need not carry this key: a missing value reads as false, and
        // the device counts as online.
        const bool offline = row.value(QStringLiteral("isOfflineDevice")).toBool();
        row.insert(QStringLiteral("state"), syncText(offline ? "_SYNC_DEVICE_OFFLINE" : "_SYNC_DEVICE_ONLINE"));
        row.insert(IndexKey, i);
        rows.append(row);
    }
    return rows;
}

void SyncOrganizerWindowController::setDatabasesContent()
{
    if (!m_databasesArrayController)
        return;
    // Keeps the selection handler quiet during the exchange. Callers must update the mappings and
    // the arrows afterwards.
    m_updatingContent = true;
    m_databasesArrayController->setContent(databaseRows());
    m_updatingContent = false;
}

void SyncOrganizerWindowController::setDevicesContent()
{
    if (!m_devicesArrayController)
        return;
    m_updatingContent = true;
    m_devicesArrayController->setContent(deviceRows());
    m_updatingContent = false;
}

// Finds the database shown in a table row. With B at index 0 and A at index 1, sorting by name
// puts A in row 0; that row carries index 1, so row 0 yields A. A negative or unknown row gives
// null.
SyncOrganizerDatabaseInfoPtr SyncOrganizerWindowController::databaseForRow(int row) const
{
    if (row < 0)
        return nullptr;
    // If the table and the array differ in length, the table's rows do not describe this array,
    // and the row is taken as a plain array position. The same happens before the window exists.
    if (m_databasesArrayController && m_databasesArrayController->arrangedObjects().size() == m_databasesArray.size()) {
        const int index = m_databasesArrayController->objectAtRow(row).toMap().value(IndexKey, -1).toInt();
        return index >= 0 && index < m_databasesArray.size() ? m_databasesArray.at(index) : nullptr;
    }
    return row < m_databasesArray.size() ? m_databasesArray.at(row) : nullptr;
}

// Works like databaseForRow, with an empty map for no device. Callers therefore test for the key
// they need and not for null.
QVariantMap SyncOrganizerWindowController::deviceForRow(int row) const
{
    if (row < 0)
        return {};
    if (m_devicesArrayController && m_devicesArrayController->arrangedObjects().size() == m_allDevicesArray.size()) {
        const int index = m_devicesArrayController->objectAtRow(row).toMap().value(IndexKey, -1).toInt();
        return index >= 0 && index < m_allDevicesArray.size() ? m_allDevicesArray.at(index) : QVariantMap();
    }
    return row < m_allDevicesArray.size() ? m_allDevicesArray.at(row) : QVariantMap();
}

// Gives -1 for no selection, which databaseForRow accepts and answers with null. Taking the first
// row is enough because the table allows only one selected row.
int SyncOrganizerWindowController::selectedDatabaseRow() const
{
    if (!m_databasesArrayController)
        return -1;
    const QList<int> rows = m_databasesArrayController->selectionIndexes();
    return rows.isEmpty() ? -1 : rows.first();
}

int SyncOrganizerWindowController::selectedDeviceRow() const
{
    if (!m_devicesArrayController)
        return -1;
    const QList<int> rows = m_devicesArrayController->selectionIndexes();
    return rows.isEmpty() ? -1 : rows.first();
}

// Replaces the whole list of online devices. A device that dropped out of it stays visible as
// offline if a database is still linked to it.
void SyncOrganizerWindowController::updateServicesArray(const QList<QVariantMap>& services)
{
    m_onlineDevicesArray = services;
    updateAllDevicesArray();
}

void SyncOrganizerWindowController::updateAllDevicesArray()
{
    // The selection is remembered by device ID because rows can move or vanish. It has to be read
    // before m_allDevicesArray changes, since deviceForRow looks into that array.
    QStringList remembered;
    if (m_devicesArrayController)
        for (int row : m_devicesArrayController->selectionIndexes()) {
            const QVariantMap device = deviceForRow(row);
            if (device.contains(DeviceIDKey))
                remembered << device.value(DeviceIDKey).toString();
        }
    // Online devices go in first, so a link adds an offline entry only for a device not yet
    // listed. With links to X and Y and only X online, the result is X online and Y offline. A
    // device linked to several databases appears once.
    m_allDevicesArray = m_onlineDevicesArray;
    for (const SyncOrganizerDatabaseInfoPtr& database : std::as_const(m_databasesArray)) {
        const SyncOrganizerDeviceInfoPtr& server = database->syncedServerDevice;
        // A server device must also have a database ID to be listed; a client device needs only
        // its device ID.
        if (server && !server->databaseIDOnDevice.isEmpty() && !server->deviceID.isEmpty()
            && !hasDeviceID(m_allDevicesArray, server->deviceID))
            m_allDevicesArray.append(offlineEntry(server));
        for (const SyncOrganizerDeviceInfoPtr& client : database->syncedClientDevices())
            if (client && !client->deviceID.isEmpty() && !hasDeviceID(m_allDevicesArray, client->deviceID))
                m_allDevicesArray.append(offlineEntry(client));
    }
    if (!m_devicesArrayController) {
        updateMappings();
        return;
    }
    // The content must be in place before the mappings are built, because they follow the rows as
    // the table shows them.
    setDevicesContent();
    updateMappings();
    QList<int> reselect;
    // The second test keeps out a device without an ID, whose missing value reads as an empty
    // string.
    for (int row = 0; row < m_allDevicesArray.size(); ++row)
        if (remembered.contains(deviceForRow(row).value(DeviceIDKey).toString()) && deviceForRow(row).contains(DeviceIDKey))
            reselect << row;
    if (!reselect.isEmpty())
        m_devicesArrayController->setSelectionIndexes(reselect);
    // Runs even if nothing was reselected, so that arrows pointing at the old rows disappear. A
    // selected database takes the lead; otherwise the device side decides.
    tableViewSelectionDidChange(selectedDatabaseRow() >= 0);
}

void SyncOrganizerWindowController::updateDatabasesList()
{
    // Identifiers are collected before the reload, while rows and array still belong together. The
    // device list is left alone here, which is why unlinking rebuilds it separately afterwards.
    QStringList remembered;
    if (m_databasesArrayController)
        for (int row : m_databasesArrayController->selectionIndexes())
            if (SyncOrganizerDatabaseInfoPtr info = databaseForRow(row))
                remembered << info->identifier;
    m_organizer->loadAvailableDatabases();
    m_databasesArray = m_organizer->databases();
    // Before the window exists only the list is kept.
    if (!m_databasesArrayController)
        return;
    setDatabasesContent();
    updateMappings();
    QList<int> reselect;
    for (int row = 0; row < m_databasesArray.size(); ++row)
        if (SyncOrganizerDatabaseInfoPtr info = databaseForRow(row); info && remembered.contains(info->identifier))
            reselect << row;
    if (!reselect.isEmpty())
        m_databasesArrayController->setSelectionIndexes(reselect);
    tableViewSelectionDidChange(true);
}

// Records each link from both sides, by database row and by device row. If database row 0 has its
// server in device row 2, the database side holds {2} at position 0 and the device side holds {0}
// at position 2. Row numbers are those on screen, so the tables are valid only until the next sort
// or change of content.
void SyncOrganizerWindowController::updateMappings()
{
    m_databasesToServerDeviceMappings.clear();
    m_databasesToClientDevicesMappings.clear();
    m_deviceToServerDatabasesMappings.clear();
    m_deviceToClientDatabasesMappings.clear();
    // Rows in the order shown (databaseForRow and deviceForRow follow the arranged objects).
    const int databases = int(m_databasesArray.size());
    const int devices = int(m_allDevicesArray.size());
    m_deviceToServerDatabasesMappings.resize(devices);
    m_deviceToClientDatabasesMappings.resize(devices);
    // Finds a device's row by its ID without searching the list for every link. If an ID occurs
    // twice, the later row wins.
    std::map<QString, int> rowOfDevice;
    for (int v = 0; v < devices; ++v) {
        const QVariantMap device = deviceForRow(v);
        if (device.contains(DeviceIDKey))
            rowOfDevice[device.value(DeviceIDKey).toString()] = v;
    }
    for (int d = 0; d < databases; ++d) {
        const SyncOrganizerDatabaseInfoPtr info = databaseForRow(d);
        IndexSet server;
        if (info && info->syncedServerDevice && !info->syncedServerDevice->deviceID.isEmpty()) {
            auto found = rowOfDevice.find(info->syncedServerDevice->deviceID);
            if (found != rowOfDevice.end()) {
                server.insert(found->second);
                m_deviceToServerDatabasesMappings[size_t(found->second)].insert(d);
            }
        }
        // An entry is added even when the set is empty, so that the position in the vector stays
        // equal to the database row. The client sets below follow the same rule.
        m_databasesToServerDeviceMappings.push_back(server);
        IndexSet clients;
        if (info)
            for (const SyncOrganizerDeviceInfoPtr& client : info->syncedClientDevices()) {
                if (!client || client->deviceID.isEmpty())
                    continue;
                auto found = rowOfDevice.find(client->deviceID);
                if (found == rowOfDevice.end())
                    continue;
                clients.insert(found->second);
                m_deviceToClientDatabasesMappings[size_t(found->second)].insert(d);
            }
        m_databasesToClientDevicesMappings.push_back(clients);
    }
}

// Tells whether database row d and device row v are linked as server or client. It asks the
// database side first and then the device side; rows outside the tables count as not linked.
bool SyncOrganizerWindowController::checkForLinkBetweenDatabase(int d, int v) const
{
    if (d < 0 || v < 0)
        return false;
    if (!m_databasesToServerDeviceMappings.empty() && !m_databasesToClientDevicesMappings.empty()
        && size_t(d) < m_databasesToServerDeviceMappings.size()) {
        const IndexSet& server = m_databasesToServerDeviceMappings[size_t(d)];
        // The server set holds at most one row, so looking at its first element is enough.
        if ((!server.empty() && *server.begin() == v) || m_databasesToClientDevicesMappings[size_t(d)].count(v))
            return true;
    }
    if (!m_deviceToServerDatabasesMappings.empty() && !m_deviceToClientDatabasesMappings.empty()
        && size_t(v) < m_deviceToServerDatabasesMappings.size())
        return m_deviceToServerDatabasesMappings[size_t(v)].count(d) || m_deviceToClientDatabasesMappings[size_t(v)].count(d);
    return false;
}

// Chooses the arrows for the current selection as (database row, device row, type). Types 1 and 2
// lead from a database to its server and clients, 4 and 5 show a device's links in the same two
// roles, 3 is a selected pair that is linked and 6 one that is not. With only database row 1
// selected, server row 0 and client rows 2 and 3, the result is (1,0,1), (1,2,2), (1,3,2).
std::vector<SyncOrganizerWindowController::LinkRequest>
SyncOrganizerWindowController::linkRequestsForSelectionChange(bool databasesTableChanged) const
{
    std::vector<LinkRequest> requests;
    const int D = selectedDatabaseRow();
    const int V = selectedDeviceRow();
    // If the database selection was just cleared, a device that is still selected takes over and
    // shows its own links. With nothing selected in either table the list stays empty.
    if (databasesTableChanged && D == -1)
        databasesTableChanged = false;
    const bool databaseSide = databasesTableChanged || V == -1;
    if (databaseSide) {
        if (V >= 0) {
            requests.emplace_back(D, V, checkForLinkBetweenDatabase(D, V) ? 3 : 6);
        } else if (!m_databasesToServerDeviceMappings.empty() && !m_databasesToClientDevicesMappings.empty() && D >= 0
                   && size_t(D) < m_databasesToServerDeviceMappings.size()) {
            const IndexSet& server = m_databasesToServerDeviceMappings[size_t(D)];
            if (!server.empty())
                requests.emplace_back(D, *server.begin(), 1);
            for (int v : m_databasesToClientDevicesMappings[size_t(D)])
                requests.emplace_back(D, v, 2);
        }
    } else {
        if (D >= 0) {
            requests.emplace_back(D, V, checkForLinkBetweenDatabase(D, V) ? 3 : 6);
        } else if (!m_deviceToServerDatabasesMappings.empty() && !m_deviceToClientDatabasesMappings.empty()
                   && size_t(V) < m_deviceToServerDatabasesMappings.size()) {
            for (int d : m_deviceToServerDatabasesMappings[size_t(V)])
                requests.emplace_back(d, V, 4);
            for (int d : m_deviceToClientDatabasesMappings[size_t(V)])
                requests.emplace_back(d, V, 5);
        }
    }
    return requests;
}

void SyncOrganizerWindowController::tableViewSelectionDidChange(bool databasesTable)
{
    if (!m_linkedDevices)
        return;
    // The old arrows go first, so an empty request list leaves the view without arrows.
    m_linkedDevices->clearAllConnections();
    for (const auto& [d, v, type] : linkRequestsForSelectionChange(databasesTable))
        updateLinkedDevicesViewWithDatabaseIndex(d, v, type);
    finishLinks(true);
}

// Completes a round of added arrows. The legend is filled from the arrow view's own description,
// so this must run after the arrows have been added.
void SyncOrganizerWindowController::finishLinks(bool redraw)
{
    m_linkedDevices->checkForHeightAndWidthAdjust();
    m_linkedDevices->updateBodyPositionAndLength();
    m_legendView->setDataArray(m_linkedDevices->descriptionOfArrows());
    if (redraw)
        m_linkedDevices->update();
}

void SyncOrganizerWindowController::tableViewDidClickTableColumn(bool databasesTable)
{
    // Sorting has changed which entry stands in which row, so the mappings must be renewed before
    // the selection is turned into arrows.
    updateMappings();
    tableViewSelectionDidChange(databasesTable);
}

// Recalculates the heights of the arrows already shown, after scrolling for example, without
// choosing new ones.
void SyncOrganizerWindowController::updateAllLinks()
{
    if (!m_linkedDevices)
        return;
    // The row pairs are copied out first, so that the loop below does not walk the view's own list
    // while arrows are being handed back to it.
    std::vector<std::pair<int, int>> rows;
    for (const auto& arrow : m_linkedDevices->connectionsToDraw())
        rows.emplace_back(arrow->startCell, arrow->endCell);
    // Type -1 is one that a selection never requests; it marks a new position for a pair that is
    // already drawn.
    for (const auto& [d, v] : rows)
        updateLinkedDevicesViewWithDatabaseIndex(d, v, -1);
    finishLinks(false);
}

// Can be called before the window exists: the mappings then follow plain array order and no arrows
// are touched.
void SyncOrganizerWindowController::updateMappingsAndLinks()
{
    updateMappings();
    updateAllLinks();
}

// Gives the height at which an arrow meets a row, kept within the table's visible part. Take H =
// 300, a table as high as the arrow view and level with it, no frame and a 17-point header:
// database row 2 starts at 40 in the viewport and 57 in the table, which is 243 upwards, so its
// centre is 233.
double SyncOrganizerWindowController::heightOfRow(int row, bool databasesTable) const
{
    QTableView* table = databasesTable ? static_cast<QTableView*>(m_databasesTableView) : m_devicesTableView;
    const double H = m_linkedDevices->height();
    // Everything in the arrow view's y-up coordinates.
    auto up = [&](const QPoint& tablePoint) {
        // Positions go through the window because mapTo and mapFrom need a common ancestor. Qt
        // counts y downwards, hence the subtraction from H.
        return H - double(m_linkedDevices->mapFrom(m_window, table->mapTo(m_window, tablePoint)).y());
    };
    const int rowTop = table->rowViewportPosition(row);
    const QPoint rowTopInTable = table->viewport()->mapTo(table, QPoint(0, rowTop));
    const double centre = up(rowTopInTable) - table->rowHeight(row) / 2.0;
    const double bottom = up(QPoint(0, table->height()));
    const double top = up(QPoint(0, 0));
    // A row scrolled out below the table is held at its lower edge, so the arrow still points in
    // the right direction.
    if (bottom > centre)
        return bottom;
    // A row scrolled out above is held just under the table's top. In the example, a row starting
    // at -40 has its centre at 313, above the limit of 283, and the result is 283 for databases
    // and 285 for devices.
    if (centre > top - 17)
        return top - (databasesTable ? 17 : 15);
    return centre;
}

void SyncOrganizerWindowController::updateLinkedDevicesViewWithDatabaseIndex(int d, int v, int type)
{
    if (d < 0 || v < 0)
        return;
    // The database is the start and the device the end; updateAllLinks relies on this when it
    // reads the cells back.
    m_linkedDevices->addStartHeight(QPointF(1, heightOfRow(d, true)), QPointF(1, heightOfRow(v, false)), d, v, type);
}

void SyncOrganizerWindowController::displayError(const QString& text)
{
    if (m_syncGUIController)
        m_syncGUIController->displayError(text);
}

bool SyncOrganizerWindowController::runStart(const QUrl& url, const QVariant& netService)
{
    if (syncStarter())
        return syncStarter()(url, netService);
    return m_organizer->startSyncForDatabase(url, netService);
}

// An entry without "netService", such as an offline device, gives false without any message.
bool SyncOrganizerWindowController::startSyncFor(const QUrl& url, const QVariantMap& deviceDict, bool forceCloseIfSaved)
{
    if (url.isEmpty() || deviceDict.isEmpty() || !deviceDict.contains(QStringLiteral("netService")))
        return false;
    return startSyncFor(url, deviceDict.value(QStringLiteral("netService")), forceCloseIfSaved);
}

// Starts a synchronisation once no other is running, the identity is ready and an open document
// has been dealt with. True can also mean that only the question about the open document was put;
// whether a run starts then depends on the answer.
bool SyncOrganizerWindowController::startSyncFor(const QUrl& url, const QVariant& netService, bool forceCloseIfSaved)
{
    if (m_organizer->isSyncInProgress()) {
        displayError(syncText("_SYNC_ERROR_SYNC_IN_PROGRESS"));
        return false;
    }
    if (SyncServiceProtocol* service = m_organizer->syncService(); service && service->identityState() != SyncServiceProtocol::IdentityState::Ready) {
        service->prepareIdentity();
        // The state is read again because prepareIdentity may have settled it at once. If not, the
        // user is told why and has to start again later.
        if (service->identityState() != SyncServiceProtocol::IdentityState::Ready) {
            displayError(identityText());
            return false;
        }
    }
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    // An open document matters only if the organizer cannot enable sync mode for this file;
    // otherwise the run starts directly.
    MyDocument* document = documents && !m_organizer->canEnableSyncModeForFileURL(url) ? documents->documentForURL(url) : nullptr;
    if (!document)
        return runStart(url, netService);
    const bool edited = document->isDocumentEdited();
    // The caller's flag skips the question only for a document without changes. Unsaved changes
    // are always asked about.
    if (!edited && forceCloseIfSaved)
        return closeAndRunStart(document, url, netService);
    SyncUIRequest request;
    request.parent = m_window && m_window->isVisible() ? m_window.data() : document->windowForSheet();
    request.message = syncText(edited ? "_DATABASE_OPEN_AND_NEEDS_SAVE_MESSAGE" : "_DATABASE_OPEN_MESSAGE");
    request.informative = syncText(edited ? "_DATABASE_OPEN_AND_NEEDS_SAVE_INFORMATIVE" : "_DATABASE_OPEN_INFORMATIVE");
    // The order sets the answer numbers: 0 is cancel and 1 goes on, which the callback below
    // checks.
    request.buttons = {syncText("_CANCEL"), syncText(edited ? "_SAVE_AND_CLOSE" : "_CLOSE")};
    // The answer may come after the document or this controller is gone, so both are held by
    // pointers that turn null. If only the document has gone, the run starts without closing
    // anything.
    QPointer<MyDocument> guarded(document);
    QPointer<SyncOrganizerWindowController> self(this);
    SyncUIPresenter::present(request, [self, guarded, url, netService](const QVariant& answer) {
        if (!self || answer.toInt() != 1)
            return;
        // A save that fails has shown its error: the database stays open and nothing starts.
        if (guarded && guarded->isDocumentEdited() && !guarded->saveDocument())
            return;
        self->closeAndRunStart(guarded, url, netService);
    });
    return true;
}

bool SyncOrganizerWindowController::closeAndRunStart(MyDocument* document, const QUrl& url, const QVariant& netService)
{
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    if (!document || !documents)
        return runStart(url, netService);
    // Its window comes back when the run ends, however it ends.
    SyncQuickAccessController::waitToReopenAfterSync(url);
    documents->removeDocument(document);
    if (runStart(url, netService))
        return true;
    // No run means no end of a run that would bring the window back, so the failed start is
    // reported here.
    SyncQuickAccessController::syncDidNotStart(url);
    return false;
}

void SyncOrganizerWindowController::startSync()
{
    const SyncOrganizerDatabaseInfoPtr database = databaseForRow(selectedDatabaseRow());
    const QVariantMap device = deviceForRow(selectedDeviceRow());
    // An offline device fails here too, because its entry has no "netService".
    if (!database || database->databaseURL.isEmpty() || !device.contains(QStringLiteral("netService"))) {
        displayError(syncText("_SYNC_ERROR_NO_DEVICE_OR_DATABASE_SELECTED"));
        return;
    }
    // With false as the last argument, an open document always leads to a question, even when it
    // has no changes.
    startSyncFor(database->databaseURL, device.value(QStringLiteral("netService")), false);
}

void SyncOrganizerWindowController::allowPairing()
{
    if (!m_organizer->allowPairing()) {
        // A problem with the identity is the more precise reason; the general text is used only
        // when there is none.
        const QString why = identityText();
        displayError(why.isEmpty() ? syncText("_SYNC_PAIRING_UNAVAILABLE") : why);
    }
}

void SyncOrganizerWindowController::unlinkSelectedDatabaseFromSelectedDevice()
{
    const SyncOrganizerDatabaseInfoPtr database = databaseForRow(selectedDatabaseRow());
    const QVariantMap device = deviceForRow(selectedDeviceRow());
    const QString deviceID = device.value(DeviceIDKey).toString();
    // Only the device ID is needed, not a "netService", so a link to an offline device can be
    // removed as well.
    if (!database || database->databaseURL.isEmpty() || deviceID.isEmpty()) {
        displayError(syncText("_SYNC_UNLINK_FAILED_REASON_MISSING_SELECTION"));
        return;
    }
    if (m_organizer->isSyncInProgress()) {
        displayError(syncText("_SYNC_UNLINK_FAILED_REASON_SYNC_IN_PROGRESS"));
        return;
    }
    const QString deviceName = device.value(QStringLiteral("deviceName")).toString();
    SyncUIRequest request;
    request.parent = m_window;
    request.message = syncText("_WARNING");
    // The values must stay in the order of the placeholders in the text: database, device, device,
    // database.
    request.informative = Format::stringWithFormat(syncText("_UNLINK_WARNING"),
                                                   QVariantList{database->name, deviceName, deviceName, database->name});
    request.buttons = {syncText("_UNLINK"), syncText("_CANCEL")};
    // The URL and the device ID are copied now, so the answer applies to the pair that was asked
    // about even if the selection has changed since.
    const QUrl url = database->databaseURL;
    QPointer<SyncOrganizerWindowController> self(this);
    SyncUIPresenter::present(request, [self, url, deviceID](const QVariant& answer) {
        // Unlinking is button 0 here, whereas in startSyncFor button 0 cancels.
        if (!self || answer.toInt() != 0)
            return;
        if (self->m_organizer->unlinkDevice(deviceID, url)) {
            // The databases are reloaded first because the offline devices are derived from their
            // links. A device that was listed only through the removed link then disappears, and
            // the arrows follow last.
            self->updateDatabasesList();
            self->updateAllDevicesArray();
            self->updateAllLinks();
        }
    });
}

void SyncOrganizerWindowController::addDatabase()
{
    QString folder = UserDefaults::standardUserDefaults().stringForKey(AddPathKey);
    // Until a folder has been remembered, the panel opens in the home folder.
    if (folder.isEmpty())
        folder = QDir::homePath();
    SyncUIRequest request;
    request.kind = SyncUIRequest::Kind::OpenPanel;
    request.parent = m_window;
    request.title = syncText("_SYNC_ADD_PANEL_TITLE");
    request.directory = folder;
    request.suffix = QStringLiteral("gnrpkg");
    QPointer<SyncOrganizerWindowController> self(this);
    SyncUIPresenter::present(request, [self](const QVariant& answer) {
        const QStringList paths = answer.toStringList();
        // An empty answer adds nothing and leaves the remembered folder as it was.
        if (!self || paths.isEmpty())
            return;
        for (const QString& path : paths)
            if (self->m_macDatabasesOrganizer)
                self->m_macDatabasesOrganizer->addURLForSyncDatabaseManager(QUrl::fromLocalFile(path));
        // The folder of the first chosen path becomes the starting point next time.
        UserDefaults::standardUserDefaults().setObject(QFileInfo(paths.first()).absolutePath(), AddPathKey);
    });
}

// Takes over the paths ending in ".gnrpkg" and passes over the rest. Dropping a.gnrpkg together
// with b.txt adds the first and returns true; b.txt alone returns false.
bool SyncOrganizerWindowController::acceptDroppedPaths(const QStringList& paths)
{
    if (!m_macDatabasesOrganizer)
        return false;
    bool added = false;
    for (const QString& path : paths) {
        if (!path.endsWith(QLatin1String(".gnrpkg")))
            continue;
        m_macDatabasesOrganizer->addPathForSyncDatabaseManager(path);
        added = true;
    }
    return added;
}

void SyncOrganizerWindowController::openSelectedDatabase()
{
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    if (!documents || !m_databasesArrayController)
        return;
    for (int row : m_databasesArrayController->selectionIndexes()) {
        const SyncOrganizerDatabaseInfoPtr info = databaseForRow(row);
        if (!info || info->databaseURL.isEmpty())
            continue;
        std::optional<Error> error;
        // A failure is reported only if it came with an error to show.
        if (!documents->openDocumentWithContentsOfURL(info->databaseURL, true, &error) && error) {
            // The user sees why; the other selected databases still open.
            qWarning("Error: %s", qUtf8Printable(error->localizedDescription()));
            documents->presentError(*error, m_window);
        }
    }
}

// Called by the activation filter. The list is loaded again each time the window becomes active,
// so changes made elsewhere in the meantime show up.
void SyncOrganizerWindowController::windowDidBecomeMain()
{
    updateDatabasesList();
}
