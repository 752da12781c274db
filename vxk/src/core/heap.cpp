#include "core/heap.hpp"

#include <malloc.h>

#include <mutex>

namespace vxk::core {

/// Mesa's software renderer takes a few megabytes from the heap for each frame's vertices and bins and frees
/// them when the frame is shown. With glibc's default trim threshold that memory went back to the system
/// every frame and the next frame faulted it in again, page by page, with a TLB flush on every raster thread
/// each time: two thirds of the frame thread's CPU time with 8,000 particles. The trim threshold is fixed where
/// glibc's own adjustment stops (64 MB kept free at the heap's top), so that a frame's memory stays for the next
/// frame.
/// A block of `kMappedBlockBytes` or more is mapped apart and unmapped as soon as it is freed (a fixed mmap
/// threshold also ends glibc's own adjustment of it, which raised it to 32 MB): the large blocks of a load (the
/// files read, the sounds decoded before they are converted) and of a screen's pictures go back to the system
/// without a sweep of the heap. Such a sweep (`malloc_trim`) holds each arena's lock while it gives pages back,
/// 10 to 30 ms for the 120 to 170 MB a load left, and a sound server's client thread, which runs at a real-time
/// priority and allocates for every packet, waited for it: the sound came late.
/// What small blocks leave free is handed back at quiet moments (`return_free_heap_memory`).
/// The number of arenas is glibc's own (eight per core): with the large blocks mapped apart an arena keeps only
/// small ones, and the resident memory stays flat over 100 loads of the five demo charts. A cap (two arenas once)
/// had every thread share an arena with others, a sound server's real-time client thread too: it allocates for
/// every packet and then waited for ordinary threads that held the arena's lock, and the sound came late.
void keep_freed_memory_for_reuse() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

void return_free_heap_memory() { static_cast<void>(malloc_trim(0)); }

}  // namespace vxk::core
