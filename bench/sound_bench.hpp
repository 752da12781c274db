#pragma once
// What the sound-loading benchmarks share: a folder of their own under the temporary folder and an audio
// system on SDL's dummy driver, both gone with the fixture, and the one fixture of a run. Header only.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>

#include <vxk/src/audio/audio_system.hpp>

namespace bench {

struct SoundBenchBase {
  std::filesystem::path folder;
  std::shared_ptr<vxk::audio::AudioSystem> audio;

  explicit SoundBenchBase(std::string_view name)
      : folder(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto created = vxk::audio::AudioSystem::create();
    if (created) audio = std::move(*created);
  }
  ~SoundBenchBase() {
    if (audio) audio->dispose();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  SoundBenchBase(const SoundBenchBase&) = delete;
  SoundBenchBase& operator=(const SoundBenchBase&) = delete;
};

/// The run's fixture, made on first use; `end` it in main: the audio system must close while the program's
/// statics still exist.
template <class Fixture>
class OneFixture {
 public:
  Fixture& get() {
    if (!fixture_) fixture_ = std::make_unique<Fixture>();
    return *fixture_;
  }
  void end() { fixture_.reset(); }

 private:
  std::unique_ptr<Fixture> fixture_;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The counters of a parallel load against the same files decoded one after another on one thread: the ratio
/// of the two times and its aim, 1 / (0.7 × cores).
inline void report_against_serial(benchmark::State& state, double serial_total, double load_total,
                                  std::size_t sounds_loaded) {
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  state.counters["sounds_loaded"] = static_cast<double>(sounds_loaded);
  state.counters["serial_ms"] = benchmark::Counter(serial_total * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["ratio_to_serial"] = serial_total > 0.0 ? load_total / serial_total : 0.0;
  state.counters["aim_ratio"] = 1.0 / (0.7 * cores);
  state.counters["cores"] = cores;
}

}  // namespace bench
