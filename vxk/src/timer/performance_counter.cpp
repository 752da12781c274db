#include "timer/performance_counter.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/panic.hpp"

namespace vxk::timer {

double PerformanceCounter::now() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    const int err = errno;
    panic(fmt::format("clock_gettime(CLOCK_MONOTONIC) に失敗しました。{}", std::strerror(err)));
  }
  // Counts of nanoseconds over a frequency of 1e9 per second.
  const auto count =
      static_cast<unsigned long long>(ts.tv_sec) * 1'000'000'000ull + static_cast<unsigned long long>(ts.tv_nsec);
  return static_cast<double>(count) / 1e9;
}

}  // namespace vxk::timer
