/*
 * Draws a capsule button with icon and caption, and lets a subclass open a menu from it. Events
 * and setters only record state and ask for a repaint; the painting code works out the whole look
 * from hover, press, focus, window activation and the flash. A flash is just a start time on the
 * animation clock plus a timer that keeps repainting, so its strength depends on elapsed time and
 * not on how many ticks arrive. The pop-up variant holds itself pressed for as long as its menu is
 * open.
 */
#include "shell/MainWindowTitleBarButton.h"

#include "layers/AnimationClock.h"
#include "panes/AppImages.h"
#include "shell/MainWindow.h"
#include "VTColorsHelper.h"
#include "VTGeometryHelper.h"
#include "foundation/DisplayText.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

// Shared by measuring and painting. If the two used different fonts, the width from requiredWidth
// would no longer fit the drawn caption.
QFont captionFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(9);
    return font;
}

// One runner for all pop-up buttons in the process; while it is empty, menus are shown with
// exec().
MainWindowTitleBarPopupButton::MenuRunner g_menuRunner;

// The capsule: the left cap, the stretchable middle and the right cap, each stretched to the full
// height; the caps keep their own widths.
void drawCapsule(QPainter* painter, const QRectF& r, qreal strength)
{
    static const QString names[] = {QStringLiteral("TitleBarButton_Left.png"), QStringLiteral("TitleBarButton_Middle.png"),
                                    QStringLiteral("TitleBarButton_Right.png")};
    const qreal dpr = AppImages::devicePixelRatio(painter);
    QImage pieces[3];
    qreal widths[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QSizeF size = AppImages::sizeOfImageNamed(names[i]);
        widths[i] = size.width();
        // Rendered at the painter's own pixel ratio, so the pieces stay sharp on high-density
        // screens.
        pieces[i] = AppImages::iconNamed(names[i]).pixmap(size.toSize(), dpr).toImage();
    }
    const qreal lw = widths[0];
    const qreal rw = widths[2];
    painter->save();
    // Multiplies the opacity already set instead of replacing it; save and restore keep the change
    // from leaking into the caller's painting.
    painter->setOpacity(painter->opacity() * strength);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The middle gets what the caps leave over: with caps 10 wide, a capsule 100 wide has a middle
    // of 80.
    painter->drawImage(QRectF(r.x() + lw, r.y(), r.width() - lw - rw, r.height()), pieces[1]);
    painter->drawImage(QRectF(r.x(), r.y(), lw, r.height()), pieces[0]);
    painter->drawImage(QRectF(r.x() + r.width() - rw, r.y(), rw, r.height()), pieces[2]);
    painter->restore();
}

} // namespace

MainWindowTitleBarButton::MainWindowTitleBarButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // The button can be reached by Tab, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

MainWindowTitleBarButton::~MainWindowTitleBarButton() = default;

void MainWindowTitleBarButton::setTitle(const QString& title)
{
    // title() returns this converted text, not the string passed in. The accessible name is read
    // back from text(), so it has to be set afterwards.
    setText(DisplayText::shown(title));
    setAccessibleName(text());
    update();
}

void MainWindowTitleBarButton::setButtonIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

int MainWindowTitleBarButton::requiredWidthForCaptionWidth(qreal captionWidth)
{
    // The caption starts 28 in and ends 10 before the right edge; 2 more are slack that absorbs
    // the truncation. A caption of 61.7 gives 101, and painting then leaves it 101 - 38 = 63.
    return int(std::trunc(captionWidth + 28 + 10 + 2));
}

int MainWindowTitleBarButton::requiredWidth() const
{
    return requiredWidthForCaptionWidth(QFontMetricsF(captionFont()).horizontalAdvance(text()));
}

QSize MainWindowTitleBarButton::sizeHint() const
{
    // requiredWidth is virtual, so a subclass that overrides it changes the size hint too.
    return QSize(requiredWidth(), 20);
}

// Rises linearly to 1 at half a second, then falls linearly to 0 at four: 0.25 s gives 0.5, 2.25 s
// gives 1 - 1.75 / 3.5 = 0.5. Times outside that span give 0.
qreal MainWindowTitleBarButton::flashIntensity(double t)
{
    if (t < 0)
        return 0;
    if (t < 0.5)
        return 2 * t;
    if (t < 4)
        return 1 - (t - 0.5) / 3.5;
    return 0;
}

void MainWindowTitleBarButton::flashButton()
{
    // A new flash replaces the running one: never two timers.
    delete m_flashRedrawTimer;
    m_flashTimerStartTime = AnimationClock::currentTime();
    m_flashRedrawTimer = new QTimer(this);
    m_flashRedrawTimer->setInterval(25);
    connect(m_flashRedrawTimer, &QTimer::timeout, this, &MainWindowTitleBarButton::flashRedrawTimerFired);
    m_flashRedrawTimer->start();
}

// Past four seconds the strength is 0 anyway, so the timer is dropped. The pointer must become
// null because isFlashing tests it and flashButton deletes it; the last update removes what is
// left of the glow.
void MainWindowTitleBarButton::flashRedrawTimerFired()
{
    if (m_flashTimerStartTime >= 0 && AnimationClock::currentTime() - m_flashTimerStartTime > 4) {
        delete m_flashRedrawTimer;
        m_flashRedrawTimer = nullptr;
        m_flashTimerStartTime = -1;
    }
    update();
}

qreal MainWindowTitleBarButton::currentFlashIntensity() const
{
    return m_flashTimerStartTime < 0 ? 0 : flashIntensity(AnimationClock::currentTime() - m_flashTimerStartTime);
}

bool MainWindowTitleBarButton::isKeyWindow() const
{
    return window() && window()->isActiveWindow();
}

void MainWindowTitleBarButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Hover counts only in the active window.
    m_mouseIsInside = isKeyWindow();
    update();
}

void MainWindowTitleBarButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_mouseIsInside = false;
    update();
}

void MainWindowTitleBarButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        activationChanged();
}

bool MainWindowTitleBarButton::event(QEvent* event)
{
    // Activation changes reach only top-level windows: a button in one hears of its window's through
    // WindowActivate and WindowDeactivate, and is drawn again at once (a window drawn anew while it
    // was briefly inactive, as when a chart's 3D view joins it, would otherwise stay dimmed).
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        activationChanged();
    return QAbstractButton::event(event);
}

// Losing activation ends the hover state. Gaining it does not bring hover back; that takes the
// next enterEvent.
void MainWindowTitleBarButton::activationChanged()
{
    if (!isKeyWindow())
        m_mouseIsInside = false;
    update();
}

// Paints from back to front: capsule, glow, highlight, caption, icon, focus ring. Changing the
// order would let a later layer cover an earlier one.
void MainWindowTitleBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF b = rect();
    const bool key = isKeyWindow();
    const bool pressed = isDown();
    // Starting value, raised further down: 0.7 becomes 0.9 on hover and 1.0 when pressed; in an
    // inactive window a press gives 0.4 + 0.3 = 0.7.
    qreal iconOpacity = key ? 0.7 : 0.4;
    drawCapsule(&painter, b, key ? 1.0 : 0.5);

    const qreal f = currentFlashIntensity();
    if (f > 0) {
        painter.save();
        painter.setClipRect(QRectF(b.x() + 1, b.y(), b.width() - 2, b.height()));
        const QColor base = QColor::fromRgbF(0.4f, 1.0f, 0.4f);
        QColor top = VTColorsHelper::plattformColor(base, QColor(Qt::white), 0.5f);
        top.setAlphaF(float(f));
        QColor middle = base;
        middle.setAlphaF(float(f));
        QColor bottom = base;
        bottom.setAlphaF(0);
        // Runs from top to bottom: flash strength at the top and in the middle, fully transparent
        // at the lower edge.
        QLinearGradient glow(b.topLeft(), b.bottomLeft());
        glow.setColorAt(0, top);
        glow.setColorAt(0.5, middle);
        glow.setColorAt(1, bottom);
        QPainterPath path;
        path.addRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), b.height() / 2 - 1, b.height() / 2 - 1);
        painter.fillPath(path, glow);
        painter.restore();
    }
    if (m_mouseIsInside || pressed || hasFocus()) {
        // A second capsule over the first deepens it, fully for a press and by a quarter for hover
        // or focus.
        drawCapsule(&painter, b, pressed ? 1.0 : 0.25);
        iconOpacity += pressed ? 0.3 : 0.2;
    }

    painter.setFont(captionFont());
    const QRectF caption(b.x() + 28, b.y() + 2, b.width() - 38, b.height() - 2);
    // A pale copy one point lower goes first, so that the dark caption lies over it and looks
    // embossed.
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
    painter.drawText(caption.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.setPen(QColor::fromRgbF(0, 0, 0, key ? 1.0f : 0.5f));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, text());

    if (!m_icon.isNull()) {
        const QList<QSize> sizes = m_icon.availableSizes();
        const QRectF area(2, 3, 24, b.height() - 8);
        // Only the proportions of the first listed size matter, as the icon is fitted into the
        // area. An icon that lists no sizes fills the area.
        const QSizeF natural = sizes.isEmpty() ? area.size() : QSizeF(sizes.constFirst());
        const QRectF target = VTGeometryHelper::fittedRectInBounds(area, natural);
        painter.setOpacity(qMin<qreal>(1.0, iconOpacity));
        m_icon.paint(&painter, target.toRect());
        // Reset so that the focus ring is not faded along with the icon.
        painter.setOpacity(1.0);
    }
    // Reached by Tab, the button shows a ring of the selection colour, plainer than a hover.
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.9f);
        painter.setPen(QPen(ring, 2.0));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and reaches 1 to each side of its line, so an inset of 1.5 keeps the
        // ring inside the button.
        const QRectF r = b.adjusted(1.5, 1.5, -1.5, -1.5);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
}

// Pop-up

void MainWindowTitleBarPopupButton::setMenuRunnerForTesting(MenuRunner runner)
{
    // Stays in force until replaced; passing an empty function brings back exec().
    g_menuRunner = std::move(runner);
}

QPoint MainWindowTitleBarPopupButton::menuPosition() const
{
    return mapToGlobal(QPoint(-8, 22));
}

// The menu opens on the press, not on release, and the base class does not see a left press.
void MainWindowTitleBarPopupButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        MainWindowTitleBarButton::mousePressEvent(event);
        return;
    }
    popUp();
}

void MainWindowTitleBarPopupButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Down) {
        popUp();
        return;
    }
    MainWindowTitleBarButton::keyPressEvent(event);
}

void MainWindowTitleBarPopupButton::popUp()
{
    setDown(true);
    // Painted at once instead of through update(), so the pressed look is on screen before the
    // delegate and the menu take over.
    repaint();
    // With no delegate, or when it returns null, the button only goes down and up again.
    QMenu* menu = m_delegate ? m_delegate(this) : nullptr;
    if (menu) {
        QFont font = menu->font();
        font.setPointSizeF(10);
        menu->setFont(font);
        if (g_menuRunner)
            g_menuRunner(menu, menuPosition());
        else
            menu->exec(menuPosition());
        // The delegate has to return a new heap menu each time and keep no claim to it.
        delete menu;
    }
    setDown(false);
    update();
}
