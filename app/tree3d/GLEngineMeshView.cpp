/*
 * Draws a list of mesh objects through an orbiting camera on top of the OpenGL view. A timer step
 * reaches handle(), which moves the camera and then the objects; a repaint or an export reaches
 * draw(), which sets up the matrices, derives the culling frustum from them and draws the objects
 * that pass it. The matrices saved by the base class are the shared state: culling and detail
 * selection read them, so they must be saved before either runs. GPU buffers belong to the context
 * and are dropped in releaseGLResources(), while the mesh data stays in the lists.
 */
#include "GLEngineMeshView.h"

#include "GLEngineGL.h"
#include "panes/Drawing_Additions.h"

#include <QOpenGLFunctions_2_1>

#include <utility>

GLEngineMeshView::GLEngineMeshView(QWidget* parent) : GLEngineView(parent) {}

GLEngineMeshView::~GLEngineMeshView()
{
    // There is no context if the view was never initialised. The buffers go here because the base
    // destructor, running later, reaches just its own releaseGLResources().
    if (context()) {
        makeCurrent();
        releaseGLResources();
        doneCurrent();
    }
}

void GLEngineMeshView::releaseGLResources()
{
    GLEngineView::releaseGLResources();
    for (const GLEngineMeshDataPtr& shared : std::as_const(m_sharedMeshDataObjects))
        shared->deleteVBO();
    // Covers meshes whose data was never registered as shared. Data that is both shared and used
    // by an object gets deleteVBO() more than once.
    for (const GLEngineMeshObjectPtr& object : std::as_const(m_meshObjects)) {
        for (const GLEngineMeshPtr& mesh : object->meshs())
            mesh->meshData()->deleteVBO();
    }
}

void GLEngineMeshView::addMeshObject(GLEngineMeshObjectPtr object)
{
    m_meshObjects.append(std::move(object));
}

void GLEngineMeshView::removeMeshObject(GLEngineMeshObject* object)
{
    // Matches by identity, not by content. An object that is also focused stays referenced by
    // m_focusedObject and keeps steering the camera until the focus changes.
    m_meshObjects.removeIf([object](const GLEngineMeshObjectPtr& o) { return o.get() == object; });
}

void GLEngineMeshView::addSharedMeshData(GLEngineMeshDataPtr meshData)
{
    m_sharedMeshDataObjects.append(std::move(meshData));
}

GLEngineMeshDataPtr GLEngineMeshView::meshDataForName(const QString& name) const
{
    // With duplicate names the one added first wins. An unknown name gives null, which callers
    // must check.
    for (const GLEngineMeshDataPtr& shared : m_sharedMeshDataObjects) {
        if (shared->name() == name)
            return shared;
    }
    return nullptr;
}

void GLEngineMeshView::focusOnMeshObject(GLEngineMeshObjectPtr object)
{
    m_focusedObject = std::move(object);
}

void GLEngineMeshView::handle(float t)
{
    GLEngineView::handle(t);
    // The focus position is read before the objects move, so the camera follows where the focused
    // object stood after the previous step. Without a focused object the camera gets an empty
    // optional.
    std::optional<GLEngineVertex> focus;
    if (m_focusedObject)
        focus = m_focusedObject->position();
    m_camera.step(t, focus);
    for (const GLEngineMeshObjectPtr& object : std::as_const(m_meshObjects))
        object->handle(t);
}

GLEngineColor GLEngineMeshView::backgroundStartColor() const
{
    // A header channel of 0.5 gives 0.1 here and 0.25 in the end colour, so the gradient brightens
    // downwards.
    const QColor c = DrawingAdditions::paneTabHeaderColor().toRgb();
    return {float(c.redF()) * 0.2f, float(c.greenF()) * 0.2f, float(c.blueF()) * 0.2f, 1};
}

GLEngineColor GLEngineMeshView::backgroundEndColor() const
{
    const QColor c = DrawingAdditions::paneTabHeaderColor().toRgb();
    return {float(c.redF()) * 0.5f, float(c.greenF()) * 0.5f, float(c.blueF()) * 0.5f, 1};
}

QMatrix4x4 GLEngineMeshView::setupPerspective()
{
    const QSizeF size = frameSize();
    const QMatrix4x4 projection =
        GLEngineCamera::perspectiveMatrix(float(size.width()), float(size.height()), perspectiveFarDistance());
    // The identity is a placeholder: draw() loads the camera's matrix right after, together with
    // the returned projection.
    loadMatrices(projection, QMatrix4x4());
    return projection;
}

void GLEngineMeshView::draw()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    gl->glDisable(GL_LIGHTING);
    loadFlippedOrthoProjection();
    gl->glDisable(GL_CULL_FACE);
    // Exports skip the background, so the cleared, transparent pixels remain behind the objects.
    if (!isCurrentlyDrawingToImage())
        drawBackground();

    // Set again for the scene, since drawBackground() switches the depth test and culling off.
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LEQUAL);
    gl->glEnable(GL_NORMALIZE);
    gl->glEnable(GL_CULL_FACE);
    gl->glCullFace(GL_BACK);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GLEngineTextureRectangle);

    const QMatrix4x4 projection = setupPerspective();
    // Must precede calculateFrustum(), which reads the saved matrices, and setupLighting(),
    // because fixed-function OpenGL transforms light positions by the model-view matrix current
    // when they are set.
    saveModelProjectionAndViewPortMatricesForProjection(m_camera.modelViewMatrix(), projection);
    calculateFrustum();
    setupLighting();

    gl->glPushMatrix();
    draw3DUnderlay();
    gl->glPopMatrix();

    drawMeshObjects();
    if (isCurrentlyDrawingToImage())
        return;

    gl->glPushMatrix();
    draw3DOverlay();
    gl->glPopMatrix();

    // loadMatrices() leaves the model-view stack selected, so push and pop restore the camera
    // matrix but not the projection, which the next draw() loads anew.
    gl->glPushMatrix();
    loadFlippedOrthoProjection();
    gl->glDisable(GL_CULL_FACE);
    gl->glDisable(GL_LIGHTING);
    draw2DOverlay();
    if (isFullScreen())
        drawPressEscToCloseString();
    gl->glPopMatrix();
}

void GLEngineMeshView::drawMeshObjects()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const bool useVBOs = !isCurrentlyDrawingToImage();
    // The frame's own viewport: pictures are drawn at their own size.
    GLint viewport[4] = {0, 0, 0, 0};
    // The viewport is needed just for choosing detail levels, so the query is skipped when the
    // tolerance is 0.
    if (m_detailTolerance > 0)
        gl->glGetIntegerv(GL_VIEWPORT, viewport);
    const QMatrix4x4& modelView = savedModelMatrix();
    const QMatrix4x4& projection = savedProjectionMatrix();
    GLEngineMeshBinding binding;
    DrawnCounts counts;
    for (const GLEngineMeshObjectPtr& object : std::as_const(m_meshObjects)) {
        // Hidden objects and those outside the frustum are skipped before they count as drawn.
        if (!object->visible() || !checkCubeInFrustum(&object->translatedBoundingBox()))
            continue;
        ++counts.objects;
        const float pixelsPerUnit = m_detailTolerance > 0
            ? GLEngineProjection::pixelsPerUnitAt(object->translatedBoundingBox(), modelView, projection, viewport[3])
            : 0;
        counts.corners += object->drawAndUseVBOsFromMesh(useVBOs, m_keepsMeshesBound ? &binding : nullptr,
                                                         pixelsPerUnit, m_detailTolerance);
    }
    m_lastDrawnCounts = counts;
    // The last object may leave its mesh bound for a successor, so the binding is undone once the
    // loop ends.
    binding.release();
    gl->glDisable(GL_BLEND);
}

void GLEngineMeshView::drawBackground()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    const QSizeF size = frameSize();
    const float w = float(size.width());
    const float h = float(size.height());
    const GLEngineColor start = backgroundStartColor();
    const GLEngineColor end = backgroundEndColor();
    // With the depth test off OpenGL writes no depth either, so the background can't hide the
    // scene.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GLEngineTextureRectangle);
    gl->glDisable(GL_CULL_FACE);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glBegin(GL_QUADS);
    // The dark strip along the top.
    gl->glColor4f(start.r * 0.5f, start.g * 0.5f, start.b * 0.5f, 1);
    gl->glVertex2f(0, 0);
    gl->glVertex2f(w, 0);
    gl->glColor4f(start.r, start.g, start.b, 1);
    gl->glVertex2f(w, 6);
    gl->glVertex2f(0, 6);
    // The gradient below it.
    gl->glColor4f(start.r, start.g, start.b, 1);
    gl->glVertex2f(0, 6);
    gl->glVertex2f(w, 6);
    gl->glColor4f(end.r, end.g, end.b, 1);
    gl->glVertex2f(w, h);
    gl->glVertex2f(0, h);
    // A shadow 6 units wide on the left edge, fading from a quarter black to nothing. It
    // disappears in full screen, where window() is another class.
    if (window() && window()->inherits("MainWindow")) {
        gl->glColor4f(0, 0, 0, 0.25f);
        gl->glVertex2f(0, 0);
        gl->glColor4f(0, 0, 0, 0);
        gl->glVertex2f(6, 0);
        gl->glVertex2f(6, h);
        gl->glColor4f(0, 0, 0, 0.25f);
        gl->glVertex2f(0, h);
    }
    gl->glEnd();
}

#include "moc_GLEngineMeshView.cpp"
