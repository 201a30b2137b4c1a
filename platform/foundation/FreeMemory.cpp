#include "FreeMemory.h"

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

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

} // namespace

HugePagesWhileFilling::HugePagesWhileFilling(void* data, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    const std::size_t huge = hugePageSizeOnRequest();
    if (!data || huge == 0 || size < 8 * 1024 * 1024)
        return;
    const auto first = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~std::uintptr_t(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~std::uintptr_t(huge - 1);
    if (end <= first)
        return;
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0) {
        m_begin = reinterpret_cast<void*>(first);
        m_size = end - first;
    }
#else
    (void)data;
    (void)size;
#endif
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
