#include "GLEngineMeshData.h"

#include "GLEngineGL.h"

#include <QHash>
#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <cstring>

GLEngineMeshData::~GLEngineMeshData()
{
    // Buffers die with their context; only a live one can be asked to delete.
    if ((m_vboID != 0 || m_indexVboID != 0) && GLEngineGL::functions())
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

void GLEngineMeshData::shareIdenticalVertices()
{
    const qsizetype n = vertexCount();
    if (n == 0 || isIndexed())
        return;
    // Each array either empty or one entry per vertex; its entry size.
    struct Part
    {
        QByteArray* bytes;
        qsizetype stride;
    };
    QList<Part> parts;
    for (QByteArray* bytes : {&m_vertices, &m_normals, &m_textureCoordinates, &m_colors}) {
        if (bytes->isEmpty())
            continue;
        if (bytes->size() % n != 0)
            return;
        parts.append({bytes, bytes->size() / n});
    }
    // A plain draw uses normals and texture coordinates only when they match the vertices one to
    // one; sharing must not make a mismatched array look matched.
    if ((!m_normals.isEmpty() && m_normals.size() != n * 12)
        || (!m_textureCoordinates.isEmpty() && m_textureCoordinates.size() != n * 8))
        return;
    qsizetype keyLength = 0;
    for (const Part& part : parts)
        keyLength += part.stride;

    QHash<QByteArray, quint32> indexOfKey;
    indexOfKey.reserve(n);
    QList<QByteArray> shared(parts.size());
    QByteArray indices;
    indices.reserve(n * 4);
    QByteArray key(keyLength, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype at = 0;
        for (const Part& part : parts) {
            std::memcpy(key.data() + at, part.bytes->constData() + i * part.stride, size_t(part.stride));
            at += part.stride;
        }
        auto found = indexOfKey.constFind(key);
        quint32 index = 0;
        if (found != indexOfKey.constEnd()) {
            index = found.value();
        } else {
            index = quint32(indexOfKey.size());
            indexOfKey.insert(key, index);
            for (qsizetype p = 0; p < parts.size(); ++p)
                shared[p].append(parts[p].bytes->constData() + i * parts[p].stride, parts[p].stride);
        }
        indices.append(reinterpret_cast<const char*>(&index), sizeof index);
    }
    for (qsizetype p = 0; p < parts.size(); ++p)
        *parts[p].bytes = shared[p];
    m_indices = indices;
    m_vboDirty = true;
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
    if (isIndexed()) {
        gl->glGenBuffers(1, &m_indexVboID);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexVboID);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size()), m_indices.constData(), GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    m_vboDirty = false;
}

void GLEngineMeshData::deleteVBO()
{
    if (m_vboID == 0 && m_indexVboID == 0)
        return;
    if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions()) {
        if (m_vboID != 0)
            gl->glDeleteBuffers(1, &m_vboID);
        if (m_indexVboID != 0)
            gl->glDeleteBuffers(1, &m_indexVboID);
    }
    m_vboID = 0;
    m_indexVboID = 0;
}
