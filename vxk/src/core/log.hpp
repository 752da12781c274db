#pragma once
// Logging facade: one logger per target (module path, "vxk::sync::rw_lock_ex"), all on shared sinks.
// The shell installs the console and file writers; until then lines go to stderr.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace vxk::log {

using Level = spdlog::level::level_enum;

/// The logger of a target; created on first use with the current sinks and level.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

/// Replaces the sinks and level of every logger, present and future.
void install_sinks(std::vector<spdlog::sink_ptr> sinks, Level level);
std::vector<spdlog::sink_ptr> current_sinks();
void set_level(Level level);
void flush_all();

/// A format string that also records where the log statement stands.
template <class... Args>
struct Format {
  template <class S>
  consteval Format(const S& text, std::source_location where = std::source_location::current())  // NOLINT
      : fmt(text), loc(where) {}
  fmt::format_string<Args...> fmt;
  std::source_location loc;
};

namespace detail {
spdlog::source_loc source_of(const std::source_location& loc);
}  // namespace detail

template <class... Args>
void log(Level level, std::string_view target, Format<std::type_identity_t<Args>...> f, Args&&... args) {
  auto l = logger(target);
  if (l->should_log(level)) l->log(detail::source_of(f.loc), level, f.fmt, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, Format<std::type_identity_t<Args>...> f, Args&&... args) {
  log<Args...>(Level::trace, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, Format<std::type_identity_t<Args>...> f, Args&&... args) {
  log<Args...>(Level::debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, Format<std::type_identity_t<Args>...> f, Args&&... args) {
  log<Args...>(Level::info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, Format<std::type_identity_t<Args>...> f, Args&&... args) {
  log<Args...>(Level::warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, Format<std::type_identity_t<Args>...> f, Args&&... args) {
  log<Args...>(Level::err, target, f, std::forward<Args>(args)...);
}

/// A named span: while it lives, the thread's lines carry its name ("outer:inner").
class Span {
 public:
  /// Opening a span writes a line "new" at its level, with the span already in the span path.
  explicit Span(std::string name, Level level = Level::info, std::string_view target = "zorvan",
                std::source_location loc = std::source_location::current());
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

/// The open spans of this thread, outermost first, joined by ':' ("" when none).
std::string current_span_path();

/// One line of the program's log format:
/// "2025-03-07 21:30:05.123456,  Info, [main], (a:b), text [ vxk/src/x.cpp:12 ]" (no line feed).
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view thread,
                        std::string_view spans, std::string_view message, std::string_view file, int line);

/// The program's log file: lines are formatted on the logging thread and written by a writer thread of
/// their own through a bounded queue; while the queue is full new lines are dropped, so logging never
/// waits for the disk. A line that comes again (the same level, place, spans and text) within a second of the last
/// is not written; once the burst ends (and every 10 s while it lasts) one line says how many were held back.
/// The file takes at most its cap: the lines past it are counted, and the last 256 of them are written when
/// the log closes (or a stop drains it), after a line that says how many were left out. Destroying the guard
/// writes what is queued and ends the writer.
class FileLogGuard {
 public:
  FileLogGuard(const FileLogGuard&) = delete;
  FileLogGuard& operator=(const FileLogGuard&) = delete;
  ~FileLogGuard();
  struct State;

 private:
  friend std::unique_ptr<FileLogGuard> install_file_log(std::FILE*, Level, std::size_t, bool, std::uint64_t);
  explicit FileLogGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

/// The most one log file takes: about a day of a busy session's lines, far more than any session writes
/// without a flood.
inline constexpr std::uint64_t kMaxLogFileBytes = 32ull << 20;

/// Routes every logger to `file` (taken over and closed by the guard) in the program's line format, at
/// `max_level` and below, through a queue of `queue_lines`, writing at most `max_bytes` into it; with
/// `also_console`, the same lines go to stderr.
std::unique_ptr<FileLogGuard> install_file_log(std::FILE* file, Level max_level, std::size_t queue_lines = 128000,
                                               bool also_console = true, std::uint64_t max_bytes = kMaxLogFileBytes);

/// Tells now how many lines each burst held back so far (the program's last line comes after them).
void tell_held_back_lines();

/// Waits at most `timeout` until every line queued for the installed log file is written (a stop writes its
/// last line this way before the process ends); false when the time ran out. No file log: true at once.
bool drain_file_log(std::chrono::milliseconds timeout);

/// A structured trace event (provider, event, fields). By default it is logged at trace level on the
/// provider's target; tests install a capturing sink.
struct TraceEvent {
  std::string provider;
  std::string event;
  std::vector<std::pair<std::string, std::string>> fields;
};
using TraceSink = std::function<void(const TraceEvent&)>;

/// Installs the trace sink (an empty function restores the default); returns the previous one.
TraceSink set_trace_sink(TraceSink sink);
/// Whether trace events go anywhere (a sink is installed or the log level is trace): callers skip
/// building an event's fields when it is off.
bool trace_enabled() noexcept;
void trace_event(TraceEvent event);

}  // namespace vxk::log
