// Memory over many chart loads: the real program in viewer mode, as a chart editor drives it, is asked to play
// the five demo charts in turn, again and again (each request loads the next chart while the last one plays).
// After each load, once the play runs, it reads the process's resident memory; it prints it after the first
// load, at the end of every cycle of five, and the highest seen, with the growth from the end of the fifth
// cycle (the caches full) to the end; beside each, the heap in use (what the program holds; the rest of the
// anonymous memory is what the allocator keeps of what was freed).
// Needs a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_viewer_chart_cycle [loads]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>

#include "load_measures.hpp"
#include <zorvan/tests/support/program_root.hpp>
#include "zorvan_loader.hpp"

namespace {

using zorvan::CurrentStage;
using zorvan_core::app_context::AppContext;
using zorvan_core::viewer::CommandLineOptions;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint8_t kPlaying = 6;
constexpr std::uint8_t kViewerIdle = 13;
/// How long a play runs before its memory is read: the movie and sounds of its start are under way.
constexpr auto kPlayTime = 1500ms;

/// What the frame thread saw of the play stage.
struct Seen {
  std::mutex m;
  std::uint8_t phase = 255;
  /// Changes of the phase to "playing".
  int plays = 0;
  std::atomic<bool> close{false};
  bool close_sent = false;

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    if (stage == CurrentStage::Play) {
      std::lock_guard g(m);
      if (state == kPlaying && phase != kPlaying) ++plays;
      phase = state;
    }
    if (close && !close_sent) {
      close_sent = true;
      context.close_window();
    }
    return state;
  }
  template <class F>
  bool wait_until(F done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      {
        std::lock_guard g(m);
        if (done(*this)) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

zorvan::StageFactory observed_stages(Seen& seen) {
  return [&seen](CurrentStage kind, AppContext& context) -> vxk::Result<zorvan::StageSlot> {
    auto slot = zorvan::build_program_stage(kind, context);
    if (!slot || !slot->state) return slot;
    slot->state = [&seen, kind, read = slot->state, ctx = &context] { return seen.on_state(kind, read(), *ctx); };
    return slot;
  };
}

}  // namespace

int main(int argc, char** argv) {
  const int loads = argc > 1 ? std::max(5, std::atoi(argv[1])) : 100;
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-chart-cycle-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  std::error_code copied;
  fs::copy(ZORVAN_DEMO_FOLDER, root / "Demo", fs::copy_options::recursive, copied);
  if (copied) {
    std::fprintf(stderr, "the demo songs could not be copied: %s\n", copied.message().c_str());
    return 1;
  }
  const std::vector<fs::path> charts = {root / "Demo/open_road/basic.zvn", root / "Demo/open_road/advanced.zvn",
                                        root / "Demo/open_road/extreme.zvn", root / "Demo/iron_comet/iron_comet.zvn",
                                        root / "Demo/sunday_shuffle/sunday_shuffle.zscf"};
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_level(vxk::log::Level::warn);
  vxk::log::install_sinks({console}, vxk::log::Level::info);

  Seen seen;
  std::vector<double> resident_mb, heap_used_mb;
  std::string failure;
  std::thread editor([&] {
    const auto fail = [&](std::string what) {
      failure = std::move(what);
      seen.close = true;
    };
    if (!seen.wait_until([](const Seen& s) { return s.phase == kViewerIdle || s.phase == kPlaying; }, 120s)) {
      return fail("the play stage never waited for commands");
    }
    for (int i = 0; i < loads; ++i) {
      int plays = 0;
      {
        std::lock_guard g(seen.m);
        plays = seen.plays;
      }
      const std::vector<std::string> args = {"zorvan", charts[static_cast<std::size_t>(i) % charts.size()].string()};
      auto sent = zorvan_core::viewer::pipeline_client::send_options(CommandLineOptions::parse(args));
      if (!sent || !*sent) return fail("the running program did not take a request");
      if (!seen.wait_until([plays](const Seen& s) { return s.plays > plays && s.phase == kPlaying; }, 120s)) {
        return fail("load " + std::to_string(i + 1) + " did not play");
      }
      std::this_thread::sleep_for(kPlayTime);
      resident_mb.push_back(bench::resident_bytes() / 1048576.0);
      const struct mallinfo2 heap = mallinfo2();
      heap_used_mb.push_back(static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0);
    }
    seen.close = true;
  });
  const std::vector<std::string> start = {"zorvan", charts.front().string(), "-s"};
  const auto ran = zorvan::ZorvanLoader::run(CommandLineOptions::parse(start), observed_stages(seen));
  editor.join();
  fs::remove_all(root);
  if (!ran || !failure.empty() || resident_mb.size() != static_cast<std::size_t>(loads)) {
    std::fprintf(stderr, "the run did not complete: %s\n", failure.empty() ? "(is a display there?)" : failure.c_str());
    return 1;
  }
  std::printf("%d loads cycling %zu charts (viewer mode), load average %.2f\n", loads, charts.size(),
              bench::load_average());
  std::printf("resident memory after load 1: %.1f MB (heap in use %.1f MB)\n", resident_mb.front(),
              heap_used_mb.front());
  for (std::size_t i = charts.size() - 1; i < resident_mb.size(); i += charts.size()) {
    std::printf("  after load %3zu: %.1f MB (heap in use %.1f MB)\n", i + 1, resident_mb[i], heap_used_mb[i]);
  }
  const double highest = *std::max_element(resident_mb.begin(), resident_mb.end());
  // The caches (sounds, the renderer's compiled code, what the heap keeps) are full after a few cycles.
  const std::size_t full = std::min(resident_mb.size() - 1, 5 * charts.size() - 1);
  std::printf("highest %.1f MB; from load %zu to the last: %+.1f MB\n", highest, full + 1,
              resident_mb.back() - resident_mb[full]);
  return 0;
}
