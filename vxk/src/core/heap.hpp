#pragma once
// The process's heap: the allocator keeps memory that was freed for later use (the software renderer's frames
// want it kept, see the graphics device); at quiet moments it is handed back to the system.

namespace vxk::core {

/// Hands the pages of the heap's free blocks back to the system (touched again, they come back as fresh
/// pages). It takes the allocator's locks for a few milliseconds: for quiet moments, such as a screen at rest.
void return_free_heap_memory();

}  // namespace vxk::core
