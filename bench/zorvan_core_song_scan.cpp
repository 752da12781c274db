// Scanning song folders of 10,000 charts into the tree of the song folders, against a bare recursive walk
// that reads every chart file once on one thread. Reports both scans' ratios to the walk (aim: the first
// scan at most 2× the walk) and the cores the scan kept busy (its CPU time over its wall time).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::song_trees;

// The product is 50 × 40 × 5 = 10,000 charts in 2,000 song folders, about 245 MB on disk at 24 KiB
// each.
constexpr int kGenres = 50;
constexpr int kSongsPerGenre = 40;
constexpr int kChartsPerSong = 5;
constexpr std::size_t kChartBytes = 24 * 1024;

// Writes the whole chart tree on construction and deletes it on destruction. The process id in the
// folder name keeps two runs at the same time apart, and the fixed seed gives the same chart bytes
// on every run.
struct Fixture {
  fs::path folder;
  Fixture() {
    folder = fs::temp_directory_path() / ("zorvan-bench-scan-" + std::to_string(::getpid()));
    std::mt19937 rng(7);
    std::string body(kChartBytes, ' ');
    for (int g = 0; g < kGenres; ++g) {
      for (int s = 0; s < kSongsPerGenre; ++s) {
        const auto dir = folder / ("ZVNFiles.Genre" + std::to_string(g)) / ("song" + std::to_string(s));
        fs::create_directories(dir);
        if (s % 4 == 0) {
          // Every fourth song described by a set.def, the others as loose chart files.
          std::ofstream(dir / "set.def") << "#TITLE song\n#L1FILE c0.zvn\n#L2FILE c1.zvn\n#L3FILE c2.zvn\n"
                                            "#L4FILE c3.zvn\n#L5FILE c4.zvn\n";
        }
        for (int c = 0; c < kChartsPerSong; ++c) {
          // Codes run from 48 ('0') to 111 ('o'), so the body holds no line break and no '#':
          // after the title line each chart is one long line with no further command.
          for (auto& ch : body) ch = static_cast<char>('0' + rng() % 64);
          std::ofstream(dir / ("c" + std::to_string(c) + ".zvn"), std::ios::binary) << "#TITLE x\n" << body;
        }
      }
    }
  }
  // The error_code overload reports a failed removal without throwing; an exception leaving a
  // destructor would end the program.
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

std::unique_ptr<Fixture> g_fixture;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User plus system time of all the threads of the process, so it can exceed wall time: four
// threads busy for 0.5 s add 2 s.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

/// Every chart file read once, one after another.
std::size_t bare_walk(const fs::path& root) {
  std::size_t bytes = 0;
  std::vector<char> buffer;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The extension test also leaves out the set.def files, so the walk reads charts alone.
    if (!entry.is_regular_file() || entry.path().extension() != ".zvn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    buffer.resize(static_cast<std::size_t>(entry.file_size()));
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    bytes += static_cast<std::size_t>(in.gcount());
  }
  return bytes;
}

struct ScanResult {
  double seconds;
  double cpu;
  std::size_t songs;
};

// Each call makes its own config, catalog and song list, so the song count belongs to that scan
// alone. This setup is done before either clock starts.
ScanResult scan(const fs::path& root) {
  SongTreeBuildContext context;
  context.catalog = std::make_shared<zorvan_resources::MessageCatalog>();
  auto config = zorvan_core::stored::config::Config::default_();
  config.SongPath = {root.string()};
  context.config = std::make_shared<vxk::RwLockEx<zorvan_core::stored::config::Config>>(std::move(config));
  const auto list = std::make_shared<vxk::RwLockEx<zorvan_core::songs_info::SongsInfo>>();
  context.songs_info = zorvan_core::songs_info::song_registry_of(list);
  const auto cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  // The tree is a named local so that it outlives both clock readings, which keeps its destruction
  // out of the figures.
  const SongTree tree = SongTree::build_from_folders(context);
  const double seconds = seconds_since(start);
  return {seconds, cpu_seconds() - cpu_start, list->read()->songs.size()};
}

void BM_ScanSongFolders(benchmark::State& state) {
  // Built on first use, before the timed loop, and kept for any repeated run of the benchmark.
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  const auto& root = g_fixture->folder;
  benchmark::DoNotOptimize(bare_walk(root));  // the file cache holds the charts for every figure below
  double walk = 0, first = 0, again = 0, cores = 0;
  std::size_t songs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bare_walk(root));
    walk += seconds_since(start);
    const auto cold = scan(root);
    first += cold.seconds;
    // Cores are a ratio per iteration, averaged at the end, while scan_to_walk divides the sums:
    // scans of 450 ms over walks of 300 ms give 1.5.
    cores += cold.cpu / cold.seconds;
    songs = cold.songs;
    again += scan(root).seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["charts"] = kGenres * kSongsPerGenre * kChartsPerSong;
  state.counters["songs"] = static_cast<double>(songs);
  state.counters["walk_ms"] = walk / n * 1000.0;
  state.counters["scan_ms"] = first / n * 1000.0;
  state.counters["rescan_ms"] = again / n * 1000.0;
  state.counters["scan_to_walk"] = first / walk;
  state.counters["rescan_to_walk"] = again / walk;
  state.counters["scan_cores_busy"] = cores / n;
  // Printed beside scan_to_walk for the reader; nothing here compares the two.
  state.counters["aim_scan_to_walk"] = 2.0;
}

}  // namespace

// The reported time spans one walk and two scans, so the counters are what tell them apart. Real
// time is used because the main thread's CPU time would miss work done on other threads.
BENCHMARK(BM_ScanSongFolders)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Deletes the chart folder before main returns; does nothing if a filter kept the benchmark from
  // running.
  g_fixture.reset();
  return 0;
}
