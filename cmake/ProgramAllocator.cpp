// Linked into the program and its benchmarks together with jemalloc (see genorra_use_program_allocator).
//
// jemalloc's C++ operators free a block of a sized delete by the size the caller names, without
// looking the block up. Some code in the process (seen in the web engine's and Qt Quick's widgets as
// report panes came and went) deletes objects with a size other than the one they were made with;
// the system's allocator ignores the size, jemalloc filed the block under the wrong size class and
// its heap broke a few report panes later. Defined in the program itself, these operators come
// before jemalloc's for every library, and free each block by what jemalloc knows of it.
#include <cstdlib>
#include <new>

void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept
{
    ::operator delete(pointer, alignment);
}

void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept
{
    ::operator delete[](pointer, alignment);
}
