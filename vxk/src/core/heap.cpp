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
/// each time: two thirds of the frame thread's CPU time with 8,000 particles. The thresholds are fixed where
/// glibc's own adjustment stops (blocks up to 32 MB from the heap, 64 MB kept free at its top), so that a
/// frame's memory stays for the next frame.
/// What the heap keeps so is bounded by the arenas' cap above and handed back at quiet moments
/// (`return_free_heap_memory`).
void keep_freed_memory_for_reuse() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

void return_free_heap_memory() {
  static_cast<void>(kArenasCapped);
  static_cast<void>(malloc_trim(0));
}

}  // namespace vxk::core
