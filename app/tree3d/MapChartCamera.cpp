#include "MapChartCamera.h"

#include "MapChartSettings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// As the globe was always drawn: this value, not the full-precision 2 pi.
constexpr double MeshTwoPi = 6.283185308;

float clampedZoom(float zoom)
{
    return std::clamp(zoom, MapChartCamera::MinimumZoom, MapChartCamera::MaximumZoom);
}

} // namespace

GLEngineVertex MapChartCamera::getScreenCoordinatesFromLongitude(float longitude, float latitude, float distance)
{
    const float a = float(-2.0 * std::numbers::pi * double(longitude) / 360.0);
    const float b = float(2.0 * std::numbers::pi * double(latitude) / 360.0);
    const float r = float((double(distance) - 1.0) / -500.0 - 1.0);
    return GLEngineVertex{r * std::cos(b) * std::cos(a), r * std::sin(b), -r * std::cos(b) * std::sin(a)};
}

GLEngineVertex MapChartCamera::pointForI(float i, float j, float n, float flatStatus)
{
    const float theta = float(double(j) * MeshTwoPi / double(n) - std::numbers::pi / 2.0);
    const float psi = float(double(i) * MeshTwoPi / double(n));
    const float f = flatStatus;
    const float g = 1.0f - f;
    return GLEngineVertex{(std::cos(psi) * std::cos(theta)) * g + (4.0f * i / n - 2.0f) * f,
                          std::sin(theta) * g - f,
                          (std::sin(psi) * std::cos(theta)) * g + (4.0f * j / n - 1.0f) * f};
}

float MapChartCamera::easedValue(float old, float target, float dt)
{
    const float next = old + (target - old) * dt * 10.0f;
    if ((old > target && next < target) || (old < target && next > target))
        return target;
    return next;
}

float MapChartCamera::nextFlatStatus(float status, bool isFlatChart, float dt)
{
    if (isFlatChart)
        return std::min(1.0f, status + (1.0f - status) * dt);
    return std::max(0.0f, status - dt * status);
}

void MapChartCamera::step(float dt, float targetRotationX, float targetRotationY, float targetZoom)
{
    currentRotationX = easedValue(currentRotationX, targetRotationX, dt);
    currentRotationY = easedValue(currentRotationY, targetRotationY, dt);
    currentDistance = easedValue(currentDistance, targetZoom, dt);
    additionalStarRotation += dt;
    currentFlatChartStatus = nextFlatStatus(currentFlatChartStatus, isFlatChart, dt);
}

void MapChartCamera::mouseDragged(MapChartSettings& settings, float deltaX, float deltaY)
{
    const float z = float(settings.floatForKey(QStringLiteral("zoom")));
    // The surface moves at a similar speed under the pointer whatever the zoom.
    const float k = z * (z - 1.0f) / 10.0f;
    const float rotationY = float(settings.floatForKey(QStringLiteral("rotationY"))) - k * deltaX;
    const float rotationX = std::clamp(float(settings.floatForKey(QStringLiteral("rotationX"))) + k * deltaY, 90.0f, 270.0f);
    settings.setFloat(rotationY, QStringLiteral("rotationY"));
    settings.setFloat(rotationX, QStringLiteral("rotationX"));
}

void MapChartCamera::scrollWheel(MapChartSettings& settings, float deltaX, float deltaY)
{
    const double z = settings.floatForKey(QStringLiteral("zoom"));
    const float next = clampedZoom(float(z + (z - 1.0) * (double(deltaY) / -50.0)));
    settings.setFloat(next, QStringLiteral("zoom"));
    if (deltaX != 0.0f)
        settings.setFloat(float(settings.floatForKey(QStringLiteral("rotationY"))) + deltaX / -10.0f,
                          QStringLiteral("rotationY"));
}

void MapChartCamera::magnify(MapChartSettings& settings, float magnification)
{
    const float z = float(settings.floatForKey(QStringLiteral("zoom")));
    settings.setFloat(clampedZoom(z + magnification * -0.005f), QStringLiteral("zoom"));
}

void MapChartCamera::focusOn(MapChartSettings& settings, double latitude, double longitude)
{
    settings.setFloat(float(latitude) + 180.0f, QStringLiteral("rotationX"));
    settings.setFloat(float(longitude) + 270.0f, QStringLiteral("rotationY"));
    if (settings.floatForKey(QStringLiteral("zoom")) > 3.0)
        settings.setFloat(1.5, QStringLiteral("zoom"));
}
