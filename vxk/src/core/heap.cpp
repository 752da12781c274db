#include "core/heap.hpp"

#include <malloc.h>

namespace vxk::core {
namespace {

/// Threads that come and go (a chart's sound decoders on every core, movie decoders, picture decodes) each took
/// an arena of their own, some fifty in all, and an arena's heap keeps what it once held (the graphics device
/// has the heap keep freed memory for the next frame): memory grew with every different chart loaded, by some
/// 300 MB over 60 loads of five charts. Two arenas bound that (flat from the fifth cycle of the five charts on);
/// a chart's sound decoders, which take a few large blocks each, hardly contend for them. Set as the program
/// is loaded: the cap counts only once set before the ninth arena is made.
const bool kArenasCapped = mallopt(M_ARENA_MAX, 2) == 1;

}  // namespace

void return_free_heap_memory() {
  static_cast<void>(kArenasCapped);
  static_cast<void>(malloc_trim(0));
}

}  // namespace vxk::core
