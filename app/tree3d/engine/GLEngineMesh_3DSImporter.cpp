/*
 * Walks the nested chunks of a 3DS model held in memory and turns its triangles into a flat list
 * of corners with normals. Each level reads a chunk header, descends if it knows the identifier,
 * and then jumps to the chunk's end. All levels share the read position m_current; the two
 * innermost readers append to m_vertices and m_faces across all objects. Only after the walk are
 * normals computed and the mesh data filled, so a damaged file still gives the part read before
 * the fault.
 */
#include "GLEngineMesh_3DSImporter.h"

#include "GLEngineGeometryUtils.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

const QString GLEngineMesh_3DSImporter::ErrorDomain = QStringLiteral("GLEngine3DS");

namespace {

constexpr quint16 MainChunk = 0x4D4D;
constexpr quint16 Edit3DSChunk = 0x3D3D;
constexpr quint16 EditObjectChunk = 0x4000;
constexpr quint16 ObjTriMeshChunk = 0x4100;
constexpr quint16 TriVertexListChunk = 0x4110;
constexpr quint16 TriFaceListChunk = 0x4120;
// Two bytes of identifier and four of length; the length stored in a chunk counts these six bytes
// too.
constexpr qsizetype HeaderSize = 6;

} // namespace

GLEngineMesh_3DSImporter::GLEngineMesh_3DSImporter(QByteArray data) : m_data(std::move(data)) {}

GLEngineMeshDataPtr GLEngineMesh_3DSImporter::import()
{
    m_meshData = std::make_shared<GLEngineMeshData>();
    m_current = 0;
    readMainChunk();
    generateMeshDataFromVerticesAndFaces();
    return m_meshData;
}

// The byte in the message is the read position at the time of the call, not the start of the
// chunk: for a length that does not fit it lies six bytes past that start.
void GLEngineMesh_3DSImporter::fault(const QString& what)
{
    if (m_error)
        return;
    m_error = Error(ErrorDomain, Error::FileReadCorruptFile,
                    QStringLiteral("Damaged model at byte %1: %2").arg(m_current).arg(what));
    qWarning("%s", qUtf8Printable(m_error->toString()));
}

// The read functions advance m_current without checking the bounds, so callers make sure
// beforehand that the bytes are there.
quint8 GLEngineMesh_3DSImporter::readChar()
{
    return quint8(m_data.at(m_current++));
}

quint16 GLEngineMesh_3DSImporter::readInt()
{
    const quint16 v = qFromLittleEndian<quint16>(m_data.constData() + m_current);
    m_current += 2;
    return v;
}

quint32 GLEngineMesh_3DSImporter::readLong()
{
    const quint32 v = qFromLittleEndian<quint32>(m_data.constData() + m_current);
    m_current += 4;
    return v;
}

float GLEngineMesh_3DSImporter::readFloat()
{
    const quint32 bits = readLong();
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool GLEngineMesh_3DSImporter::readName(qsizetype end)
{
    while (m_current < end) {
        if (readChar() == 0)
            return true;
    }
    return false;
}

// On success the read position is just behind the header, at the chunk's content. A chunk starting
// at byte 16 with length 20 gives the span 16 to 36 and leaves m_current at 22.
std::optional<std::pair<quint16, GLEngineMesh_3DSImporter::Span>> GLEngineMesh_3DSImporter::readChunkHeader(
    qsizetype parentEnd)
{
    if (!canRead(HeaderSize, parentEnd)) {
        if (m_current < parentEnd)
            fault(QStringLiteral("chunk header cut off"));
        return std::nullopt;
    }
    const qsizetype start = m_current;
    const quint16 identifier = readInt();
    const quint32 length = readLong();
    // A length of 0 would put the chunk's end at its own start, and the caller's loop would read
    // the same header forever.
    if (length < HeaderSize || qsizetype(length) > parentEnd - start) {
        fault(QStringLiteral("chunk 0x%1 of length %2 does not fit").arg(identifier, 4, 16, QLatin1Char('0')).arg(length));
        return std::nullopt;
    }
    return std::pair{identifier, Span{start, start + qsizetype(length)}};
}

void GLEngineMesh_3DSImporter::readMainChunk()
{
    const qsizetype end = m_data.size();
    // Neither the main chunk's identifier nor its length is examined; the 10 bytes after its
    // header (the version chunk) are skipped.
    if (!canRead(HeaderSize + 10, end)) {
        // Empty data is no fault: the import then gives mesh data without vertices and no error.
        if (end > 0)
            fault(QStringLiteral("main chunk cut off"));
        return;
    }
    m_current += 2;
    // The walk goes to the end of the bytes whatever the main length says; a longer length only
    // tells that the file was cut.
    if (qsizetype(readLong()) > end)
        fault(QStringLiteral("file shorter than its main chunk"));
    m_current += 10;
    while (m_current < end) {
        const auto chunk = readChunkHeader(end);
        if (!chunk)
            return;
        if (chunk->first == Edit3DSChunk)
            readEDIT3DSChunk(chunk->second);
        // Jumping to the end skips unknown chunks and also puts the position right after a nested
        // reader that stopped early.
        m_current = chunk->second.end;
    }
}

void GLEngineMesh_3DSImporter::readEDIT3DSChunk(Span span)
{
    while (m_current < span.end) {
        const auto chunk = readChunkHeader(span.end);
        if (!chunk)
            return;
        if (chunk->first == EditObjectChunk)
            readEDITOBJECTChunk(chunk->second);
        m_current = chunk->second.end;
    }
}

void GLEngineMesh_3DSImporter::readEDITOBJECTChunk(Span span)
{
    // The name stands before the object's child chunks and has to be passed to reach them; its
    // text is not kept.
    if (!readName(span.end)) {
        fault(QStringLiteral("object name without its end"));
        return;
    }
    while (m_current < span.end) {
        const auto chunk = readChunkHeader(span.end);
        if (!chunk)
            return;
        if (chunk->first == ObjTriMeshChunk)
            readOBJTRIMESHChunk(chunk->second);
        m_current = chunk->second.end;
    }
}

void GLEngineMesh_3DSImporter::readOBJTRIMESHChunk(Span span)
{
    while (m_current < span.end) {
        const auto chunk = readChunkHeader(span.end);
        if (!chunk)
            return;
        if (chunk->first == TriVertexListChunk)
            readTRIVERTEXLChunk(chunk->second);
        else if (chunk->first == TriFaceListChunk)
            readTRIFACEL1Chunk(chunk->second);
        m_current = chunk->second.end;
    }
}

void GLEngineMesh_3DSImporter::readTRIVERTEXLChunk(Span span)
{
    if (!canRead(2, span.end)) {
        fault(QStringLiteral("vertex count cut off"));
        return;
    }
    qsizetype n = readInt();
    // A vertex is three floats, 12 bytes. If 10 are announced and 100 bytes remain, 120 is too
    // much, so the 8 that fit are read.
    if (n * 12 > span.end - m_current) {
        fault(QStringLiteral("%1 vertices do not fit their chunk").arg(n));
        n = (span.end - m_current) / 12;
    }
    m_vertices.reserve(m_vertices.size() + size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const float x = readFloat();
        const float y = readFloat();
        const float z = readFloat();
        // The file's z axis is the scene's y axis; models are stored 100 times larger.
        m_vertices.push_back({x / 100, z / 100, y / 100});
    }
}

void GLEngineMesh_3DSImporter::readTRIFACEL1Chunk(Span span)
{
    if (!canRead(2, span.end)) {
        fault(QStringLiteral("face count cut off"));
        return;
    }
    qsizetype n = readInt();
    // A face is four 16-bit values, 8 bytes: three indices and the flags.
    if (n * 8 > span.end - m_current) {
        fault(QStringLiteral("%1 faces do not fit their chunk").arg(n));
        n = (span.end - m_current) / 8;
    }
    // Indices in the file count from the object's own first vertex, while m_vertices holds those
    // of all objects. If the previous face list ended with 8 vertices in total, index 0 of this
    // one becomes 8.
    const quint64 base = quint64(m_verticesStartCount);
    const quint64 count = quint64(m_vertices.size());
    m_faces.reserve(m_faces.size() + size_t(n) * 3);
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 a = readInt() + base;
        const quint64 b = readInt() + base;
        const quint64 c = readInt() + base;
        readInt(); // flags
        // Checked before storing, because the normals and the output index m_vertices with these
        // values unchecked. The vertex list therefore has to be read before the faces that use it.
        if (a >= count || b >= count || c >= count) {
            fault(QStringLiteral("face %1 names a missing vertex").arg(i));
            continue;
        }
        // Reversed, so the front side survives the axis swap.
        m_faces.insert(m_faces.end(), {c, b, a});
    }
    m_verticesStartCount = qsizetype(m_vertices.size());
}

void GLEngineMesh_3DSImporter::generateMeshDataFromVerticesAndFaces()
{
    m_meshData->beginChangingData();
    std::vector<GLEngineVertex> normals(m_vertices.size());
    // Written as f + 2 < size because size - 2 would wrap around for an empty, unsigned size.
    for (size_t f = 0; f + 2 < m_faces.size(); f += 3) {
        const GLEngineVertex& v0 = m_vertices[m_faces[f]];
        const GLEngineVertex& v1 = m_vertices[m_faces[f + 1]];
        const GLEngineVertex& v2 = m_vertices[m_faces[f + 2]];
        const GLEngineVertex u = GLEngineGeometryUtils::substractVector(&v0, &v2);
        const GLEngineVertex v = GLEngineGeometryUtils::substractVector(&v1, &v2);
        const GLEngineVertex n = GLEngineGeometryUtils::dotProduct(&u, &v);
        // Each face adds its vector to all three of its vertices; only the finished sum is brought
        // to length 1, which makes the shading smooth across shared vertices.
        for (int k = 0; k < 3; ++k) {
            GLEngineVertex& target = normals[m_faces[f + size_t(k)]];
            target = {target.x + n.x, target.y + n.y, target.z + n.z};
        }
    }
    for (GLEngineVertex& n : normals) {
        float length = GLEngineGeometryUtils::lengthOfVector(&n);
        // Very small or large sums lose their squares to underflow or overflow: brought near 1 first.
        if (!(length > 1e-18f && length < 1e18f)) {
            const float largest = std::max({std::abs(n.x), std::abs(n.y), std::abs(n.z)});
            // A vertex used by no face, or whose faces cancel out, keeps a zero normal instead of
            // being divided by zero.
            if (largest == 0 || !std::isfinite(largest))
                continue;
            // For (3e-20, 0, 4e-20) this gives (0.75, 0, 1) with length 1.25, and the division
            // below then gives (0.6, 0, 0.8).
            n = {n.x / largest, n.y / largest, n.z / largest};
            length = GLEngineGeometryUtils::lengthOfVector(&n);
        }
        n = {n.x / length, n.y / length, n.z / length};
    }
    // The output has no index list: each face corner gets its own copy of vertex and normal, so 12
    // faces give 36 of each.
    for (const quint64 index : m_faces) {
        m_meshData->addVertex(&m_vertices[index]);
        m_meshData->addNormal(&normals[index]);
    }
    m_meshData->endChangingData();
}
