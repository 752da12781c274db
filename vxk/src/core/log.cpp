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
#include <unordered_map>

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

namespace {

using SteadyClock = std::chrono::steady_clock;

/// A line followed for its bursts: the same line (level, place, spans and text) again within `kRepeatGap` of the
/// last is held back and counted.
struct Repeat {
  SteadyClock::time_point last;
  SteadyClock::time_point since_told;
  std::uint64_t held_back = 0;
  Level level = Level::info;
  std::string thread;
  std::string spans;
  std::string message;
  std::string file;
  int line = 0;
};

/// A burst of one line ends once the line has not come for this long; then how many were held back is told.
/// In milliseconds: the writer waits half of it, which in whole seconds is none (a wait that never slept).
constexpr auto kRepeatGap = std::chrono::milliseconds(1000);
/// A burst that goes on is told this often.
constexpr auto kRepeatTellEvery = std::chrono::seconds(10);
/// The lines followed at once: past it (a flood of different lines) a new line is written untracked.
constexpr std::size_t kMaxTrackedLines = 8192;
/// How long the writer lets lines gather after it wrote some: a line at a time, each waking it, took a
/// processor's time from the thread that logged it (a chart's load logs a line a sound).
constexpr auto kGatherLines = std::chrono::milliseconds(25);
/// The last lines past the file's cap, written when the log closes (the end of a session says most).
constexpr std::size_t kTailLines = 256;

/// What a line is, as it comes, for `Repeat` to keep when it is held back.
struct SeenLine {
  Level level;
  std::string_view thread;
  std::string_view spans;
  std::string_view message;
  std::string_view file;
  int line;
};

std::string repeat_text(std::uint64_t held_back, std::string_view message) {
  return fmt::format("同じ行が続いたため、次の行を {} 回記録しませんでした: {}", held_back, message);
}

}  // namespace

struct FileLogGuard::State {
  std::FILE* file = nullptr;
  std::size_t capacity = 0;
  /// The most the file takes; the lines past it are counted and the last of them kept for the end.
  std::uint64_t max_bytes = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> lines;
  bool stop = false;
  /// Someone waits for the lines to be written (a drain, a stop): the writer gathers no longer.
  bool hurry = false;
  std::condition_variable hurried;
  /// Lines taken from the queue but not yet written.
  std::size_t writing = 0;
  std::condition_variable written;
  std::thread writer;
  std::uint64_t bytes = 0;
  std::uint64_t over_cap = 0;
  std::deque<std::string> tail;
  std::unordered_map<std::size_t, Repeat> repeats;

  /// Whether a line with this key may be written now (under `m`); a repeat within `kRepeatGap` is counted.
  bool admit(std::size_t key, SteadyClock::time_point now, const SeenLine& seen) {
    // Debug and trace lines are what a developer asked for, each one (a frame's spans): written as they come.
    if (seen.level <= Level::debug) return true;
    const auto it = repeats.find(key);
    if (it == repeats.end()) {
      if (repeats.size() < kMaxTrackedLines) {
        repeats.emplace(key, Repeat{now, now, 0, seen.level, std::string(seen.thread), std::string(seen.spans),
                                    std::string(seen.message), std::string(seen.file), seen.line});
      }
      return true;
    }
    Repeat& r = it->second;
    // Another line with the same key: written, not followed.
    if (r.message != seen.message || r.spans != seen.spans || r.file != seen.file || r.line != seen.line ||
        r.level != seen.level) {
      return true;
    }
    if (now - r.last >= kRepeatGap) {
      // The burst before has ended (its count told by the writer, or it had none): a new one starts.
      tell_repeat(r);
      r.last = r.since_told = now;
      return true;
    }
    r.last = now;
    ++r.held_back;
    if (r.thread != seen.thread) r.thread = seen.thread;
    return false;
  }

  /// Queues the line telling how often a line was held back, if it was (under `m`).
  void tell_repeat(Repeat& r) {
    if (r.held_back == 0) return;
    enqueue(format_line(std::chrono::system_clock::now(), r.level, r.thread, r.spans,
                        repeat_text(r.held_back, r.message), r.file, r.line) +
            '\n');
    r.held_back = 0;
  }

  /// Tells the bursts that ended or have gone on long, and forgets lines quiet for long (under `m`).
  void tell_repeats(SteadyClock::time_point now, bool all) {
    for (auto it = repeats.begin(); it != repeats.end();) {
      Repeat& r = it->second;
      const bool ended = now - r.last >= kRepeatGap;
      if (all || ended || now - r.since_told >= kRepeatTellEvery) {
        tell_repeat(r);
        r.since_told = now;
      }
      it = ended ? repeats.erase(it) : std::next(it);
    }
  }

  /// Queues a formatted line (under `m`): dropped while the queue is full; past the file's cap only counted,
  /// the last `kTailLines` of them kept.
  void enqueue(std::string line) {
    if (lines.size() >= capacity) return;  // full: the new line is dropped
    if (bytes + line.size() > max_bytes) {
      ++over_cap;
      tail.push_back(std::move(line));
      if (tail.size() > kTailLines) tail.pop_front();
      return;
    }
    bytes += line.size();
    lines.push_back(std::move(line));
  }

  /// The lines kept past the cap go to the queue after a line that says how many were not written (under
  /// `m`): the log's end holds the session's last lines.
  void flush_tail() {
    if (over_cap == 0) return;
    const std::uint64_t left_out = over_cap - tail.size();
    lines.push_back(format_line(std::chrono::system_clock::now(), Level::warn, thread_text_of_writer(), "",
                                fmt::format("ログファイルが上限 ({} MiB) に達したため、{} 行を記録しませんでした。"
                                            "以下はその後の最後の {} 行です。",
                                            max_bytes >> 20, left_out, tail.size()),
                                __FILE__, __LINE__) +
                    '\n');
    for (auto& l : tail) lines.push_back(std::move(l));
    tail.clear();
    over_cap = 0;
  }

  static std::string thread_text_of_writer() { return "log_writer"; }

  void push(std::size_t key, const SeenLine& seen, std::string line) {
    {
      std::lock_guard g(m);
      if (!admit(key, SteadyClock::now(), seen)) return;
      enqueue(std::move(line));
    }
    cv.notify_one();
  }

  void run() {
    std::unique_lock lk(m);
    while (true) {
      // Woken at least twice a burst gap, so that a burst's count comes soon after it ends.
      cv.wait_for(lk, kRepeatGap / 2, [&] { return stop || !lines.empty(); });
      const bool ending = stop;
      tell_repeats(SteadyClock::now(), ending);
      if (ending) flush_tail();
      std::deque<std::string> batch;
      batch.swap(lines);
      writing = batch.size();
      lk.unlock();
      for (const auto& l : batch) std::fwrite(l.data(), 1, l.size(), file);
      if (!batch.empty()) std::fflush(file);
      lk.lock();
      writing = 0;
      written.notify_all();
      if (ending && lines.empty()) return;
      // Lines logged meanwhile only queue (nobody waits on `cv`): they are written together.
      if (!batch.empty()) hurried.wait_for(lk, kGatherLines, [&] { return stop || hurry; });
      hurry = false;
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
    const std::string_view message(msg.payload.data(), msg.payload.size());
    const char* file = msg.source.filename ? msg.source.filename : "";
    const std::string thread = thread_text();
    const std::string spans = current_span_path();
    const SeenLine seen{msg.level, thread, spans, message, file, msg.source.line};
    // The same line is the same level, place, spans and text: a burst of it is written once, then counted.
    const std::size_t key = std::hash<std::string_view>{}(message) ^ (std::hash<std::string>{}(spans)*131) ^
                            (std::hash<std::string_view>{}(seen.file) * 31 + static_cast<std::size_t>(seen.line)) ^
                            (static_cast<std::size_t>(msg.level) << 56);
    auto line = format_line(msg.time, msg.level, thread, spans, message, file, msg.source.line);
    line += '\n';
    if (console_) std::fwrite(line.data(), 1, line.size(), stderr);
    state_->push(key, seen, std::move(line));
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

void tell_held_back_lines() {
  std::shared_ptr<FileLogGuard::State> state;
  {
    std::lock_guard g(g_file_log_mutex);
    state = g_file_log.lock();
  }
  if (!state) return;
  {
    std::lock_guard g(state->m);
    state->tell_repeats(SteadyClock::now(), true);
    state->hurry = true;
  }
  state->hurried.notify_one();
  state->cv.notify_one();
}

bool drain_file_log(std::chrono::milliseconds timeout) {
  std::shared_ptr<FileLogGuard::State> state;
  {
    std::lock_guard g(g_file_log_mutex);
    state = g_file_log.lock();
  }
  if (!state) return true;
  std::unique_lock lk(state->m);
  // A stop's last lines are written even past the cap, after the last ones kept.
  state->flush_tail();
  state->hurry = true;
  state->hurried.notify_one();
  state->cv.notify_one();
  return state->written.wait_for(lk, timeout, [&] { return state->lines.empty() && state->writing == 0; });
}

std::unique_ptr<FileLogGuard> install_file_log(std::FILE* file, Level max_level, std::size_t queue_lines,
                                               bool also_console, std::uint64_t max_bytes) {
  auto state = std::make_shared<FileLogGuard::State>();
  {
    std::lock_guard g(g_file_log_mutex);
    g_file_log = state;
  }
  state->file = file;
  state->capacity = queue_lines;
  state->max_bytes = max_bytes;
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
  state_->hurried.notify_one();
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
