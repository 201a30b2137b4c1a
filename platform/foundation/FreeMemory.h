#pragma once

#include <cstddef>

// Memory the allocator holds free, handed back to the system, and large buffers filled with few page faults.
namespace FreeMemory {

// Long jobs call it where they just let go of much at once, so that the next step starts from what is
// really still held. Works with the system's allocator and with jemalloc, which the program links.
void returnToSystem();

// Pages of their own for a buffer of megabytes made and dropped at once (a chart's picture): they come
// zeroed, so nothing needs clearing; they come as huge pages where the system gives them on request;
// and they go back to the system when the buffer is let go, instead of waiting in the allocator. Null
// where the system refuses; then the caller allocates as usual.
[[nodiscard]] void* mapZeroedPages(std::size_t size);
void unmapPages(void* data, std::size_t size);

// A buffer of hundreds of megabytes filled in one go (a file read whole, its decoded text): where the
// system gives huge pages only on request, the whole huge pages inside it are asked for while the object
// lives, so filling it takes one page fault per 2 MB instead of 512. The range goes back to the default
// when the object goes, before the buffer is freed and its memory serves other allocations. Nothing is
// done for buffers under 8 MB or where the system gives huge pages always or never.
class HugePagesWhileFilling
{
public:
    HugePagesWhileFilling(void* data, std::size_t size);
    ~HugePagesWhileFilling();
    HugePagesWhileFilling(const HugePagesWhileFilling&) = delete;
    HugePagesWhileFilling& operator=(const HugePagesWhileFilling&) = delete;

private:
    void* m_begin = nullptr;
    std::size_t m_size = 0;
};

// For a long job that reads a large heap all over (the pages of a web site reach a million records in
// sort order): while the object lives, what the calling thread allocates comes from memory the system
// backs with huge pages, where it gives them only on request. A read from a random place then misses
// the address cache far less often: over a heap of 1.6 GB such a read cost 1.5 times what it cost over
// one of 300 MB, with huge pages 1.2 times. Only the job's thread, only while it runs: asked of the whole
// program, huge pages held 50 MB more of a window that had just opened. Works with jemalloc, which the
// program links (an arena of its own, made once); nothing is done with another allocator or where the
// system gives huge pages always or never.
class HugePagesForThisThread
{
public:
    HugePagesForThisThread();
    ~HugePagesForThisThread();
    HugePagesForThisThread(const HugePagesForThisThread&) = delete;
    HugePagesForThisThread& operator=(const HugePagesForThisThread&) = delete;

    // Whether the thread's allocations come from huge pages now.
    [[nodiscard]] bool isActive() const { return m_active; }

private:
    unsigned m_previousArena = 0;
    bool m_active = false;
};

} // namespace FreeMemory
