// The start-up with a big library: restoring the song list from its cache file (warm start) against
// rebuilding it from the song folders (cold: scan, rating-order and find trees, chart database
// synchronisation, cache write). 10,000 charts in 2,000 songs. Reports both times and their ratio; the aim is
// a warm start within 0.5 s. The rebuild ends with a fixed 1 s pause for its progress display, which the
// figure "rebuild_work_ms" leaves out.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::songs_info;
using Config = zorvan_core::stored::config::Config;

constexpr int kGenres = 40;
constexpr int kSongsPerGenre = 50;
constexpr int kChartsPerSong = 5;

struct Fixture {
  fs::path root;
  Fixture() {
    root = fs::temp_directory_path() / ("zorvan-bench-cache-" + std::to_string(::getpid()));
    fs::create_directories(root / "appdata");
    vxk::FolderVariables::set("AppData", (root / "appdata").string());
    for (int g = 0; g < kGenres; ++g) {
      for (int s = 0; s < kSongsPerGenre; ++s) {
        const auto dir = root / "songs" / ("Genre" + std::to_string(g)) / ("song" + std::to_string(s));
        fs::create_directories(dir);
        std::ofstream(dir / "set.def") << "#TITLE Song " << g << "-" << s
                                       << "\n#L1FILE c0.zvn\n#L2FILE c1.zvn\n#L3FILE c2.zvn\n#L4FILE c3.zvn\n"
                                          "#L5FILE c4.zvn\n";
        for (int c = 0; c < kChartsPerSong; ++c) {
          std::ofstream(dir / ("c" + std::to_string(c) + ".zvn"))
              << "#TITLE Song " << g << "-" << s << "\n#ARTIST Artist " << g << "\n#DLEVEL " << 10 + c * 15
              << "\n#BPM 120\n#00012: 01010101\n#00113: 0101\n#00211: 01\n; " << g << "/" << s << "/" << c << "\n";
        }
      }
    }
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  RebuildContext context() const {
    RebuildContext c;
    auto config = Config::default_();
    config.SongPath = {(root / "songs").string()};
    c.config = std::make_shared<vxk::RwLockEx<Config>>(std::move(config));
    c.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    c.songs_info = std::make_shared<vxk::RwLockEx<SongsInfo>>(SongsInfo::new_());
    c.background_update = std::make_shared<vxk::RwLockEx<zorvan_core::songs_info::BackgroundUpdate>>(
        zorvan_core::songs_info::BackgroundUpdate::new_({}, {}));
    return c;
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// CPU time of the calling thread: the restore runs on one thread, so this figure does not grow with the
/// machine's load as the wall time does.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_WarmStartAgainstRebuild(benchmark::State& state) {
  const Fixture fixture;
  double cold = 0, warm = 0, warm_cpu = 0;
  std::size_t charts = 0;
  for (auto _ : state) {
    // A first rebuild fills the chart database as a previous run would have; the measured one then meets
    // current rows, as a rebuild at a later start does.
    if (state.iterations() == 0 || charts == 0) SongsInfo::rebuild(fixture.context());
    const auto context = fixture.context();
    auto start = std::chrono::steady_clock::now();
    SongsInfo::rebuild(context);
    cold += seconds_since(start);
    charts = context.songs_info->read()->scores.size();

    start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    auto restored = SongsInfo::from_cache_file();
    warm_cpu += thread_cpu_seconds() - cpu_start;
    warm += seconds_since(start);
    if (!restored || restored->scores.size() != charts) state.SkipWithError("the restore did not give the list back");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["charts"] = static_cast<double>(charts);
  state.counters["rebuild_ms"] = cold / n * 1000.0;
  state.counters["rebuild_work_ms"] = (cold / n - 1.0) * 1000.0;
  state.counters["warm_ms"] = warm / n * 1000.0;
  state.counters["warm_cpu_ms"] = warm_cpu / n * 1000.0;
  state.counters["warm_to_rebuild_work"] = warm / (cold - n);
  state.counters["aim_warm_ms"] = 500.0;
}

}  // namespace

BENCHMARK(BM_WarmStartAgainstRebuild)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
