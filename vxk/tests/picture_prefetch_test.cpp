/*
 * Drives decodes ahead of PNG bytes held in memory and checks what a later use gets back. A
 * request goes in through prefetch_picture or a batch, the decode runs aside, and decoded_picture
 * hands out the kept result or null without waiting, so each test polls with wait_ready between
 * asking and using. Results land in the process-wide picture cache, which the tests share, so a
 * screen change begun in one test has to be ended there. The last test covers the hook that
 * reports decodes a caller does itself.
 */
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
    // With width 90 and frame 9, x runs from 9 to 80 inside (80 + 9 < 90, but 81 + 9 is not), so
    // the content bounds are 9 to 81 with an exclusive end.
    const bool inside = x >= frame && y >= frame && x + frame < width && y + frame < height;
    // The product wraps to one byte; each fourth byte is alpha, 255 inside the frame. Outside it
    // all four bytes are 0.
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
  // The error_code form keeps a failed removal from throwing out of the helper.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return bytes;
}

/// Until the decode ahead of these bytes is kept, at most 10 s: a use never waits for one, so the tests do.
void wait_ready(std::span<const std::uint8_t> bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Running out of time is not reported here: the caller's null check on decoded_picture fails
  // instead.
  while (!prefetched_picture_ready(bytes) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(PicturePrefetch, ADecodeAheadIsKeptForEveryUseOfTheSameBytes) {
  const auto png = png_bytes(37, 21);
  // Equal contents at another address, used at the end to show that contents alone do not find a
  // kept decode.
  const auto copy = png;
  const auto direct = decode_image(png);
  ASSERT_TRUE(direct);

  prefetch_picture(png);
  // Asking twice has to be harmless whether the first decode is still running or already done.
  prefetch_picture(png);
  wait_ready(png);
  const auto first = decoded_picture(png);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 37u);
  EXPECT_EQ(first->height, 21u);
  EXPECT_EQ(first->bgra, direct->bgra);
  EXPECT_EQ(decoded_picture(png), first) << "a second use shares the one decode";
  // The same contents elsewhere in memory are other bytes.
  EXPECT_EQ(decoded_picture(copy), nullptr);
}

TEST(PicturePrefetch, TheDecodeAheadAlsoFindsWhatThePixelsHold) {
  // Opaque, and one with transparent edges around its content (pieces found) and a large one (several pieces).
  for (const auto& [w, h, frame] : {std::tuple{37u, 21u, 0u}, {90u, 70u, 9u}, {300u, 40u, 5u}}) {
    const auto png = png_bytes(w, h, frame);
    const auto direct = decode_image(png);
    ASSERT_TRUE(direct);
    prefetch_picture(png);
    wait_ready(png);
    const auto taken = decoded_picture(png);
    ASSERT_NE(taken, nullptr) << w;
    ASSERT_TRUE(taken->contents.has_value()) << w;
    // The reference is computed from a direct decode, so the comparison shows that the decode
    // ahead stored the same findings with the picture.
    const PixelContents expected = scan_contents(direct->bgra.data(), w, h);
    EXPECT_EQ(*taken->contents, expected) << w;
    EXPECT_EQ(expected.opaque, frame == 0) << w;
    // For 90 × 70 with frame 9 this is {9, 9, 81, 61}; with frame 0 it is the whole picture.
    EXPECT_EQ(expected.bounds, (RectI{static_cast<std::int32_t>(frame), static_cast<std::int32_t>(frame),
                                      static_cast<std::int32_t>(w - frame), static_cast<std::int32_t>(h - frame)}))
        << w;
    EXPECT_EQ(expected.pieces.empty(), frame == 0) << w;
  }
}

TEST(PicturePrefetch, ABatchForLaterDecodesEachPictureNamedAndNothingForEmptyBytes) {
  const auto a = png_bytes(23, 11), b = png_bytes(17, 9);
  prefetch_picture(a);
  // The batch repeats both names, includes one already asked for and ends with empty bytes, none
  // of which may upset the others. The second argument is a bit mask of the screens that want the
  // pictures.
  prefetch_pictures_for_later({a, b, a, b, {}}, 1);
  wait_ready(a);
  wait_ready(b);
  ASSERT_NE(decoded_picture(a), nullptr);
  ASSERT_NE(decoded_picture(b), nullptr);
  EXPECT_EQ(decoded_picture(b)->width, 17u);
  prefetch_picture({});
  EXPECT_EQ(decoded_picture({}), nullptr) << "nothing to decode starts nothing";
}

TEST(PicturePrefetch, ABatchAskedDuringAScreenChangeStartsOnceTheChangeHasEnded) {
  const auto a = png_bytes(29, 7);
  picture_cache().begin_screen_change();
  prefetch_pictures_for_later({a}, 1u << 3);
  // Long enough for a decode started too early to finish and show itself in the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(decoded_picture(a), nullptr) << "not decoded while the change is under way";
  // Ends the change for another screen (bit 2) than the batch's (bit 3), so the batch is still
  // wanted afterwards.
  picture_cache().screens_made(1u << 2);
  // Must follow screens_made: the batch was put off while the change was under way, and this call
  // sets it going.
  start_put_off_decodes();
  wait_ready(a);
  EXPECT_NE(decoded_picture(a), nullptr) << "kept for the screen still to come";
}

TEST(PicturePrefetch, TheOwnDecodeHookHearsOnlyWhileInstalled) {
  std::vector<const std::uint8_t*> heard;
  set_own_decode_hook([&](std::span<const std::uint8_t> bytes) { heard.push_back(bytes.data()); });
  const auto png = png_bytes(19, 13);
  note_own_decode(png);
  // An empty function takes the hook out. This has to happen before the test returns, since the
  // hook holds a reference to the local list.
  set_own_decode_hook({});
  note_own_decode(png);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard.front(), png.data());
}

}  // namespace
