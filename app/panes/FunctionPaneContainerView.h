#pragma once

#include "panes/BaseFunctionPaneController.h"
#include "panes/ContentViewHooks.h"
#include "panes/MyImagePopUpButton.h"
#include "panes/FunctionPaneLayoutGrid.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>

class BaseFunctionPaneContainerSubViewController;
class BaseFunctionPaneController;
class ButtonBar;
class MyImagePopUpButton;
class OverlayView;
class QAction;
class QMenu;

// The view in which a pane shows its sub-views: made by class name from the pane's setting
// "openFunctionPaneNames", placed in the layout grid by their saved paths, rearranged by dragging
// dividers, opened and closed from a pop-up in the window's bottom bar, and walked by keyboard (Ctrl
// and Alt held: Tab steps, digits press bar buttons; Ctrl+digit brings a sub-view to the front; F6
// moves the keyboard to the next sub-view).
//
// Like the grid it works in y-down coordinates. It owns its sub-view controllers (as QObject children).
class FunctionPaneContainerView : public QWidget, public ContentViewHooks
{
    Q_OBJECT
public:
    explicit FunctionPaneContainerView(const QRectF& frame = QRectF(0, 0, 300, 300), QWidget* parent = nullptr);
    ~FunctionPaneContainerView() override;

    [[nodiscard]] BaseFunctionPaneController* functionPaneController() const { return m_functionPaneController.data(); }
    void setFunctionPaneController(BaseFunctionPaneController* pane) { m_functionPaneController = pane; }
    [[nodiscard]] int functionPaneContainerViewStyle() const;
    [[nodiscard]] const FunctionPaneLayoutGridNodePtr& layoutGridRootNode() const { return m_rootNode; }
    [[nodiscard]] QList<BaseFunctionPaneContainerSubViewController*> subViewControllers() const;

    void contentViewWillBeRemovedFromSuperView() override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    bool handleEvent(QEvent* event) override;
    void buildAvailableSubViewsPopUp();
    [[nodiscard]] MyImagePopUpButton* availableSubViewsPopUp() const { return m_availableSubViewsPopUp.data(); }
    [[nodiscard]] QMenu* availableSubViewsMenu() const { return m_menu.data(); }
    void panesMenuChanged(QAction* item);

    [[nodiscard]] BaseFunctionPaneContainerSubViewController* functionPaneSubViewControllerWithName(const QString& name) const;
    [[nodiscard]] bool isFunctionPaneWithNameOpen(const QString& name) const;
    void openFunctionPaneWithName(const QString& name, bool allowEmptySplitViews);
    void closeFunctionPaneWithName(const QString& name);
    BaseFunctionPaneContainerSubViewController* addFunctionPaneWithName(const QString& name, bool allowEmptySplitViews,
                                                                        bool updateRootNodeAndSortViewOrder);
    void rebuildSubViewsFromDefaults();
    void resetFunctionPanes();
    void collapseEmptySplitsForNode(const FunctionPaneLayoutGridNodePtr& node);
    void updateSubViewControllersOrder();
    void updateRootNodeFrame();
    void exchangeLayoutGridNode(const FunctionPaneLayoutGridBaseNode* oldNode, const FunctionPaneLayoutGridNodePtr& newNode);
    void buildKeyViews();
    void saveLayoutGridPaths();
    [[nodiscard]] BaseFunctionPaneContainerSubViewController* subViewControllerForView(QObject* object) const;
    void makeControllerFirstResponder();
    [[nodiscard]] BaseFunctionPaneContainerSubViewController* focusedController() const { return m_focusedController.data(); }
    [[nodiscard]] QRectF currentFocusedControllerRect() const { return m_currentFocusedControllerRect; }

Q_SIGNALS:
    // After every layout pass ("RootNodeFrameDidUpdate" is posted too).
    void rootNodeFrameDidUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closes the key loop: Tab from the last sub-view's last key view goes back to the first one.
    bool focusNextPrevChild(bool next) override;

private:
    [[nodiscard]] QStringList openFunctionPaneNames() const;
    void setOpenFunctionPaneNames(const QStringList& names);
    [[nodiscard]] QStringList availableFunctionPaneNames() const;
    [[nodiscard]] QWidget* observedFrameView() const;
    void endController(BaseFunctionPaneContainerSubViewController* controller);
    void focusController(BaseFunctionPaneContainerSubViewController* controller);
    void endFocus();
    void drawNavigationOverlay(QPainter* painter);
    void updateOverlay();

    QPointer<BaseFunctionPaneController> m_functionPaneController;
    QList<QPointer<BaseFunctionPaneContainerSubViewController>> m_subViewControllers;
    QPointer<MyImagePopUpButton> m_availableSubViewsPopUp;
    QPointer<QMenu> m_menu;
    FunctionPaneLayoutGridNodePtr m_rootNode;
    std::weak_ptr<FunctionPaneLayoutGridBaseNode> m_splitterDragNode;
    bool m_inLayoutPass = false;
    QPointer<BaseFunctionPaneContainerSubViewController> m_focusedController;
    QRectF m_currentFocusedControllerRect;
    QPointer<OverlayView> m_navigationOverlay;
    QPointer<QWidget> m_observedFrameView;
    bool m_didBuild = false;
    QPointer<QWidget> m_loopFirstKeyView;
    QPointer<QWidget> m_loopLastKeyView;
};
