#pragma once

#include "GLEngineRecords.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The geometry of one model: flat triangles (three vertices each), per-vertex normals and texture
// coordinates, its bounding box and a copy in a vertex buffer. Filled between beginChangingData and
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
    [[nodiscard]] int vertexCount() const { return int(m_vertices.size() / 12); }
    [[nodiscard]] GLEngineVertex vertexAt(int index) const;
    [[nodiscard]] GLEngineVertex normalAt(int index) const;

    [[nodiscard]] GLEngineCube boundingBox() const { return m_boundingBox; }

    void beginChangingData() {}
    // Box now; the buffer at the next draw with buffers.
    void endChangingData();
    void recalculateBoundingBox();

    // Need the GL context that owns the buffer to be current.
    void buildVBO();
    void deleteVBO();
    [[nodiscard]] unsigned vboID() const { return m_vboID; }
    [[nodiscard]] bool needsVBO() const { return m_vboID == 0 || m_vboDirty; }

private:
    QByteArray m_vertices;
    QByteArray m_colors;
    QByteArray m_textureCoordinates;
    QByteArray m_normals;
    GLEngineCube m_boundingBox;
    QString m_name;
    unsigned m_vboID = 0;
    bool m_vboDirty = true;
};

using GLEngineMeshDataPtr = std::shared_ptr<GLEngineMeshData>;
