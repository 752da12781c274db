// Files named from outside: only regular files are opened (a FIFO never blocks the reader, a device is never
// read), each kind's cap holds (also for a sparse file that claims gigabytes), every refusal is logged with
// the file's name, and over-long text and repeated failures stay bounded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/log_rate.hpp"
#include "core/outside_file.hpp"
#include "core/platform.hpp"
#include "graphics/texture2d.hpp"
#include "support/log_capture.hpp"

namespace vxk {
namespace {

namespace fs = std::filesystem;

class OutsideFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("zorvan-outside-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    saved_ = outside_file_limits();
  }
  void TearDown() override {
    set_outside_file_limits(saved_);
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
  OutsideFileLimits saved_;
};

TEST_F(OutsideFileTest, OnlyRegularFilesWithinTheirKindsCapAreRead) {
  OutsideFileLimits limits;
  limits.definition = 16;
  set_outside_file_limits(limits);
  const auto fifo = dir_ / "fifo.def";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto sparse = dir_ / "sparse.zvn";
  { std::ofstream(sparse, std::ios::binary); }
  fs::resize_file(sparse, 3ull << 30);  // three gigabytes that take no room
  struct Case {
    std::string name;
    fs::path path;
    OutsideFileKind kind;
    std::optional<std::string> read;  // none: refused
    std::string logged;
    /// Whether the file states its size: the check before a read sees only that.
    bool states_size = true;
  };
  const Case cases[] = {
      {"small enough", file("ok.def", "#TITLE x"), OutsideFileKind::Definition, "#TITLE x", ""},
      {"exactly the cap", file("cap.def", std::string(16, 'a')), OutsideFileKind::Definition, std::string(16, 'a'), ""},
      {"one byte over", file("over.def", std::string(17, 'a')), OutsideFileKind::Definition, std::nullopt,
       "ファイルが大きすぎます。(17 bytes, 上限 16 bytes)"},
      // The warning says what stands there.
      {"a FIFO", fifo, OutsideFileKind::Definition, std::nullopt, "FIFOです。通常のファイルではありません。"},
      {"a device", "/dev/zero", OutsideFileKind::Picture, std::nullopt,
       "キャラクタデバイスです。通常のファイルではありません。"},
      {"a folder", dir_, OutsideFileKind::Chart, std::nullopt, "フォルダです。通常のファイルではありません。"},
      {"a sparse giant", sparse, OutsideFileKind::Chart, std::nullopt, "ファイルが大きすぎます。"},
      {"missing", dir_ / "missing.zvn", OutsideFileKind::Chart, std::nullopt, ""},
      // Files that state no size (or grew since it was read) are read on to their end, still capped.
      {"a file that states no size", "/proc/sys/kernel/ostype", OutsideFileKind::Definition, "Linux\n", ""},
      {"one that states none and goes past the cap", "/proc/self/status", OutsideFileKind::Definition, std::nullopt,
       "ファイルが大きすぎます。(17 bytes, 上限 16 bytes)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    const auto read = read_outside_file(c.path, c.kind);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "never waits on the file";
    const auto checked = check_outside_file(c.path, c.kind);
    EXPECT_EQ(read.has_value(), c.read.has_value());
    EXPECT_EQ(checked.has_value(), c.read.has_value() || !c.states_size);
    if (c.read && read) {
      EXPECT_EQ(*read, *c.read);
    }
    const auto bytes = read_outside_file_bytes(c.path, c.kind);
    EXPECT_EQ(bytes.has_value(), c.read.has_value());
    if (c.read && bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.read);
    }
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.contains(c.logged));
      EXPECT_TRUE(log.contains(c.path.string())) << "the warning names the file";
    }
    if (c.name == "missing") {
      EXPECT_EQ(read.error().code(), hresult::E_FILE_NOT_FOUND);
    }
  }
  // The head of a file is read whatever its cap; a FIFO's is not waited for.
  const auto head = read_outside_file_head(file("long.def", std::string(100, 'b')), OutsideFileKind::Definition, 8);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, std::string(8, 'b'));
  EXPECT_FALSE(read_outside_file_head(fifo, OutsideFileKind::Definition, 8));
}

TEST(TextLimits, Utf8IsCheckedStrictlyAndCutAtCharacters) {
  for (const std::string bad : {"\xF6\x89\x90\x92", "\xED\xA0\x80", "\xC0\xAF", "\xE3\x81", "a\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_TRUE(is_valid_utf8("譜面 \xF0\x9F\xA5\x81 ok"));
  const std::string text = "あいう";  // three bytes each
  EXPECT_EQ(utf8_prefix(text, 9), text);
  EXPECT_EQ(utf8_prefix(text, 8), "あい");
  EXPECT_EQ(utf8_prefix(text, 2), "");
}

TEST(LogRate, OnePlaceIsLetThroughOnceASecond) {
  const auto here = std::source_location::current();
  const auto there = std::source_location::current();
  EXPECT_TRUE(log::once_per_second(here));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(log::once_per_second(here));
  EXPECT_TRUE(log::once_per_second(there));
}

/// The first bytes of a PNG file of the given size: what a decoder reads to learn the size.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, then a CRC nobody checks here
  return b;
}

TEST(OutsidePictures, SidesAndPixelsAreBoundedBeforeDecoding) {
  struct Case {
    std::uint32_t width, height;
    bool fits;
  };
  for (const auto& c : {Case{1920, 1080, true}, Case{8192, 4096, true}, Case{8193, 16, false}, Case{16, 9000, false},
                        Case{8000, 8000, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(graphics::check_outside_picture_size(png_header(c.width, c.height)).has_value(), c.fits);
  }
  EXPECT_FALSE(graphics::check_outside_picture_size(std::vector<std::uint8_t>{'n', 'o', 't'}));
}

}  // namespace
}  // namespace vxk
