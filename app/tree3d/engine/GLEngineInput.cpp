/*
 * Turns Qt key, wheel and pinch events into plain numbers that a view can apply to its camera. A
 * key event is first mapped to a navigation key, which the press and release functions then use to
 * change speeds owned by the caller. The one piece of state kept here is the pointer position set
 * for tests.
 */
#include "GLEngineInput.h"

#include <QCursor>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace GLEngineInput {

namespace {
// While set, it replaces the real cursor for every caller; it stays until overwritten or cleared
// with an empty optional.
std::optional<QPoint> s_testPointerPosition;
} // namespace

NavigationKey navigationKeyForKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return NavigationKey::Left;
    case Qt::Key_Right:
        return NavigationKey::Right;
    case Qt::Key_Down:
        return NavigationKey::Down;
    case Qt::Key_Up:
        return NavigationKey::Up;
    case Qt::Key_Minus:
        return NavigationKey::ZoomOut;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return NavigationKey::ZoomIn;
    default:
        return NavigationKey::None;
    }
}

NavigationKey navigationKeyForEvent(const QKeyEvent* event)
{
    return event ? navigationKeyForKey(event->key()) : NavigationKey::None;
}

// The limit is tested before the step, and only in the direction pressed. From 0, ten presses of
// Left reach 500 and the eleventh answers false, while Right still works there and goes back to
// 450. Zoom has no limit.
bool applyKeyPress(NavigationKey key, KeySpeeds& speeds)
{
    switch (key) {
    case NavigationKey::Left:
        if (speeds.rotation.y >= RotationLimit)
            return false;
        speeds.rotation.y += RotationStep;
        return true;
    case NavigationKey::Right:
        if (speeds.rotation.y <= -RotationLimit)
            return false;
        speeds.rotation.y -= RotationStep;
        return true;
    case NavigationKey::Down:
        if (speeds.rotation.x <= -RotationLimit)
            return false;
        speeds.rotation.x -= RotationStep;
        return true;
    case NavigationKey::Up:
        if (speeds.rotation.x >= RotationLimit)
            return false;
        speeds.rotation.x += RotationStep;
        return true;
    case NavigationKey::ZoomOut:
        speeds.zoom -= ZoomStep;
        return true;
    case NavigationKey::ZoomIn:
        speeds.zoom += ZoomStep;
        return true;
    case NavigationKey::None:
        break;
    }
    return false;
}

// Opposite keys share one speed, so releasing Left also stops a rotation that a still held Right
// had built up.
bool applyKeyRelease(NavigationKey key, KeySpeeds& speeds)
{
    switch (key) {
    case NavigationKey::Left:
    case NavigationKey::Right:
        speeds.rotation.y = 0;
        return true;
    case NavigationKey::Down:
    case NavigationKey::Up:
        speeds.rotation.x = 0;
        return true;
    case NavigationKey::ZoomOut:
    case NavigationKey::ZoomIn:
        speeds.zoom = 0;
        return true;
    case NavigationKey::None:
        break;
    }
    return false;
}

// Pixel deltas win when present: 25 pixels give 2.5 notches. Otherwise the angle counts, where 120
// gives 1 and a finer wheel's 30 gives 0.25; dividing as QPointF keeps such fractions. A null
// event gives a zero delta.
QPointF wheelDelta(const QWheelEvent* event)
{
    if (!event)
        return {};
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull())
        return QPointF(pixels) / PixelsPerNotch;
    return QPointF(event->angleDelta()) / 120.0;
}

double magnifyDelta(const QNativeGestureEvent* event)
{
    // The type must be checked first, because the value of another gesture, such as a rotation, is
    // no scale change. A zoom value of 0.05 gives 5.
    if (!event || event->gestureType() != Qt::ZoomNativeGesture)
        return 0;
    return event->value() * MagnifyScale;
}

QPoint globalPointerPosition()
{
    return s_testPointerPosition ? *s_testPointerPosition : QCursor::pos();
}

void setTestPointerPosition(std::optional<QPoint> position)
{
    s_testPointerPosition = position;
}

} // namespace GLEngineInput
