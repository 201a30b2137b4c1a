// Coarser copies of meshes for far away, and which one a scale and a distance pick.
#include "GLEngineCamera.h"
#include "GLEngineMeshData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

float length(const GLEngineVertex& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

GLEngineVertex minus(const GLEngineVertex& a, const GLEngineVertex& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The order of the arguments decides the sign: cross(q - p, r - p) points to the side from which
// p, q, r run counter-clockwise. The facing checks below rest on this.
GLEngineVertex cross(const GLEngineVertex& a, const GLEngineVertex& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const GLEngineVertex& a, const GLEngineVertex& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A unit sphere of flat-listed triangles facing outward, each corner's normal pointing out of it.
std::shared_ptr<GLEngineMeshData> sphere(int around, int up)
{
    auto data = std::make_shared<GLEngineMeshData>();
    // Row 0 is the south pole and row up the north pole. Column around comes back to column 0, but
    // the sine of a float 2π is not exactly 0, so corners along that seam may differ in their last
    // digits.
    auto at = [&](int i, int j) {
        const float lon = float(i) / float(around) * 2 * std::numbers::pi_v<float>;
        const float lat = (float(j) / float(up) - 0.5f) * std::numbers::pi_v<float>;
        return GLEngineVertex{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
    };
    auto corner = [&](const GLEngineVertex& v) {
        data->addVertex(&v);
        data->addNormal(&v);
    };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < up; ++j) {
            const GLEngineVertex a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // Both triangles run counter-clockwise seen from outside. At a pole two corners of the
            // quad meet and one of its triangles has no area, so sphere(48, 32) yields 48 x (2 x
            // 32 - 2) = 2976 triangles.
            for (const auto& [p, q, r] : {std::tuple{a, c, b}, std::tuple{a, d, c}}) {
                if (length(cross(minus(q, p), minus(r, p))) < 1e-7f)
                    continue; // the poles' collapsed corners
                corner(p);
                corner(q);
                corner(r);
            }
        }
    data->endChangingData();
    return data;
}

// Copies the four bytes out, so the byte array need not be read through a pointer of another type.
// The corner is not checked: callers keep it below three times the triangle count.
quint32 indexAt(const GLEngineMeshData& data, int corner)
{
    quint32 index = 0;
    std::memcpy(&index, data.indexData().constData() + qsizetype(corner) * 4, 4);
    return index;
}

} // namespace

TEST(GLEngineMeshDetail, ClusteredSphereStaysOnItsSurface)
{
    const auto full = sphere(48, 32);
    full->shareIdenticalVertices();
    // Each larger cube size must give fewer triangles than the one before; the first is compared
    // with the full sphere.
    int previousTriangles = full->triangleCount();
    for (const float cell : {0.05f, 0.2f, 0.5f}) {
        SCOPED_TRACE(cell);
        const GLEngineMeshDataPtr copy = full->clusteredCopy(cell);
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(copy->isIndexed());
        // A closed solid needs at least four triangles.
        EXPECT_GT(copy->triangleCount(), 3);
        EXPECT_LT(copy->triangleCount(), previousTriangles);
        previousTriangles = copy->triangleCount();
        const GLEngineCube box = copy->boundingBox(), fullBox = full->boundingBox();
        // A merged vertex that lies among those it replaces cannot leave the full model's box, so
        // the copy's box may shrink but not grow.
        EXPECT_GE(box.start.x, fullBox.start.x);
        EXPECT_LE(box.end.y, fullBox.end.y);
        // No vertex strays further than a cube's diagonal; normals are whole and still point out.
        for (int i = 0; i < copy->vertexCount(); ++i) {
            const GLEngineVertex v = copy->vertexAt(i);
            // With a cube of 0.5 the diagonal is about 0.87, the furthest apart two points in one
            // cube can be.
            EXPECT_LE(std::abs(length(v) - 1), cell * std::sqrt(3.0f)) << i;
            EXPECT_NEAR(length(copy->normalAt(i)), 1, 1e-4f) << i;
            // For a normal of length 1 this means less than 60 degrees from straight outward.
            EXPECT_GT(dot(copy->normalAt(i), v), 0.5f * length(v)) << i;
        }
        // Collapsed triangles are gone, and the rest still face outward.
        int outward = 0;
        for (int t = 0; t < copy->triangleCount(); ++t) {
            const quint32 a = indexAt(*copy, t * 3), b = indexAt(*copy, t * 3 + 1), c = indexAt(*copy, t * 3 + 2);
            ASSERT_LT(std::max({a, b, c}), quint32(copy->vertexCount()));
            const GLEngineVertex p = copy->vertexAt(int(a)), q = copy->vertexAt(int(b)), r = copy->vertexAt(int(c));
            // Positions are compared, not indices, because two different vertices at one place
            // would also make a triangle without area.
            EXPECT_FALSE(p == q || q == r || p == r) << t;
            // The sphere is centred on the origin, so the middle of a triangle also serves as its
            // outward direction.
            const GLEngineVertex centre{(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3};
            outward += dot(cross(minus(q, p), minus(r, p)), centre) > 0 ? 1 : 0;
        }
        // At least nine in ten, in whole numbers. Merging may tip over a few triangles in a coarse
        // copy, so not every one is required to face outward.
        EXPECT_GE(outward * 10, copy->triangleCount() * 9);
    }
}

TEST(GLEngineMeshDetail, BothSidesOfAThinPartStayLit)
{
    // A square sheet 0.02 thick, far thinner than the cubes: the front keeps its normal toward +z,
    // the back toward -z, instead of one averaged to nothing.
    GLEngineMeshData sheet;
    // Each side has 8 x 8 squares, 128 triangles, and a cube of 0.25 spans two squares along each
    // edge.
    const int n = 8;
    for (const float side : {1.0f, -1.0f}) {
        const GLEngineVertex normal{0, 0, side};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const float x0 = float(i) / n, x1 = float(i + 1) / n, y0 = float(j) / n, y1 = float(j + 1) / n;
                const float z = 0.01f * side;
                const GLEngineVertex quad[4] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
                // The back lists the same squares in the opposite turning direction, so its
                // triangles face -z in agreement with their normal.
                static const int frontCorners[6] = {0, 1, 2, 0, 2, 3}, backCorners[6] = {0, 2, 1, 0, 3, 2};
                for (const int k : side > 0 ? frontCorners : backCorners) {
                    sheet.addVertex(&quad[k]);
                    sheet.addNormal(&normal);
                }
            }
    }
    sheet.endChangingData();
    const GLEngineMeshDataPtr copy = sheet.clusteredCopy(0.25f);
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(copy->triangleCount(), sheet.triangleCount());
    int front = 0, back = 0;
    for (int t = 0; t < copy->triangleCount(); ++t) {
        const GLEngineVertex n0 = copy->normalAt(int(indexAt(*copy, t * 3)));
        const GLEngineVertex p = copy->vertexAt(int(indexAt(*copy, t * 3))),
                             q = copy->vertexAt(int(indexAt(*copy, t * 3 + 1))),
                             r = copy->vertexAt(int(indexAt(*copy, t * 3 + 2)));
        const float facing = cross(minus(q, p), minus(r, p)).z;
        // Every triangle's lighting agrees with the side it shows.
        EXPECT_GT(n0.z * facing, 0) << t;
        front += facing > 0 ? 1 : 0;
        back += facing < 0 ? 1 : 0;
    }
    EXPECT_GT(front, 0);
    // Both sides start from the same grid, so they must keep equally many triangles.
    EXPECT_EQ(front, back);
}

TEST(GLEngineMeshDetail, NothingToCluster)
{
    GLEngineMeshData empty;
    EXPECT_EQ(empty.clusteredCopy(0.1f), nullptr);
    const auto ball = sphere(8, 6);
    EXPECT_EQ(ball->clusteredCopy(0), nullptr);
    EXPECT_EQ(ball->clusteredCopy(-1), nullptr);
    // NaN compares false with everything, so a plain test for zero or less would let it through.
    EXPECT_EQ(ball->clusteredCopy(std::nanf("")), nullptr);
    // A cube larger than the model leaves no triangle.
    const GLEngineMeshDataPtr gone = ball->clusteredCopy(10);
    // Too large a cube gives an empty mesh and not null, which is kept for input that cannot be
    // clustered.
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->triangleCount(), 0);
}

TEST(GLEngineMeshDetail, LevelForScaleAndDistance)
{
    auto full = sphere(16, 8);
    // These meshes stay empty, because choosing a level depends on the errors given with them and
    // the test compares just their addresses.
    auto fine = std::make_shared<GLEngineMeshData>();
    auto coarse = std::make_shared<GLEngineMeshData>();
    auto tube = std::make_shared<GLEngineMeshData>();
    full->addCoarserLevel({0.1f, 0.1f, 0.1f}, fine);
    full->addCoarserLevel({0.4f, 0.4f, 0.4f}, coarse);
    full->addCoarserLevel({0.5f, 0.5f, 0.5f}, full); // never itself
    ASSERT_EQ(full->coarserLevels().size(), 2u);
    // An error only across x: stretching along y or z costs nothing.
    auto rod = std::make_shared<GLEngineMeshData>();
    rod->addCoarserLevel({0.1f, 0, 0}, tube);
    const float root3 = std::sqrt(3.0f);

    struct Case
    {
        const char* what;
        GLEngineMeshData* mesh;
        GLEngineVertex scale;
        float pixelsPerUnit;
        GLEngineMeshData* expected;
    };
    // A level fits when its error, scaled per axis, has a length in pixels of at most 0.5, and the
    // coarsest that fits wins. At double scale and 0.5 / (0.4 √3) pixels per unit, the coarse
    // error is 1 pixel and the fine one 0.25, so fine is chosen. For the rod, 0.1 x 5 = 0.5 still
    // fits, while ten times the thickness makes it 5. Zero pixels per unit stands for an unknown
    // distance and keeps the full mesh.
    const Case cases[] = {
        {"no distance given", full.get(), {1, 1, 1}, 0, full.get()},
        {"close up", full.get(), {1, 1, 1}, 100, full.get()},
        {"the fine level just fits", full.get(), {1, 1, 1}, 0.5f / (0.1f * root3), fine.get()},
        {"the fine level just misses", full.get(), {1, 1, 1}, 0.51f / (0.1f * root3), full.get()},
        {"far away", full.get(), {1, 1, 1}, 0.5f / (0.4f * root3), coarse.get()},
        {"twice the size wants twice the distance", full.get(), {2, 2, 2}, 0.5f / (0.4f * root3), fine.get()},
        {"shrunk to nothing", full.get(), {0, 0, 0}, 1000, coarse.get()},
        {"stretched along the rod", rod.get(), {1, 1000, 1000}, 5, tube.get()},
        {"thickened across it", rod.get(), {10, 1, 1}, 5, rod.get()},
    };
    for (const Case& test : cases)
        EXPECT_EQ(&test.mesh->levelFor(test.scale, test.pixelsPerUnit, 0.5f), test.expected) << test.what;
}

TEST(GLEngineMeshDetail, PixelsPerUnitAtABox)
{
    // 60° vertically: a unit at depth d spans 400 / tan 30° / d pixels of an 800 pixel view.
    GLEngineCamera camera;
    camera.currentRotation = {};
    camera.currentDistance = 10;
    const QMatrix4x4 modelView = camera.modelViewMatrix();
    const QMatrix4x4 projection = GLEngineCamera::perspectiveMatrix(1280, 800, 400);
    // About 693 pixels per unit at depth 1, so about 69 at depth 10 and 77 at depth 9.
    const float atDepth1 = 400 / std::tan(std::numbers::pi_v<float> / 6);
    struct Case
    {
        const char* what;
        GLEngineCube box;
        float expected;
    };
    // Depth is measured along the view direction from the camera at z = 10. The box ending at z =
    // 12 passes the camera, so no size can be given and the result is 0, which levelFor answers
    // with the full mesh.
    const Case cases[] = {
        {"a point at depth 10", {{0, 0, 0}, {0, 0, 0}}, atDepth1 / 10},
        {"its nearest corner counts", {{-1, -1, -1}, {1, 1, 1}}, atDepth1 / 9},
        {"off to the side, same depth", {{50, 20, 0}, {50, 20, 0}}, atDepth1 / 10},
        {"reaching the camera", {{-1, -1, 0}, {1, 1, 12}}, 0},
        {"behind it", {{0, 0, 15}, {0, 0, 15}}, 0},
    };
    // The tolerance is relative to the expected value, so where 0 is expected the result must be
    // exactly 0.
    for (const Case& test : cases)
        EXPECT_NEAR(GLEngineProjection::pixelsPerUnitAt(test.box, modelView, projection, 800), test.expected,
                    test.expected * 1e-4f)
            << test.what;
    // Without perspective, size does not change with depth, and the function answers 0, as it does
    // for a view without height.
    QMatrix4x4 orthographic;
    orthographic.ortho(0, 100, 0, 100, -1, 1);
    EXPECT_EQ(GLEngineProjection::pixelsPerUnitAt({}, modelView, orthographic, 800), 0);
    EXPECT_EQ(GLEngineProjection::pixelsPerUnitAt({}, modelView, projection, 0), 0);
}
