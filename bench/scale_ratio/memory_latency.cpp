// The cost of one read from a random place in a heap of a given size, on this host.
//
//     memory_latency MB [MB ...]
//
// A large tree's pages reach their records all over memory: each such read waits for the memory,
// whose cost here grows with the heap (address translation, the host's backing of the memory). The
// scale runner prints it for the heaps of both sizes, next to the ratio it measured.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>

namespace {

constexpr size_t Line = 64;

// Nanoseconds a read, following a chain through every cache line of `megabytes` in random order:
// each read waits for the one before it.
double nanosecondsPerRead(size_t megabytes, size_t reads)
{
    const size_t lines = megabytes * 1024 * 1024 / Line;
    auto* memory = static_cast<uint32_t*>(std::aligned_alloc(4096, lines * Line));
    if (!memory)
        return -1;
    const auto at = [&](size_t line) -> uint32_t& { return memory[line * (Line / sizeof(uint32_t))]; };
    for (size_t i = 0; i < lines; ++i)
        at(i) = uint32_t(i);
    // One cycle through all lines (Sattolo's shuffle).
    std::mt19937_64 random(20261216);
    for (size_t i = lines - 1; i > 0; --i)
        std::swap(at(i), at(size_t(random() % i)));
    uint32_t line = 0;
    for (size_t i = 0; i < reads / 10; ++i) // warm up
        line = at(line);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < reads; ++i)
        line = at(line);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::free(memory);
    if (line == uint32_t(-1))
        std::puts(""); // keeps the chain from being optimized away
    return std::chrono::duration<double, std::nano>(elapsed).count() / double(reads);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MB [MB ...]\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const long megabytes = std::strtol(argv[i], nullptr, 10);
        if (megabytes < 1 || megabytes > 65536) {
            std::fprintf(stderr, "%s: not a size in MB from 1 to 65536\n", argv[i]);
            return 2;
        }
        std::printf("%ld MB: %.1f ns a read\n", megabytes, nanosecondsPerRead(size_t(megabytes), 4'000'000));
    }
    return 0;
}
