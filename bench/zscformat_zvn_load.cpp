// Loading a large ZVN chart (2 MB of dense channel lines over every bar a chart can address) against reading
// and decoding the same file's text alone. Reports the ratio of the two times (aim: 3 or less) and the peak
// memory the load allocates.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <vxk/src/core/log.hpp>
#include <zscformat/src/score/score.hpp>
#include <zscformat/src/utils.hpp>

// Allocation accounting for the peak-memory figure.
namespace {
// Bytes held through the replaced operators below, in usable block sizes. `g_peak` is the highest
// value this has reached since the load benchmark last lowered it.
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

// Usable sizes are counted instead of requested ones, because `counted_free` gets no size it could
// rely on in each form and can ask the block itself for the same figure.
void* counted_alloc(std::size_t size) {
  // `malloc(0)` may return null, which would look like a failure here, so an empty request takes
  // one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  // `fetch_add` returns the total before the addition, so the block is added once more to get the
  // total after it.
  std::size_t now = g_in_use.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  // A failed exchange reloads `peak`, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  // The size has to be read while the block is still allocated, so the subtraction comes before
  // `free`.
  g_in_use.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

namespace fs = std::filesystem;

// 3,600 bars (000 to Z99), each with hi-hat, snare, bass, two toms, ride and an auto-played guitar channel of
// 32 objects, a tempo change every 16 bars and a bar length every 64.
const fs::path& chart_path() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("zscformat-bench-" + std::to_string(::getpid()) + ".zvn");
    std::ofstream out(p, std::ios::binary);
    out << "#TITLE \x83\x65\x83\x58\x83\x67\r\n#BPM 150\r\n#BPM01 160\r\n";
    for (int i = 1; i <= 40; ++i) out << "#WAV" << (i < 10 ? "0" : "") << i << " sound" << i << ".wav\r\n";
    const char* channels[] = {"11", "12", "13", "14", "15", "19", "20"};
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int bar = 0; bar < 3600; ++bar) {
      // The first digit is in base 36 and the other two are decimal: bar 1234 gives digits[12], 3
      // and 4, hence "C34", and bar 3599 gives "Z99".
      std::string number =
          std::string(1, digits[bar / 100]) + std::to_string(bar % 100 / 10) + std::to_string(bar % 10);
      for (int c = 0; c < 7; ++c) {
        out << '#' << number << channels[c] << ": ";
        // Every third object is a rest, shifted by the channel number: channel index 0 starts 00
        // 01 0A 00 0A 01.
        for (int k = 0; k < 32; ++k) out << ((k + c) % 3 == 0 ? "00" : (k % 2 ? "01" : "0A"));
        out << "\r\n";
      }
      if (bar % 16 == 0) out << '#' << number << "08: 01\r\n";
      if (bar % 64 == 0) out << '#' << number << "02: " << (bar % 128 == 0 ? "0.75" : "1") << "\r\n";
    }
    std::atexit([] { fs::remove(chart_path()); });
    return p;
  }();
  return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double decode_seconds() {
  auto start = std::chrono::steady_clock::now();
  auto bytes = zscformat::read_whole_file(chart_path());
  // The decoded text is not used further, so `DoNotOptimize` keeps the compiler from dropping the
  // work.
  benchmark::DoNotOptimize(zscformat::decode_chart_text(std::string_view(*bytes)));
  return seconds_since(start);
}

void BM_ReadAndDecodeText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_seconds());
  state.counters["bytes"] = static_cast<double>(fs::file_size(chart_path()));
}

void BM_LoadZvnChart(benchmark::State& state) {
  double decode_total = 0.0;
  double load_total = 0.0;
  std::size_t chips = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The reference decode runs in each iteration with the benchmark's clock paused, so both
    // totals cover the same number of runs.
    decode_total += decode_seconds();
    std::size_t before = g_in_use.load();
    // Lowering the peak to the present level after the decode leaves its buffers out, so the later
    // difference is what the load added.
    g_peak.store(before);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    auto score = zscformat::score::ZscfScore::from_file(chart_path());
    // Taken before `score` is destroyed at the end of the iteration: the ratio leaves that
    // destruction out, while the benchmark's own time includes it.
    load_total += seconds_since(start);
    peak = std::max(peak, g_peak.load() - before);
    chips = score->chips.size();
  }
  state.counters["chips"] = static_cast<double>(chips);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  // A ratio of sums: 90 ms of loading against 30 ms of decoding reports 3.
  state.counters["ratio_to_decode"] = load_total / decode_total;
}

BENCHMARK(BM_ReadAndDecodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadZvnChart)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
