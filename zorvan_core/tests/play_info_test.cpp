/*
 * Checks the state kept for one chip and the shared record of a play, from a fresh record through
 * the tables built out of a chart to reset and dispose. Each PlayInfo test builds its own record
 * on the fixture's audio_. Many of the record's parts sit behind their own lock: a test writes
 * through write(), lets that temporary guard go at the end of the statement, and then calls a
 * method that works on the same parts. The tables are keyed by chip id or bar number, so expected
 * values are looked up through the ids of the chips passed in.
 */
#include "play_info.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_resources/src/assets.hpp>

#include <vxk/tests/support/blocking_check.hpp>
#include <vxk/tests/support/temp_folder.hpp>
#include "support/sound_output.hpp"

namespace {

using namespace zorvan_core::play_info;
using zorvan_core::song_and_score::AviManager;
using zorvan_core::stored::config::AutoPlay種別;
using zorvan_core::test::SoundOutputTest;
using zscformat::score::ChipKind;

// The id stays as construction left it. It is the key of the states, times and segments below, so
// a lookup needs the id of the stored chip; a second chip with equal values would not be found.
Chip chip_at(ChipKind kind, double time, std::int32_t bar = 0) {
  Chip c;
  c.kind = kind;
  c.time = time;
  c.bar = bar;
  return c;
}

TEST(ChipPlayState, PlacementDecidesTheCymbalLane) {
  Config config = Config::default_();
  // The two crash lanes get opposite settings, so the display value after the pass tells which of
  // them the ride was given to.
  config.AutoPlay[AutoPlay種別::LeftCrash] = true;
  config.AutoPlay[AutoPlay種別::RightCrash] = false;
  const auto ride = static_cast<std::int32_t>(ChipKind::Ride);
  struct Case {
    bool ride_left;
    std::uint8_t display_after;
  };
  // Left: the LeftCrash lane, automatic, whose reaction hides the chip; right: played by hand, still shown.
  for (const auto& c : {Case{true, 0}, Case{false, 1}}) {
    config.RideLeft = c.ride_left;
    auto state = ChipPlayState::new_(config, ride);
    EXPECT_EQ(state.display, 1);
    state.mark_passed(config);
    EXPECT_EQ(state.display, c.display_after) << c.ride_left;
    // Both flags are set whichever lane the chip is on; the lane changes the display alone.
    EXPECT_TRUE(state.judged && state.played);
  }
}

TEST(ChipPlayState, MarkPassedFollowsTheLaneAndResetRestores) {
  Config config = Config::default_();
  const auto snare = static_cast<std::int32_t>(ChipKind::Snare);
  for (const bool automatic : {true, false}) {
    config.AutoPlay[AutoPlay種別::Snare] = automatic;
    auto state = ChipPlayState::new_(config, snare);
    state.mark_passed(config);
    EXPECT_EQ(state.display, automatic ? 0 : 1);
    // After the automatic round the chip is hidden, so this reset has to work the display out
    // again from the configuration and not just clear the two flags.
    state.reset(config);
    EXPECT_EQ(state.display, 1);
    EXPECT_FALSE(state.judged || state.played);
  }
  // A chip the configuration never shows starts hidden.
  EXPECT_EQ(ChipPlayState::new_(config, static_cast<std::int32_t>(ChipKind::BGM)).display, 0);
}

// GoogleTest runs suites whose name ends in DeathTest before the others, while few threads exist.
// The two tables are needed at different moments: the display attribute at construction, the hit
// attribute at mark_passed().
TEST(ChipPlayStateDeathTest, MissingAttributesStop) {
  Config config = Config::default_();
  config.InputDisplayAttributeMap.clear();
  EXPECT_DEATH(static_cast<void>(ChipPlayState::new_(config, 10)), "入力表示属性の取得に失敗したぞ");
  // A full default set again, so that the second half lacks the hit attributes and nothing else.
  config = Config::default_();
  config.HitAttributeMap.clear();
  // Built outside the death check on purpose: construction has to succeed without any hit
  // attributes.
  auto state = ChipPlayState::new_(config, 10);
  EXPECT_DEATH(state.mark_passed(config), "ヒット属性の取得に失敗したぞ");
}

class PlayInfoTest : public SoundOutputTest {};

TEST_F(PlayInfoTest, FreshRecordAndReset) {
  PlayInfo info(audio_);
  EXPECT_EQ(*info.stage_number.read(), 1u);
  EXPECT_EQ(*info.play_speed.read(), 1.0);
  EXPECT_EQ(*info.scroll_speed.read(), 1.0);
  EXPECT_EQ(*info.first_chip_index.read(), -1);
  EXPECT_TRUE(info.chip_times.read()->empty());
  EXPECT_FALSE(info.current_song || info.current_score || info.zscf_score);

  *info.stage_number.write() = 3;
  *info.viewer_options.write() = zorvan_core::viewer::CommandLineOptions{};
  *info.play_speed.write() = 1.5;
  // The reset below is seen to work only on values that differ from the defaults, so each part is
  // changed first.
  info.play_result.write()->score = 1234;
  info.bar_start_times.write()->emplace(0, 2.0);
  info.zscf_score = std::make_shared<vxk::RwLockEx<ZscfScore>>();
  // The pointer is copied before the reset. The inequality checked later shows that the reset puts
  // a new count map in place instead of emptying the old one, which a reader may still hold.
  const auto counts = info.play_result.read()->current_count_map;
  auto movies = info.reset();
  EXPECT_TRUE(movies.empty());
  // Stage number and viewer options outlive a reset; speed, result, bar starts and chart do not.
  EXPECT_EQ(*info.stage_number.read(), 3u);
  EXPECT_TRUE(info.viewer_options.read()->has_value());
  EXPECT_EQ(*info.play_speed.read(), 1.0);
  EXPECT_EQ(info.play_result.read()->score, 0u);
  EXPECT_NE(info.play_result.read()->current_count_map, counts);
  EXPECT_TRUE(info.bar_start_times.read()->empty());
  EXPECT_TRUE(info.wav_manager.read()->sounds().empty());
  EXPECT_FALSE(info.zscf_score);
}

// A reset after a play lets go of the chart's movies, whose decode threads are waited for, on the movie thread
// with no lock held.
TEST_F(PlayInfoTest, ResetLetsGoOfTheMoviesOnTheMovieThreadWithNoLockHeld) {
  // Without the check the list of reports would stay empty and the last expectation would hold
  // without having tested anything.
  if (!vxk::sync::blocking_check_enabled()) GTEST_SKIP() << "optimised build: nothing is checked";
  vxk::test::BlockingCheckReports reports;
  const vxk::test::TempFolder scratch("play-info-movie");
  const auto movie = scratch.path() / "movie.mp4";
  {
    const auto bytes = zorvan_resources::asset_bytes("common/stage_movie.mp4");
    // The enclosing braces close the stream, and so flush it, before the movie is opened for
    // loading.
    std::ofstream out(movie, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  vxk::RwLockEx<PlayInfo> shared(audio_);
  {
    // Opened before the record is shared, as the loading does; then played and paused, as a result screen leaves it.
    auto manager = AviManager::new_();
    // Loading comes before shared.write(), so the file is opened with no lock on the record. The 1
    // is the key that movies().at(1) uses below.
    manager.load_score_movies(1, vxk::MaskablePath(movie.string()), 1.0);
    auto info = shared.write();
    auto avi = info->avi_manager.write();
    *avi = std::move(manager);
    avi->movies().at(1).play(vxk::Duration{});
    avi->pause_all();
  }
  // Drops what the preparation may have reported, so that the later take() holds the reports of
  // the reset alone.
  static_cast<void>(reports.take());
  zorvan_core::song_and_score::MovieJobs jobs;
  // The guards of the block above are gone by now, which leaves the record free for the function
  // to lock.
  reset_play_info(shared, jobs);
  EXPECT_TRUE(shared.write()->avi_manager.write()->movies().empty());
  // The movies are let go on another thread, so the reports are complete only once the jobs are
  // idle. ASSERT ends the test if that takes over 30 s.
  ASSERT_TRUE(jobs.wait_idle(vxk::Duration::from_secs(30)));
  const auto made = reports.take();
  // GoogleTest evaluates the streamed part only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(made.empty()) << made.front();
}

TEST_F(PlayInfoTest, FillInProgressAndBarAtTime) {
  PlayInfo info(audio_);
  *info.fill_in_sections.write() = {{10.0, 12.0, false}, {20.0, 24.0, false}};
  struct Progress {
    double t, p;
  };
  // Progress is the share of the section already played, both ends included: at 23.0 it is (23 −
  // 20) / (24 − 20) = 0.75. Between sections, as at 15.0, it is −1.
  for (const auto& c :
       {Progress{10.0, 0.0}, Progress{11.0, 0.5}, Progress{12.0, 1.0}, Progress{15.0, -1.0}, Progress{23.0, 0.75}}) {
    EXPECT_DOUBLE_EQ(info.fill_in_progress(c.t), c.p) << c.t;
  }

  *info.bar_start_times.write() = {{-1, 0.0}, {0, 2.0}, {1, 4.0}};
  struct Bar {
    double t;
    bool found;
    std::int32_t bar;
  };
  // A bar is found only when a later bar start follows the time. From 4.0 on, and also before the
  // first start, the flag is false and the number is the last bar's, so callers must look at the
  // flag first.
  for (const auto& c : {Bar{1.0, true, -1}, Bar{0.0, true, -1}, Bar{2.0, true, 0}, Bar{3.9, true, 0},
                        Bar{4.0, false, 1}, Bar{9.0, false, 1}, Bar{-0.5, false, 1}}) {
    const auto [found, bar] = info.bar_number_at(c.t);
    EXPECT_EQ(found, c.found) << c.t;
    EXPECT_EQ(bar, c.bar) << c.t;
  }
}

TEST_F(PlayInfoTest, ScrollOffsetAndCorrectedTime) {
  PlayInfo info(audio_);
  Config config = Config::default_();
  // Latency and BGM adjustment are in milliseconds. The chip's corrected time is 11.0 − 0.03 +
  // 0.05 = 11.02, which makes the corrected elapsed time −1.02.
  config.AudioOutput.TotalLatency = 30;
  auto score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  score->write()->score.BGMAdjust = 50;
  info.current_score = zorvan_core::song_and_score::WeakScore(score);
  *info.scroll_speed.write() = 2.0;
  const auto chip = chip_at(ChipKind::Snare, 11.0);
  // The offset follows the plain elapsed time: −1.0 s × 2.0 × 329.0625 px = −658.125. With the
  // corrected −1.02 s it would be about −671.
  const auto s = info.chip_scroll_offset(chip, 10.0, config);
  EXPECT_DOUBLE_EQ(s.offset_y, -658.125);
  EXPECT_DOUBLE_EQ(s.elapsed, -1.0);
  EXPECT_NEAR(s.corrected_elapsed, 10.0 - (11.0 - 0.03 + 0.05), 1e-12);
}

TEST_F(PlayInfoTest, VisibleChipsStopAboveTheScreen) {
  PlayInfo info(audio_);
  const Config config = Config::default_();
  auto score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  info.current_score = zorvan_core::song_and_score::WeakScore(score);
  auto chart = std::make_shared<vxk::RwLockEx<ZscfScore>>();
  // 887 px above the hit line is the last visible place: about 2.7 s ahead at speed 1.
  for (const double t : {0.5, 1.0, 2.0, 2.6, 2.8, 5.0}) chart->write()->chips.push_back(chip_at(ChipKind::Snare, t));
  for (const auto& c : chart->read()->chips) {
    // The chip at 2.0 gets no state, to show that such a chip is passed over without ending the
    // walk.
    if (c.time != 2.0) info.chip_play_states.write()->emplace(c.id, ChipPlayState::new_(config, 10));
  }
  info.zscf_score = chart;
  std::vector<double> seen;
  const auto collect = [&](const Chip& c, ChipPlayState&, const ChipScrollInfo&) { seen.push_back(c.time); };
  info.for_each_visible_chip(0.0, config, collect);
  EXPECT_TRUE(seen.empty());  // no first chip yet
  *info.first_chip_index.write() = 1;
  // Index 1 leaves out the chip at 0.5. At about 329 px per second, 2.6 lies 856 px above the line
  // and is visited; 2.8 would lie 921 px above it, past the 887 px limit.
  info.for_each_visible_chip(0.0, config, collect);
  EXPECT_EQ(seen, (std::vector<double>{1.0, 2.6}));  // 2.0 has no state
}

TEST_F(PlayInfoTest, FillInSectionsAndTheirEndChips) {
  PlayInfo info(audio_);
  const vxk::RwLockEx<Config> config(Config::default_());
  const std::vector<Chip> chips = {
      chip_at(ChipKind::FillInStart, 10.0), chip_at(ChipKind::FillInStart, 10.5), chip_at(ChipKind::Snare, 11.0),
      chip_at(ChipKind::HiHat_Foot, 11.95), chip_at(ChipKind::FillInEnd, 12.0),   chip_at(ChipKind::Bass, 12.0),
      chip_at(ChipKind::BarLine, 12.05),    chip_at(ChipKind::Snare, 12.2),       chip_at(ChipKind::FillInEnd, 13.0),
      chip_at(ChipKind::FillInStart, 20.0), chip_at(ChipKind::Snare, 30.0)};
  // A section starts 0.1 s before its chip. The start at 10.5 falls in an open section and the end
  // at 13.0 in none, so neither has an effect. The bar line at 12.05 is near the end but is no end
  // chip, and 12.2 is too late.
  info.build_fill_in_sections(config, chips);
  const auto sections = *info.fill_in_sections.read();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_DOUBLE_EQ(sections[0].start, 9.9);
  EXPECT_DOUBLE_EQ(sections[0].end, 12.0);
  EXPECT_FALSE(sections[0].marked);
  EXPECT_DOUBLE_EQ(sections[1].start, 19.9);
  EXPECT_DOUBLE_EQ(sections[1].end, 30.0);  // never closed: ends at the last chip
  // Within 0.1 s of the first end: the hi-hat foot (a sound group, though not judged by hand) and the bass.
  EXPECT_EQ(*info.fill_in_end_chips.read(), (std::vector<std::uint64_t>{chips[3].id, chips[5].id, chips[10].id}));

  // The segment is the chip's share of the last chip's time: 11 / 30 × 64 = 23.47 gives 23. The
  // last chip would give 64 and is held at 63.
  info.build_count_map_segments(config, chips, 64);
  const auto segments = *info.chip_segments.read();
  EXPECT_FALSE(segments.contains(chips[3].id));  // the foot is not judged by hand in Drummers
  EXPECT_FALSE(segments.contains(chips[6].id));
  EXPECT_EQ(segments.at(chips[2].id), 23u);
  EXPECT_EQ(segments.at(chips[10].id), 63u);
  // The reverse table, from segment to chip ids, is filled by the same call.
  EXPECT_EQ(info.segment_chips.read()->at(63), (std::vector<std::uint64_t>{chips[10].id}));
}

TEST_F(PlayInfoTest, SegmentsTimesAndBarStarts) {
  PlayInfo info(audio_);
  const vxk::RwLockEx<Config> config(Config::default_());
  const std::vector<Chip> chips = {chip_at(ChipKind::Snare, 0.0), chip_at(ChipKind::Snare, 50.0),
                                   chip_at(ChipKind::Snare, 100.0)};
  info.build_count_map_segments(config, chips, 64);
  EXPECT_EQ(info.chip_segments.read()->at(chips[0].id), 0u);
  EXPECT_EQ(info.chip_segments.read()->at(chips[1].id), 32u);
  EXPECT_EQ(info.chip_segments.read()->at(chips[2].id), 63u);

  info.build_chip_time_map(chips);
  EXPECT_EQ(info.chip_times.read()->at(chips[1].id), vxk::Duration::from_secs(50));

  // Two builds with no reset between them: an entry is replaced by bar number, so bar 0 moves from
  // 2.0 to 1.0, and the table is not emptied first.
  info.build_bar_start_map(std::vector<Chip>{chip_at(ChipKind::BarStart, 0.0, -1), chip_at(ChipKind::BarStart, 2.0, 0),
                                             chip_at(ChipKind::BarStart, 4.0, 1)});
  info.build_bar_start_map(
      std::vector<Chip>{chip_at(ChipKind::BarStart, 0.0, -1), chip_at(ChipKind::BarStart, 1.0, 0)});
  const auto bars = *info.bar_start_times.read();
  EXPECT_EQ(bars.size(), 3u);  // bar 1 of the first chart stays
  EXPECT_EQ(bars.at(0), 1.0);
}

TEST_F(PlayInfoTest, DisposeTwiceStops) {
  // The fixture has sound output running. This style starts the test program afresh for the child
  // process instead of going on from a bare fork, which would lack the other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PlayInfo info(audio_);
        info.viewer_score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
        info.dispose();
        info.dispose();
      },
      "既に dispose されているぞ");
}

}  // namespace
