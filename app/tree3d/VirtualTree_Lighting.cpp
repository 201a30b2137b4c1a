/*
 * Builds the light list of a mode from fixed colours and positions, where focus steers only the
 * near light of modes 0 and 2, and t moves only lights of modes 2 and 3.
 */
#include "VirtualTree_Lighting.h"

#include <cmath>
#include <numbers>

namespace VirtualTree_Lighting {

QList<VirtualTree_Light> lightsForMode(int mode, double t, const GLEngineVertex& focus)
{
    const GLEngineVertex headlight{focus.x - 2, focus.y + 2, focus.z + 2};
    const GLEngineVertex sun{5000, 3000, 4000};
    // Circle of radius 5000 in the x-z plane: offset 0 at t = 0 gives (-5000, height, 0).
    auto circling = [t](double offset, float height) {
        const double a = t + offset;
        return GLEngineVertex{float(-5000 * std::cos(a)), height, float(-5000 * std::sin(a))};
    };
    switch (mode) {
    case 0:
        return {{{1, 1, 1, 1}, {1, 1, 1, 1}, headlight, 0.01f}, {{0.2f, 0.2f, 0.2f, 1}, {0, 0, 0, 1}, sun, 0}};
    case 1:
        return {{{1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 1}, sun, 0}};
    case 2:
        // The far light stands at (-5000, 0, 0) at t = 0, and its three rates make the path repeat
        // after t = 8π.
        return {{{1, 0.7f, 0.2f, 1}, {1, 0, 0, 1}, headlight, 0.05f},
                {{0.5f, 0.35f, 0.2f, 1},
                 {1, 0.1f, 0, 1},
                 {float(-5000 * std::cos(t)), float(-3000 * std::sin(0.75 * t)), float(-4000 * std::sin(1.5 * t))},
                 0}};
    case 3: {
        constexpr double third = 2 * std::numbers::pi / 3;
        return {{{1, 0.3f, 0.3f, 1}, {1, 0, 0, 1}, circling(0, -3000), 0},
                {{0.3f, 1, 0.3f, 1}, {0, 1, 0, 1}, circling(third, 0), 0},
                {{0.3f, 0.3f, 1, 1}, {0, 0, 1, 1}, circling(2 * third, 3000), 0}};
    }
    case 4:
        return {{{1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 1}, {0, 0, 5000}, 0},
                {{1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 1}, {0, 0, -5000}, 0}};
    default:
        return {};
    }
}

} // namespace VirtualTree_Lighting
