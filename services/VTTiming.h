#pragma once

#include <QtGlobal>

// A millisecond clock for measuring intervals.
class VTTiming
{
public:
    VTTiming() = delete;

    // Milliseconds since the first call (which returns 0), read from the monotonic clock. Never goes
    // backwards. Thread-safe.
    [[nodiscard]] static quint64 getMilliseconds();
};
