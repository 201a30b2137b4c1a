/*
 * Lists the companion devices announced on the network and opens a device pane for the one the
 * user picks. Once the view is loaded, a discovery object is created, wired to the pane and
 * started; its found and removed signals change m_devices, and the table is then rebuilt from that
 * list. Rows and m_devices share one order, which lets a selected row be turned back into its
 * device entry. The version in that entry decides whether a pane is appended to the path or a
 * message explains that the device is not supported.
 */
#include "syncui/TravoraPane.h"

#include "syncui/SyncUIPresenter.h"

#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "panes/AppImages.h"
#include "shell/ShellHooks.h"
#include "sync/SyncAvahiDiscovery.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Travora"), QStringLiteral("GenorraCore"));
}

// Holds the one factory shared by all panes. Being a local static, it is built on first use,
// whatever the initialisation order of other files. It starts out empty, which nibDidLoad takes as
// the sign to use defaultDiscovery.
TravoraPane::DiscoveryFactory& discoveryFactory()
{
    static TravoraPane::DiscoveryFactory factory;
    return factory;
}

// Devices are found through the network's discovery daemon; without one, in a folder only this user can
// read (the stand-in the tests use).
std::unique_ptr<SyncServiceDiscovery> defaultDiscovery()
{
    auto avahi = std::make_unique<SyncAvahiDiscovery>();
    if (avahi->isRunning())
        return avahi;
    // Without a runtime folder the private temporary folder is tried. If that is missing too, the
    // null result makes nibDidLoad show the "no discovery" message.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = Paths::privateTemporaryFolder();
    if (base.isEmpty())
        return nullptr;
    const QString folder = QDir(base).filePath(QStringLiteral("genorra-companion"));
    QDir().mkpath(folder);
    // The folder must exist before its permissions can be set, so mkpath comes first. The execute
    // bit is needed because on Unix a directory can't be entered without it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return std::make_unique<SyncLoopbackDiscovery>(folder);
}

} // namespace

const QString TravoraPane::ServiceType = QStringLiteral("_genorra._tcp.");
const QString TravoraPane::ProductPageURLKey = QStringLiteral("travoraProductPageURL");
// Stands between the parts of an announced service name; deviceEntryForService splits on it.
const QString TravoraPane::SeparatorText = QStringLiteral("\u00a7\u00a7\u00a7");
const QString TravoraPane::CornerPicture = QStringLiteral("pathPaneBackgroundViewTravora.png");

TravoraPane::TravoraPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}

TravoraPane::~TravoraPane()
{
    // No discovery report may reach a pane that is going.
    if (m_serviceBrowser) {
        // Disconnecting comes before stopping, so a removal reported during stopBrowsing finds no
        // receiver here.
        m_serviceBrowser->disconnect(this);
        m_serviceBrowser->stopBrowsing();
    }
}

// Takes effect for panes loaded afterwards, as nibDidLoad asks for the factory once. An empty
// factory brings back the default discovery.
void TravoraPane::setDiscoveryFactory(DiscoveryFactory factory)
{
    discoveryFactory() = std::move(factory);
}

QString TravoraPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text(QStringLiteral("_TravoraPaneName"));
}

QImage TravoraPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("TravoraListIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

QVariantMap TravoraPane::deviceEntryForService(const SyncNetServicePtr& service)
{
    // A name such as "Anna§§§Tablet§§§2" gives device name "Anna", type "Tablet" and version "2".
    // "Anna§§§Tablet" gives version "1", and plain "Anna" leaves type and version empty. Parts
    // after the third are ignored.
    const QStringList parts = service->name.split(SeparatorText);
    QVariantMap entry;
    entry.insert(QStringLiteral("NSNetService"), QVariant::fromValue(service));
    entry.insert(QStringLiteral("deviceName"), parts.value(0));
    entry.insert(QStringLiteral("deviceType"), parts.value(1));
    // Two parts are the first app version; a name without the separator names no version at all.
    entry.insert(QStringLiteral("deviceTrvMajorVersion"),
                 parts.size() > 2 ? parts.value(2) : parts.size() == 2 ? QStringLiteral("1") : QString());
    return entry;
}

QWidget* TravoraPane::buildContentViewInCode()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(view);
    auto* explanation = new QLabel(text(QStringLiteral("_TravoraPane_Explanation")), view);
    explanation->setWordWrap(true);
    explanation->setTextFormat(Qt::PlainText);
    layout->addWidget(explanation);
    // The list and its buttons leave the bottom right corner to the pane's device picture.
    auto* list = new QVBoxLayout;
    // The right margin is the picture's width rounded up to whole pixels, so 120.5 would become
    // 121 and the list never overlaps the picture by a fraction.
    list->setContentsMargins(0, 0, int(std::ceil(AppImages::sizeOfImageNamed(CornerPicture).width())), 0);
    layout->addLayout(list, 1);
    m_table = new QTableView(view);
    m_table->setObjectName(QStringLiteral("deviceTableView"));
    // The table is the model's parent, so both go away together with the view. The three columns
    // must stay in the order of the keys in reloadTable.
    m_model = new QStandardItemModel(0, 3, m_table);
    m_model->setHorizontalHeaderLabels({text(QStringLiteral("_TravoraPane_DeviceColumn")),
                                        text(QStringLiteral("_TravoraPane_TypeColumn")),
                                        text(QStringLiteral("_TravoraPane_VersionColumn"))});
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Items of a standard model are editable by default, and a double click would open an editor
    // instead of just the device. Typed text would also be lost at the next reloadTable.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    list->addWidget(m_table, 1);
    m_indicator = new QProgressBar(view);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setMaximumHeight(8);
    m_indicator->hide();
    list->addWidget(m_indicator);
    auto* buttons = new QHBoxLayout;
    auto* organizer = new QPushButton(text(QStringLiteral("_TravoraPane_SyncOrganizer")), view);
    organizer->setObjectName(QStringLiteral("syncOrganizerButton"));
    m_productButton = new QPushButton(text(QStringLiteral("_TravoraPane_ProductPage")), view);
    m_productButton->setObjectName(QStringLiteral("productPageButton"));
    auto* open = new QPushButton(text(QStringLiteral("_TravoraPane_OpenDevice")), view);
    open->setObjectName(QStringLiteral("openDeviceButton"));
    open->setDefault(true);
    buttons->addWidget(organizer);
    buttons->addWidget(m_productButton);
    buttons->addStretch(1);
    buttons->addWidget(open);
    list->addLayout(buttons);
    connect(organizer, &QPushButton::clicked, this, &TravoraPane::openSyncOrganizerPane);
    connect(m_productButton, &QPushButton::clicked, this, &TravoraPane::openProductPage);
    connect(open, &QPushButton::clicked, this, &TravoraPane::selectDevice);
    connect(m_table, &QTableView::doubleClicked, this, &TravoraPane::selectDevice);
    connect(m_table, &QTableView::activated, this, &TravoraPane::selectDevice);
    return view;
}

void TravoraPane::nibDidLoad()
{
    BaseFunctionPaneController::nibDidLoad();
    if (m_productButton)
        m_productButton->setEnabled(
            QUrl(UserDefaults::standardUserDefaults().stringForKey(ProductPageURLKey)).scheme().startsWith(QLatin1String("http")));
    // The bar appears only if half a second passes without a device, so a quick find doesn't make
    // it flash. Passing this as context cancels the call when the pane is destroyed first.
    QTimer::singleShot(500, this, [this] {
        if (m_indicator && m_devices.isEmpty())
            m_indicator->show();
    });
    m_serviceBrowser = discoveryFactory() ? discoveryFactory()() : defaultDiscovery();
    if (!m_serviceBrowser) {
        SyncUIRequest request;
        request.message = text(QStringLiteral("_TravoraPane_NoDiscovery"));
        request.parent = contentView() ? contentView()->window() : nullptr;
        SyncUIPresenter::present(request, [](const QVariant&) {});
        return;
    }
    m_serviceBrowser->setServiceType(ServiceType);
    // Both signals are connected before browse, so that devices reported right at the start are
    // not missed.
    connect(m_serviceBrowser.get(), &SyncServiceDiscovery::serviceFound, this, &TravoraPane::serviceFound);
    connect(m_serviceBrowser.get(), &SyncServiceDiscovery::serviceRemoved, this, &TravoraPane::serviceRemoved);
    m_serviceBrowser->browse();
}

void TravoraPane::serviceFound(const SyncNetServicePtr& service)
{
    if (!service)
        return;
    // Entries are appended without looking for duplicates, so a service reported twice gets two
    // rows.
    m_devices.append(deviceEntryForService(service));
    // The address is asked for now; the device pane connects to it later.
    m_serviceBrowser->resolve(service);
    if (m_indicator)
        m_indicator->hide();
    reloadTable();
}

void TravoraPane::serviceRemoved(const SyncNetServicePtr& service)
{
    // Matches the stored service pointer, not the name, so two devices with equal names stay
    // apart. All entries holding that pointer go at once.
    m_devices.removeIf([&](const QVariantMap& entry) {
        return entry.value(QStringLiteral("NSNetService")).value<SyncNetServicePtr>() == service;
    });
    reloadTable();
}

void TravoraPane::reloadTable()
{
    if (!m_model)
        return;
    // Clearing the rows keeps the headers but drops the selection, so the user has to select again
    // after any device comes or goes.
    m_model->setRowCount(0);
    for (const QVariantMap& entry : std::as_const(m_devices)) {
        QList<QStandardItem*> row;
        for (const char* key : {"deviceName", "deviceType", "deviceTrvMajorVersion"})
            row << new QStandardItem(entry.value(QString::fromLatin1(key)).toString());
        m_model->appendRow(row);
    }
}

void TravoraPane::selectDevice()
{
    if (!m_table || !m_table->selectionModel())
        return;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // The open button also leads here with nothing selected, in which case nothing happens. The
    // row is used directly as an index into m_devices, so sorting the table would need a mapping
    // here.
    if (rows.isEmpty() || rows.first().row() >= m_devices.size())
        return;
    const QVariantMap entry = m_devices.at(rows.first().row());
    const QString version = entry.value(QStringLiteral("deviceTrvMajorVersion")).toString();
    if (version == QLatin1String("2")) {
        auto description = FunctionPaneDescription::create(QStringLiteral("Travora2DevicePane"), managedObjectContext());
        // The service is put into the description before the pane is appended, so the new pane can
        // find it there from the start.
        description->localFunctionPaneAttributes().insert(QStringLiteral("NSNetService"),
                                                          entry.value(QStringLiteral("NSNetService")));
        if (PathPaneContainerController* controller = pathPaneContainerController())
            controller->appendFunctionPaneWithFunctionPaneDescription(description);
        return;
    }
    // An empty version comes from a name without the separator and is treated like version 1: the
    // user gets a message with the device name, and no pane opens.
    if (version == QLatin1String("1") || version.isEmpty()) {
        SyncUIRequest request;
        request.message = text(QStringLiteral("_TravoraPane_UnsupportedVersion"));
        request.informative = Format::stringWithFormat(text(QStringLiteral("_TravoraPane_UnsupportedVersionInformative")),
                                                       QVariantList{entry.value(QStringLiteral("deviceName")).toString()});
        request.parent = contentView() ? contentView()->window() : nullptr;
        SyncUIPresenter::present(request, [](const QVariant&) {});
    }
}

void TravoraPane::openProductPage()
{
    const QUrl url(UserDefaults::standardUserDefaults().stringForKey(ProductPageURLKey));
    // The address comes from the user defaults, so the scheme is checked again before it is handed
    // to the desktop. A file address, for example, is ignored.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(url);
}

void TravoraPane::openSyncOrganizerPane()
{
    // The shell supplies this hook; while it is unset, the button does nothing.
    if (ShellHooks::shared().openSyncOrganizerWindow)
        ShellHooks::shared().openSyncOrganizerWindow(contentView() ? contentView()->window() : nullptr);
}
