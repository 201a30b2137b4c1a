/*
 * Builds a file of nested chunks in memory from triangle meshes. Objects gather in a list in the
 * order they are added, and data() serialises them from the inside out, since chunk() needs a
 * finished body to know its length. Numbers go out little-endian whatever the host's byte order.
 */
#include "GLEngine3DSWriter.h"

#include "foundation/AtomicFileWriter.h"

#include <QHash>
#include <QtEndian>

#include <cstring>

namespace {

void appendUInt16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendUInt32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendFloat(QByteArray& out, float value)
{
    quint32 bits;
    // Copying the bits keeps the float's exact pattern and lets the integer path settle the byte
    // order.
    std::memcpy(&bits, &value, sizeof bits);
    appendUInt32(out, bits);
}

} // namespace

QByteArray GLEngine3DSWriter::chunk(quint16 identifier, const QByteArray& body)
{
    QByteArray out;
    appendUInt16(out, identifier);
    // The length counts the header too: the version chunk with its 4-byte body says 10.
    appendUInt32(out, quint32(body.size() + 6));
    out.append(body);
    return out;
}

void GLEngine3DSWriter::addSceneTriangles(const QString& name, const QList<GLEngineVertex>& triangles)
{
    Object object;
    object.name = name;
    QHash<QByteArray, quint16> indexOf;
    auto indexFor = [&](const GLEngineVertex& v) -> quint16 {
        const GLEngineVertex file{v.x * 100, v.z * 100, v.y * 100};
        // The raw bytes are the key, so only bit-equal positions merge: two triangles of a quad,
        // given as six vertices, become four vertices and two faces.
        const QByteArray key(reinterpret_cast<const char*>(&file), sizeof file);
        const auto it = indexOf.constFind(key);
        if (it != indexOf.constEnd())
            return *it;
        const quint16 index = quint16(object.vertices.size());
        object.vertices.append(file);
        indexOf.insert(key, index);
        return index;
    };
    for (qsizetype i = 0; i + 2 < triangles.size(); i += 3) {
        const quint16 a = indexFor(triangles[i]);
        const quint16 b = indexFor(triangles[i + 1]);
        const quint16 c = indexFor(triangles[i + 2]);
        // Swapping y and z mirrors the shape, so the corner order is reversed to keep the faces'
        // outer side outside.
        object.faces.append({c, b, a});
    }
    m_objects.append(object);
}

QByteArray GLEngine3DSWriter::data() const
{
    QByteArray editor;
    QByteArray version;
    appendUInt32(version, 3);
    editor.reserve(1024);
    for (const Object& object : m_objects) {
        QByteArray vertexList;
        appendUInt16(vertexList, quint16(object.vertices.size()));
        for (const GLEngineVertex& v : object.vertices) {
            appendFloat(vertexList, v.x);
            appendFloat(vertexList, v.y);
            appendFloat(vertexList, v.z);
        }
        QByteArray faceList;
        appendUInt16(faceList, quint16(object.faces.size()));
        for (const auto& f : object.faces) {
            appendUInt16(faceList, f[0]);
            appendUInt16(faceList, f[1]);
            appendUInt16(faceList, f[2]);
            // Four 16-bit values make a face record, so two faces give a body of 2 + 2 * 8 = 18
            // bytes.
            appendUInt16(faceList, 7);
        }
        const QByteArray triMesh = chunk(0x4110, vertexList) + chunk(0x4120, faceList) + object.extraTriMeshChunks;
        QByteArray block = object.name.toLatin1();
        // The zero byte ends the name; the mesh chunk starts right after it.
        block.append('\0');
        block.append(chunk(0x4100, triMesh));
        editor.append(chunk(0x4000, block));
    }
    editor.append(m_extraEditorChunks);
    return chunk(0x4D4D, chunk(0x0002, version) + chunk(0x3D3D, editor));
}

bool GLEngine3DSWriter::writeToFile(const QString& path) const
{
    return !AtomicFileWriter::writeFile(path, data());
}
