#pragma once

#include "GLEngineCamera.h"
#include "GLEngineFrameClock.h"
#include "GLEngineRecords.h"
#include "GLEngineString.h"
#include "GLEngineTexture.h"

#include <QImage>
#include <QList>
#include <QMatrix4x4>
#include <QOpenGLWidget>
#include <QPointer>
#include <QSurfaceFormat>

#include <array>
#include <memory>
#include <atomic>
#include <mutex>

class Layer;
class QLayout;

// The base of every OpenGL view: the frame timer that steps the scene (handle) and asks for a
// redraw (draw), the texture cache by name, the scene's timing, the saved matrices for projecting
// points, an overlay of layers painted over the scene, full screen and PNG export.
//
// Drawing uses the fixed-function pipeline of a compatibility context. The frame step runs under
// handleLock and the drawing under drawLock; a worker that changes the scene takes handleLock, then
// drawLock.
class QPainter;

class GLEngineView : public QOpenGLWidget
{
    Q_OBJECT
public:
    explicit GLEngineView(QWidget* parent = nullptr);
    ~GLEngineView() override;

    // Before the application object: the default surface format.
    static void setUpApplicationDefaults();
    [[nodiscard]] static QSurfaceFormat pixelFormat();

    // Subclass hooks.
    virtual void handle(float t) { (void)t; }
    virtual void draw() {}
    [[nodiscard]] virtual bool shouldCallHandleWhenNotVisible() const { return true; }
    [[nodiscard]] virtual bool useCALayerOverlay() const { return false; }
    // Painted over the drawn scene on screen (not into exported pictures), under the overlay's
    // layers; the painter works in this view's points, y down.
    virtual void paintOverScene(QPainter& painter) { (void)painter; }
    [[nodiscard]] virtual bool paintsOverScene() const { return false; }

    // Timing.
    void stopRendering();
    virtual void resetTiming() { m_clock.resetTiming(); }
    [[nodiscard]] double timeSinceStart() const { return m_clock.timeSinceStart(); }
    [[nodiscard]] double totalTimeElapsed() const { return m_clock.totalTimeElapsed(); }
    // The frame step: nothing for a hidden view that asks not to step; else handle() with the
    // seconds since the last step, then a redraw.
    void timerFired();
    [[nodiscard]] GLEngineFrameClock& frameClock() { return m_clock; }
    [[nodiscard]] GLEngineViewTimerInterface* frameTimer() { return &m_timer; }
    // 50 frames a second while the application is active, 8 otherwise.
    void applicationStateChanged(Qt::ApplicationState state);

    [[nodiscard]] std::mutex& handleLock() { return m_handleLock; }
    [[nodiscard]] std::mutex& drawLock() { return m_drawLock; }
    // A frame takes an engine lock through this, so a worker that takes the locks many times in a
    // row can let a waiting frame in first: a plain mutex lets the busy worker win it back again and
    // again while the woken frame is still on its way. A busy lock is polled for 0.1 ms before the
    // frame sleeps on it.
    [[nodiscard]] std::unique_lock<std::mutex> lockForFrame(std::mutex& lock);
    [[nodiscard]] bool isFrameWaitingForLock() const { return m_framesWaiting.load(std::memory_order_relaxed) > 0; }

    [[nodiscard]] bool isCurrentlyDrawingToImage() const { return m_isCurrentlyDrawingToImage; }
    // The size the scene is laid out for, in points (also while drawing into a picture).
    [[nodiscard]] QSizeF frameSize() const { return QSizeF(width(), height()); }

    // Texture cache; the context must be current to upload or delete. The view owns the textures.
    [[nodiscard]] GLEngineTexture* findTextureForFileName(const QString& fileName) const;
    // The cached texture of that name whatever its target; else a new one; null (and not cached)
    // when the picture cannot be loaded, so a later call tries again.
    GLEngineTexture* textureForFileName(const QString& fileName, unsigned textureMode = GLEngineTextureRectangle);
    GLEngineTexture* createTextureForImage(const QImage& image, unsigned textureMode);
    [[nodiscard]] GLEngineTexturePtr sharedTexture(const GLEngineTexture* texture) const;
    void removeTexture(GLEngineTexture* texture);
    void removeAllTextures();
    [[nodiscard]] const QList<GLEngineTexturePtr>& textures() const { return m_textures; }

    // Loads both matrices into GL (when a context is current) and keeps them for projecting.
    void saveModelProjectionAndViewPortMatricesForProjection(const QMatrix4x4& modelView, const QMatrix4x4& projection);
    [[nodiscard]] const QMatrix4x4& savedModelMatrix() const { return m_savedModelMatrix; }
    [[nodiscard]] const QMatrix4x4& savedProjectionMatrix() const { return m_savedProjectionMatrix; }
    // (x, y from the bottom, depth) in points of this view.
    [[nodiscard]] GLEngineVertex screenCoordinatesForVertex(const GLEngineVertex& vertex) const;

    // The overlay's root (with useCALayerOverlay), in this view's points.
    [[nodiscard]] Layer* rootLayer() const { return m_rootLayer.get(); }

    // Full screen: the view moves into a frameless window on top; Escape brings it back.
    void openAsFullScreen();
    void switchBackToWindowed();
    [[nodiscard]] bool isFullScreen() const { return m_windowForFullScreen != nullptr; }
    [[nodiscard]] QWidget* fullScreenWindow() const { return m_windowForFullScreen; }
    // The Escape hint at (10, 10) of a y-down 2D projection; subclasses call it while in full screen.
    void drawPressEscToCloseString();
    // Fades to black around the switch; off for platforms without windows (and tests).
    static void setFadesEnabled(bool enabled);

    // Export: a save dialog proposing `proposedName` (as the other charts propose theirs), then a
    // 4096-pixel-wide PNG of the scene without background or overlay.
    void saveAsImage(const QString& proposedName = {});
    // Renders and writes; shows an alert and answers false when either fails.
    bool saveAsImageDidEnd(const QString& path);
    // The scene rendered off screen (upright); null when no context or framebuffer can be made.
    // A size over the hardware's limit is scaled down proportionally.
    [[nodiscard]] QImage imageWithSize(int width, int height);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    // The context goes (window change without shared contexts, destruction): GL objects go with it.
    virtual void releaseGLResources();
    // Loads a y-down 2D projection of one unit per point, and an identity model-view.
    void loadFlippedOrthoProjection();
    void loadMatrices(const QMatrix4x4& projection, const QMatrix4x4& modelView);

    // Makes the overlay's root when useCALayerOverlay answers yes; subclasses call it from their
    // constructor (the base's runs before their answer exists).
    void initCARendererIfNecessary();

private:
    void enterFullScreen();
    void leaveFullScreen();
    void fade(std::function<void()> atBlack);
    void contextAboutToBeDestroyed();

    QList<GLEngineTexturePtr> m_textures;
    GLEngineViewTimerInterface m_timer;
    GLEngineFrameClock m_clock;
    bool m_isCurrentlyDrawingToImage = false;
    QMatrix4x4 m_savedModelMatrix;
    QMatrix4x4 m_savedProjectionMatrix;
    std::array<int, 4> m_savedViewPort{0, 0, 0, 0};
    std::mutex m_handleLock;
    std::mutex m_drawLock;
    std::atomic<int> m_framesWaiting{0};
    QPointer<QWidget> m_windowForFullScreen;
    QPointer<QWidget> m_previousSuperView;
    QRect m_previousGeometry;
    struct LayoutSlot
    {
        QPointer<QLayout> layout;
        int index = -1;
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        int stretch = 0;
    } m_previousSlot;
    std::unique_ptr<GLEngineString> m_pressEscToReturnString;
    std::shared_ptr<Layer> m_rootLayer;
    bool m_switching = false;
};
