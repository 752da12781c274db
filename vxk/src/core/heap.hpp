#pragma once
// The process's heap: the allocator keeps memory that was freed for later use (the software renderer's frames
// want it kept: `keep_freed_memory_for_reuse`); at quiet moments it is handed back to the system.

#include <cstddef>

namespace vxk::core {

/// From this many bytes on, a block from the heap is mapped apart and handed back to the system once freed.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{1} << 20;

/// Has the heap keep freed memory for reuse rather than hand it back at once, for the whole process: the
/// program's entry calls it at the start, and so do the tests and benchmarks that run the program's frames.
void keep_freed_memory_for_reuse();

/// Hands the pages of the heap's free blocks back to the system (touched again, they come back as fresh
/// pages). It holds the allocator's locks while it works, and a real-time thread (a sound server's client) may
/// wait for them: only for quiet moments with little left free, such as a menu screen at rest, never after a
/// load (the large blocks are mapped apart and go back when freed).
void return_free_heap_memory();

}  // namespace vxk::core
