/*
 * Draws a textured globe that can flatten into a map, with stars, pins, places, connection lines
 * and an information sheet under the pointer. Mouse, wheel, key and gesture input never moves the
 * camera directly: it goes to the settings, and handle() reads rotation and zoom from there on
 * each frame and steps the camera towards the picture that draw() then paints. The matrices saved
 * by draw() are also what picking works with, so a pick refers to the last drawn frame. The pins
 * come from the settings' object context and are made anew by rebuild(), which has to be called
 * after setSettings(). Code that creates or deletes OpenGL objects needs the view's context to be
 * current.
 */
#include "MapChartView.h"

#include "GLEngineGL.h"
#include "GLEngineString.h"
#include "MapChartSettings.h"

#include "model/Event.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/TextLayers.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTextDocument>
#include <QVector2D>
#include <QGenericMatrix>
#include <QWheelEvent>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numbers>
#include <random>

namespace {

// Exceeds two pi by less than 1e-9, too little to show once drawSphere() has turned its angles
// into float coordinates.
constexpr double MeshTwoPi = 6.283185308;

// The lines' per-frame work on the GPU: the surface point at the camera's distance and the pulse,
// as MapChartCamera and MapChartPinConnection::pulsedColour compute them.
const char* const LineVertexShader = R"(#version 120
attribute vec4 lineVertex; // longitude, latitude, step along the line, colour fraction
attribute float lineAnchor; // the longitude of the line's first end
uniform float radius;
uniform float lineTime;
uniform float flatStatus;
uniform vec2 centre; // longitude, latitude at the centre of the view
uniform mat3 sceneDirection; // the camera's turn undone
void main()
{
    float a = -6.283185307179586 * lineVertex.x / 360.0;
    float b = 6.283185307179586 * lineVertex.y / 360.0;
    vec3 p = vec3(radius * cos(b) * cos(a), radius * sin(b), -radius * cos(b) * sin(a));
    if (flatStatus > 0.0) {
        // The flat map stands before the camera; the line takes the turn that brings its first end
        // nearest the centre.
        float offset = lineAnchor - centre.x;
        float shift = (offset - 360.0 * floor((offset + 180.0) / 360.0)) - offset;
        vec3 q = vec3(radians(lineVertex.x + shift - centre.x), radians(lineVertex.y - centre.y), -radius);
        p = mix(p, sceneDirection * q, flatStatus);
    }
    float s = (sin(30.0 * (lineVertex.z / 15.0 + lineTime / 10.0)) + 1.0) * 0.5;
    float c = lineVertex.w;
    float bright = 0.7 * s + 0.3;
    gl_FrontColor = clamp(vec4(c * bright, (1.0 - 0.7 * c) * bright, 0.3 * (1.0 - c) * bright, 0.3 + 0.7 * s), 0.0, 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
}
)";

// The vertex shader has already worked out the colour, so this one only passes on the value
// interpolated between two line points.
const char* const LineFragmentShader = R"(#version 120
void main()
{
    gl_FragColor = gl_Color;
}
)";

} // namespace

MapChartView::MapChartView(QWidget* parent) : GLEngineView(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the information
    // sheet could not follow a pointer that merely hovers.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    m_globeImage = defaultGlobeImage();
    generateGlobeTextures();
    m_starsTexture = GLEngineTexture::create(starsImage(), GLEngineTexture2D);
}

MapChartView::~MapChartView()
{
    // The observer's callback captures this view, so it goes first: a change notification during
    // teardown must not start a rebuild.
    m_changeObserver = ObserverToken();
    if (m_placesClient)
        m_placesClient->stop();
    // OpenGL objects can be deleted only while their context is current. A view that never got a
    // context has nothing to release there.
    if (context()) {
        makeCurrent();
        releaseGLResources();
        doneCurrent();
    }
}

// Keeps the pointer without owning it, so the settings must outlive their use here or be replaced,
// with null if need be. The pins are left as they are until rebuild() runs.
void MapChartView::setSettings(MapChartSettings* settings)
{
    m_settings = settings;
    m_changeObserver = ObserverToken();
    m_placesClient.reset();
    if (!settings)
        return;
    m_placesClient = std::make_unique<MapChartPlacesClient>(settings);
    m_camera.currentRotationX = float(settings->floatForKey(QStringLiteral("rotationX")));
    m_camera.currentRotationY = float(settings->floatForKey(QStringLiteral("rotationY")));
    // The rotation starts at its stored value, but the distance starts at 1000 whatever the stored
    // zoom is. At 1000 the scene's centre lies far behind the far plane at 20, so the globe comes
    // into sight only once the steps in handle() have brought it near.
    m_camera.currentDistance = 1000;
    m_camera.isFlatChart = false;
    m_camera.currentFlatChartStatus = 0;
    m_currentFocusedPin = nullptr;
    if (ManagedObjectContext* context = settings->managedObjectContext()) {
        m_changeObserver = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context,
            [this](const Notification& notification) { objectsDidChange(notification.userInfo); });
    }
}

QImage MapChartView::defaultGlobeImage()
{
    return LargeImageCoordinator::sharedLargeImageCoordinator().imageNamed(QStringLiteral("PhysicalMap.jpg"));
}

QImage MapChartView::starsImage()
{
    // The same sky every time: a fixed seed.
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    // The background has to be opaque black, because the sky is drawn as an ordinary textured
    // surface and the dots cover only a small part of it.
    image.fill(Qt::black);
    std::mt19937 random(20061);
    std::uniform_int_distribution<int> position(0, 511);
    std::uniform_real_distribution<double> brightness(0.15, 1.0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 700; ++i) {
        const double b = brightness(random);
        // Brightness is spread evenly over 0.15 to 1.0, so about 0.07 / 0.85, or 8 percent, pass
        // 0.93: roughly 58 of the 700 stars get the larger size.
        const double size = b > 0.93 ? 1.6 : 0.9;
        // Green and blue are scaled down a little, which gives the stars a warm tint.
        painter.setBrush(QColor::fromRgbF(float(b), float(b * 0.97), float(b * 0.92)));
        painter.drawEllipse(QPointF(position(random) + 0.5, position(random) + 0.5), size / 2, size / 2);
    }
    return image;
}

void MapChartView::setGlobeImage(const QImage& image)
{
    m_globeImage = image;
    // The old tiles' textures are deleted here, with the context current, because
    // generateGlobeTextures() drops the list of tiles without touching the context.
    if (context()) {
        makeCurrent();
        for (const GLEngineTexturePtr& tile : m_globeTextures)
            tile->deleteTexture();
        doneCurrent();
    }
    generateGlobeTextures();
}

void MapChartView::generateGlobeTextures()
{
    // Tiles are stored row by row from the bottom, so tile (r, c) sits at r * columns + c, and
    // drawGlobeWithPrecision() counts on this order. A null picture leaves the list empty, and
    // then no globe is drawn.
    m_globeTextures.clear();
    if (m_globeImage.isNull())
        return;
    const int columns = m_textureSubdivision;
    const int rows = m_textureSubdivision / 2;
    const int width = m_globeImage.width();
    const int height = m_globeImage.height();
    m_globeTextures.reserve(size_t(columns * rows));
    // Row 0 is the bottom of the picture. Edges at rounded multiples, so no column or row is lost
    // when the picture does not divide evenly; each tile's own size sets its coordinates.
    for (int r = 0; r < rows; ++r) {
        // QImage counts rows downwards, hence the subtraction from the height. With a height of
        // 1001 and 2 rows, row 0 spans 500 to 1001 and row 1 spans 0 to 500: the tiles share an
        // edge and no pixel row is lost.
        const int bottom = height - int(std::lround(double(r) * height / rows));
        const int top = height - int(std::lround(double(r + 1) * height / rows));
        for (int c = 0; c < columns; ++c) {
            const int left = int(std::lround(double(c) * width / columns));
            const int right = int(std::lround(double(c + 1) * width / columns));
            // A picture with fewer pixels than tiles can give a width or height of 0. The minimum
            // of 1 keeps such a tile a real image.
            const QImage tile = m_globeImage.copy(left, top, std::max(1, right - left), std::max(1, bottom - top))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            m_globeTextures.push_back(GLEngineTexture::create(tile, GLEngineTextureRectangle));
        }
    }
}

void MapChartView::releaseGLResources()
{
    // The context must be current on entry. The tile and star objects stay in place and only give
    // up their OpenGL side, so the picture need not be cut again.
    for (const GLEngineTexturePtr& tile : m_globeTextures)
        if (tile)
            tile->releaseGL();
    if (m_starsTexture)
        m_starsTexture->releaseGL();
    if (m_informationSheetString)
        m_informationSheetString->deleteTexture();
    if (m_placesClient) {
        for (const auto& place : m_placesClient->places())
            place->deleteTextures();
        m_placesClient->deleteTexturesOfRemovedPlaces();
    }
    if (m_lineBuffer != 0)
        if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions())
            gl->glDeleteBuffers(1, &m_lineBuffer);
    // With the id back at 0, prepareLineBuffer() makes and fills a new buffer even if the lines
    // have not changed. Clearing the failure flag gives the shaders another try after a release.
    m_lineBuffer = 0;
    m_lineBufferVersion = -1;
    m_lineProgram.reset();
    m_lineProgramFailed = false;
    GLEngineView::releaseGLResources();
}

void MapChartView::stopRendering()
{
    GLEngineView::stopRendering();
    // The outstanding request ends here: its late bytes must never reach a later reply.
    if (m_placesClient)
        m_placesClient->stop();
}

// ---- Pins ----

void MapChartView::rebuild()
{
    // This is a plain pointer to one of the pins about to be replaced, so it is dropped before the
    // pin set is rebuilt.
    m_currentFocusedPin = nullptr;
    ++m_rebuildCount;
    // Old places are flushed before the pins change and asked for again only afterwards, so that
    // the request is made for the new pins.
    if (m_placesClient)
        m_placesClient->flushPlaces();
    if (m_settings)
        m_pinSet.rebuild(m_settings->managedObjectContext(), *m_settings);
    else
        m_pinSet.clear();
    updatePlaces();
    resetTiming();
}

void MapChartView::objectsDidChange(const QVariantMap& userInfo)
{
    // There is no partial update: a change is either ignored or leads to a complete rebuild, which
    // also drops the focus.
    if (MapChartPinSet::changeNeedsRebuild(userInfo))
        rebuild();
}

void MapChartView::updatePlaces()
{
    if (m_placesClient)
        m_placesClient->updatePlaces();
}

void MapChartView::focusOnPin(MapChartPin* pin)
{
    if (!pin || !m_settings)
        return;
    // Only the settings receive the new target. The camera gets there through the steps in
    // handle(), which reads the rotation on each frame.
    MapChartCamera::focusOn(*m_settings, pin->latitude(), pin->longitude());
    // The old pin loses its focus before the new one gains it. In the other order, focusing the
    // same pin twice would leave it unfocused.
    if (m_currentFocusedPin)
        m_currentFocusedPin->setFocused(false);
    m_currentFocusedPin = pin;
    pin->setFocused(true);
    // draw() goes through the pins in the set's order, so the focused pin is put last to be drawn
    // after the others.
    m_pinSet.moveToEnd(pin);
    updatePlaces();
}

void MapChartView::focusOnEvent(const Event* event)
{
    if (MapChartPin* pin = m_pinSet.pinForEvent(event))
        focusOnPin(pin);
}

// ---- Frame step ----

void MapChartView::handle(float dt)
{
    if (!m_settings)
        return;
    // The camera moves first, so the steps below work with this frame's camera.
    m_camera.step(dt, float(m_settings->floatForKey(QStringLiteral("rotationX"))),
                  float(m_settings->floatForKey(QStringLiteral("rotationY"))),
                  float(m_settings->floatForKey(QStringLiteral("zoom"))));
    if (m_placesClient)
        m_placesClient->updatePlacesIfNecessary(m_lastRotationX, m_lastRotationY, m_lastDistance);
    for (const auto& connection : m_pinSet.connections())
        connection->handle(dt);
    if (m_placesClient)
        m_placesClient->handle(dt);
    checkInformationSheet(dt);
    // Remembered only at the end: updatePlacesIfNecessary() above needs the previous frame's
    // values, and setting them earlier would hide the change from it. They are the stored target
    // values, not the camera's current ones.
    m_lastRotationX = float(m_settings->floatForKey(QStringLiteral("rotationX")));
    m_lastRotationY = float(m_settings->floatForKey(QStringLiteral("rotationY")));
    m_lastDistance = float(m_settings->floatForKey(QStringLiteral("zoom")));
}

QMatrix4x4 MapChartView::sceneModelViewMatrix() const
{
    QMatrix4x4 matrix;
    // Each call multiplies on the right, so a point meets them in reverse: turned about y, then
    // about x, then moved away from the eye. The globe's centre thus always lands at (0, 0,
    // -distance).
    matrix.translate(0, 0, -m_camera.currentDistance);
    matrix.rotate(m_camera.currentRotationX, 1, 0, 0);
    matrix.rotate(m_camera.currentRotationY, 0, 1, 0);
    return matrix;
}

QMatrix4x4 MapChartView::sceneProjectionMatrix() const
{
    const QSizeF size = frameSize();
    QMatrix4x4 matrix;
    // The far plane at 20 must stay beyond the sky sphere, which draw() places at radius 10. A
    // frame of height 0 gets an aspect of 1 instead of a division by zero.
    matrix.perspective(45.0f, size.height() > 0 ? float(size.width() / size.height()) : 1.0f, 0.01f, 20.0f);
    return matrix;
}

bool MapChartView::isFacingCamera(const GLEngineVertex& vertex) const
{
    // The flat map faces the camera everywhere.
    if (m_camera.currentFlatChartStatus >= 0.5f)
        return true;
    const QMatrix4x4& modelView = savedModelMatrix();
    // The test is done in eye space with the matrix saved by the last draw(). With the centre at
    // (0, 0, -3), a point at (0, 0, -2) has the normal (0, 0, 1) and gives 1 * 2 > 0, so it faces
    // the camera. The point at (0, 0, -4) gives -1 * 4 and is hidden.
    const QVector3D eye = modelView.map(QVector3D(vertex.x, vertex.y, vertex.z));
    const QVector3D centre = modelView.map(QVector3D(0, 0, 0));
    // The surface normal points towards the eye (at the origin of eye space).
    return QVector3D::dotProduct(eye - centre, -eye) > 0;
}

std::optional<QPointF> MapChartView::pointerPosition() const
{
    if (!m_pointer)
        return std::nullopt;
    // Qt measures y from the top, the picking code from the bottom: in a view 600 high, y = 100
    // becomes 500.
    return QPointF(m_pointer->x(), height() - m_pointer->y());
}

void MapChartView::checkInformationSheet(float dt)
{
    MapChartInformationSheet::Pick pick;
    if (const std::optional<QPointF> point = pointerPosition()) {
        QList<std::shared_ptr<MapChartPlace>> places;
        if (m_placesClient)
            places = m_placesClient->places().values();
        pick = MapChartInformationSheet::objectAtCursorPosition(
            *point, m_pinSet.pins(), places, m_camera,
            [this](const GLEngineVertex& v) { return screenCoordinatesForVertex(v); },
            [this](const GLEngineVertex& v) { return isFacingCamera(v); });
    }
    // Called even without a pointer, with an empty pick, so the sheet still gets its time step and
    // learns that nothing is under the pointer.
    m_sheet.check(dt, pick);
}

// ---- Drawing ----

void MapChartView::drawGlobeWithPrecision(int precision)
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    const int n = std::abs(precision);
    if (n <= 3) {
        gl->glBegin(GL_POINTS);
        gl->glVertex3f(0, 0, 0);
        gl->glEnd();
        return;
    }
    if (m_globeTextures.empty())
        return;
    // The number of mesh cells along one side of a tile: 60 steps over 20 tiles would give 3. The
    // precision should be a multiple of the subdivision, or the division drops a remainder and
    // cells pick the wrong tile.
    const int k = std::max(1, precision / m_textureSubdivision);
    gl->glEnable(GLEngineTextureRectangle);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glColor4f(1, 1, 1, 1);
    const int half = n / 2;
    const float fn = float(n);
    const float flat = m_camera.currentFlatChartStatus;
    // Flat, the map runs from 180 degrees west to 180 degrees east of the centre of the view: its
    // columns start that many steps further east (whole tiles' cells, so textures stay as cut).
    const int firstColumn = flat > 0.0f ? int(std::lround(double(m_camera.centreLongitude()) * n / 360.0)) : 0;
    const GLEngineVertex towardsEye = m_camera.sceneDirection(0, 0, 1);
    // On the globe a mesh point serves as its own normal, since the sphere is centred on the
    // origin. Once flattening starts this no longer holds, so the sphere's normal is blended with
    // the direction to the eye: at a flat status of 0.25, three quarters of the first and one
    // quarter of the second.
    const auto normalAt = [&](const GLEngineVertex& mesh, float i, float j) {
        if (flat <= 0.0f)
            return mesh;
        MapChartCamera globe;
        const GLEngineVertex sphere = globe.pointForI(i, j, fn);
        const float g = 1.0f - flat;
        return GLEngineVertex{sphere.x * g + towardsEye.x * flat, sphere.y * g + towardsEye.y * flat,
                              sphere.z * g + towardsEye.z * flat};
    };
    for (int j = 0; j < half; ++j) {
        for (int step = 0; step < n; ++step) {
            const int i = firstColumn + step;
            // The position uses i, which may run below 0 or past n on the flat map, while the
            // texture needs a column within the picture. With n = 60, i = -5 gives 55 and i = 65
            // gives 5. The second modulo is needed because C++ keeps the sign of a negative
            // remainder.
            const int column = ((i % n) + n) % n;
            // Mesh rows and stored tile rows run in opposite directions. With half = 30 and k = 3,
            // j = 0 takes tile row 9 and j = 29 takes tile row 0.
            const size_t index = size_t(((half - 1 - j) / k) * m_textureSubdivision + column / k);
            if (index >= m_globeTextures.size() || !m_globeTextures[index])
                continue;
            GLEngineTexture* tile = m_globeTextures[index].get();
            tile->setTexture();
            // Rectangle textures are addressed in pixels; a 2D fallback in fractions.
            const bool rectangle = tile->textureMode() == GLEngineTextureRectangle;
            const float w = rectangle ? float(tile->size().width()) : 1.0f;
            const float h = rectangle ? float(tile->size().height()) : 1.0f;
            const float fi = float(column) / float(k);
            const float fj = float(j) / float(k);
            // The fraction is the cell's place within its tile. With k = 3, column 7 gives 2.333,
            // so the cell covers the second third of the tile's width.
            const float s0 = (fi - std::floor(fi)) * w;
            const float t0 = (fj - std::floor(fj)) * h;
            const float s1 = s0 + w / float(k);
            const float t1 = t0 + h / float(k);
            // These corners and the texture corners below must keep the same order, as both are
            // read with the same index.
            const float ij[4][2] = {{float(i), float(j)}, {float(i), float(j + 1)}, {float(i + 1), float(j + 1)}, {float(i + 1), float(j)}};
            const float texture[4][2] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
            gl->glBegin(GL_QUADS);
            for (int c = 0; c < 4; ++c) {
                const GLEngineVertex corner = m_camera.pointForI(ij[c][0], ij[c][1], fn);
                const GLEngineVertex normal = normalAt(corner, ij[c][0], ij[c][1]);
                gl->glTexCoord2f(texture[c][0], texture[c][1]);
                gl->glNormal3f(normal.x, normal.y, normal.z);
                gl->glVertex3f(corner.x, corner.y, corner.z);
            }
            gl->glEnd();
        }
    }
}

void MapChartView::drawGlobe()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    gl->glEnable(GL_COLOR_MATERIAL);
    gl->glEnable(GL_DEPTH_TEST);
    // The globe is opaque and writes depth, so that what is drawn later can be hidden behind it.
    gl->glDisable(GL_BLEND);
    if (m_settings && m_settings->boolForKey(QStringLiteral("showLights"))) {
        const float t = m_camera.additionalStarRotation;
        const GLEngineVertex p = MapChartCamera::getScreenCoordinatesFromLongitude(20.0f * t, 10.0f * t, m_camera.currentDistance);
        gl->glEnable(GL_LIGHTING);
        gl->glEnable(GL_LIGHT0);
        const GLfloat diffuse[] = {1.0f, 0.9f, 0.8f, 1.0f};
        const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
        // The light stands 100 times as far out on the opposite side of p, and moves as the star
        // rotation advances. OpenGL transforms the position by the modelview matrix current at the
        // call, so the light's place also depends on the matrix loaded before.
        const GLfloat position[] = {-100.0f * p.x, -100.0f * p.y, -100.0f * p.z, 1.0f};
        gl->glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        gl->glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        gl->glLightfv(GL_LIGHT0, GL_POSITION, position);
    } else {
        gl->glDisable(GL_LIGHTING);
    }
    // 60 steps round the globe make cells of 6 degrees, 60 by 30 of them.
    drawGlobeWithPrecision(60);
}

void MapChartView::drawSphere(float radius, float textureToX, float textureToY, int precision)
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    const int q = std::abs(precision);
    if (q <= 3 || radius == 0.0f) {
        gl->glBegin(GL_POINTS);
        gl->glVertex3f(0, 0, 0);
        gl->glEnd();
        return;
    }
    const float r = std::fabs(radius);
    // Each pass draws one band, from the south pole upwards; a precision of 40 gives 20 bands of 9
    // degrees. The precision should be even, because q / 2 rounds down and an odd value leaves the
    // top open.
    for (int j = 0; j < q / 2; ++j) {
        const double theta1 = MeshTwoPi * j / q - std::numbers::pi / 2;
        const double theta2 = MeshTwoPi * (j + 1) / q - std::numbers::pi / 2;
        gl->glBegin(GL_QUAD_STRIP);
        // Runs up to and including q. The last column lies on the first but carries the full
        // texture coordinate, which closes the seam without running the texture backwards.
        for (int i = 0; i <= q; ++i) {
            const double psi = MeshTwoPi * i / q;
            for (const auto& [theta, row] : {std::pair{theta2, j + 1}, std::pair{theta1, j}}) {
                const float nx = float(std::cos(theta) * std::cos(psi));
                const float ny = float(std::sin(theta));
                const float nz = float(std::cos(theta) * std::sin(psi));
                gl->glNormal3f(nx, ny, nz);
                gl->glTexCoord2f(float(i) / float(q) * textureToX, 2.0f * float(row) / float(q) * textureToY);
                gl->glVertex3f(r * nx, r * ny, r * nz);
            }
        }
        gl->glEnd();
    }
}

void MapChartView::draw()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl || !m_settings)
        return;
    // Done here because the context is current while drawing; places can be removed at times when
    // it is not.
    if (m_placesClient)
        m_placesClient->deleteTexturesOfRemovedPlaces();
    gl->glDepthFunc(GL_LEQUAL);
    gl->glDisable(GL_CULL_FACE);
    const QMatrix4x4 projection = sceneProjectionMatrix();
    const QMatrix4x4 modelView = sceneModelViewMatrix();
    // Saves the scene's matrices for isFacingCamera() and for the sheet's position, which is
    // worked out after the projection has been switched to the flat overlay.
    saveModelProjectionAndViewPortMatricesForProjection(modelView, projection);
    drawGlobe();

    if (m_settings->integerForKey(QStringLiteral("showStars")) != 0 && m_starsTexture) {
        // The sky turns with the camera but is not moved away, so the eye stays at the centre of
        // the sphere and zooming never brings the stars closer. The added rotation makes them
        // drift slowly against the globe. Coming after the globe, the sky is kept by the depth
        // test from covering whatever is nearer than 10.
        QMatrix4x4 sky;
        sky.rotate(m_camera.currentRotationX, 1, 0, 0);
        sky.rotate(0.125f * m_camera.additionalStarRotation + m_camera.currentRotationY, 0, 1, 0);
        loadMatrices(projection, sky);
        gl->glDisable(GL_COLOR_MATERIAL);
        gl->glDisable(GL_LIGHTING);
        gl->glDisable(GLEngineTextureRectangle);
        gl->glEnable(GL_TEXTURE_2D);
        m_starsTexture->setTexture();
        // The parameters apply to the texture bound just above. Repeating is required, as
        // drawSphere() is given coordinates up to 30.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl->glColor4f(1.0f, 0.95f, 0.9f, 1.0f);
        drawSphere(10, 30, 30, 40);
        gl->glDisable(GL_TEXTURE_2D);
        gl->glEnable(GLEngineTextureRectangle);
    }

    // The sky loaded its own matrix, so the scene's has to come back before lines, places and pins
    // are drawn.
    loadMatrices(projection, modelView);
    // Only 1 and 2 draw lines, and the value goes on to decide which lines are visible. A flag
    // stored as true counts as 1.
    const int lines = m_settings->integerForKey(QStringLiteral("showConnectionLines"));
    if (lines == 1 || lines == 2)
        drawConnections(lines);
    const bool showPlaces = m_settings->boolForKey(QStringLiteral("showPlaces"));
    if (showPlaces && m_placesClient)
        for (const auto& place : m_placesClient->places())
            place->draw(m_camera);
    const double time = totalTimeElapsed();
    for (const auto& pin : m_pinSet.pins())
        pin->draw(m_camera, time);

    loadFlippedOrthoProjection();
    gl->glDisable(GL_LIGHTING);
    // Names come in a second pass, in the overlay projection, so they lie over the finished scene.
    if (showPlaces && m_placesClient)
        for (const auto& place : m_placesClient->places())
            place->drawName(this, m_camera, devicePixelRatioF());
    // A picture of the map shows the map, not what the pointer happens to rest on.
    if (isCurrentlyDrawingToImage())
        return;
    drawInformationSheet();
    if (isFullScreen())
        drawPressEscToCloseString();
}

bool MapChartView::prepareLineBuffer()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl || m_lineProgramFailed || !m_drawsLinesFromBuffer)
        return false;
    if (!m_lineProgram) {
        auto program = std::make_unique<QOpenGLShaderProgram>();
        // Locations take effect only when the program is linked, so they are bound first. The
        // numbers 0 and 1 are used again in drawConnections().
        program->bindAttributeLocation("lineVertex", 0);
        program->bindAttributeLocation("lineAnchor", 1);
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, LineVertexShader)
            || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, LineFragmentShader) || !program->link()) {
            qWarning("The map draws its lines one by one: %s", qPrintable(program->log()));
            // Remembered so that a failing compile is not repeated on every frame;
            // drawConnections() then draws the lines singly.
            m_lineProgramFailed = true;
            return false;
        }
        m_lineProgram = std::move(program);
    }
    // The vertices are uploaded only when the pin set reports a new version. Camera, time and
    // visibility change without an upload.
    if (m_lineBufferVersion == m_pinSet.linesVersion() && m_lineBuffer != 0)
        return true;
    MapChartLineGeometry geometry = m_pinSet.lineGeometry();
    if (m_lineBuffer == 0)
        gl->glGenBuffers(1, &m_lineBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_lineBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER,
                     GLsizeiptr(geometry.vertices.size() * sizeof(MapChartPinConnection::StaticVertex)),
                     geometry.vertices.empty() ? nullptr : geometry.vertices.data(), GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The vertices now live in the buffer; only each line's start and length are still needed on
    // this side.
    m_lineRanges.vertices = {};
    m_lineRanges.firsts = std::move(geometry.firsts);
    m_lineRanges.counts = std::move(geometry.counts);
    m_lineBufferVersion = m_pinSet.linesVersion();
    return true;
}

void MapChartView::drawConnections(int showConnectionLines)
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    const auto& connections = m_pinSet.connections();
    if (!gl || connections.isEmpty())
        return;
    if (!prepareLineBuffer()) {
        for (const auto& connection : connections)
            if (connection->isVisible(showConnectionLines))
                connection->draw(m_camera, m_pinSet.firstYearOfEvents(), m_pinSet.lastYearOfEvents(), m_lineScratch);
        return;
    }
    // The buffer holds the lines of every mode, so a change of mode only selects other ranges.
    m_pinSet.visibleLineRanges(showConnectionLines, m_lineRanges, m_visibleLineFirsts, m_visibleLineCounts);
    if (m_visibleLineFirsts.empty())
        return;
    MapChartPinConnection::setLineDrawingState(gl);
    // Uniform values go to the bound program, so this must come before the calls below.
    m_lineProgram->bind();
    // Lines run just above the pins: the surface radius at 1.1 times the camera's distance.
    const float distance = 1.1f * m_camera.currentDistance;
    // The result is negative, and the shader counts on that sign. At a camera distance of 10 it is
    // (11 - 1) / -500 - 1 = -1.02, and the shader's -radius puts the flat map at z = +1.02, before
    // the camera.
    m_lineProgram->setUniformValue("radius", float((double(distance) - 1.0) / -500.0 - 1.0));
    // Every line was made by the same rebuild and stepped by the same frames: one clock.
    m_lineProgram->setUniformValue("lineTime", connections.front()->time());
    m_lineProgram->setUniformValue("flatStatus", m_camera.currentFlatChartStatus);
    m_lineProgram->setUniformValue("centre", QVector2D(m_camera.centreLongitude(), m_camera.centreLatitude()));
    QMatrix3x3 direction;
    const GLEngineVertex axes[3] = {m_camera.sceneDirection(1, 0, 0), m_camera.sceneDirection(0, 1, 0),
                                    m_camera.sceneDirection(0, 0, 1)};
    // The columns are the images of the three unit axes, so the shader's matrix product turns a
    // vector as sceneDirection() does.
    for (int column = 0; column < 3; ++column) {
        direction(0, column) = axes[column].x;
        direction(1, column) = axes[column].y;
        direction(2, column) = axes[column].z;
    }
    m_lineProgram->setUniformValue("sceneDirection", direction);
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_lineBuffer);
    const GLsizei stride = GLsizei(sizeof(MapChartPinConnection::StaticVertex));
    gl->glEnableVertexAttribArray(0);
    // With a buffer bound, the last argument is an offset into it. The null here means that the
    // four floats stand at the very start of StaticVertex.
    gl->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(MapChartPinConnection::StaticVertex, anchor)));
    gl->glMultiDrawArrays(GL_LINE_STRIP, m_visibleLineFirsts.data(), m_visibleLineCounts.data(),
                          GLsizei(m_visibleLineFirsts.size()));
    gl->glDisableVertexAttribArray(1);
    gl->glDisableVertexAttribArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_lineProgram->release();
    // Depth writing has to be on again afterwards: the mask also governs clearing the depth
    // buffer, not just later drawing.
    gl->glDepthMask(GL_TRUE);
}

void MapChartView::drawInformationSheet()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl || !m_sheet.text() || m_sheet.alpha() <= 0)
        return;
    // The string is made anew only when the text changes, not on each frame of a fade.
    if (m_informationSheetStringVersion != m_sheet.textVersion() || !m_informationSheetString) {
        m_informationSheetString = std::make_unique<GLEngineString>(*m_sheet.text(), QColor(Qt::white),
                                                                    QColor(Qt::transparent), QColor(Qt::transparent));
        m_informationSheetStringVersion = m_sheet.textVersion();
    }
    m_informationSheetString->setPixelRatio(devicePixelRatioF());
    const float alpha = m_sheet.alpha();
    // The sheet lies over the map, whatever depth the scene left behind.
    gl->glDisable(GL_DEPTH_TEST);
    const GLEngineVertex s = screenCoordinatesForVertex(m_sheet.currentPosition());
    const QSizeF size = m_informationSheetString->frameSize();
    const QPointF origin = MapChartInformationSheet::sheetOrigin(s, size, frameSize());
    const float x = float(origin.x());
    const float y = float(origin.y());
    const float w = float(size.width());
    const float h = float(size.height());
    const float z = std::floor(s.z);
    gl->glDisable(GLEngineTextureRectangle);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glBegin(GL_QUADS);
    gl->glColor4f(0, 0, 0, 0.8f * alpha);
    gl->glVertex3f(x - 5, y - 5, z);
    gl->glVertex3f(x + w + 5, y - 5, z);
    // Changing the colour between the corners makes the background fade from 0.8 to 0.6 opacity
    // across its height. Both are scaled by the sheet's alpha, so box and text fade together.
    gl->glColor4f(0, 0, 0, 0.6f * alpha);
    gl->glVertex3f(x + w + 5, y + h + 5, z);
    gl->glVertex3f(x - 5, y + h + 5, z);
    gl->glEnd();
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl->glColor4f(1, 1, 1, alpha);
    m_informationSheetString->drawAtPoint(QPointF(x, y));
}

// ---- Control ----

void MapChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOrigin = event->position();
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void MapChartView::mouseMoveEvent(QMouseEvent* event)
{
    m_pointer = event->position();
    if (m_dragOrigin && (event->buttons() & Qt::LeftButton) && m_settings) {
        const QPointF delta = event->position() - *m_dragOrigin;
        // The origin moves along, so each event passes on only the new movement: a press at x =
        // 100 followed by moves to 110 and 115 gives 10 and then 5.
        m_dragOrigin = event->position();
        MapChartCamera::mouseDragged(*m_settings, float(delta.x()), float(delta.y()));
        setCursor(Qt::OpenHandCursor);
    }
    event->accept();
}

void MapChartView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOrigin.reset();
    unsetCursor();
    event->accept();
}

void MapChartView::leaveEvent(QEvent* event)
{
    // Without a pointer, the next checkInformationSheet() picks nothing.
    m_pointer.reset();
    GLEngineView::leaveEvent(event);
}

void MapChartView::wheelEvent(QWheelEvent* event)
{
    if (!m_settings)
        return;
    // One notch (120 units) counts as one line of scrolling; a pixel delta counts in lines of 10.
    QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 120.0 * 3.0
                                                 : QPointF(event->pixelDelta()) / 10.0;
    // Upwards (away from the user) comes closer.
    MapChartCamera::scrollWheel(*m_settings, float(delta.x()), float(delta.y()));
    event->accept();
}

void MapChartView::keyPressEvent(QKeyEvent* event)
{
    // The keyboard turns and zooms the globe as a short drag or one scroll step would.
    if (m_settings) {
        // Handled keys return at once and do not reach the base class; the rest fall through to
        // it.
        switch (event->key()) {
        case Qt::Key_Left:
            MapChartCamera::mouseDragged(*m_settings, -20, 0);
            return;
        case Qt::Key_Right:
            MapChartCamera::mouseDragged(*m_settings, 20, 0);
            return;
        case Qt::Key_Up:
            MapChartCamera::mouseDragged(*m_settings, 0, -20);
            return;
        case Qt::Key_Down:
            MapChartCamera::mouseDragged(*m_settings, 0, 20);
            return;
        case Qt::Key_Plus:
        // Where plus and equals share a key, this lets zooming in work without Shift. The step of
        // 3 is what one wheel notch gives: 120 / 120 * 3.
        case Qt::Key_Equal:
            MapChartCamera::scrollWheel(*m_settings, 0, 3);
            return;
        case Qt::Key_Minus:
            MapChartCamera::scrollWheel(*m_settings, 0, -3);
            return;
        default:
            break;
        }
    }
    GLEngineView::keyPressEvent(event);
}

bool MapChartView::event(QEvent* event)
{
    // QWidget has no separate handler for native gestures, so they are caught here. Other events
    // and gestures go on to the base class.
    if (event->type() == QEvent::NativeGesture && m_settings) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The magnification counts in hundredths, as the gesture's z delta does.
            MapChartCamera::magnify(*m_settings, float(gesture->value() * 100.0));
            event->accept();
            return true;
        }
    }
    return GLEngineView::event(event);
}

#include "moc_MapChartView.cpp"
