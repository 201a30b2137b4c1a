/*
 * An OpenGL widget that advances and draws a scene, shows it in full screen and exports it as a
 * PNG. The timer calls handle() under m_handleLock and then asks for a repaint; paintGL() calls
 * draw() under m_drawLock and paints any overlay on top. An export runs the same draw() in an
 * off-screen context that shares the view's resources. Textures are kept in m_textures and outlive
 * a context, whose GL objects are released before it goes. Full screen moves this same widget into
 * another window and back, with m_switching marking a move that is pending or under way.
 */
#include "GLEngineView.h"

#include "GLEngineGL.h"
#include "chartpanes/ChartSavePanel.h"
#include "foundation/AtomicFileWriter.h"
#include "foundation/StringTables.h"
#include "layers/Layer.h"
#include "layers/Transaction.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>

namespace {

// Returns a reference so that setFadesEnabled() can overwrite the value. The platform is looked up
// on the first call, which must come after the application object exists, as the name is empty
// before that.
bool& fadesEnabled()
{
    static bool enabled = [] {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }();
    return enabled;
}

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// The frameless window the view fills in full screen; it keeps above other windows.
class GLEngineFullScreenWindow : public QWidget
{
public:
    GLEngineFullScreenWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        // Closing just hides the window. It holds the view as a child, so deleting it on close
        // would delete the view too; leaveFullScreen() and the view's destructor dispose of it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setWindowTitle(QStringLiteral("Genorra"));
    }
};

} // namespace

void GLEngineView::setUpApplicationDefaults()
{
    // No contexts shared across the application: sharing makes Qt create a context of its own when the
    // application object is built, which loads the GL driver (tens of megabytes, software GL included)
    // into every run, though most never open a 3D view. A view moved into the full-screen window gets a
    // new context instead and uploads its pictures and buffers again from what it keeps.
    // Every window that holds a GL widget or a web view draws through the default format: multisampling
    // there costs each frame of every window (seconds under software GL). The 3D views ask for their
    // samples on their own widgets.
    QSurfaceFormat format = pixelFormat();
    // Withdraws the request for 4 samples made by pixelFormat(); -1 is Qt's value for no request.
    format.setSamples(-1);
    QSurfaceFormat::setDefaultFormat(format);
}

QSurfaceFormat GLEngineView::pixelFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The drawing code uses glBegin, the matrix stacks and attribute pushes, which a core profile
    // lacks.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // 24 bits where 32 is not offered (nearly everywhere).
    format.setDepthBufferSize(24);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setSamples(4);
    return format;
}

void GLEngineView::setFadesEnabled(bool enabled)
{
    fadesEnabled() = enabled;
}

GLEngineView::GLEngineView(QWidget* parent)
    : QOpenGLWidget(parent), m_timer([this] { timerFired(); })
{
    // Qt wants the format set before the widget is first shown and creates its context.
    setFormat(pixelFormat());
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(50, 50);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &GLEngineView::applicationStateChanged);
    initCARendererIfNecessary();
    // Ticks start at once, but timerFired() ignores them while the view is hidden unless
    // shouldCallHandleWhenNotVisible() says otherwise.
    m_timer.startTimer();
}

GLEngineView::~GLEngineView()
{
    // Stopped first, so no tick arrives while the members below are being torn down.
    m_timer.stopTimer();
    if (m_windowForFullScreen) {
        // The view is inside it: take it out before the window goes.
        QWidget* window = m_windowForFullScreen;
        m_windowForFullScreen = nullptr;
        setParent(nullptr);
        delete window;
    }
    m_pressEscToReturnString.reset();
    m_rootLayer.reset();
    if (context()) {
        // The widget's own destructor destroys the context later, when this part is gone: its
        // notice must not reach us then.
        disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
        makeCurrent();
        // In a destructor this virtual call doesn't reach overrides of subclasses, so they must
        // release their own GL resources in their own destructors. The textures are dropped next,
        // while the context is still current.
        releaseGLResources();
        m_textures.clear();
        doneCurrent();
    }
}

void GLEngineView::initCARendererIfNecessary()
{
    // Virtual calls in the constructor reach the base only: subclasses that want an overlay call
    // this again from theirs.
    if (m_rootLayer || !useCALayerOverlay())
        return;
    m_rootLayer = Layer::layer();
    m_rootLayer->setAnchorPoint(QPointF(0, 0));
    m_rootLayer->setFrame(QRectF(0, 0, width(), height()));
    // A change in the layer tree has no other way to reach the screen than a repaint of the whole
    // view.
    m_rootLayer->setTreeChangedHandler([this] { update(); });
}

void GLEngineView::initializeGL()
{
    // Qt calls initializeGL() again for a new context, for instance after a move to another
    // window. Each context needs this connection, and the unique type prevents a second one to the
    // same context.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLEngineView::contextAboutToBeDestroyed,
            Qt::UniqueConnection);
    // Line smoothing is context state, so it is set here again for each new context.
    if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions())
        gl->glEnable(GL_LINE_SMOOTH);
    else
        qWarning("GLEngineView: the OpenGL context offers no compatibility profile; nothing is drawn");
}

void GLEngineView::contextAboutToBeDestroyed()
{
    // GL objects can be deleted just while their context is current. Outside the destructor the
    // virtual call below also reaches the overrides of subclasses.
    makeCurrent();
    releaseGLResources();
    doneCurrent();
}

void GLEngineView::releaseGLResources()
{
    // The textures stay in the list and lose just their GL side, so pointers handed out earlier
    // remain valid for the next context.
    for (const GLEngineTexturePtr& texture : std::as_const(m_textures))
        texture->releaseGL();
    if (m_pressEscToReturnString)
        m_pressEscToReturnString->deleteTexture();
}

void GLEngineView::resizeGL(int, int)
{
    if (m_rootLayer) {
        Transaction::begin();
        // Without this the layer could animate to its new size and lag behind the widget.
        Transaction::setDisableActions(true);
        m_rootLayer->setFrame(QRectF(0, 0, width(), height()));
        Transaction::commit();
    }
}

std::unique_lock<std::mutex> GLEngineView::lockForFrame(std::mutex& lock)
{
    // The usual case: the lock is free and the frame pays for a single attempt.
    std::unique_lock locked(lock, std::try_to_lock);
    if (locked)
        return locked;
    // Raised just while a frame is really waiting, and lowered again below once it owns the lock.
    m_framesWaiting.fetch_add(1);
    // A worker holds the scene for a few microseconds at a time. Asleep on the lock, the frame would
    // be woken and scheduled again after the release, which on a busy or virtual machine can take
    // milliseconds; polling for a moment catches a short hold's release at once. Longer holds are
    // waited for asleep, so the frame never keeps a processor from the holder for long.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int tries = 1; !locked.try_lock(); ++tries) {
        // Reading the clock costs more than an attempt, so it happens on tries 16, 32 and so on.
        // Both ways out of the loop leave the lock held, which the caller relies on.
        if (tries % 16 == 0 && std::chrono::steady_clock::now() >= giveUp) {
            locked.lock();
            break;
        }
        std::this_thread::yield();
    }
    m_framesWaiting.fetch_sub(1);
    return locked;
}

void GLEngineView::paintGL()
{
    // Held to the end of the method, so the overlay is painted under the same lock as the scene.
    const std::unique_lock lock = lockForFrame(m_drawLock);
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    // The viewport counts device pixels: a view of 800 by 600 at a ratio of 2 needs 1600 by 1200.
    const qreal ratio = devicePixelRatioF();
    gl->glViewport(0, 0, int(width() * ratio), int(height() * ratio));
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    // Saves creating a painter and stacking the GL state when nothing lies over the scene.
    if (!m_rootLayer && !paintsOverScene())
        return;
    // What is painted over the scene goes with the painter's own state; ours is restored afterwards.
    gl->glPushAttrib(GL_ALL_ATTRIB_BITS);
    gl->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    {
        // The painter lives in its own block because it must finish, and flush its drawing, before
        // the attributes are popped.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (paintsOverScene())
            paintOverScene(painter);
        if (m_rootLayer) {
            // Layers count y upwards from the bottom, the painter downwards from the top. With a
            // height of 600, a layer point at y 100 lands at 500.
            painter.translate(0, height());
            painter.scale(1, -1);
            m_rootLayer->renderPresentationInContext(&painter);
        }
    }
    gl->glPopClientAttrib();
    gl->glPopAttrib();
}

void GLEngineView::stopRendering()
{
    m_timer.stopTimer();
}

void GLEngineView::timerFired()
{
    if (!shouldCallHandleWhenNotVisible() && !isVisible())
        return;
    {
        // The block ends the lock before update(), so the repaint request is made without holding
        // it.
        const std::unique_lock lock = lockForFrame(m_handleLock);
        handle(m_clock.nextFrameStep());
    }
    update();
}

void GLEngineView::applicationStateChanged(Qt::ApplicationState state)
{
    // The rate drops from 50 to 8 whenever the application isn't the active one, which spares the
    // processor in the background.
    m_timer.setNewFrameRate(state == Qt::ApplicationActive ? 50 : 8);
}

bool GLEngineView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        // Qt sends this event after the parent has changed, so parentWidget() is already the new
        // one.
        if (parentWidget()) {
            m_timer.startTimer();
        } else {
            m_timer.stopTimer();
            // Out of every window: the cache goes (it is filled again on demand).
            if (context() && !m_switching) {
                // Deleting textures needs their context current. During a full-screen switch this
                // is skipped and the cache survives.
                makeCurrent();
                removeAllTextures();
                doneCurrent();
            }
        }
    }
    return QOpenGLWidget::event(event);
}

void GLEngineView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Returns at once when the view isn't in full screen; Escape counts as handled either way.
        switchBackToWindowed();
        event->accept();
        return;
    }
    QOpenGLWidget::keyPressEvent(event);
}

GLEngineTexture* GLEngineView::findTextureForFileName(const QString& fileName) const
{
    for (const GLEngineTexturePtr& texture : m_textures) {
        // Textures without a file name are passed over, so an empty name never matches one of
        // them.
        if (!texture->fileName().isEmpty() && texture->fileName() == fileName)
            return texture.get();
    }
    return nullptr;
}

GLEngineTexture* GLEngineView::textureForFileName(const QString& fileName, unsigned textureMode)
{
    // The mode isn't compared: a file already loaded comes back with the mode of its first
    // request.
    if (GLEngineTexture* cached = findTextureForFileName(fileName))
        return cached;
    GLEngineTexturePtr texture = GLEngineTexture::create(fileName, textureMode);
    if (!texture)
        return nullptr;
    m_textures.append(texture);
    // The list keeps ownership. The plain pointer is good until the texture is removed, unless the
    // caller also takes a share through sharedTexture().
    return texture.get();
}

GLEngineTexture* GLEngineView::createTextureForImage(const QImage& image, unsigned textureMode)
{
    GLEngineTexturePtr texture = GLEngineTexture::create(image, textureMode);
    if (!texture)
        return nullptr;
    // Nothing is looked up first, so passing the same image twice gives two textures.
    m_textures.append(texture);
    return texture.get();
}

GLEngineTexturePtr GLEngineView::sharedTexture(const GLEngineTexture* texture) const
{
    // Turns a plain pointer back into an owning one, by identity. A texture no longer in the list
    // gives null.
    for (const GLEngineTexturePtr& t : m_textures) {
        if (t.get() == texture)
            return t;
    }
    return nullptr;
}

void GLEngineView::removeTexture(GLEngineTexture* texture)
{
    // Drops just the list's share; a holder of another share keeps the texture as it is.
    m_textures.removeIf([texture](const GLEngineTexturePtr& t) { return t.get() == texture; });
}

void GLEngineView::removeAllTextures()
{
    while (!m_textures.isEmpty()) {
        // Unlike removeTexture(), this deletes the GL texture even when others still share the
        // object, so the context should be current.
        m_textures.first()->deleteTexture();
        m_textures.removeFirst();
    }
}

void GLEngineView::loadMatrices(const QMatrix4x4& projection, const QMatrix4x4& modelView)
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    gl->glMatrixMode(GL_PROJECTION);
    // QMatrix4x4 stores its data by columns, the order glLoadMatrixf expects, so no transposing is
    // needed.
    gl->glLoadMatrixf(projection.constData());
    // The model-view mode is left selected on return, and callers that push or pop matrices
    // afterwards depend on it.
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadMatrixf(modelView.constData());
}

void GLEngineView::loadFlippedOrthoProjection()
{
    const QSizeF size = frameSize();
    loadMatrices(GLEngineCamera::flippedOrthoMatrix(float(size.width()), float(size.height())), QMatrix4x4());
}

void GLEngineView::saveModelProjectionAndViewPortMatricesForProjection(const QMatrix4x4& modelView,
                                                                       const QMatrix4x4& projection)
{
    // Loading and saving together keeps later projections in step with what is drawn.
    loadMatrices(projection, modelView);
    m_savedModelMatrix = modelView;
    m_savedProjectionMatrix = projection;
    // In points: picking and labels work in the view's own coordinates.
    m_savedViewPort = {0, 0, width(), height()};
}

GLEngineVertex GLEngineView::screenCoordinatesForVertex(const GLEngineVertex& vertex) const
{
    // Uses the matrices saved by the latest draw, so the answer fits the picture drawn last, not
    // camera changes made since.
    return GLEngineProjection::project(vertex, m_savedModelMatrix, m_savedProjectionMatrix, m_savedViewPort);
}

// Full screen.

void GLEngineView::fade(std::function<void()> atBlack)
{
    // Without fades the switch happens inside this call, before it returns to openAsFullScreen()
    // or switchBackToWindowed().
    if (!fadesEnabled()) {
        atBlack();
        return;
    }
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    auto* black = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    black->setAttribute(Qt::WA_DeleteOnClose);
    black->setAttribute(Qt::WA_ShowWithoutActivating);
    black->setStyleSheet(QStringLiteral("background: black;"));
    black->setGeometry(screen->geometry());
    black->setWindowOpacity(0);
    black->show();
    // The animation is a child of the black window and so is deleted together with it.
    auto* in = new QPropertyAnimation(black, "windowOpacity", black);
    in->setDuration(500);
    in->setStartValue(0.0);
    in->setEndValue(1.0);
    // The view may be deleted during the half second of fading in. The connection therefore
    // belongs to the black window, which still fades out and closes, while the switch itself is
    // skipped.
    QPointer<GLEngineView> self(this);
    connect(in, &QPropertyAnimation::finished, black, [self, black, atBlack = std::move(atBlack)] {
        if (self)
            atBlack();
        // The switch may just have raised the full-screen window, which also stays on top, so
        // black has to come forward again to cover it.
        black->raise();
        auto* out = new QPropertyAnimation(black, "windowOpacity", black);
        out->setDuration(500);
        out->setStartValue(1.0);
        out->setEndValue(0.0);
        // Closing also deletes the window, through WA_DeleteOnClose.
        connect(out, &QPropertyAnimation::finished, black, &QWidget::close);
        out->start();
    });
    in->start();
}

void GLEngineView::openAsFullScreen()
{
    if (isFullScreen() || m_switching)
        return;
    // Stays set during the fade, so further requests to enter or leave are ignored until the
    // switch has run.
    m_switching = true;
    fade([this] { enterFullScreen(); });
}

void GLEngineView::enterFullScreen()
{
    m_switching = false;
    if (isFullScreen())
        return;
    // Parent, geometry and slot must be noted before addWidget() below takes the view out of its
    // old place.
    m_previousSuperView = parentWidget();
    m_previousGeometry = geometry();
    // Clears what an earlier switch left, so the slot has no layout when the view isn't managed by
    // one.
    m_previousSlot = {};
    if (QWidget* parent = parentWidget(); parent && parent->layout()) {
        QLayout* layout = parent->layout();
        const int index = layout->indexOf(this);
        // The index is -1 when the parent's layout doesn't hold the view directly; the way back
        // then uses the saved geometry.
        if (index >= 0) {
            m_previousSlot.layout = layout;
            m_previousSlot.index = index;
            if (auto* grid = qobject_cast<QGridLayout*>(layout))
                grid->getItemPosition(index, &m_previousSlot.row, &m_previousSlot.column, &m_previousSlot.rowSpan,
                                      &m_previousSlot.columnSpan);
            else if (auto* box = qobject_cast<QBoxLayout*>(layout))
                m_previousSlot.stretch = box->stretch(index);
        }
    }

    auto* window = new GLEngineFullScreenWindow;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    window->setGeometry(screen->geometry());
    m_switching = true; // the texture cache stays across the move (uploaded again in the new context)
    window->layout()->addWidget(this);
    m_switching = false;
    m_windowForFullScreen = window;
    window->showFullScreen();
    window->raise();
    window->activateWindow();
    setFocus(Qt::OtherFocusReason);

    makeCurrent();
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(24);
    // The hint exists just for the time in full screen; leaveFullScreen() drops it.
    m_pressEscToReturnString = std::make_unique<GLEngineString>(
        localized("_GLEngineView_PressEscToQuitFullscreen"), font);
    m_pressEscToReturnString->setPixelRatio(devicePixelRatioF());
    doneCurrent();
    resetTiming();
}

void GLEngineView::switchBackToWindowed()
{
    if (!isFullScreen() || m_switching)
        return;
    m_switching = true;
    fade([this] { leaveFullScreen(); });
}

void GLEngineView::leaveFullScreen()
{
    m_switching = false;
    if (!isFullScreen())
        return;
    QWidget* window = m_windowForFullScreen;
    // Cleared before the view moves, so the member no longer points to a window about to be
    // deleted.
    m_windowForFullScreen = nullptr;
    window->hide();
    // Set again for the move itself, so that a ParentChange without a parent doesn't empty the
    // texture cache.
    m_switching = true;
    if (m_previousSuperView) {
        QLayout* layout = m_previousSlot.layout;
        // The saved slot counts just while the layout still belongs to the old parent; otherwise
        // the geometry is restored by hand.
        if (layout && layout->parentWidget() == m_previousSuperView) {
            // Each kind of layout gets the view back in its own terms: a grid by cell and span, a
            // box by index and stretch, a stack by index. The stack is also told to make it the
            // current page, since inserting alone may leave another page showing.
            if (auto* grid = qobject_cast<QGridLayout*>(layout))
                grid->addWidget(this, m_previousSlot.row, m_previousSlot.column, m_previousSlot.rowSpan,
                                m_previousSlot.columnSpan);
            else if (auto* box = qobject_cast<QBoxLayout*>(layout))
                box->insertWidget(m_previousSlot.index, this, m_previousSlot.stretch);
            else if (auto* stack = qobject_cast<QStackedLayout*>(layout))
                stack->setCurrentIndex(stack->insertWidget(m_previousSlot.index, this));
            else
                layout->addWidget(this);
        } else {
            setParent(m_previousSuperView);
            setGeometry(m_previousGeometry);
        }
        // Qt hides a widget when its parent changes, so it has to be shown again.
        show();
    } else {
        setParent(nullptr);
    }
    m_switching = false;
    // Deferred because this may run inside the key event for Escape, which is still being
    // delivered through that window.
    window->deleteLater();
    if (context()) {
        // The string may own a texture, so it is destroyed with the context current.
        makeCurrent();
        m_pressEscToReturnString.reset();
        doneCurrent();
    } else {
        m_pressEscToReturnString.reset();
    }
    update();
}

void GLEngineView::drawPressEscToCloseString()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl || !m_pressEscToReturnString)
        return;
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glColor4f(1, 1, 1, 1);
    m_pressEscToReturnString->drawAtPoint(QPointF(10, 10));
}

// Export.

void GLEngineView::saveAsImage(const QString& proposedName)
{
    // The view may be gone by the time the panel reports a path; the callback then does nothing.
    QPointer<GLEngineView> self(this);
    ChartSavePanel::runSavePanel(this, QStringLiteral("png"), proposedName, nullptr, [self](const QString& path) {
        if (self)
            self->saveAsImageDidEnd(path);
    });
}

bool GLEngineView::saveAsImageDidEnd(const QString& path)
{
    const float width = 4096;
    // Keeps the view's proportions: 800 by 600 becomes 4096 by 3072. The lower bound of 1 avoids
    // dividing by a width of zero.
    const float height = float(this->height()) / float(std::max(1, this->width())) * width;
    const QImage image = imageWithSize(int(width), int(height));
    if (image.isNull()) {
        ChartSavePanel::runAlert(this, localized("_GLEngineView_ExportFailed"),
                                 localized("_GLEngineView_ExportRenderFailedInformative"));
        return false;
    }
    // The picture is encoded in memory first, so a failure here leaves a file already at the path
    // untouched.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "png").write(image)) {
        ChartSavePanel::runAlert(this, localized("_GLEngineView_ExportFailed"), localized("_GLEngineView_ExportRenderFailedInformative"));
        return false;
    }
    // A link under the chosen name is replaced, never written through.
    if (const auto error = AtomicFileWriter::writeFile(path, png)) {
        ChartSavePanel::runAlert(this, localized("_GLEngineView_ExportFailed"), error->localizedDescription());
        return false;
    }
    return true;
}

QImage GLEngineView::imageWithSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // Null if the view has no context yet; the export then uses pixelFormat() and shares nothing.
    QOpenGLContext* share = context();
    QOffscreenSurface surface;
    surface.setFormat(share ? share->format() : pixelFormat());
    surface.create();
    QOpenGLContext offscreen;
    offscreen.setFormat(surface.format());
    // Shared, so the view's pictures and buffers show in the export.
    offscreen.setShareContext(share);
    if (!surface.isValid() || !offscreen.create() || !offscreen.makeCurrent(&surface)) {
        qWarning("GLEngineView: no off-screen context for the picture");
        return {};
    }
    QImage image;
    // Fetched after makeCurrent(), since the functions belong to the context that is current.
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (gl) {
        GLint maxRenderbuffer = 0;
        GLint maxViewport[2] = {0, 0};
        gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
        gl->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
        const int limit = std::min({maxRenderbuffer, maxViewport[0], maxViewport[1]});
        if (limit > 0 && (width > limit || height > limit)) {
            // One factor for both sides keeps the proportions. With a limit of 2048, 4096 by 3072
            // is halved to 2048 by 1536, so the result can be smaller than requested.
            const double scale = double(limit) / double(std::max(width, height));
            width = std::max(1, int(width * scale));
            height = std::max(1, int(height * scale));
        }
        QOpenGLFramebufferObjectFormat format;
        // A framebuffer object has no depth buffer by default, and the scene's depth test needs
        // one.
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setInternalTextureFormat(GL_RGBA8);
        QOpenGLFramebufferObject framebuffer(width, height, format);
        if (framebuffer.isValid() && framebuffer.bind()) {
            gl->glViewport(0, 0, width, height);
            gl->glClearColor(0, 0, 0, 0);
            gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // Lets draw() leave out what belongs to the screen alone, so it must be set before the
            // call and cleared after it.
            m_isCurrentlyDrawingToImage = true;
            {
                // The lock covers just the drawing; reading the pixels back doesn't hold up its
                // other users.
                const std::unique_lock lock = lockForFrame(m_drawLock);
                draw();
            }
            m_isCurrentlyDrawingToImage = false;
            gl->glFinish();
            image = framebuffer.toImage();
            framebuffer.release();
        } else {
            qWarning("GLEngineView: no framebuffer of %d x %d for the picture", width, height);
        }
    }
    // The framebuffer was destroyed at the end of the block above, while its context was still
    // current. The image is null if a step failed.
    offscreen.doneCurrent();
    return image;
}

#include "moc_GLEngineView.cpp"
