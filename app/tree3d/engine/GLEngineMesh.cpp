#include "GLEngineMesh.h"

#include "GLEngineGL.h"
#include "GLEngineMesh_3DSImporter.h"
#include "GLEngineRecords.h"
#include "foundation/ResourceBundles.h"

#include <QFile>
#include <QOpenGLFunctions_2_1>

void GLEngineMesh::drawAndUseVBOsFromMesh(bool useVBOs) const
{
    GLEngineMeshBinding binding;
    binding.draw(*this, useVBOs);
}

void GLEngineMeshBinding::draw(const GLEngineMesh& mesh, bool useVBOs)
{
    if (mesh.m_meshData->vertexCount() == 0 || !GLEngineGL::functions())
        return;
    if (m_bound != &mesh || m_useVBOs != useVBOs) {
        release();
        m_fromVBOs = mesh.bind(useVBOs);
        m_bound = &mesh;
        m_useVBOs = useVBOs;
    }
    mesh.drawBound(m_fromVBOs);
}

void GLEngineMeshBinding::release()
{
    if (m_bound)
        m_bound->unbind(m_fromVBOs);
    m_bound = nullptr;
}

bool GLEngineMesh::bind(bool useVBOs) const
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    const GLEngineMeshData& data = *m_meshData;
    const int n = data.vertexCount();
    if (useVBOs && data.needsVBO())
        m_meshData->buildVBO();
    useVBOs = useVBOs && data.vboID() != 0 && (!data.isIndexed() || data.indexVboID() != 0);

    const qsizetype verticesLength = data.verticesData().size();
    const qsizetype colorsLength = data.colorData().size();
    const qsizetype texLength = data.textureCoordinateData().size();
    auto source = [&](const QByteArray& bytes, qsizetype offset) -> const void* {
        return useVBOs ? reinterpret_cast<const void*>(offset) : bytes.constData();
    };
    if (useVBOs)
        gl->glBindBuffer(GL_ARRAY_BUFFER, data.vboID());
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glVertexPointer(3, GL_FLOAT, 0, source(data.verticesData(), 0));

    if (data.normalData().size() == verticesLength) {
        gl->glEnableClientState(GL_NORMAL_ARRAY);
        gl->glNormalPointer(GL_FLOAT, 0, source(data.normalData(), verticesLength + colorsLength + texLength));
    } else {
        gl->glDisableClientState(GL_NORMAL_ARRAY);
    }

    if (m_texture && texLength / 8 == n) {
        gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl->glTexCoordPointer(2, GL_FLOAT, 0, source(data.textureCoordinateData(), verticesLength + colorsLength));
        gl->glEnable(GL_TEXTURE_2D);
        m_texture->setTexture();
    } else {
        gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl->glDisable(GL_TEXTURE_2D);
    }
    if (data.isIndexed() && useVBOs)
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, data.indexVboID());
    return useVBOs;
}

void GLEngineMesh::drawBound(bool fromVBOs) const
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    const GLEngineMeshData& data = *m_meshData;
    if (data.isIndexed())
        gl->glDrawElements(GL_TRIANGLES, data.drawnVertexCount(), GL_UNSIGNED_INT,
                           fromVBOs ? nullptr : data.indexData().constData());
    else
        gl->glDrawArrays(GL_TRIANGLES, 0, data.vertexCount());
}

void GLEngineMesh::unbind(bool fromVBOs) const
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    if (fromVBOs) {
        if (m_meshData->isIndexed())
            gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl->glDisableClientState(GL_NORMAL_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
}

GLEngineMeshDataPtr GLEngineMesh::meshDataFrom3DSFile(const QString& path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else
        qWarning("Could not read model %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
    GLEngineMesh_3DSImporter importer(bytes);
    return importer.import();
}

GLEngineMeshDataPtr GLEngineMesh::meshDataFrom3DSFileInResources(const QString& relativePath)
{
    QString path = ResourceBundles::pathForResource(relativePath);
    if (path.isEmpty())
        path = relativePath;
    return meshDataFrom3DSFile(path);
}
