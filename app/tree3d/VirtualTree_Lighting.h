#pragma once

#include "GLEngineRecords.h"

#include <QList>

// One light of the 3D tree: GL_LIGHT0 plus its position in the list. Ambient is always black.
struct VirtualTree_Light
{
    GLEngineColor diffuse;
    GLEngineColor specular;
    GLEngineVertex position; // scene coordinates, w = 1
    float linearAttenuation = 0;
};

namespace VirtualTree_Lighting {
// The lights of a "LightingMode" (0 … 4; none for any other) at ambient time t around focus F.
[[nodiscard]] QList<VirtualTree_Light> lightsForMode(int mode, double t, const GLEngineVertex& focus);
} // namespace VirtualTree_Lighting
