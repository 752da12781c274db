// Files a chart names: matched to the names on disk the way the chart's own text encoding writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/written_path.hpp"
#include "support/audio_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vxk;

// "ドラム.wav" and "曲" in Shift_JIS, as an archive made on Windows unpacks them.
const std::string kDrumSjis = "\x83h\x83\x89\x83\x80.wav";
const std::string kSongSjis = "\x8B\xC8";

TEST(WrittenPath, NamesMatchInTheTextsEncodingAndTheOtherWayRound) {
  test::TempDir dir;
  fs::create_directories(dir.path() / kSongSjis);
  dir.write(kSongSjis + "/" + kDrumSjis, {1});
  dir.write("Snare.WAV", {2});
  dir.write("UTF8ドラム.wav", {3});
  struct Case {
    const char* label;
    std::string written;
    std::string encoding;
    fs::path expected;
  };
  const Case cases[] = {
      // A Shift_JIS chart names its Shift_JIS files: the name written back in the chart's encoding.
      {"shift_jis chart, shift_jis names", "曲/ドラム.wav", "Shift_JIS", dir.path() / kSongSjis / kDrumSjis},
      // A chart saved again as UTF-8 over files still named in Shift_JIS.
      {"utf-8 chart, shift_jis names", "曲/ドラム.wav", "UTF-8", dir.path() / kSongSjis / kDrumSjis},
      // Files renamed to UTF-8 while the chart stayed Shift_JIS.
      {"shift_jis chart, utf-8 name", "UTF8ドラム.wav", "Shift_JIS", dir.path() / "UTF8ドラム.wav"},
      {"letter case", "snare.wav", "Shift_JIS", dir.path() / "Snare.WAV"},
      {"letter case across encodings", "曲/ドラム.WAV", "UTF-8", dir.path() / kSongSjis / kDrumSjis},
      {"missing stays as written", "曲/none.wav", "Shift_JIS", dir.path() / "曲/none.wav"},
      {"missing folder stays as written", "nowhere/ドラム.wav", "UTF-8", dir.path() / "nowhere/ドラム.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_written_path(dir.path(), c.written, c.encoding), c.expected) << c.label;
  }
  EXPECT_EQ(find_written_entry(dir.path(), "曲", ""), dir.path() / kSongSjis);
  EXPECT_EQ(find_written_entry(dir.path(), "none", "Shift_JIS"), std::nullopt);
}

}  // namespace
