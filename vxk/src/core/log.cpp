#include "core/log.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/source_place.hpp"
#include "core/thread_name.hpp"
#include "core/utf8.hpp"

namespace vxk::log {
namespace {

std::mutex g_trace_mutex;
TraceSink g_trace_sink;
std::atomic<bool> g_trace_sink_set{false};
std::atomic<bool> g_trace_level{false};

// Every logger writes to one dispatching sink whose targets can be replaced while other threads log.
class DispatchSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::shared_lock g(m_);
    for (auto& s : targets_) {
      if (s->should_log(msg.level)) s->log(msg);
    }
  }
  void flush() override {
    std::shared_lock g(m_);
    for (auto& s : targets_) s->flush();
  }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
  void replace(std::vector<spdlog::sink_ptr> targets) {
    std::unique_lock g(m_);
    targets_.swap(targets);
  }
  std::vector<spdlog::sink_ptr> targets() {
    std::shared_lock g(m_);
    return targets_;
  }

 private:
  std::shared_mutex m_;
  std::vector<spdlog::sink_ptr> targets_;
};

struct Registry {
  std::mutex mutex;
  std::shared_ptr<DispatchSink> dispatch = std::make_shared<DispatchSink>();
  Level level = Level::info;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  Registry() {
    dispatch->replace({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    if (const char* env = std::getenv("ZORVAN_LOG")) level = spdlog::level::from_str(env);
    g_trace_level = level == Level::trace;
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: threads may log during exit
  return *r;
}

thread_local std::vector<std::string> t_spans;

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(std::string(target), r.dispatch);
  l->set_level(r.level);
  l->flush_on(Level::warn);
  r.loggers.emplace(std::string(target), l);
  return l;
}

void install_sinks(std::vector<spdlog::sink_ptr> sinks, Level level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.dispatch->replace(std::move(sinks));
  r.level = level;
  g_trace_level = level == Level::trace;
  for (auto& [name, l] : r.loggers) l->set_level(level);
}

std::vector<spdlog::sink_ptr> current_sinks() {
  auto& r = registry();
  return r.dispatch->targets();
}

void set_level(Level level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.level = level;
  g_trace_level = level == Level::trace;
  for (auto& [name, l] : r.loggers) l->set_level(level);
}

void flush_all() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [name, l] : r.loggers) l->flush();
}

namespace detail {
spdlog::source_loc source_of(const std::source_location& loc) {
  // The relative name is a suffix of the recorded one, so it shares its static storage.
  const char* recorded = loc.file_name();
  const auto rel = relative_source_file(recorded);
  return spdlog::source_loc{recorded + (std::strlen(recorded) - rel.size()), static_cast<int>(loc.line()),
                            loc.function_name()};
}
}  // namespace detail

Span::Span(std::string name, Level level, std::string_view target, std::source_location loc) {
  t_spans.push_back(std::move(name));
  auto l = logger(target);
  if (l->should_log(level)) l->log(detail::source_of(loc), level, "new");
}
Span::~Span() { t_spans.pop_back(); }

std::string current_span_path() {
  std::string out;
  for (const auto& s : t_spans) {
    if (!out.empty()) out += ':';
    out += s;
  }
  return out;
}

namespace {

std::string_view level_text(Level level) {
  switch (level) {
    case Level::trace: return "Trace";
    case Level::debug: return "Debug";
    case Level::info: return " Info";
    case Level::warn: return " Warn";
    default: return "ERROR";
  }
}

std::string thread_text() {
  const auto& name = current_thread_name();
  if (!name.empty()) return name;
  return fmt::format("tid={}", static_cast<long>(::syscall(SYS_gettid)));
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view thread,
                        std::string_view spans, std::string_view message, std::string_view file, int line) {
  const auto secs = std::chrono::system_clock::to_time_t(when);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1'000'000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string span_part = spans.empty() ? std::string(", ") : fmt::format("({}), ", spans);
  // Text from damaged files reaches messages as it was read: the log stays UTF-8.
  auto line_text = fmt::format("{}.{:06}, {}, [{}], {}{} [ {}:{} ]", stamp, micros < 0 ? micros + 1'000'000 : micros,
                               level_text(level), thread, span_part, message, file, line);
  return is_valid_utf8(line_text) ? line_text : escape_invalid_utf8(line_text);
}

struct FileLogGuard::State {
  std::FILE* file = nullptr;
  std::size_t capacity = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> lines;
  bool stop = false;
  /// Lines taken from the queue but not yet written.
  std::size_t writing = 0;
  std::condition_variable written;
  std::thread writer;

  void push(std::string line) {
    {
      std::lock_guard g(m);
      if (lines.size() >= capacity) return;  // full: the new line is dropped
      lines.push_back(std::move(line));
    }
    cv.notify_one();
  }

  void run() {
    std::unique_lock lk(m);
    while (true) {
      cv.wait(lk, [&] { return stop || !lines.empty(); });
      std::deque<std::string> batch;
      batch.swap(lines);
      writing = batch.size();
      const bool ending = stop;
      lk.unlock();
      for (const auto& l : batch) std::fwrite(l.data(), 1, l.size(), file);
      std::fflush(file);
      lk.lock();
      writing = 0;
      written.notify_all();
      if (ending && lines.empty()) return;
    }
  }
};

namespace {

// Formats on the logging thread and hands the line to the writer queue.
class LineSink final : public spdlog::sinks::sink {
 public:
  LineSink(std::shared_ptr<FileLogGuard::State> state, bool console) : state_(std::move(state)), console_(console) {}
  void log(const spdlog::details::log_msg& msg) override {
    if (!should_log(msg.level)) return;
    auto line = format_line(msg.time, msg.level, thread_text(), current_span_path(),
                            std::string_view(msg.payload.data(), msg.payload.size()),
                            msg.source.filename ? msg.source.filename : "", msg.source.line);
    line += '\n';
    if (console_) std::fwrite(line.data(), 1, line.size(), stderr);
    state_->push(std::move(line));
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::shared_ptr<FileLogGuard::State> state_;
  bool console_;
};

}  // namespace

namespace {
std::mutex g_file_log_mutex;
std::weak_ptr<FileLogGuard::State> g_file_log;
}  // namespace

bool drain_file_log(std::chrono::milliseconds timeout) {
  std::shared_ptr<FileLogGuard::State> state;
  {
    std::lock_guard g(g_file_log_mutex);
    state = g_file_log.lock();
  }
  if (!state) return true;
  std::unique_lock lk(state->m);
  return state->written.wait_for(lk, timeout, [&] { return state->lines.empty() && state->writing == 0; });
}

std::unique_ptr<FileLogGuard> install_file_log(std::FILE* file, Level max_level, std::size_t queue_lines,
                                               bool also_console) {
  auto state = std::make_shared<FileLogGuard::State>();
  {
    std::lock_guard g(g_file_log_mutex);
    g_file_log = state;
  }
  state->file = file;
  state->capacity = queue_lines;
  state->writer = std::thread([s = state.get()] {
    set_current_thread_name("log_writer");
    s->run();
  });
  auto sink = std::make_shared<LineSink>(state, also_console);
  sink->set_level(max_level);
  install_sinks({sink}, max_level);
  return std::unique_ptr<FileLogGuard>(new FileLogGuard(std::move(state)));
}

FileLogGuard::~FileLogGuard() {
  // Lines logged after this point go to stderr only.
  install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, Level::info);
  {
    std::lock_guard g(state_->m);
    state_->stop = true;
  }
  state_->cv.notify_one();
  if (state_->writer.joinable()) state_->writer.join();
  std::fclose(state_->file);
}

bool trace_enabled() noexcept {
  return g_trace_sink_set.load(std::memory_order_relaxed) || g_trace_level.load(std::memory_order_relaxed);
}

TraceSink set_trace_sink(TraceSink sink) {
  std::lock_guard lock(g_trace_mutex);
  g_trace_sink_set = static_cast<bool>(sink);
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
