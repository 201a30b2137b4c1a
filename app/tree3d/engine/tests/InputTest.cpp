/*
 * Feeds hand-made events to the functions that turn keys, wheel and pinch into navigation values,
 * and sends picking rays at boxes. A key event is first mapped to a NavigationKey, which then
 * changes a KeySpeeds owned by the caller; the returned bool tells whether the key was used or
 * should be passed on. For picking, rayThroughPoint makes a ray from the matrices, the view size
 * and a point, and entryDistance tells how far along it a box begins. Both give an empty optional
 * when there is no answer.
 */
#include "GLEngineCamera.h"
#include "GLEngineInput.h"
#include "GLEnginePicking.h"

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace GLEngineInput;

TEST(GLEngineInput, KeysMapToNavigation)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        NavigationKey expected;
    };
    // Plus counts with or without the keypad, and so does Equal, since on a US keyboard + is Shift
    // with that key.
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, NavigationKey::Left},
        {Qt::Key_Right, Qt::NoModifier, NavigationKey::Right},
        {Qt::Key_Up, Qt::NoModifier, NavigationKey::Up},
        {Qt::Key_Down, Qt::NoModifier, NavigationKey::Down},
        {Qt::Key_Minus, Qt::KeypadModifier, NavigationKey::ZoomOut},
        {Qt::Key_Plus, Qt::KeypadModifier, NavigationKey::ZoomIn},
        {Qt::Key_Minus, Qt::NoModifier, NavigationKey::ZoomOut},
        {Qt::Key_Plus, Qt::ShiftModifier, NavigationKey::ZoomIn},
        {Qt::Key_Equal, Qt::NoModifier, NavigationKey::ZoomIn},
        {Qt::Key_Escape, Qt::NoModifier, NavigationKey::None},
        {Qt::Key_A, Qt::NoModifier, NavigationKey::None},
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(navigationKeyForEvent(&event), c.expected) << c.key;
    }
}

TEST(GLEngineInput, HeldKeysRaiseSpeedsToTheirLimitsAndReleaseStops)
{
    KeySpeeds speeds;
    // Auto-repeat: a press per repeat, up to 500, then the press is passed on.
    int accepted = 0;
    for (int i = 0; i < 15; ++i)
        accepted += applyKeyPress(NavigationKey::Left, speeds) ? 1 : 0;
    // A press adds 50, so ten presses reach 500 and the other five are refused without changing
    // the speed.
    EXPECT_EQ(accepted, 10);
    EXPECT_FLOAT_EQ(speeds.rotation.y, 500);
    EXPECT_FALSE(applyKeyPress(NavigationKey::Left, speeds));
    EXPECT_TRUE(applyKeyRelease(NavigationKey::Left, speeds));
    // A release sets the speed to 0 at once; it does not step back by 50.
    EXPECT_FLOAT_EQ(speeds.rotation.y, 0);

    for (int i = 0; i < 12; ++i)
        applyKeyPress(NavigationKey::Right, speeds);
    // Right drives the same axis as Left with the opposite sign. Twelve presses would make -600,
    // so the limit holds on the negative side too.
    EXPECT_FLOAT_EQ(speeds.rotation.y, -500);
    for (int i = 0; i < 3; ++i)
        applyKeyPress(NavigationKey::Up, speeds);
    applyKeyPress(NavigationKey::Down, speeds);
    // Three presses up and one down: 150 - 50.
    EXPECT_FLOAT_EQ(speeds.rotation.x, 100);
    // Releasing one axis leaves the other turning.
    applyKeyRelease(NavigationKey::Down, speeds);
    EXPECT_FLOAT_EQ(speeds.rotation.x, 0);
    EXPECT_FLOAT_EQ(speeds.rotation.y, -500);

    applyKeyPress(NavigationKey::ZoomIn, speeds);
    applyKeyPress(NavigationKey::ZoomIn, speeds);
    EXPECT_FLOAT_EQ(speeds.zoom, 10);
    applyKeyPress(NavigationKey::ZoomOut, speeds);
    EXPECT_FLOAT_EQ(speeds.zoom, 5);
    // The last press was ZoomOut, yet releasing ZoomIn stops the zoom: either key of a pair clears
    // their common speed.
    applyKeyRelease(NavigationKey::ZoomIn, speeds);
    EXPECT_FLOAT_EQ(speeds.zoom, 0);

    EXPECT_FALSE(applyKeyPress(NavigationKey::None, speeds));
    EXPECT_FALSE(applyKeyRelease(NavigationKey::None, speeds));
}

TEST(GLEngineInput, WheelAndPinchDeltas)
{
    const QPointF at(10, 10);
    QWheelEvent notch(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt reports wheel angles in eighths of a degree, and 120 is one notch of a common mouse.
    EXPECT_EQ(wheelDelta(&notch), QPointF(0, 1));
    QWheelEvent sideways(at, at, QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_EQ(wheelDelta(&sideways), QPointF(-2, 0));
    // A touchpad's pixels win over its angle.
    QWheelEvent pixels(at, at, QPoint(5, -30), QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    // Pixels are divided by 10. The angle would also give -3 for y, so it is x, 0.5 instead of 0,
    // that shows which source was used.
    EXPECT_EQ(wheelDelta(&pixels), QPointF(0.5, -3));

    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, device, 2, at, at, at, 0.25, QPointF(), 0);
    // The gesture's value is multiplied by 100. The rotation below carries the same 0.25 and must
    // give 0, so the kind of gesture is checked first.
    EXPECT_DOUBLE_EQ(magnifyDelta(&zoom), 25);
    QNativeGestureEvent rotate(Qt::RotateNativeGesture, device, 2, at, at, at, 0.25, QPointF(), 0);
    EXPECT_DOUBLE_EQ(magnifyDelta(&rotate), 0);
}

TEST(GLEngineInput, TestPointerPositionReplacesTheCursor)
{
    setTestPointerPosition(QPoint(17, 23));
    EXPECT_EQ(globalPointerPosition(), QPoint(17, 23));
    // The override outlives this test, so it is cleared for those that run after it.
    setTestPointerPosition(std::nullopt);
}

TEST(GLEnginePicking, RayEntersBoxesInDepthOrder)
{
    QMatrix4x4 modelView;
    // Moving the scene by -10 puts the camera at z = 10. The front box then begins 7 away and the
    // back one 11.
    modelView.translate(0, 0, -10);
    const QMatrix4x4 projection = GLEngineCamera::perspectiveMatrix(400, 200, 500);
    const auto centre = GLEnginePicking::rayThroughPoint(projection, modelView, QSizeF(400, 200), QPointF(200, 100));
    ASSERT_TRUE(centre);
    const GLEngineCube front{{-1, -1, 1}, {1, 1, 3}};
    const GLEngineCube back{{-1, -1, -3}, {1, 1, -1}};
    const auto f = GLEnginePicking::entryDistance(*centre, front);
    const auto b = GLEnginePicking::entryDistance(*centre, back);
    ASSERT_TRUE(f && b);
    EXPECT_LT(*f, *b);

    // A point near the right edge misses the centred boxes; a box over there is hit.
    const auto right = GLEnginePicking::rayThroughPoint(projection, modelView, QSizeF(400, 200), QPointF(390, 100));
    ASSERT_TRUE(right);
    EXPECT_FALSE(GLEnginePicking::entryDistance(*right, front));
    // At depth 10 this ray is at about x = 11, inside this box and far outside boxes that end at x
    // = 1.
    const GLEngineCube aside{{10, -1, -1}, {20, 1, 1}};
    EXPECT_TRUE(GLEnginePicking::entryDistance(*right, aside));

    // Behind the camera: no hit; around the camera: entered at once.
    EXPECT_FALSE(GLEnginePicking::entryDistance(*centre, GLEngineCube{{-1, -1, 12}, {1, 1, 14}}));
    const auto around = GLEnginePicking::entryDistance(*centre, GLEngineCube{{-1, -1, 5}, {1, 1, 15}});
    ASSERT_TRUE(around);
    // The camera at z = 10 is inside the box, whose entry point lies behind it, so the distance is
    // held at 0 and not negative.
    EXPECT_FLOAT_EQ(*around, 0);

    // A view without width cannot place a point, so there is no ray.
    EXPECT_FALSE(GLEnginePicking::rayThroughPoint(projection, modelView, QSizeF(0, 100), QPointF()));
}
