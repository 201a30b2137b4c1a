#pragma once

#include "panes/BaseFunctionPaneController.h"

#include "sync/SyncServiceDiscovery.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <functional>
#include <memory>

class QStandardItemModel;

// The companion devices in the local network: every service of the companion app that discovery
// finds, in the order found. Opening one shows the device pane for it.
class TravoraPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit TravoraPane(const FunctionPaneDescriptionPtr& description);
    ~TravoraPane() override;

    static const QString ServiceType;          // "_genorra._tcp."
    static const QString ProductPageURLKey;    // "travoraProductPageURL"
    static const QString SeparatorText;        // "§§§"
    static const QString CornerPicture;        // drawn by the pane background in the bottom right corner

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] int pathPaneBackgroundMode() override { return 8; }
    void nibDidLoad() override;

    // Device entries: "NSNetService" (SyncNetServicePtr), "deviceName", "deviceType", "deviceTrvMajorVersion".
    [[nodiscard]] const QList<QVariantMap>& devices() const { return m_devices; }
    [[nodiscard]] static QVariantMap deviceEntryForService(const SyncNetServicePtr& service);

    // Opens the first selected device (also the table's double click).
    void selectDevice();
    void openProductPage();
    void openSyncOrganizerPane();

    [[nodiscard]] QTableView* deviceTableView() const { return m_table.data(); }
    [[nodiscard]] QProgressBar* indicator() const { return m_indicator.data(); }
    [[nodiscard]] SyncServiceDiscovery* serviceBrowser() const { return m_serviceBrowser.get(); }

    // Where devices are looked for; the default browses the loopback discovery folder.
    using DiscoveryFactory = std::function<std::unique_ptr<SyncServiceDiscovery>()>;
    static void setDiscoveryFactory(DiscoveryFactory factory);

protected:
    QWidget* buildContentViewInCode() override;

private:
    void serviceFound(const SyncNetServicePtr& service);
    void serviceRemoved(const SyncNetServicePtr& service);
    void reloadTable();

    std::unique_ptr<SyncServiceDiscovery> m_serviceBrowser;
    QList<QVariantMap> m_devices;
    QPointer<QTableView> m_table;
    QPointer<QStandardItemModel> m_model;
    QPointer<QProgressBar> m_indicator;
    QPointer<QPushButton> m_productButton;
};
