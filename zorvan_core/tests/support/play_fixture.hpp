/*
 * Wires a play's shared parts together before each test and lets the test act on them and look at
 * the outcome. Chips are collected first, `start_play` turns them into the current play, key
 * presses go in as raw input, and `step_at` sets the clock, polls the input, runs one step and
 * gathers its messages. The config, play information and drums input sit behind locks shared with
 * the step through `params`, so the accessors read the very state that the step changes. The audio
 * system outlives the single test; the rest is built anew with each fixture object.
 */
#pragma once
// A play without a screen: the real configuration tables, drums input system, play information, result and
// sound players on an audio system with SDL's dummy driver, a play clock set by hand, and keys pressed at
// chosen time stamps. The test drives the play step itself, or starts the real thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <zorvan_core/src/fast_update/fast_update.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>

#include <vxk/tests/support/fake_input.hpp>

namespace zorvan_core::test {

namespace fu = zorvan_core::fast_update;
using zscformat::score::Chip;
using zscformat::score::ChipKind;
using zscformat::score::ZscfScore;

// Virtual-key codes of the default keyboard assignment.
namespace vk {
constexpr std::uint16_t LeftCrash = 81, HiHatOpen = 65, HiHatClose = 90, HiHatFoot = 83, Snare = 88, Bass = 67,
                        Tom1 = 86, Tom2 = 66, Tom3 = 78, RightCrash = 77, Pause = 19, SeekForward = 33,
                        SeekBackward = 34, LoopStart = 36, LoopEnd = 35, MoveLoopStart = 8, Find = 114, Escape = 27,
                        Up = 0x26, Down = 0x28, Shift = 0x10;
}

/// One audio system on SDL's dummy driver for the whole test process.
inline std::shared_ptr<vxk::audio::AudioSystem> shared_audio() {
  // Created on the first call and kept for the process, a null from a failed creation included, so
  // `SetUp` then stops each later test at its check.
  static std::shared_ptr<vxk::audio::AudioSystem> audio = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto created = vxk::audio::AudioSystem::create();
    if (!created) ADD_FAILURE() << created.error().to_string();
    return created ? *created : nullptr;
  }();
  return audio;
}

class PlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    audio = shared_audio();
    ASSERT_TRUE(audio);
    auto c = fu::Config::default_();
    c.TimerType = zorvan_core::stored::config::TimerType::System;
    c.PlayMode = zorvan_core::stored::config::PlayMode::Drummers;
    c.DrumSound = false;
    config = std::make_shared<vxk::RwLockEx<fu::Config>>(std::move(c));
    // The input system gets the same `timer` that the parameters get below, so key stamps and the
    // play clock are on one time scale.
    auto created =
        fu::DrumsInputSystem::new_(timer, vxk::input::test::test_window(), vxk::input::test::fake_midi_options(bus));
    ASSERT_TRUE(created) << created.error().to_string();
    drums = std::make_shared<vxk::RwLockEx<fu::DrumsInputSystem>>(std::move(*created));
    system_sounds = std::make_shared<vxk::RwLockEx<fu::SystemSounds>>(fu::SystemSounds::new_(audio));
    drum_sounds = std::make_shared<vxk::RwLockEx<fu::ZscfDrumSounds>>(audio);
    play_info = std::make_shared<vxk::RwLockEx<fu::PlayInfo>>(audio);
    score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
    // The callback only counts the calls, so a test can check how often a store was asked for.
    params = fu::FastUpdateParams::new_(config, key_config, drums, system_sounds, drum_sounds, timer, timer, play_info,
                                        step_counter, options,
                                        [this](std::optional<fu::WeakScore>) { ++bgm_adjust_stores; });
    context.params = params;
  }

  // GoogleTest calls this even when `SetUp` stopped at a failed assertion, and `drums` may still
  // be null then.
  void TearDown() override {
    if (drums) zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*drums);
  }

  // The reference points into `chips`: another `add_chip` may move the elements, and the sort in
  // `start_play` may put a different chip there. Copy the chip if it is needed later.
  Chip& add_chip(ChipKind kind, double time, std::int32_t bar = 0, std::int32_t wav = 0) {
    Chip chip;
    chip.kind = kind;
    chip.time = time;
    chip.bar = bar;
    chip.wav_id = wav;
    chips.push_back(chip);
    return chips.back();
  }

  /// Makes the chart of `chips` the current play from its first chip, with a bar every two seconds (bar −1, the
  /// lead-in, before 0 s).
  void start_play() {
    // Stable, so chips at the same time stay in the order they were added; index 0, set below, is
    // then the earliest chip.
    std::stable_sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) { return a.time < b.time; });
    auto chart = std::make_shared<vxk::RwLockEx<ZscfScore>>();
    chart->write()->chips = chips;
    // This guard and the next are held until the function returns.
    const auto c = config->read();
    auto info = play_info->write();
    info->zscf_score = chart;
    info->current_score = fu::WeakScore(score);
    std::vector<Chip> with_bars = chips;
    const double last = chips.empty() ? 0.0 : chips.back().time;
    // With the last chip at 3.0 s the limit is 5.0, giving bars −1, 0, 1 and 2 at −2, 0, 2 and 4
    // s. Without chips, bars −1 to 1 remain. These markers go only to the bar map, not into the
    // chart or the play states.
    for (std::int32_t bar = -1; bar * 2.0 <= last + 2.0; ++bar) {
      Chip start;
      start.kind = ChipKind::BarStart;
      start.time = bar * 2.0;
      start.bar = bar;
      with_bars.push_back(start);
    }
    info->build_bar_start_map(with_bars);
    auto states = info->chip_play_states.write();
    // Drops the states of an earlier play when a test starts a second one.
    states->clear();
    for (const auto& chip : chips) {
      states->emplace(chip.id, zorvan_core::play_info::ChipPlayState::new_(*c, static_cast<std::int32_t>(chip.kind)));
    }
    *info->play_result.write() = zorvan_core::play_result::PlayResult::new_(*c, *chart->read());
    *info->first_chip_index.write() = 0;
    *params->run_state->write() = fu::PlayRunState::Playing;
  }

  /// A key pressed and let go at `time` on the play clock.
  void tap(std::uint16_t key, double time) {
    press(key, true, time);
    press(key, false, time + 0.0001);
  }
  // The event carries `time`, whatever the clock shows: a press at 1.0 polled by `step_at(1.02)`
  // is 20 ms old when the step sees it.
  void press(std::uint16_t key, bool down, double time) {
    vxk::input::RsRawInput r;
    r.kind = vxk::input::RIM_TYPEKEYBOARD;
    r.keyboard.vkey = key;
    r.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
    drums->read()->input_system().lock()->read()->handle_raw_input(r, time);
  }

  /// One iteration at `now`: the input poll, then the step; its messages are appended to `events`.
  fu::StepResult step_at(double now) {
    // The clock is set before the poll and the step, so both run at `now`; keys pressed since the
    // last poll reach this step.
    timer->set(now);
    drums->read()->update(*key_config);
    const auto result = fu::fast_update_step(context);
    drain();
    return result;
  }

  void drain() {
    std::optional<fu::PlayEvent> event;
    while (event_receiver.try_recv(event) == fu::RecvStatus::Received) events.push_back(std::move(*event));
  }

  // Copies the messages of one type and leaves `events` as it is, so earlier steps count too
  // unless the test clears the list.
  template <class T>
  std::vector<T> events_of() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const auto* v = std::get_if<T>(&e)) out.push_back(*v);
    }
    return out;
  }

  zorvan_core::play_result::PlayResult result() const { return *play_info->read()->play_result.read(); }
  std::uint32_t count(zorvan_core::判定種別 kind) const { return result().判定別ヒット数.at(kind); }
  // The chip has to be one that `start_play` registered, since the look-up goes by its id.
  const zorvan_core::play_info::ChipPlayState state_of(const Chip& chip) const {
    return play_info->read()->chip_play_states.read()->at(chip.id);
  }
  std::int32_t first_index() const { return *play_info->read()->first_chip_index.read(); }
  // The config's write lock is held while `edit` runs.
  void edit_config(const std::function<void(fu::Config&)>& edit) {
    auto c = config->write();
    edit(*c);
  }

  std::shared_ptr<vxk::audio::AudioSystem> audio;
  std::shared_ptr<vxk::input::test::ManualTimer> timer = std::make_shared<vxk::input::test::ManualTimer>();
  std::shared_ptr<vxk::input::test::FakeMidiBus> bus = std::make_shared<vxk::input::test::FakeMidiBus>();
  fu::Shared<fu::Config> config;
  fu::Shared<fu::KeyConfig> key_config = std::make_shared<vxk::RwLockEx<fu::KeyConfig>>(fu::KeyConfig::default_());
  fu::Shared<fu::DrumsInputSystem> drums;
  fu::Shared<fu::SystemSounds> system_sounds;
  fu::Shared<fu::ZscfDrumSounds> drum_sounds;
  fu::Shared<fu::PlayInfo> play_info;
  fu::Shared<fu::PerSecondCounter> step_counter = std::make_shared<vxk::RwLockEx<fu::PerSecondCounter>>();
  std::shared_ptr<fu::CommandLineOptions> options = std::make_shared<fu::CommandLineOptions>();
  zorvan_core::song_and_score::SharedScore score;
  std::shared_ptr<fu::FastUpdateParams> params;
  int bgm_adjust_stores = 0;
  std::vector<Chip> chips;

  // Members are initialised in the order of declaration, so both channels must stay above the
  // receiver reference and the context that are built from them.
  std::pair<fu::Sender<fu::PlayEvent>, fu::Receiver<fu::PlayEvent>> event_channel = fu::make_channel<fu::PlayEvent>();
  std::pair<fu::Sender<fu::PlayRequest>, fu::Receiver<fu::PlayRequest>> request_channel =
      fu::make_channel<fu::PlayRequest>();
  fu::Receiver<fu::PlayEvent>& event_receiver = event_channel.second;
  // The request receiver is moved into the context, so a test sends requests through
  // `request_channel.first`. The parameters stay null until `SetUp` fills them in.
  fu::FastUpdateContext context{fu::Sender<fu::PlayEvent>(event_channel.first), std::move(request_channel.second),
                                nullptr};
  std::vector<fu::PlayEvent> events;
};

}  // namespace zorvan_core::test
