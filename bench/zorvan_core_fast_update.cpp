// The play thread "fast_update" running a play in real time: its step rate and the interval between steps
// (median, 99th percentile, worst), and for keyboard hits injected with their stamp, the time from the stamp
// to the hit's drum sound reaching the mixer and to its judgement leaving the thread (median, 99th
// percentile), and how far the sound's first frame lies after the frame its stamp gives (stamp plus the output
// delay, on the audio clock: 0 is to the sample). Gamers mode, so that hits sound; the audio system runs on
// SDL's dummy driver, and the play clock is the audio clock (as players have it by default), read without
// waiting for the audio threads. Run quiet and with a busy loop on every core. The second argument stamps the
// hits that many ms before they are handed over, as the window system's own time of a press delivered late
// does: within the output delay's margin they still land on their frame; later ones sound whole at once.
// Aims: at least 800 steps per second, a hit's sound in the mixer within 2 ms of its stamp and on its frame
// within 2 ms at the 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/audio/audio_timer.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/fast_update/fast_update.hpp>

#include <vxk/tests/support/fake_input.hpp>

namespace {

namespace fu = zorvan_core::fast_update;
using Clock = std::chrono::steady_clock;
using zscformat::score::Chip;
using zscformat::score::ChipKind;

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0.0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
  return samples[at];
}

/// The play clock, noting when each step reads it: the step reads it once, so the readings are the steps.
class RecordingTimer final : public vxk::timer::Timer {
 public:
  RecordingTimer(std::size_t capacity, const std::shared_ptr<vxk::audio::AudioClockSource>& audio)
      : inner_(audio), readings_(capacity) {}
  double elapsed() override {
    const auto i = count_.fetch_add(1, std::memory_order_relaxed);
    if (i < readings_.size()) readings_[i] = Clock::now();
    return inner_.elapsed();
  }
  void reset() override { inner_.reset(); }
  void reset_to(double s) override { inner_.reset_to(s); }
  void pause() override { inner_.pause(); }
  void resume() override { inner_.resume(); }
  /// The clock without a note, for stamping input.
  double stamp() { return inner_.elapsed(); }
  std::vector<Clock::time_point> readings() const {
    return {readings_.begin(),
            readings_.begin() + static_cast<std::ptrdiff_t>(std::min(count_.load(), readings_.size()))};
  }

 private:
  vxk::audio::AudioTimer inner_;
  std::vector<Clock::time_point> readings_;
  std::atomic<std::size_t> count_{0};
};

/// A spinning thread on every core while it lives.
class BusyCores {
 public:
  explicit BusyCores(bool busy) {
    if (!busy) return;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_FastUpdatePlay(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  const BusyCores busy(state.range(0) != 0);
  auto audio = vxk::audio::AudioSystem::create();
  if (!audio) {
    state.SkipWithError("no audio system");
    return;
  }
  const double stamp_age = static_cast<double>(state.range(1)) / 1000.0;
  constexpr int kHits = 800;
  constexpr double kChipSpacing = 0.010;
  constexpr auto kHitSpacing = std::chrono::milliseconds(12);

  auto timer = std::make_shared<RecordingTimer>(200'000, *audio);
  auto c = fu::Config::default_();
  c.TimerType = zorvan_core::stored::config::TimerType::Audio;
  c.PlayMode = zorvan_core::stored::config::PlayMode::Gamers;
  c.DrumSound = true;
  auto config = std::make_shared<vxk::RwLockEx<fu::Config>>(std::move(c));
  auto key_config = std::make_shared<vxk::RwLockEx<fu::KeyConfig>>(fu::KeyConfig::default_());
  // The input system ages its history on a clock of its own, so that only the steps read the play clock.
  auto drums_created = fu::DrumsInputSystem::new_(
      std::make_shared<vxk::timer::SystemTimer>(), vxk::input::test::test_window(),
      vxk::input::test::fake_midi_options(std::make_shared<vxk::input::test::FakeMidiBus>()));
  if (!drums_created) {
    state.SkipWithError("no drums input system");
    return;
  }
  auto drums = std::make_shared<vxk::RwLockEx<fu::DrumsInputSystem>>(std::move(*drums_created));
  auto system_sounds = std::make_shared<vxk::RwLockEx<fu::SystemSounds>>(fu::SystemSounds::new_(*audio));
  auto drum_sounds = std::make_shared<vxk::RwLockEx<fu::ZscfDrumSounds>>(*audio);
  if (!zorvan_core::sound::ZscfDrumSounds::load_sound(*drum_sounds, 10)) {
    state.SkipWithError("snare sound not loaded");
    return;
  }
  auto play_info = std::make_shared<vxk::RwLockEx<fu::PlayInfo>>(*audio);
  auto score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  auto counter = std::make_shared<vxk::RwLockEx<fu::PerSecondCounter>>();
  auto options = std::make_shared<fu::CommandLineOptions>();

  // Snares every 10 ms for longer than the run; hits come every 12 ms, so each finds a chip.
  const double length = kHits * 0.012 * 1.5 + 5.0;
  {
    auto chart = std::make_shared<vxk::RwLockEx<zscformat::score::ZscfScore>>();
    auto info = play_info->write();
    const auto cfg = config->read();
    auto states = info->chip_play_states.write();
    for (double t = 1.0; t < length; t += kChipSpacing) {
      Chip chip;
      chip.kind = ChipKind::Snare;
      chip.time = t;
      chart->write()->chips.push_back(chip);
      states->emplace(chip.id, zorvan_core::play_info::ChipPlayState::new_(*cfg, 10));
    }
    *info->play_result.write() = zorvan_core::play_result::PlayResult::new_(*cfg, *chart->read());
    info->zscf_score = chart;
    info->current_score = fu::WeakScore(score);
    *info->first_chip_index.write() = 0;
  }
  auto params = fu::FastUpdateParams::new_(config, key_config, drums, system_sounds, drum_sounds, timer, timer,
                                           play_info, counter, options);
  auto thread = fu::spawn_fast_update(params);
  if (!thread) {
    state.SkipWithError("thread not started");
    return;
  }
  static_cast<void>(thread->requests.send(fu::PlayRequest::Start));

  std::vector<double> to_mixer_ms;
  std::vector<double> to_judgement_ms;
  std::vector<double> frame_error_ms;
  const double rate = (*audio)->mix_format().samples_per_sec;
  const double delay_frames = (*audio)->output_delay() * rate;
  const auto input = drums->read()->input_system().lock();
  const auto holder = (*audio)->master_mixer();
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the play clock reaches the first chip
    for (int i = 0; i < kHits; ++i) {
      std::uint32_t next_before = 0;
      {
        const auto sounds = drum_sounds->read();
        next_before = sounds->sound(10)->next;
      }
      vxk::input::RsRawInput r;
      r.kind = vxk::input::RIM_TYPEKEYBOARD;
      r.keyboard.vkey = 88;
      const auto injected = Clock::now();
      // The audio clock at the stamp: the frame heard then, plus the output delay, is where the hit belongs.
      const double heard_at_stamp = (*audio)->current_time() - stamp_age;
      input->read()->handle_raw_input(r, timer->stamp() - stamp_age);
      r.keyboard.flags = vxk::input::RI_KEY_BREAK;
      input->read()->handle_raw_input(r, timer->stamp() - stamp_age);

      std::optional<Clock::time_point> mixed;
      std::optional<Clock::time_point> judged;
      const auto deadline = injected + std::chrono::milliseconds(100);
      while ((!mixed || !judged) && Clock::now() < deadline) {
        if (!mixed && drum_sounds->read()->sound(10)->next != next_before) {
          mixed = Clock::now();
          const auto id = drum_sounds->read()->sound(10)->instances[next_before]->id();
          if (const auto start = holder->read()->value().start_frame(id)) {
            const double expected = std::round(heard_at_stamp * rate + delay_frames);
            frame_error_ms.push_back((static_cast<double>(*start) - expected) / rate * 1000.0);
          }
        }
        std::optional<fu::PlayEvent> event;
        while (thread->events.try_recv(event) == fu::RecvStatus::Received) {
          if (std::holds_alternative<fu::play_event::Judgement>(*event)) judged = Clock::now();
        }
        std::this_thread::yield();
      }
      if (mixed) to_mixer_ms.push_back(std::chrono::duration<double, std::milli>(*mixed - injected).count());
      if (judged) to_judgement_ms.push_back(std::chrono::duration<double, std::milli>(*judged - injected).count());
      std::this_thread::sleep_until(injected + kHitSpacing);
    }
  }
  static_cast<void>(thread->requests.send(fu::PlayRequest::End));
  thread->thread.join();
  zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*drums);
  (*audio)->dispose();

  const auto readings = timer->readings();
  std::vector<double> intervals_ms;
  for (std::size_t i = 1; i < readings.size(); ++i) {
    intervals_ms.push_back(std::chrono::duration<double, std::milli>(readings[i] - readings[i - 1]).count());
  }
  const double span_s =
      readings.size() > 1 ? std::chrono::duration<double>(readings.back() - readings.front()).count() : 0.0;
  state.counters["steps_per_s"] = span_s > 0 ? static_cast<double>(readings.size() - 1) / span_s : 0.0;
  state.counters["interval_median_ms"] = percentile(intervals_ms, 0.5);
  state.counters["interval_p99_ms"] = percentile(intervals_ms, 0.99);
  state.counters["interval_worst_ms"] =
      intervals_ms.empty() ? 0.0 : *std::max_element(intervals_ms.begin(), intervals_ms.end());
  state.counters["stamp_to_judgement_median_ms"] = percentile(to_judgement_ms, 0.5);
  state.counters["stamp_to_judgement_p99_ms"] = percentile(to_judgement_ms, 0.99);
  state.counters["stamp_to_mixer_median_ms"] = percentile(to_mixer_ms, 0.5);
  state.counters["stamp_to_mixer_p99_ms"] = percentile(to_mixer_ms, 0.99);
  state.counters["start_after_frame_median_ms"] = percentile(frame_error_ms, 0.5);
  state.counters["start_after_frame_p99_ms"] = percentile(frame_error_ms, 0.99);
  state.counters["hits_judged"] = static_cast<double>(to_judgement_ms.size());
  state.counters["hits_sounded"] = static_cast<double>(to_mixer_ms.size());
}
BENCHMARK(BM_FastUpdatePlay)
    ->ArgNames({"busy", "stamp_age_ms"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Args({0, 40})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
