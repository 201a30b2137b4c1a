/*
 * Places longitudes and latitudes in a scene that blends between a globe and a flat map, and turns
 * drag, scroll and pinch input into view settings. The input methods write rotationX, rotationY
 * and zoom to the settings and leave the current values alone; step then eases the current values
 * towards the targets it is handed. Points are computed from the current values, so they have to
 * be computed again after a step while the flat map shows. surfacePoint and pointForI share one
 * blend and one orientation, so a change to either must be matched in the other.
 */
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
    // The radius is negative, which mirrors the point through the centre: distance 1 gives -1 and
    // distance 501 gives -2. Latitude 90 therefore lies at y = -1, where pointForI puts row 0.
    const float r = float((double(distance) - 1.0) / -500.0 - 1.0);
    return GLEngineVertex{r * std::cos(b) * std::cos(a), r * std::sin(b), -r * std::cos(b) * std::sin(a)};
}

// Turns a direction given relative to the viewer into scene space, so that the scene's own
// rotation cancels out and the flat map keeps facing the viewer.
GLEngineVertex MapChartCamera::sceneDirection(float x, float y, float z) const
{
    // The scene is drawn turned about x by rotationX, then about y by rotationY (applied to the
    // point first): undo the turn about x, then the turn about y.
    const double a = -double(currentRotationX) * std::numbers::pi / 180.0;
    const double b = -double(currentRotationY) * std::numbers::pi / 180.0;
    const double y1 = y * std::cos(a) - z * std::sin(a);
    const double z1 = y * std::sin(a) + z * std::cos(a);
    const double x1 = x;
    return GLEngineVertex{float(x1 * std::cos(b) + z1 * std::sin(b)), float(y1), float(-x1 * std::sin(b) + z1 * std::cos(b))};
}

float MapChartCamera::centreLongitude() const
{
    return float(std::remainder(double(longitudeForRotationY(currentRotationY)), 360.0));
}

// Answers a whole number of turns that brings the longitude within 180 degrees of the centre. With
// longitude 170 and centre -170 the offset is 340, its remainder -20 and the shift -360, so the
// point lands 20 degrees left of the centre.
float MapChartCamera::longitudeShiftTowardsCentre(float longitude) const
{
    const double offset = double(longitude) - double(centreLongitude());
    return float(std::remainder(offset, 360.0) - offset);
}

GLEngineVertex MapChartCamera::surfacePoint(float longitude, float latitude, float distance) const
{
    return surfacePoint(longitude, latitude, distance, longitudeShiftTowardsCentre(longitude));
}

// Points given the same shift keep their spacing on the flat map. With a shift each, neighbours on
// either side of the meridian opposite the centre would land at opposite edges. The globe part
// needs no shift, being periodic.
GLEngineVertex MapChartCamera::surfacePoint(float longitude, float latitude, float distance, float longitudeShift) const
{
    const GLEngineVertex globe = getScreenCoordinatesFromLongitude(longitude, latitude, distance);
    const float f = currentFlatChartStatus;
    if (f <= 0.0f)
        return globe;
    // Above the map by as much as above the globe.
    const float height = float(1.0 + (double(distance) - 1.0) / 500.0);
    const double radiansPerDegree = std::numbers::pi / 180.0;
    const GLEngineVertex flat =
        sceneDirection(float((double(longitude) + longitudeShift - centreLongitude()) * radiansPerDegree),
                       float((double(latitude) - centreLatitude()) * radiansPerDegree), height);
    const float g = 1.0f - f;
    return GLEngineVertex{globe.x * g + flat.x * f, globe.y * g + flat.y * f, globe.z * g + flat.z * f};
}

// No shift is applied here, so on the flat map a column beyond n carries on sideways instead of
// wrapping round.
GLEngineVertex MapChartCamera::pointForI(float i, float j, float n) const
{
    const float theta = float(double(j) * MeshTwoPi / double(n) - std::numbers::pi / 2.0);
    const float psi = float(double(i) * MeshTwoPi / double(n));
    const GLEngineVertex globe{std::cos(psi) * std::cos(theta), std::sin(theta), std::sin(psi) * std::cos(theta)};
    const float f = currentFlatChartStatus;
    if (f <= 0.0f)
        return globe;
    // The mesh's column i lies at longitude 360 i / n - 180, its row j at latitude 90 - 360 j / n.
    const double longitude = 360.0 * double(i) / double(n) - 180.0;
    const double latitude = 90.0 - 360.0 * double(j) / double(n);
    const double radiansPerDegree = std::numbers::pi / 180.0;
    const GLEngineVertex flat = sceneDirection(float((longitude - centreLongitude()) * radiansPerDegree),
                                               float((latitude - centreLatitude()) * radiansPerDegree), 1.0f);
    const float g = 1.0f - f;
    return GLEngineVertex{globe.x * g + flat.x * f, globe.y * g + flat.y * f, globe.z * g + flat.z * f};
}

float MapChartCamera::easedValue(float old, float target, float dt)
{
    const float next = old + (target - old) * dt * 10.0f;
    // A dt above 0.1 would overshoot: from 10 to 20, dt 0.02 gives 12, but 0.2 would give 30 and
    // is held at 20.
    if ((old > target && next < target) || (old < target && next > target))
        return target;
    return next;
}

// Closes the fraction dt of the remaining gap, so the blend slows towards either end; the limits
// matter only when dt exceeds 1.
float MapChartCamera::nextFlatStatus(float status, bool isFlatChart, float dt)
{
    if (isFlatChart)
        return std::min(1.0f, status + (1.0f - status) * dt);
    return std::max(0.0f, status - dt * status);
}

void MapChartCamera::step(float dt, float targetRotationX, float targetRotationY, float targetZoom)
{
    currentRotationX = easedValue(currentRotationX, targetRotationX, dt);
    // Eased as a plain number, so wrapping the target at 360 would spin the globe back a whole
    // turn.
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
    // This range is latitude -90 to 90 plus the 180 that focusOn adds, so a drag stops at the
    // poles.
    const float rotationX = std::clamp(float(settings.floatForKey(QStringLiteral("rotationX"))) + k * deltaY, 90.0f, 270.0f);
    settings.setFloat(rotationY, QStringLiteral("rotationY"));
    settings.setFloat(rotationX, QStringLiteral("rotationX"));
}

void MapChartCamera::scrollWheel(MapChartSettings& settings, float deltaX, float deltaY)
{
    const double z = settings.floatForKey(QStringLiteral("zoom"));
    // The step scales with the height above 1: at zoom 2 a deltaY of 10 gives 1.8, at 1.5 it gives
    // 1.4.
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
