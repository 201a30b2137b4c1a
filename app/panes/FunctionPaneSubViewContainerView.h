#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BaseFunctionPaneContainerSubViewController;
class QMouseEvent;
class QPainterPath;
class QTimer;

// A transparent child above a view's other children, for drawings that must lie over them (the drop
// highlight, the keyboard-navigation overlay). Mouse events pass through it.
class OverlayView : public QWidget
{
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter*)>;
    OverlayView(QWidget* parent, Painter painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter m_painter;
};

// The frame around one sub-view of a pane: its tab or header bar with title, badge and close button,
// the content background and, in the tabbed look, a drop shadow. The user brings a stacked sub-view
// to the front, closes it, and moves it by its top bar to split another area (or, with Shift, to join
// another stack as a tab). Outside drags that the sub-view accepts are dropped here.
//
// The rectangle operations answer y-up rectangles in the frame's own coordinates (origin lower left),
// as the drawing rules are written; toWidgetRect converts one to the widget's y-down coordinates.
class FunctionPaneSubViewContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit FunctionPaneSubViewContainerView(const QRectF& frame, QWidget* parent = nullptr);
    ~FunctionPaneSubViewContainerView() override;

    [[nodiscard]] BaseFunctionPaneContainerSubViewController* controller() const { return m_controller.data(); }
    void setController(BaseFunctionPaneContainerSubViewController* controller);
    [[nodiscard]] bool isMoving() const { return m_isMoving; }
    [[nodiscard]] bool isTabbed() const;
    [[nodiscard]] bool mouseInTopBar() const { return m_mouseInTopBar; }

    [[nodiscard]] QRectF rectForTopBarWithStyle(int style) const;
    [[nodiscard]] QRectF clickableRectForTopBarWithStyle(int style) const;
    [[nodiscard]] QRectF rectForCloseButtonWithStyle(int style) const;
    [[nodiscard]] QRectF rectForContentWithStyle(int style) const;
    [[nodiscard]] QRectF rectForResizeWithStyle(int style) const;
    [[nodiscard]] QRectF rectForBottomBarWithStyle(int style) const;
    [[nodiscard]] QRectF trackingRectForTopBar() const;
    [[nodiscard]] QRectF toWidgetRect(const QRectF& yUp) const;
    [[nodiscard]] QPointF toYUp(const QPointF& widgetPoint) const;

    // A press: a plain one from the window (isRedirect false) or one that a stacked sibling handed on.
    void mouseDown(QMouseEvent* event, bool isRedirect);
    // One step of a move: from a drag event, or with none (a Shift change) at the frame's centre.
    void mouseDragged(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);

    [[nodiscard]] QString formattedDisplayNumberString() const;
    void drawBackgroundInRect(QPainter* painter, const QRectF& widgetRect);
    [[nodiscard]] QPainterPath topBarPathForTabbedMode() const;
    void startDropAnimation();
    void stopDropAnimation();
    void dropAnimationTimerFired();
    [[nodiscard]] bool isDropAnimationRunning() const { return m_dropAnimationTimer != nullptr; }
    [[nodiscard]] float dropAnimationLinePhase() const { return m_dropAnimationLinePhase; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    // While a move runs: Shift pressed or released wherever the keyboard is.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void shiftChanged(bool held);
    [[nodiscard]] int paneStyle() const;
    [[nodiscard]] bool isFrontmost() const;
    [[nodiscard]] bool classCanClose() const;
    [[nodiscard]] bool classCanBeMoved() const;
    [[nodiscard]] bool paneShowsSubViewsPopUp() const;
    [[nodiscard]] bool windowIsMain() const;
    [[nodiscard]] QColor baseColor() const;
    void setMouseInTopBar(bool inside);
    void drawTabbedLook(QPainter* painter);
    void drawCondensedLook(QPainter* painter);
    void drawTitleBadgeAndCloseButton(QPainter* painter, QRectF textArea, double badgeOffset, double shrinkMargin);
    void drawDropHighlight(QPainter* painter);

    QPointer<BaseFunctionPaneContainerSubViewController> m_controller;
    bool m_mouseInTopBar = false;
    bool m_isMoving = false;
    std::optional<bool> m_shiftFromKey; // the Shift state a key event just told
    bool m_mouseDownInTopBar = false;
    std::unique_ptr<QTimer> m_dropAnimationTimer;
    float m_dropAnimationLinePhase = 0;
    QPointer<OverlayView> m_dropOverlay;
    // The blurred shadow of the tabbed look, kept while size and shape stay the same.
    QImage m_shadowCache;
    QString m_shadowCacheKey;
};
