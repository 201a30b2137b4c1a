/*
 * Checks that huge pages are asked for only while a scope object lives, by reading the flags the
 * kernel keeps for the mapping around an address. Which test is built depends on the allocator:
 * without the program's own, HugePagesWhileFilling is tried on raw mappings; with it,
 * HugePagesForThisThread is followed through jemalloc's arenas. Both tests skip themselves unless
 * the system gives huge pages on request only. Each looks at the flags inside the scope and again
 * after it.
 */
#include "foundation/FreeMemory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The flags of the mapping that holds `address`, as /proc/self/smaps lists them ("rd wr ... hg").
QStringList mappingFlags(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        // For a header such as "7f00-7f80 rw-p" the part before the first space has a dash and no
        // colon. The colon test keeps field lines such as "VmFlags: rd wr" out.
        const qsizetype space = line.indexOf(' ');
        // A mapping's line starts "begin-end perms ..."; its fields follow as "Name: value".
        if (dash > 0 && space > dash && !line.left(space).contains(':')) {
            const auto begin = line.left(dash).toULongLong(nullptr, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            // The end address is exclusive. The answer holds for the field lines that follow,
            // until the next header replaces it.
            inside = at >= begin && at < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            return QString::fromLatin1(line.mid(8)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    // Reached when no mapping holds the address. The empty list then answers "no" to a search for
    // a flag, just as a mapping without that flag does.
    return {};
}

bool hugePagesOnlyOnRequest()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    // The kernel puts brackets around the mode in force, as in "always [madvise] never".
    return mode.open(QIODevice::ReadOnly) && mode.readAll().contains("[madvise]");
}

#ifndef GENORRA_PROGRAM_ALLOCATOR

// Takes memory straight from mmap, so that no allocator has a say in the flags, and gives it back
// at the end of the test.
class Mapping
{
public:
    explicit Mapping(std::size_t size)
        : m_size(size)
        , m_data(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
    }
    ~Mapping()
    {
        if (m_data != MAP_FAILED)
            munmap(m_data, m_size);
    }
    // mmap reports failure as MAP_FAILED, which is not null; turning it into null lets a caller
    // test the pointer as usual.
    [[nodiscard]] char* data() const { return m_data == MAP_FAILED ? nullptr : static_cast<char*>(m_data); }

private:
    std::size_t m_size;
    void* m_data;
};

// Gives each 4096-byte step a value from 1 to 251, never 0, so a page that came back zeroed would
// be noticed. At 20 MiB the step is 5120, 5120 % 251 is 100, and the value is 101.
char pattern(std::size_t offset)
{
    return char(1 + (offset / 4096) % 251);
}

TEST(FreeMemory, HugePagesAreAskedForInsideALargeBufferOnlyWhileItIsFilled)
{
    if (!hugePagesOnlyOnRequest())
        GTEST_SKIP() << "the system does not give huge pages only on request";
    constexpr std::size_t MiB = 1024 * 1024;
    const Mapping large(64 * MiB);
    const Mapping small(4 * MiB);
    ASSERT_TRUE(large.data() && small.data());
    // Starting off a page boundary: only the whole huge pages inside are asked for.
    char* const buffer = large.data() + 12345;
    {
        const FreeMemory::HugePagesWhileFilling fill(buffer, 40 * MiB);
        const FreeMemory::HugePagesWhileFilling tooSmall(small.data(), 4 * MiB);
        // Advice for part of a mapping makes the kernel split it, so neighbouring addresses can
        // show different flags. 41 MiB is past the 40 MiB buffer but still inside the 64 MiB
        // mapping.
        EXPECT_TRUE(mappingFlags(buffer + 20 * MiB).contains(QLatin1String("hg")));
        EXPECT_FALSE(mappingFlags(buffer).contains(QLatin1String("hg"))) << "the partial huge page at the start";
        EXPECT_FALSE(mappingFlags(buffer + 41 * MiB).contains(QLatin1String("hg"))) << "beyond the buffer";
        EXPECT_FALSE(mappingFlags(small.data() + MiB).contains(QLatin1String("hg")));
        // One write in each step of 4096 bytes is enough to bring the pages in.
        for (std::size_t i = 0; i < 40 * MiB; i += 4096)
            buffer[i] = pattern(i);
    }
    // Back to no huge pages once filled; what was written stays.
    EXPECT_FALSE(mappingFlags(buffer + 20 * MiB).contains(QLatin1String("hg")));
    EXPECT_EQ(buffer[20 * MiB], pattern(20 * MiB));
    // The last offset that the loop wrote.
    EXPECT_EQ(buffer[40 * MiB - 4096], pattern(40 * MiB - 4096));
}

#else // built with the program's allocator

using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

// Looked up at run time, so the test links without jemalloc too. The result is null then, and the
// two helpers below may be called only after it has been checked.
Mallctl mallctl()
{
    return reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
}

unsigned threadArena()
{
    // Keeps this value if the call fails, which would not match a real arena number.
    unsigned arena = ~0u;
    std::size_t length = sizeof(arena);
    mallctl()("thread.arena", &arena, &length, nullptr, 0);
    return arena;
}

unsigned arenaOf(const void* data)
{
    unsigned arena = ~0u;
    std::size_t length = sizeof(arena);
    // The address is the input of this query, passed by pointer in the place of a new value; the
    // arena number comes back through the first pair.
    mallctl()("arenas.lookup", &arena, &length, &data, sizeof(data));
    return arena;
}

TEST(ProgramAllocator, AThreadAllocatesFromHugePagesOnlyWhileItAsks)
{
    if (!mallctl())
        GTEST_SKIP() << "built without jemalloc";
    if (!hugePagesOnlyOnRequest())
        GTEST_SKIP() << "the system does not give huge pages only on request";
    constexpr std::size_t MiB = 1024 * 1024;
    const unsigned before = threadArena();
    std::unique_ptr<char[]> large;
    std::unique_ptr<char[]> small;
    unsigned hugeArena = 0;
    {
        const FreeMemory::HugePagesForThisThread hugePages;
        ASSERT_TRUE(hugePages.isActive());
        hugeArena = threadArena();
        EXPECT_NE(hugeArena, before);
        // new char[] leaves the memory untouched, unlike make_unique, which zeroes it. The flags
        // are thus checked before memset brings the pages in.
        large.reset(new char[64 * MiB]);
        small = std::make_unique<char[]>(100);
        EXPECT_EQ(arenaOf(large.get()), hugeArena);
        EXPECT_EQ(arenaOf(small.get()), hugeArena);
        EXPECT_TRUE(mappingFlags(large.get() + 32 * MiB).contains(QLatin1String("hg")));
        std::memset(large.get(), 1, 64 * MiB);
    }
    // The thread is back where it was; what it allocated then stays where it is.
    EXPECT_EQ(threadArena(), before);
    const std::unique_ptr<char[]> after(new char[64 * MiB]);
    EXPECT_NE(arenaOf(after.get()), hugeArena);
    EXPECT_FALSE(mappingFlags(after.get() + 32 * MiB).contains(QLatin1String("hg")));
    EXPECT_EQ(large[63 * MiB], 1);
    // Frees memory of the huge page arena while the thread is on its usual one. The next scope
    // must find the same arena again, not make another.
    large.reset();
    // One arena serves every job.
    const FreeMemory::HugePagesForThisThread again;
    EXPECT_EQ(threadArena(), hugeArena);
}

#endif

} // namespace
