/*
 * Places an object's meshes in the scene, once as numbers and once as GL matrices. The box method
 * joins the meshes' own boxes and carries the result through scale, rotation and position into
 * m_translatedBoundingBox. The draw method applies the same three values to the matrix stack and
 * hands each mesh to a binding. The box is a stored result, so it stays as it was until it is
 * computed again.
 */
#include "GLEngineMeshObject.h"

#include "GLEngineGL.h"
#include "GLEngineGeometryUtils.h"

#include <QOpenGLFunctions_2_1>

#include <utility>

void GLEngineMeshObject::invalidateTranslatedBoundingBox()
{
    GLEngineCube box;
    for (const GLEngineMeshPtr& mesh : std::as_const(m_meshs)) {
        const GLEngineCube meshBox = mesh->meshData()->boundingBox();
        GLEngineGeometryUtils::unionCube(&box, &meshBox);
    }
    box.start = {box.start.x * m_scale.x, box.start.y * m_scale.y, box.start.z * m_scale.z};
    box.end = {box.end.x * m_scale.x, box.end.y * m_scale.y, box.end.z * m_scale.z};
    if (m_rotation.x != 0 || m_rotation.y != 0 || m_rotation.z != 0) {
        box.start = GLEngineGeometryUtils::rotateVector(&box.start, &m_rotation);
        box.end = GLEngineGeometryUtils::rotateVector(&box.end, &m_rotation);
    }
    // A negative scale or a turn can leave start above end: 1 to 3 scaled by -2 becomes -2 to -6
    // and is swapped to -6 to -2.
    if (box.start.x > box.end.x)
        std::swap(box.start.x, box.end.x);
    if (box.start.y > box.end.y)
        std::swap(box.start.y, box.end.y);
    if (box.start.z > box.end.z)
        std::swap(box.start.z, box.end.z);
    box.start = {box.start.x + m_position.x, box.start.y + m_position.y, box.start.z + m_position.z};
    box.end = {box.end.x + m_position.x, box.end.y + m_position.y, box.end.z + m_position.z};
    m_translatedBoundingBox = box;
}

qsizetype GLEngineMeshObject::drawAndUseVBOsFromMesh(bool useVBOs, GLEngineMeshBinding* binding, float pixelsPerUnit,
                                                float tolerancePixels)
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return 0;
    gl->glPushMatrix();
    // GL applies the last call first, so a vertex is scaled, turned about z, y and x, and then
    // moved.
    gl->glTranslatef(m_position.x, m_position.y, m_position.z);
    // A turn by 0 is exactly the identity: most objects are not turned at all.
    if (m_rotation.x != 0)
        gl->glRotatef(m_rotation.x, 1, 0, 0);
    if (m_rotation.y != 0)
        gl->glRotatef(m_rotation.y, 0, 1, 0);
    if (m_rotation.z != 0)
        gl->glRotatef(m_rotation.z, 0, 0, 1);
    gl->glScalef(m_scale.x, m_scale.y, m_scale.z);
    gl->glColor4f(m_color.r, m_color.g, m_color.b, m_color.a);
    GLEngineMeshBinding own;
    qsizetype corners = 0;
    for (const GLEngineMeshPtr& mesh : std::as_const(m_meshs)) {
        // With the default pixelsPerUnit of 0 no level is chosen and the mesh's own data is drawn.
        GLEngineMeshData& level = pixelsPerUnit > 0 ? mesh->meshData()->levelFor(m_scale, pixelsPerUnit, tolerancePixels)
                                                    : *mesh->meshData();
        (binding ? binding : &own)->draw(*mesh, useVBOs, &level);
        corners += level.drawnVertexCount();
    }
    gl->glPopMatrix();
    return corners;
}
