#include "panes/FunctionPaneContainerView.h"

#include "panes/PendingEdits.h"

#include "panes/AppImages.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/ButtonBar.h"
#include "panes/FunctionPaneSubViewContainerView.h"
#include "panes/MyImagePopUpButton.h"

#include "VTGeometryHelper.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"), QStringLiteral("Genorra"));
}

bool isEmptyLeaf(const FunctionPaneLayoutGridNodePtr& node)
{
    return node && node->isLeaf() && static_cast<FunctionPaneLayoutGridLeafNode*>(node.get())->count() == 0;
}

QFont systemFont(int size, bool bold)
{
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_Shift
        || key == Qt::Key_AltGr;
}

} // namespace

FunctionPaneContainerView::FunctionPaneContainerView(const QRectF& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame.toRect());
    // The dividers lie on the sub-views' edges, so presses on them reach the sub-views first.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

FunctionPaneContainerView::~FunctionPaneContainerView()
{
    if (m_observedFrameView)
        m_observedFrameView->removeEventFilter(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    m_rootNode.reset();
    for (const auto& c : std::as_const(m_subViewControllers))
        delete c.data();
}

int FunctionPaneContainerView::functionPaneContainerViewStyle() const
{
    return m_functionPaneController ? m_functionPaneController->functionPaneContainerViewStyle() : 0;
}

QList<BaseFunctionPaneContainerSubViewController*> FunctionPaneContainerView::subViewControllers() const
{
    QList<BaseFunctionPaneContainerSubViewController*> list;
    for (const auto& c : m_subViewControllers)
        if (c)
            list.append(c.data());
    return list;
}

QStringList FunctionPaneContainerView::openFunctionPaneNames() const
{
    return m_functionPaneController
        ? m_functionPaneController->valueForKey(QStringLiteral("openFunctionPaneNames")).toStringList()
        : QStringList();
}

void FunctionPaneContainerView::setOpenFunctionPaneNames(const QStringList& names)
{
    if (m_functionPaneController)
        m_functionPaneController->setValue(names, QStringLiteral("openFunctionPaneNames"));
}

QStringList FunctionPaneContainerView::availableFunctionPaneNames() const
{
    return m_functionPaneController
        ? m_functionPaneController->valueForKey(QStringLiteral("availableFunctionPaneNames")).toStringList()
        : QStringList();
}

void FunctionPaneContainerView::contentViewWillBeRemovedFromSuperView()
{
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers()) {
        // What was typed into the pane goes into the database before the pane does.
        PendingEdits::shared().commitAllIn(c->view());
        c->subViewWillBeRemoved();
    }
}

// The open-panes pop-up

void FunctionPaneContainerView::populateBottomButtonBar(ButtonBar* bar)
{
    if (!bar || !m_functionPaneController || !m_functionPaneController->showAvailableSubViewsPopUpButtonIfAvailable()) {
        m_availableSubViewsPopUp = nullptr;
        return;
    }
    auto* popUp = new MyImagePopUpButton(QRect(0, 0, 40, 32), AppImages::iconNamed(QStringLiteral("OpenPanesButton.png")));
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    popUp->setMenuFont(font);
    popUp->setToolTip(localized("_FunctionPaneContainerView_AvailableSubViewsToolTip"));
    popUp->setAccessibleName(popUp->toolTip());
    bar->addView(popUp, true, true);
    m_availableSubViewsPopUp = popUp;
    buildAvailableSubViewsPopUp();
}

void FunctionPaneContainerView::buildAvailableSubViewsPopUp()
{
    if (!m_availableSubViewsPopUp)
        return;
    // The old menu may be the one that is open right now.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    QMenu* menu = m_menu.data();
    menu->setFont(m_availableSubViewsPopUp->menuFont());
    menu->addAction(localized("_FunctionPaneContainerView_AvailablePanesPopUpMenuHeadline"))->setEnabled(false);
    menu->addSeparator();
    const QStringList available = availableFunctionPaneNames();
    const QStringList open = openFunctionPaneNames();
    int k = 0;
    for (int i = 0; i < available.size(); ++i) {
        const SubViewClass* c = SubViewClass::classNamed(available[i]);
        if (!c) {
            menu->addAction(QStringLiteral("PANE CLASS NOT FOUND"))->setEnabled(false);
            continue;
        }
        QAction* item = menu->addAction(QStringLiteral("    ") + (c->subViewDisplayName ? c->subViewDisplayName() : QString()));
        item->setData(i);
        item->setCheckable(true);
        item->setChecked(open.contains(available[i]));
        if (c->canClose && c->canClose())
            connect(item, &QAction::triggered, this, [this, item] { panesMenuChanged(item); });
        else
            item->setEnabled(false);
        if (c->assignShortcutToBringToFront && c->assignShortcutToBringToFront()) {
            ++k;
            if (k < 11) {
                item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + (k == 10 ? 0 : k))));
                // Shown in the menu; the keys themselves are handled by handleEvent.
                item->setShortcutContext(Qt::WidgetShortcut);
            }
        }
    }
    menu->addSeparator();
    QAction* reset = menu->addAction(localized("_FunctionPaneContainerView_AvailablePanesPopUpMenuReset"));
    connect(reset, &QAction::triggered, this, &FunctionPaneContainerView::resetFunctionPanes);
    m_availableSubViewsPopUp->setMenu(menu);
}

void FunctionPaneContainerView::panesMenuChanged(QAction* item)
{
    if (!item)
        return;
    const QString name = availableFunctionPaneNames().value(item->data().toInt());
    if (name.isEmpty())
        return;
    if (isFunctionPaneWithNameOpen(name))
        closeFunctionPaneWithName(name);
    else
        openFunctionPaneWithName(name, false);
}

// Opening and closing

BaseFunctionPaneContainerSubViewController* FunctionPaneContainerView::functionPaneSubViewControllerWithName(const QString& name) const
{
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers())
        if (c->className() == name)
            return c;
    return nullptr;
}

bool FunctionPaneContainerView::isFunctionPaneWithNameOpen(const QString& name) const
{
    return openFunctionPaneNames().contains(name);
}

void FunctionPaneContainerView::openFunctionPaneWithName(const QString& name, bool allowEmptySplitViews)
{
    QStringList names = openFunctionPaneNames();
    if (names.contains(name)) {
        qWarning().noquote() << QStringLiteral("Trying to open pane which is already open: %1").arg(name);
        return;
    }
    names.append(name);
    setOpenFunctionPaneNames(names);
    addFunctionPaneWithName(name, allowEmptySplitViews, true);
    if (m_rootNode)
        m_rootNode->updateFrontmostController();
    update();
    buildAvailableSubViewsPopUp();
}

void FunctionPaneContainerView::closeFunctionPaneWithName(const QString& name)
{
    QStringList names = openFunctionPaneNames();
    if (!names.contains(name)) {
        qWarning().noquote() << QStringLiteral("Trying to close pane which is not open: %1").arg(name);
        return;
    }
    names.removeOne(name);
    BaseFunctionPaneContainerSubViewController* controller = nullptr;
    FunctionPaneLayoutGridLeafNode* leaf =
        m_rootNode ? m_rootNode->findLeafNodeWithSubViewControllerNamed(name, &controller) : nullptr;
    if (controller) {
        PendingEdits::shared().commitAllIn(controller->view());
        controller->subViewWillBeRemoved();
        if (controller->view())
            controller->view()->hide();
    }
    if (leaf && controller) {
        FunctionPaneLayoutGridSplitNode* host = leaf->hostNode();
        leaf->removeSubViewController(controller);
        if (leaf->count() == 0 && host)
            host->collapseByDroppingNode(leaf);
    }
    if (controller)
        endController(controller);
    setOpenFunctionPaneNames(names);
    updateRootNodeFrame();
    update();
    buildAvailableSubViewsPopUp();
}

BaseFunctionPaneContainerSubViewController* FunctionPaneContainerView::addFunctionPaneWithName(const QString& name,
                                                                                             bool allowEmptySplitViews,
                                                                                             bool updateRootNodeAndSortViewOrder)
{
    const SubViewClass* c = SubViewClass::classNamed(name);
    if (!c || !c->create)
        return nullptr;
    std::unique_ptr<BaseFunctionPaneContainerSubViewController> made = c->create(this);
    if (!made)
        return nullptr;
    BaseFunctionPaneContainerSubViewController* controller = made.release();
    controller->setParent(this);
    m_subViewControllers.append(controller);
    if (!m_rootNode) {
        m_rootNode = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, this);
        m_rootNode->setHostContainerView();
    }
    const QString path = controller->valueForKey(QStringLiteral("layoutGridPath")).toString();
    if (!FunctionPaneLayoutGridPath::placeSubViewController(m_rootNode, path, controller, allowEmptySplitViews)) {
        if (FunctionPaneLayoutGridLeafNode* largest = m_rootNode->findLargestLeafNode()) {
            if (largest->count() > 0) {
                auto leaf = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, this);
                const QRectF r = largest->rect();
                largest->splitNodeWithNewNode(leaf, false, r.width() > r.height());
                leaf->addSubViewController(controller);
            } else {
                largest->addSubViewController(controller);
            }
        }
    }
    if (FunctionPaneSubViewContainerView* frame = controller->view()) {
        frame->setParent(this);
        frame->show();
    }
    if (m_navigationOverlay)
        m_navigationOverlay->raise();
    controller->subViewDidAddToContainerView();
    if (updateRootNodeAndSortViewOrder) {
        updateRootNodeFrame();
        updateSubViewControllersOrder();
    }
    return controller;
}

void FunctionPaneContainerView::endController(BaseFunctionPaneContainerSubViewController* controller)
{
    m_subViewControllers.removeAll(QPointer<BaseFunctionPaneContainerSubViewController>(controller));
    if (m_focusedController == controller)
        endFocus();
    if (controller->view())
        controller->view()->hide();
    // A frame view may be ending its controller from inside its own mouse handling.
    controller->deleteLater();
}

void FunctionPaneContainerView::rebuildSubViewsFromDefaults()
{
    const QList<BaseFunctionPaneContainerSubViewController*> old = subViewControllers();
    for (BaseFunctionPaneContainerSubViewController* c : old) {
        PendingEdits::shared().commitAllIn(c->view());
        c->subViewWillBeRemoved();
    }
    for (BaseFunctionPaneContainerSubViewController* c : old)
        endController(c);
    m_subViewControllers.clear();
    m_splitterDragNode.reset();
    m_rootNode = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, this);
    m_rootNode->setHostContainerView();
    for (const QString& name : openFunctionPaneNames())
        addFunctionPaneWithName(name, true, false);
    collapseEmptySplitsForNode(m_rootNode);
    updateRootNodeFrame();
    updateSubViewControllersOrder();
    m_rootNode->updateFrontmostController();
    buildAvailableSubViewsPopUp();
    const QList<BaseFunctionPaneContainerSubViewController*> now = subViewControllers();
    if (!now.isEmpty() && now.first()->firstKeyView())
        now.first()->firstKeyView()->setFocus(Qt::OtherFocusReason);
    if (m_functionPaneController)
        m_functionPaneController->didRebuildFunctionPanes();
}

void FunctionPaneContainerView::resetFunctionPanes()
{
    if (m_functionPaneController) {
        const QString key = QStringLiteral("openFunctionPaneNames");
        QVariant names = m_functionPaneController->classDefaultValueForKey(key);
        if (!names.isValid())
            names = m_functionPaneController->defaultValueForKey(key);
        m_functionPaneController->setValue(names, key);
    }
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers())
        c->resetLayoutGridPath();
    rebuildSubViewsFromDefaults();
    update();
}

void FunctionPaneContainerView::collapseEmptySplitsForNode(const FunctionPaneLayoutGridNodePtr& node)
{
    if (!node || node->isLeaf())
        return;
    auto* split = static_cast<FunctionPaneLayoutGridSplitNode*>(node.get());
    const FunctionPaneLayoutGridNodePtr first = split->firstSubNode();
    const FunctionPaneLayoutGridNodePtr second = split->secondSubNode();
    if (isEmptyLeaf(first) && isEmptyLeaf(second)) {
        if (FunctionPaneLayoutGridSplitNode* host = split->hostNode())
            host->collapseByDroppingNode(split);
        return;
    }
    if (isEmptyLeaf(second)) {
        split->collapseByDroppingNode(second.get());
        return;
    }
    if (isEmptyLeaf(first)) {
        split->collapseByDroppingNode(first.get());
        return;
    }
    collapseEmptySplitsForNode(first);
    collapseEmptySplitsForNode(second);
}

void FunctionPaneContainerView::updateSubViewControllersOrder()
{
    QList<BaseFunctionPaneContainerSubViewController*> list = subViewControllers();
    std::stable_sort(list.begin(), list.end(),
                     [](const BaseFunctionPaneContainerSubViewController* a, const BaseFunctionPaneContainerSubViewController* b) {
                         return a->compareViewOrdering(b) < 0;
                     });
    m_subViewControllers.clear();
    for (BaseFunctionPaneContainerSubViewController* c : list)
        m_subViewControllers.append(c);
}

void FunctionPaneContainerView::updateRootNodeFrame()
{
    if (!m_rootNode || !parentWidget() || m_inLayoutPass)
        return;
    m_inLayoutPass = true;
    const int style = functionPaneContainerViewStyle();
    QSizeF visible = parentWidget()->size();
    if (auto* scroll = qobject_cast<QScrollArea*>(parentWidget()->parentWidget()); scroll && scroll->widget() == this)
        visible = scroll->size();
    const double W = visible.width(), H = visible.height();
    const double m = style == 1 ? 0 : 6;
    QRectF r = m_rootNode->updateFrameWithRect(QRectF(m, m, W - 2 * m, H - 2 * m));
    if (m > 0)
        r = QRectF(r.x() - m, r.y() - m, r.width() + 2 * m - 2, r.height() + 2 * m - 2);
    if (r.width() > W)
        r.setHeight(r.height() - 11);
    if (r.height() > H)
        r.setWidth(r.width() - 11);
    setGeometry(VTGeometryHelper::roundRect(r).toRect());
    buildKeyViews();
    m_inLayoutPass = false;
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("RootNodeFrameDidUpdate"), m_rootNode.get());
    Q_EMIT rootNodeFrameDidUpdate();
}

void FunctionPaneContainerView::exchangeLayoutGridNode(const FunctionPaneLayoutGridBaseNode* oldNode,
                                                       const FunctionPaneLayoutGridNodePtr& newNode)
{
    if (m_rootNode.get() != oldNode || !newNode)
        return;
    const FunctionPaneLayoutGridNodePtr keep = m_rootNode;
    m_rootNode = newNode;
    m_rootNode->setHostContainerView();
}

void FunctionPaneContainerView::buildKeyViews()
{
    QWidget* first = nullptr;
    QWidget* previous = nullptr;
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers()) {
        if (!first)
            first = c->firstKeyView();
        if (previous && c->firstKeyView() && previous->window() == c->firstKeyView()->window())
            QWidget::setTabOrder(previous, c->firstKeyView());
        if (c->lastKeyView())
            previous = c->lastKeyView();
    }
    // Qt's focus chain runs through the whole window; the way back round is taken in focusNextPrevChild.
    m_loopFirstKeyView = first;
    m_loopLastKeyView = previous;
}

bool FunctionPaneContainerView::focusNextPrevChild(bool next)
{
    // A key view that hands its focus on (a spin box to its field) holds it all the same.
    const auto holds = [](QWidget* keyView, QWidget* focus) {
        return keyView && focus && (focus == keyView || keyView->focusProxy() == focus || focus->focusProxy() == keyView);
    };
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = nullptr;
    if (next && holds(m_loopLastKeyView, focus))
        target = m_loopFirstKeyView;
    else if (!next && holds(m_loopFirstKeyView, focus))
        target = m_loopLastKeyView;
    if (target && target != focus && target->isVisible() && target->isEnabled() && (target->focusPolicy() & Qt::TabFocus)) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void FunctionPaneContainerView::saveLayoutGridPaths()
{
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers())
        c->saveLayoutGridPath();
}

BaseFunctionPaneContainerSubViewController* FunctionPaneContainerView::subViewControllerForView(QObject* object) const
{
    for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget())
        if (auto* frame = qobject_cast<FunctionPaneSubViewContainerView*>(w))
            return frame->controller();
    return nullptr;
}

void FunctionPaneContainerView::makeControllerFirstResponder()
{
    if (m_focusedController && m_focusedController->firstKeyView()
        && m_focusedController->firstKeyView()->focusPolicy() != Qt::NoFocus)
        m_focusedController->firstKeyView()->setFocus(Qt::ShortcutFocusReason);
}

// Dividers

void FunctionPaneContainerView::mousePressEvent(QMouseEvent* event)
{
    if (!m_rootNode) {
        QWidget::mousePressEvent(event);
        return;
    }
    FunctionPaneLayoutGridSplitNode* split = m_rootNode->findSplitNodeClickedAtSplitterAtPoint(event->position());
    m_splitterDragNode = split ? split->shared_from_this() : FunctionPaneLayoutGridNodePtr();
    event->accept();
}

void FunctionPaneContainerView::mouseMoveEvent(QMouseEvent* event)
{
    if (const FunctionPaneLayoutGridNodePtr node = m_splitterDragNode.lock())
        static_cast<FunctionPaneLayoutGridSplitNode*>(node.get())->dragSplitterToPoint(event->position());
    QWidget::mouseMoveEvent(event);
}

void FunctionPaneContainerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (mouseGrabber() == this)
        releaseMouse();
    m_splitterDragNode.reset();
    updateRootNodeFrame();
    saveLayoutGridPaths();
    QWidget::mouseReleaseEvent(event);
}

// Keyboard navigation

void FunctionPaneContainerView::focusController(BaseFunctionPaneContainerSubViewController* controller)
{
    m_focusedController = controller;
    m_currentFocusedControllerRect = controller && controller->view() ? QRectF(controller->view()->geometry()) : QRectF();
    updateOverlay();
}

void FunctionPaneContainerView::endFocus()
{
    m_focusedController = nullptr;
    updateOverlay();
}

void FunctionPaneContainerView::updateOverlay()
{
    if (!m_navigationOverlay)
        m_navigationOverlay = new OverlayView(this, [this](QPainter* p) { drawNavigationOverlay(p); });
    m_navigationOverlay->setGeometry(rect());
    m_navigationOverlay->setVisible(m_focusedController != nullptr);
    m_navigationOverlay->raise();
    m_navigationOverlay->update();
    update();
}

bool FunctionPaneContainerView::handleEvent(QEvent* event)
{
    if (!event || UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("keyboardPaneNavigationEnabled")) == 0)
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QList<BaseFunctionPaneContainerSubViewController*> list = subViewControllers();

    if (isModifierKey(key->key())) {
        Qt::KeyboardModifiers mods = key->modifiers();
        const Qt::KeyboardModifier changed = key->key() == Qt::Key_Control ? Qt::ControlModifier
            : key->key() == Qt::Key_Alt                                     ? Qt::AltModifier
            : key->key() == Qt::Key_Shift                                   ? Qt::ShiftModifier
                                                                            : Qt::MetaModifier;
        if (event->type() == QEvent::KeyPress)
            mods |= changed;
        else
            mods &= ~changed;
        if ((mods & Qt::ControlModifier) && (mods & Qt::AltModifier)) {
            BaseFunctionPaneContainerSubViewController* c = subViewControllerForView(QApplication::focusWidget());
            if (!c || !list.contains(c))
                c = list.value(0);
            if (!c)
                return false;
            focusController(c);
            return true;
        }
        if (m_focusedController) {
            makeControllerFirstResponder();
            endFocus();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;

    const Qt::KeyboardModifiers mods = key->modifiers();
    if (key->key() == Qt::Key_F6 && !list.isEmpty()) {
        // The Linux way to move between parts: the keyboard goes straight to the next one.
        BaseFunctionPaneContainerSubViewController* current = subViewControllerForView(QApplication::focusWidget());
        const qsizetype i = list.indexOf(current);
        BaseFunctionPaneContainerSubViewController* next = list.value((i + 1) % list.size());
        if (FunctionPaneLayoutGridLeafNode* leaf = next->layoutGridLeafNode())
            leaf->makeFrontmostController(next);
        if (next->firstKeyView())
            next->firstKeyView()->setFocus(Qt::TabFocusReason);
        return true;
    }
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (mods & Qt::ControlModifier)
        && (mods & Qt::AltModifier)) {
        if (list.isEmpty())
            return false;
        const qsizetype i = m_focusedController ? list.indexOf(m_focusedController.data()) : -1;
        BaseFunctionPaneContainerSubViewController* next = list.value((i + 1) % list.size());
        if (FunctionPaneLayoutGridLeafNode* leaf = next->layoutGridLeafNode(); leaf && leaf->count() > 1)
            leaf->makeFrontmostController(next);
        focusController(next);
        return true;
    }
    if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9 && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        const int digit = key->key() - Qt::Key_0;
        const int target = digit == 0 ? 9 : digit - 1;
        int counted = 0;
        QString chosen;
        for (const QString& name : availableFunctionPaneNames()) {
            const SubViewClass* c = SubViewClass::classNamed(name);
            if (!c || !c->assignShortcutToBringToFront || !c->assignShortcutToBringToFront())
                continue;
            if (counted++ == target) {
                chosen = name;
                break;
            }
        }
        if (chosen.isEmpty())
            return false;
        BaseFunctionPaneContainerSubViewController* c = functionPaneSubViewControllerWithName(chosen);
        if (!c) {
            openFunctionPaneWithName(chosen, false);
            c = functionPaneSubViewControllerWithName(chosen);
        }
        if (c)
            if (FunctionPaneLayoutGridLeafNode* leaf = c->layoutGridLeafNode())
                leaf->makeFrontmostController(c);
        return true;
    }
    if (m_focusedController && m_focusedController->handleEvent(event)) {
        makeControllerFirstResponder();
        endFocus();
        return true;
    }
    return false;
}

// Drawing

void FunctionPaneContainerView::paintEvent(QPaintEvent* event)
{
    if (!m_rootNode)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_rootNode->drawRect(&painter, event->rect());
}

void FunctionPaneContainerView::drawNavigationOverlay(QPainter* painter)
{
    BaseFunctionPaneContainerSubViewController* c = m_focusedController.data();
    FunctionPaneSubViewContainerView* frame = c ? c->view() : nullptr;
    if (!frame)
        return;
    const int style = functionPaneContainerViewStyle();
    const QRectF T = frame->toWidgetRect(frame->rectForTopBarWithStyle(style)).translated(frame->pos());
    const QRectF B = frame->toWidgetRect(frame->rectForBottomBarWithStyle(style)).translated(frame->pos());
    const QRectF F = QRectF(frame->geometry()).adjusted(4, 4, -4, -4);
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.6f);
    painter->fillRect(T, shade);
    painter->fillRect(QRectF(F.x(), F.y() + T.height(), F.width(), F.height() - T.height()), shade);

    auto drawShadowedText = [painter](const QRectF& r, int flags, const QString& text) {
        painter->setPen(Qt::black);
        painter->drawText(r.translated(1, 1), flags, text);
        painter->setPen(Qt::white);
        painter->drawText(r, flags, text);
    };
    const QRectF cr = m_currentFocusedControllerRect;
    painter->setFont(systemFont(12, true));
    drawShadowedText(QRectF(cr.x() + 10, cr.y() + 30, cr.width() - 20, 80), Qt::AlignHCenter | Qt::TextWordWrap,
                     localized("_FunctionPaneContainerView_TabToNextViewString"));

    int n = 1;
    if (ButtonBar* bar = c->bottomButtonBar()) {
        if (QWidget* container = bar->currentViewContainerView()) {
            const QFont font = systemFont(14, true);
            painter->setFont(font);
            const QFontMetricsF metrics(font);
            for (QObject* child : container->children()) {
                auto* button = qobject_cast<QAbstractButton*>(child);
                if (!button || !button->isEnabled())
                    continue;
                const QString number = QString::number(n);
                const QRectF g = button->geometry();
                const double tw = metrics.horizontalAdvance(number);
                drawShadowedText(QRectF(B.x() + g.x() + g.width() / 2 - tw / 2, B.y() + g.y(), tw + 2, metrics.height()),
                                 Qt::AlignLeft, number);
                ++n;
            }
        }
    }
    if (n > 1) {
        const QFont font = systemFont(10, false);
        painter->setFont(font);
        const QString info = localized("_FunctionPaneContainerView_BottomBarShortcutsInformativeString");
        const double tw = QFontMetricsF(font).horizontalAdvance(info);
        drawShadowedText(QRectF(B.x() + B.width() / 2 - tw / 2, B.y() - 14, tw + 2, 14), Qt::AlignLeft, info);
    }
}

// First build and frame changes

QWidget* FunctionPaneContainerView::observedFrameView() const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return nullptr;
    if (auto* scroll = qobject_cast<QScrollArea*>(parent->parentWidget()); scroll && scroll->widget() == this)
        return scroll;
    // Without a scroll view the grid follows the superview's size.
    return parent;
}

void FunctionPaneContainerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_didBuild || !parentWidget() || !subViewControllers().isEmpty())
        return;
    m_didBuild = true;
    rebuildSubViewsFromDefaults();
    m_observedFrameView = observedFrameView();
    if (m_observedFrameView)
        m_observedFrameView->installEventFilter(this);
}

bool FunctionPaneContainerView::eventFilter(QObject* watched, QEvent* event)
{
    // After the resize has been handled (a layout of the superview may still place this view).
    if (watched == m_observedFrameView && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &FunctionPaneContainerView::updateRootNodeFrame, Qt::QueuedConnection);
    if (event->type() == QEvent::MouseButtonPress && watched != this && m_rootNode) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (widget && mouse->button() == Qt::LeftButton && isAncestorOf(widget)) {
            const QPointF point = mapFromGlobal(mouse->globalPosition());
            if (FunctionPaneLayoutGridSplitNode* split = m_rootNode->findSplitNodeClickedAtSplitterAtPoint(point)) {
                m_splitterDragNode = split->shared_from_this();
                grabMouse();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
