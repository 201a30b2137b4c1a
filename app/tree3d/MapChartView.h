#pragma once

#include "GLEngineView.h"
#include "MapChartCamera.h"
#include "MapChartInformationSheet.h"
#include "MapChartPin.h"
#include "MapChartPlace.h"

#include "foundation/NotificationCenter.h"

#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class Event;
class GLEngineString;
class QOpenGLShaderProgram;

// The map: the earth as a textured globe (or, after a smooth change, a flat map) under a slowly
// turning star sky, with the pins of event places, each person's life lines, town names and the
// information sheet of the object under the pointer. The camera eases to the pane's settings.
class MapChartView : public GLEngineView
{
    Q_OBJECT
public:
    explicit MapChartView(QWidget* parent = nullptr);
    ~MapChartView() override;

    // The host pane's settings and context. The camera starts at the stored rotation, far away;
    // the view listens to the context's changes from then on.
    void setSettings(MapChartSettings* settings);
    [[nodiscard]] MapChartSettings* settings() const { return m_settings; }

    [[nodiscard]] static GLEngineVertex getScreenCoordinatesFromLongitude(float longitude, float latitude, float distance)
    {
        return MapChartCamera::getScreenCoordinatesFromLongitude(longitude, latitude, distance);
    }

    // The earth picture (an equirectangular map, north up, longitude -180 on the left); by default
    // "PhysicalMap.jpg". Cut into textureSubdivision x textureSubdivision / 2 tiles.
    void setGlobeImage(const QImage& image);
    [[nodiscard]] static QImage defaultGlobeImage();
    // The sky: a deterministic field of stars.
    [[nodiscard]] static QImage starsImage();
    [[nodiscard]] const std::vector<GLEngineTexturePtr>& globeTextures() const { return m_globeTextures; }
    [[nodiscard]] int textureSubdivision() const { return m_textureSubdivision; }

    void rebuild();
    void handle(float dt) override;
    void draw() override;
    // Ends the frame timer and the outstanding place-name request.
    void stopRendering();

    void focusOnPin(MapChartPin* pin);
    void focusOnEvent(const Event* event);
    void updatePlaces();

    [[nodiscard]] MapChartCamera& camera() { return m_camera; }
    [[nodiscard]] float currentDistance() const { return m_camera.currentDistance; }
    [[nodiscard]] bool isFlatChart() const { return m_camera.isFlatChart; }
    void setIsFlatChart(bool flat) { m_camera.isFlatChart = flat; }
    [[nodiscard]] MapChartPinSet& pinSet() { return m_pinSet; }
    [[nodiscard]] MapChartPin* currentFocusedPin() const { return m_currentFocusedPin; }
    [[nodiscard]] MapChartPlacesClient* placesClient() const { return m_placesClient.get(); }
    [[nodiscard]] MapChartInformationSheet& informationSheet() { return m_sheet; }
    [[nodiscard]] int rebuildCount() const { return m_rebuildCount; }
    // All lines from one buffer by a shader (the default), or one by one as computed on the CPU.
    void setDrawsLinesFromBuffer(bool fromBuffer) { m_drawsLinesFromBuffer = fromBuffer; }

    // The scene's matrices for the current camera and size.
    [[nodiscard]] QMatrix4x4 sceneModelViewMatrix() const;
    [[nodiscard]] QMatrix4x4 sceneProjectionMatrix() const;
    // Whether a scene point faces the camera (the saved matrices of the last frame).
    [[nodiscard]] bool isFacingCamera(const GLEngineVertex& vertex) const;
    // The pointer in this view (y from the bottom), while it is over the view.
    [[nodiscard]] std::optional<QPointF> pointerPosition() const;
    // One frame step of the sheet (part of handle).
    void checkInformationSheet(float dt);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void releaseGLResources() override;

private:
    void generateGlobeTextures();
    void drawGlobe();
    void drawGlobeWithPrecision(int precision);
    void drawSphere(float radius, float textureToX, float textureToY, int precision);
    void drawInformationSheet();
    void drawConnections(int showConnectionLines);
    // The lines' buffer of the current rebuild, uploaded once; false when this GL cannot run the
    // line shader (the lines are then drawn one by one).
    bool prepareLineBuffer();
    void objectsDidChange(const QVariantMap& userInfo);

    MapChartSettings* m_settings = nullptr;
    MapChartCamera m_camera;
    MapChartPinSet m_pinSet;
    std::unique_ptr<MapChartPlacesClient> m_placesClient;
    MapChartInformationSheet m_sheet;
    std::unique_ptr<GLEngineString> m_informationSheetString;
    int m_informationSheetStringVersion = -1;
    MapChartPin* m_currentFocusedPin = nullptr;
    int m_textureSubdivision = 20;
    QImage m_globeImage;
    std::vector<GLEngineTexturePtr> m_globeTextures;
    GLEngineTexturePtr m_starsTexture;
    float m_lastRotationX = 0;
    float m_lastRotationY = 0;
    float m_lastDistance = 0;
    std::vector<MapChartPinConnection::LineVertex> m_lineScratch;
    std::unique_ptr<QOpenGLShaderProgram> m_lineProgram;
    bool m_lineProgramFailed = false;
    bool m_drawsLinesFromBuffer = true;
    unsigned m_lineBuffer = 0;
    int m_lineBufferVersion = -1;
    MapChartLineGeometry m_lineRanges; // firsts and counts only: the vertices live in the buffer
    std::vector<int> m_visibleLineFirsts;
    std::vector<int> m_visibleLineCounts;
    ObserverToken m_changeObserver;
    std::optional<QPointF> m_pointer;
    std::optional<QPointF> m_dragOrigin;
    int m_rebuildCount = 0;
};
