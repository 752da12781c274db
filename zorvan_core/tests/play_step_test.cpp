// The play step driven by hand: a clock set by the test, keys pressed at chosen time stamps, the real
// configuration tables, result and drums input system. Hits are judged by their own stamps, chips are missed
// once their Ok window has closed, automatic lanes play themselves, and the commands act in order.
#include <gtest/gtest.h>

#include <cmath>

#include "fast_update/step_scope.hpp"
#include "support/play_fixture.hpp"

namespace zorvan_core::test {
namespace {

using fu::StepResult;
using zorvan_core::判定種別;
using zorvan_core::表示レーン種別;
namespace pe = fu::play_event;

constexpr double kOk = 0.1328;

class PlayStepTest : public PlayFixture {};

TEST_F(PlayStepTest, JudgementWindowsIncludeTheirBounds) {
  struct Case {
    double d;
    bool ok_as_miss;
    判定種別 expected;
  };
  const Case cases[] = {
      {0.0, false, 判定種別::Perfect},  {0.0498, false, 判定種別::Perfect}, {-0.0498, false, 判定種別::Perfect},
      {0.0499, false, 判定種別::Great}, {-0.083, false, 判定種別::Great},   {0.0996, false, 判定種別::Good},
      {-0.0997, false, 判定種別::Ok},   {kOk, false, 判定種別::Ok},         {kOk + 1e-9, false, 判定種別::Miss},
      {0.12, true, 判定種別::Miss},     {0.09, true, 判定種別::Good},       {NAN, false, 判定種別::Miss},
  };
  for (const auto& c : cases) {
    auto config = fu::Config::default_();
    config.JudgeOkAsMiss = c.ok_as_miss;
    EXPECT_EQ(fu::judge_by_time_difference(config, c.d), c.expected) << "d = " << c.d << " ok_as_miss " << c.ok_as_miss;
  }
}

// Hits stamped early and late, inside each window and outside all of them, on two lanes in the same steps.
// Each step runs a few milliseconds after the stamp, as the thread does: the stamp decides, not the step.
TEST_F(PlayStepTest, HitsAreJudgedByTheirStampsOnSeveralLanes) {
  struct Hit {
    double chip;
    double snare_offset;
    double bass_offset;
  };
  const Hit hits[] = {
      {1.0, -0.0498, 0.0},  // Perfect at the bound, Perfect
      {2.0, 0.06, -0.08},   // Great, Great
      {3.0, -0.09, 0.099},  // Good, Good
      {4.0, 0.12, -0.13},   // Ok, Ok
      {5.0, -0.2, 0.0},     // too early: an empty hit, then the snare is missed; Perfect
  };
  for (const auto& h : hits) {
    add_chip(ChipKind::Snare, h.chip);
    add_chip(ChipKind::Bass, h.chip);
  }
  start_play();
  for (const auto& h : hits) {
    tap(vk::Snare, h.chip + h.snare_offset);
    tap(vk::Bass, h.chip + h.bass_offset);
    const double stamp = std::max(h.chip + h.snare_offset, h.chip + h.bass_offset);
    ASSERT_EQ(step_at(stamp + 0.004), StepResult::Continue);
    // Past every window: the chips that were not hit are missed.
    ASSERT_EQ(step_at(h.chip + kOk + 0.01), StepResult::Continue);
  }

  EXPECT_EQ(count(判定種別::Perfect), 3u);
  EXPECT_EQ(count(判定種別::Great), 2u);
  EXPECT_EQ(count(判定種別::Good), 2u);
  EXPECT_EQ(count(判定種別::Ok), 2u);
  EXPECT_EQ(count(判定種別::Miss), 1u);
  const auto r = result();
  EXPECT_EQ(r.combo, 0u);      // the last snare's Miss
  EXPECT_EQ(r.max_combo, 6u);  // Perfect, Perfect, Great, Great, Good, Good
  EXPECT_GT(r.score, 0u);
  EXPECT_LT(r.excite_gauge, 1.0f);

  const auto judgements = events_of<pe::Judgement>();
  ASSERT_EQ(judgements.size(), 10u);
  // In chart order per step: the snare's, then the bass's; the time difference is the stamp's.
  EXPECT_EQ(judgements[0].lane, static_cast<std::uint8_t>(表示レーン種別::Snare));
  EXPECT_NEAR(judgements[0].time_difference, -0.0498, 1e-9);
  EXPECT_EQ(judgements[1].lane, static_cast<std::uint8_t>(表示レーン種別::Bass));
  EXPECT_EQ(judgements[1].judgement, static_cast<std::uint8_t>(判定種別::Perfect));
  // Hits in the order of their stamps: the early bass before the late snare.
  EXPECT_NEAR(judgements[6].time_difference, -0.13, 1e-9);
  EXPECT_NEAR(judgements[7].time_difference, 0.12, 1e-9);
  EXPECT_EQ(judgements[7].judgement, static_cast<std::uint8_t>(判定種別::Ok));
  const auto empty = events_of<pe::EmptyHit>();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].lane, static_cast<std::uint8_t>(表示レーン種別::Snare));
  EXPECT_EQ(empty[0].unjudged, 1u);
  // Every hit on a chip lights its lane before its judgement.
  std::size_t lane_hits = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (std::holds_alternative<pe::LaneHit>(events[i])) {
      ++lane_hits;
      ASSERT_LT(i + 1, events.size());
      EXPECT_TRUE(std::holds_alternative<pe::Judgement>(events[i + 1]));
    }
  }
  EXPECT_EQ(lane_hits, 9u);
}

// A chip unhit is missed in the first step past its Ok window, not at it, also when the scroll speed takes it
// off the screen before its window closes; a late hit can still reach it there.
TEST_F(PlayStepTest, UnhitChipsAreMissedOnceTheirWindowHasClosed) {
  for (const double scroll : {1.0, 8.0}) {
    SCOPED_TRACE(scroll);
    // A window that sums exactly, so that the step at its bound is at it.
    edit_config([](fu::Config& c) { c.MaxRange[判定種別::Ok] = 0.125; });
    events.clear();
    chips.clear();
    const Chip missed = add_chip(ChipKind::Snare, 1.0);
    add_chip(ChipKind::Snare, 2.0);
    add_chip(ChipKind::Tom1, 3.0);
    start_play();
    *play_info->write()->scroll_speed.write() = scroll;

    step_at(1.125);
    EXPECT_FALSE(state_of(missed).judged);
    step_at(1.126);
    EXPECT_TRUE(state_of(missed).judged);
    EXPECT_EQ(count(判定種別::Miss), 1u);
    EXPECT_LT(result().excite_gauge, 0.75f);

    // At scroll 8 the snare at 2.0 is off the screen 0.104 s after its time; a hit 0.12 s late still finds it.
    for (double t = 1.2; t < 2.119; t += 0.001) step_at(t);
    tap(vk::Snare, 2.12);
    step_at(2.121);
    EXPECT_EQ(count(判定種別::Ok), 1u);
    // The tom is never hit: its Miss comes all the same.
    for (double t = 2.2; t < 3.2; t += 0.001) step_at(t);
    EXPECT_EQ(count(判定種別::Miss), 2u);
    EXPECT_EQ(events_of<pe::Judgement>().size(), 3u);
  }
}

// The input correction moves the moment a hit is judged at, and a player's chip waits as long before its Miss;
// the hit's sound still starts from the real stamp. A correction that is not a finite number counts as none.
TEST_F(PlayStepTest, InputCorrectionMovesTheJudgedMomentButNotTheSound) {
  struct Case {
    double correction;
    double stamp;   // from the chip's time
    double polled;  // the step that polls the hit, from the chip's time; its chip pass runs before the hit
    判定種別 expected;
    double time_difference;
  };
  const Case cases[] = {
      {0.030, 0.030, 0.034, 判定種別::Perfect, 0.0},
      // The chip pass is past the raw window but not past the corrected one: the hit still finds its chip.
      {0.030, kOk + 0.020, kOk + 0.025, 判定種別::Ok, kOk - 0.010},
      // Without a correction the same chip is missed first and the hit is empty.
      {0.0, kOk + 0.020, kOk + 0.025, 判定種別::Miss, kOk + 0.025},
      {-0.020, -0.020, -0.016, 判定種別::Perfect, 0.0},
      {NAN, 0.0, 0.004, 判定種別::Perfect, 0.0},
      {INFINITY, 0.0, 0.004, 判定種別::Perfect, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "correction " << c.correction << ", stamp " << c.stamp);
    chips.clear();
    events.clear();
    add_chip(ChipKind::Snare, 1.0);
    start_play();
    params->input_correction = c.correction;
    tap(vk::Snare, 1.0 + c.stamp);
    step_at(1.0 + c.polled);
    const auto judgements = events_of<pe::Judgement>();
    ASSERT_EQ(judgements.size(), 1u);
    EXPECT_EQ(judgements[0].judgement, static_cast<std::uint8_t>(c.expected));
    EXPECT_NEAR(judgements[0].time_difference, c.time_difference, 1e-9);
    EXPECT_EQ(events_of<pe::EmptyHit>().size(), c.expected == 判定種別::Miss ? 1u : 0u);
  }

  // A press stamped 10 ms ago is judged 30 ms earlier, but its sound is placed 10 ms back, not 40.
  params->input_correction = 0.030;
  timer->set(2.0);
  fu::DrumInputEvent press;
  press.input_event.time = 1.990;
  const auto c = config->read();
  auto info = play_info->write();
  auto states = info->chip_play_states.write();
  auto play_result = info->play_result.write();
  fu::Step step{context, *params, *c, *info, {}, *states, *play_result, timer, false, 2.0, 1.0, 0.0, 0, std::nullopt};
  EXPECT_NEAR(fu::judged_time(step, press), 1.960, 1e-12);
  EXPECT_NEAR(fu::since_press(step, press), 0.010, 1e-12);
}

// An output latency wider than the Ok window: a chip's sound is placed that much ahead of it, whole, not once
// the window opens and cut by the difference.
TEST_F(PlayStepTest, ALatencyWiderThanTheWindowSoundsChipsThatFarAhead) {
  edit_config([](fu::Config& c) {
    c.AutoPlay[zorvan_core::stored::config::AutoPlay種別::Snare] = true;
    c.AudioOutput.TotalLatency = 300;
  });
  const Chip first = add_chip(ChipKind::Snare, 1.0);
  const Chip second = add_chip(ChipKind::Snare, 1.5);
  start_play();
  step_at(0.699);
  EXPECT_FALSE(state_of(first).played);
  step_at(0.701);
  EXPECT_TRUE(state_of(first).played);
  EXPECT_FALSE(state_of(second).played);
  EXPECT_TRUE(events_of<pe::Judgement>().empty());  // judged on the line all the same
  step_at(1.001);
  EXPECT_EQ(events_of<pe::Judgement>().size(), 1u);
}

// The output's buffer widened beyond the setting (a busy machine): every sound is heard that much later, so the
// chips' sounds (the music's included) start that much sooner and are heard where the setting has them: a press
// on the heard beat stays on time. A widening during the play holds from the next step on.
TEST_F(PlayStepTest, AWidenedOutputStartsTheChipsSoundsSoonerByTheWidening) {
  edit_config([](fu::Config& c) {
    c.AutoPlay[zorvan_core::stored::config::AutoPlay種別::Snare] = true;
    c.AudioOutput.TotalLatency = 10;
  });
  struct Case {
    double widening;
    double sounds_at;
  };
  // The setting's 7.5 ms heard as 7.5, 12.5 and 30 ms; a delay reported below the setting starts nothing early.
  for (const Case c : {Case{0.0, 0.990}, Case{0.005, 0.985}, Case{0.0225, 0.9675}, Case{-0.003, 0.990}}) {
    SCOPED_TRACE(::testing::Message() << "widening " << c.widening);
    chips.clear();
    events.clear();
    const Chip chip = add_chip(ChipKind::Snare, 1.0);
    start_play();
    params->output_widening = c.widening;
    step_at(c.sounds_at - 0.0005);
    EXPECT_FALSE(state_of(chip).played);
    step_at(c.sounds_at + 0.0005);
    EXPECT_TRUE(state_of(chip).played);
  }
  chips.clear();
  events.clear();
  const Chip before = add_chip(ChipKind::Snare, 1.0);
  const Chip after = add_chip(ChipKind::Snare, 2.0);
  start_play();
  params->output_widening = 0.0;
  step_at(0.9905);
  EXPECT_TRUE(state_of(before).played);
  params->output_widening = 0.0225;
  step_at(1.9670);
  EXPECT_FALSE(state_of(after).played);
  step_at(1.9680);
  EXPECT_TRUE(state_of(after).played);
}

TEST_F(PlayStepTest, AutomaticPlayOnEveryLaneJudgesEveryNotePerfectAndFinishesOnce) {
  edit_config([](fu::Config& c) {
    for (auto& [lane, on] : c.AutoPlay) on = true;
  });
  const ChipKind kinds[] = {ChipKind::LeftCrash,  ChipKind::HiHat_Close, ChipKind::HiHat_Foot, ChipKind::Snare,
                            ChipKind::Bass,       ChipKind::Tom1,        ChipKind::Tom2,       ChipKind::Tom3,
                            ChipKind::RightCrash, ChipKind::Ride,        ChipKind::LeftBass,   ChipKind::BGM};
  double t = 0.5;
  for (int round = 0; round < 3; ++round) {
    for (const auto kind : kinds) add_chip(kind, t += 0.05);
  }
  start_play();
  std::uint32_t judged_notes = 0;
  {
    const auto c = config->read();
    for (const auto& chip : chips) {
      if (c->hit_attribute_of(static_cast<std::uint32_t>(chip.kind))->auto_reaction.judge != 0) ++judged_notes;
    }
  }
  ASSERT_GT(judged_notes, 20u);

  int finished = 0;
  double now = 0.0;
  for (; now < chips.back().time + 2.0; now += 0.001) {
    if (step_at(now) == StepResult::Finished) ++finished;
  }
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(first_index(), -1);
  EXPECT_EQ(count(判定種別::Perfect), judged_notes);
  EXPECT_EQ(count(判定種別::Miss), 0u);
  EXPECT_EQ(result().max_combo, judged_notes);
  EXPECT_EQ(result().excite_gauge, 0.75f);  // automatic chips leave the gauge alone
  for (const auto& chip : chips) EXPECT_TRUE(state_of(chip).judged) << static_cast<int>(chip.kind);

  // Finished once: the steps after it change nothing until the index is reset.
  const auto before = events.size();
  EXPECT_EQ(step_at(now + 1.0), StepResult::Continue);
  EXPECT_EQ(events.size(), before);
}

TEST_F(PlayStepTest, EmptyChartFinishesAtOnce) {
  start_play();
  EXPECT_EQ(step_at(0.0), StepResult::Finished);
  EXPECT_EQ(first_index(), -1);
  EXPECT_EQ(step_at(0.1), StepResult::Continue);
}

TEST_F(PlayStepTest, TwoChipsAtOneTimeAreHitLaterFirst) {
  const Chip first = add_chip(ChipKind::Snare, 1.0);
  const Chip second = add_chip(ChipKind::Snare_OpenRim, 1.0);
  start_play();
  tap(vk::Snare, 1.01);
  step_at(1.012);
  EXPECT_TRUE(state_of(second).judged);
  EXPECT_FALSE(state_of(first).judged);
  tap(vk::Snare, 1.02);
  step_at(1.022);
  EXPECT_TRUE(state_of(first).judged);
  EXPECT_EQ(count(判定種別::Perfect), 2u);
}

// A command key with no row in the candidate table (`Find`) next to a chip, and a hit on an automatic lane,
// become empty hits: the play goes on.
TEST_F(PlayStepTest, InputsWithoutCandidatesAreEmptyHits) {
  edit_config([](fu::Config& c) { c.AutoPlay[zorvan_core::stored::config::AutoPlay種別::Bass] = true; });
  const Chip snare = add_chip(ChipKind::Snare, 1.0);
  add_chip(ChipKind::Bass, 1.0);
  start_play();
  for (const bool hit_sounds : {false, true}) {
    edit_config([&](fu::Config& c) {
      c.DrumSound = hit_sounds;
      c.PlayMode =
          hit_sounds ? zorvan_core::stored::config::PlayMode::Gamers : zorvan_core::stored::config::PlayMode::Drummers;
    });
    events.clear();
    tap(vk::Find, 0.99);
    tap(vk::Bass, 0.995);
    EXPECT_EQ(step_at(0.996), StepResult::Continue);
    const auto empty = events_of<pe::EmptyHit>();
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].lane, static_cast<std::uint8_t>(表示レーン種別::Unknown));
    EXPECT_EQ(empty[1].lane, static_cast<std::uint8_t>(表示レーン種別::Bass));
    EXPECT_TRUE(events_of<pe::Judgement>().empty());
    EXPECT_FALSE(state_of(snare).judged);
  }
}

TEST_F(PlayStepTest, ScrollSpeedAndBgmKeys) {
  add_chip(ChipKind::Snare, 5.0);
  start_play();
  struct Case {
    double before;
    std::uint16_t key;
    double after;
  };
  for (const Case c : {Case{7.9, vk::Up, 8.0}, Case{8.0, vk::Up, 8.0}, Case{0.6, vk::Down, 0.5},
                       Case{0.5, vk::Down, 0.5}, Case{1.0, vk::Up, 1.25}}) {
    edit_config([&](fu::Config& config) { config.ScrollSpeed = c.before; });
    tap(c.key, 0.1);
    step_at(0.1);
    EXPECT_DOUBLE_EQ(config->read()->ScrollSpeed, c.after) << c.before;
  }

  press(vk::Shift, true, 0.2);
  tap(vk::Up, 0.2);
  step_at(0.2);
  tap(vk::Up, 0.3);
  step_at(0.3);
  tap(vk::Down, 0.4);
  step_at(0.4);
  EXPECT_EQ(score->read()->score.BGMAdjust, 10);
  EXPECT_EQ(bgm_adjust_stores, 3);
  EXPECT_DOUBLE_EQ(config->read()->ScrollSpeed, 1.25);  // Shift turns the arrows into the BGM keys
}

TEST_F(PlayStepTest, PauseSeeksAndEsc) {
  add_chip(ChipKind::Snare, 1.0, 0);
  add_chip(ChipKind::Snare, 3.0, 1);
  add_chip(ChipKind::Snare, 5.0, 2);
  start_play();

  tap(vk::Pause, 2.5);
  step_at(2.5);
  EXPECT_EQ(*params->run_state->read(), fu::PlayRunState::Paused);
  ASSERT_EQ(events_of<pe::Paused>().size(), 1u);

  // A seek while paused runs the clock for the move and pauses again; the move waits for the thread loop.
  events.clear();
  tap(vk::SeekForward, 2.6);
  step_at(2.6);
  // The command pad is also a drum input without a chip: an empty hit, before the commands.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<pe::HiHatPosition>(events[0]));
  EXPECT_TRUE(std::holds_alternative<pe::EmptyHit>(events[1]));
  EXPECT_TRUE(std::holds_alternative<pe::Resumed>(events[2]));
  EXPECT_TRUE(std::holds_alternative<pe::Paused>(events[3]));
  EXPECT_EQ(*context.move_list.read(), (std::vector<fu::MoveRequest>{{2, false}}));

  context.move_list.write()->clear();
  tap(vk::SeekBackward, 0.5);
  step_at(0.5);
  EXPECT_EQ(*context.move_list.read(), (std::vector<fu::MoveRequest>{{-1, false}}));

  tap(vk::Escape, 0.6);
  EXPECT_EQ(step_at(0.6), StepResult::Cancelled);
  // In a viewer play ESC does nothing.
  options->再生開始 = true;
  tap(vk::Escape, 0.7);
  EXPECT_EQ(step_at(0.7), StepResult::Continue);
}

TEST_F(PlayStepTest, LoopSectionKeysAndTheLoopReturnMarker) {
  add_chip(ChipKind::Snare, 1.0, 0);
  add_chip(ChipKind::Snare, 3.0, 1);
  auto& marker = add_chip(ChipKind::Marker, 5.0, 2);
  marker.wav_id = 3;
  start_play();

  tap(vk::MoveLoopStart, 0.1);
  step_at(0.1);
  EXPECT_TRUE(context.move_list.read()->empty());  // no loop section set yet

  tap(vk::LoopStart, 2.9);
  step_at(2.9);
  tap(vk::LoopEnd, 2.95);
  step_at(2.95);
  const auto changed = events_of<pe::LoopSectionChanged>();
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].start_bar, 1);
  EXPECT_EQ(changed[1].end_bar, 1);
  EXPECT_FALSE(score->read()->loop_section.off);

  tap(vk::MoveLoopStart, 3.0);
  step_at(3.0);
  EXPECT_EQ(*context.move_list.read(), (std::vector<fu::MoveRequest>{{1, true}}));
  context.move_list.write()->clear();

  // The loop-return marker on the hit line queues the jump to the bar before the loop start.
  step_at(5.0);
  EXPECT_EQ(*context.move_list.read(), (std::vector<fu::MoveRequest>{{0, true}}));
  EXPECT_TRUE(events_of<pe::Judgement>().size() <= 2u);
}

}  // namespace
}  // namespace zorvan_core::test

namespace zorvan_core::test {
namespace {

using zorvan_core::判定種別;
using zorvan_core::stored::config::PlayMode;
namespace pe = fu::play_event;

class PlayChipActionsTest : public PlayFixture {};

TEST_F(PlayChipActionsTest, MoviesMarkersAndFillInEnds) {
  edit_config([](fu::Config& c) {
    c.BackgroundMovie = zorvan_core::stored::config::BackgroundMovieType::Off;
    c.ShowMovieWindow = false;
    c.AutoPlay[zorvan_core::stored::config::AutoPlay種別::Snare] = true;
  });
  auto movie_off = add_chip(ChipKind::BGV, 0.5, 0, 3);
  auto metronome = add_chip(ChipKind::Marker, 0.6, 0, 4);
  add_chip(ChipKind::Snare, 1.0);  // in the section, not ending it
  const Chip section_end = add_chip(ChipKind::Snare, 1.5);
  const Chip second_end = add_chip(ChipKind::Snare, 1.5);
  start_play();
  {
    auto info = play_info->write();
    info->fill_in_sections.write()->push_back({0.9, 1.5, false});
    *info->fill_in_end_chips.write() = {section_end.id, second_end.id};
  }
  for (double t = 0.4; t < 0.7; t += 0.001) step_at(t);
  EXPECT_TRUE(events_of<pe::MovieStart>().empty());
  EXPECT_TRUE(state_of(movie_off).played);  // sounded all the same
  EXPECT_TRUE(state_of(metronome).played);
  EXPECT_TRUE(events_of<pe::Judgement>().empty());
  ASSERT_EQ(events_of<pe::LaneHit>().size(), 1u);  // the movie chip's; the metronome mark lights nothing
  events.clear();

  for (double t = 0.7; t < 1.6; t += 0.001) step_at(t);
  const auto lane_hits = events_of<pe::LaneHit>();
  ASSERT_EQ(lane_hits.size(), 3u);
  EXPECT_EQ(lane_hits[0].in_fill_in, 1u);
  EXPECT_EQ(lane_hits[0].fill_in_success, 0u);
  EXPECT_EQ(lane_hits[1].fill_in_success, 1u);
  EXPECT_EQ(lane_hits[2].fill_in_success, 1u);
  EXPECT_TRUE(play_info->read()->fill_in_sections.read()->front().marked);
  EXPECT_EQ(count(判定種別::Perfect), 3u);

  // With a movie display on, a movie chip starts its movie.
  chips.clear();
  events.clear();
  add_chip(ChipKind::BGV, 0.5, 0, 3);
  edit_config([](fu::Config& c) { c.ShowMovieWindow = true; });
  start_play();
  for (double t = 0.45; t < 0.6; t += 0.001) step_at(t);
  const auto movies = events_of<pe::MovieStart>();
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_EQ(movies[0].movie, 3);
}

// Gamers mode with cross-talk cancel: a hand hi-hat hit never takes the foot chip that is the only one near.
TEST_F(PlayChipActionsTest, CrosstalkCancelKeepsHandHitsOffFootChips) {
  edit_config([](fu::Config& c) {
    c.PlayMode = PlayMode::Gamers;
    c.HHFootCrosstalkCancel = true;
  });
  const Chip foot = add_chip(ChipKind::HiHat_Foot, 1.0);
  const Chip hand = add_chip(ChipKind::HiHat_Close, 2.0);
  start_play();
  tap(vk::HiHatClose, 1.0);
  step_at(1.001);
  EXPECT_FALSE(state_of(foot).judged);
  EXPECT_EQ(events_of<pe::EmptyHit>().size(), 1u);
  tap(vk::HiHatFoot, 1.01);
  step_at(1.011);
  EXPECT_TRUE(state_of(foot).judged);
  tap(vk::HiHatClose, 2.0);
  step_at(2.001);
  EXPECT_TRUE(state_of(hand).judged);
  EXPECT_EQ(count(判定種別::Perfect), 2u);
}

}  // namespace
}  // namespace zorvan_core::test
