/*
 * Hands out pixel blocks with a small head in front that records the requested size. Head and
 * pixels together decide between heap and mapping, and freeing recomputes that same sum to pick
 * the matching release, so the head must stay intact and the threshold must be the same in both
 * places.
 */
#include "graphics/picture_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vxk::graphics {
namespace {

// With 4096-byte pages, 4096 stays 4096 and 4097 becomes 8192.
std::size_t page_rounded(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

void* map_block(std::size_t bytes) noexcept {
  void* p = ::mmap(nullptr, page_rounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // `mmap` reports failure with `MAP_FAILED`, not null, which callers test for.
  return p == MAP_FAILED ? nullptr : p;
}

/// What `new_picture_block` keeps in front of a block: its size, in room that keeps the block aligned as
/// the heap's are.
struct alignas(alignof(std::max_align_t)) BlockHead {
  std::size_t bytes = 0;
};

}  // namespace

void* new_picture_block(std::size_t bytes) noexcept {
  // Keeps the sum below from wrapping round to a tiny block.
  if (bytes > static_cast<std::size_t>(-1) - sizeof(BlockHead)) return nullptr;
  const std::size_t whole = bytes + sizeof(BlockHead);
  void* p = whole < kMappedPictureBytes ? std::malloc(whole) : map_block(whole);
  if (p == nullptr) return nullptr;
  static_cast<BlockHead*>(p)->bytes = bytes;
  return static_cast<BlockHead*>(p) + 1;
}

void free_picture_block(void* block) noexcept {
  if (block == nullptr) return;
  BlockHead* head = static_cast<BlockHead*>(block) - 1;
  const std::size_t whole = head->bytes + sizeof(BlockHead);
  if (whole < kMappedPictureBytes) {
    std::free(head);
  } else {
    ::munmap(head, page_rounded(whole));
  }
}

void* resize_picture_block(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return new_picture_block(bytes);
  // Old and new blocks exist together until the copy is done, so even shrinking needs room for
  // both.
  void* moved = new_picture_block(bytes);
  if (moved == nullptr) return nullptr;
  const std::size_t old = (static_cast<BlockHead*>(block) - 1)->bytes;
  std::memcpy(moved, block, std::min(old, bytes));
  free_picture_block(block);
  return moved;
}

}  // namespace vxk::graphics
