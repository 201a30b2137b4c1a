#include "foundation/FreeMemory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <sys/mman.h>

#include <cstdint>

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
        const qsizetype space = line.indexOf(' ');
        // A mapping's line starts "begin-end perms ..."; its fields follow as "Name: value".
        if (dash > 0 && space > dash && !line.left(space).contains(':')) {
            const auto begin = line.left(dash).toULongLong(nullptr, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            inside = at >= begin && at < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            return QString::fromLatin1(line.mid(8)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    return {};
}

bool hugePagesOnlyOnRequest()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return mode.open(QIODevice::ReadOnly) && mode.readAll().contains("[madvise]");
}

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
    [[nodiscard]] char* data() const { return m_data == MAP_FAILED ? nullptr : static_cast<char*>(m_data); }

private:
    std::size_t m_size;
    void* m_data;
};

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
        EXPECT_TRUE(mappingFlags(buffer + 20 * MiB).contains(QLatin1String("hg")));
        EXPECT_FALSE(mappingFlags(buffer).contains(QLatin1String("hg"))) << "the partial huge page at the start";
        EXPECT_FALSE(mappingFlags(buffer + 41 * MiB).contains(QLatin1String("hg"))) << "beyond the buffer";
        EXPECT_FALSE(mappingFlags(small.data() + MiB).contains(QLatin1String("hg")));
        for (std::size_t i = 0; i < 40 * MiB; i += 4096)
            buffer[i] = pattern(i);
    }
    // Back to no huge pages once filled; what was written stays.
    EXPECT_FALSE(mappingFlags(buffer + 20 * MiB).contains(QLatin1String("hg")));
    EXPECT_EQ(buffer[20 * MiB], pattern(20 * MiB));
    EXPECT_EQ(buffer[40 * MiB - 4096], pattern(40 * MiB - 4096));
}

} // namespace
