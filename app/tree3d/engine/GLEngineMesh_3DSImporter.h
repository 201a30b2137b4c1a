#pragma once

#include "GLEngineMeshData.h"
#include "foundation/Error.h"

#include <QByteArray>

#include <optional>
#include <vector>

// Reads the vertex and face lists of every object of a 3DS model into one mesh data with smooth
// per-vertex normals; everything else in the file is skipped. The file is outside input: every
// read and count is checked against its chunk, a chunk whose length is below 6 or runs past its
// parent ends that level, and a face naming a missing vertex is skipped. What was read is kept and
// the first fault is kept as an error (and logged).
class GLEngineMesh_3DSImporter
{
public:
    explicit GLEngineMesh_3DSImporter(QByteArray data);

    [[nodiscard]] GLEngineMeshDataPtr import();
    [[nodiscard]] const std::optional<Error>& error() const { return m_error; }

    static const QString ErrorDomain; // "GLEngine3DS"

private:
    struct Span
    {
        qsizetype start;
        qsizetype end;
    };

    [[nodiscard]] bool canRead(qsizetype bytes, qsizetype end) const { return end - m_current >= bytes; }
    quint8 readChar();
    quint16 readInt();
    quint32 readLong();
    float readFloat();
    // Up to and including the zero byte; false when none comes before `end`.
    bool readName(qsizetype end);
    // The chunk starting at the read position (identifier and length read); nullopt ends the level.
    std::optional<std::pair<quint16, Span>> readChunkHeader(qsizetype parentEnd);

    void readMainChunk();
    void readEDIT3DSChunk(Span chunk);
    void readEDITOBJECTChunk(Span chunk);
    void readOBJTRIMESHChunk(Span chunk);
    void readTRIVERTEXLChunk(Span chunk);
    void readTRIFACEL1Chunk(Span chunk);
    void generateMeshDataFromVerticesAndFaces();
    void fault(const QString& what);

    GLEngineMeshDataPtr m_meshData;
    QByteArray m_data;
    qsizetype m_current = 0;
    std::vector<GLEngineVertex> m_vertices;
    std::vector<quint64> m_faces; // three vertex indices per face
    qsizetype m_verticesStartCount = 0;
    std::optional<Error> m_error;
};
