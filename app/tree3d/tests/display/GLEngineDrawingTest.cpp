// What the views draw, read back from GL: needs a display with OpenGL (xvfb-run gives Mesa's
// software renderer). Run once more with QT_SCALE_FACTOR=2 for device pixel ratio 2.
#include "../TestScenes.h"
#include "chartpanes/ChartSavePanel.h"
#include "layers/Layer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The offscreen platform has no OpenGL widgets: under a display, use it. Before the application.
const bool platformChosen = [] {
    // QT_QPA_PLATFORM is read when the application object is built, so it has to be set during
    // static initialisation, before main() runs. A DISPLAY that is set but empty counts as no
    // display, and the last argument of setenv replaces a platform chosen outside.
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    GLEngineView::setUpApplicationDefaults();
    return true;
}();

using TestScenes::RecordingMeshView;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would end only the helper and the test would run on.
#define SKIP_WITHOUT_DISPLAY()                                                                   \
    if (QGuiApplication::platformName() != QLatin1String("xcb"))                                 \
    GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)"

QString artifactsFolder()
{
    // The folder is relative to the directory the tests are started in, and mkpath also succeeds
    // when it already exists.
    const QString folder = QDir::current().filePath(QStringLiteral("test-artifacts"));
    QDir().mkpath(folder);
    return folder;
}

// Scales components from 0..1 to 0..255 and compares them in 8-bit steps; alpha is left out. With
// 0.5 and the default tolerance, 127.5 ± 4 accepts 124 to 131.
void expectColor(const QColor& actual, float r, float g, float b, const char* where, int tolerance = 4)
{
    EXPECT_NEAR(actual.red(), r * 255, tolerance) << where;
    EXPECT_NEAR(actual.green(), g * 255, tolerance) << where;
    EXPECT_NEAR(actual.blue(), b * 255, tolerance) << where;
}

QImage twoColourPicture()
{
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    // Rows 0 to 31 turn red and rows 32 to 63 stay blue. As QImage counts rows from the top, a
    // picture drawn upside down shows up as swapped colours.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixelColor(x, y, Qt::red);
    return picture;
}

// A cube facing the camera with the picture on it.
std::shared_ptr<GLEngineMeshObject> texturedCube(RecordingMeshView& view)
{
    // The tests call this before they show the view, so the texture is asked for ahead of the
    // first frame. The camera is placed squarely before the face and settled here, which lets a
    // caller grab a frame without stepping it.
    auto object = std::make_shared<GLEngineMeshObject>(&view);
    auto mesh = std::make_shared<GLEngineMesh>(TestScenes::unitCube());
    mesh->setTexture(view.sharedTexture(view.createTextureForImage(twoColourPicture(), GLEngineTexture2D)));
    object->addMesh(mesh);
    object->invalidateTranslatedBoundingBox();
    view.addMeshObject(object);
    view.setTargetRotation({0, 0, 0});
    view.setTargetDistance(5);
    view.settleCamera();
    return object;
}

bool showAndWait(QWidget& widget)
{
    // Returns false when the window is not exposed in time; callers assert on it, as a frame
    // grabbed before that says nothing.
    widget.show();
    return QTest::qWaitForWindowExposed(&widget, TestSupport::HangGuardMs);
}

} // namespace

TEST(GLEngineDrawing, BackgroundGradient)
{
    SKIP_WITHOUT_DISPLAY();
    RecordingMeshView view;
    view.resize(200, 150);
    ASSERT_TRUE(showAndWait(view));
    const QImage image = view.grabFramebuffer();
    const qreal ratio = view.devicePixelRatioF();
    // The grabbed image is in device pixels: 200 points give 200 pixels at ratio 1 and 400 at
    // ratio 2.
    ASSERT_EQ(image.width(), qRound(200 * ratio));
    image.save(artifactsFolder() + QStringLiteral("/glengine_background@%1x.png").arg(ratio));
    // Row 0 is sampled at the middle of the pixel, a little way into the gradient. That offset
    // halves when the pixels do, so the tolerance for the top row is 8 at ratio 1 and 4 at ratio
    // 2.
    const GLEngineColor start = view.backgroundStartColor();
    const GLEngineColor end = view.backgroundEndColor();
    // The top strip runs from half the start colour to the start colour at 6 points.
    expectColor(image.pixelColor(image.width() / 2, 0), start.r * 0.5f, start.g * 0.5f, start.b * 0.5f, "top",
                int(8 / ratio));
    // The row just past the strip: 7 at ratio 1, 13 at ratio 2.
    expectColor(image.pixelColor(image.width() / 2, int(6 * ratio) + 1), start.r, start.g, start.b, "below strip");
    expectColor(image.pixelColor(0, image.height() - 1), end.r, end.g, end.b, "bottom left");
    expectColor(image.pixelColor(image.width() - 1, image.height() - 1), end.r, end.g, end.b, "bottom right");
}

TEST(GLEngineDrawing, LitAndTexturedCubes)
{
    SKIP_WITHOUT_DISPLAY();
    RecordingMeshView view;
    view.resize(300, 300);
    texturedCube(view);
    ASSERT_TRUE(showAndWait(view));
    QImage image = view.grabFramebuffer();
    image.save(artifactsFolder() + QStringLiteral("/glengine_textured_cube@%1x.png").arg(view.devicePixelRatioF()));
    // An eighth of the height, 37 pixels at ratio 1, keeps both samples on the face but well away
    // from the blurred border between red and blue.
    const int cx = image.width() / 2, cy = image.height() / 2, d = image.height() / 8;
    // Upright: the picture's red top above the centre, its blue bottom below.
    expectColor(image.pixelColor(cx, cy - d), 1, 0, 0, "upper half", 10);
    expectColor(image.pixelColor(cx, cy + d), 0, 0, 1, "lower half", 10);

    // Red, lit from the camera, turned 60°: the face turned toward the light is brighter.
    RecordingMeshView lit;
    lit.resize(300, 300);
    lit.lit = true;
    auto cube = std::make_shared<GLEngineMeshObject>(&lit);
    cube->addMesh(std::make_shared<GLEngineMesh>(TestScenes::unitCube()));
    cube->setColorForMeshsWithUnassignedColors({1, 0, 0, 1});
    // The rotation is written through what rotation() returns, so the bounding box is invalidated
    // by hand afterwards.
    cube->rotation() = {0, 60, 0};
    cube->invalidateTranslatedBoundingBox();
    lit.addMeshObject(cube);
    lit.setTargetRotation({0, 0, 0});
    lit.setTargetDistance(5);
    lit.settleCamera();
    ASSERT_TRUE(showAndWait(lit));
    image = lit.grabFramebuffer();
    image.save(artifactsFolder() + QStringLiteral("/glengine_lit_cube@%1x.png").arg(lit.devicePixelRatioF()));
    // After the turn two side faces are in view, at 60° and 30° to the line of sight. Diffuse
    // light from the camera gives them about 0.5 and 0.87 of its strength, and the samples lie on
    // either side of the edge between them.
    const QColor left = image.pixelColor(image.width() / 2 - image.width() / 16, image.height() / 2);
    const QColor right = image.pixelColor(image.width() / 2 + image.width() / 8, image.height() / 2);
    // The absolute difference leaves open which side is brighter. The next two checks make sure
    // that even the darker face is visibly red and that neither has turned whitish.
    EXPECT_GT(std::abs(left.red() - right.red()), 40);
    EXPECT_GT(std::min(left.red(), right.red()), 60);
    EXPECT_LT(std::max(left.green(), right.green()), 60);
}

TEST(GLEngineDrawing, OverlayOnTop)
{
    SKIP_WITHOUT_DISPLAY();
    RecordingMeshView view(true);
    view.resize(200, 200);
    texturedCube(view);
    ASSERT_NE(view.rootLayer(), nullptr);
    auto badge = Layer::layer();
    badge->setAnchorPoint(QPointF(0, 0));
    badge->setFrame(QRectF(80, 80, 40, 40)); // over the cube, in y-up points
    badge->setBackgroundColor(Qt::green);
    view.rootLayer()->addSublayer(badge);
    ASSERT_TRUE(showAndWait(view));
    const QImage image = view.grabFramebuffer();
    // The badge spans 80 to 120 in a 200 point view, so it covers the centre whichever way y runs;
    // without it this pixel would belong to the cube.
    expectColor(image.pixelColor(image.width() / 2, image.height() / 2), 0, 1, 0, "overlay", 10);
}

TEST(GLEngineFullScreen, EscapeRestoresAndHintShowsOnlyThere)
{
    SKIP_WITHOUT_DISPLAY();
    // With fades on, the hint could still be on its way to full white when the frame is grabbed.
    // The switch is static and stays off for the tests that follow.
    GLEngineView::setFadesEnabled(false);
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    layout->addWidget(new QLabel(QStringLiteral("above")));
    auto* view = new RecordingMeshView;
    texturedCube(*view);
    // The view stands between two labels at index 1 and takes the spare room, so index and
    // geometry together show later whether it came back to its old slot.
    layout->addWidget(view, 1);
    layout->addWidget(new QLabel(QStringLiteral("below")));
    container.resize(400, 300);
    ASSERT_TRUE(showAndWait(container));
    const QRect before = view->geometry();
    // Each window gives the view a context of its own: the picture and buffers go up again in each.
    const auto expectCubePicture = [view](const char* where) {
        const QImage image = view->grabFramebuffer();
        const int cx = image.width() / 2, cy = image.height() / 2, d = image.height() / 16;
        expectColor(image.pixelColor(cx, cy - d), 1, 0, 0, where, 10);
        expectColor(image.pixelColor(cx, cy + d), 0, 0, 1, where, 10);
    };
    expectCubePicture("windowed");

    // Scans 10 to 200 points across and 10 to 40 down from the top left, which is columns 20 to
    // 399 at ratio 2. The cube's red and blue cannot pass, as all three channels must exceed 240.
    auto whiteNearCorner = [](const QImage& image, qreal ratio) {
        for (int y = int(10 * ratio); y < int(40 * ratio); ++y)
            for (int x = int(10 * ratio); x < int(200 * ratio); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 240 && c.green() > 240 && c.blue() > 240)
                    return true;
            }
        return false;
    };
    EXPECT_FALSE(whiteNearCorner(view->grabFramebuffer(), view->devicePixelRatioF()));

    view->openAsFullScreen();
    ASSERT_TRUE(view->isFullScreen());
    ASSERT_NE(view->window(), &container);
    EXPECT_TRUE(view->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window(), TestSupport::HangGuardMs));
    const QImage full = view->grabFramebuffer();
    full.save(artifactsFolder() + QStringLiteral("/glengine_fullscreen@%1x.png").arg(view->devicePixelRatioF()));
    EXPECT_TRUE(whiteNearCorner(full, view->devicePixelRatioF()));
    expectCubePicture("full screen");
    view->openAsFullScreen(); // a second time: nothing

    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isFullScreen());
    EXPECT_EQ(view->parentWidget(), &container);
    EXPECT_EQ(layout->indexOf(view), 1);
    // Layouts are applied through posted events, so the event loop has to turn before the geometry
    // is compared.
    QTest::qWait(50);
    EXPECT_EQ(view->geometry(), before);
    EXPECT_FALSE(whiteNearCorner(view->grabFramebuffer(), view->devicePixelRatioF()));
    expectCubePicture("back in its window");
    // In its own window the view must take Escape without leaving its parent.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isFullScreen());
    EXPECT_EQ(view->parentWidget(), &container);
}

TEST(GLEngineExport, WidePictureWithoutBackgroundOrOverlay)
{
    SKIP_WITHOUT_DISPLAY();
    RecordingMeshView view(true);
    view.resize(800, 600);
    texturedCube(view);
    auto badge = Layer::layer();
    badge->setAnchorPoint(QPointF(0, 0));
    // In y-up points this is the bottom left corner, so the transparent pixel at (0, 3071) below
    // shows that the overlay was left out.
    badge->setFrame(QRectF(0, 0, 100, 100));
    badge->setBackgroundColor(Qt::green);
    view.rootLayer()->addSublayer(badge);
    ASSERT_TRUE(showAndWait(view));
    view.grabFramebuffer(); // textures uploaded in the view's own context

    // Saved onto a link: the link is replaced, never the file it leads to.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scene.png"));
    const QString victim = dir.filePath(QStringLiteral("thesis.odt"));
    {
        // The block closes the file, so its 13 bytes are on disk before the link is made and the
        // size is compared.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("years of work") == 13);
    }
    ASSERT_TRUE(QFile::link(victim, path));
    ASSERT_TRUE(view.saveAsImageDidEnd(path));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QFileInfo(victim).size(), 13);
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    // The width is 4096 and the height keeps the view's 4:3 shape: 4096 × 600 / 800 = 3072.
    ASSERT_EQ(image.size(), QSize(4096, 3072));
    image.save(artifactsFolder() + QStringLiteral("/glengine_export.png"));
    for (const QPoint corner : {QPoint(0, 0), QPoint(4095, 0), QPoint(0, 3071), QPoint(4095, 3071)})
        EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    // The pictures of the view's context show, upright.
    expectColor(image.pixelColor(2048, 1536 - 300), 1, 0, 0, "upper half", 10);
    expectColor(image.pixelColor(2048, 1536 + 300), 0, 0, 1, "lower half", 10);

    // An unwritable target: an alert, no file.
    QStringList alerts;
    ChartSavePanel::setAlertRecorderForTesting([&alerts](const QString& message, const QString&) { alerts << message; });
    const QString blocked = dir.filePath(QStringLiteral("missing-folder/scene.png"));
    EXPECT_FALSE(view.saveAsImageDidEnd(blocked));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_FALSE(QFile::exists(blocked));
    // The recorder holds a reference to the local list, so it is removed before the list goes out
    // of scope. Only EXPECT checks stand in between, so a failure cannot jump over this line.
    ChartSavePanel::setAlertRecorderForTesting({});
}
