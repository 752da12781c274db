#pragma once
// Logging facade: one logger per target (module path, "vxk::sync::rw_lock_ex"), all on shared sinks.
// The shell installs the console and file writers; until then lines go to stderr.
#include <functional>
#include <memory>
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

template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  logger(target)->trace(f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  logger(target)->debug(f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  logger(target)->info(f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  logger(target)->warn(f, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  logger(target)->error(f, std::forward<Args>(args)...);
}

/// A named span: while it lives, the thread's lines carry its name ("outer:inner").
class Span {
 public:
  explicit Span(std::string name);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

/// The open spans of this thread, outermost first, joined by ':' ("" when none).
std::string current_span_path();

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
void trace_event(TraceEvent event);

}  // namespace vxk::log
