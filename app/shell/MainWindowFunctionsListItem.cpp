/*
 * Holds the state behind one row of the functions list and passes changes on to the row's layer,
 * which is made when first asked for. Before that, a new number is just stored, and the row reads
 * it at its first update. The row refers back to its item by raw pointer, so the item cuts that
 * link when it goes. The FamilySearch variant hangs a status bubble on the row and refreshes it on
 * login, logout and background-result notifications.
 */
#include "shell/MainWindowFunctionsListItem.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "panes/AppImages.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/ImageLayer.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListLayers.h"
#include "shell/ShellHooks.h"

MainWindowFunctionsListItem::MainWindowFunctionsListItem(MainWindowFunctionsListCategory* category)
    : m_category(category)
{
}

MainWindowFunctionsListItem::~MainWindowFunctionsListItem()
{
    // The row is shared and can outlive the item, so its back pointer is cleared before it is
    // detached; the row's update, layout and drawing cope with a null item.
    if (m_layer) {
        m_layer->setItem(nullptr);
        m_layer->removeFromSuperlayer();
    }
}

void MainWindowFunctionsListItem::setFunctionPaneDescriptionsContainer(std::shared_ptr<FunctionPaneDescriptionsContainer> container)
{
    m_container = std::move(container);
}

bool MainWindowFunctionsListItem::isSelected() const
{
    return m_category && m_category->selectedItem() == this;
}

void MainWindowFunctionsListItem::didBecomeSelectedItem()
{
    if (m_layer)
        m_layer->animateBecomeSelected();
}

void MainWindowFunctionsListItem::setNewCountDisplayNumber(int count, bool animated)
{
    const int old = m_countDisplayNumber;
    // Stored before `update()`, because the row reads the number back from the item. Going from 5
    // to 8 flashes as grown, 8 to 5 as shrunk, and 5 to 5 redraws without a flash.
    m_countDisplayNumber = count;
    if (!m_layer)
        return;
    m_layer->update();
    if (animated && count != old)
        m_layer->animateDisplayNumber(count > old);
}

std::shared_ptr<MainWindowFunctionsListItemLayer> MainWindowFunctionsListItem::layer()
{
    if (!m_layer) {
        m_layer = std::make_shared<MainWindowFunctionsListItemLayer>();
        // The new row knows its item but has no name, icon or number yet; its `update()` fills
        // those in.
        m_layer->setItem(this);
        m_layer->setAutoresizingMask(Layer::WidthSizable | Layer::MinYMargin);
    }
    return m_layer;
}

// FamilySearch

FamilySearchMainWindowFunctionsListItem::~FamilySearchMainWindowFunctionsListItem() = default;

FamilySearchCoordinator* FamilySearchMainWindowFunctionsListItem::familySearchCoordinator() const
{
    return m_familySearchCoordinator.data();
}

void FamilySearchMainWindowFunctionsListItem::setFamilySearchCoordinator(FamilySearchCoordinator* coordinator)
{
    m_familySearchCoordinator = coordinator;
    // The old tokens go first, so registrations for a previous coordinator don't pile up beside
    // the new ones.
    m_observers.clear();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto changed = [this](const Notification&) { familySearchLoginChanged(); };
    if (coordinator) {
        m_observers.push_back(center.addObserver(QStringLiteral("FamilySearchDidLogIn"), coordinator, changed));
        m_observers.push_back(center.addObserver(QStringLiteral("FamilySearchDidLogOut"), coordinator, changed));
    }
    // Registered without a sender and even without a coordinator, unlike the two login
    // notifications.
    m_observers.push_back(center.addObserver(QStringLiteral("FamilySearchBackgroundTaskDidUpdateResults"), nullptr, changed));
    updateStatusDisplay();
}

void FamilySearchMainWindowFunctionsListItem::familySearchLoginChanged()
{
    updateStatusDisplay();
}

QString FamilySearchMainWindowFunctionsListItem::statusImageName() const
{
    // Login state is tested first, so waiting results don't show while logged out. A destroyed
    // coordinator reads as null through the QPointer and gives the red bubble too.
    if (!m_familySearchCoordinator || !m_familySearchCoordinator->isLoggedIn())
        return QStringLiteral("FamilySearchStatus_RedBubble.png");
    const auto& results = ShellHooks::shared().familySearchBackgroundResultCount;
    // The hook is optional; when it isn't set, a logged-in document shows green.
    if (results && results(m_familySearchCoordinator) != 0)
        return QStringLiteral("FamilySearchStatus_ExclamationMark.png");
    return QStringLiteral("FamilySearchStatus_GreenBubble.png");
}

void FamilySearchMainWindowFunctionsListItem::updateStatusDisplay()
{
    // Nothing is lost by returning: `layer()` builds the bubble and then calls this method itself.
    if (!m_statusBubbleLayer)
        return;
    const QIcon icon = AppImages::iconNamed(statusImageName());
    m_statusBubbleLayer->setImage(icon.isNull() ? QImage() : icon.pixmap(QSize(38, 38), 2.0).toImage());
}

std::shared_ptr<MainWindowFunctionsListItemLayer> FamilySearchMainWindowFunctionsListItem::layer()
{
    // Must be read before the base call, which creates `m_layer`; read afterwards it would be
    // false and the bubble would not be built.
    const bool first = !m_layer;
    std::shared_ptr<MainWindowFunctionsListItemLayer> row = MainWindowFunctionsListItem::layer();
    if (first) {
        m_customLayerForStatusDisplay = Layer::layer();
        m_customLayerForStatusDisplay->setBounds(QRectF(0, 0, 38, 42));
        m_statusBubbleLayer = std::make_shared<ImageLayer>();
        m_statusBubbleLayer->setFrame(m_customLayerForStatusDisplay->bounds());
        m_statusBubbleLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
        m_customLayerForStatusDisplay->addSublayer(m_statusBubbleLayer);
        row->setCustomLayerAtRightSide(m_customLayerForStatusDisplay);
    }
    updateStatusDisplay();
    return row;
}
