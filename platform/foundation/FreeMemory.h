#pragma once

// Memory the allocator holds free, handed back to the system.
namespace FreeMemory {

// Long jobs call it where they just let go of much at once, so that the next step starts from what is
// really still held. Works with the system's allocator and with jemalloc, which the program links.
void returnToSystem();

} // namespace FreeMemory
