/*
 * Draws mesh data through the fixed-function pipeline, loads it from model files and can measure
 * the CPU time of the draw calls. A draw goes through a binding object, which sets up the arrays
 * when the mesh, data or buffer flag changes, issues the call and takes the arrays down again on
 * release. The set-up reads from vertex buffers if they are wanted and available, else from
 * memory. The clock's switch is shared by all threads, while its totals belong to each thread.
 */
#include "GLEngineMesh.h"

#include "GLEngineGL.h"
#include "GLEngineMesh_3DSImporter.h"
#include "GLEngineRecords.h"
#include "foundation/ResourceBundles.h"

#include <QFile>
#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <atomic>
#include <ctime>

namespace {

// Relaxed access is enough for both settings: they guard no other data, and a thread that sees a
// change a little late merely times a few draws differently.
std::atomic<bool> drawCallClockOn{false};
std::atomic<int> drawCallSampling{1};
thread_local qint64 drawCallNanoseconds = 0;
thread_local qint64 drawCalls = 0;
thread_local qint64 timedDrawCalls = 0;

// CPU time of this thread, not wall time, so periods in which the thread is suspended or waits do
// not count as drawing.
qint64 threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

void GLEngineDrawCallClock::setEnabled(bool on, int timeEveryNth)
{
    // At least 1, because draw uses the value as a divisor in its modulo.
    drawCallSampling.store(std::max(1, timeEveryNth), std::memory_order_relaxed);
    drawCallClockOn.store(on, std::memory_order_relaxed);
}

bool GLEngineDrawCallClock::isEnabled()
{
    return drawCallClockOn.load(std::memory_order_relaxed);
}

qint64 GLEngineDrawCallClock::threadNanoseconds()
{
    return drawCallNanoseconds;
}

qint64 GLEngineDrawCallClock::threadDrawCalls()
{
    return drawCalls;
}

qint64 GLEngineDrawCallClock::threadTimedDrawCalls()
{
    return timedDrawCalls;
}

// Resetting the draw count also restarts the sampling, so the next draw with the clock on is a
// timed one.
void GLEngineDrawCallClock::resetThread()
{
    drawCallNanoseconds = 0;
    drawCalls = 0;
    timedDrawCalls = 0;
}

// The local binding releases in its destructor, so a single draw leaves no arrays or buffers
// bound.
void GLEngineMesh::drawAndUseVBOsFromMesh(bool useVBOs) const
{
    GLEngineMeshBinding binding;
    binding.draw(*this, useVBOs);
}

void GLEngineMeshBinding::draw(const GLEngineMesh& mesh, bool useVBOs, GLEngineMeshData* level)
{
    GLEngineMeshData& data = level ? *level : *mesh.m_meshData;
    // The check for a context here covers bind and drawBound, which use the functions without
    // testing them.
    if (data.vertexCount() == 0 || !GLEngineGL::functions())
        return;
    // The mesh is compared as well as the data, since two meshes may share data but carry
    // different textures. The flag compared is the one requested, not the outcome in m_fromVBOs;
    // otherwise a fallback to memory would set everything up again at each draw.
    if (m_bound != &mesh || m_boundData != &data || m_useVBOs != useVBOs) {
        release();
        m_fromVBOs = mesh.bind(data, useVBOs);
        m_bound = &mesh;
        m_boundData = &data;
        m_useVBOs = useVBOs;
    }
    if (!drawCallClockOn.load(std::memory_order_relaxed)) {
        GLEngineMesh::drawBound(data, m_fromVBOs);
        return;
    }
    const int sampling = drawCallSampling.load(std::memory_order_relaxed);
    // With a sampling of 4, draws 0, 4 and 8 are timed and each adds four times its duration, so
    // the total estimates all draws. The count advances for untimed draws too.
    if (drawCalls++ % sampling != 0) {
        GLEngineMesh::drawBound(data, m_fromVBOs);
        return;
    }
    const qint64 start = threadCpuNanoseconds();
    GLEngineMesh::drawBound(data, m_fromVBOs);
    drawCallNanoseconds += (threadCpuNanoseconds() - start) * sampling;
    ++timedDrawCalls;
}

void GLEngineMeshBinding::release()
{
    // The binding holds plain pointers and reads the data here, so the data must outlive the
    // binding or its release. Clearing the pointers afterwards makes a second release, such as the
    // destructor's, do nothing.
    if (m_bound && m_boundData)
        GLEngineMesh::unbind(*m_boundData, m_fromVBOs);
    m_bound = nullptr;
    m_boundData = nullptr;
}

bool GLEngineMesh::bind(GLEngineMeshData& data, bool useVBOs) const
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    const int n = data.vertexCount();
    if (useVBOs && data.needsVBO())
        data.buildVBO();
    // If a needed buffer could not be made, the whole draw falls back to memory; vertices and
    // indices are not mixed between the two sources.
    useVBOs = useVBOs && data.vboID() != 0 && (!data.isIndexed() || data.indexVboID() != 0);

    const qsizetype verticesLength = data.verticesData().size();
    const qsizetype colorsLength = data.colorData().size();
    const qsizetype texLength = data.textureCoordinateData().size();
    // With an array buffer bound, GL takes the pointer argument as a byte offset into it. The
    // offsets must follow the order in which buildVBO packs the arrays: vertices, colours, texture
    // coordinates, normals. For 36 vertices without colours, texture coordinates start at 432 and
    // normals at 432 + 288 = 720.
    auto source = [&](const QByteArray& bytes, qsizetype offset) -> const void* {
        return useVBOs ? reinterpret_cast<const void*>(offset) : bytes.constData();
    };
    if (useVBOs)
        gl->glBindBuffer(GL_ARRAY_BUFFER, data.vboID());
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glVertexPointer(3, GL_FLOAT, 0, source(data.verticesData(), 0));

    // Normals are used only with one per vertex, as GL would otherwise read past the end of the
    // array. The else branch disables the array explicitly, so an earlier state cannot carry over.
    if (data.normalData().size() == verticesLength) {
        gl->glEnableClientState(GL_NORMAL_ARRAY);
        gl->glNormalPointer(GL_FLOAT, 0, source(data.normalData(), verticesLength + colorsLength + texLength));
    } else {
        gl->glDisableClientState(GL_NORMAL_ARRAY);
    }

    // A coordinate pair takes 8 bytes, so this asks for exactly one pair per vertex. Without that
    // or without a texture, the mesh is drawn in the plain colour.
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

void GLEngineMesh::drawBound(const GLEngineMeshData& data, bool fromVBOs)
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (data.isIndexed())
        gl->glDrawElements(GL_TRIANGLES, data.drawnVertexCount(), GL_UNSIGNED_INT,
                           fromVBOs ? nullptr : data.indexData().constData());
    else
        gl->glDrawArrays(GL_TRIANGLES, 0, data.vertexCount());
}

void GLEngineMesh::unbind(const GLEngineMeshData& data, bool fromVBOs)
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    // A release may come from a destructor when no context is current any more.
    if (!gl)
        return;
    if (fromVBOs) {
        if (data.isIndexed())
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
    // An unreadable file is logged and then imported as empty bytes, so callers take the same path
    // as for a readable one.
    GLEngineMesh_3DSImporter importer(bytes);
    return importer.import();
}

GLEngineMeshDataPtr GLEngineMesh::meshDataFrom3DSFileInResources(const QString& relativePath)
{
    // When the bundles do not know the path, it is tried as given; a relative one then counts from
    // the working directory.
    QString path = ResourceBundles::pathForResource(relativePath);
    if (path.isEmpty())
        path = relativePath;
    return meshDataFrom3DSFile(path);
}
