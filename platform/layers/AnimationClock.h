#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class Layer;

// Drives every running animation from the Qt event loop of the main thread: about 60 ticks a second
// while any layer animates, none otherwise. Tests switch it to a manual time they move themselves, or
// make every animation finish the moment it is added.
class AnimationClock : public QObject
{
    Q_OBJECT
public:
    static AnimationClock* instance();

    // Seconds on the animation time line (the time of the current frame while animations run).
    static double currentTime();

    // Manual time: the clock stands still until advanceTime moves it (and ticks).
    static void setUsesManualTime(bool manual);
    static bool usesManualTime();
    static void setManualTime(double seconds);
    static void advanceTime(double seconds);

    // Process-wide: every animation added from now on ends at once (its final state shows, completions run).
    static void setAnimationsFinishInstantly(bool instant);
    static bool animationsFinishInstantly();

    // Whether the calling thread runs animations (the application's main thread).
    static bool isAnimationThread();
    // Runs `fn` on the main thread on the next turn of its event loop (at once on other threads).
    static void deliverLater(std::function<void()> fn);

    // One frame: advances every animating layer, ends finished animations, runs their completions.
    void tick();
    // True while a tick moves the layers on (before `frame`), so hosts can tell a frame's changes apart.
    static bool isTicking();
    int animatingLayerCount() const { return int(m_layers.size()); }
    // The layers the last tick moved on, also those whose animations ended in it; meant for `frame`
    // handlers, which can then look at what animates instead of at whole trees.
    const QList<Layer*>& tickedLayers() const { return m_ticked; }

Q_SIGNALS:
    // After every tick, for hosts that repaint.
    void frame();

private:
    friend class Layer;
    AnimationClock();
    void registerLayer(Layer* layer);
    void unregisterLayer(Layer* layer);
    void layerDestroyed(Layer* layer);
    double now();

    QList<Layer*> m_layers;
    QList<Layer*> m_ticked;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    double m_frameTime = 0.0;
    double m_manualTime = 0.0;
    bool m_manual = false;
    bool m_instant = false;
    bool m_ticking = false;
};
