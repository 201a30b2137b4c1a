#pragma once

#include <cstddef>

// Size limits keep a fuzzing run fast. A corpus run is a regression test: it reads every file it is
// given, whatever its size, so the files that once needed a large input keep being checked.
inline bool fuzzInputTooLarge(size_t size, size_t limit)
{
#ifdef GENORRA_CORPUS_RUN
    (void)size;
    (void)limit;
    return false;
#else
    return size > limit;
#endif
}
