// Chart file dispatch by extension, the ZSCF-over-ZVN marker and remapping, and chart text decoding of
// files in every encoding the charts come in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "score/loaders.hpp"
#include "support/log_lines.hpp"
#include "utils.hpp"

namespace {

using namespace zscformat::score;
using zscformat::test::LogLines;
namespace fs = std::filesystem;

// Runs small charts through the dispatch by extension, the marker check, the ZSCF-over-ZVN loader
// and the text decoder, and compares the chips, texts and log lines that come out. The fixture's
// tests write each chart as raw bytes into a directory of their own, which goes away with the
// test; the ChartText tests need no such directory and take byte strings or the stored sample
// files. Where messages are expected, LogLines is constructed before the call that logs them and
// read after it.
class ChartFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test name and process id together keep two tests, or two runs at the same time, from sharing
    // a directory that one of them deletes in TearDown.
    dir_ = fs::temp_directory_path() /
           ("zscformat-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, std::string_view bytes) {
    fs::path path = dir_ / name;
    // Binary mode keeps CR LF pairs and byte order marks as given. The stream is a temporary,
    // closed at the end of this statement, so the file is complete before a loader opens it; a
    // second write under the same name replaces the first.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// Leaves out the bar lines, beat lines and tempo that a loader adds by itself, so that a chart
// with one object gives exactly one chip to compare. The order of the score is kept.
std::vector<Chip> drum_chips(const ZscfScore& s) {
  std::vector<Chip> out;
  for (const auto& c : s.chips) {
    if (is_drum_kind(c.kind)) out.push_back(c);
  }
  return out;
}

TEST_F(ChartFiles, DispatchByExtension) {
  struct Case {
    const char* name;
    const char* text;
    const char* kind_message;
    ChipKind first_drum;
  };
  // Case does not matter, and the last extension alone decides: e.zvn.bak counts as "other",
  // though its channel 12 still reads as a ZVN snare. The last row has a .zvn name, but its first
  // line turns it into ZSCF over ZVN, where object 3G means a closed rim instead of a plain snare.
  const Case cases[] = {
      {"a.zvn", "#00112: 01", "譜面種別: ZVN", ChipKind::Snare},
      {"b.ZVN", "#00112: 01", "譜面種別: ZVN", ChipKind::Snare},
      {"c.zscf", "Lane=bass;Chips=0", "譜面種別: ZSCF", ChipKind::Bass},
      {"d.Zscf", "Lane=bass;Chips=0", "譜面種別: ZSCF", ChipKind::Bass},
      {"e.zvn.bak", "#00112: 01", "譜面種別: その他", ChipKind::Snare},
      {"f.gda", "#001SD: 01", "譜面種別: その他", ChipKind::Snare},
      {"g.G2D", "#001BD: 01", "譜面種別: その他", ChipKind::Bass},
      {"h.bms", "#00116: 01", "譜面種別: その他", ChipKind::RightCrash},
      {"i.bme", "#00113: 01", "譜面種別: その他", ChipKind::Bass},
      {"noext", "#00111: 01", "譜面種別: その他", ChipKind::HiHat_Close},
      {"j.zvn", "#ZSCF OVER ZVN\n#00112: 3G", "譜面種別: ZSCFoverZVN", ChipKind::Snare_ClosedRim},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines log;
    auto path = write(c.name, c.text);
    auto score = ZscfScore::from_file(path);
    ASSERT_TRUE(score) << score.error().to_string();
    EXPECT_EQ(score->score_path, path);
    auto drums = drum_chips(*score);
    ASSERT_EQ(drums.size(), 1u);
    EXPECT_EQ(drums[0].kind, c.first_drum);
    EXPECT_GE(drums[0].time, 0.0);
    // The whole debug list is compared, so a second debug line from any step of the load would
    // fail here too.
    EXPECT_EQ(log.at(vxk::log::Level::debug), std::vector<std::string>{c.kind_message});
  }
  auto missing = ZscfScore::from_file(dir_ / "missing.zscf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), vxk::hresult::E_FILE_NOT_FOUND);
}

TEST_F(ChartFiles, RecognisesTheMarkerOnTheFirstLineOnly) {
  struct Case {
    const char* text;
    bool marked;
  };
  // The marker has to follow the leading # or ; of line one, with spaces between allowed, case
  // ignored and any text after it. A byte order mark before it is skipped, but an empty first line
  // already rules the marker out, as does another command before it.
  const Case cases[] = {
      {"#ZSCF OVER ZVN\n", true},
      {"#zscf over zvn", true},
      {"; zscf over zvn, made by hand\n#TITLE x", true},
      {"#TITLE x ; zscf over zvn", false},
      {"\xEF\xBB\xBF#  Zscf Over Zvn 2\r\n", true},
      {"zscf over zvn\n", false},
      {"#TITLE x\n#zscf over zvn\n", false},
      {"\n#zscf over zvn\n", false},
      {"#", false},
      {"#zscf over", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_zscf_over_zvn(write("m.zvn", c.text)), c.marked) << c.text;
  }
  LogLines log;
  // A file that can't be read counts as unmarked: the caller gets false, and the reason shows up
  // in the log alone.
  EXPECT_FALSE(is_zscf_over_zvn(dir_ / "missing.zvn"));
  EXPECT_EQ(log.errors(), std::vector<std::string>{"stat: No such file or directory"});
  // Only the head of the file is looked at: the marker beyond the first 128 bytes does not count.
  EXPECT_FALSE(is_zscf_over_zvn(write("long.zvn", "#" + std::string(130, ' ') + "zscf over zvn")));
}

TEST_F(ChartFiles, RemapsObjectCodesToZscfKinds) {
  struct Case {
    const char* line;
    ChipKind kind;
    std::int32_t volume;
  };
  // The second base-36 digit picks a group of eight, and its place in the group gives the volume.
  // For 7A, A is 10, the third place of the group 8 to 15: a rim at volume 3. For 3V, V is 31, the
  // last of 24 to 31: a ghost note at volume 8. Codes past the known groups, such as B8 or 3W,
  // fall back to the channel's plain kind at volume 8.
  const Case cases[] = {
      {"#0011A: B0", ChipKind::Splash, 1},
      {"#0011A: B7", ChipKind::Splash, 8},
      {"#0011A: B8", ChipKind::LeftCrash, 8},
      {"#00119: 98", ChipKind::Ride_Cup, 1},
      {"#00118: 2G", ChipKind::HiHat_HalfOpen, 1},
      {"#00118: 2N", ChipKind::HiHat_HalfOpen, 8},
      {"#00112: 38", ChipKind::Snare_OpenRim, 1},
      {"#00112: 3G", ChipKind::Snare_ClosedRim, 1},
      {"#00112: 3N", ChipKind::Snare_ClosedRim, 8},
      {"#00112: 3V", ChipKind::Snare_Ghost, 8},
      {"#00112: 3W", ChipKind::Snare, 8},
      {"#00114: 5F", ChipKind::Tom1_Rim, 8},
      {"#00115: 68", ChipKind::Tom2_Rim, 1},
      {"#00117: 7A", ChipKind::Tom3_Rim, 3},
      {"#00116: A0", ChipKind::China, 1},
      {"#00161: 18", ChipKind::LeftCymbal_Mute, 1},
      {"#00162: 8F", ChipKind::RightCymbal_Mute, 8},
      {"#00163: 18", ChipKind::SE3, 8},
  };
  LogLines log;  // the marker line itself is reported as a too short command
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto score = score_zscf_over_zvn_loader::load_from_file(write("r.zvn", std::string("#zscf over zvn\n") + c.line));
    ASSERT_TRUE(score);
    std::vector<Chip> bar1;
    for (const auto& chip : score->chips) {
      // Objects from chart lines lie on a grid of 384 per bar, while generated bar lines and beat
      // lines have other resolutions here; this leaves the one remapped chip.
      if (chip.bar == 1 && chip.resolution == 384) bar1.push_back(chip);
    }
    ASSERT_EQ(bar1.size(), 1u);
    EXPECT_EQ(bar1[0].kind, c.kind);
    EXPECT_EQ(bar1[0].volume, c.volume);
  }
}

TEST(ChartText, DecodingRules) {
  struct Case {
    std::string bytes;
    std::string text;
    std::string encoding;
  };
  // A lone CR and a CR LF pair each become one newline, so \r\r\n gives two. Byte order marks are
  // dropped from the text, even when nothing follows. The UTF-16BE row passes its length of 10
  // because its zero bytes would otherwise end the string early.
  const Case cases[] = {
      {"a\r\r\nb", "a\n\nb", "UTF-8"},
      {"\xFF\xFE", "", "UTF-16LE"},
      {"\xEF\xBB\xBF#TITLE \xE6\x9B\xB2", "#TITLE \xE6\x9B\xB2", "UTF-8"},
      {std::string("\xFE\xFF\x00#\x00\r\x00\n\x00x", 10), "#\nx", "UTF-16BE"},
      {"#TITLE \x83\x65\x83\x58\x83\x67\x8B\xC8\r\n", "#TITLE テスト曲\n", "Shift_JIS"},
      {"\xEF\xBB\xBF", "", "UTF-8"},
  };
  for (const auto& c : cases) {
    auto decoded = zscformat::decode_chart_text(c.bytes);
    EXPECT_EQ(decoded.text, c.text) << c.bytes;
    EXPECT_EQ(decoded.encoding, c.encoding) << c.bytes;
  }
}

TEST(ChartText, EveryEncodingLoadsAlike) {
  const fs::path dir = fs::path(ZORVAN_TEST_DATA) / "encoding";
  for (const char* name : {"sjis.zvn", "eucjp.zvn", "utf8.zvn", "utf8-bom.zvn", "utf16le-bom.zvn", "utf16be-bom.zvn",
                           "cr.zvn", "sjis.zscf", "utf16le-bom.zscf", "cr.zscf"}) {
    SCOPED_TRACE(name);
    LogLines log;
    auto score = ZscfScore::from_file(dir / name);
    ASSERT_TRUE(score);
    EXPECT_EQ(score->title, "テスト曲");
    EXPECT_EQ(score->artist, "作者（ドラム）");
    std::vector<double> snares;
    for (const auto& c : score->chips) {
      if (c.kind == ChipKind::Snare) snares.push_back(c.time);
    }
    // ZVN: bar 1 at 0 and 1/2; ZSCF: bar 0 at 0 and 2/4.
    bool zvn = fs::path(name).extension() == ".zvn";
    // Without a tempo of its own a bar lasts 2.0 s (four beats at 120 BPM), so the half bar
    // between the two snares is 1.0 s in both formats, and the ZVN files start one bar later.
    EXPECT_EQ(snares, zvn ? (std::vector<double>{2.0, 3.0}) : (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(log.errors().empty());
  }
}

}  // namespace
