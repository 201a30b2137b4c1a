#include "GLEngineMeshData.h"

#include "GLEngineGL.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <cstring>

GLEngineMeshData::~GLEngineMeshData()
{
    // Buffers die with their context; only a live one can be asked to delete.
    if (m_vboID != 0 && GLEngineGL::functions())
        deleteVBO();
}

void GLEngineMeshData::addVertex(const GLEngineVertex* vertex)
{
    addVertex(vertex->x, vertex->y, vertex->z);
}

void GLEngineMeshData::addVertex(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    m_vertices.append(reinterpret_cast<const char*>(v), sizeof v);
}

void GLEngineMeshData::addNormal(const GLEngineVertex* normal)
{
    addNormal(normal->x, normal->y, normal->z);
}

void GLEngineMeshData::addNormal(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    m_normals.append(reinterpret_cast<const char*>(v), sizeof v);
}

void GLEngineMeshData::addTextureCoordinate(const float* pair)
{
    m_textureCoordinates.append(reinterpret_cast<const char*>(pair), 2 * sizeof(float));
}

void GLEngineMeshData::addTextureCoordinate(float w, float u, float)
{
    const float pair[2] = {w, u};
    addTextureCoordinate(pair);
}

GLEngineVertex GLEngineMeshData::vertexAt(int index) const
{
    GLEngineVertex v;
    std::memcpy(&v, m_vertices.constData() + qsizetype(index) * 12, 12);
    return v;
}

GLEngineVertex GLEngineMeshData::normalAt(int index) const
{
    GLEngineVertex v;
    std::memcpy(&v, m_normals.constData() + qsizetype(index) * 12, 12);
    return v;
}

void GLEngineMeshData::endChangingData()
{
    recalculateBoundingBox();
    m_vboDirty = true;
}

void GLEngineMeshData::recalculateBoundingBox()
{
    const int n = vertexCount();
    if (n == 0)
        return;
    GLEngineCube box{vertexAt(0), vertexAt(0)};
    for (int i = 1; i < n; ++i) {
        const GLEngineVertex v = vertexAt(i);
        box.start = {std::min(box.start.x, v.x), std::min(box.start.y, v.y), std::min(box.start.z, v.z)};
        box.end = {std::max(box.end.x, v.x), std::max(box.end.y, v.y), std::max(box.end.z, v.z)};
    }
    m_boundingBox = box;
}

void GLEngineMeshData::buildVBO()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    deleteVBO();
    const qsizetype total = m_vertices.size() + m_colors.size() + m_textureCoordinates.size() + m_normals.size();
    gl->glGenBuffers(1, &m_vboID);
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_vboID);
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, GL_STATIC_DRAW);
    qsizetype offset = 0;
    for (const QByteArray* part : {&m_vertices, &m_colors, &m_textureCoordinates, &m_normals}) {
        if (!part->isEmpty())
            gl->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(part->size()), part->constData());
        offset += part->size();
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_vboDirty = false;
}

void GLEngineMeshData::deleteVBO()
{
    if (m_vboID == 0)
        return;
    if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions())
        gl->glDeleteBuffers(1, &m_vboID);
    m_vboID = 0;
}
