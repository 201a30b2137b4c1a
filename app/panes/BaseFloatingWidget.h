#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FloatingWidgetWindow;
class FloatingWidgetWindowContentView;
#include <QPropertyAnimation>

// Where a floating widget opens relative to a view.
enum FloatingWidgetAlignment {
    FloatingWidgetAlignmentBelowRight = 0, // top-left corner at (-10, -10) of the view
    FloatingWidgetAlignmentAboveLeft = 1,  // bottom-right corner at (25, 25) of the view
    FloatingWidgetAlignmentCentered = 2,   // centred on the view's middle
};

// A small transient panel in a window of its own (frameless, translucent, kept on top, moved by its
// background) that opens at the cursor, a point, in a rectangle or beside a view, lets the user choose,
// then commits (calls its commit action) or is cancelled (Escape, the close button, or losing the focus
// when closesWhenFocusHasBeenLost). Opening takes the keyboard focus.
//
// Placement keeps the y-up screen arithmetic of the desktop the widgets were designed on: rectangles
// given to showWithRect are in y-up screen coordinates (origin at the bottom left of the first screen),
// clamped to the screen 10 points inside its edges and 74 points above its bottom. The screen list can
// be injected for tests.
//
// Widgets made with std::make_shared keep themselves alive while they are open (until the fade-out
// ends), so a caller may drop its pointer to an open widget.
class BaseFloatingWidget : public QObject, public std::enable_shared_from_this<BaseFloatingWidget>
{
    Q_OBJECT
public:
    explicit BaseFloatingWidget(QObject* parent = nullptr);
    ~BaseFloatingWidget() override;

    // Commit: the action runs (with this widget) only while the target lives; a widget without target
    // but with an action runs it too.
    void setCommitTarget(QObject* target);
    void setCommitAction(std::function<void(BaseFloatingWidget*)> action);
    void commit();
    void cancel();

    void showAtCursorPosition();
    // The point (y-up screen coordinates) is the widget's top-left corner.
    void showAtPoint(const QPointF& point);
    virtual void showWithRect(const QRectF& rect);
    // A size component of -1 keeps the window's own size in that direction.
    void showAttachedToView(QWidget* view, const QSizeF& withSize, int andAlignment);
    void moveToPoint(const QPointF& point);
    void resizeToSize(const QSizeF& size);
    void close();

    [[nodiscard]] bool isOpen() const { return m_isOpen; }
    [[nodiscard]] QSizeF currentSize() const;
    // In y-up screen coordinates.
    [[nodiscard]] QRectF currentWindowFrame() const;
    // The window's frame in Qt's global coordinates, embedded or not.
    [[nodiscard]] QRect windowGlobalGeometry() const;
    [[nodiscard]] FloatingWidgetWindow* widgetWindow() const { return m_widgetWindow.get(); }
    [[nodiscard]] QPointF originalOrigin() const { return m_originalOrigin; }
    void setOriginalOrigin(const QPointF& origin) { m_originalOrigin = origin; }
    void setUserData(const QVariant& data) { m_userData = data; }
    [[nodiscard]] const QVariant& userData() const { return m_userData; }
    [[nodiscard]] QWidget* contentView() const { return m_contentView.data(); }
    // What the background places within its margins: the content, or the scroll area around a
    // content larger than the screen.
    [[nodiscard]] QWidget* contentFrame() const;
    // The size a content takes in the window: its own when it was given one, else what its layout
    // asks for; never less than its layout needs.
    [[nodiscard]] static QSize neededContentSize(const QWidget* content);
    // A content built in code, before the window is created; the widget owns it unless told otherwise.
    void setContentView(QWidget* view, bool owned = true);
    [[nodiscard]] QList<QObject*> topLevelObjects() const;

    // Override points.
    [[nodiscard]] virtual QString nibName() const;
    virtual void nibDidLoad();
    // Empty (null) for no title strip.
    [[nodiscard]] virtual QString title() const;
    [[nodiscard]] virtual FloatingWidgetWindowContentView* createWindowContentView();
    [[nodiscard]] virtual bool closesWhenFocusHasBeenLost() const;
    [[nodiscard]] virtual bool showCloseButton() const;
    virtual void customizeWindowContentViewAfterCreation(FloatingWidgetWindowContentView* view);

    // Loads the content and makes the window (once).
    void createNibAndWindow();
    // Where the platform will not let a program place its own windows (Wayland) or cannot show
    // translucent ones, the widget becomes a frame inside `host`: it keeps the same screen positions,
    // stays within the host, opens and closes without fading, and, closing while it has the keyboard,
    // gives it back to where it was when it opened (or, gone, to the view it was attached to). Call
    // before showing.
    void embedInWidget(QWidget* host);
    [[nodiscard]] QWidget* embeddingHost() const;

    // Screens in y-up coordinates, the first one holding the origin; unset: the real screens.
    static void setScreenFramesForTesting(std::optional<QList<QRectF>> frames);
    [[nodiscard]] static QList<QRectF> screenFrames();
    // Lets go at once of the widgets that closed and wait for the event loop to release them (before
    // the database they show goes away, say).
    static void releaseClosedWidgets();
    // The clamping of showWithRect, on its own.
    [[nodiscard]] static QRectF clampedRect(const QRectF& rect, const QList<QRectF>& screens);
    // Conversions between y-up screen coordinates and Qt's global ones.
    [[nodiscard]] static QPointF toGlobal(const QPointF& yUpTopLeft);
    [[nodiscard]] static QPointF fromGlobal(const QPointF& globalTopLeft);

Q_SIGNALS:
    void widgetWillOpen(BaseFloatingWidget* widget);
    void widgetWillClose(BaseFloatingWidget* widget);

private:
    friend class FloatingWidgetWindow;
    void animationDidStop(bool finished);
    void setWindowFrame(const QRectF& yUpRect);
    void setWindowGlobalGeometry(const QRect& global);
    // The window went with its host (embedded only).
    void windowWasDestroyed(FloatingWidgetWindow* window);
    // Hands a content the widget only shows back to its owner.
    void releaseShownContent();
    static bool animates();

    std::unique_ptr<FloatingWidgetWindow> m_widgetWindow;
    QPointF m_originalOrigin;
    bool m_isOpen = false;
    QPointer<QObject> m_target;
    bool m_hasTarget = false;
    std::function<void(BaseFloatingWidget*)> m_action;
    QList<QPointer<QObject>> m_topLevelObjects;
    QVariant m_userData;
    QPointer<QWidget> m_contentView;
    QPointer<QScrollArea> m_contentScrollArea; // only around a content larger than the screen
    bool m_ownsContentView = true;
    std::shared_ptr<BaseFloatingWidget> m_selfReference;
    QPointer<QPropertyAnimation> m_animation;
    QPointer<QPropertyAnimation> m_resizeAnimation;
    QPointer<QWidget> m_focusBeforeEmbeddedShow;
    QPointer<QWidget> m_attachedView; // while open
    QPointer<QWidget> m_ownerWindow;  // the window it opened over, whose menu keys it passes on
};
