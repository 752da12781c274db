// Loading a chart that names every sound a chart can (1,295 key sounds of 1 to 1.5 s) through the loading
// stage's worker, against decoding the same files one after another on one thread; while it loads, another
// thread asks for the play information's and the configuration's write locks every 10 ms. Reports the ratio
// of the two times (the aim is 1 / (0.7 × cores) or less) and the longest wait for a lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/song_and_score/wav_cache.hpp>
#include <zorvan_stages/src/stage06_loading/song_loading.hpp>
#include <zscformat/src/score/score.hpp>

#include "chart_loading_bench.hpp"
#include "sound_bench.hpp"
#include <zorvan_core/tests/support/lock_hammer.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Fixture : bench::SoundBenchBase {
  fs::path chart;

  Fixture() : SoundBenchBase("zorvan-bench-chart") {
    chart = zorvan_core::test::write_sound_chart(folder, zorvan_core::test::kMaxChartSounds);
  }
};

bench::OneFixture<Fixture> g_fixture;

void BM_LoadChartThroughTheWorker(benchmark::State& state) {
  auto& f = g_fixture.get();
  if (!f.audio) {
    state.SkipWithError("no audio system");
    return;
  }
  const auto format = f.audio->mix_format();
  const auto chart = zscformat::score::ZscfScore::from_file(f.chart);
  if (!chart) {
    state.SkipWithError("the chart does not load");
    return;
  }
  double load_total = 0.0;
  double serial_total = 0.0;
  Clock::duration longest_wait{};
  std::size_t loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = Clock::now();
    for (const auto& [id, definition] : chart->wav_list) {
      const zorvan_core::song_and_score::WavCacheRequest request{
          vxk::MaskablePath(chart->resolve_file(definition.file_name).string()), 0, 1.0, format, 0.0f, false, false};
      benchmark::DoNotOptimize(zorvan_core::song_and_score::WavCache::load_clip(request));
    }
    serial_total += bench::seconds_since(start);
    std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score;
    auto inputs = bench::chart_loading_inputs(f.audio, f.chart, score);
    std::optional<zorvan_core::test::LockHammer> hammer;
    hammer.emplace(inputs.play_info, inputs.config);
    state.ResumeTiming();

    start = Clock::now();
    zorvan_stages::stage06_loading::song_loading_thread_main(inputs);
    load_total += bench::seconds_since(start);

    state.PauseTiming();
    longest_wait = std::max(longest_wait, hammer->longest());
    hammer.reset();
    loaded = inputs.play_info->read()->wav_manager.read()->sounds().size();
    state.ResumeTiming();
  }
  bench::report_against_serial(state, serial_total, load_total, loaded);
  state.counters["longest_lock_wait_ms"] = std::chrono::duration<double, std::milli>(longest_wait).count();
}

}  // namespace

BENCHMARK(BM_LoadChartThroughTheWorker)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_fixture.end();
  return 0;
}
