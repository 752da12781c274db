// How fast the settings file reader refuses hostile texts: a nesting 200,000 levels deep and a "billion
// laughs" chain of aliases, each against reading the default settings text (the baseline). Both must fail
// about as quickly as a normal file loads, so a damaged file never holds up the start of the program; the
// figure to watch is `ratio_to_default`, the time of the hostile read over that of the default one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace {

using zorvan_core::stored::config::Config;

const std::string& default_text() {
  static const std::string text = *Config::default_().serialize();
  return text;
}

const std::string& deep_text() {
  static const std::string text = "Version: " + std::string(200000, '[') + "\n";
  return text;
}

const std::string& alias_text() {
  static const std::string text = [] {
    std::string t = "lol0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i < 9; ++i) {
      std::string refs;
      for (int j = 0; j < 9; ++j) refs += fmt::format("{}*l{}", j ? ", " : "", i - 1);
      t += fmt::format("lol{}: &l{} [{}]\n", i, i, refs);
    }
    return t + default_text();
  }();
  return text;
}

/// Seconds one read of `text` takes; stops the run when the outcome is not the expected one.
double read_seconds(benchmark::State& state, const std::string& text, bool loads) {
  const auto start = std::chrono::steady_clock::now();
  auto record = Config::from_yaml_str(text);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (record.has_value() != loads) state.SkipWithError("unexpected outcome of the read");
  benchmark::DoNotOptimize(record);
  return seconds;
}

void BM_DefaultSettings(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_seconds(state, default_text(), true));
}

/// A hostile text, with the default settings read alongside (not timed) for the ratio.
void hostile(benchmark::State& state, const std::string& text, bool loads) {
  double baseline = 0.0;
  double measured = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    baseline += read_seconds(state, default_text(), true);
    state.ResumeTiming();
    measured += read_seconds(state, text, loads);
  }
  state.counters["ratio_to_default"] = measured / baseline;
}

void BM_NestedTwoHundredThousandDeep(benchmark::State& state) { hostile(state, deep_text(), false); }
void BM_BillionLaughs(benchmark::State& state) { hostile(state, alias_text(), true); }

BENCHMARK(BM_DefaultSettings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedTwoHundredThousandDeep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BillionLaughs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
