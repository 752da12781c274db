#pragma once
// The process's heap: the allocator keeps memory that was freed for later use (the software renderer's frames
// want it kept: `keep_freed_memory_for_reuse`); at quiet moments it is handed back to the system.

namespace vxk::core {

/// Has the heap keep freed memory for reuse rather than hand it back at once, for the whole process: the
/// program's entry calls it at the start, and so do the tests and benchmarks that run the program's frames.
void keep_freed_memory_for_reuse();

/// Hands the pages of the heap's free blocks back to the system (touched again, they come back as fresh
/// pages). It takes the allocator's locks for a few milliseconds: for quiet moments, such as a screen at rest.
void return_free_heap_memory();

}  // namespace vxk::core
