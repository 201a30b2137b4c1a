// Writes the 3D tree's box models (made here from simple solids) as 3DS files: z up and 100 times
// larger, as the model reader expects, so that each reads back about one unit in size.
#include "GLEngine3DSWriter.h"

#include <QDir>
#include <QList>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace {

using V = GLEngineVertex;

// Builds solids as flat triangle lists and writes one file per model into the folder named on the
// command line. The functions blob, torus, frustum and box each start a new Mesh and fill it
// through Mesh::surface or Mesh::triangle; figure and symbol append such parts to one list, which
// main hands to a writer. Winding is settled in Mesh::triangle, so the shape functions may give
// corners in either order, as long as their outward function is right. Appended parts overlap or
// touch and are not merged, so faces inside another part stay in the list.
V add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V mul(V a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Mesh
{
    // Three entries in a row make one triangle and corners are not shared, so the size stays a
    // multiple of three.
    QList<V> triangles;

    // A grid over (u, v) in [0, 1]²; each triangle turned so that its front faces `outward`.
    void surface(int nu, int nv, const std::function<V(float, float)>& at, const std::function<V(V)>& outward)
    {
        // The right edge of one cell and the left edge of the next come from the same division,
        // float(i + 1) / nu, so neighbouring cells meet without a gap.
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const V a = at(float(i) / nu, float(j) / nv), b = at(float(i + 1) / nu, float(j) / nv);
                const V c = at(float(i + 1) / nu, float(j + 1) / nv), d = at(float(i) / nu, float(j + 1) / nv);
                // Both triangles use the diagonal a to c. Where one edge of the cell shrinks to a
                // point, as at the poles of the sphere, one of the two has no area and is dropped
                // by triangle.
                triangle(a, b, c, outward);
                triangle(a, c, d, outward);
            }
    }
    void triangle(V a, V b, V c, const std::function<V(V)>& outward)
    {
        // The length of n is twice the area, so the limit drops triangles whose doubled area is
        // under 1e-6. Their normal would be too short to tell inside from outside.
        const V n = cross(sub(b, a), sub(c, a));
        if (dot(n, n) < 1e-12f)
            return;
        // The direction is asked for at the centroid, not at a corner. Swapping b and c reverses
        // n, which turns the front to the outside.
        const V centre = mul(add(add(a, b), c), 1.0f / 3);
        if (dot(n, outward(centre)) < 0)
            std::swap(b, c);
        triangles << a << b << c;
    }
    void append(const Mesh& other) { triangles += other.triangles; }
};

constexpr float pi = std::numbers::pi_v<float>;

// A superellipsoid: exponent 1 is a sphere, smaller ones round a cube.
Mesh blob(V centre, V half, float exponent)
{
    Mesh m;
    // The power is taken of the absolute value because a negative base with a fractional exponent
    // gives NaN; the sign is put back afterwards. With exponent 0.25 a cosine of 0.5 becomes about
    // 0.84, which pushes the surface out towards the sides of a cube.
    auto sgnPow = [exponent](float v) { return std::copysign(std::pow(std::abs(v), exponent), v); };
    m.surface(
        24, 16,
        [&](float u, float v) {
            const float lon = u * 2 * pi, lat = (v - 0.5f) * pi;
            return V{centre.x + half.x * sgnPow(std::cos(lat)) * sgnPow(std::cos(lon)), centre.y + half.y * sgnPow(std::sin(lat)),
                     centre.z + half.z * sgnPow(std::cos(lat)) * sgnPow(std::sin(lon))};
        },
        [&](V p) { return sub(p, centre); });
    return m;
}

// A ring of radius R and tube radius r about `centre`, in the plane spanned by e1 and e2.
Mesh torus(V centre, float R, float r, V e1, V e2)
{
    Mesh m;
    // This is a unit vector only if e1 and e2 are perpendicular and of length 1, as the callers'
    // axes are.
    const V normal = cross(e1, e2);
    auto ringPoint = [&](float u) { return add(centre, add(mul(e1, R * std::cos(u * 2 * pi)), mul(e2, R * std::sin(u * 2 * pi)))); };
    m.surface(
        32, 10,
        [&](float u, float v) {
            const V ring = ringPoint(u);
            const V radial = mul(sub(ring, centre), 1.0f / R);
            return add(ring, add(mul(radial, r * std::cos(v * 2 * pi)), mul(normal, r * std::sin(v * 2 * pi))));
        },
        [&](V p) {
            // Outward is measured from the nearest point of the ring's centre line, not from the
            // middle of the hole. With R 0.28, a point 0.34 out in the plane gives 0.34 - 0.28 =
            // 0.06 outward. On the axis there is no nearest point, and the factor 0 avoids a
            // division by zero.
            const V d = sub(p, centre);
            const V inPlane = sub(d, mul(normal, dot(d, normal)));
            const float length = std::sqrt(dot(inPlane, inPlane));
            return sub(d, mul(inPlane, length > 0 ? R / length : 0));
        });
    return m;
}

// A closed solid of revolution about y from radius r0 at y0 to r1 at y1.
Mesh frustum(V base, float y1, float r0, float r1)
{
    Mesh m;
    // y1 is a height above the base, not a coordinate: a base at -0.5 with y1 0.66 ends at 0.16.
    const V axisTop = add(base, V{0, y1, 0});
    const V mid = add(base, V{0, y1 / 2, 0});
    m.surface(
        24, 1,
        [&](float u, float v) {
            const float r = r0 + (r1 - r0) * v;
            return V{base.x + r * std::cos(u * 2 * pi), base.y + y1 * v, base.z + r * std::sin(u * 2 * pi)};
        },
        [&](V p) { return V{p.x - base.x, 0, p.z - base.z}; });
    // The caps use the same 24 steps as the side, so their rims share its corners; change both
    // counts together. With r1 of 0 the side ends in a point and needs no top cap.
    for (int i = 0; i < 24; ++i) {
        const float a = float(i) / 24 * 2 * pi, b = float(i + 1) / 24 * 2 * pi;
        m.triangle(base, add(base, V{r0 * std::cos(a), 0, r0 * std::sin(a)}), add(base, V{r0 * std::cos(b), 0, r0 * std::sin(b)}),
                   [](V) { return V{0, -1, 0}; });
        if (r1 > 0)
            m.triangle(axisTop, add(axisTop, V{r1 * std::cos(a), 0, r1 * std::sin(a)}),
                       add(axisTop, V{r1 * std::cos(b), 0, r1 * std::sin(b)}), [](V) { return V{0, 1, 0}; });
    }
    (void)mid;
    return m;
}

// An axis-aligned box.
Mesh box(V lo, V hi)
{
    Mesh m;
    const V c = mul(add(lo, hi), 0.5f);
    const V p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                    {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Corners go around each face, so the split along f[0] to f[2] stays inside it. The winding is
    // mixed: 0, 1, 2 faces +z although that side looks to -z, and triangle swaps it.
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    auto out = [&](V q) { return sub(q, c); };
    for (const auto& f : faces) {
        m.triangle(p[f[0]], p[f[1]], p[f[2]], out);
        m.triangle(p[f[0]], p[f[2]], p[f[3]], out);
    }
    return m;
}

Mesh figure(bool woman)
{
    // The head's lowest point and the top of the body both lie at y 0.16. The man's legs end at
    // -0.08, inside the trunk that starts at -0.1.
    Mesh m;
    m.append(blob({0, 0.32f, 0}, {0.16f, 0.16f, 0.16f}, 1));
    if (woman) {
        m.append(frustum({0, -0.5f, 0}, 0.66f, 0.34f, 0.12f));
    } else {
        m.append(frustum({0, -0.1f, 0}, 0.26f, 0.16f, 0.24f));
        m.append(frustum({-0.09f, -0.5f, 0}, 0.42f, 0.08f, 0.08f));
        m.append(frustum({0.09f, -0.5f, 0}, 0.42f, 0.08f, 0.08f));
    }
    return m;
}

Mesh symbol(bool woman)
{
    Mesh m;
    const float depth = 0.08f;
    if (woman) {
        m.append(torus({0, 0.15f, 0}, 0.25f, 0.06f, {1, 0, 0}, {0, 1, 0}));
        m.append(box({-0.04f, -0.5f, -depth}, {0.04f, -0.16f, depth}));
        m.append(box({-0.16f, -0.36f, -depth}, {0.16f, -0.28f, depth}));
    } else {
        const float s = std::sqrt(0.5f);
        m.append(torus({-0.12f, -0.12f, 0}, 0.25f, 0.06f, {1, 0, 0}, {0, 1, 0}));
        // The arrow: a bar up and right with a head of two strokes.
        Mesh bar = box({-0.04f, 0.0f, -depth}, {0.04f, 0.3f, depth});
        // A turn by 45 degrees clockwise and a shift, which keeps the winding box has set; a
        // mirroring formula would turn the faces inwards. The bar's foot lands at (0.06, 0.06), on
        // the ring's centre line.
        for (V& v : bar.triangles)
            v = {0.06f + s * (v.x + v.y), 0.06f + s * (v.y - v.x), v.z};
        m.append(bar);
        m.append(box({0.18f, 0.42f, -depth}, {0.42f, 0.5f, depth}));
        m.append(box({0.42f, 0.18f, -depth}, {0.5f, 0.5f, depth}));
    }
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path()))
        return 1;
    const struct
    {
        const char* name;
        Mesh mesh;
    } models[] = {
        {"Rounded Cube.3ds", blob({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0.25f)},
        {"Sphere.3ds", blob({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 1)},
        {"Figure Man.3ds", figure(false)},
        {"Figure Woman.3ds", figure(true)},
        {"Rings.3ds", [] {
             // The rings lie in planes at right angles and their centres are 0.34 apart with
             // radius 0.28, so each passes through the other's hole like links of a chain.
             Mesh m = torus({-0.17f, 0, 0}, 0.28f, 0.06f, {1, 0, 0}, {0, 1, 0});
             m.append(torus({0.17f, 0, 0}, 0.28f, 0.06f, {1, 0, 0}, {0, 0, 1}));
             return m;
         }()},
        {"Symbol Man.3ds", symbol(false)},
        {"Symbol Woman.3ds", symbol(true)},
    };
    // The first failure ends the run with 1 and leaves the files already written; a wrong argument
    // count gives 2.
    for (const auto& model : models) {
        GLEngine3DSWriter writer;
        writer.addSceneTriangles(QStringLiteral("model"), model.mesh.triangles);
        if (!writer.writeToFile(folder.filePath(QString::fromLatin1(model.name)))) {
            std::fprintf(stderr, "could not write %s\n", model.name);
            return 1;
        }
    }
    return 0;
}
