#pragma once

#include "GLEngineMeshView.h"

#include <QImage>

#include <functional>

// Scenes for the view tests: a unit cube (texture coordinates on every face, the picture's top row
// at the face's top) and a mesh view whose steps and lighting tests can steer.
namespace TestScenes {

[[nodiscard]] GLEngineMeshDataPtr unitCube(float half = 1.0f);

class RecordingMeshView : public GLEngineMeshView
{
public:
    explicit RecordingMeshView(bool overlay = false, QWidget* parent = nullptr);

    void handle(float t) override;
    [[nodiscard]] bool shouldCallHandleWhenNotVisible() const override { return stepsWhenHidden; }
    [[nodiscard]] bool useCALayerOverlay() const override { return m_overlay; }
    void setupLighting() override;
    // The camera at its targets at once.
    void settleCamera();

    QList<float> steps;
    bool stepsWhenHidden = true;
    bool lit = false;

private:
    bool m_overlay;
};

} // namespace TestScenes
