#pragma once

#include "layers/LayerAction.h"
#include "layers/LayerProperties.h"
#include "layers/MediaTimingFunction.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class TransactionCompletion;

// An animation of layer properties over time. Adding an animation to a layer copies it, so one object
// can serve as a template. Times are in seconds of the animation clock.
class Animation : public LayerAction
{
public:
    enum class FillMode { Removed, Forwards, Backwards, Both };
    // A repeat count that never runs out.
    static constexpr float RepeatForever = std::numeric_limits<float>::infinity();

    Animation() = default;
    ~Animation() override;

    [[nodiscard]] virtual std::shared_ptr<Animation> copy() const = 0;

    // 0 takes the duration of the transaction that adds it (0.25 s outside any).
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    // Offset from the moment it is added to a layer (relative to the group's start inside a group).
    double beginTime() const { return m_beginTime; }
    void setBeginTime(double seconds) { m_beginTime = seconds; }
    std::shared_ptr<MediaTimingFunction> timingFunction() const { return m_timingFunction; }
    void setTimingFunction(std::shared_ptr<MediaTimingFunction> f) { m_timingFunction = std::move(f); }
    // 0 plays once; fractions play part of the last cycle; RepeatForever never ends.
    float repeatCount() const { return m_repeatCount; }
    void setRepeatCount(float count) { m_repeatCount = count; }
    // When set (> 0), the animation repeats for this long instead of counting cycles.
    double repeatDuration() const { return m_repeatDuration; }
    void setRepeatDuration(double seconds) { m_repeatDuration = seconds; }
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool on) { m_autoreverses = on; }
    bool isRemovedOnCompletion() const { return m_removedOnCompletion; }
    void setRemovedOnCompletion(bool on) { m_removedOnCompletion = on; }
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode) { m_fillMode = mode; }
    // Called on the main thread once the animation ends: finished is false when it was removed early.
    void setCompletion(std::function<void(bool finished)> completion) { m_completion = std::move(completion); }
    const std::function<void(bool)>& completion() const { return m_completion; }

    // Total running time: cycles times (duration, doubled when it autoreverses); infinite when endless.
    [[nodiscard]] double activeDuration() const;

    // Applies the animation to `props` at `elapsed` seconds after its start. Returns false when it has
    // no effect at that time (not started, or ended without a forward fill).
    bool applyAt(double elapsed, LayerProperties& props) const;

    // LayerAction: adds a copy to the layer under `key`, starting from `previousValue` when neither
    // end is given (an implicit animation) and taking the transaction's duration when it has none.
    void runActionForKey(const QString& key, Layer* layer, const QVariant& previousValue) override;

protected:
    Animation(const Animation& other);
    // Applies the effect at a point of one cycle: `localTime` in 0..duration after the timing curve.
    virtual void applyLocal(double localTime, LayerProperties& props) const = 0;
    // Fills open ends of a copy that is about to be added to a layer.
    virtual void prepareForLayer(const LayerProperties& presentation, const QVariant& previousValue);

private:
    friend class Layer;
    friend class AnimationGroup;
    std::optional<double> cycleTime(double elapsed) const;

    double m_duration = 0.0;
    double m_beginTime = 0.0;
    std::shared_ptr<MediaTimingFunction> m_timingFunction;
    float m_repeatCount = 0.0f;
    double m_repeatDuration = 0.0;
    bool m_autoreverses = false;
    bool m_removedOnCompletion = true;
    FillMode m_fillMode = FillMode::Removed;
    std::function<void(bool)> m_completion;

    // State of a copy running on a layer.
    double m_startTime = 0.0;
    bool m_finished = false;
    std::vector<std::shared_ptr<TransactionCompletion>> m_transactions;
};

// An animation of one key path.
class PropertyAnimation : public Animation
{
public:
    const QString& keyPath() const { return m_keyPath; }
    void setKeyPath(const QString& keyPath) { m_keyPath = keyPath; }

protected:
    PropertyAnimation() = default;
    explicit PropertyAnimation(const QString& keyPath) : m_keyPath(keyPath) {}
    PropertyAnimation(const PropertyAnimation&) = default;

    QString m_keyPath;
};

// From one value to another. A missing end takes the layer's underlying (model) value.
class BasicAnimation : public PropertyAnimation
{
public:
    BasicAnimation() = default;
    explicit BasicAnimation(const QString& keyPath) : PropertyAnimation(keyPath) {}
    static std::shared_ptr<BasicAnimation> animationWithKeyPath(const QString& keyPath);
    [[nodiscard]] std::shared_ptr<Animation> copy() const override;

    QVariant fromValue() const { return m_fromValue; }
    void setFromValue(const QVariant& v) { m_fromValue = v; }
    QVariant toValue() const { return m_toValue; }
    void setToValue(const QVariant& v) { m_toValue = v; }
    QVariant byValue() const { return m_byValue; }
    void setByValue(const QVariant& v) { m_byValue = v; }

protected:
    BasicAnimation(const BasicAnimation&) = default;
    void applyLocal(double localTime, LayerProperties& props) const override;
    void prepareForLayer(const LayerProperties& presentation, const QVariant& previousValue) override;

private:
    QVariant m_fromValue, m_toValue, m_byValue;
};

// Through a list of values at given key times (0..1; evenly spaced when not given).
class KeyframeAnimation : public PropertyAnimation
{
public:
    KeyframeAnimation() = default;
    explicit KeyframeAnimation(const QString& keyPath) : PropertyAnimation(keyPath) {}
    static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(const QString& keyPath);
    [[nodiscard]] std::shared_ptr<Animation> copy() const override;

    QVariantList values() const { return m_values; }
    void setValues(const QVariantList& values) { m_values = values; }
    QList<double> keyTimes() const { return m_keyTimes; }
    void setKeyTimes(const QList<double>& keyTimes) { m_keyTimes = keyTimes; }
    // One curve per segment between two values; none means linear.
    std::vector<std::shared_ptr<MediaTimingFunction>> timingFunctions() const { return m_timingFunctions; }
    void setTimingFunctions(std::vector<std::shared_ptr<MediaTimingFunction>> f) { m_timingFunctions = std::move(f); }
    // "linear" (also for "paced" and "cubic") or "discrete".
    QString calculationMode() const { return m_calculationMode; }
    void setCalculationMode(const QString& mode) { m_calculationMode = mode; }

protected:
    KeyframeAnimation(const KeyframeAnimation&) = default;
    void applyLocal(double localTime, LayerProperties& props) const override;

private:
    QVariantList m_values;
    QList<double> m_keyTimes;
    std::vector<std::shared_ptr<MediaTimingFunction>> m_timingFunctions;
    QString m_calculationMode = QStringLiteral("linear");
};

// Several animations on one time line; each child's times are relative to the group's start, and
// the group's duration cuts them off.
class AnimationGroup : public Animation
{
public:
    AnimationGroup() = default;
    static std::shared_ptr<AnimationGroup> animation();
    [[nodiscard]] std::shared_ptr<Animation> copy() const override;

    const std::vector<std::shared_ptr<Animation>>& animations() const { return m_animations; }
    void setAnimations(std::vector<std::shared_ptr<Animation>> animations);

protected:
    AnimationGroup(const AnimationGroup& other);
    void applyLocal(double localTime, LayerProperties& props) const override;
    void prepareForLayer(const LayerProperties& presentation, const QVariant& previousValue) override;

private:
    std::vector<std::shared_ptr<Animation>> m_animations;
};
