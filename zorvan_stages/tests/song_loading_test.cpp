// The chart-loading worker without a screen: a chart file written for the test, loaded through the worker into
// a play information over SDL's dummy audio driver; and its chart changes on charts built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <vxk/sync/lock_layer.hpp>
#include <zorvan_resources/assets.hpp>

#include "../../vxk/tests/support/blocking_check.hpp"
#include "../../zorvan_core/tests/support/log_capture.hpp"
#include "stage06_loading/song_loading.hpp"

namespace zorvan_stages::stage06_loading {
namespace {

namespace fs = std::filesystem;
using zorvan_core::stored::config::MetronomeType;
using zorvan_core::stored::config::PlayMode;
using zscformat::score::v007::Chip;
using zscformat::score::v007::ChipKind;
using Config = zorvan_core::stored::config::v018::Config;

std::shared_ptr<vxk::audio::AudioSystem> shared_audio() {
  static std::shared_ptr<vxk::audio::AudioSystem> audio = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto created = vxk::audio::AudioSystem::create();
    return created ? *created : nullptr;
  }();
  return audio;
}

class SongLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("song-loading-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    audio = shared_audio();
    ASSERT_TRUE(audio);
    inputs.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::play_info::PlayInfo>>(audio);
    inputs.config = std::make_shared<vxk::RwLockEx<Config>>(Config::default_());
    inputs.wav_cache = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::WavCache>>();
    inputs.audio_system = audio;
    inputs.command_line_options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
    inputs.cancel_event = std::make_shared<vxk::ManualResetEvent>(false);
    score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
    inputs.play_info->write()->current_score = zorvan_core::song_and_score::WeakScore(score);
  }
  void TearDown() override { fs::remove_all(folder); }

  /// A ZSCF chart file with `body` lines and makes it the current score's chart.
  void write_chart(const std::string& body) {
    const fs::path path = folder / "chart.zscf";
    std::ofstream(path) << "Title=Test\nLevel=3.5\n" << body;
    score->write()->score.ScorePath = path.string();
  }

  std::vector<Chip> loaded_chips() const {
    const auto info = inputs.play_info->read();
    if (!info->zscf_score) return {};
    return info->zscf_score->read()->chips;
  }
  double length() const {
    const auto d = *inputs.play_info->read()->score_length.read();
    return static_cast<double>(d.secs) + d.nanos * 1e-9;
  }

  fs::path folder;
  std::shared_ptr<vxk::audio::AudioSystem> audio;
  SongLoadingInputs inputs;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score;
};

TEST_F(SongLoadingTest, AChartWithoutChipsKeepsTheLeadInAndItsLengthFollowsThePlaySpeed) {
  for (const double speed : {1.0, 2.0, 0.5}) {
    SCOPED_TRACE(speed);
    inputs.config->write()->PlaySpeed = speed;
    inputs.play_info->write()->zscf_score.reset();
    write_chart("");
    load_score_for_play(std::nullopt, inputs);
    const auto chips = loaded_chips();
    // The empty chart's own bar 0 lines, and the lead-in's five chips in bar −1.
    const auto lead_in = std::count_if(chips.begin(), chips.end(), [](const Chip& c) { return c.bar == -1; });
    EXPECT_EQ(lead_in, 5);
    const auto bar0 = std::find_if(chips.begin(), chips.end(),
                                   [](const Chip& c) { return c.bar == 0 && c.kind == ChipKind::BarStart; });
    ASSERT_NE(bar0, chips.end());
    EXPECT_DOUBLE_EQ(bar0->time, 2.0 / speed);
    EXPECT_DOUBLE_EQ(length(), chips.back().time);
    EXPECT_EQ(*inputs.play_info->read()->first_chip_index.read(), -1);
    EXPECT_DOUBLE_EQ(*inputs.play_info->read()->level.read(), 3.5);
  }
}

// A chart loaded while the last chart's movie is still paused (a viewer's reload) lets go of that movie, whose
// decode thread is waited for, with no lock held.
TEST_F(SongLoadingTest, TheLastChartsMoviesAreLetGoWithNoLockHeld) {
  if (!vxk::sync::blocking_check_enabled()) GTEST_SKIP() << "optimised build: nothing is checked";
  vxk::test::BlockingCheckReports reports;
  const fs::path movie = folder / "last.mp4";
  {
    const auto bytes = zorvan_resources::asset_bytes("common/stage_movie.mp4");
    std::ofstream out(movie, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  {
    auto manager = zorvan_core::song_and_score::AviManager::new_();
    manager.load_score_movies(1, vxk::MaskablePath(movie.string()), 1.0);
    auto info = inputs.play_info->write();
    auto avi = info->avi_manager.write();
    *avi = std::move(manager);
    avi->movies().at(1).play(vxk::Duration{});
    avi->pause_all();
  }
  static_cast<void>(reports.take());
  write_chart("");
  load_score_for_play(std::nullopt, inputs);
  const auto made = reports.take();
  EXPECT_TRUE(made.empty()) << made.front();
  EXPECT_TRUE(inputs.play_info->write()->avi_manager.write()->movies().empty());
}

TEST_F(SongLoadingTest, AFileThatCannotBeReadOrACancelLeavesNoChart) {
  zorvan_core::test::LogCapture log;
  score->write()->score.ScorePath = (folder / "missing.zscf").string();
  load_score_for_play(std::nullopt, inputs);
  EXPECT_FALSE(inputs.play_info->read()->zscf_score);
  EXPECT_TRUE(log.contains("譜面ファイルの読み込みに失敗しました。"));

  write_chart("Part=0;Lane=snare;Resolution=4;Chips=0,2\n");
  inputs.cancel_event->set();
  load_score_for_play(std::nullopt, inputs);
  EXPECT_FALSE(inputs.play_info->read()->zscf_score);
}

TEST_F(SongLoadingTest, ALoopEndBeyondTheLastBarIsCutInTheCopyOnly) {
  write_chart("Part=0;Lane=snare;Resolution=4;Chips=0\nPart=2;Lane=snare;Resolution=4;Chips=0\n");
  score->write()->loop_section = {1, 50, false};
  load_score_for_play(std::nullopt, inputs);
  const auto chips = loaded_chips();
  std::vector<std::pair<std::int32_t, std::int32_t>> markers;
  for (const auto& c : chips) {
    if (c.kind == ChipKind::Marker) markers.emplace_back(c.bar, c.wav_id);
  }
  // The chart's last bar is 3 (bar lines run one past the last chip): the end becomes 2, the markers go to 3.
  EXPECT_EQ(markers, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}, {3, 2}, {3, 3}}));
  EXPECT_EQ(score->read()->loop_section.end, 50);
  // The notes of the bar before the loop start are gone, bar lines stay.
  EXPECT_FALSE(
      std::any_of(chips.begin(), chips.end(), [](const Chip& c) { return c.bar == 0 && c.kind == ChipKind::Snare; }));
  EXPECT_TRUE(
      std::any_of(chips.begin(), chips.end(), [](const Chip& c) { return c.bar == 2 && c.kind == ChipKind::Snare; }));
}

TEST_F(SongLoadingTest, TheMetronomeAndTheViewerSpeedFollowTheirRules) {
  inputs.config->write()->Metronome = MetronomeType::Eighth;
  write_chart("Part=0s0.75;Lane=snare;Resolution=4;Chips=0\nPart=1;Lane=snare;Resolution=4;Chips=0\n");
  load_score_for_play(std::nullopt, inputs);
  std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::int32_t>> clicks;
  for (const auto& c : loaded_chips()) {
    if (c.kind == ChipKind::Marker && c.bar == 0) clicks.emplace_back(c.bar, c.position, c.resolution, c.wav_id);
  }
  std::sort(clicks.begin(), clicks.end(), [](const auto& a, const auto& b) {
    return std::get<1>(a) != std::get<1>(b) ? std::get<1>(a) < std::get<1>(b) : std::get<3>(a) < std::get<3>(b);
  });
  using T = std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::int32_t>;
  EXPECT_EQ(
      clicks,
      (std::vector<T>{{0, 0, 75, 4}, {0, 12, 75, 6}, {0, 25, 75, 5}, {0, 37, 75, 6}, {0, 50, 75, 5}, {0, 62, 75, 6}}));
  const auto chips = loaded_chips();
  const auto last = chips.back().bar;
  for (const auto& c : chips) {
    if (c.kind == ChipKind::Marker) {
      EXPECT_LT(c.bar, last);
    }
  }

  // A viewer load: no clicks, and a chart speed of zero is held to the smallest play speed.
  auto options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
  options->再生開始 = true;
  inputs.command_line_options = options;
  auto chart = zscformat::score::v007::ZscfScore::from_file(folder / "chart.zscf");
  ASSERT_TRUE(chart);
  chart->viewer_play_speed = 0.0;
  load_score_for_play(std::move(*chart), inputs);
  EXPECT_DOUBLE_EQ(*inputs.play_info->read()->play_speed.read(), 0.01);
  const auto viewer_chips = loaded_chips();
  for (const auto& c : viewer_chips) EXPECT_NE(c.kind, ChipKind::Marker);
  EXPECT_TRUE(
      std::all_of(viewer_chips.begin(), viewer_chips.end(), [](const Chip& c) { return std::isfinite(c.time); }));
}

TEST(ChartChanges, DoubledHiHatFootChipsGoOnlyWithinAMillisecond) {
  zscformat::score::v007::ZscfScore score;
  auto add = [&](ChipKind kind, double time) {
    Chip c;
    c.kind = kind;
    c.time = time;
    score.chips.push_back(c);
    return c.id;
  };
  add(ChipKind::HiHat_Close, 1.0);
  const auto near = add(ChipKind::HiHat_Foot, 1.0005);
  const auto far = add(ChipKind::HiHat_Foot, 2.0);
  add(ChipKind::HiHat_Open, 2.002);
  const auto pair_a = add(ChipKind::HiHat_Foot, 3.0);
  const auto pair_b = add(ChipKind::HiHat_Foot, 3.0);
  const auto snare_near = add(ChipKind::HiHat_Foot, 4.0);
  add(ChipKind::Snare, 4.0);
  remove_doubled_hihat_foot_chips(score);
  std::vector<std::uint64_t> ids;
  for (const auto& c : score.chips) ids.push_back(c.id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), near), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), far), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), pair_a) + std::count(ids.begin(), ids.end(), pair_b), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), snare_near), 1);
  EXPECT_EQ(score.chips.size(), 5u);
}

}  // namespace
}  // namespace zorvan_stages::stage06_loading
