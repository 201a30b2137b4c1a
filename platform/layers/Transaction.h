#pragma once

#include "layers/MediaTimingFunction.h"

#include <functional>
#include <memory>
#include <vector>

// Runs a block once every animation added while it was set has ended (or at once when there were none).
class TransactionCompletion
{
public:
    explicit TransactionCompletion(std::function<void()> block) : m_block(std::move(block)) {}
    ~TransactionCompletion();
    TransactionCompletion(const TransactionCompletion&) = delete;
    TransactionCompletion& operator=(const TransactionCompletion&) = delete;

private:
    std::function<void()> m_block;
};

// Groups layer changes: settings made between begin and commit apply to the changes made inside.
// Transactions nest per thread; an inner transaction inherits what it does not set itself. Outside any
// begin/commit an implicit transaction holds, committed by flush() or when the event loop next runs;
// layers created in a transaction animate their changes only after it was committed.
class Transaction
{
public:
    static void begin();
    static void commit();
    // Commits the implicit transaction now (normally done by the event loop).
    static void flush();
    static int depth();

    // Duration of implicit animations; 0.25 seconds unless set.
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    // Curve of implicit animations; the "default" curve unless set.
    static std::shared_ptr<MediaTimingFunction> animationTimingFunction();
    static void setAnimationTimingFunction(std::shared_ptr<MediaTimingFunction> function);
    // When true, property changes take effect without running any action.
    static bool disableActions();
    static void setDisableActions(bool disable);
    static void setCompletionBlock(std::function<void()> block);

    // Completions of the open transactions (for animations added now).
    static std::vector<std::shared_ptr<TransactionCompletion>> currentCompletions();
    // Counts commits on the main thread; a layer created before the latest commit counts as shown.
    static quint64 commitSerial();
    // Called by each new layer: the serial it was created in (schedules the implicit commit).
    static quint64 serialForNewLayer();
};
