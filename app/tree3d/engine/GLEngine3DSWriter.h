#pragma once

#include "GLEngineMeshData.h"
#include "GLEngineRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// Writes models in the 3DS layout the reader takes: a main chunk with a version chunk, one editor
// chunk, and per object a block with a triangle mesh of one vertex list and one face list. Our own
// models are made with it; tests and the fuzz seeds use it too.
class GLEngine3DSWriter
{
public:
    struct Object
    {
        QString name;
        QList<GLEngineVertex> vertices;           // file coordinates
        QList<std::array<quint16, 3>> faces;      // as stored in the file
        QByteArray extraTriMeshChunks;            // whole chunks appended inside the triangle mesh
    };

    void addObject(const Object& object) { m_objects.append(object); }
    // An object from scene triangles (three vertices a triangle, as mesh data holds them): axes
    // swapped back, ×100, faces reversed, equal vertices merged so that normals smooth again.
    void addSceneTriangles(const QString& name, const QList<GLEngineVertex>& triangles);
    // Whole chunks appended inside the editor chunk, after the objects.
    void setExtraEditorChunks(const QByteArray& chunks) { m_extraEditorChunks = chunks; }

    [[nodiscard]] QByteArray data() const;
    // Atomically; false when the file cannot be written.
    bool writeToFile(const QString& path) const;

    // One chunk: identifier, length including the 6 header bytes, body.
    [[nodiscard]] static QByteArray chunk(quint16 identifier, const QByteArray& body);

private:
    QList<Object> m_objects;
    QByteArray m_extraEditorChunks;
};
