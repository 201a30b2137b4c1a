#pragma once

#include "foundation/NotificationCenter.h"
#include "sync/SyncOrganizerDatabaseInfo.h"
#include "sync/SyncProtocols.h"
#include "syncui/MacLinkedDevicesView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

class LinkedDevicesLegendView;
class MyDocument;
class PreferenceSavingArrayController;
class QAbstractItemView;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;
class SyncDatabasesOrganizerMac;
class SyncDatabasesTableView;
class SyncGUIControllerMac;
class SyncOrganizer;

// The sync organizer window: the databases known on this computer, the computers that matter to them
// (online peers first, then offline link partners), arrows for what is linked, and the actions to sync,
// unlink, add, open and reveal databases. Created at launch so that peers are tracked while the window
// is closed; the window itself is built when first shown.
class SyncOrganizerWindowController : public QObject, public SyncServiceServerDelegate, public MacLinkedDevicesViewDelegate
{
    Q_OBJECT
public:
    using IndexSet = std::set<int>;
    // A link request: (database row, device row, link type).
    using LinkRequest = std::tuple<int, int, int>;
    using SyncStarter = std::function<bool(const QUrl& url, const QVariant& netService)>;

    // Null when the organizer has no GUI controller of ours.
    static std::unique_ptr<SyncOrganizerWindowController> create(SyncOrganizer* organizer, SyncGUIControllerMac* guiController,
                                                                 SyncDatabasesOrganizerMac* macDatabasesOrganizer);
    ~SyncOrganizerWindowController() override;

    // The window, built on first use.
    QWidget* window();
    [[nodiscard]] bool isWindowLoaded() const { return m_window != nullptr; }
    void showWindow();

    // Used by the title-bar sync menu.
    [[nodiscard]] QList<QVariantMap> onlineDevicesArray() const { return m_onlineDevicesArray; }
    // False when nothing starts now (a question may still start it later: then true).
    bool startSyncFor(const QUrl& url, const QVariantMap& deviceDict, bool forceCloseIfSaved);
    bool startSyncFor(const QUrl& url, const QVariant& netService, bool forceCloseIfSaved);

    // SyncServiceServerDelegate.
    void updateServicesArray(const QList<QVariantMap>& services) override;
    void updateDatabasesList() override;
    void updateIdentityState() override;
    // What keeps this computer from synchronising now (its keyring), or empty.
    [[nodiscard]] QString identityText() const;
    // MacLinkedDevicesViewDelegate.
    void updateAllLinks() override;

    // Actions.
    void startSync();
    // Opens the pairing window: this computer accepts one pairing request for a limited time.
    void allowPairing();
    void addDatabase();
    void openSelectedDatabase();
    void unlinkSelectedDatabaseFromSelectedDevice();
    // Drops onto the databases table: true when at least one package was added.
    bool acceptDroppedPaths(const QStringList& paths);

    void updateAllDevicesArray();
    void updateMappings();
    void updateMappingsAndLinks();
    [[nodiscard]] bool checkForLinkBetweenDatabase(int database, int device) const;
    // The requests of a selection change in `databasesTableChanged` (true) or the devices table.
    [[nodiscard]] std::vector<LinkRequest> linkRequestsForSelectionChange(bool databasesTableChanged) const;
    void tableViewSelectionDidChange(bool databasesTable);
    void tableViewDidClickTableColumn(bool databasesTable);
    void windowDidBecomeMain();

    // Inspection for tests and the shell.
    [[nodiscard]] const QList<QVariantMap>& allDevicesArray() const { return m_allDevicesArray; }
    [[nodiscard]] const QList<SyncOrganizerDatabaseInfoPtr>& databasesArray() const { return m_databasesArray; }
    [[nodiscard]] PreferenceSavingArrayController* devicesArrayController() const { return m_devicesArrayController; }
    [[nodiscard]] PreferenceSavingArrayController* databasesArrayController() const { return m_databasesArrayController; }
    [[nodiscard]] SyncDatabasesTableView* databasesTableView() const { return m_databasesTableView; }
    [[nodiscard]] QTableView* devicesTableView() const { return m_devicesTableView; }
    [[nodiscard]] MacLinkedDevicesView* linkedDevices() const { return m_linkedDevices; }
    [[nodiscard]] LinkedDevicesLegendView* legendView() const { return m_legendView; }
    [[nodiscard]] SyncGUIControllerMac* syncGUIController() const { return m_syncGUIController; }
    [[nodiscard]] const std::vector<IndexSet>& databasesToServerDeviceMappings() const { return m_databasesToServerDeviceMappings; }
    [[nodiscard]] const std::vector<IndexSet>& databasesToClientDevicesMappings() const { return m_databasesToClientDevicesMappings; }
    [[nodiscard]] const std::vector<IndexSet>& deviceToServerDatabasesMappings() const { return m_deviceToServerDatabasesMappings; }
    [[nodiscard]] const std::vector<IndexSet>& deviceToClientDatabasesMappings() const { return m_deviceToClientDatabasesMappings; }
    [[nodiscard]] int selectedDatabaseRow() const;
    [[nodiscard]] int selectedDeviceRow() const;
    // Where an arrow end of a row lies in the linked devices view (y-up), clamped to the visible table.
    [[nodiscard]] double heightOfRow(int row, bool databasesTable) const;
    static void setSyncStarterForTesting(SyncStarter starter);

private:
    SyncOrganizerWindowController(SyncOrganizer* organizer, SyncGUIControllerMac* guiController,
                                  SyncDatabasesOrganizerMac* macDatabasesOrganizer);
    void awakeFromNib();
    void setDatabasesContent();
    void setDevicesContent();
    [[nodiscard]] QVariantList databaseRows() const;
    [[nodiscard]] QVariantList deviceRows() const;
    [[nodiscard]] SyncOrganizerDatabaseInfoPtr databaseForRow(int row) const;
    [[nodiscard]] QVariantMap deviceForRow(int row) const;
    void updateLinkedDevicesViewWithDatabaseIndex(int database, int device, int type);
    void finishLinks(bool redraw);
    void displayError(const QString& text);
    bool runStart(const QUrl& url, const QVariant& netService);
    // Closes the open database for the run (it comes back when the run ends) and starts it.
    bool closeAndRunStart(MyDocument* document, const QUrl& url, const QVariant& netService);

    SyncOrganizer* m_organizer = nullptr;                      // process-wide, outlives this
    SyncDatabasesOrganizerMac* m_macDatabasesOrganizer = nullptr;
    QPointer<SyncGUIControllerMac> m_syncGUIController;
    QList<QVariantMap> m_onlineDevicesArray;
    QList<QVariantMap> m_allDevicesArray;
    QList<SyncOrganizerDatabaseInfoPtr> m_databasesArray;
    std::vector<IndexSet> m_databasesToServerDeviceMappings;
    std::vector<IndexSet> m_databasesToClientDevicesMappings;
    std::vector<IndexSet> m_deviceToServerDatabasesMappings;
    std::vector<IndexSet> m_deviceToClientDatabasesMappings;

    QPointer<QWidget> m_window;
    PreferenceSavingArrayController* m_devicesArrayController = nullptr;   // child of the window
    PreferenceSavingArrayController* m_databasesArrayController = nullptr; // child of the window
    SyncDatabasesTableView* m_databasesTableView = nullptr;
    QTableView* m_devicesTableView = nullptr;
    MacLinkedDevicesView* m_linkedDevices = nullptr;
    LinkedDevicesLegendView* m_legendView = nullptr;
    QLabel* m_identityLabel = nullptr;
    bool m_updatingContent = false;
    std::vector<ObserverToken> m_observers;
};
