#include "VTTiming.h"

#include <QMutex>

#include <time.h>

namespace {

quint64 monotonicMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1000000u + quint64(ts.tv_nsec) / 1000u;
}

} // namespace

quint64 VTTiming::getMilliseconds()
{
    static QMutex mutex;
    static bool started = false;
    static quint64 start = 0;
    static quint64 last = 0;

    QMutexLocker lock(&mutex);
    const quint64 now = monotonicMicroseconds();
    if (!started) {
        started = true;
        start = now;
        return 0;
    }
    if (now < start)
        return last;
    last = (now - start) / 1000u;
    return last;
}
