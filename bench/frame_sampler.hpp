#pragma once
// What the frame benchmarks share: the frame thread's CPU and wall time per frame, the whole process's CPU per
// frame, the line that prints them against an empty stage, and the GL renderer's name. Header only.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace bench {

inline double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

/// Per-frame samples of the frame thread: the CPU time and the wall time between two calls of `tick`, both
/// made at the same point of consecutive frames; `measure` says whether the frame that ended counts.
class FrameSampler {
 public:
  using Clock = std::chrono::steady_clock;

  void tick(bool measure) {
    const double cpu = thread_cpu_ms();
    const auto wall = Clock::now();
    if (measure && started_) {
      cpu_ms_.push_back(cpu - last_cpu_);
      wall_s_ += std::chrono::duration<double>(wall - last_wall_).count();
    }
    started_ = true;
    last_cpu_ = cpu;
    last_wall_ = wall;
  }
  std::size_t frames() const { return cpu_ms_.size(); }

  struct Figures {
    std::size_t frames = 0;
    double mean = 0, p99 = 0, worst = 0, fps = 0;
  };
  Figures figures() const {
    Figures f;
    if (cpu_ms_.empty()) return f;
    std::vector<double> sorted = cpu_ms_;
    std::sort(sorted.begin(), sorted.end());
    f.frames = sorted.size();
    f.mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size());
    f.p99 = sorted[static_cast<std::size_t>(static_cast<double>(sorted.size() - 1) * 0.99)];
    f.worst = sorted.back();
    f.fps = wall_s_ > 0 ? static_cast<double>(sorted.size()) / wall_s_ : 0.0;
    return f;
  }

 private:
  std::vector<double> cpu_ms_;
  double wall_s_ = 0.0;
  double last_cpu_ = 0.0;
  Clock::time_point last_wall_;
  bool started_ = false;
};

/// One line of figures; with the empty stage's mean, the ratio to it as well.
inline void print(const char* name, const FrameSampler::Figures& f, double empty_mean) {
  if (f.frames == 0) return;
  std::printf("%-22s %5zu frames  CPU ms/frame: mean %7.3f  p99 %7.3f  worst %7.3f  %6.1f fps", name, f.frames, f.mean,
              f.p99, f.worst, f.fps);
  if (empty_mean > 0) std::printf("  ratio %.2f", f.mean / empty_mean);
  std::printf("\n");
}

/// The whole process's CPU time per frame (the software renderer's threads included), between two ticks at the
/// same point of consecutive frames.
class ProcessCpu {
 public:
  void tick(bool measure) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    const double now = static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    if (measure && started_) {
      total_ms_ += now - last_ms_;
      ++frames_;
    }
    started_ = true;
    last_ms_ = now;
  }
  double mean() const { return frames_ > 0 ? total_ms_ / static_cast<double>(frames_) : 0.0; }

 private:
  double total_ms_ = 0.0, last_ms_ = 0.0;
  std::size_t frames_ = 0;
  bool started_ = false;
};

/// Keeps the line that names the GL renderer, so that a figure is never read off the wrong rasteriser.
class RendererLine final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_.empty() ? "renderer unknown" : text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view payload(msg.payload.data(), msg.payload.size());
    if (payload.starts_with("OpenGL ")) text_ = payload;
  }
  void flush_() override {}

 private:
  std::string text_;
};

}  // namespace bench
