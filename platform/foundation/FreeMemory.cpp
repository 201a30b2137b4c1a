#include "FreeMemory.h"

#include <dlfcn.h>

#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace FreeMemory {

void returnToSystem()
{
    // The program links jemalloc, this library does not: it is found by name when it is there.
    using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
    static const auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
    if (mallctl) {
        // 4096 stands for every arena.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace FreeMemory
