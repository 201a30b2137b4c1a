#include "GLEngine3DSWriter.h"
#include "GLEngineMesh.h"
#include "GLEngineMesh_3DSImporter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A cube in file coordinates: 8 vertices, 12 faces.
GLEngine3DSWriter::Object cube(const QString& name, float offset)
{
    GLEngine3DSWriter::Object object;
    object.name = name;
    for (int i = 0; i < 8; ++i)
        object.vertices.append({offset + (i & 1 ? 100.f : 0.f), i & 2 ? 100.f : 0.f, i & 4 ? 100.f : 0.f});
    const quint16 faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces)
        object.faces.append({f[0], f[1], f[2]});
    return object;
}

GLEngineMeshDataPtr read(const QByteArray& bytes, std::optional<Error>* error = nullptr)
{
    GLEngineMesh_3DSImporter importer(bytes);
    GLEngineMeshDataPtr data = importer.import();
    if (error)
        *error = importer.error();
    return data;
}

QByteArray oneTriangle(const QByteArray& extraTriMesh = {}, const QByteArray& extraEditor = {})
{
    GLEngine3DSWriter writer;
    GLEngine3DSWriter::Object object;
    object.name = QStringLiteral("t");
    object.vertices = {{100, 200, 300}, {0, 0, 0}, {100, 0, 0}, {7, 7, 7}};
    object.faces = {{0, 1, 2}};
    object.extraTriMeshChunks = extraTriMesh;
    writer.addObject(object);
    writer.setExtraEditorChunks(extraEditor);
    return writer.data();
}

} // namespace

TEST(GLEngine3DSReader, Cases)
{
    // Two objects of 8 vertices and 12 faces: 24 triangles, the second on its own vertices.
    GLEngine3DSWriter two;
    two.addObject(cube(QStringLiteral("a"), 0));
    two.addObject(cube(QStringLiteral("b"), 1000));
    std::optional<Error> error;
    GLEngineMeshDataPtr data = read(two.data(), &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(data->vertexCount(), 72);
    for (int i = 36; i < 72; ++i)
        EXPECT_GE(data->vertexAt(i).x, 10.0f); // the second cube stands at x 10..11
    EXPECT_EQ(data->boundingBox(), (GLEngineCube{{0, 0, 0}, {11, 1, 1}}));
    // Smooth normals: a corner's normal points out along its diagonal.
    const GLEngineVertex corner = data->vertexAt(0);
    const GLEngineVertex normal = data->normalAt(0);
    EXPECT_NEAR(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z, 1.0f, 1e-5f);
    EXPECT_EQ(normal.x < 0, corner.x == 0);

    // (100, 200, 300) becomes (1, 3, 2); the face (0, 1, 2) is emitted as 2, 1, 0; the unused
    // vertex (7, 7, 7) is not emitted.
    data = read(oneTriangle(), &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(data->vertexCount(), 3);
    EXPECT_EQ(data->vertexAt(0), (GLEngineVertex{1, 0, 0}));
    EXPECT_EQ(data->vertexAt(1), (GLEngineVertex{0, 0, 0}));
    EXPECT_EQ(data->vertexAt(2), (GLEngineVertex{1, 3, 2}));
    const QByteArray plain = data->verticesData() + data->normalData();

    // Material, texture-coordinate and smoothing chunks change nothing, inside the mesh or after it.
    const QByteArray mapping = GLEngine3DSWriter::chunk(0x4140, QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10));
    const QByteArray material = GLEngine3DSWriter::chunk(0xAFFF, GLEngine3DSWriter::chunk(0xA000, "red\0"));
    const QByteArray smoothing = GLEngine3DSWriter::chunk(0x4150, QByteArray(4, '\0'));
    data = read(oneTriangle(mapping + smoothing, material), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(data->verticesData() + data->normalData(), plain);

    // Scene triangles written back read as the same triangles.
    GLEngine3DSWriter scene;
    QList<GLEngineVertex> triangles;
    for (int i = 0; i < data->vertexCount(); ++i)
        triangles.append(data->vertexAt(i));
    scene.addSceneTriangles(QStringLiteral("s"), triangles);
    EXPECT_EQ(read(scene.data())->verticesData(), data->verticesData());

    // From a file; a missing file gives empty data. A link under the name is replaced, not written through.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.3ds"));
    const QString other = dir.filePath(QStringLiteral("other.3ds"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(oneTriangle()) > 0);
    }
    ASSERT_TRUE(QFile::link(other, path));
    ASSERT_TRUE(two.writeToFile(path));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(GLEngineMesh::meshDataFrom3DSFile(path)->vertexCount(), 72);
    EXPECT_EQ(GLEngineMesh::meshDataFrom3DSFile(other)->vertexCount(), 3);
    EXPECT_EQ(GLEngineMesh::meshDataFrom3DSFile(dir.filePath(QStringLiteral("none.3ds")))->vertexCount(), 0);
}

TEST(GLEngine3DSReader, NormalsOfTinyAndHugeTrianglesAreUnitLength)
{
    // Their normals' squared lengths underflow or overflow a float.
    for (const float scale : {1e-11f, 1e-20f, 1e15f}) {
        SCOPED_TRACE(scale);
        GLEngine3DSWriter writer;
        GLEngine3DSWriter::Object object;
        object.name = QStringLiteral("t");
        object.vertices = {{0, 0, 0}, {scale, 0, 0}, {0, scale, scale}};
        object.faces = {{0, 1, 2}};
        writer.addObject(object);
        const GLEngineMeshDataPtr data = read(writer.data());
        ASSERT_EQ(data->vertexCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const GLEngineVertex n = data->normalAt(i);
            EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << i;
        }
    }
}

TEST(GLEngine3DSReader, MalformedInputEndsCleanly)
{
    const QByteArray good = oneTriangle();
    // Every cut: never more than was there, never a crash (ASan watches the reads).
    for (qsizetype n = 0; n < good.size(); ++n) {
        std::optional<Error> error;
        const GLEngineMeshDataPtr data = read(good.left(n), &error);
        EXPECT_LE(data->vertexCount(), 3);
        if (n > 0 && n < good.size()) {
            EXPECT_TRUE(error) << n;
        }
    }

    auto withLength = [&](qsizetype offset, quint32 length) {
        QByteArray bytes = good;
        qToLittleEndian(length, bytes.data() + offset);
        return bytes;
    };
    // Offsets of the length fields: editor at 16+2, object block at 22+2, its mesh after the name "t\0".
    const qsizetype editorLength = 18, objectLength = 24, meshLength = 32, vertexLength = 38;
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"editor length 0", withLength(editorLength, 0)},
        {"object length 5", withLength(objectLength, 5)},
        {"mesh past its parent", withLength(meshLength, 100000)},
        {"vertex list past its parent", withLength(vertexLength, 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        std::optional<Error> error;
        const GLEngineMeshDataPtr data = read(c.bytes, &error);
        EXPECT_TRUE(error) << c.what;
        EXPECT_EQ(data->vertexCount(), 0) << c.what;
    }

    // A face naming a missing vertex is skipped; the good one stays.
    GLEngine3DSWriter writer;
    GLEngine3DSWriter::Object object;
    object.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    object.faces = {{0, 1, 2}, {0, 1, 40000}, {2, 1, 0}};
    writer.addObject(object);
    std::optional<Error> error;
    EXPECT_EQ(read(writer.data(), &error)->vertexCount(), 6);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), GLEngineMesh_3DSImporter::ErrorDomain);

    // A vertex count larger than its chunk reads what is there.
    QByteArray counted = good;
    qToLittleEndian(quint16(60000), counted.data() + vertexLength + 4);
    EXPECT_EQ(read(counted, &error)->vertexCount(), 3);
    EXPECT_TRUE(error);

    // Thousands of unknown chunks are walked and skipped.
    QByteArray unknown;
    for (int i = 0; i < 20000; ++i)
        unknown += GLEngine3DSWriter::chunk(quint16(0x7000 + i % 100), QByteArray(i % 7, 'x'));
    EXPECT_EQ(read(oneTriangle(unknown, unknown), &error)->vertexCount(), 3);
    EXPECT_FALSE(error);
}
