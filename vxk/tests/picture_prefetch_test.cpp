#include "graphics/picture_prefetch.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "graphics/png_file.hpp"

namespace {

using namespace vxk::graphics;

/// A small PNG file's bytes, each pixel different; `frame` texels along each side are transparent black.
std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t frame = 0) {
  std::vector<std::uint8_t> bgra(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < bgra.size(); ++i) {
    const auto x = static_cast<std::uint32_t>(i / 4 % width);
    const auto y = static_cast<std::uint32_t>(i / 4 / width);
    const bool inside = x >= frame && y >= frame && x + frame < width && y + frame < height;
    bgra[i] = !inside ? 0 : (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(i * 7);
  }
  // A name of this process's own: the tests run as processes side by side, each writing its own picture.
  const auto path =
      std::filesystem::path(::testing::TempDir()) /
      ("prefetch-" + std::to_string(::getpid()) + "-" + std::to_string(width) + "-" + std::to_string(frame) + ".png");
  EXPECT_TRUE(write_png(path, width, height, bgra, width * 4));
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return bytes;
}

/// Until the prefetch of these bytes has ended, at most 10 s: a use never waits for one, so the tests do.
void wait_ready(std::span<const std::uint8_t> bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!prefetched_picture_ready(bytes) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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
    wait_ready(png);
    auto taken = take_prefetched_picture(png);
    ASSERT_TRUE(taken.has_value()) << use;
    ASSERT_TRUE(*taken) << use;
    EXPECT_EQ((*taken)->width, 37u);
    EXPECT_EQ((*taken)->height, 21u);
    EXPECT_EQ((*taken)->bgra, direct->bgra) << use;
  }
  EXPECT_FALSE(take_prefetched_picture(png).has_value()) << "two prefetches serve two uses";
}

TEST(PicturePrefetch, TheDecodeAheadAlsoFindsWhatThePixelsHold) {
  // Opaque, and one with transparent edges around its content (pieces found) and a large one (several pieces).
  for (const auto& [w, h, frame] : {std::tuple{37u, 21u, 0u}, {90u, 70u, 9u}, {300u, 40u, 5u}}) {
    const auto png = png_bytes(w, h, frame);
    const auto direct = decode_image(png);
    ASSERT_TRUE(direct);
    prefetch_picture(png);
    wait_ready(png);
    auto taken = take_prefetched_picture(png);
    ASSERT_TRUE(taken.has_value() && *taken) << w;
    ASSERT_TRUE((*taken)->contents.has_value()) << w;
    const PixelContents expected = scan_contents(direct->bgra.data(), w, h);
    EXPECT_EQ(*(*taken)->contents, expected) << w;
    EXPECT_EQ(expected.opaque, frame == 0) << w;
    EXPECT_EQ(expected.bounds, (RectI{static_cast<std::int32_t>(frame), static_cast<std::int32_t>(frame),
                                      static_cast<std::int32_t>(w - frame), static_cast<std::int32_t>(h - frame)}))
        << w;
    EXPECT_EQ(expected.pieces.empty(), frame == 0) << w;
  }
}

TEST(PicturePrefetch, EnsuringAPrefetchStartsOneOnlyWhereNoneIsWaiting) {
  const auto png = png_bytes(5, 3);
  ensure_picture_prefetched(png);
  ensure_picture_prefetched(png);
  wait_ready(png);
  ASSERT_TRUE(take_prefetched_picture(png).has_value());
  EXPECT_FALSE(take_prefetched_picture(png).has_value()) << "the second call found the first one waiting";

  // Once taken, the next one decodes anew.
  ensure_picture_prefetched(png);
  wait_ready(png);
  auto taken = take_prefetched_picture(png);
  ASSERT_TRUE(taken.has_value());
  ASSERT_TRUE(*taken);
  EXPECT_EQ((*taken)->width, 5u);
}

TEST(PicturePrefetch, AFailedDecodeIsHandedToItsUse) {
  const std::vector<std::uint8_t> junk(64, 0x5a);
  prefetch_picture(junk);
  wait_ready(junk);
  auto taken = take_prefetched_picture(junk);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(*taken);
  prefetch_picture({});
  EXPECT_FALSE(take_prefetched_picture({}).has_value()) << "nothing to decode starts nothing";
}

TEST(PicturePrefetch, ABatchForLaterDecodesEachPictureAsOftenAsItIsNamedAndNoneWaitingTwice) {
  const auto a = png_bytes(23, 11), b = png_bytes(17, 9);
  prefetch_picture(a);
  // `a` waits already: the batch adds a second decode of it only, and two of `b`.
  prefetch_pictures_for_later({a, b, a, b, {}});
  int taken_a = 0, taken_b = 0;
  for (int use = 0; use < 3; ++use) {
    wait_ready(a);
    if (auto t = take_prefetched_picture(a); t && *t) ++taken_a;
    wait_ready(b);
    if (auto t = take_prefetched_picture(b); t && *t) ++taken_b;
  }
  EXPECT_EQ(taken_a, 2);
  EXPECT_EQ(taken_b, 2);
}

TEST(PicturePrefetch, TheOwnDecodeHookHearsOnlyWhatNoPrefetchServed) {
  std::vector<const std::uint8_t*> heard;
  set_own_decode_hook([&](std::span<const std::uint8_t> bytes) { heard.push_back(bytes.data()); });
  const auto png = png_bytes(19, 13);
  note_own_decode(png);
  set_own_decode_hook({});
  note_own_decode(png);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard.front(), png.data());
}

}  // namespace
