/*
 * Hands the current animation time to the layers that have running animations. Layers register
 * themselves, which starts a 16 ms timer, and the timer stops when the last one leaves. A tick
 * moves the registered layers on, then emits frame, then runs the completions gathered on the way.
 * Under manual time the timer stays off and advanceTime calls tick itself.
 */
#include "layers/AnimationClock.h"

#include "layers/Layer.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

AnimationClock::AnimationClock()
{
    m_elapsed.start();
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AnimationClock::tick);
}

AnimationClock* AnimationClock::instance()
{
    static AnimationClock* clock = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // Lives for the whole process; the timer must belong to the main thread.
        static AnimationClock theClock;
        if (QCoreApplication* app = QCoreApplication::instance(); app && theClock.thread() != app->thread())
            theClock.moveToThread(app->thread());
        clock = &theClock;
    });
    return clock;
}

double AnimationClock::now()
{
    if (m_manual)
        return m_manualTime;
    // While idle, a new animation starts from the true time; while ticking, from the frame's time.
    if (!m_timer.isActive())
        m_frameTime = m_elapsed.nsecsElapsed() / 1e9;
    // Animations started between two ticks of a running timer share this stored time, so they stay
    // in step.
    return m_frameTime;
}

double AnimationClock::currentTime()
{
    return instance()->now();
}

void AnimationClock::setUsesManualTime(bool manual)
{
    AnimationClock* c = instance();
    c->m_manual = manual;
    // Back on real time, the timer restarts only while layers are still registered, and from the
    // main thread, since a QTimer must be started in the thread it belongs to.
    if (manual)
        c->m_timer.stop();
    else if (!c->m_layers.isEmpty() && isAnimationThread())
        c->m_timer.start();
}

bool AnimationClock::usesManualTime()
{
    return instance()->m_manual;
}

void AnimationClock::setManualTime(double seconds)
{
    instance()->m_manualTime = seconds;
}

void AnimationClock::advanceTime(double seconds)
{
    AnimationClock* c = instance();
    c->m_manualTime += seconds;
    c->tick();
}

void AnimationClock::setAnimationsFinishInstantly(bool instant)
{
    instance()->m_instant = instant;
}

bool AnimationClock::animationsFinishInstantly()
{
    return instance()->m_instant;
}

bool AnimationClock::isAnimationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void AnimationClock::deliverLater(std::function<void()> fn)
{
    if (!fn)
        return;
    if (isAnimationThread())
        QMetaObject::invokeMethod(instance(), std::move(fn), Qt::QueuedConnection);
    else
        fn();
}

bool AnimationClock::isTicking()
{
    return instance()->m_ticking;
}

void AnimationClock::registerLayer(Layer* layer)
{
    if (!m_layers.contains(layer))
        m_layers.append(layer);
    if (!m_manual && !m_timer.isActive())
        m_timer.start();
}

void AnimationClock::unregisterLayer(Layer* layer)
{
    m_layers.removeOne(layer);
    if (m_layers.isEmpty())
        m_timer.stop();
}

void AnimationClock::layerDestroyed(Layer* layer)
{
    // The loop in tick walks m_ticked, so the list is left alone while it runs; afterwards a dying
    // layer drops out so that frame handlers do not meet it.
    if (!m_ticking && !m_ticked.isEmpty())
        m_ticked.removeOne(layer);
}

void AnimationClock::tick()
{
    if (!m_manual)
        m_frameTime = m_elapsed.nsecsElapsed() / 1e9;
    const double t = m_manual ? m_manualTime : m_frameTime;

    // Completions run after every layer moved on, so they see one consistent frame and may change the tree.
    std::vector<std::function<void()>> callbacks;
    // A layer whose last animation ends unregisters itself from within its own tick; walking a
    // copy keeps that from disturbing the loop.
    m_ticked = m_layers;
    m_ticking = true;
    for (Layer* layer : std::as_const(m_ticked))
        layer->tick(t, callbacks);
    m_ticking = false;
    if (m_layers.isEmpty())
        m_timer.stop();
    Q_EMIT frame();
    // Completions may delete layers: the list is not kept past the frame.
    m_ticked.clear();
    for (auto& callback : callbacks)
        callback();
}
