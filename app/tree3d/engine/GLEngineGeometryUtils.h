#pragma once

#include "GLEngineRecords.h"

// Vector and box arithmetic of the engine and the 3D tree.
class GLEngineGeometryUtils
{
public:
    GLEngineGeometryUtils() = delete;

    // Widens a in place to enclose b.
    static void unionCube(GLEngineCube* a, const GLEngineCube* withCube);
    // Closed intervals: boxes touching at a face intersect.
    [[nodiscard]] static bool isCube(const GLEngineCube* a, const GLEngineCube* intersectingCube);
    static void expandCube(GLEngineCube* cube, float byAmount);
    // Despite its name, the cross product a × b; the normals of the model reader rely on it.
    [[nodiscard]] static GLEngineVertex dotProduct(const GLEngineVertex* a, const GLEngineVertex* withVertex);
    // a − b.
    [[nodiscard]] static GLEngineVertex substractVector(const GLEngineVertex* a, const GLEngineVertex* fromVector);
    [[nodiscard]] static float lengthOfVector(const GLEngineVertex* a);
    // Rotated about y, then z, then x (degrees); a zero angle skips its step.
    [[nodiscard]] static GLEngineVertex rotateVector(const GLEngineVertex* vertex, const GLEngineVertex* withRotation);
};
