#include "core/heap.hpp"

#include <malloc.h>

#include <mutex>

namespace vxk::core {
namespace {

/// Threads that come and go (a chart's sound decoders on every core, movie decoders, picture decodes) each took
/// an arena of their own, some fifty in all, and an arena's heap keeps what it once held (the program has the
/// heap keep freed memory for the next frame): memory grew with every different chart loaded, by some
/// 300 MB over 60 loads of five charts. Two arenas bound that (flat from the fifth cycle of the five charts on);
/// a chart's sound decoders, which take a few large blocks each, hardly contend for them. Set as the program
/// is loaded: the cap counts only once set before the ninth arena is made.
const bool kArenasCapped = mallopt(M_ARENA_MAX, 2) == 1;

}  // namespace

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
/// What small blocks leave free is bounded by the arenas' cap above and handed back at quiet moments
/// (`return_free_heap_memory`).
void keep_freed_memory_for_reuse() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

void return_free_heap_memory() {
  static_cast<void>(kArenasCapped);
  static_cast<void>(malloc_trim(0));
}

}  // namespace vxk::core
