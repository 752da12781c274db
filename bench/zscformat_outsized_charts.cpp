// Charts far beyond any made to be played, at the sizes a stranger could hand a player: a 27 MB ZSCF chart of
// 3.5 million chips in one `Chips=` list (resolution 100,000,000) and a 31 MB one-line ZVN chart of 15.7 million
// chips in one bar. Each is scanned as the song list does (its chart record: key, title, tempo range, note
// totals) and loaded as the play does, each run in a child process so that its peak resident memory is its own.
// Reports the seconds and the peak MiB of each; the loads keep at most `kMaxChips` chips, so both stay in
// seconds and well under a gigabyte.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/stored/score_dbs/v012/score_db_record.hpp>
#include <zscformat/src/score/score.hpp>

namespace {

namespace fs = std::filesystem;

fs::path chart_file(const std::string& name, const std::function<void(std::ofstream&)>& write) {
  const fs::path path = fs::temp_directory_path() / ("zorvan-bench-outsized-" + std::to_string(::getpid())) / name;
  if (fs::exists(path)) return path;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  write(out);
  return path;
}

const fs::path& zscf_chart() {
  static const fs::path path = chart_file("huge.zscf", [](std::ofstream& out) {
    out << "Title=Outsized\nResolution=100000000\nPart=0;Lane=HiHat;Chips=";
    for (int i = 0; i < 3'500'000; ++i) out << i * 28 << ',';
    out << '\n';
  });
  return path;
}

const fs::path& zvn_chart() {
  static const fs::path path = chart_file("huge.zvn", [](std::ofstream& out) {
    out << "#TITLE Outsized\n#BPM 120\n#WAV01 a.wav\n#00011: ";
    std::string ones;
    for (int i = 0; i < 4096; ++i) ones += "01";
    for (int i = 0; i < 15'700'000 / 4096 + 1; ++i) out << ones;
    out << '\n';
  });
  return path;
}

struct ChildFigures {
  double seconds = 0.0;
  double peak_mib = 0.0;
};

// Runs `work` in a child and returns its wall time and its peak resident memory.
ChildFigures in_child(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) std::abort();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void run(benchmark::State& state, const fs::path& path, bool scan) {
  ChildFigures figures;
  for (auto _ : state) {
    figures = in_child([&] {
      if (scan) {
        benchmark::DoNotOptimize(zorvan_core::stored::score_dbs::v012::ScoreDBRecord::from_file(path.string()));
      } else {
        benchmark::DoNotOptimize(zscformat::score::ZscfScore::from_file(path));
      }
    });
    state.SetIterationTime(figures.seconds);
  }
  state.counters["MiB_file"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  state.counters["MiB_peak"] = figures.peak_mib;
}

void BM_ScanZscf(benchmark::State& state) { run(state, zscf_chart(), true); }
void BM_LoadZscf(benchmark::State& state) { run(state, zscf_chart(), false); }
void BM_ScanZvn(benchmark::State& state) { run(state, zvn_chart(), true); }
void BM_LoadZvn(benchmark::State& state) { run(state, zvn_chart(), false); }

BENCHMARK(BM_ScanZscf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadZscf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanZvn)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadZvn)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(zscf_chart().parent_path(), ignored);
  return 0;
}
