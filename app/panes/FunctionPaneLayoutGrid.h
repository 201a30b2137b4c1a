#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class BaseFunctionPaneContainerSubViewController;
class FunctionPaneContainerView;
class FunctionPaneLayoutGridLeafNode;
class FunctionPaneLayoutGridSplitNode;
class QMouseEvent;
class QPainter;
class QTimer;

// The layout grid of a pane's sub-views: a binary tree whose splits divide their area at a movable
// divider and whose leaves hold one or more sub-views stacked as tabs. Rectangles are in the pane
// container view's coordinates (origin top left, y downward).
//
// Nodes are shared: a split owns its two parts, the container view owns the root, and whoever
// replaces a node in the tree holds a reference until the exchange is over.
class FunctionPaneLayoutGridBaseNode : public std::enable_shared_from_this<FunctionPaneLayoutGridBaseNode>
{
public:
    FunctionPaneLayoutGridBaseNode(FunctionPaneLayoutGridSplitNode* hostNode, FunctionPaneContainerView* containerView);
    virtual ~FunctionPaneLayoutGridBaseNode();
    FunctionPaneLayoutGridBaseNode(const FunctionPaneLayoutGridBaseNode&) = delete;
    FunctionPaneLayoutGridBaseNode& operator=(const FunctionPaneLayoutGridBaseNode&) = delete;

    // The parent: a split, or for the root the container view (hostIsContainerView), or none while the
    // node is not in a tree.
    [[nodiscard]] FunctionPaneLayoutGridSplitNode* hostNode() const { return m_hostNode; }
    [[nodiscard]] bool hostIsContainerView() const { return m_hostIsContainerView; }
    void setHostNode(FunctionPaneLayoutGridSplitNode* host);
    void setHostContainerView();
    [[nodiscard]] FunctionPaneContainerView* containerView() const { return m_containerView.data(); }

    [[nodiscard]] QRectF rect() const { return m_rect; }
    // The layout pass: stores the rectangle and answers the area the node really takes.
    virtual QRectF updateFrameWithRect(const QRectF& rect);
    [[nodiscard]] virtual QSizeF minimumSize() const;
    [[nodiscard]] virtual QSizeF maximumSize() const;
    virtual void updateFrontmostController() {}

    [[nodiscard]] virtual bool isLeaf() const { return false; }
    [[nodiscard]] virtual FunctionPaneLayoutGridLeafNode* findLargestLeafNode() { return nullptr; }
    [[nodiscard]] virtual FunctionPaneLayoutGridLeafNode*
    findLeafNodeWithSubViewController(const BaseFunctionPaneContainerSubViewController* controller)
    {
        (void)controller;
        return nullptr;
    }
    [[nodiscard]] virtual FunctionPaneLayoutGridLeafNode*
    findLeafNodeWithSubViewControllerNamed(const QString& name,
                                           BaseFunctionPaneContainerSubViewController** subViewController = nullptr)
    {
        (void)name;
        (void)subViewController;
        return nullptr;
    }
    [[nodiscard]] virtual FunctionPaneLayoutGridLeafNode* findNodeAtPoint(const QPointF& point)
    {
        (void)point;
        return nullptr;
    }
    [[nodiscard]] virtual FunctionPaneLayoutGridSplitNode* findSplitNodeClickedAtSplitterAtPoint(const QPointF& point)
    {
        (void)point;
        return nullptr;
    }
    virtual void drawRect(QPainter* painter, const QRectF& dirtyRect)
    {
        (void)painter;
        (void)dirtyRect;
    }

    // The pane's style: 0 tabbed, 1 condensed.
    [[nodiscard]] int style() const;

protected:
    // Puts `node` in this node's place, in its host split or as the container's root.
    void replaceInHostBy(const std::shared_ptr<FunctionPaneLayoutGridBaseNode>& node);
    void setNeedsDisplayInRect(const QRectF& rect) const;

    QRectF m_rect;

private:
    FunctionPaneLayoutGridSplitNode* m_hostNode = nullptr;
    bool m_hostIsContainerView = false;
    QPointer<FunctionPaneContainerView> m_containerView;
};

using FunctionPaneLayoutGridNodePtr = std::shared_ptr<FunctionPaneLayoutGridBaseNode>;

class FunctionPaneLayoutGridLeafNode : public FunctionPaneLayoutGridBaseNode
{
public:
    FunctionPaneLayoutGridLeafNode(FunctionPaneLayoutGridSplitNode* hostNode, FunctionPaneContainerView* containerView);
    ~FunctionPaneLayoutGridLeafNode() override;

    [[nodiscard]] QList<BaseFunctionPaneContainerSubViewController*> subViewControllers() const;
    [[nodiscard]] int count() const;
    [[nodiscard]] BaseFunctionPaneContainerSubViewController* frontmostController() const { return m_frontmostController.data(); }

    void addSubViewController(BaseFunctionPaneContainerSubViewController* controller);
    void removeSubViewController(BaseFunctionPaneContainerSubViewController* controller);
    void removeAllSubViewControllers();
    void reorderSubViewController(BaseFunctionPaneContainerSubViewController* controller, int toIndex);
    void makeFrontmostController(BaseFunctionPaneContainerSubViewController* controller);
    void updateFrontmostController() override;

    [[nodiscard]] bool isPlaceholderForSubViewController() const { return m_isPlaceholderForSubViewController; }
    void setIsPlaceholderForSubViewController(bool placeholder);
    [[nodiscard]] float placeholderLinePhase() const { return m_placeholderLinePhase; }
    // One tick of the placeholder animation (the timer calls it; tests may too).
    void placeholderLinePhaseTimerFired();

    std::shared_ptr<FunctionPaneLayoutGridSplitNode> splitNodeWithNewNode(const FunctionPaneLayoutGridNodePtr& node,
                                                                          bool newNodeIsFirstNode, bool isVertical);
    std::shared_ptr<FunctionPaneLayoutGridSplitNode> splitNodeWithNewNode(const FunctionPaneLayoutGridNodePtr& node,
                                                                          const QPointF& withPoint);
    [[nodiscard]] QString layoutGridPathForController(const BaseFunctionPaneContainerSubViewController* controller) const;
    void redirectMouseDownEvent(QMouseEvent* event,
                                const BaseFunctionPaneContainerSubViewController* toControllersOtherThan);

    QRectF updateFrameWithRect(const QRectF& rect) override;
    [[nodiscard]] QSizeF minimumSize() const override;
    [[nodiscard]] QSizeF maximumSize() const override;
    [[nodiscard]] bool isLeaf() const override { return true; }
    [[nodiscard]] FunctionPaneLayoutGridLeafNode* findLargestLeafNode() override { return this; }
    [[nodiscard]] FunctionPaneLayoutGridLeafNode*
    findLeafNodeWithSubViewController(const BaseFunctionPaneContainerSubViewController* controller) override;
    [[nodiscard]] FunctionPaneLayoutGridLeafNode*
    findLeafNodeWithSubViewControllerNamed(const QString& name,
                                           BaseFunctionPaneContainerSubViewController** subViewController) override;
    [[nodiscard]] FunctionPaneLayoutGridLeafNode* findNodeAtPoint(const QPointF& point) override;
    void drawRect(QPainter* painter, const QRectF& dirtyRect) override;

private:
    void startPlaceholderAnimation();
    void stopPlaceholderAnimation();

    QList<QPointer<BaseFunctionPaneContainerSubViewController>> m_subViewControllers;
    QPointer<BaseFunctionPaneContainerSubViewController> m_frontmostController;
    bool m_isPlaceholderForSubViewController = false;
    float m_placeholderLinePhase = 0;
    std::unique_ptr<QTimer> m_placeholderLinePhaseTimer;
    QElapsedTimer m_placeholderLinePhaseTimerLastFireDate;
};

class FunctionPaneLayoutGridSplitNode : public FunctionPaneLayoutGridBaseNode
{
public:
    FunctionPaneLayoutGridSplitNode(FunctionPaneLayoutGridSplitNode* hostNode, FunctionPaneContainerView* containerView,
                                    bool isVertical);
    ~FunctionPaneLayoutGridSplitNode() override;

    [[nodiscard]] const FunctionPaneLayoutGridNodePtr& firstSubNode() const { return m_firstSubNode; }
    [[nodiscard]] const FunctionPaneLayoutGridNodePtr& secondSubNode() const { return m_secondSubNode; }
    void setFirstSubNode(const FunctionPaneLayoutGridNodePtr& node);
    void setSecondSubNode(const FunctionPaneLayoutGridNodePtr& node);
    [[nodiscard]] bool isVertical() const { return m_isVertical; }
    [[nodiscard]] bool isFixed() const { return m_isFixed; }
    [[nodiscard]] float dividerPosition() const { return m_dividerPosition; }
    void setDividerPosition(float position) { m_dividerPosition = position; }

    bool exchangeLayoutGridNode(const FunctionPaneLayoutGridBaseNode* oldNode, const FunctionPaneLayoutGridNodePtr& withNode);
    void collapseByDroppingNode(const FunctionPaneLayoutGridBaseNode* node);
    [[nodiscard]] QRectF splitterRect() const;
    void dragSplitterToPoint(const QPointF& point);
    [[nodiscard]] QString layoutGridPathForNode(const FunctionPaneLayoutGridBaseNode* node,
                                                const BaseFunctionPaneContainerSubViewController* forController) const;

    QRectF updateFrameWithRect(const QRectF& rect) override;
    [[nodiscard]] QSizeF minimumSize() const override;
    [[nodiscard]] QSizeF maximumSize() const override;
    void updateFrontmostController() override;
    [[nodiscard]] FunctionPaneLayoutGridLeafNode* findLargestLeafNode() override;
    [[nodiscard]] FunctionPaneLayoutGridLeafNode*
    findLeafNodeWithSubViewController(const BaseFunctionPaneContainerSubViewController* controller) override;
    [[nodiscard]] FunctionPaneLayoutGridLeafNode*
    findLeafNodeWithSubViewControllerNamed(const QString& name,
                                           BaseFunctionPaneContainerSubViewController** subViewController) override;
    [[nodiscard]] FunctionPaneLayoutGridLeafNode* findNodeAtPoint(const QPointF& point) override;
    [[nodiscard]] FunctionPaneLayoutGridSplitNode* findSplitNodeClickedAtSplitterAtPoint(const QPointF& point) override;
    void drawRect(QPainter* painter, const QRectF& dirtyRect) override;

private:
    QSizeF combinedSize(bool minimum) const;

    FunctionPaneLayoutGridNodePtr m_firstSubNode;
    FunctionPaneLayoutGridNodePtr m_secondSubNode;
    bool m_isFixed = false;
    float m_dividerPosition = 0.5f;
    bool m_isVertical = false;
};

// Reading and writing the place of a sub-view as text: components joined by "/", each "L" or "R", the
// divider fraction, "V" or "H", and on the last one "F" for the frontmost of a stack.
namespace FunctionPaneLayoutGridPath {
// Follows `path` from the root, creating splits with empty leaves when allowEmpty; adds the controller
// to the leaf the walk ends on. False when the path placed nothing (empty path, or ending on a split).
bool placeSubViewController(const FunctionPaneLayoutGridNodePtr& root, const QString& path,
                            BaseFunctionPaneContainerSubViewController* controller, bool allowEmpty);
} // namespace FunctionPaneLayoutGridPath
