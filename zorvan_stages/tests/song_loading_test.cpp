// The chart-loading worker without a screen: a chart file written for the test, loaded through the worker into
// a play information over SDL's dummy audio driver; and its chart changes on charts built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include <vxk/tests/support/blocking_check.hpp>
#include <vxk/tests/support/silent_flac.hpp>
#include <vxk/tests/support/outside_file_limits.hpp>
#include <zorvan_core/tests/support/db_fixture.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>
#include "stage06_loading/song_loading.hpp"

namespace zorvan_stages::stage06_loading {
namespace {

namespace fs = std::filesystem;
using zorvan_core::stored::config::MetronomeType;
using zorvan_core::stored::config::PlayMode;
using zscformat::score::Chip;
using zscformat::score::ChipKind;
using Config = zorvan_core::stored::config::Config;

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
    // As an editor sends it: a chart read from the song folder with nothing to play is not played.
    write_chart("");
    auto chart = zscformat::score::ZscfScore::from_file(folder / "chart.zscf");
    ASSERT_TRUE(chart);
    load_score_for_play(std::move(*chart), inputs);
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
  write_chart("Part=0;Lane=snare;Resolution=4;Chips=0\n");
  load_score_for_play(std::nullopt, inputs);
  const auto made = reports.take();
  EXPECT_TRUE(made.empty()) << made.front();
  EXPECT_TRUE(inputs.play_info->write()->avi_manager.write()->movies().empty());
}

// The chart file as it may stand when it is chosen, long after the list was made: gone, or replaced by a file
// that holds nothing to play. Neither is played, and the screen is told why.
TEST_F(SongLoadingTest, AFileThatCannotBeReadOrHoldsNothingToPlayOrACancelLeavesNoChart) {
  using zorvan_core::song_trees::FolderProblemKind;
  struct Case {
    std::string_view what;
    std::optional<std::string> content;
    FolderProblemKind told;
    std::string_view logged;
  };
  const Case cases[] = {
      {"missing", std::nullopt, FolderProblemKind::ChartNotLoaded, "譜面ファイルの読み込みに失敗しました。"},
      {"garbage", std::string("\x01\x02 not a chart at all\n#WAV01 x.wav\n"), FolderProblemKind::ChartNoChips,
       "演奏するチップがありません。"},
      {"no drum chip", std::string("#TITLE only music\n#WAV01 a.wav\n#00101:01\n"), FolderProblemKind::ChartNoChips,
       "演奏するチップがありません。"},
  };
  inputs.outcome = std::make_shared<vxk::RwLockEx<LoadOutcome>>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zorvan_core::test::LogCapture log;
    inputs.play_info->write()->zscf_score.reset();
    const fs::path path = folder / "chart.zvn";
    fs::remove(path);
    if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
    score->write()->score.ScorePath = path.string();
    load_score_for_play(std::nullopt, inputs);
    EXPECT_FALSE(inputs.play_info->read()->zscf_score);
    EXPECT_TRUE(log.contains(c.logged));
    const auto problems = inputs.outcome->read()->problems;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, c.told);
  }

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
  auto chart = zscformat::score::ZscfScore::from_file(folder / "chart.zscf");
  ASSERT_TRUE(chart);
  chart->viewer_play_speed = 0.0;
  load_score_for_play(std::move(*chart), inputs);
  EXPECT_DOUBLE_EQ(*inputs.play_info->read()->play_speed.read(), 0.01);
  const auto viewer_chips = loaded_chips();
  for (const auto& c : viewer_chips) EXPECT_NE(c.kind, ChipKind::Marker);
  EXPECT_TRUE(
      std::all_of(viewer_chips.begin(), viewer_chips.end(), [](const Chip& c) { return std::isfinite(c.time); }));

  // A file handed to the viewer that is no chart plays its lead-in alone, and the load says why.
  std::ofstream(folder / "noise.zscf") << "\x01\x02 not a chart\nnor = this\n";
  auto noise = zscformat::score::ZscfScore::from_file(folder / "noise.zscf");
  ASSERT_TRUE(noise);
  inputs.outcome = std::make_shared<vxk::RwLockEx<LoadOutcome>>();
  load_score_for_play(std::move(*noise), inputs);
  const auto problems = inputs.outcome->read()->problems;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, zorvan_core::song_trees::FolderProblemKind::ChartNoChips);
  EXPECT_EQ(problems[0].count, 2u);
}

// A song folder as years of collecting leave it: names in Shift_JIS (folders, charts and sounds, named by charts
// in either encoding), a chart with more chips than a chart may hold, one larger than a chart may be, a link to
// nowhere, a link back into its own folder, and a chart whose sounds the game refuses to open. Every chart that
// can be played is found and loads with every sound; the report names each of the others with its reason.
TEST_F(SongLoadingTest, AHostileSongFolderIsFoundPlayedAndReported) {
  using zorvan_core::song_trees::FolderProblemKind;
  zorvan_core::test::TempAppData app;  // the chart database and the report live here
  const auto saved = vxk::outside_file_limits();
  auto limits = saved;
  limits.chart = 2u << 20;
  limits.sound = 1u << 20;
  vxk::set_outside_file_limits(limits);
  // Shift_JIS: "ロック", "曲", "ドラム", "スネア", "シンバル".
  const std::string rock = "\x83\x8D\x83\x62\x83\x4E";
  const std::string song = "\x8B\xC8";
  const std::string drum = "\x83\x68\x83\x89\x83\x80";
  const std::string snare = "\x83\x58\x83\x6C\x83\x41";
  const std::string cymbal = "\x83\x56\x83\x93\x83\x6F\x83\x8B";
  const fs::path songs = folder / "songs";
  const auto chart = [&](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const auto wav = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    zorvan_core::test::write_wav(path, 0.1);
  };
  // A Shift_JIS chart in a Shift_JIS box, naming its Shift_JIS sound.
  const fs::path box = songs / ("ZVNFiles." + rock);
  chart(box / (song + ".bms"), "#TITLE " + song + "\n#WAV01 " + drum + ".wav\n#00111:01\n");
  wav(box / (drum + ".wav"));
  // A chart saved again as UTF-8 over a sound still named in Shift_JIS, and a Shift_JIS chart over a sound
  // renamed to UTF-8.
  chart(songs / "utf8/utf8.bms", "#TITLE UTF-8 chart\n#WAV01 スネア.wav\n#00112:01\n");
  wav(songs / "utf8" / (snare + ".wav"));
  chart(songs / "sjis/sjis.bms", "#TITLE " + cymbal + "\n#WAV01 " + cymbal + ".wav\n#00116:01\n");
  wav(songs / "sjis/シンバル.wav");
  // More chips than a chart keeps.
  std::string dense = "#TITLE Dense\n#00111:";
  for (int i = 0; i < 200'100; ++i) dense += "01";
  const auto cut = chart(songs / "dense/dense.zvn", dense + "\n");
  // Larger than a chart may be.
  const auto huge = chart(songs / "huge/huge.zvn", "#TITLE Huge\n");
  fs::resize_file(huge, 3u << 20);
  fs::create_symlink(folder / "gone", songs / "broken");
  fs::create_directory_symlink(songs, songs / "dense/loop");
  // Sounds the game will not open: a device, a pipe, a file larger than a sound may be, a folder.
  const fs::path refused = chart(songs / "refused/refused.bms",
                                 "#TITLE Refused\n#WAV01 zero.wav\n#WAV02 fifo.wav\n#WAV03 big.wav\n"
                                 "#WAV04 folder.wav\n#WAV05 fine.wav\n#00111:0102030405\n");
  fs::create_symlink("/dev/zero", songs / "refused/zero.wav");
  ASSERT_EQ(::mkfifo((songs / "refused/fifo.wav").c_str(), 0600), 0);
  std::ofstream(songs / "refused/big.wav").close();
  fs::resize_file(songs / "refused/big.wav", 2u << 20);
  fs::create_directory(songs / "refused/folder.wav");
  wav(songs / "refused/fine.wav");

  auto config = Config::default_();
  config.SongPath = {vxk::text_of_fs_path(songs)};
  zorvan_core::songs_info::RebuildContext rebuild;
  rebuild.config = std::make_shared<vxk::RwLockEx<Config>>(std::move(config));
  rebuild.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
  rebuild.songs_info =
      std::make_shared<vxk::RwLockEx<zorvan_core::songs_info::SongsInfo>>(zorvan_core::songs_info::SongsInfo::new_());
  rebuild.background_update = std::make_shared<vxk::RwLockEx<zorvan_core::songs_info::BackgroundUpdate>>(
      zorvan_core::songs_info::BackgroundUpdate::new_({}, {}));
  rebuild.folder_report = std::make_shared<vxk::RwLockEx<zorvan_core::song_trees::FolderReportState>>();
  ASSERT_TRUE(zorvan_core::songs_info::SongsInfo::rebuild(rebuild));

  // Every chart is listed but the huge one (it cannot be read: the report says why), each loaded as song
  // selection would hand it over.
  std::map<std::string, std::pair<std::size_t, std::size_t>> sounds;  // shown file name: loaded, named
  std::vector<zorvan_core::song_and_score::SharedScore> charts;
  for (const auto& [key, weak] : rebuild.songs_info->read()->scores) charts.push_back(weak.lock());
  inputs.folder_report = rebuild.folder_report;
  for (const auto& listed : charts) {
    inputs.play_info->write()->zscf_score.reset();
    inputs.play_info->write()->current_score = zorvan_core::song_and_score::WeakScore(listed);
    load_score_for_play(std::nullopt, inputs);
    const auto info = inputs.play_info->read();
    const std::string name = vxk::shown_path_text(fs::path(listed->read()->score.ScorePath).filename().string());
    if (!info->zscf_score) continue;
    sounds[name] = {info->wav_manager.read()->sounds().size(), info->zscf_score->read()->wav_list.size()};
  }
  EXPECT_EQ(charts.size(), 5u);
  using Count = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(sounds, (std::map<std::string, Count>{{"曲.bms", {1, 1}},
                                                  {"utf8.bms", {1, 1}},
                                                  {"sjis.bms", {1, 1}},
                                                  {"dense.zvn", {0, 0}},
                                                  {"refused.bms", {1, 5}}}));

  std::map<FolderProblemKind, std::string> told;
  for (const auto& p : rebuild.folder_report->read()->report.problems) told[p.kind] = vxk::shown_path_text(p.path);
  EXPECT_EQ(told, (std::map<FolderProblemKind, std::string>{
                      {FolderProblemKind::BrokenLink, (songs / "broken").string()},
                      {FolderProblemKind::LinkLoop, (songs / "dense/loop").string()},
                      {FolderProblemKind::ChartUnreadable, huge.string()},
                      {FolderProblemKind::ChartCut, cut.string()},
                      {FolderProblemKind::SoundsMissing, refused.string()},
                      {FolderProblemKind::SoundsTooLong, refused.string()},
                  }));
  const zorvan_resources::MessageCatalog catalog;
  for (const auto& p : rebuild.folder_report->read()->report.problems) {
    const auto sentence = zorvan_core::song_trees::FolderReport::describe(p, catalog, "en-US");
    std::cout << sentence << "\n";
    if (p.kind == FolderProblemKind::SoundsMissing) {
      EXPECT_EQ(sentence.substr(sentence.find('\n') + 1),
                "3 of this chart's sounds could not be loaded; it plays without them: zero.wav, fifo.wav, folder.wav");
    }
    if (p.kind == FolderProblemKind::SoundsTooLong) {
      EXPECT_EQ(sentence.substr(sentence.find('\n') + 1),
                "1 of this chart's sounds are longer than a chart's sound may be (10 minutes, or a file of 1 MiB); it "
                "plays without them: big.wav");
    }
  }
  vxk::set_outside_file_limits(saved);
}

/// The process's resident memory in MB.
std::uint64_t resident_mb() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) >> 20;
}

// Three hours of sound in a 1.5-MB file (4 GB decoded), as the chart's music and as one of its drum sounds:
// the music is streamed, holding a few seconds decoded; the drum sound, longer than a sound held in memory may
// be, is refused before it is decoded, and the screen and the report say so in words. Memory stays bounded
// while the music waits to be played.
TEST_F(SongLoadingTest, AThreeHourSoundIsStreamedAsMusicAndRefusedAsADrumSound) {
  using zorvan_core::song_trees::FolderProblemKind;
  const auto flac = vxk::test::silent_flac(3 * 3600.0, 2, 48000);
  std::ofstream(folder / "long.flac", std::ios::binary)
      .write(reinterpret_cast<const char*>(flac.data()), static_cast<std::streamsize>(flac.size()));
  zorvan_core::test::write_wav(folder / "hit.wav", 0.2);
  const fs::path path = folder / "long.zvn";
  std::ofstream(path) << "#TITLE Long\n#WAV01 long.flac\n#WAV02 long.flac\n#WAV03 hit.wav\n#00101:01\n#00112:0203\n";
  score->write()->score.ScorePath = path.string();
  inputs.outcome = std::make_shared<vxk::RwLockEx<LoadOutcome>>();
  const std::uint64_t before = resident_mb();
  load_score_for_play(std::nullopt, inputs);
  ASSERT_TRUE(inputs.play_info->read()->zscf_score);
  std::vector<std::uint32_t> loaded;
  for (const auto& [id, sound] : inputs.play_info->read()->wav_manager.read()->sounds()) loaded.push_back(id);
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (std::vector<std::uint32_t>{1, 3}));
  const auto problems = inputs.outcome->read()->problems;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, FolderProblemKind::SoundsTooLong);
  EXPECT_EQ(problems[0].detail, "long.flac");
  const zorvan_resources::MessageCatalog catalog;
  for (const auto language : {"en-US", "ja-JP"}) {
    const auto sentence = zorvan_core::song_trees::FolderReport::describe(problems[0], catalog, language);
    EXPECT_NE(sentence.find("10"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find('%'), std::string::npos) << sentence;
  }
  // The music's reader has had time to decode far more than it may hold.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(resident_mb(), before + 100);
}

// The chart's sounds together keep to the memory a chart's sounds may take: those beyond it are not loaded,
// and the screen and the report say how many and why.
TEST_F(SongLoadingTest, SoundsBeyondTheChartsMemoryAreLeftOutAndTold) {
  using zorvan_core::song_trees::FolderProblemKind;
  const vxk::test::OutsideFileLimitsScope limits([](vxk::OutsideFileLimits& l) { l.chart_sounds_memory = 1u << 20; });
  const fs::path chart = zorvan_core::test::write_sound_chart(folder / "many", 12);
  score->write()->score.ScorePath = chart.string();
  inputs.outcome = std::make_shared<vxk::RwLockEx<LoadOutcome>>();
  load_score_for_play(std::nullopt, inputs);
  ASSERT_TRUE(inputs.play_info->read()->zscf_score);
  const std::size_t loaded = inputs.play_info->read()->wav_manager.read()->sounds().size();
  const auto problems = inputs.outcome->read()->problems;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, FolderProblemKind::SoundsOverBudget);
  EXPECT_EQ(loaded + problems[0].count, 12u);
  EXPECT_GT(loaded, 0u);
  EXPECT_GT(problems[0].count, 0u);
  const zorvan_resources::MessageCatalog catalog;
  const auto sentence = zorvan_core::song_trees::FolderReport::describe(problems[0], catalog, "en-US");
  EXPECT_NE(sentence.find("the 1 MiB of memory a chart's sounds may take"), std::string::npos) << sentence;
}

TEST(ChartChanges, DoubledHiHatFootChipsGoOnlyWithinAMillisecond) {
  zscformat::score::ZscfScore score;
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
