#pragma once

#include "GLEngineRecords.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class GLEngineMeshData;
using GLEngineMeshDataPtr = std::shared_ptr<GLEngineMeshData>;

// The geometry of one model: flat triangles (three vertices each), per-vertex normals and texture
// coordinates, its bounding box and a copy in a vertex buffer. Once its identical vertices are
// shared, the triangles are three indices each into the vertices kept. Filled between beginChangingData and
// endChangingData, then read-only and shared by name among many objects. The buffer is made at the
// first draw that asks for it, so building needs no GL context.
class GLEngineMeshData
{
public:
    GLEngineMeshData() = default;
    explicit GLEngineMeshData(const QString& name) : m_name(name) {}
    ~GLEngineMeshData();
    GLEngineMeshData(const GLEngineMeshData&) = delete;
    GLEngineMeshData& operator=(const GLEngineMeshData&) = delete;

    [[nodiscard]] const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    void addVertex(const GLEngineVertex* vertex);
    void addVertex(float x, float andY, float andZ);
    void addNormal(const GLEngineVertex* normal);
    void addNormal(float x, float andY, float andZ);
    void addTextureCoordinate(const float* pair);
    // The first two of the three as one coordinate pair; the third is ignored.
    void addTextureCoordinate(float w, float andU, float andZ);

    [[nodiscard]] const QByteArray& verticesData() const { return m_vertices; }
    [[nodiscard]] const QByteArray& colorData() const { return m_colors; }
    [[nodiscard]] const QByteArray& textureCoordinateData() const { return m_textureCoordinates; }
    [[nodiscard]] const QByteArray& normalData() const { return m_normals; }
    // The vertices stored (after sharing, each distinct one once).
    [[nodiscard]] int vertexCount() const { return int(m_vertices.size() / 12); }
    // The corners of the triangles drawn.
    [[nodiscard]] int drawnVertexCount() const { return isIndexed() ? int(m_indices.size() / 4) : vertexCount(); }
    [[nodiscard]] GLEngineVertex vertexAt(int index) const;
    [[nodiscard]] GLEngineVertex normalAt(int index) const;

    [[nodiscard]] GLEngineCube boundingBox() const { return m_boundingBox; }

    void beginChangingData() {}
    // Box now; the buffer at the next draw with buffers.
    void endChangingData();
    void recalculateBoundingBox();

    // Keeps each vertex that repeats with the same position, normal, texture coordinate and colour
    // once and draws the triangles through indices. A model's triangles share most corners, and the
    // renderer then transforms and lights each distinct corner once. The triangles, their order and
    // every corner's values stay as they were. Data whose normals, texture coordinates or colours
    // do not come one per vertex stays as it is.
    void shareIdenticalVertices();
    [[nodiscard]] bool isIndexed() const { return !m_indices.isEmpty(); }
    // Three 32-bit indices per triangle.
    [[nodiscard]] const QByteArray& indexData() const { return m_indices; }

    // Coarser copies drawn where this mesh is seen too small for its detail to show. A level's error
    // is how far, per model axis, its surface may lie from this mesh's at most.
    struct DetailLevel
    {
        GLEngineVertex error;
        GLEngineMeshDataPtr data;
    };
    // Levels come from fine to coarse.
    void addCoarserLevel(const GLEngineVertex& error, GLEngineMeshDataPtr data);
    [[nodiscard]] const std::vector<DetailLevel>& coarserLevels() const { return m_coarserLevels; }
    // The coarsest level whose error, under the scale and at that many pixels per scene unit, stays
    // within the tolerance in pixels; this mesh itself when none does or pixelsPerUnit is not positive.
    [[nodiscard]] GLEngineMeshData& levelFor(const GLEngineVertex& scale, float pixelsPerUnit, float tolerancePixels);
    // A copy with the vertices inside each cube of the grid of that edge (from the bounding box's
    // corner) moved to their mean, the triangles that collapse dropped and each vertex kept once
    // per cube and normal direction (so that both sides of a thin part stay lit). Its error is at
    // most the cube's diagonal. Texture coordinates and colours are the first merged vertex's.
    [[nodiscard]] GLEngineMeshDataPtr clusteredCopy(float cellSize) const;
    // The triangles drawn.
    [[nodiscard]] int triangleCount() const { return drawnVertexCount() / 3; }

    // Need the GL context that owns the buffer to be current; the coarser levels' buffers go too.
    void buildVBO();
    void deleteVBO();
    [[nodiscard]] unsigned vboID() const { return m_vboID; }
    [[nodiscard]] unsigned indexVboID() const { return m_indexVboID; }
    [[nodiscard]] bool needsVBO() const { return m_vboID == 0 || m_vboDirty; }

private:
    QByteArray m_vertices;
    QByteArray m_colors;
    QByteArray m_textureCoordinates;
    QByteArray m_normals;
    QByteArray m_indices;
    GLEngineCube m_boundingBox;
    QString m_name;
    std::vector<DetailLevel> m_coarserLevels;
    unsigned m_vboID = 0;
    unsigned m_indexVboID = 0;
    bool m_vboDirty = true;
};
