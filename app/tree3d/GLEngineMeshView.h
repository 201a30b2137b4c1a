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
    // Objects drawn one after another keep a shared mesh bound (on by default); off, each object
    // sets up and undoes its arrays itself. The pixels are the same either way.
    void setKeepsMeshesBound(bool on) { m_keepsMeshesBound = on; }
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
};
