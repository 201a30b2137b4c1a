#pragma once

#include "GLEngineMesh.h"
#include "GLEngineRecords.h"

#include <QList>

#include <memory>

class GLEngineMeshView;

// A positioned, rotated and scaled object of the mesh view, drawn from its meshes in one colour.
class GLEngineMeshObject
{
public:
    explicit GLEngineMeshObject(GLEngineMeshView* view) : m_view(view) {}
    virtual ~GLEngineMeshObject() = default;
    GLEngineMeshObject(const GLEngineMeshObject&) = delete;
    GLEngineMeshObject& operator=(const GLEngineMeshObject&) = delete;

    // The per-frame animation; t in seconds.
    virtual void handle(float t) { (void)t; }

    void addMesh(GLEngineMeshPtr mesh) { m_meshs.append(std::move(mesh)); }
    [[nodiscard]] const QList<GLEngineMeshPtr>& meshs() const { return m_meshs; }

    [[nodiscard]] GLEngineMeshView* view() const { return m_view; }
    [[nodiscard]] bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    [[nodiscard]] GLEngineVertex position() const { return m_position; }
    void setPosition(const GLEngineVertex& position) { m_position = position; }
    [[nodiscard]] GLEngineVertex& rotation() { return m_rotation; }
    [[nodiscard]] GLEngineVertex& scale() { return m_scale; }
    void setColorForMeshsWithUnassignedColors(const GLEngineColor& color) { m_color = color; }
    // The stored values themselves: subclasses change them in place.
    [[nodiscard]] GLEngineColor& colorForMeshsWithUnassignedColors() { return m_color; }
    [[nodiscard]] GLEngineCube& translatedBoundingBox() { return m_translatedBoundingBox; }

    // The scene box from the meshes' boxes, scale, rotation (two corners) and position. Moving does
    // not call it; movers do.
    void invalidateTranslatedBoundingBox();

    // Needs a current context. With a binding, a mesh the previous object drew stays bound. With
    // pixelsPerUnit (how many pixels a scene unit spans where the object is), each mesh draws its
    // coarsest level whose error stays within the tolerance in pixels. Answers the triangle corners
    // drawn.
    qsizetype drawAndUseVBOsFromMesh(bool useVBOs, GLEngineMeshBinding* binding = nullptr, float pixelsPerUnit = 0,
                                float tolerancePixels = 0);

protected:
    GLEngineMeshView* m_view;
    bool m_visible = true;
    GLEngineVertex m_position;
    GLEngineVertex m_rotation;
    GLEngineVertex m_scale{1, 1, 1};
    GLEngineCube m_translatedBoundingBox;
    QList<GLEngineMeshPtr> m_meshs;
    GLEngineColor m_color{1, 1, 1, 1};
};

using GLEngineMeshObjectPtr = std::shared_ptr<GLEngineMeshObject>;
