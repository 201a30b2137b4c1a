/*
 * Keeps a per-thread stack of settings for layer changes, with an implicit level underneath for
 * code outside begin and commit. Setters write to the innermost level; getters search from there
 * outward and fall back to a default. Completion blocks are shared between a level and the
 * animations added under it, and are delivered after the last reference is gone. A process-wide
 * serial, raised on the animation thread, tells whether a layer predates the latest commit.
 */
#include "layers/Transaction.h"

#include "layers/AnimationClock.h"

#include <QDebug>
#include <QTimer>

#include <atomic>
#include <optional>

namespace {

struct Level
{
    std::optional<double> duration;
    std::optional<bool> disableActions;
    std::shared_ptr<MediaTimingFunction> timing;
    std::shared_ptr<TransactionCompletion> completion;
};

thread_local std::vector<Level> t_stack;
thread_local Level t_implicit;

std::atomic<quint64> s_commitSerial{1};
std::atomic<bool> s_flushScheduled{false};

Level& currentLevel()
{
    return t_stack.empty() ? t_implicit : t_stack.back();
}

template <typename F> auto lookup(F get) -> decltype(get(t_implicit))
{
    // An optional holding false counts as set, so an inner setDisableActions(false) overrides an
    // outer true.
    for (auto it = t_stack.rbegin(); it != t_stack.rend(); ++it) {
        if (auto v = get(*it))
            return v;
    }
    return get(t_implicit);
}

} // namespace

TransactionCompletion::~TransactionCompletion()
{
    AnimationClock::deliverLater(std::move(m_block));
}

void Transaction::begin()
{
    t_stack.emplace_back();
}

void Transaction::commit()
{
    if (t_stack.empty()) {
        qWarning("Transaction::commit without a matching begin");
        return;
    }
    // Dropping the level releases its completion; an inner commit leaves the serial alone.
    t_stack.pop_back();
    if (t_stack.empty() && AnimationClock::isAnimationThread())
        ++s_commitSerial;
}

void Transaction::flush()
{
    if (!AnimationClock::isAnimationThread())
        return;
    // Clearing this lets the next new layer schedule another flush.
    s_flushScheduled = false;
    t_implicit = Level();
    ++s_commitSerial;
}

int Transaction::depth()
{
    return int(t_stack.size());
}

double Transaction::animationDuration()
{
    const auto v = lookup([](const Level& l) { return l.duration; });
    return v.value_or(0.25);
}

void Transaction::setAnimationDuration(double seconds)
{
    currentLevel().duration = seconds;
}

std::shared_ptr<MediaTimingFunction> Transaction::animationTimingFunction()
{
    if (auto f = lookup([](const Level& l) { return l.timing; }))
        return f;
    static const auto byDefault = MediaTimingFunction::functionWithName(QStringLiteral("default"));
    return byDefault;
}

void Transaction::setAnimationTimingFunction(std::shared_ptr<MediaTimingFunction> function)
{
    currentLevel().timing = std::move(function);
}

bool Transaction::disableActions()
{
    return lookup([](const Level& l) { return l.disableActions; }).value_or(false);
}

void Transaction::setDisableActions(bool disable)
{
    currentLevel().disableActions = disable;
}

void Transaction::setCompletionBlock(std::function<void()> block)
{
    // Covers only animations added from here on; a block set earlier at this level loses the
    // level's reference.
    currentLevel().completion = std::make_shared<TransactionCompletion>(std::move(block));
}

std::vector<std::shared_ptr<TransactionCompletion>> Transaction::currentCompletions()
{
    std::vector<std::shared_ptr<TransactionCompletion>> result;
    if (t_implicit.completion)
        result.push_back(t_implicit.completion);
    for (const Level& l : t_stack) {
        if (l.completion)
            result.push_back(l.completion);
    }
    return result;
}

quint64 Transaction::commitSerial()
{
    return s_commitSerial;
}

quint64 Transaction::serialForNewLayer()
{
    // exchange() returns the old value, so only the first new layer since the last flush posts the
    // timer.
    if (AnimationClock::isAnimationThread() && !s_flushScheduled.exchange(true))
        QTimer::singleShot(0, AnimationClock::instance(), [] { Transaction::flush(); });
    return s_commitSerial;
}
