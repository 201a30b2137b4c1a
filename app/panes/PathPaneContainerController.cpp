#include "panes/PathPaneContainerController.h"
#include "panes/PathControl.h"

#include "panes/BaseFunctionPaneController.h"
#include "panes/ButtonBar.h"
#include "panes/NibCache.h"

#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "objectstore/ManagedObject.h"
#include "foundation/DisplayText.h"

#include <QAction>
#include <QApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <mutex>

QString PathPaneContainerController::didShowPaneNotification()
{
    return QStringLiteral("PathPaneContainerControllerDidShowPane");
}

namespace {

constexpr int kBottomBarHeight = 32;

QWidget* makePathPaneContainerView()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    content->resize(800, 600);
    auto* background = new PathPaneBackgroundView(content);
    background->setObjectName(QStringLiteral("backgroundView"));
    background->setShadowMode(1);
    auto* scroll = new QScrollArea(background);
    scroll->setObjectName(QStringLiteral("scrollViewForCurrentPane"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    // The background shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->hide();
    auto* paneView = new QWidget(background);
    paneView->setObjectName(QStringLiteral("viewForCurrentPane"));
    auto* bar = new ButtonBar(content);
    bar->setObjectName(QStringLiteral("bottomButtonBar"));
    bar->resize(content->width(), kBottomBarHeight);
    return content;
}

// Offers every key and mouse event inside a pane window to that window's controller first.
class PathPaneEventRouter : public QObject
{
public:
    static void install()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            if (qApp)
                qApp->installEventFilter(new PathPaneEventRouter(qApp));
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // An ignored event travels up to the parents; offer it once.
        const auto* input = static_cast<QInputEvent*>(event);
        if (event == m_lastEvent && input->timestamp() == m_lastTimestamp && event->type() == m_lastType)
            return false;
        m_lastEvent = event;
        m_lastTimestamp = input->timestamp();
        m_lastType = event->type();
        auto* window = qobject_cast<PathPaneContainerWindow*>(widget->window());
        if (!window || !window->pathPaneContainerController())
            return false;
        return window->pathPaneContainerController()->handleEvent(event);
    }

private:
    using QObject::QObject;
    const QEvent* m_lastEvent = nullptr;
    quint64 m_lastTimestamp = 0;
    QEvent::Type m_lastType = QEvent::None;
};

} // namespace

// Spinner

PaneSpinnerView::PaneSpinnerView(QWidget* parent) : QWidget(parent)
{
    resize(32, 32);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaneSpinnerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = std::min(width(), height()) / 2.0 - 1;
    for (int i = 0; i < 12; ++i) {
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(float(0.25 + 0.75 * (12 - i) / 12.0));
        painter.setPen(QPen(c, outer / 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -outer * 0.5), QPointF(0, -outer));
        painter.rotate(30);
    }
}

// Controller

PathPaneContainerController::PathPaneContainerController(QObject* parent) : NibLoadingPaneController(parent)
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!NibCache::hasRegisteredNib(QStringLiteral("PathPaneContainerView.nib")))
            NibCache::registerNib(QStringLiteral("PathPaneContainerView.nib"),
                                  [](QObject*) { return QList<QObject*>{makePathPaneContainerView()}; });
    });
    PathPaneEventRouter::install();
}

PathPaneContainerController::~PathPaneContainerController()
{
    if (m_currentPaneController) {
        removeObserverForDisplayNameForPane(m_currentPaneController.get());
        m_currentPaneController->removeFromSuperView();
        m_currentPaneController.reset();
    }
    if (m_containerConnection)
        disconnect(m_containerConnection);
}

QString PathPaneContainerController::nibName() const
{
    return QStringLiteral("PathPaneContainerView.nib");
}

void PathPaneContainerController::nibDidLoad()
{
    m_scrollViewForCurrentPane = outlet<QScrollArea>(QStringLiteral("scrollViewForCurrentPane"));
    m_viewForCurrentPane = outlet<QWidget>(QStringLiteral("viewForCurrentPane"));
    m_backgroundView = outlet<PathPaneBackgroundView>(QStringLiteral("backgroundView"));
    if (!m_bottomButtonBar)
        m_bottomButtonBar = outlet<ButtonBar>(QStringLiteral("bottomButtonBar"));
    if (m_bottomButtonBar) {
        m_bottomButtonBar->setDrawBlackLineAtBottom(false);
        m_bottomButtonBar->setSpaceBetweenViews(12);
        // Empty until a pane fills it.
        m_bottomButtonBar->hide();
        m_barShown = false;
    }
    if (QWidget* content = contentView())
        content->installEventFilter(this);
    if (!m_pathControl)
        setPathControl(new PathControl(contentView()));
    layoutContentView();
    rebuildPanes();
}

void PathPaneContainerController::contentViewDidAddToSuperView()
{
    if (QWidget* content = contentView())
        if (auto* window = qobject_cast<PathPaneContainerWindow*>(content->window()))
            window->setPathPaneContainerController(this);
}

void PathPaneContainerController::setPathControl(QWidget* pathControl)
{
    // A bar handed in replaces the one the view was built with.
    if (m_pathControl && m_pathControl != pathControl) {
        m_pathControl->hide();
        m_pathControl->deleteLater();
    }
    m_pathControl = pathControl;
    if (pathControl && contentView())
        pathControl->setParent(contentView());
    if (auto* path = dynamic_cast<PathControlInterface*>(pathControl)) {
        path->setPathPaneContainerController(this);
        path->setFunctionPaneDescriptionsContainer(m_functionPaneDescriptionsContainer);
    }
    if (pathControl)
        pathControl->show();
    layoutContentView();
}

bool PathPaneContainerController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contentView() && event->type() == QEvent::Resize)
        layoutContentView();
    return NibLoadingPaneController::eventFilter(watched, event);
}

void PathPaneContainerController::layoutContentView()
{
    QWidget* content = contentView();
    if (!content)
        return;
    const int W = content->width(), H = content->height();
    const int strip = m_pathControl ? m_pathControl->sizeHint().height() : 0;
    if (m_pathControl)
        m_pathControl->setGeometry(0, 0, W, strip);
    const int bar = m_barShown ? kBottomBarHeight : 0;
    if (m_bottomButtonBar)
        m_bottomButtonBar->setGeometry(0, H - kBottomBarHeight, W, kBottomBarHeight);
    if (m_backgroundView) {
        m_backgroundView->setGeometry(0, strip, W, std::max(0, H - strip - bar));
        const QRect area(QPoint(0, 0), m_backgroundView->size());
        if (m_scrollViewForCurrentPane) {
            m_scrollViewForCurrentPane->setGeometry(area);
            fitScrolledPaneToViewport();
        }
        if (m_viewForCurrentPane)
            m_viewForCurrentPane->setGeometry(area);
    }
    if (m_progressIndicator)
        m_progressIndicator->move(int(std::round(float(W) / 2)) - 16, int(std::round(float(H) / 2)) - 16);
}

// A pane laid out by its form follows the window down to its smallest size and scrolls below it,
// whatever size the window had when the pane was added; panes that place themselves keep their size.
void PathPaneContainerController::fitScrolledPaneToViewport()
{
    QWidget* pane = m_scrollViewForCurrentPane ? m_scrollViewForCurrentPane->widget() : nullptr;
    if (!pane || !pane->layout())
        return;
    const QSize smallest = pane->minimumSizeHint().expandedTo(pane->minimumSize());
    pane->resize(m_scrollViewForCurrentPane->maximumViewportSize().expandedTo(smallest));
}

bool PathPaneContainerController::handleEvent(QEvent* event)
{
    return m_currentPaneController ? m_currentPaneController->handleEvent(event) : false;
}

void PathPaneContainerController::setFunctionPaneDescriptionContainer(
    const std::shared_ptr<FunctionPaneDescriptionsContainer>& container)
{
    // The new reference is taken before the old one goes, so handing the same container is safe.
    const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = container;
    if (m_containerConnection)
        disconnect(m_containerConnection);
    m_functionPaneDescriptionsContainer = keep;
    if (keep)
        m_containerConnection = connect(keep.get(), &FunctionPaneDescriptionsContainer::functionPaneDescriptionsDidChange,
                                        this, &PathPaneContainerController::rebuildPanes);
    if (auto* path = dynamic_cast<PathControlInterface*>(m_pathControl.data()))
        path->setFunctionPaneDescriptionsContainer(keep);
    rebuildPanes();
}

void PathPaneContainerController::appendFunctionPaneWithFunctionPaneDescription(const FunctionPaneDescriptionPtr& description)
{
    if (!m_functionPaneDescriptionsContainer)
        setFunctionPaneDescriptionContainer(std::make_shared<FunctionPaneDescriptionsContainer>());
    const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer;
    keep->addFunctionPaneDescription(description, true);
}

void PathPaneContainerController::removeLastFunctionPane()
{
    if (const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer)
        keep->removeLastFunctionPaneDescriptionAndTakeHistorySnapshot(true);
}

void PathPaneContainerController::replaceFunctionPaneWithFunctionPaneDescription(const FunctionPaneDescriptionPtr& description)
{
    if (const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer)
        keep->replaceFunctionPaneWithFunctionPaneDescription(description, true);
}

void PathPaneContainerController::flushAllPanes()
{
    removeCurrentPane();
    setFunctionPaneDescriptionContainer(nullptr);
}

void PathPaneContainerController::removeCurrentPane()
{
    if (!m_currentPaneController)
        return;
    removeObserverForDisplayNameForPane(m_currentPaneController.get());
    if (m_scrollViewForCurrentPane && m_scrollViewForCurrentPane->widget())
        m_scrollViewForCurrentPane->widget()->resize(1, 1);
    m_currentPaneController->removeFromSuperView();
    // The pane may be the one asking for the change (a button of its own): end it after the event.
    m_currentPaneController.release()->deleteLater();
    if (m_bottomButtonBar)
        m_bottomButtonBar->flush();
}

void PathPaneContainerController::rebuildPanes()
{
    ++m_rebuildCount;
    Q_EMIT willRebuildPanes();
    QWidget* content = contentView();
    const bool updatesWereEnabled = content && content->updatesEnabled();
    // One paint at the end instead of one per step.
    if (content)
        content->setUpdatesEnabled(false);
    auto restoreUpdates = [&] {
        if (content && updatesWereEnabled)
            content->setUpdatesEnabled(true);
    };

    removeCurrentPane();
    const std::shared_ptr<FunctionPaneDescriptionsContainer> container = m_functionPaneDescriptionsContainer;
    if (container && !container->functionPaneDescriptions().isEmpty()) {
        const FunctionPaneDescriptionPtr description = container->functionPaneDescriptions().last();
        const FunctionPaneClass* paneClass = description->functionPaneClassForDescription();
        if (!FunctionPaneClass::isPaneValid(paneClass, description.get())) {
            // The removal's notice rebuilds again and shows the description before it.
            if (container->functionPaneDescriptions().size() > 1)
                container->removeFunctionPaneAtIndex(int(container->functionPaneDescriptions().size()) - 1, false);
            restoreUpdates();
            return;
        }
        displayLoadingScreenIfNecessaryForFunctionPaneDescription(description);
        std::unique_ptr<BaseFunctionPaneController> pane = FunctionPaneDescription::functionPaneForDescription(description);
        if (pane) {
            pane->setPathPaneContainerController(this);
            pane->loadNib();
            pane->startBottomButtonBarPopulate();
            updateContentViewFramesAndUpdateBottomBarVisibility();
            if (pane->outerScrollViewForPane() && m_scrollViewForCurrentPane) {
                const Qt::ScrollBarPolicy policy = pane->automaticallyHideScrollBarsOnOuterScrollViewForPane()
                    ? Qt::ScrollBarAsNeeded
                    : Qt::ScrollBarAlwaysOn;
                m_scrollViewForCurrentPane->setHorizontalScrollBarPolicy(policy);
                m_scrollViewForCurrentPane->setVerticalScrollBarPolicy(policy);
                m_scrollViewForCurrentPane->viewport()->setCursor(Qt::ArrowCursor);
                pane->addAsSubViewToScrollView(m_scrollViewForCurrentPane);
                fitScrolledPaneToViewport();
                m_scrollViewForCurrentPane->show();
                if (m_viewForCurrentPane)
                    m_viewForCurrentPane->hide();
            } else {
                if (m_viewForCurrentPane) {
                    pane->addAsSubViewToContainerView(m_viewForCurrentPane);
                    m_viewForCurrentPane->show();
                }
                if (m_scrollViewForCurrentPane)
                    m_scrollViewForCurrentPane->hide();
            }
            m_currentPaneController = std::move(pane);
            addObserverForDisplayNameForPane(m_currentPaneController.get());
        }
        removeLoadingScreenIfNecessary();
    } else {
        if (m_scrollViewForCurrentPane)
            m_scrollViewForCurrentPane->hide();
        updateContentViewFramesAndUpdateBottomBarVisibility();
    }
    if (m_backgroundView)
        m_backgroundView->setBackgroundMode(m_currentPaneController ? m_currentPaneController->pathPaneBackgroundMode() : 10);
    if (containerView())
        containerView()->update();
    restoreUpdates();
    if (m_currentPaneController) {
        m_currentPaneController->pathPaneContainerControllerDidFinishAddingPane();
        // Whoever follows what the window shows (the person in hand for charts and reports) learns it here.
        if (const FunctionPaneDescriptionPtr& shown = m_currentPaneController->functionPaneDescription())
            NotificationCenter::defaultCenter().postNotification(
                didShowPaneNotification(), m_currentPaneController.get(),
                {{QStringLiteral("functionPaneName"), shown->functionPaneName()},
                 {QStringLiteral("personObject"), shown->localFunctionPaneAttributes().value(QStringLiteral("personObject"))}});
    }
}

void PathPaneContainerController::updateContentViewFramesAndUpdateBottomBarVisibility()
{
    if (!m_bottomButtonBar)
        return;
    if (m_bottomButtonBar->hasItems() && !m_barShown) {
        m_barShown = true;
        m_bottomButtonBar->show();
        layoutContentView();
    } else if (!m_bottomButtonBar->hasItems() && m_barShown) {
        m_barShown = false;
        m_bottomButtonBar->hide();
        layoutContentView();
    }
}

void PathPaneContainerController::displayLoadingScreenIfNecessaryForFunctionPaneDescription(
    const FunctionPaneDescriptionPtr& description)
{
    if (!description || !FunctionPaneClass::displayLoadingScreen(description->functionPaneClassForDescription()))
        return;
    QWidget* content = contentView();
    if (!content)
        return;
    if (!m_progressIndicator) {
        m_progressIndicator = new PaneSpinnerView(content);
        layoutContentView();
        m_progressIndicator->show();
        m_progressIndicator->raise();
    }
    if (m_scrollViewForCurrentPane)
        m_scrollViewForCurrentPane->hide();
    if (m_backgroundView)
        m_backgroundView->setBackgroundMode(0);
    // Seen at once: the pane is built on this thread right after.
    const bool updates = content->updatesEnabled();
    content->setUpdatesEnabled(true);
    content->repaint();
    content->setUpdatesEnabled(updates);
}

void PathPaneContainerController::removeLoadingScreenIfNecessary()
{
    delete m_progressIndicator.data();
}

void PathPaneContainerController::addObserverForDisplayNameForPane(BaseFunctionPaneController* pane)
{
    if (!pane)
        return;
    const QVariant object = pane->objectToObserveForDisplayNameChange();
    const QStringList keys = pane->keysForObjectToObserveForDisplayNameChange();
    if (object.metaType() == QMetaType::fromType<ManagedObject*>()) {
        if (auto* managed = object.value<ManagedObject*>())
            for (const QString& key : keys)
                m_displayNameTokens.push_back(
                    managed->observeValueForKey(key, [this](ManagedObject*, const QString&) { manualUpdateForDisplayNameChange(); }));
        return;
    }
    QObject* qobject = object.value<QObject*>();
    if (!qobject)
        return;
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("manualUpdateForDisplayNameChange()"));
    for (const QString& key : keys) {
        const int index = qobject->metaObject()->indexOfProperty(key.toUtf8().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = qobject->metaObject()->property(index);
        if (property.hasNotifySignal())
            m_displayNameConnections.append(connect(qobject, property.notifySignal(), this, slot));
    }
}

void PathPaneContainerController::removeObserverForDisplayNameForPane(BaseFunctionPaneController*)
{
    m_displayNameTokens.clear();
    for (const QMetaObject::Connection& c : std::as_const(m_displayNameConnections))
        disconnect(c);
    m_displayNameConnections.clear();
}

void PathPaneContainerController::manualUpdateForDisplayNameChange()
{
    if (auto* path = dynamic_cast<PathControlInterface*>(m_pathControl.data()))
        path->update();
    Q_EMIT displayNameDidChange();
}

// Windows

PathPaneContainerWindow::PathPaneContainerWindow(QWidget* parent)
    : QMainWindow(parent),
      m_closeCurrentPaneAction(new QAction(
          StringTables::localizedString(QStringLiteral("_PathPaneContainerWindow_ClosePane"), QStringLiteral("Localizable")), this))
{
    m_closeCurrentPaneAction->setObjectName(QStringLiteral("closeCurrentPaneAction"));
    // Ctrl+W closes the window; with Shift it closes the pane on top, as the path bar's close button does.
    m_closeCurrentPaneAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    m_closeCurrentPaneAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_closeCurrentPaneAction, &QAction::triggered, this, [this] { closeCurrentPane(); });
    // On the window itself, so that pane windows without a menu bar have the shortcut too.
    addAction(m_closeCurrentPaneAction);
    updateCloseCurrentPaneAction();
}

PathPaneContainerWindow::~PathPaneContainerWindow() = default;

void PathPaneContainerWindow::setPathPaneContainerController(PathPaneContainerController* controller)
{
    if (m_rebuildConnection)
        disconnect(m_rebuildConnection);
    m_pathPaneContainerController = controller;
    if (controller)
        m_rebuildConnection = connect(controller, &PathPaneContainerController::willRebuildPanes, this,
                                      [this] { updateCloseCurrentPaneAction(); });
    updateCloseCurrentPaneAction();
}

void PathPaneContainerWindow::updateCloseCurrentPaneAction()
{
    // The root of a path is never closed.
    const std::shared_ptr<FunctionPaneDescriptionsContainer> container =
        m_pathPaneContainerController ? m_pathPaneContainerController->functionPaneDescriptionContainer() : nullptr;
    m_closeCurrentPaneAction->setEnabled(container && container->functionPaneDescriptions().size() > 1);
}

void PathPaneContainerWindow::closeCurrentPane()
{
    if (m_pathPaneContainerController)
        m_pathPaneContainerController->removeLastFunctionPane();
}

QWidget* PathPaneContainerWindow::objectForPrinting() const
{
    BaseFunctionPaneController* pane =
        m_pathPaneContainerController ? m_pathPaneContainerController->currentPaneController() : nullptr;
    return pane ? pane->objectForPrinting() : nullptr;
}

int PathPaneContainerWindow::horizontalPagination() const
{
    BaseFunctionPaneController* pane =
        m_pathPaneContainerController ? m_pathPaneContainerController->currentPaneController() : nullptr;
    return pane ? pane->horizontalPagination() : 0;
}

int PathPaneContainerWindow::verticalPagination() const
{
    BaseFunctionPaneController* pane =
        m_pathPaneContainerController ? m_pathPaneContainerController->currentPaneController() : nullptr;
    return pane ? pane->verticalPagination() : 0;
}

PathPaneDeferedWindowController::PathPaneDeferedWindowController(const FunctionPaneDescriptionPtr& description,
                                                                 PathPaneDocumentInterface* andDocument)
{
    m_window = new PathPaneContainerWindow;
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* central = new QWidget;
    m_window->setCentralWidget(central);
    m_window->resize(900, 650);
    m_controller = std::make_unique<PathPaneContainerController>();
    m_controller->addAsSubViewToContainerView(central);
    m_window->setPathPaneContainerController(m_controller.get());
    setDocument(andDocument);
    m_controller->setFunctionPaneDescriptionContainer(
        FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(description));
    if (PathPaneBackgroundView* background = m_controller->pathPaneBackgroundView())
        background->setShadowMode(2);
    synchronizeWindowTitleWithDocumentName();
}

PathPaneDeferedWindowController::~PathPaneDeferedWindowController()
{
    // The pane goes before the window that shows it.
    m_controller.reset();
    delete m_window.data();
}

void PathPaneDeferedWindowController::setDocument(PathPaneDocumentInterface* document)
{
    m_document = document;
    if (m_controller)
        m_controller->setDocument(document);
}

QString PathPaneDeferedWindowController::windowTitleForDocumentDisplayName(const QString& documentName) const
{
    const std::shared_ptr<FunctionPaneDescriptionsContainer>& container =
        m_controller ? m_controller->functionPaneDescriptionContainer() : nullptr;
    if (!container || container->functionPaneDescriptions().isEmpty())
        return documentName;
    const FunctionPaneDescriptionPtr root = container->functionPaneDescriptions().first();
    return QStringLiteral("%1 - %2").arg(FunctionPaneClass::displayName(root->functionPaneClassForDescription(), root.get()),
                                         documentName);
}

void PathPaneDeferedWindowController::synchronizeWindowTitleWithDocumentName()
{
    if (m_window)
        m_window->setWindowTitle(
            DisplayText::shown(windowTitleForDocumentDisplayName(m_document ? m_document->displayName() : QString())));
}
