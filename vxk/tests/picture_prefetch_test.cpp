#include "graphics/picture_prefetch.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/png_file.hpp"

namespace {

using namespace vxk::graphics;

/// A small opaque PNG file's bytes, each pixel different.
std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bgra(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(i * 7);
  // A name of this process's own: the tests run as processes side by side, each writing its own picture.
  const auto path = std::filesystem::path(::testing::TempDir()) /
                    ("prefetch-" + std::to_string(::getpid()) + "-" + std::to_string(width) + ".png");
  EXPECT_TRUE(write_png(path, width, height, bgra, width * 4));
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PicturePrefetch, EachPrefetchServesOneUseOfTheSameBytesWithTheirOwnDecode) {
  const auto png = png_bytes(37, 21);
  const auto copy = png;
  const auto direct = decode_image(png);
  ASSERT_TRUE(direct);

  prefetch_picture(png);
  prefetch_picture(png);
  // The same contents elsewhere in memory are other bytes: not prefetched.
  EXPECT_FALSE(take_prefetched_picture(copy).has_value());
  for (int use = 0; use < 2; ++use) {
    auto taken = take_prefetched_picture(png);
    ASSERT_TRUE(taken.has_value()) << use;
    ASSERT_TRUE(*taken) << use;
    EXPECT_EQ((*taken)->width, 37u);
    EXPECT_EQ((*taken)->height, 21u);
    EXPECT_EQ((*taken)->bgra, direct->bgra) << use;
  }
  EXPECT_FALSE(take_prefetched_picture(png).has_value()) << "two prefetches serve two uses";
}

TEST(PicturePrefetch, EnsuringAPrefetchStartsOneOnlyWhereNoneIsWaiting) {
  const auto png = png_bytes(5, 3);
  ensure_picture_prefetched(png);
  ensure_picture_prefetched(png);
  ASSERT_TRUE(take_prefetched_picture(png).has_value());
  EXPECT_FALSE(take_prefetched_picture(png).has_value()) << "the second call found the first one waiting";

  // Once taken, the next one decodes anew.
  ensure_picture_prefetched(png);
  auto taken = take_prefetched_picture(png);
  ASSERT_TRUE(taken.has_value());
  ASSERT_TRUE(*taken);
  EXPECT_EQ((*taken)->width, 5u);
}

TEST(PicturePrefetch, AFailedDecodeIsHandedToItsUse) {
  const std::vector<std::uint8_t> junk(64, 0x5a);
  prefetch_picture(junk);
  auto taken = take_prefetched_picture(junk);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(*taken);
  prefetch_picture({});
  EXPECT_FALSE(take_prefetched_picture({}).has_value()) << "nothing to decode starts nothing";
}

}  // namespace
