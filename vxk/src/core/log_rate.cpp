/*
 * Holds one process-wide table of the time each call site last got through, keyed by file, line
 * and column.
 */
#include "core/log_rate.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

namespace vxk::log {

bool once_per_second(const std::source_location& where) {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static std::unordered_map<std::string, Clock::time_point> last_let_through;
  const auto now = Clock::now();
  std::string key = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
  std::lock_guard lock(mutex);
  const auto [it, first] = last_let_through.try_emplace(std::move(key), now);
  if (first) return true;
  // A refused call leaves the stored time alone, so a site that asks without pause still passes
  // once a second.
  if (now - it->second < std::chrono::seconds(1)) return false;
  it->second = now;
  return true;
}

}  // namespace vxk::log
