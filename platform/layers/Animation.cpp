/*
 * Turns elapsed time into layer property values for basic, keyframe and grouped animations.
 * Running an animation as an action copies it, fills in a missing key path, duration and start
 * value, and adds the copy to the layer, so the original stays a reusable template. For a given
 * moment, applyAt lets cycleTime find the position within one pass, and applyLocal then writes the
 * value into the properties. Groups repeat that step for their children.
 */
#include "layers/Animation.h"

#include "layers/Layer.h"
#include "layers/Transaction.h"

#include <algorithm>
#include <cmath>

namespace {

// Does nothing when run, but is a real object marked by m_isNull, so "no action wanted" can be
// told apart from a null pointer.
class NullAction final : public LayerAction
{
public:
    NullAction() { m_isNull = true; }
    void runActionForKey(const QString&, Layer*, const QVariant&) override {}
};

} // namespace

std::shared_ptr<LayerAction> LayerAction::null()
{
    static const std::shared_ptr<LayerAction> action = std::make_shared<NullAction>();
    return action;
}

// Copies the settings but not m_finished, so a copy of a finished animation does not start out
// finished. A new setting has to be added to this list, or copies silently lose it.
Animation::Animation(const Animation& other)
    : LayerAction(other)
    , m_duration(other.m_duration)
    , m_beginTime(other.m_beginTime)
    , m_timingFunction(other.m_timingFunction)
    , m_repeatCount(other.m_repeatCount)
    , m_repeatDuration(other.m_repeatDuration)
    , m_autoreverses(other.m_autoreverses)
    , m_removedOnCompletion(other.m_removedOnCompletion)
    , m_fillMode(other.m_fillMode)
    , m_completion(other.m_completion)
{
}

Animation::~Animation() = default;

// A repeat duration wins over the repeat count, even an infinite one, and a count of 0 means one
// cycle. With duration 2, autoreverse and a count of 3, the result is 4 * 3 = 12.
double Animation::activeDuration() const
{
    const double cycle = m_duration * (m_autoreverses ? 2.0 : 1.0);
    if (m_repeatDuration > 0.0)
        return m_repeatDuration;
    if (std::isinf(m_repeatCount))
        return std::numeric_limits<double>::infinity();
    return cycle * (m_repeatCount > 0.0f ? double(m_repeatCount) : 1.0);
}

// Gives the time within one forward pass, or nullopt when the animation has no effect at that
// moment.
std::optional<double> Animation::cycleTime(double elapsed) const
{
    // Also protects the fmod and the division further down from a zero duration.
    if (m_duration <= 0.0)
        return std::nullopt;
    const double active = activeDuration();
    const bool fillsBackwards = m_fillMode == FillMode::Backwards || m_fillMode == FillMode::Both;
    const bool fillsForwards = m_fillMode == FillMode::Forwards || m_fillMode == FillMode::Both;
    // Once finished, the passed time no longer matters: a forward fill holds the end state. An
    // endless animation has no end state to hold.
    if (m_finished) {
        if (!fillsForwards || std::isinf(active))
            return std::nullopt;
        elapsed = active;
    }
    if (elapsed < 0.0) {
        if (!fillsBackwards)
            return std::nullopt;
        elapsed = 0.0;
    }
    // The held state is wherever the active time stops: duration 2 with a repeat count of 1.5 ends
    // at 3, which is halfway through the second cycle.
    if (elapsed >= active) {
        if (!fillsForwards || std::isinf(active))
            return std::nullopt;
        elapsed = active;
    }
    const double cycle = m_duration * (m_autoreverses ? 2.0 : 1.0);
    double t = std::fmod(elapsed, cycle);
    // The end of a whole number of cycles is the end of the last one, not the start of the next.
    if (t == 0.0 && elapsed > 0.0)
        t = cycle;
    // On the way back time runs down: with duration 2, elapsed 3 gives 4 - 3 = 1. A complete cycle
    // of 4 gives 0, the start value.
    if (m_autoreverses && t > m_duration)
        t = cycle - t;
    double fraction = t / m_duration;
    // Applied after the reversal, so the way back retraces the same curve.
    if (m_timingFunction)
        fraction = m_timingFunction->valueAt(fraction);
    // Scaled back to seconds because applyLocal divides by the duration again.
    return fraction * m_duration;
}

bool Animation::applyAt(double elapsed, LayerProperties& props) const
{
    const std::optional<double> t = cycleTime(elapsed);
    if (!t)
        return false;
    applyLocal(*t, props);
    return true;
}

void Animation::prepareForLayer(const LayerProperties&, const QVariant&)
{
}

void Animation::runActionForKey(const QString& key, Layer* layer, const QVariant& previousValue)
{
    if (!layer)
        return;
    // The steps below modify the animation, so they work on a copy and one action can serve many
    // layers and keys.
    std::shared_ptr<Animation> animation = copy();
    if (auto* property = dynamic_cast<PropertyAnimation*>(animation.get()); property && property->keyPath().isEmpty())
        property->setKeyPath(key);
    // Has to come before prepareForLayer, where a group hands its duration to its children.
    if (animation->m_duration <= 0.0)
        animation->m_duration = Transaction::animationDuration();
    animation->prepareForLayer(layer->presentation(), previousValue);
    layer->addAnimation(animation, key);
}

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(const QString& keyPath)
{
    return std::make_shared<BasicAnimation>(keyPath);
}

std::shared_ptr<Animation> BasicAnimation::copy() const
{
    return std::shared_ptr<BasicAnimation>(new BasicAnimation(*this));
}

void BasicAnimation::prepareForLayer(const LayerProperties& presentation, const QVariant& previousValue)
{
    // Any explicit end point means the caller has chosen the range. Otherwise only the start is
    // set; applyLocal then takes the underlying value as the target.
    if (m_fromValue.isValid() || m_toValue.isValid() || m_byValue.isValid())
        return;
    // An implicit animation: from what was shown to the new model value.
    m_fromValue = previousValue.isValid() ? previousValue : presentation.value(m_keyPath);
}

void BasicAnimation::applyLocal(double localTime, LayerProperties& props) const
{
    const QVariant underlying = props.value(m_keyPath);
    if (!underlying.isValid())
        return;
    // Missing end points are derived here; if both are given, the "by" value is ignored. With only
    // to = 10 and by = 4, stepping back from 10 gives a start of 6.
    QVariant from = m_fromValue, to = m_toValue;
    if (from.isValid() && !to.isValid())
        to = m_byValue.isValid() ? LayerValues::add(from, m_byValue) : underlying;
    else if (!from.isValid() && to.isValid())
        // to - by, by stepping back one whole "by" from the target.
        from = m_byValue.isValid() ? LayerValues::interpolate(to, LayerValues::add(to, m_byValue), -1.0) : underlying;
    else if (!from.isValid() && !to.isValid()) {
        from = underlying;
        to = LayerValues::add(underlying, m_byValue);
    }
    const double fraction = duration() > 0.0 ? localTime / duration() : 1.0;
    props.setValue(m_keyPath, LayerValues::interpolate(from, to, fraction));
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(const QString& keyPath)
{
    return std::make_shared<KeyframeAnimation>(keyPath);
}

std::shared_ptr<Animation> KeyframeAnimation::copy() const
{
    return std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation(*this));
}

void KeyframeAnimation::applyLocal(double localTime, LayerProperties& props) const
{
    const qsizetype n = m_values.size();
    if (n == 0)
        return;
    // A single value is constant, and returning here keeps n - 1 from being zero in the even
    // spacing below.
    if (n == 1) {
        props.setValue(m_keyPath, m_values.first());
        return;
    }
    const double u = duration() > 0.0 ? localTime / duration() : 1.0;
    // Key times must rise from 0 to 1, one per value; otherwise the values are spread evenly.
    QList<double> times = m_keyTimes;
    if (times.size() != n || !std::is_sorted(times.begin(), times.end())) {
        times.clear();
        // Five values get the times 0, 0.25, 0.5, 0.75 and 1.
        for (qsizetype i = 0; i < n; ++i)
            times.append(double(i) / double(n - 1));
    }
    if (u <= times.first()) {
        props.setValue(m_keyPath, m_values.first());
        return;
    }
    if (u >= times.last()) {
        props.setValue(m_keyPath, m_values.last());
        return;
    }
    // Finds the segment containing u. The checks above guarantee that u is below the last time, so
    // i + 1 stays a valid index. With times 0, 0.25, 1 and u = 0.5, i is 1 and f becomes 0.25 /
    // 0.75, a third.
    qsizetype i = 0;
    while (i + 1 < n && u >= times[i + 1])
        ++i;
    // Holds each value until the next key time, without blending.
    if (m_calculationMode == QLatin1String("discrete")) {
        props.setValue(m_keyPath, m_values[i]);
        return;
    }
    const double span = times[i + 1] - times[i];
    double f = span > 0.0 ? (u - times[i]) / span : 1.0;
    // Eases one segment, on top of the timing function cycleTime applied to the whole pass.
    // Segments without an entry stay linear.
    if (std::size_t(i) < m_timingFunctions.size() && m_timingFunctions[std::size_t(i)])
        f = m_timingFunctions[std::size_t(i)]->valueAt(f);
    props.setValue(m_keyPath, LayerValues::interpolate(m_values[i], m_values[i + 1], f));
}

std::shared_ptr<AnimationGroup> AnimationGroup::animation()
{
    return std::make_shared<AnimationGroup>();
}

AnimationGroup::AnimationGroup(const AnimationGroup& other)
    : Animation(other)
{
    // Children are copied too, so preparing the copy leaves the template's children unchanged.
    // Null entries are dropped.
    for (const auto& child : other.m_animations) {
        if (child)
            m_animations.push_back(child->copy());
    }
}

std::shared_ptr<Animation> AnimationGroup::copy() const
{
    return std::shared_ptr<AnimationGroup>(new AnimationGroup(*this));
}

void AnimationGroup::setAnimations(std::vector<std::shared_ptr<Animation>> animations)
{
    m_animations = std::move(animations);
}

void AnimationGroup::prepareForLayer(const LayerProperties& presentation, const QVariant&)
{
    for (auto& child : m_animations) {
        if (child->duration() <= 0.0)
            child->setDuration(duration());
        // The previous value belongs to the group's key, not to the child's key path, so it is
        // withheld and a basic child starts from the presentation value.
        child->prepareForLayer(presentation, QVariant());
    }
}

void AnimationGroup::applyLocal(double localTime, LayerProperties& props) const
{
    // Child times count from the start of the group's cycle: at group time 3, a child beginning at
    // 1 has run for 2. Children apply in order on the same properties, so a later one sees what
    // earlier ones wrote.
    for (const auto& child : m_animations)
        child->applyAt(localTime - child->beginTime(), props);
}
