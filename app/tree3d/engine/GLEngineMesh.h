#pragma once

#include "GLEngineMeshData.h"
#include "GLEngineTexture.h"

#include <memory>

// One mesh data (shared among objects) with an optional texture.
class GLEngineMesh
{
public:
    GLEngineMesh() : m_meshData(std::make_shared<GLEngineMeshData>()) {}
    explicit GLEngineMesh(GLEngineMeshDataPtr meshData) : m_meshData(std::move(meshData)) {}

    [[nodiscard]] const GLEngineMeshDataPtr& meshData() const { return m_meshData; }
    [[nodiscard]] const GLEngineTexturePtr& texture() const { return m_texture; }
    void setTexture(GLEngineTexturePtr texture) { m_texture = std::move(texture); }

    // Draws the triangles in the current colour, from the vertex buffer with the flag (made on first
    // use), else from memory (contexts that do not share the view's buffers).
    void drawAndUseVBOsFromMesh(bool useVBOs) const;

    // Reads a model file; never null (a missing or damaged file gives what could be read).
    [[nodiscard]] static GLEngineMeshDataPtr meshDataFrom3DSFile(const QString& path);
    // A path relative to the resource folders ("3D Models/...").
    [[nodiscard]] static GLEngineMeshDataPtr meshDataFrom3DSFileInResources(const QString& relativePath);

private:
    friend class GLEngineMeshBinding;
    // The arrays and buffers of the data (this mesh's own or one of its coarser levels) and this
    // mesh's texture set up for drawing; answers whether they come from the buffers.
    bool bind(GLEngineMeshData& data, bool useVBOs) const;
    static void drawBound(const GLEngineMeshData& data, bool fromVBOs);
    static void unbind(const GLEngineMeshData& data, bool fromVBOs);

    GLEngineMeshDataPtr m_meshData;
    GLEngineTexturePtr m_texture;
};

using GLEngineMeshPtr = std::shared_ptr<GLEngineMesh>;

// Draws meshes one after another, keeping a mesh's arrays bound while the same mesh is drawn again
// (thousands of boxes share a few meshes; setting the arrays up costs a driver more than a small
// draw). The GL state of each draw is the same as drawing each mesh alone; it is undone at the end.
class GLEngineMeshBinding
{
public:
    GLEngineMeshBinding() = default;
    ~GLEngineMeshBinding() { release(); }
    GLEngineMeshBinding(const GLEngineMeshBinding&) = delete;
    GLEngineMeshBinding& operator=(const GLEngineMeshBinding&) = delete;

    // With a level, that data (one of the mesh's coarser levels) instead of the mesh's own.
    void draw(const GLEngineMesh& mesh, bool useVBOs, GLEngineMeshData* level = nullptr);
    // Unbinds what is bound; needs the same context as the draws.
    void release();

private:
    const GLEngineMesh* m_bound = nullptr;
    const GLEngineMeshData* m_boundData = nullptr;
    bool m_useVBOs = false;
    bool m_fromVBOs = false;
};

// Counts the calling thread's CPU time inside the meshes' GL draw calls while it is on: with a
// software renderer, that is where the vertex work of a frame runs. Off, a draw pays one flag test.
// On, every nth draw call is timed (two reads of the thread's clock, which may cost microseconds
// each) and stands for the n calls around it.
class GLEngineDrawCallClock
{
public:
    static void setEnabled(bool on, int timeEveryNth = 1);
    [[nodiscard]] static bool isEnabled();
    // This thread's totals since its last reset: the estimated time inside all draw calls, the
    // draw calls and how many of them were timed.
    [[nodiscard]] static qint64 threadNanoseconds();
    [[nodiscard]] static qint64 threadDrawCalls();
    [[nodiscard]] static qint64 threadTimedDrawCalls();
    static void resetThread();
};
