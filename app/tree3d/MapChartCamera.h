#pragma once

#include "GLEngineRecords.h"

class MapChartSettings;

// The globe's geometry and camera: the scene point of a longitude and latitude, the globe mesh and
// its morph into a flat map, the camera easing towards the pane's "rotationX", "rotationY" and
// "zoom", and what drags, scrolls, pinches and a focus write into those settings.
class MapChartCamera
{
public:
    // Slightly above the globe (radius 1 + (distance - 1) / 500): north towards -y, longitude -180
    // on +x, -90 on +z.
    [[nodiscard]] static GLEngineVertex getScreenCoordinatesFromLongitude(float longitude, float latitude,
                                                                          float distance);
    // One vertex of the globe mesh of n steps around, at the current flat transition: the unit
    // sphere as a globe; flat, the world map standing upright before the camera (north up, east to
    // the right, one radian of longitude at the equator as long as on the globe), its middle at the
    // centre of the view. Columns i beyond 0 ... n continue the map eastwards past 180 degrees.
    [[nodiscard]] GLEngineVertex pointForI(float i, float j, float n) const;
    // The point of a place, slightly above the surface at the camera's distance: on the globe
    // (getScreenCoordinatesFromLongitude) or on the flat map, and in between during the change.
    // On the flat map a longitude is taken within 180 degrees of the centre of the view.
    [[nodiscard]] GLEngineVertex surfacePoint(float longitude, float latitude, float distance) const;
    // The same with the longitude shifted by whole turns: a line keeps the shift of its first end.
    [[nodiscard]] GLEngineVertex surfacePoint(float longitude, float latitude, float distance,
                                              float longitudeShift) const;
    // The whole turns of 360 degrees that bring a longitude within 180 degrees of the centre.
    [[nodiscard]] float longitudeShiftTowardsCentre(float longitude) const;
    // The centre of the view as drawn (the longitude within -180 ... 180).
    [[nodiscard]] float centreLatitude() const { return latitudeForRotationX(currentRotationX); }
    [[nodiscard]] float centreLongitude() const;
    // The drawn camera's turn undone: a direction before the camera (x right, y up, z towards the
    // eye) in scene coordinates.
    [[nodiscard]] GLEngineVertex sceneDirection(float x, float y, float z) const;
    // old + (target - old) * dt * 10, never past the target.
    [[nodiscard]] static float easedValue(float old, float target, float dt);
    [[nodiscard]] static float nextFlatStatus(float status, bool isFlatChart, float dt);

    // The centre of the view for a camera rotation (degrees): latitude rotationX - 180, longitude
    // rotationY - 270; focusing writes the inverse.
    [[nodiscard]] static float latitudeForRotationX(float rotationX) { return rotationX - 180.0f; }
    [[nodiscard]] static float longitudeForRotationY(float rotationY) { return rotationY - 270.0f; }

    // User control, written through the settings (deltas positive downwards and to the right).
    static void mouseDragged(MapChartSettings& settings, float deltaX, float deltaY);
    static void scrollWheel(MapChartSettings& settings, float deltaX, float deltaY);
    static void magnify(MapChartSettings& settings, float magnification);
    // Turns the camera to a latitude and longitude; a far zoom comes in to 1.5.
    static void focusOn(MapChartSettings& settings, double latitude, double longitude);

    static constexpr float MinimumZoom = 1.03f;
    static constexpr float MaximumZoom = 6.0f;

    // The frame step: eases the drawn rotation and distance, runs the animation clock and the flat
    // transition.
    void step(float dt, float targetRotationX, float targetRotationY, float targetZoom);

    float currentRotationX = 0;
    float currentRotationY = 0;
    // The globe opens with a flight in from far away.
    float currentDistance = 1000;
    float additionalStarRotation = 0;
    bool isFlatChart = false;
    float currentFlatChartStatus = 0;
};
