// Loading the sounds of a chart with 300 sound files through the WAV manager (decoded on every core) against
// decoding the same files one after another on one thread. Reports the ratio of the two times; the aim is
// 1 / (0.7 × cores) or less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/song_and_score/wav_cache.hpp>
#include <zorvan_core/src/song_and_score/wav_manager.hpp>

#include "sound_bench.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::song_and_score;

constexpr int kFiles = 300;
constexpr double kSecondsPerFile = 1.0;

struct Fixture : bench::SoundBenchBase {
  std::vector<WavLoadEntry> entries;

  Fixture() : SoundBenchBase("zorvan-bench-wav") {
    for (int i = 0; i < kFiles; ++i) {
      const auto path = folder / ("s" + std::to_string(i) + ".wav");
      zorvan_core::test::write_wav(path, kSecondsPerFile, 220.0 + i);
      // Every fourth sound polyphonic, as drum sounds of a chart are.
      entries.push_back(WavLoadEntry{static_cast<std::uint32_t>(i + 1), vxk::MaskablePath(path.string()), i % 4 == 0,
                                     false, 0.0f, 1.0, false});
    }
  }
};

bench::OneFixture<Fixture> g_fixture;

void BM_LoadChartSounds(benchmark::State& state) {
  auto& f = g_fixture.get();
  if (!f.audio) {
    state.SkipWithError("no audio system");
    return;
  }
  const auto format = f.audio->mix_format();
  double load_total = 0.0;
  double serial_total = 0.0;
  std::size_t loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    for (const auto& e : f.entries) {
      WavCacheRequest request{e.path, 0, 1.0, format, 0.0f, false, false};
      benchmark::DoNotOptimize(WavCache::load_clip(request));
    }
    serial_total += bench::seconds_since(start);
    state.ResumeTiming();

    start = std::chrono::steady_clock::now();
    vxk::RwLockEx<WavCache> cache;
    WavManager manager(f.audio);
    manager.load_chart_sounds(cache, f.entries);
    load_total += bench::seconds_since(start);
    loaded = manager.sounds().size();
  }
  bench::report_against_serial(state, serial_total, load_total, loaded);
}

}  // namespace

BENCHMARK(BM_LoadChartSounds)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_fixture.end();
  return 0;
}
