#pragma once

#include <cstddef>

// Memory the allocator holds free, handed back to the system, and large buffers filled with few page faults.
namespace FreeMemory {

// Long jobs call it where they just let go of much at once, so that the next step starts from what is
// really still held. Works with the system's allocator and with jemalloc, which the program links.
void returnToSystem();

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

} // namespace FreeMemory
