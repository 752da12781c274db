#include "core/log.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>

namespace vxk::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;
  Level level = Level::info;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  Registry() {
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    if (const char* env = std::getenv("ZORVAN_LOG")) level = spdlog::level::from_str(env);
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: threads may log during exit
  return *r;
}

thread_local std::vector<std::string> t_spans;

std::mutex g_trace_mutex;
TraceSink g_trace_sink;

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
  l->set_level(r.level);
  l->flush_on(Level::warn);
  r.loggers.emplace(std::string(target), l);
  return l;
}

void install_sinks(std::vector<spdlog::sink_ptr> sinks, Level level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks = std::move(sinks);
  r.level = level;
  for (auto& [name, l] : r.loggers) {
    l->sinks() = r.sinks;
    l->set_level(level);
  }
}

std::vector<spdlog::sink_ptr> current_sinks() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.sinks;
}

void set_level(Level level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.level = level;
  for (auto& [name, l] : r.loggers) l->set_level(level);
}

void flush_all() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [name, l] : r.loggers) l->flush();
}

Span::Span(std::string name) { t_spans.push_back(std::move(name)); }
Span::~Span() { t_spans.pop_back(); }

std::string current_span_path() {
  std::string out;
  for (const auto& s : t_spans) {
    if (!out.empty()) out += ':';
    out += s;
  }
  return out;
}

TraceSink set_trace_sink(TraceSink sink) {
  std::lock_guard lock(g_trace_mutex);
  return std::exchange(g_trace_sink, std::move(sink));
}

void trace_event(TraceEvent event) {
  TraceSink sink;
  {
    std::lock_guard lock(g_trace_mutex);
    sink = g_trace_sink;
  }
  if (sink) {
    sink(event);
    return;
  }
  std::string fields;
  for (const auto& [k, v] : event.fields) fields += fmt::format(" {}={}", k, v);
  logger(event.provider)->trace("{}{}", event.event, fields);
}

}  // namespace vxk::log
