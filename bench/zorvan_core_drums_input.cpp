// Latency from an input record handed to the input system to its drum event coming out of the drums input
// system's update (median and 99th percentile), against the bare hand-over of an event through a locked
// queue, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <vxk/src/sync/mutex_ex.hpp>

#include <vxk/tests/support/fake_input.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>

namespace {

using Clock = std::chrono::steady_clock;
using zorvan_core::drums_input::DrumsInputSystem;

double percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0.0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
  return samples[at];
}

void BM_KeyToDrumEvent(benchmark::State& state) {
  auto timer = std::make_shared<vxk::input::test::ManualTimer>();
  auto drums =
      DrumsInputSystem::new_(timer, vxk::input::test::test_window(),
                             vxk::input::test::fake_midi_options(std::make_shared<vxk::input::test::FakeMidiBus>()));
  if (!drums) {
    state.SkipWithError("DrumsInputSystem could not be created");
    return;
  }
  vxk::RwLockEx<zorvan_core::stored::key_config::KeyConfig> keys(
      zorvan_core::stored::key_config::KeyConfig::default_());
  auto input = drums->input_system().lock();
  auto events = drums->drum_events().lock();
  vxk::MutexEx<std::vector<vxk::input::InputEvent>> queue;

  std::vector<double> drum_ns;
  std::vector<double> queue_ns;
  vxk::input::RsRawInput record;
  record.kind = vxk::input::RIM_TYPEKEYBOARD;
  record.keyboard.vkey = 88;  // X: the snare by default
  double t = 0.0;
  bool down = false;
  for (auto _ : state) {
    down = !down;
    record.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
    t += 0.001;
    timer->set(t);

    // The drum path: record → input system → update → drum event.
    const auto start = Clock::now();
    input->read()->handle_raw_input(record, t);
    drums->update(keys);
    const bool out = !events->read()->empty();
    const auto end = Clock::now();
    benchmark::DoNotOptimize(out);
    drum_ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());

    // The baseline: one event through a locked queue and taken out again.
    const auto q_start = Clock::now();
    queue.lock()->push_back(vxk::input::InputEvent{});
    std::vector<vxk::input::InputEvent> taken;
    taken.swap(*queue.lock());
    const auto q_end = Clock::now();
    benchmark::DoNotOptimize(taken.data());
    queue_ns.push_back(std::chrono::duration<double, std::nano>(q_end - q_start).count());
  }
  const double drum_median = percentile(drum_ns, 0.5);
  const double drum_p99 = percentile(drum_ns, 0.99);
  const double queue_median = percentile(queue_ns, 0.5);
  const double queue_p99 = percentile(queue_ns, 0.99);
  state.counters["drum_median_ns"] = drum_median;
  state.counters["drum_p99_ns"] = drum_p99;
  state.counters["queue_median_ns"] = queue_median;
  state.counters["queue_p99_ns"] = queue_p99;
  state.counters["median_ratio"] = queue_median > 0 ? drum_median / queue_median : 0.0;
  state.counters["p99_ratio"] = queue_p99 > 0 ? drum_p99 / queue_p99 : 0.0;
  drums->dispose().finish();
}
BENCHMARK(BM_KeyToDrumEvent)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
