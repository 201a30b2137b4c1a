/*
 * Does plain componentwise arithmetic on boxes and vectors handed in by pointer. No pointer is
 * checked for null and no state is kept, so calls may come in any order. The box functions that
 * change something write into their first argument; the vector functions return a new value and
 * leave their inputs as they were.
 */
#include "GLEngineGeometryUtils.h"

#include <algorithm>
#include <cmath>

void GLEngineGeometryUtils::unionCube(GLEngineCube* a, const GLEngineCube* b)
{
    a->start.x = std::min(a->start.x, b->start.x);
    a->start.y = std::min(a->start.y, b->start.y);
    a->start.z = std::min(a->start.z, b->start.z);
    a->end.x = std::max(a->end.x, b->end.x);
    a->end.y = std::max(a->end.y, b->end.y);
    a->end.z = std::max(a->end.z, b->end.z);
}

// The boxes must overlap on all three axes; a gap on a single axis is enough for false. This
// presumes start ≤ end in both boxes.
bool GLEngineGeometryUtils::isCube(const GLEngineCube* a, const GLEngineCube* b)
{
    return a->start.x <= b->end.x && b->start.x <= a->end.x && a->start.y <= b->end.y && b->start.y <= a->end.y
        && a->start.z <= b->end.z && b->start.z <= a->end.z;
}

// A negative amount shrinks the box; beyond half an edge, start passes end on that axis.
void GLEngineGeometryUtils::expandCube(GLEngineCube* cube, float amount)
{
    cube->start.x -= amount;
    cube->start.y -= amount;
    cube->start.z -= amount;
    cube->end.x += amount;
    cube->end.y += amount;
    cube->end.z += amount;
}

// Swapping a and b flips the result's sign: (1,0,0) and (0,1,0) give (0,0,1), the other order
// (0,0,-1).
GLEngineVertex GLEngineGeometryUtils::dotProduct(const GLEngineVertex* a, const GLEngineVertex* b)
{
    return {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

GLEngineVertex GLEngineGeometryUtils::substractVector(const GLEngineVertex* a, const GLEngineVertex* b)
{
    return {a->x - b->x, a->y - b->y, a->z - b->z};
}

float GLEngineGeometryUtils::lengthOfVector(const GLEngineVertex* a)
{
    return std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
}

// The order of the steps matters: (1,0,0) turned by y = 90 and z = 90 becomes (0,0,-1), which the
// z step leaves alone; with z first it would end at (0,1,0).
GLEngineVertex GLEngineGeometryUtils::rotateVector(const GLEngineVertex* vertex, const GLEngineVertex* rotation)
{
    constexpr float toRadians = 0.017453292f;
    GLEngineVertex v = *vertex;
    if (rotation->y != 0) {
        const float c = std::cos(rotation->y * toRadians);
        const float s = std::sin(rotation->y * toRadians);
        v = {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
    }
    if (rotation->z != 0) {
        const float c = std::cos(rotation->z * toRadians);
        const float s = std::sin(rotation->z * toRadians);
        v = {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
    }
    if (rotation->x != 0) {
        const float c = std::cos(rotation->x * toRadians);
        const float s = std::sin(rotation->x * toRadians);
        v = {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
    }
    return v;
}
