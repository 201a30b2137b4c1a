// The view's timing, texture cache and keys, without drawing (no GL context offscreen).
#include "TestScenes.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using TestScenes::RecordingMeshView;

// Drives a RecordingMeshView by hand: the tests call its timer, state, cache and focus functions
// directly, or send it a key event, and then read back what it recorded or holds. The view is
// never shown, so isVisible stays false throughout. Time comes from a replaced clock or from the
// step given to handle, so the checks on timing do not wait for real time to pass.
TEST(GLEngineViewTiming, DrivenClock)
{
    double now = 5000;
    RecordingMeshView view;
    view.frameClock().setClock([&now] { return now; });

    // The first tick after creation or a reset passes 0.
    view.timerFired();
    // The clock reads now by reference, so adding to it is all it takes to let time pass before
    // the next tick.
    now += 0.02;
    view.timerFired();
    view.resetTiming();
    now += 0.5;
    // The value runs below zero as time passes: half a second after the reset it is -0.5.
    EXPECT_NEAR(view.timeSinceStart(), -0.5, 1e-9);
    view.timerFired();
    ASSERT_EQ(view.steps.size(), 3);
    EXPECT_EQ(view.steps[0], 0.0f);
    EXPECT_NEAR(view.steps[1], 0.02f, 1e-5f);
    EXPECT_EQ(view.steps[2], 0.0f);

    // Hidden (never shown): steps by default; a view that asks not to skips, and then sees the
    // whole gap on its next visible step.
    EXPECT_FALSE(view.isVisible());
    now += 2;
    view.timerFired();
    EXPECT_EQ(view.steps.size(), 4);
    view.stepsWhenHidden = false;
    now += 2;
    view.timerFired();
    EXPECT_EQ(view.steps.size(), 4);
    view.stepsWhenHidden = true;
    // The clock has not moved since the skipped tick, so the 2 seconds seen here are those the
    // skipped tick left unused.
    view.timerFired();
    EXPECT_NEAR(view.steps.last(), 2.0f, 1e-4f);

    // The camera eases during steps: the first visible frames swing in from 500.
    EXPECT_LT(view.camera().currentDistance, 500);
}

TEST(GLEngineViewTiming, FrameRates)
{
    RecordingMeshView view;
    EXPECT_TRUE(view.frameTimer()->isRunning());
    EXPECT_EQ(view.frameTimer()->fps(), 50);
    view.applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(view.frameTimer()->fps(), 8);
    // 1000 ms / 8 frames = 125 ms.
    EXPECT_EQ(view.frameTimer()->intervalMilliseconds(), 125);
    view.stopRendering();
    EXPECT_FALSE(view.frameTimer()->isRunning());
    // Becoming active starts the timer again even after stopRendering, and at the full rate.
    view.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(view.frameTimer()->isRunning());
    EXPECT_EQ(view.frameTimer()->fps(), 50);

    // Out of its parent the timer stops; back in, it runs.
    QWidget parent;
    view.setParent(&parent);
    EXPECT_TRUE(view.frameTimer()->isRunning());
    view.setParent(nullptr);
    EXPECT_FALSE(view.frameTimer()->isRunning());
    view.setParent(&parent);
    EXPECT_TRUE(view.frameTimer()->isRunning());
    // The parent is declared after the view and so is destroyed first. A view still inside it
    // would be deleted as its child and then destroyed a second time as a local.
    view.setParent(nullptr);
}

TEST(GLEngineViewTextures, OneTexturePerName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::green);

    RecordingMeshView view;
    // Not there yet: none, not cached; the next request tries again.
    EXPECT_EQ(view.textureForFileName(path), nullptr);
    EXPECT_TRUE(view.textures().isEmpty());
    ASSERT_TRUE(picture.save(path));
    GLEngineTexture* first = view.textureForFileName(path, GLEngineTexture2D);
    ASSERT_NE(first, nullptr);
    // The path alone is the key: asking with another mode gives the first texture, which keeps the
    // mode it was made with.
    EXPECT_EQ(view.textureForFileName(path, GLEngineTextureRectangle), first);
    EXPECT_EQ(view.textureForFileName(path), first);
    EXPECT_EQ(first->textureMode(), GLEngineTexture2D);
    EXPECT_EQ(view.findTextureForFileName(path), first);

    // Pictures made at run time are never found by name.
    GLEngineTexture* made = view.createTextureForImage(picture, GLEngineTextureRectangle);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(view.textures().size(), 2);
    // The picture made at run time is in the list, but an empty name must not match it.
    EXPECT_EQ(view.findTextureForFileName(QString()), nullptr);
    EXPECT_EQ(view.createTextureForImage(QImage(), GLEngineTextureRectangle), nullptr);

    view.removeTexture(made);
    EXPECT_EQ(view.textures().size(), 1);
    view.removeAllTextures();
    EXPECT_TRUE(view.textures().isEmpty());
}

TEST(GLEngineViewKeys, EscapeWhileWindowedChangesNothing)
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    // Made on the heap because the layout hands it to the parent, which deletes it.
    auto* view = new RecordingMeshView;
    layout->addWidget(view);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(view->isFullScreen());
    EXPECT_EQ(view->parentWidget(), &parent);
}

TEST(GLEngineMeshViewTest, SharedDataAndObjects)
{
    RecordingMeshView view;
    auto cube = TestScenes::unitCube();
    view.addSharedMeshData(cube);
    EXPECT_EQ(view.meshDataForName(QStringLiteral("cube")), cube);
    EXPECT_EQ(view.meshDataForName(QStringLiteral("none")), nullptr);

    auto object = std::make_shared<GLEngineMeshObject>(&view);
    object->addMesh(std::make_shared<GLEngineMesh>(cube));
    object->setPosition({5, 0, 0});
    // Done after the move and before the box is read, so that the box is worked out for the new
    // position: x 5 with a half edge of 1 gives 4 to 6.
    object->invalidateTranslatedBoundingBox();
    EXPECT_EQ(object->translatedBoundingBox(), (GLEngineCube{{4, -1, -1}, {6, 1, 1}}));
    view.addMeshObject(object);
    view.focusOnMeshObject(object);
    view.setTargetDistance(1);
    // A wish of 1 is raised to 3 while this object has the focus.
    EXPECT_EQ(view.targetDistance(), 3);

    view.handle(0.1f);
    EXPECT_FLOAT_EQ(view.camera().targetFocusedPoint.x, 5);
    // The target jumps to the object at once, but the current point follows by steps: after 0.1 s
    // it has covered 1 of the 5 units.
    EXPECT_FLOAT_EQ(view.camera().currentFocusedPoint.x, 1);
    view.focusOnMeshObject(nullptr);
    view.handle(0.1f);
    // Without a focused object the target falls back to the origin at the next handle, not in
    // focusOnMeshObject.
    EXPECT_EQ(view.camera().targetFocusedPoint, GLEngineVertex{});
    view.removeMeshObject(object.get());
    EXPECT_TRUE(view.meshObjects().isEmpty());
}
