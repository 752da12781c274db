#include "graphics/picture_cache.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/png_file.hpp"
#include "graphics/texture2d.hpp"

namespace {

using namespace vxk::graphics;
namespace fs = std::filesystem;

/// A picture `side` × 1 whose every byte is `fill`: `side` × 4 bytes of pixels.
DecodedImage picture(std::uint32_t side, std::uint8_t fill) {
  DecodedImage image;
  image.width = side;
  image.height = 1;
  image.bgra.assign(std::size_t{side} * 4, fill);
  return image;
}

PictureKey key(int n) { return PictureKey::of_file("/pictures/" + std::to_string(n) + ".png", 100, 7); }

TEST(PictureCache, APictureAskedForAgainIsNotDecodedAgainAndAFailedDecodeIsNotKept) {
  PictureCache cache(1 << 20);
  int decodes = 0;
  const auto decode = [&]() -> vxk::Result<DecodedImage> {
    ++decodes;
    return picture(8, 3);
  };
  const auto first = cache.get(key(1), decode);
  const auto second = cache.get(key(1), decode);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(first->get(), second->get()) << "both loads share the one decode";
  EXPECT_EQ(cache.kept_bytes(), 32u);

  // The same path with another size or modification time is another picture.
  int others = 0;
  const auto other = [&]() -> vxk::Result<DecodedImage> {
    ++others;
    return picture(4, 9);
  };
  ASSERT_TRUE(cache.get(PictureKey::of_file("/pictures/1.png", 101, 7), other));
  ASSERT_TRUE(cache.get(PictureKey::of_file("/pictures/1.png", 100, 8), other));
  EXPECT_EQ(others, 2);

  int failures = 0;
  const auto broken = [&]() -> vxk::Result<DecodedImage> {
    ++failures;
    return vxk::fail(vxk::hresult::E_FAIL, "no decoder");
  };
  EXPECT_FALSE(cache.get(key(2), broken));
  EXPECT_FALSE(cache.get(key(2), broken));
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(cache.find(key(2)), nullptr);
}

TEST(PictureCache, TheByteLimitLetsTheLeastRecentlyUsedGoFirst) {
  // Room for three pictures of 400 bytes.
  PictureCache cache(1200);
  for (int n = 0; n < 3; ++n) cache.keep(key(n), std::make_shared<const DecodedImage>(picture(100, 1)));
  ASSERT_NE(cache.find(key(0)), nullptr);  // now the most recently used: 1 is the least
  cache.keep(key(3), std::make_shared<const DecodedImage>(picture(100, 2)));
  EXPECT_EQ(cache.find(key(1)), nullptr);
  EXPECT_NE(cache.find(key(0)), nullptr);
  EXPECT_NE(cache.find(key(2)), nullptr);
  EXPECT_NE(cache.find(key(3)), nullptr);
  EXPECT_EQ(cache.kept_bytes(), 1200u);

  // A larger one makes room for itself; kept again under its key, a picture replaces the one there.
  cache.keep(key(4), std::make_shared<const DecodedImage>(picture(200, 3)));
  EXPECT_EQ(cache.find(key(0)), nullptr);
  EXPECT_EQ(cache.find(key(2)), nullptr);
  EXPECT_EQ(cache.kept_bytes(), 1200u);
  cache.keep(key(4), std::make_shared<const DecodedImage>(picture(100, 4)));
  EXPECT_EQ(cache.kept_bytes(), 800u);
  EXPECT_EQ(cache.find(key(4))->bgra.front(), 4);

  // One larger than the whole limit is handed back but not kept, and costs the others nothing.
  auto huge = cache.get(key(5), [] { return vxk::Result<DecodedImage>(picture(400, 5)); });
  ASSERT_TRUE(huge);
  EXPECT_EQ((*huge)->width, 400u);
  EXPECT_EQ(cache.find(key(5)), nullptr);
  EXPECT_EQ(cache.kept_bytes(), 800u);

  // What went is still whole for a texture that holds it.
  const auto held = cache.find(key(3));
  for (int n = 10; n < 14; ++n) cache.keep(key(n), std::make_shared<const DecodedImage>(picture(100, 6)));
  EXPECT_EQ(cache.find(key(3)), nullptr);
  EXPECT_EQ(held->bgra, PictureBytes(400, 2));
}

TEST(PictureCache, APictureIsKeptOnlyWhileAScreenOrALoadStillWantsIt) {
  PictureCache cache(1 << 20);
  const auto kept = [&](int n) { return cache.peek(key(n)) != nullptr; };
  const auto shared = [](std::uint8_t fill) { return std::make_shared<const DecodedImage>(picture(8, fill)); };
  constexpr std::uint32_t kA = 1u << 0, kB = 1u << 1;

  // Decoded by loads: shared by the loads of one frame, gone at its end.
  ASSERT_TRUE(cache.get(key(0), [] { return vxk::Result<DecodedImage>(picture(8, 0)); }));
  EXPECT_TRUE(kept(0));
  cache.let_go_of_unwanted();
  EXPECT_FALSE(kept(0));

  // Wanted by two loads: kept until both have taken it (a look takes none).
  cache.keep(key(1), shared(1), PictureWant{0, 2}, cache.round());
  ASSERT_NE(cache.find(key(1)), nullptr);
  cache.let_go_of_unwanted();
  EXPECT_TRUE(kept(1));
  ASSERT_NE(cache.find(key(1)), nullptr);
  cache.let_go_of_unwanted();
  EXPECT_FALSE(kept(1));

  // Decoded ahead for A, for B, and for B again by A's activation: A's go once A is shown, B's stay only when
  // asked again during the change.
  cache.keep(key(2), shared(2), PictureWant{kA, 0}, cache.round());
  cache.keep(key(3), shared(3), PictureWant{kB, 0}, cache.round());
  cache.keep(key(4), shared(4), PictureWant{kA | kB, 0}, cache.round());
  cache.keep(key(5), shared(5), PictureWant{kB, 0}, cache.round());
  cache.begin_screen_change();
  ASSERT_NE(cache.find(key(2)), nullptr);
  ASSERT_NE(cache.find(key(4)), nullptr);
  EXPECT_TRUE(cache.want(key(5), PictureWant{kB, 0}));
  cache.let_go_of_unwanted();
  EXPECT_TRUE(kept(2) && kept(3) && kept(4) && kept(5)) << "wanted until A is shown";
  cache.screens_made(kA);
  EXPECT_FALSE(kept(2));
  EXPECT_FALSE(kept(3)) << "asked before the change by a screen that left, not asked again";
  EXPECT_FALSE(kept(4));
  EXPECT_TRUE(kept(5));
  cache.begin_screen_change();
  cache.screens_made(kB);
  EXPECT_FALSE(kept(5));

  // A decode ahead that ends after its screen was shown is not kept for it; one still to come is.
  const auto asked = cache.round();
  cache.begin_screen_change();
  EXPECT_FALSE(cache.want(key(6), PictureWant{kB, 0}));
  cache.screens_made(kA);
  cache.keep(key(6), shared(6), PictureWant{kA, 0}, asked);
  cache.keep(key(7), shared(7), PictureWant{kB, 0}, cache.round());
  cache.let_go_of_unwanted();
  EXPECT_FALSE(kept(6));
  EXPECT_TRUE(kept(7));
  EXPECT_EQ(cache.kept_bytes(), 32u);
}

TEST(PictureCache, ALargePictureGoesOnceTheLoadItWasKeptForHasTakenIt) {
  // Pictures of 64 bytes or more count as large here; picture(16) is, picture(8) is not.
  PictureCache cache(1 << 20, 64);
  const auto kept = [&](int n) { return cache.peek(key(n)) != nullptr; };
  const auto shared = [](std::uint32_t side, std::uint8_t fill) {
    return std::make_shared<const DecodedImage>(picture(side, fill));
  };
  constexpr std::uint32_t kA = 1u << 0, kB = 1u << 1;

  // Decoded ahead for A: the large one goes at A's first load of it, the small one stays for A's other loads.
  cache.keep(key(0), shared(16, 1), PictureWant{kA, 0}, cache.round());
  cache.keep(key(1), shared(8, 2), PictureWant{kA, 0}, cache.round());
  cache.begin_screen_change();
  const auto taken = cache.find(key(0));
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(kept(0));
  EXPECT_EQ(taken->bgra, PictureBytes(64, 1)) << "the load's share stays whole";
  ASSERT_NE(cache.find(key(1)), nullptr);
  ASSERT_NE(cache.find(key(1)), nullptr);
  EXPECT_TRUE(kept(1));
  EXPECT_EQ(cache.kept_bytes(), 32u);
  cache.screens_made(kA);
  EXPECT_FALSE(kept(1));

  // A transition's load and a screen's: the load takes its own first, the screen's load the rest.
  cache.keep(key(2), shared(16, 3), PictureWant{kB, 1}, cache.round());
  ASSERT_NE(cache.find(key(2)), nullptr);
  EXPECT_TRUE(kept(2)) << "the screen still wants it";
  ASSERT_NE(cache.find(key(2)), nullptr);
  EXPECT_FALSE(kept(2));

  // Decoded by a load, wanted by nothing: not kept at all, so a second load decodes it again.
  int decodes = 0;
  const auto decode = [&]() -> vxk::Result<DecodedImage> {
    ++decodes;
    return picture(16, 4);
  };
  ASSERT_TRUE(cache.get(key(3), decode));
  ASSERT_TRUE(cache.get(key(3), decode));
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(cache.kept_bytes(), 0u);
}

TEST(PictureCache, ThreadsAskingAtOnceEachGetTheirKeysPictureWithinTheLimit) {
  // Eight keys, room for three: pictures are decoded, shared, let go of and decoded again while others ask.
  PictureCache cache(3 * 64 * 4);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const int n = (i * 7 + t) % 8;
        auto got =
            cache.get(key(n), [n] { return vxk::Result<DecodedImage>(picture(64, static_cast<std::uint8_t>(n))); });
        if (!got || (*got)->bgra != PictureBytes(256, static_cast<std::uint8_t>(n))) ++wrong;
        if (cache.kept_bytes() > cache.limit_bytes()) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.kept_bytes(), cache.limit_bytes());
}

// Built into this test's program, as the program's pictures are.
constexpr std::uint8_t kBuiltIn[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
std::uint8_t g_writable[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(PictureCache, OnlyBytesInTheProgramsReadOnlyImageAreKnownByWhereTheyLie) {
  EXPECT_TRUE(lies_in_program_image(kBuiltIn));
  const std::vector<std::uint8_t> heap(std::begin(kBuiltIn), std::end(kBuiltIn));
  EXPECT_FALSE(lies_in_program_image(heap));
  std::uint8_t stack[8] = {};
  EXPECT_FALSE(lies_in_program_image(stack));
  EXPECT_FALSE(lies_in_program_image(g_writable)) << "writable bytes may change";
  EXPECT_FALSE(lies_in_program_image({}));
}

/// Writes a PNG of `width` × 2 pixels of `fill` to `path`.
void write_picture(const fs::path& path, std::uint32_t width, std::uint8_t fill) {
  const std::vector<std::uint8_t> bgra(std::size_t{width} * 2 * 4, fill);
  ASSERT_TRUE(write_png(path, width, 2, bgra, width * 4));
}

TEST(PictureCache, AFileReadAgainUnchangedIsNotDecodedAgainAndAChangedOneIs) {
  const fs::path path = fs::path(::testing::TempDir()) / ("cached-" + std::to_string(::getpid()) + ".png");
  write_picture(path, 6, 0xff);
  const auto first = read_picture_file(path);
  const auto again = read_picture_file(path);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ((*first)->width, 6u);

  // Written again: another size and modification time (set past the file system's clock step).
  write_picture(path, 9, 0xff);
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
  const auto changed = read_picture_file(path);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->get(), first->get());
  EXPECT_EQ((*changed)->width, 9u);

  // The same size written again: the modification time alone tells it.
  const auto before = fs::last_write_time(path);
  write_picture(path, 9, 0x80);
  fs::last_write_time(path, before + std::chrono::seconds(3));
  const auto rewritten = read_picture_file(path);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ((*rewritten)->width, 9u);
  EXPECT_NE(rewritten->get(), changed->get());
  EXPECT_NE((*rewritten)->bgra, (*changed)->bgra);

  // Gone: refused as before, not served from what was kept.
  fs::remove(path);
  EXPECT_FALSE(read_picture_file(path));
}

}  // namespace
