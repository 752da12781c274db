#include "graphics/picture_memory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>

namespace {

using namespace vxk::graphics;

/// The process's resident memory, MB.
double resident_mb() {
  std::ifstream in("/proc/self/statm");
  double size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

TEST(PictureMemory, ALargePicturesMemoryGoesBackToTheSystemOnceFreed) {
  // Freed heap memory would stay resident (the program has the heap keep it); a large picture's must not.
  const double before = resident_mb();
  {
    PictureBytes pixels(std::size_t{64} << 20, 7);
    EXPECT_GE(resident_mb() - before, 60.0) << "the pixels are touched";
  }
  EXPECT_LT(resident_mb() - before, 4.0);

  // The decoder's blocks: small and large, grown across the limit and shrunk, keep their bytes.
  auto* block = static_cast<std::uint8_t*>(new_picture_block(100));
  ASSERT_NE(block, nullptr);
  std::memset(block, 5, 100);
  block = static_cast<std::uint8_t*>(resize_picture_block(block, std::size_t{8} << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 5);
  EXPECT_EQ(block[99], 5);
  block[(std::size_t{8} << 20) - 1] = 9;
  block = static_cast<std::uint8_t*>(resize_picture_block(block, 50));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[49], 5);
  free_picture_block(block);
  free_picture_block(nullptr);
  EXPECT_EQ(new_picture_block(static_cast<std::size_t>(-1)), nullptr);
}

}  // namespace
