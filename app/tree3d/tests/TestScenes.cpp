/*
 * Builds a textured test cube and a mesh view that logs its time steps before passing them on. The
 * cube arrives as 36 plain vertices, with no index list. The view takes its lighting and
 * hidden-step behaviour from public flags, so a test sets these before it draws or steps.
 */
#include "TestScenes.h"

#include "GLEngineGL.h"

#include <QOpenGLFunctions_2_1>

namespace TestScenes {

GLEngineMeshDataPtr unitCube(float h)
{
    auto data = std::make_shared<GLEngineMeshData>(QStringLiteral("cube"));
    struct Face
    {
        GLEngineVertex normal, right, up;
    };
    const Face faces[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    data->beginChangingData();
    for (const Face& f : faces) {
        // Starts at the face centre h * normal and moves along the face's two axes: on the +z
        // face, r = 1 and u = -1 give (h, -h, h).
        auto corner = [&](float r, float u) {
            return GLEngineVertex{h * (f.normal.x + r * f.right.x + u * f.up.x),
                                  h * (f.normal.y + r * f.right.y + u * f.up.y),
                                  h * (f.normal.z + r * f.right.z + u * f.up.z)};
        };
        // Counter-clockwise seen from outside; t = 0 at the face's top edge.
        const struct
        {
            float r, u, s, t;
        } order[6] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {-1, 1, 0, 0}};
        for (const auto& o : order) {
            const GLEngineVertex v = corner(o.r, o.u);
            data->addVertex(&v);
            data->addNormal(&f.normal);
            data->addTextureCoordinate(o.s, o.t, 0);
        }
    }
    data->endChangingData();
    return data;
}

RecordingMeshView::RecordingMeshView(bool overlay, QWidget* parent) : GLEngineMeshView(parent), m_overlay(overlay)
{
    // By now m_overlay is set and virtual calls reach this class, which was not yet so inside the
    // base constructor.
    initCARendererIfNecessary();
}

void RecordingMeshView::handle(float t)
{
    steps.append(t);
    GLEngineMeshView::handle(t);
}

void RecordingMeshView::setupLighting()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!lit || !gl)
        return;
    gl->glEnable(GL_LIGHTING);
    gl->glEnable(GL_LIGHT0);
    gl->glEnable(GL_COLOR_MATERIAL);
    // With w = 0 the light is directional, and OpenGL transforms it by the model-view matrix
    // current at this call.
    const float position[4] = {0, 0, 1, 0};
    const float diffuse[4] = {1, 1, 1, 1};
    gl->glLightfv(GL_LIGHT0, GL_POSITION, position);
    gl->glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
}

void RecordingMeshView::settleCamera()
{
    camera().currentRotation = camera().targetRotation;
    camera().currentDistance = camera().targetDistance;
    camera().currentFocusedPoint = camera().targetFocusedPoint;
}

} // namespace TestScenes
