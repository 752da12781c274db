#pragma once
// Memory for decoded pictures' pixels. A large block is mapped from the system apart and handed back as soon as
// it is freed. From the heap it would lie in the arena of the thread that decoded it (a thread that decodes the
// next screen's pictures ahead), where it stays, freed, beside the textures made of it: the heap keeps freed
// memory for reuse (`vxk/src/core/heap.hpp`), and the frame thread that makes the textures takes its memory from
// another arena. Smaller blocks come from the heap as ever.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace vxk::graphics {

/// From this many bytes on, a block of picture memory is mapped apart.
inline constexpr std::size_t kMappedPictureBytes = std::size_t{1} << 20;

/// A block of `bytes`, aligned as the heap's are; its size is kept in front of it, so that a C library that frees
/// blocks without their size (the picture decoder) can use them too. Null when there is no memory;
/// `resize_picture_block` keeps the contents up to the smaller size and frees the old block only where the new
/// one was made.
void* new_picture_block(std::size_t bytes) noexcept;
void* resize_picture_block(void* block, std::size_t bytes) noexcept;
void free_picture_block(void* block) noexcept;

/// A standard allocator on picture memory.
template <class T>
struct PictureAllocator {
  using value_type = T;
  PictureAllocator() noexcept = default;
  template <class U>
  PictureAllocator(const PictureAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = new_picture_block(n * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t) noexcept { free_picture_block(p); }
  template <class U>
  bool operator==(const PictureAllocator<U>&) const noexcept {
    return true;
  }
};

/// A decoded picture's pixel bytes.
using PictureBytes = std::vector<std::uint8_t, PictureAllocator<std::uint8_t>>;

}  // namespace vxk::graphics
