/*
 * Stores a model's geometry as packed byte arrays, derives smaller or coarser forms of it and
 * copies it into GL buffers. Vertices are appended first, and ending the change computes the box
 * and marks the buffers stale; a later draw then builds them. Sharing identical vertices switches
 * the data from plain triangles to indexed ones, which the drawing, upload and clustering code
 * each tell apart by whether indices exist. Coarser levels are meshes of the same type, chosen by
 * their projected error, and their buffers are deleted together with this mesh's.
 */
#include "GLEngineMeshData.h"

#include "GLEngineGL.h"

#include <QHash>
#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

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

// Three floats are appended without padding; the 12 bytes per vertex assumed by vertexCount,
// vertexAt and the GL calls rest on this.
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

// The index is not checked and must lie below vertexCount. The copy of 12 bytes relies on the
// record being laid out as x, y, z in floats.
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
    // Existing buffers stay until buildVBO replaces them, so no context is needed here.
    m_vboDirty = true;
}

void GLEngineMeshData::recalculateBoundingBox()
{
    const int n = vertexCount();
    // Without vertices the previous box stays as it is.
    if (n == 0)
        return;
    // Starting from the first vertex rather than from zero keeps the origin out of the box of a
    // model that lies away from it.
    GLEngineCube box{vertexAt(0), vertexAt(0)};
    for (int i = 1; i < n; ++i) {
        const GLEngineVertex v = vertexAt(i);
        box.start = {std::min(box.start.x, v.x), std::min(box.start.y, v.y), std::min(box.start.z, v.z)};
        box.end = {std::max(box.end.x, v.x), std::max(box.end.y, v.y), std::max(box.end.z, v.z)};
    }
    m_boundingBox = box;
}

// Each vertex's bytes from all its arrays are joined into one key, and a hash gives equal keys the
// same index. A cube of 12 triangles with flat normals and no other arrays goes from 36 vertices
// to 24, since each corner keeps three normals, plus 36 indices.
void GLEngineMeshData::shareIdenticalVertices()
{
    const qsizetype n = vertexCount();
    // Indexed data must not go through again: the new indices would number the stored vertices,
    // not the triangle corners, and the triangles would be lost.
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

    // Keys compare byte by byte, so values that differ by a rounding error, or 0 and -0, stay
    // separate vertices.
    QHash<QByteArray, quint32> indexOfKey;
    indexOfKey.reserve(n);
    QList<QByteArray> shared(parts.size());
    QByteArray indices;
    indices.reserve(n * 4);
    QByteArray key(keyLength, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype at = 0;
        for (const Part& part : parts) {
            // Writing through data() detaches the key from the copy that the hash may hold, so
            // reusing this array leaves stored keys intact.
            std::memcpy(key.data() + at, part.bytes->constData() + i * part.stride, size_t(part.stride));
            at += part.stride;
        }
        auto found = indexOfKey.constFind(key);
        quint32 index = 0;
        if (found != indexOfKey.constEnd()) {
            index = found.value();
        } else {
            // The number of keys so far is also the position at which this vertex is appended to
            // the shared arrays, so it must be read before the insert.
            index = quint32(indexOfKey.size());
            indexOfKey.insert(key, index);
            for (qsizetype p = 0; p < parts.size(); ++p)
                shared[p].append(parts[p].bytes->constData() + i * parts[p].stride, parts[p].stride);
        }
        indices.append(reinterpret_cast<const char*>(&index), sizeof index);
    }
    // The arrays are replaced only now because the loop above reads the originals through the same
    // pointers.
    for (qsizetype p = 0; p < parts.size(); ++p)
        *parts[p].bytes = shared[p];
    m_indices = indices;
    m_vboDirty = true;
}

// Packs the arrays one after another into a single buffer, with the indices in a second one.
// Without a context nothing changes and the data still counts as needing buffers.
void GLEngineMeshData::buildVBO()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    // This also drops the coarser levels' buffers; each level makes its own again when it is next
    // drawn from buffers.
    deleteVBO();
    const qsizetype total = m_vertices.size() + m_colors.size() + m_textureCoordinates.size() + m_normals.size();
    gl->glGenBuffers(1, &m_vboID);
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_vboID);
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, GL_STATIC_DRAW);
    qsizetype offset = 0;
    // GLEngineMesh::bind computes its offsets from this order, so both must change together. An
    // empty array takes no space.
    for (const QByteArray* part : {&m_vertices, &m_colors, &m_textureCoordinates, &m_normals}) {
        if (!part->isEmpty())
            gl->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(part->size()), part->constData());
        offset += part->size();
    }
    // Left bound, the buffer would make GL read the memory pointers of a later draw as offsets.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (isIndexed()) {
        gl->glGenBuffers(1, &m_indexVboID);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexVboID);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size()), m_indices.constData(), GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    m_vboDirty = false;
}

void GLEngineMeshData::addCoarserLevel(const GLEngineVertex& error, GLEngineMeshDataPtr data)
{
    // A mesh listed as its own level would keep itself alive through the shared pointer and make
    // deleteVBO call itself without end.
    if (data && data.get() != this)
        m_coarserLevels.push_back({error, std::move(data)});
}

GLEngineMeshData& GLEngineMeshData::levelFor(const GLEngineVertex& scale, float pixelsPerUnit, float tolerancePixels)
{
    GLEngineMeshData* chosen = this;
    // Written as a negation so that NaN also ends here and gives the full mesh.
    if (!(pixelsPerUnit > 0))
        return *chosen;
    for (const DetailLevel& level : m_coarserLevels) {
        // The error vector scaled into the scene; turning keeps its length.
        const float x = level.error.x * scale.x, y = level.error.y * scale.y, z = level.error.z * scale.z;
        // An error of 0.1 along x with scale 2 at 10 pixels per unit shows as 2 pixels: fine for a
        // tolerance of 3, too much for 1. The search stops at the first level that fails, so the
        // levels must be in order from fine to coarse.
        if (std::sqrt(x * x + y * y + z * z) * pixelsPerUnit > tolerancePixels)
            break;
        chosen = level.data.get();
    }
    return *chosen;
}

// Works in three passes: vertices are sorted into cubes and, within them, into groups by normal
// direction; triangles are rewritten in terms of groups; the groups still in use become the copy's
// vertices. Returns null for an empty mesh or a cell size that is not positive and finite.
GLEngineMeshDataPtr GLEngineMeshData::clusteredCopy(float cellSize) const
{
    const int n = vertexCount();
    if (n == 0 || !(cellSize > 0) || !std::isfinite(cellSize))
        return nullptr;
    // Arrays that do not hold one entry per vertex are left out of the copy.
    const bool hasNormals = m_normals.size() == qsizetype(n) * 12;
    const bool hasTexture = m_textureCoordinates.size() == qsizetype(n) * 8;
    const qsizetype colorStride = !m_colors.isEmpty() && m_colors.size() % n == 0 ? m_colors.size() / n : 0;

    GLEngineVertex origin = vertexAt(0);
    for (int i = 1; i < n; ++i) {
        const GLEngineVertex v = vertexAt(i);
        origin = {std::min(origin.x, v.x), std::min(origin.y, v.y), std::min(origin.z, v.z)};
    }
    // Each coordinate is limited to 21 bits so that three fit into one 64-bit key without
    // overlapping; vertices farther out share the last cube. With an edge of 0.5, a value 1.3 from
    // the origin falls into cube 2.
    auto cellCoordinate = [cellSize](float value, float from) {
        return quint64(std::clamp(std::floor((value - from) / cellSize), 0.0f, float(0x1FFFFF)));
    };
    // The vertices of a cube go to their mean; within a cube, one vertex per main direction of the normal.
    struct Cell
    {
        double x = 0, y = 0, z = 0;
        int count = 0;
    };
    struct Group
    {
        int cell = 0;
        int first = 0;
        GLEngineVertex normal;
    };
    QHash<quint64, int> cellOfKey, groupOfKey;
    std::vector<Cell> cells;
    std::vector<Group> groups;
    std::vector<int> groupOfVertex(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const GLEngineVertex v = vertexAt(i);
        const quint64 key = cellCoordinate(v.x, origin.x) << 42 | cellCoordinate(v.y, origin.y) << 21
            | cellCoordinate(v.z, origin.z);
        auto cell = cellOfKey.constFind(key);
        if (cell == cellOfKey.constEnd()) {
            cell = cellOfKey.insert(key, int(cells.size()));
            cells.emplace_back();
        }
        Cell& c = cells[size_t(cell.value())];
        c.x += v.x;
        c.y += v.y;
        c.z += v.z;
        ++c.count;
        const GLEngineVertex normal = hasNormals ? normalAt(i) : GLEngineVertex{};
        // The axis with the largest absolute component and its sign give a code from 0 to 5.
        // Normal (0.1, -0.9, 0.2) gives axis 1, negative, so 1 * 2 + 1 = 3. On a tie the earlier
        // axis wins, and without normals each cube has just one group.
        const std::array<float, 3> axes{normal.x, normal.y, normal.z};
        int direction = 0;
        for (int a = 1; a < 3; ++a)
            if (std::abs(axes[size_t(a)]) > std::abs(axes[size_t(direction)]))
                direction = a;
        const quint64 groupKey = quint64(cell.value()) * 8 + quint64(direction * 2 + (axes[size_t(direction)] < 0 ? 1 : 0));
        auto group = groupOfKey.constFind(groupKey);
        if (group == groupOfKey.constEnd()) {
            group = groupOfKey.insert(groupKey, int(groups.size()));
            groups.push_back({cell.value(), i, {}});
        }
        Group& g = groups[size_t(group.value())];
        g.normal = {g.normal.x + normal.x, g.normal.y + normal.y, g.normal.z + normal.z};
        groupOfVertex[size_t(i)] = group.value();
    }

    // Gives the stored vertex at a triangle corner, for indexed and plain data alike.
    auto corner = [this](int i) {
        if (!isIndexed())
            return i;
        quint32 index = 0;
        std::memcpy(&index, m_indices.constData() + qsizetype(i) * 4, 4);
        return int(index);
    };
    std::vector<int> outOfGroup(groups.size(), -1);
    std::vector<int> used;
    QByteArray indices;
    std::set<std::array<int, 3>> seen;
    const int corners = drawnVertexCount();
    for (int t = 0; t + 2 < corners; t += 3) {
        std::array<int, 3> g{groupOfVertex[size_t(corner(t))], groupOfVertex[size_t(corner(t + 1))],
                             groupOfVertex[size_t(corner(t + 2))]};
        const int c0 = groups[size_t(g[0])].cell, c1 = groups[size_t(g[1])].cell, c2 = groups[size_t(g[2])].cell;
        // Cubes are compared rather than groups: two groups of one cube get the same position, so
        // such a triangle would have no area.
        if (c0 == c1 || c1 == c2 || c0 == c2)
            continue;
        // The same triangle twice over is drawn once; the order of its corners (its side) counts.
        std::rotate(g.begin(), std::min_element(g.begin(), g.end()), g.end());
        // Rotating the smallest group to the front makes equal triangles compare equal: (5,2,7)
        // becomes (2,7,5). The opposite side (5,7,2) becomes (2,5,7) and is kept.
        if (!seen.insert(g).second)
            continue;
        for (const int group : g) {
            int& out = outOfGroup[size_t(group)];
            // A group gets its number at its first use by a kept triangle, so groups whose
            // triangles all collapsed add no vertex to the copy.
            if (out < 0) {
                out = int(used.size());
                used.push_back(group);
            }
            const quint32 index = quint32(out);
            indices.append(reinterpret_cast<const char*>(&index), sizeof index);
        }
    }

    auto copy = std::make_shared<GLEngineMeshData>(m_name);
    copy->beginChangingData();
    for (const int group : used) {
        const Group& g = groups[size_t(group)];
        const Cell& c = cells[size_t(g.cell)];
        // All groups of a cube take the mean of the whole cube, so the surface stays closed where
        // the normals split it.
        copy->addVertex(float(c.x / c.count), float(c.y / c.count), float(c.z / c.count));
        if (hasNormals) {
            const float length = std::sqrt(g.normal.x * g.normal.x + g.normal.y * g.normal.y + g.normal.z * g.normal.z);
            // Opposite normals that cancel out leave the first vertex's own.
            const GLEngineVertex normal = length > 1e-6f
                ? GLEngineVertex{g.normal.x / length, g.normal.y / length, g.normal.z / length}
                : normalAt(g.first);
            copy->addNormal(&normal);
        }
        if (hasTexture)
            copy->m_textureCoordinates.append(m_textureCoordinates.constData() + qsizetype(g.first) * 8, 8);
        if (colorStride > 0)
            copy->m_colors.append(m_colors.constData() + qsizetype(g.first) * colorStride, colorStride);
    }
    // If every triangle collapsed, both the indices and the vertices are empty, and a draw of the
    // copy returns at once.
    copy->m_indices = indices;
    copy->endChangingData();
    return copy;
}

void GLEngineMeshData::deleteVBO()
{
    // The levels come before the early return, as they may own buffers while this mesh has none.
    for (const DetailLevel& level : m_coarserLevels)
        level.data->deleteVBO();
    if (m_vboID == 0 && m_indexVboID == 0)
        return;
    if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions()) {
        if (m_vboID != 0)
            gl->glDeleteBuffers(1, &m_vboID);
        if (m_indexVboID != 0)
            gl->glDeleteBuffers(1, &m_indexVboID);
    }
    // The ids are cleared even without a context, so needsVBO asks for new buffers at the next
    // draw.
    m_vboID = 0;
    m_indexVboID = 0;
}
