#pragma once

#include "GLEngineCamera.h"
#include "GLEngineMeshData.h"
#include "GLEngineMeshObject.h"
#include "GLEngineView.h"

#include <QList>

// A small 3D scene on the OpenGL view: objects drawn in list order, mesh data shared by name, an
// orbiting camera easing toward its targets, culling against the view frustum and a gradient
// background.
class GLEngineMeshView : public GLEngineView
{
    Q_OBJECT
public:
    explicit GLEngineMeshView(QWidget* parent = nullptr);
    ~GLEngineMeshView() override;

    void addMeshObject(GLEngineMeshObjectPtr object);
    void removeMeshObject(GLEngineMeshObject* object);
    [[nodiscard]] const QList<GLEngineMeshObjectPtr>& meshObjects() const { return m_meshObjects; }

    void addSharedMeshData(GLEngineMeshDataPtr data);
    [[nodiscard]] GLEngineMeshDataPtr meshDataForName(const QString& name) const;
    [[nodiscard]] const QList<GLEngineMeshDataPtr>& sharedMeshDataObjects() const { return m_sharedMeshDataObjects; }

    virtual void focusOnMeshObject(GLEngineMeshObjectPtr object);
    [[nodiscard]] const GLEngineMeshObjectPtr& focusedObject() const { return m_focusedObject; }
    [[nodiscard]] GLEngineVertex targetRotation() const { return m_camera.targetRotation; }
    void setTargetRotation(const GLEngineVertex& rotation) { m_camera.targetRotation = rotation; }
    [[nodiscard]] float targetDistance() const { return m_camera.targetDistance; }
    void setTargetDistance(float distance) { m_camera.setTargetDistance(distance); }
    [[nodiscard]] GLEngineCamera& camera() { return m_camera; }

    [[nodiscard]] bool checkCubeInFrustum(const GLEngineCube* cube) const { return m_frustum.checkCubeInFrustum(cube); }
    void calculateFrustum() { m_frustum.calculate(savedProjectionMatrix(), savedModelMatrix()); }
    [[nodiscard]] const GLEngineFrustum& frustum() const { return m_frustum; }

    // Hooks.
    virtual void setupLighting() {}
    void handle(float t) override;
    [[nodiscard]] virtual GLEngineColor backgroundStartColor() const;
    [[nodiscard]] virtual GLEngineColor backgroundEndColor() const;
    virtual void draw2DOverlay() {}
    virtual void draw3DOverlay() {}
    virtual void draw3DUnderlay() {}
    [[nodiscard]] virtual float perspectiveFarDistance() const { return 400; }
    void draw() override;

    void drawMeshObjects();
    // What the last drawMeshObjects drew: the objects its culling kept and their triangle corners at
    // the levels of detail drawn.
    struct DrawnCounts
    {
        qsizetype objects = 0;
        qsizetype corners = 0;
    };
    [[nodiscard]] DrawnCounts lastDrawnCounts() const { return m_lastDrawnCounts; }
    // Objects drawn one after another keep a shared mesh bound (on by default); off, each object
    // sets up and undoes its arrays itself. The pixels are the same either way.
    void setKeepsMeshesBound(bool on) { m_keepsMeshesBound = on; }
    // Meshes seen small draw their coarser levels where those stray from the full mesh by at most
    // this many pixels; 0 draws every mesh in full.
    static constexpr float DefaultDetailTolerance = 0.5f;
    void setDetailTolerance(float pixels) { m_detailTolerance = pixels; }
    [[nodiscard]] float detailTolerance() const { return m_detailTolerance; }
    void drawBackground();
    // Loads the perspective and an identity model-view; returns the projection.
    QMatrix4x4 setupPerspective();

protected:
    void releaseGLResources() override;

    GLEngineCamera m_camera;
    GLEngineFrustum m_frustum;
    QList<GLEngineMeshObjectPtr> m_meshObjects;
    QList<GLEngineMeshDataPtr> m_sharedMeshDataObjects;
    GLEngineMeshObjectPtr m_focusedObject;
    bool m_keepsMeshesBound = true;
    float m_detailTolerance = DefaultDetailTolerance;
    DrawnCounts m_lastDrawnCounts;
};
