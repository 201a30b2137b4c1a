#include "FreeMemory.h"

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace FreeMemory {

namespace {

// The program links jemalloc, this library does not: it is found by name when it is there.
using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

Mallctl jemallocControl()
{
    static const auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
    return mallctl;
}

} // namespace

void returnToSystem()
{
    if (const Mallctl mallctl = jemallocControl()) {
        // 4096 stands for every arena.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {

// The huge page size where the system gives huge pages only to ranges that ask (its "madvise" mode),
// else 0.
std::size_t hugePageSizeOnRequest()
{
    static const std::size_t size = [] {
        QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        if (!mode.open(QIODevice::ReadOnly) || !mode.readAll().contains("[madvise]"))
            return std::size_t(0);
        QFile pmd(QStringLiteral("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"));
        const std::size_t bytes = pmd.open(QIODevice::ReadOnly) ? pmd.readAll().trimmed().toULongLong() : 0;
        // A power of two of at least a page, or nothing.
        return bytes >= 4096 && (bytes & (bytes - 1)) == 0 ? bytes : std::size_t(0);
    }();
    return size;
}

#ifdef MADV_HUGEPAGE
// Asks for huge pages in the whole ones inside `size` bytes from `data`: the range asked for, or an
// empty one where there are none or the system refuses.
std::pair<void*, std::size_t> askForWholeHugePages(void* data, std::size_t size)
{
    const std::size_t huge = hugePageSizeOnRequest();
    if (!data || huge == 0)
        return {};
    const auto first = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~std::uintptr_t(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~std::uintptr_t(huge - 1);
    if (end <= first || madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) != 0)
        return {};
    return {reinterpret_cast<void*>(first), end - first};
}
#endif

} // namespace

void* mapZeroedPages(std::size_t size)
{
    if (size == 0)
        return nullptr;
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Nothing to take back later: the pages are this buffer's alone and go with it.
    askForWholeHugePages(data, size);
#endif
    return data;
}

void unmapPages(void* data, std::size_t size)
{
    if (data)
        munmap(data, size);
}

HugePagesWhileFilling::HugePagesWhileFilling(void* data, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    if (size >= 8 * 1024 * 1024)
        std::tie(m_begin, m_size) = askForWholeHugePages(data, size);
#else
    (void)data;
    (void)size;
#endif
}

namespace {

// jemalloc's extent hooks (its extent_hooks_t, the same from 5.0 on): how an arena maps, commits,
// purges, splits and merges its memory. Only the first is replaced, the others are jemalloc's own.
struct ExtentHooks
{
    void* (*alloc)(ExtentHooks*, void*, std::size_t, std::size_t, bool*, bool*, unsigned);
    void* dalloc;
    void* destroy;
    void* commit;
    void* decommit;
    void* purgeLazy;
    void* purgeForced;
    void* split;
    void* merge;
};

ExtentHooks* defaultExtentHooks = nullptr;
ExtentHooks hugePageExtentHooks;

// jemalloc's own mapping, then the whole huge pages inside it asked for: its pages are faulted in
// later, each 2 MB range at once.
void* allocateHugePageExtent(ExtentHooks*, void* address, std::size_t size, std::size_t alignment, bool* zero,
                             bool* commit, unsigned arena)
{
    void* data = defaultExtentHooks->alloc(defaultExtentHooks, address, size, alignment, zero, commit, arena);
#ifdef MADV_HUGEPAGE
    askForWholeHugePages(data, size);
#endif
    return data;
}

// The arena whose memory asks for huge pages, made the first time it is wanted; nothing without
// jemalloc 5, or where the system decides about huge pages by itself.
std::optional<unsigned> hugePageArena()
{
    static const std::optional<unsigned> arena = []() -> std::optional<unsigned> {
        const Mallctl mallctl = jemallocControl();
        if (!mallctl || hugePageSizeOnRequest() == 0)
            return std::nullopt;
        const char* version = nullptr;
        std::size_t length = sizeof(version);
        if (mallctl("version", &version, &length, nullptr, 0) != 0 || !version || version[0] != '5' || version[1] != '.')
            return std::nullopt;
        length = sizeof(defaultExtentHooks);
        if (mallctl("arena.0.extent_hooks", &defaultExtentHooks, &length, nullptr, 0) != 0 || !defaultExtentHooks
            || !defaultExtentHooks->alloc)
            return std::nullopt;
        hugePageExtentHooks = *defaultExtentHooks;
        hugePageExtentHooks.alloc = allocateHugePageExtent;
        ExtentHooks* hooks = &hugePageExtentHooks;
        unsigned index = 0;
        length = sizeof(index);
        if (mallctl("arenas.create", &index, &length, &hooks, sizeof(hooks)) != 0)
            return std::nullopt;
        return index;
    }();
    return arena;
}

// The calling thread's allocations from `arena` on; its cache of small free blocks, taken from the
// arena before, is handed back. The previous arena in `previous`.
bool bindThreadToArena(unsigned arena, unsigned* previous)
{
    const Mallctl mallctl = jemallocControl();
    std::size_t length = sizeof(*previous);
    if (mallctl("thread.arena", previous, &length, &arena, sizeof(arena)) != 0)
        return false;
    mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
    return true;
}

} // namespace

HugePagesForThisThread::HugePagesForThisThread()
{
    if (const auto arena = hugePageArena())
        m_active = bindThreadToArena(*arena, &m_previousArena);
}

HugePagesForThisThread::~HugePagesForThisThread()
{
    unsigned ignored = 0;
    if (m_active)
        bindThreadToArena(m_previousArena, &ignored);
}

HugePagesWhileFilling::~HugePagesWhileFilling()
{
#ifdef MADV_NOHUGEPAGE
    // In the "madvise" mode this is the default: no huge pages where none were asked for.
    if (m_begin)
        madvise(m_begin, m_size, MADV_NOHUGEPAGE);
#endif
}

} // namespace FreeMemory
