#pragma once

#include "GLEngineRecords.h"

#include <QPoint>
#include <QPointF>

#include <optional>

class QKeyEvent;
class QNativeGestureEvent;
class QWheelEvent;

// Keyboard, wheel, pinch and pointer rules shared by the 3D views (tree and globe), free of widgets
// so they test without a window.
namespace GLEngineInput {

enum class NavigationKey { None, Left, Right, Down, Up, ZoomOut, ZoomIn };

// The arrows, and for zooming the keypad's − and + as well as the main row's − and + (and =, the
// unshifted + of many layouts): laptops have no keypad.
[[nodiscard]] NavigationKey navigationKeyForEvent(const QKeyEvent* event);
[[nodiscard]] NavigationKey navigationKeyForKey(int key);

// Speeds driven by held keys: rotation in degrees per second (x about the horizontal axis, y about
// the vertical one), zoom in distance units per second.
struct KeySpeeds
{
    GLEngineVertex rotation;
    float zoom = 0;
};

inline constexpr float RotationStep = 50;
inline constexpr float RotationLimit = 500;
inline constexpr float ZoomStep = 5;

// A press raises the key's speed by one step while below its limit (each auto-repeat is another
// press). Answers false when the key is no navigation key or its speed already stands at the limit:
// the caller passes such a press on (Escape, for one, leaves full screen there).
bool applyKeyPress(NavigationKey key, KeySpeeds& speeds);
// A release stops the key's axis at once. Answers false for other keys. Callers drop auto-repeat
// releases first (X11 sends one before every repeated press), or the speed would fall to 0 each time.
bool applyKeyRelease(NavigationKey key, KeySpeeds& speeds);

// Wheel deltas in notches: one notch of a wheel is 1 (120 angle units); a touchpad's pixel delta
// counts 10 points as one notch. y is positive when the wheel turns away from the user (which
// brings the camera closer), x positive to the right.
inline constexpr double PixelsPerNotch = 10;
[[nodiscard]] QPointF wheelDelta(const QWheelEvent* event);

// A pinch as a magnify delta: the gesture's scale change × 100, so spreading two fingers to twice
// the distance gives +100 (and the tree view, moving by 0.1 per unit, comes 10 units closer).
// Other gestures give 0.
inline constexpr double MagnifyScale = 100;
[[nodiscard]] double magnifyDelta(const QNativeGestureEvent* event);

// The pointer's global position, read outside the event stream (picking after each frame, the pads'
// timers). Tests place it here; otherwise it is QCursor::pos().
[[nodiscard]] QPoint globalPointerPosition();
void setTestPointerPosition(std::optional<QPoint> position);

} // namespace GLEngineInput
