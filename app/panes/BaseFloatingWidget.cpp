/*
 * Puts a content widget, set directly or loaded from a nib, into a floating window and opens,
 * places, resizes and closes it. The show methods build the window on first need and end in
 * showWithRect(), which clamps the frame, shows it and moves the keyboard there; closing ends in
 * animationDidStop(), which hides it. Callers' positions and frames are in screen coordinates with
 * y growing upward and are turned into Qt's y-down ones just before use. An open widget holds a
 * shared reference to itself, given up through a deferred queue after closing. The window can also
 * live as a frame inside a host widget, which changes its clamping, fading and focus handling.
 */
#include "panes/BaseFloatingWidget.h"

#include "panes/FloatingWidgetWindow.h"
#include "panes/FloatingWidgetWindowContentView.h"
#include "panes/NibCache.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace {

// Unset means that Qt is asked for the screens. Once set, the list feeds both screenFrames() and
// originHeight(), so frames and coordinate conversion stay consistent.
std::optional<QList<QRectF>>& injectedScreens()
{
    static std::optional<QList<QRectF>> screens;
    return screens;
}

// Holds the references closed widgets gave up until the event loop comes round again. A child of
// the application, so whatever it still holds goes before the application's own teardown.
class Reaper : public QObject
{
public:
    Reaper() : QObject(QCoreApplication::instance())
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        // The list is swapped out before anything is destroyed. A destructor that closes another
        // widget then adds to an empty m_released and restarts the timer, instead of changing the
        // vector being cleared.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            std::vector<std::shared_ptr<BaseFloatingWidget>> released;
            released.swap(m_released);
        });
    }
    void add(std::shared_ptr<BaseFloatingWidget> widget)
    {
        m_released.push_back(std::move(widget));
        m_timer.start();
    }
    void releaseNow()
    {
        // Stopped first, so that a widget added while the local vector is destroyed can start the
        // timer again for the next round.
        m_timer.stop();
        std::vector<std::shared_ptr<BaseFloatingWidget>> released;
        released.swap(m_released);
    }

private:
    std::vector<std::shared_ptr<BaseFloatingWidget>> m_released;
    QTimer m_timer;
};

// The pointer clears itself when the application deletes the Reaper, so releaseLater() makes a
// fresh one rather than using a dead object.
QPointer<Reaper>& reaper()
{
    static QPointer<Reaper> r;
    return r;
}

void releaseLater(std::shared_ptr<BaseFloatingWidget> widget)
{
    // Without an application there is no event loop to wait for: the parameter goes out of scope
    // here and the reference is dropped at once.
    if (!QCoreApplication::instance())
        return;
    if (!reaper())
        reaper() = new Reaper;
    reaper()->add(std::move(widget));
}

// Height of the first screen: y-up coordinates count from its bottom edge.
double originHeight()
{
    // An injected but empty list falls through to the real primary screen here, while
    // screenFrames() returns it empty.
    if (injectedScreens() && !injectedScreens()->isEmpty())
        return injectedScreens()->first().y() + injectedScreens()->first().height();
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().y() + primary->geometry().height() : 0;
}

} // namespace

BaseFloatingWidget::BaseFloatingWidget(QObject* parent) : QObject(parent) {}

BaseFloatingWidget::~BaseFloatingWidget()
{
    // Stopped before any member goes, so the fade cannot call back into a half-destroyed widget.
    if (m_animation)
        m_animation->stop();
    // A content the widget only shows goes back to its owner before the window goes.
    releaseShownContent();
    // reset() clears the pointer before deleting, so a windowWasDestroyed() call made during the
    // deletion finds no match and returns. The window goes before the nib objects because it
    // deletes those parented into it; their QPointers are then null and the loop deletes just the
    // rest.
    m_widgetWindow.reset();
    for (const QPointer<QObject>& o : std::as_const(m_topLevelObjects))
        delete o.data();
    if (m_ownsContentView)
        delete m_contentView.data();
}

// The widgets may be destroyed before this returns, so a caller must not go on using a closed
// widget that it holds by raw pointer only.
void BaseFloatingWidget::releaseClosedWidgets()
{
    if (reaper())
        reaper()->releaseNow();
}

void BaseFloatingWidget::setScreenFramesForTesting(std::optional<QList<QRectF>> frames)
{
    injectedScreens() = std::move(frames);
}

QList<QRectF> BaseFloatingWidget::screenFrames()
{
    if (injectedScreens())
        return *injectedScreens();
    QList<QRectF> frames;
    const double h0 = originHeight();
    // The y flip needs the lower edge of each screen. With a first screen 1080 high at y 0, a
    // screen at (1920, 100) of 1280 x 800 gets y 1080 - 100 - 800 = 180.
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRectF g = s->geometry();
        frames.append(QRectF(g.x(), h0 - g.y() - g.height(), g.width(), g.height()));
    }
    return frames;
}

// The same subtraction as fromGlobal(), as the flip is its own inverse: with an origin height of
// 1080, y 1000 becomes 80 and 80 becomes 1000. It suits points only; a rectangle must pass its top
// left corner, as setWindowFrame() does.
QPointF BaseFloatingWidget::toGlobal(const QPointF& yUpTopLeft)
{
    return QPointF(yUpTopLeft.x(), originHeight() - yUpTopLeft.y());
}

QPointF BaseFloatingWidget::fromGlobal(const QPointF& globalTopLeft)
{
    return QPointF(globalTopLeft.x(), originHeight() - globalTopLeft.y());
}

// Here top() is the lower edge, since y grows upward. On a screen (0, 0, 1000, 800) the usable
// area is x 10 to 990 and y 74 to 790, so a rect at (950, 700) of 200 x 300 moves to (790, 490).
// The size is never changed.
QRectF BaseFloatingWidget::clampedRect(const QRectF& rect, const QList<QRectF>& screens)
{
    double x = rect.x(), y = rect.y();
    const double w = rect.width(), h = rect.height();
    QRectF frame;
    // The screen is chosen by the rect's bottom left corner alone. contains() counts edges, so on
    // an edge shared by two screens the later one in the list wins.
    for (const QRectF& s : screens)
        if (s.contains(QPointF(x, y)))
            frame = s;
    if (frame.width() == 0 && !screens.isEmpty())
        frame = screens.first();
    const QRectF s = frame.adjusted(10, 10, -10, -10);
    if (x < s.left())
        x = s.left();
    // The right and upper limits are applied last and therefore win: a rect too large for the
    // screen overflows at the left and at the bottom, which keeps its title and upper part in
    // view.
    if (x + w > s.right())
        x = s.right() - w;
    if (y < s.top() + 64)
        y = s.top() + 64;
    if (y + h > s.bottom())
        y = s.bottom() - h;
    return QRectF(x, y, w, h);
}

void BaseFloatingWidget::setCommitTarget(QObject* target)
{
    m_target = target;
    // Remembered separately so that commit() can tell a widget that never had a target from one
    // whose target has since become null.
    m_hasTarget = target != nullptr;
}

void BaseFloatingWidget::setCommitAction(std::function<void(BaseFloatingWidget*)> action)
{
    m_action = std::move(action);
}

void BaseFloatingWidget::commit()
{
    // Keep this widget alive through the action, which may drop the caller's last pointer.
    const std::shared_ptr<BaseFloatingWidget> keep = weak_from_this().lock();
    // With no target set the action always runs; with one set it runs only while the target is
    // there. The widget closes in either case.
    if (m_action && (!m_hasTarget || m_target))
        m_action(this);
    close();
}

void BaseFloatingWidget::cancel()
{
    close();
}

// Takes effect only before createNibAndWindow() has built the window, which adopts the view just
// once. An owned view is deleted by the destructor; any other is handed back hidden and without a
// parent by releaseShownContent().
void BaseFloatingWidget::setContentView(QWidget* view, bool owned)
{
    m_contentView = view;
    m_ownsContentView = owned;
}

QList<QObject*> BaseFloatingWidget::topLevelObjects() const
{
    QList<QObject*> objects;
    for (const QPointer<QObject>& o : m_topLevelObjects)
        if (o)
            objects.append(o);
    return objects;
}

QString BaseFloatingWidget::nibName() const
{
    return {};
}

void BaseFloatingWidget::nibDidLoad() {}

QString BaseFloatingWidget::title() const
{
    return StringTables::localizedString(QStringLiteral("_BaseFloatingWidget_DefaultTitleForWidget"),
                                         QStringLiteral("Localizable"));
}

FloatingWidgetWindowContentView* BaseFloatingWidget::createWindowContentView()
{
    return new FloatingWidgetWindowContentView(this);
}

bool BaseFloatingWidget::closesWhenFocusHasBeenLost() const
{
    return true;
}

bool BaseFloatingWidget::showCloseButton() const
{
    return true;
}

void BaseFloatingWidget::customizeWindowContentViewAfterCreation(FloatingWidgetWindowContentView*) {}

bool BaseFloatingWidget::animates()
{
    return UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("animateFloatingWidgets")) != 0;
}

// Does nothing while a window exists, so each show method can call it freely. If no content is
// found the window still stays, unsized and without nibDidLoad(), and later calls do not try
// again; users of m_contentView must therefore test it.
void BaseFloatingWidget::createNibAndWindow()
{
    if (m_widgetWindow)
        return;
    m_widgetWindow = std::make_unique<FloatingWidgetWindow>(this);
    if (!m_contentView) {
        const QString name = nibName();
        if (const Nib* nib = NibCache::nibNamed(name)) {
            const QList<QObject*> objects = nib->instantiateWithOwner(this);
            QWidget* content = nullptr;
            for (QObject* o : objects) {
                m_topLevelObjects.append(o);
                // The first widget is taken as a fallback, and an object named "contentView"
                // replaces it wherever it stands in the list.
                if (auto* w = qobject_cast<QWidget*>(o))
                    if (!content || o->objectName() == QLatin1String("contentView"))
                        content = w;
            }
            m_contentView = content;
        } else {
            qWarning().noquote() << QStringLiteral("Widget NIB %1 not found").arg(name);
        }
        if (!m_contentView) {
            qWarning().noquote() << QStringLiteral("Widget Content View not found in NIB: %1").arg(name);
            return;
        }
    }
    m_widgetWindow->addCloseButton();
    FloatingWidgetWindowContentView* background = m_widgetWindow->backgroundView();
    const int left = background->spacingForContentViewAtEdge(FloatingWidgetWindowContentView::Left);
    const int bottom = background->spacingForContentViewAtEdge(FloatingWidgetWindowContentView::Bottom);
    const int right = background->spacingForContentViewAtEdge(FloatingWidgetWindowContentView::Right);
    const int top = background->spacingForContentViewAtEdge(FloatingWidgetWindowContentView::Top);
    // Only a null title gives up the title strip; an empty but non-null string still reserves its
    // 18 pixels.
    const int titleHeight = title().isNull() ? 0 : 18;
    // Measured in place: a window's layout has wider margins than a child's.
    m_contentView->setParent(background);
    QSize contentSize = neededContentSize(m_contentView);
    if (contentSize.isEmpty())
        contentSize = m_contentView->sizeHint().expandedTo(QSize(1, 1));
    // The window stays within the screen's margins (10 on every side, 64 more at the bottom); a larger
    // content scrolls inside it.
    QSize frameSize = contentSize;
    if (const QList<QRectF> screens = screenFrames(); !screens.isEmpty()) {
        const QSize room(int(screens.first().width()) - 20 - left - right,
                         int(screens.first().height()) - 20 - 64 - bottom - top - titleHeight);
        // With no edge spacing and a title, a 1000 x 800 screen leaves room for 980 x 698. Content
        // of 400 x 900 is then cut in height only, and with a 15 pixel scroll bar the frame
        // becomes 415 x 698.
        if (room.isValid() && (contentSize.width() > room.width() || contentSize.height() > room.height())) {
            auto* area = new QScrollArea(background);
            area->setObjectName(QStringLiteral("floatingWidgetScrollArea"));
            area->setFrameShape(QFrame::NoFrame);
            area->viewport()->setAutoFillBackground(false);
            // The scroll area is not told to resize its widget, so the content must have its full
            // size before it is put in.
            m_contentView->resize(contentSize);
            area->setWidget(m_contentView);
            m_contentScrollArea = area;
            const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            // Room for the other direction's scroll bar where only one direction is cut.
            frameSize = QSize(std::min(contentSize.width() + (contentSize.height() > room.height() ? bar : 0), room.width()),
                              std::min(contentSize.height() + (contentSize.width() > room.width() ? bar : 0), room.height()));
        }
    }
    m_widgetWindow->resize(frameSize.width() + left + right, frameSize.height() + bottom + top + titleHeight);
    QWidget* frame = contentFrame();
    frame->setGeometry(left, top + titleHeight, frameSize.width(), frameSize.height());
    frame->show();
    m_contentView->show();
    // The content follows the window's size.
    background->setProperty("contentMargins", QRect(left, top + titleHeight, right, bottom));
    nibDidLoad();
}

QSize BaseFloatingWidget::neededContentSize(const QWidget* content)
{
    if (!content)
        return {};
    // Measured as it will be drawn: the style's margins and fonts change what a layout asks for.
    content->ensurePolished();
    // Polishing may have changed fonts and margins, so sizes the layout cached earlier are dropped
    // before it is asked again.
    if (content->layout())
        content->layout()->invalidate();
    // A widget never given a size has Qt's default one (640 x 480 for a window), not what it holds.
    QSize size = content->testAttribute(Qt::WA_Resized) ? content->size() : content->sizeHint();
    // A given size can be too small for the layout. Content resized to 200 x 100 whose layout
    // needs at least 250 x 80 measures 250 x 100.
    if (content->layout())
        size = size.expandedTo(content->minimumSizeHint());
    return size.expandedTo(content->minimumSize());
}

QWidget* BaseFloatingWidget::contentFrame() const
{
    if (m_contentScrollArea)
        return m_contentScrollArea.data();
    return m_contentView.data();
}

void BaseFloatingWidget::releaseShownContent()
{
    if (!m_contentView || m_ownsContentView)
        return;
    // The scroll area owns the widget set in it, so the content is taken out first.
    if (m_contentScrollArea && m_contentScrollArea->widget() == m_contentView)
        m_contentScrollArea->takeWidget();
    m_contentView->hide();
    m_contentView->setParent(nullptr);
}

// After this the host is the window's Qt parent and deletes it along with its other children;
// windowWasDestroyed() keeps m_widgetWindow from deleting it a second time. setParent() also hides
// the window, so it has to be shown afterwards.
void BaseFloatingWidget::embedInWidget(QWidget* host)
{
    createNibAndWindow();
    if (!m_widgetWindow || !host || embeddingHost() == host)
        return;
    // A sub-window keeps Tab and Backtab within the frame, as its own window would.
    m_widgetWindow->setParent(host, Qt::SubWindow);
    m_widgetWindow->setEmbedded(true);
}

QWidget* BaseFloatingWidget::embeddingHost() const
{
    // Having a parent is not enough, since a real window may have one too. Qt::SubWindow does not
    // count as a window for isWindow(), which is what marks the embedded case.
    return m_widgetWindow && !m_widgetWindow->isWindow() ? m_widgetWindow->parentWidget() : nullptr;
}

void BaseFloatingWidget::windowWasDestroyed(FloatingWidgetWindow* window)
{
    // Reached when something other than m_widgetWindow deletes the window, such as its host. The
    // pointer is then released without deleting, and a call about any other window is ignored.
    if (m_widgetWindow.get() != window)
        return;
    // Its children go next: a content the widget only shows goes back to its owner first.
    releaseShownContent();
    (void)m_widgetWindow.release();
    m_isOpen = false;
    if (m_selfReference)
        releaseLater(std::move(m_selfReference));
}

void BaseFloatingWidget::setWindowGlobalGeometry(const QRect& global)
{
    // A child's geometry is relative to its parent, so the global position is mapped into the host
    // first; windowGlobalGeometry() does the reverse.
    if (QWidget* host = embeddingHost())
        m_widgetWindow->setGeometry(QRect(host->mapFromGlobal(global.topLeft()), global.size()));
    else
        m_widgetWindow->setGeometry(global);
}

QRect BaseFloatingWidget::windowGlobalGeometry() const
{
    if (!m_widgetWindow)
        return {};
    QRect g = m_widgetWindow->geometry();
    if (QWidget* host = embeddingHost())
        g.moveTopLeft(host->mapToGlobal(g.topLeft()));
    return g;
}

void BaseFloatingWidget::setWindowFrame(const QRectF& r)
{
    if (!m_widgetWindow)
        return;
    // The rect's origin is its bottom left while Qt places windows by the top left. With an origin
    // height of 1080, (100, 200, 300, 400) has its top at 600, which is global y 480.
    const QPointF topLeft = toGlobal(QPointF(r.x(), r.y() + r.height()));
    setWindowGlobalGeometry(QRect(topLeft.toPoint(), r.size().toSize()));
}

QSizeF BaseFloatingWidget::currentSize() const
{
    return m_widgetWindow ? QSizeF(m_widgetWindow->size()) : QSizeF();
}

QRectF BaseFloatingWidget::currentWindowFrame() const
{
    if (!m_widgetWindow)
        return {};
    const QRect g = windowGlobalGeometry();
    const QPointF topLeft = fromGlobal(g.topLeft());
    return QRectF(topLeft.x(), topLeft.y() - g.height(), g.width(), g.height());
}

void BaseFloatingWidget::showWithRect(const QRectF& rect)
{
    if (m_isOpen)
        return;
    if (m_originalOrigin.isNull())
        m_originalOrigin = rect.topLeft();
    // Keeps an open widget alive when its creator holds no pointer. This works only for a widget
    // owned by a shared_ptr; otherwise lock() gives null and the widget's life stays with its
    // owner.
    m_selfReference = weak_from_this().lock();
    // Undoes what close() sets for its fade, in case the widget is reopened before the window was
    // hidden.
    if (m_widgetWindow)
        m_widgetWindow->setIgnoresMouseEvents(false);
    createNibAndWindow();
    if (QWidget* active = m_attachedView ? m_attachedView->window() : QApplication::activeWindow();
        active && active != m_widgetWindow.get() && !qobject_cast<FloatingWidgetWindow*>(active))
        m_ownerWindow = active;
    QList<QRectF> bounds = screenFrames();
    if (QWidget* host = embeddingHost()) {
        // A frame cannot leave its host: keep it inside, without the screen's margins.
        const QRect g(host->mapToGlobal(QPoint(0, 0)), host->size());
        const QPointF bottomLeft = fromGlobal(QPointF(g.left(), g.top() + g.height()));
        // Grown by exactly the margins clampedRect() takes off. A host at (100, 200) of 800 x 600
        // gives (90, 126, 820, 684), which shrinks back to x 100 to 900 and y 200 to 800.
        bounds = {QRectF(bottomLeft.x() - 10, bottomLeft.y() - 74, g.width() + 20, g.height() + 84)};
    }
    const QRectF r = clampedRect(rect, bounds);
    // An animation stopped before its end does not emit finished(), so an interrupted closing fade
    // cannot reach animationDidStop() and hide the window being opened.
    if (m_animation)
        m_animation->stop();
    m_widgetWindow->setWindowOpacity(0);
    // Must be set before animationDidStop() is called below, which would otherwise hide the window
    // and give up the self reference.
    m_isOpen = true;
    setWindowFrame(r);
    // A frame has no window opacity to fade: it shows and hides at once.
    if (animates() && !embeddingHost()) {
        auto* animation = new QPropertyAnimation(m_widgetWindow.get(), "windowOpacity", m_widgetWindow.get());
        animation->setDuration(400);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        connect(animation, &QPropertyAnimation::finished, this, [this] { animationDidStop(true); });
        m_animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_widgetWindow->setWindowOpacity(1);
        animationDidStop(true);
    }
    if (QWidget* host = embeddingHost()) {
        // The window's own record, which holds also while another window is active.
        QWidget* focus = host->window()->focusWidget();
        m_focusBeforeEmbeddedShow = focus && !m_widgetWindow->isAncestorOf(focus) ? focus : nullptr;
    }
    m_widgetWindow->show();
    m_widgetWindow->raise();
    m_widgetWindow->activateWindow();
    if (m_contentView) {
        // The field the widget chose while it was built (a picker's search field) takes the keyboard,
        // so that typing searches at once; without one, the content view.
        QWidget* chosen = m_contentView->focusWidget();
        if (chosen && m_contentView->isAncestorOf(chosen) && chosen->isEnabled() && chosen->focusPolicy() != Qt::NoFocus)
            chosen->setFocus(Qt::PopupFocusReason);
        else
            m_contentView->setFocus(Qt::PopupFocusReason);
    }
    Q_EMIT widgetWillOpen(this);
}

// The point is the window's top left corner, so the height is taken off to get the bottom left
// that showWithRect() expects.
void BaseFloatingWidget::showAtPoint(const QPointF& point)
{
    createNibAndWindow();
    const QSizeF size = currentSize();
    showWithRect(QRectF(point.x(), point.y() - size.height(), size.width(), size.height()));
}

void BaseFloatingWidget::showAtCursorPosition()
{
    const QPointF mouse = fromGlobal(QCursor::pos());
    // Places the corner 10 left of and 10 above the pointer, so that the pointer lies inside the
    // window unless clamping moves it.
    showAtPoint(QPointF(mouse.x() - 10, mouse.y() + 10));
}

void BaseFloatingWidget::showAttachedToView(QWidget* view, const QSizeF& withSize, int andAlignment)
{
    createNibAndWindow();
    if (!view)
        return;
    // Opened from a frame inside a window, it is a frame in that window too: the reasons for the
    // first one hold for it as well.
    if (!embeddingHost())
        for (QWidget* w = view; w; w = w->parentWidget())
            if (auto* frame = qobject_cast<FloatingWidgetWindow*>(w); frame && !frame->isWindow()) {
                embedInWidget(frame->parentWidget());
                break;
            }
    // Anchors in the view's own y-up coordinates.
    QPointF anchor;
    // Offsets from the view's bottom left corner. The second switch decides which part of the
    // window lands on the anchor: its top left, its bottom right or its centre, and its bottom
    // left by default.
    switch (andAlignment) {
    case FloatingWidgetAlignmentBelowRight: anchor = QPointF(-10, -10); break;
    case FloatingWidgetAlignmentAboveLeft: anchor = QPointF(25, 25); break;
    case FloatingWidgetAlignmentCentered: anchor = QPointF(view->width() / 2.0, view->height() / 2.0); break;
    default: break;
    }
    const QPointF global = view->mapToGlobal(QPointF(anchor.x(), view->height() - anchor.y()));
    const QPointF p = fromGlobal(global);
    // Set before showWithRect(), which takes the owner window from it. While the widget is open
    // the earlier view is kept, since showWithRect() will not move the window either.
    if (!m_isOpen)
        m_attachedView = view;
    const QSizeF current = currentSize();
    // A width or height of -1 keeps the window's current one, each on its own.
    const double w = withSize.width() == -1 ? current.width() : withSize.width();
    const double h = withSize.height() == -1 ? current.height() : withSize.height();
    QRectF r;
    switch (andAlignment) {
    case FloatingWidgetAlignmentBelowRight: r = QRectF(p.x(), p.y() - h, w, h); break;
    case FloatingWidgetAlignmentAboveLeft: r = QRectF(p.x() - w, p.y(), w, h); break;
    case FloatingWidgetAlignmentCentered: r = QRectF(p.x() - w / 2, p.y() - h / 2, w, h); break;
    default: r = QRectF(p.x(), p.y(), w, h); break;
    }
    showWithRect(r);
}

void BaseFloatingWidget::moveToPoint(const QPointF& point)
{
    if (!m_widgetWindow)
        return;
    setWindowGlobalGeometry(QRect(toGlobal(point).toPoint(), m_widgetWindow->size()));
}

void BaseFloatingWidget::resizeToSize(const QSizeF& size)
{
    if (!m_widgetWindow)
        return;
    // Keep the top edge and the horizontal centre; from where a running resize has got to, towards
    // its new end.
    if (m_resizeAnimation)
        m_resizeAnimation->stop();
    const QRect g = m_widgetWindow->geometry();
    // Half the growth goes to each side: 300 wide at x 100 becoming 400 gives dx 50 and x 50, with
    // the centre still at 250. When shrinking, dx is negative and the window moves right.
    const int dx = int((size.width() - g.width()) / 2);
    const QRect end(g.x() - dx, g.y(), int(size.width()), int(size.height()));
    if (!animates() || !m_widgetWindow->isVisible() || end == g) {
        m_widgetWindow->setGeometry(end);
        return;
    }
    auto* animation = new QPropertyAnimation(m_widgetWindow.get(), "geometry", m_widgetWindow.get());
    animation->setDuration(200);
    animation->setStartValue(g);
    animation->setEndValue(end);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_resizeAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BaseFloatingWidget::close()
{
    if (!m_isOpen)
        return;
    // Host and focus are read before clearFocus() below, which would remove the evidence that the
    // frame had the keyboard.
    QWidget* host = embeddingHost();
    QWidget* keyboard = host ? host->window()->focusWidget() : nullptr;
    const bool frameHadKeyboard = keyboard && (keyboard == m_widgetWindow.get() || m_widgetWindow->isAncestorOf(keyboard));
    if (QWidget* focus = m_widgetWindow ? m_widgetWindow->focusWidget() : nullptr)
        focus->clearFocus();
    m_isOpen = false;
    // A frame shares its host's window: it hands the keyboard back as closing a window of its own would,
    // to where it was before, else to the view it was opened at. Closed while the user works elsewhere
    // in the window, it leaves the keyboard there.
    if (frameHadKeyboard) {
        const auto canTakeFocus = [&](QWidget* w) {
            return w && w->isVisible() && w->isEnabled() && w->window() == host->window() && !m_widgetWindow->isAncestorOf(w);
        };
        QWidget* target = m_focusBeforeEmbeddedShow;
        if (!canTakeFocus(target)) {
            target = m_attachedView;
            // The attached view may not accept focus itself, so the nearest ancestor that does is
            // tried, going no further than the window.
            while (target && target->focusPolicy() == Qt::NoFocus && !target->isWindow())
                target = target->parentWidget();
        }
        if (canTakeFocus(target) && target->focusPolicy() != Qt::NoFocus)
            target->setFocus(Qt::OtherFocusReason);
    }
    m_focusBeforeEmbeddedShow = nullptr;
    m_attachedView = nullptr;
    if (m_animation)
        m_animation->stop();
    if (animates() && m_widgetWindow && !embeddingHost()) {
        auto* animation = new QPropertyAnimation(m_widgetWindow.get(), "windowOpacity", m_widgetWindow.get());
        animation->setDuration(400);
        animation->setStartValue(m_widgetWindow->windowOpacity());
        animation->setEndValue(0.0);
        connect(animation, &QPropertyAnimation::finished, this, [this] { animationDidStop(true); });
        m_animation = animation;
        // The window stays visible while it fades but must no longer react to clicks, as the
        // widget already counts as closed.
        m_widgetWindow->setIgnoresMouseEvents(true);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        animationDidStop(true);
    }
    // On the path without a fade the self reference has already been handed over, but the queue
    // holds it until the event loop runs, so the widget is still alive for this signal.
    Q_EMIT widgetWillClose(this);
}

// Ends both the opening and the closing, with or without a fade; m_isOpen tells which. After an
// opening only the animation pointer is cleared.
void BaseFloatingWidget::animationDidStop(bool)
{
    m_animation = nullptr;
    if (m_isOpen)
        return;
    m_originalOrigin = QPointF();
    if (m_widgetWindow)
        m_widgetWindow->hide();
    // Given up at the end of the current event, not in the middle of it.
    if (m_selfReference)
        releaseLater(std::move(m_selfReference));
}
