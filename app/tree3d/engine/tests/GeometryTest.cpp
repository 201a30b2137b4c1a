/*
 * Checks vectors, boxes, meshes, texture fitting, labels, camera, culling and frame timing against
 * values worked out by hand, with no GL context. Each test builds its own objects, and the
 * table-driven ones loop over a local struct of inputs and expected results. Several tests are
 * sequences: the camera, label and clock checks depend on the state left by the calls before them,
 * so their statements cannot be reordered. Exact comparison is used where the arithmetic is exact,
 * and a tolerance where trigonometry, scaling or easing rounds.
 */
#include "GLEngineCamera.h"
#include "GLEngineFrameClock.h"
#include "GLEngineGeometryUtils.h"
#include "GLEngineMeshData.h"
#include "GLEngineMeshObject.h"
#include "GLEngineString.h"
#include "GLEngineTexture.h"

#include <QFont>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// The tolerance is absolute, which suits coordinates of a few units. A turn by 90 degrees leaves
// tiny remainders in float where the exact answer is 0, so plain equality could fail.
void expectNear(const GLEngineVertex& v, const GLEngineVertex& expected)
{
    EXPECT_NEAR(v.x, expected.x, 1e-5f);
    EXPECT_NEAR(v.y, expected.y, 1e-5f);
    EXPECT_NEAR(v.z, expected.z, 1e-5f);
}

} // namespace

TEST(GLEngineGeometry, VectorsAndBoxes)
{
    const GLEngineVertex x{1, 0, 0}, y{0, 1, 0};
    // Despite its name the function gives the cross product: x and y yield z. Swapping the
    // arguments would give (0,0,-1).
    EXPECT_EQ(GLEngineGeometryUtils::dotProduct(&x, &y), (GLEngineVertex{0, 0, 1}));
    const GLEngineVertex a{5, 5, 5}, b{1, 2, 3};
    // The second vector is taken from the first: 5-1, 5-2, 5-3.
    EXPECT_EQ(GLEngineGeometryUtils::substractVector(&a, &b), (GLEngineVertex{4, 3, 2}));
    const GLEngineVertex v{3, 4, 0};
    EXPECT_FLOAT_EQ(GLEngineGeometryUtils::lengthOfVector(&v), 5);

    struct RotationCase
    {
        GLEngineVertex rotation;
        GLEngineVertex expected;
    };
    // Every row turns the same vector (1,0,0) by angles in degrees. A turn about x alone leaves it
    // as it is, so the last row is the one that fixes the order: with x applied before y the
    // result would be (0,0,-1).
    const RotationCase rotations[] = {
        {{0, 90, 0}, {0, 0, -1}},
        {{0, 0, 90}, {0, 1, 0}},
        {{90, 0, 0}, {1, 0, 0}},
        // y first, then z: (1,0,0) → (0,0,−1) → unchanged by z → x turns it to (0,1,0).
        {{90, 90, 0}, {0, 1, 0}},
    };
    for (const RotationCase& c : rotations)
        expectNear(GLEngineGeometryUtils::rotateVector(&x, &c.rotation), c.expected);

    GLEngineCube box{{0, 0, 0}, {1, 1, 1}};
    // This box shares the plane x = 1 with the first, and contact counts as overlap. The next one
    // starts at 1.01 and leaves a gap.
    const GLEngineCube touching{{1, 0, 0}, {2, 1, 1}};
    const GLEngineCube apart{{1.01f, 0, 0}, {2, 1, 1}};
    EXPECT_TRUE(GLEngineGeometryUtils::isCube(&box, &touching));
    EXPECT_FALSE(GLEngineGeometryUtils::isCube(&box, &apart));
    // The first argument is changed in place, so the box grows here to x = 2 and the expansion
    // below starts from that result, moving each face out by 0.5.
    GLEngineGeometryUtils::unionCube(&box, &apart);
    EXPECT_EQ(box, (GLEngineCube{{0, 0, 0}, {2, 1, 1}}));
    GLEngineGeometryUtils::expandCube(&box, 0.5f);
    EXPECT_EQ(box, (GLEngineCube{{-0.5f, -0.5f, -0.5f}, {2.5f, 1.5f, 1.5f}}));
}

TEST(GLEngineGeometry, MeshDataBoxAndCoordinates)
{
    GLEngineMeshData empty;
    // With no vertices the box must come out as zeros, not as leftover starting limits of a
    // minimum and maximum search.
    empty.endChangingData();
    EXPECT_EQ(empty.boundingBox(), GLEngineCube{});
    EXPECT_EQ(empty.vertexCount(), 0);

    GLEngineMeshData data(QStringLiteral("m"));
    data.addVertex(1, -2, 3);
    data.addVertex(-1, 4, 0);
    data.addTextureCoordinate(0.5f, 0.25f, 9);
    data.endChangingData();
    // Each axis is taken separately: z runs from the second vertex's 0 to the first one's 3, so a
    // corner of the box need not be a vertex.
    EXPECT_EQ(data.boundingBox(), (GLEngineCube{{-1, -2, 0}, {1, 4, 3}}));
    // The third coordinate, 9, is dropped: 8 bytes are two 4-byte floats.
    ASSERT_EQ(data.textureCoordinateData().size(), 8);
    const auto* pair = reinterpret_cast<const float*>(data.textureCoordinateData().constData());
    EXPECT_EQ(pair[0], 0.5f);
    EXPECT_EQ(pair[1], 0.25f);
}

TEST(GLEngineGeometry, SharedVerticesKeepEveryCorner)
{
    struct Corner
    {
        GLEngineVertex position;
        GLEngineVertex normal;
        float uv[2];
    };
    // Two triangles of a square share two corners; a third triangle on another face meets them at
    // the same positions with another normal, and a fourth repeats one with other texture coordinates.
    const Corner a{{0, 0, 0}, {0, 0, 1}, {0, 0}}, b{{1, 0, 0}, {0, 0, 1}, {1, 0}}, c{{1, 1, 0}, {0, 0, 1}, {1, 1}},
        d{{0, 1, 0}, {0, 0, 1}, {0, 1}};
    const Corner bSide{{1, 0, 0}, {1, 0, 0}, {1, 0}}, cSide{{1, 1, 0}, {1, 0, 0}, {1, 1}},
        eSide{{1, 0, -1}, {1, 0, 0}, {0, 0}}, cOtherUv{{1, 1, 0}, {0, 0, 1}, {0.5f, 1}};
    struct Case
    {
        const char* what;
        QList<Corner> corners;
        bool normals;
        bool uvs;
        int distinct; // 0: left unindexed
    };
    // Two corners are the same when position, normal and texture coordinates all agree. The square
    // lists six corners with a and c twice, so four remain. On the second face b and c return with
    // another normal, so nothing merges and six remain. In the third row a and c repeat, but the
    // last corner differs from c in u (0.5 against 1), which again makes four.
    const Case cases[] = {
        {"a square", {a, b, c, c, d, a}, true, true, 4},
        {"another face at the same positions", {a, b, c, bSide, eSide, cSide}, true, true, 6},
        {"other texture coordinates", {a, b, c, a, c, cOtherUv}, true, true, 4},
        {"positions only", {a, b, c, c, d, a}, false, false, 4},
        {"normals for only some corners", {a, b, c, c, d, a}, true, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        GLEngineMeshData data;
        for (qsizetype i = 0; i < test.corners.size(); ++i) {
            const Corner& corner = test.corners[i];
            data.addVertex(&corner.position);
            // In the row with distinct 0 just the first two of six corners get a normal. The
            // arrays then differ in length and a normal cannot be matched to each corner, so
            // sharing has to leave the mesh alone.
            if (test.normals && (test.distinct != 0 || i < 2))
                data.addNormal(&corner.normal);
            if (test.uvs)
                data.addTextureCoordinate(corner.uv);
        }
        data.endChangingData();
        const GLEngineCube box = data.boundingBox();
        // Kept so that the refused case can show its bytes unchanged.
        const QByteArray normalsBefore = data.normalData();
        data.shareIdenticalVertices();
        data.shareIdenticalVertices(); // once shared, nothing changes
        EXPECT_EQ(data.boundingBox(), box);
        if (test.distinct == 0) {
            EXPECT_FALSE(data.isIndexed());
            EXPECT_EQ(data.vertexCount(), test.corners.size());
            EXPECT_EQ(data.normalData(), normalsBefore);
            continue;
        }
        // The checks below read through the index buffer, so the test must stop here if there is
        // none.
        ASSERT_TRUE(data.isIndexed());
        EXPECT_EQ(data.vertexCount(), test.distinct);
        // vertexCount counts the stored vertices and drawnVertexCount the corners drawn through
        // the indices: 4 and 6 for the square.
        ASSERT_EQ(data.drawnVertexCount(), test.corners.size());
        // Every corner, looked up through its index, has its own values, in the same order.
        const auto* indices = reinterpret_cast<const quint32*>(data.indexData().constData());
        const auto* uvs = reinterpret_cast<const float*>(data.textureCoordinateData().constData());
        for (qsizetype i = 0; i < test.corners.size(); ++i) {
            const int at = int(indices[i]);
            // Stops the test before a bad index is used to read from the vertex arrays.
            ASSERT_LT(at, data.vertexCount());
            EXPECT_EQ(data.vertexAt(at), test.corners[i].position) << i;
            if (test.normals) {
                EXPECT_EQ(data.normalAt(at), test.corners[i].normal) << i;
            }
            if (test.uvs) {
                // Texture coordinates are packed as two floats per vertex, so vertex 3 has its
                // pair at 6 and 7.
                EXPECT_EQ(uvs[at * 2], test.corners[i].uv[0]) << i;
                EXPECT_EQ(uvs[at * 2 + 1], test.corners[i].uv[1]) << i;
            }
        }
    }
}

TEST(GLEngineGeometry, ObjectSceneBox)
{
    GLEngineMeshObject lone(nullptr);
    lone.setPosition({10, 0, 0});
    lone.invalidateTranslatedBoundingBox();
    // Without a mesh the box shrinks to a single point at the object's position.
    EXPECT_EQ(lone.translatedBoundingBox(), (GLEngineCube{{10, 0, 0}, {10, 0, 0}}));

    auto data = std::make_shared<GLEngineMeshData>();
    data->addVertex(1, 1, 1);
    data->addVertex(2, 3, 4);
    data->endChangingData();
    GLEngineMeshObject object(nullptr);
    object.addMesh(std::make_shared<GLEngineMesh>(data));
    object.scale() = {2, 1, 1};
    object.rotation() = {0, 90, 0};
    object.setPosition({1, 1, 1});
    // Scale and rotation were assigned straight through their accessors, so the box is marked
    // stale by hand before it is read.
    object.invalidateTranslatedBoundingBox();
    // The zero box widened to (0,0,0)-(2,3,4), scaled to x 0..4, turned about y: x' = z, z' = −x.
    const GLEngineCube box = object.translatedBoundingBox();
    // The turn maps x 0..4, y 0..3, z 0..4 to x 0..4, y 0..3, z -4..0. The position is added last
    // and shifts each axis by 1, giving (1,1,-3) to (5,4,1).
    expectNear(box.start, {1, 1, -3});
    expectNear(box.end, {5, 4, 1});
}

TEST(GLEngineTexture, Fitting)
{
    constexpr unsigned rect = GLEngineTextureRectangle;
    constexpr unsigned flat = GLEngineTexture2D;
    struct Case
    {
        QSizeF picture;
        unsigned mode;
        int max;
        bool extension;
        QSizeF size;
        unsigned resultMode;
        bool overMax;
    };
    // Shrinking 5000 to 2048 is a factor of 0.4096, which takes a height of 1000 to 409.6. In the
    // 2D row the height has already been raised to 5000, so both sides end at 2048 and the height
    // of 1000 no longer matters. The last row shows fractions being cut, not rounded: 100.7
    // becomes 100.
    const Case cases[] = {
        {{300, 200}, flat, 16384, true, {300, 300}, flat, false},
        {{300, 200}, rect, 16384, true, {300, 200}, rect, false},
        {{5000, 1000}, rect, 2048, true, {2048, 409.6}, rect, true},
        {{5000, 1000}, flat, 2048, true, {2048, 2048}, flat, true},
        {{300, 200}, rect, 16384, false, {300, 300}, flat, false},
        {{100.7, 50.2}, rect, 16384, true, {100, 50}, rect, false},
    };
    for (const Case& c : cases) {
        const GLEngineTexture::Fit fit = GLEngineTexture::fittedSize(c.picture, c.mode, c.max, c.extension);
        EXPECT_NEAR(fit.size.width(), c.size.width(), 0.01) << c.picture.width();
        EXPECT_NEAR(fit.size.height(), c.size.height(), 0.01) << c.picture.width();
        EXPECT_EQ(fit.textureMode, c.resultMode);
        EXPECT_EQ(fit.overMax, c.overMax);
        // Uploaded in whole pixels: 409.6 becomes 409.
        if (c.size.height() == 409.6) {
            // The cast is the one generateWithImage uses; rounding would give 410.
            EXPECT_EQ(int(fit.size.height()), 409);
        }
    }
    // The name is relative, so create does not try it as a file path after the lookup fails.
    EXPECT_EQ(GLEngineTexture::create(QStringLiteral("NoSuchPicture.png"), rect), nullptr);
    EXPECT_EQ(GLEngineTexture::create(QImage(), rect), nullptr);
    QImage red(4, 2, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const auto texture = GLEngineTexture::create(red, rect);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->size(), QSizeF(4, 2));
    EXPECT_TRUE(texture->fileName().isEmpty());
    // Without a context nothing is uploaded, and deleting twice is harmless.
    texture->setTexture();
    // isUploaded reads the texture name, which setTexture has left at 0.
    EXPECT_FALSE(texture->isUploaded());
    texture->deleteTexture();
    texture->deleteTexture();
    EXPECT_TRUE(texture->hasBeenDeleted());
}

TEST(GLEngineString, FrameAndPicture)
{
    GLEngineString empty(QString(), QFont(QStringLiteral("DejaVu Sans"), 12));
    // An empty label still has its margins: a width of 8 is 4 on either side. This matches the
    // check further down, where margins of 10 widen the frame by 2 x (10 - 4) = 12.
    EXPECT_EQ(empty.frameSize(), QSizeF(8, 4));

    GLEngineString text(QStringLiteral("Anna"), QFont(QStringLiteral("DejaVu Sans"), 20));
    const QSizeF frame = text.frameSize();
    EXPECT_GT(frame.width(), 8 + 20);
    EXPECT_GT(frame.height(), 4 + 15);
    text.setMargins({10, 10});
    EXPECT_NEAR(text.frameSize().width(), frame.width() + 12, 0.01);
    // A static frame replaces the measured size altogether. Going back to a dynamic one measures
    // the text again with the margins of 10 still in force.
    text.useStaticFrame({200, 50});
    EXPECT_EQ(text.frameSize(), QSizeF(200, 50));
    text.useDynamicFrame();
    EXPECT_NEAR(text.frameSize().width(), frame.width() + 12, 0.01);

    // Without box and frame the picture is clear outside the text and its shadow.
    const QImage image = text.renderImage();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0).alpha(), 0);
    // The red channel is enough to tell light text from dark shadow. Smoothed edge pixels may fall
    // between the two limits, so the scan asks for at least one clear example of each.
    bool anyWhite = false, anyShadow = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            anyWhite = anyWhite || (c.alpha() == 255 && c.red() == 255);
            anyShadow = anyShadow || (c.alpha() > 0 && c.red() < 80);
        }
    EXPECT_TRUE(anyWhite);
    EXPECT_TRUE(anyShadow);

    text.setBoxColor(QColor(0, 0, 255));
    text.setBorderColor(QColor(255, 0, 0));
    text.setPixelRatio(2);
    const QImage boxed = text.renderImage();
    // The frame is measured in logical units, and the picture has that size times the pixel ratio,
    // rounded up so that a fraction of a pixel is not lost.
    EXPECT_EQ(boxed.width(), int(std::ceil(text.frameSize().width() * 2)));
    EXPECT_EQ(boxed.pixelColor(0, 0), QColor(255, 0, 0));
    // Row 1 already shows the box colour at ratio 2, so the top border is one picture pixel thick
    // and does not grow with the ratio.
    EXPECT_EQ(boxed.pixelColor(boxed.width() / 2, 1), QColor(0, 0, 255));
}

TEST(GLEngineCamera, TargetsAndEasing)
{
    GLEngineCamera camera;
    // Targets are held within 3 to 100, so 1 is raised and 500 is lowered.
    camera.setTargetDistance(1);
    EXPECT_EQ(camera.targetDistance, 3);
    camera.setTargetDistance(500);
    EXPECT_EQ(camera.targetDistance, 100);

    // Factor 2.5 would pass 35: the rotation stops there; the distance too.
    camera.step(0.5f, std::nullopt);
    EXPECT_EQ(camera.currentRotation, (GLEngineVertex{35, -45, 0}));
    EXPECT_EQ(camera.currentDistance, 100);

    camera.step(0.1f, GLEngineVertex{10, 0, -10});
    // One step of 0.1 covers a fifth of the way from 0 to the target: 10 gives 2 and -10 gives -2.
    EXPECT_FLOAT_EQ(camera.currentFocusedPoint.x, 2);
    EXPECT_FLOAT_EQ(camera.currentFocusedPoint.z, -2);
    for (int i = 0; i < 100; ++i)
        camera.step(0.1f, std::nullopt);
    // Without a focus the target returns to the origin and the point eases after it. Closing a
    // fifth of the rest each time leaves 2 x 0.8^100, far below the tolerance, but easing need not
    // land on exactly 0. The target itself is set at once and compared exactly.
    EXPECT_NEAR(camera.currentFocusedPoint.x, 0, 1e-4f);
    EXPECT_EQ(camera.targetFocusedPoint, GLEngineVertex{});
}

TEST(GLEngineCamera, CullingAndProjection)
{
    GLEngineCamera camera;
    // Zeroed so that the view runs along z and the boxes below can be placed by eye.
    camera.currentRotation = {};
    camera.currentDistance = 20;
    const QMatrix4x4 projection = GLEngineCamera::perspectiveMatrix(800, 600, 400);
    const QMatrix4x4 modelView = camera.modelViewMatrix();
    GLEngineFrustum frustum;
    frustum.calculate(projection, modelView);

    // The camera stands at z = 20 looking toward −z.
    const GLEngineCube centre{{-1, -1, -1}, {1, 1, 1}};
    const GLEngineCube behind{{-1, -1, 30}, {1, 1, 32}};
    // None of this box's corners is in view although it surrounds the camera, so testing corners
    // for being inside would wrongly cull it.
    const GLEngineCube huge{{-1000, -1000, -1000}, {1000, 1000, 1000}};
    // Lies 470 to 520 from the camera, past the 400 given to perspectiveMatrix.
    const GLEngineCube farAway{{-1, -1, -500}, {1, 1, -450}};
    const GLEngineCube beside{{200, -1, -1}, {202, 1, 1}};
    EXPECT_TRUE(frustum.checkCubeInFrustum(&centre));
    EXPECT_FALSE(frustum.checkCubeInFrustum(&behind));
    EXPECT_TRUE(frustum.checkCubeInFrustum(&huge));
    EXPECT_FALSE(frustum.checkCubeInFrustum(&farAway));
    EXPECT_FALSE(frustum.checkCubeInFrustum(&beside));

    // Turned: each box is culled exactly when all eight corners lie behind one plane.
    GLEngineCamera turned;
    turned.currentRotation = {25, -40, 10};
    turned.currentDistance = 30;
    GLEngineFrustum tilted;
    tilted.calculate(projection, turned.modelViewMatrix());
    // A plain restatement of the culling rule to compare with. The three bits of k choose start or
    // end on each axis, so k = 5 takes end.x, start.y and end.z. A positive plane value means in
    // front. A box outside the view but not wholly behind a single plane still counts as visible.
    auto allBehindOnePlane = [&](const GLEngineCube& c) {
        for (const auto& p : tilted.planes()) {
            bool anyInFront = false;
            for (int k = 0; k < 8; ++k)
                anyInFront = anyInFront
                    || p[0] * (k & 1 ? c.end.x : c.start.x) + p[1] * (k & 2 ? c.end.y : c.start.y)
                            + p[2] * (k & 4 ? c.end.z : c.start.z) + p[3]
                        > 0;
            if (!anyInFront)
                return true;
        }
        return false;
    };
    // A fixed seed gives the same boxes on every run, so the index printed on a failure can be
    // reproduced. The unsigned arithmetic wraps around by definition.
    quint32 seed = 12345;
    auto next = [&seed](float range) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and give a value from 0 up to but not including 1.
        // Less 0.5 and times 160 that becomes -80 to 80.
        return (float(seed >> 8) / float(1 << 24) - 0.5f) * range;
    };
    int culled = 0;
    for (int i = 0; i < 3000; ++i) {
        const GLEngineVertex start{next(160), next(160), next(160)};
        // The absolute values keep end at or above start, with sides of up to 10. Braces evaluate
        // their items from left to right, so the sequence of numbers is fixed.
        const GLEngineCube box{start, {start.x + std::abs(next(20)), start.y + std::abs(next(20)), start.z + std::abs(next(20))}};
        EXPECT_EQ(tilted.checkCubeInFrustum(&box), !allBehindOnePlane(box)) << i;
        culled += allBehindOnePlane(box) ? 1 : 0;
    }
    // Agreement alone would prove little if nearly all boxes fell on one side, so at least a tenth
    // of the 3000 must be culled and a tenth kept.
    EXPECT_GT(culled, 300);
    EXPECT_LT(culled, 2700);

    const std::array<int, 4> viewport{0, 0, 800, 600};
    const GLEngineVertex origin = GLEngineProjection::project({0, 0, 0}, modelView, projection, viewport);
    // The camera looks at the origin, so it lands in the middle of the 800 x 600 viewport, with a
    // depth strictly between the near and far planes.
    EXPECT_NEAR(origin.x, 400, 1e-3f);
    EXPECT_NEAR(origin.y, 300, 1e-3f);
    EXPECT_GT(origin.z, 0);
    EXPECT_LT(origin.z, 1);
    // Up in the scene is up in window coordinates (y counts from the bottom).
    EXPECT_GT(GLEngineProjection::project({0, 5, 0}, modelView, projection, viewport).y, 300);
}

TEST(GLEngineFrameClock, FrameSteps)
{
    double now = 1000;
    // The clock reads time through this function, so adding to now is what makes time pass in the
    // test.
    GLEngineFrameClock clock([&now] { return now; });
    // There is no earlier frame to measure from, so the first step is 0.
    EXPECT_EQ(clock.nextFrameStep(), 0.0f);
    now += 0.02;
    EXPECT_NEAR(clock.nextFrameStep(), 0.02f, 1e-5f);
    // The value is start minus now, so it runs negative as time passes.
    EXPECT_NEAR(clock.timeSinceStart(), -0.02, 1e-9);

    // A 0.3 s gap half a second after a reset passes 0; five seconds after, 0.3.
    clock.resetTiming();
    EXPECT_EQ(clock.timeSinceStart(), 0);
    EXPECT_EQ(clock.nextFrameStep(), 0.0f);
    now += 0.2;
    // Called to make 0.2 s after the reset the last frame. The next call then sees a gap of
    // exactly 0.3 s, at 0.5 s.
    clock.nextFrameStep();
    now += 0.3;
    EXPECT_EQ(clock.nextFrameStep(), 0.0f);
    now += 4.5;
    // Takes up the 4.5 s gap at 5.0 s after the reset, so that the following step measures 0.3 s
    // by itself.
    clock.nextFrameStep();
    now += 0.3;
    EXPECT_NEAR(clock.nextFrameStep(), 0.3f, 1e-5f);
    // However large.
    now += 100;
    EXPECT_NEAR(clock.nextFrameStep(), 100.0f, 1e-3f);
}

TEST(GLEngineFrameClock, TimerRates)
{
    int fired = 0;
    GLEngineViewTimerInterface timer([&fired] { ++fired; });
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.fps(), 50);
    EXPECT_EQ(timer.intervalMilliseconds(), 20);
    // Ticks are delivered by hand, so the test needs no event loop and no waiting.
    timer.timerFired();
    EXPECT_EQ(fired, 0); // no timer, no call
    timer.startTimer();
    timer.timerFired();
    EXPECT_EQ(fired, 1);
    timer.stopTimer();
    timer.setNewFrameRate(8);
    // Setting a rate starts the timer even though it had just been stopped. The interval is 1000 /
    // 8 = 125 ms.
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.intervalMilliseconds(), 125);
}
