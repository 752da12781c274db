#pragma once
// Captures the log lines written while it lives ("level message" per line). Header only: the tests of the
// other libraries use it too.
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/log.hpp>

namespace vxk::test {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()), previous_(log::current_sinks()) {
    sink_->set_pattern("%l %v");
    log::install_sinks({sink_}, log::Level::trace);
  }
  ~LogCapture() { log::install_sinks(previous_, log::Level::info); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const {
    log::flush_all();
    return sink_->text();
  }
  bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }
  std::size_t count(std::string_view needle) const {
    const std::string all = text();
    std::size_t n = 0;
    for (auto p = all.find(needle); p != std::string::npos; p = all.find(needle, p + needle.size())) ++n;
    return n;
  }

 private:
  /// Read under the sink's own lock: the program's threads go on logging while a test reads.
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::string text() {
      std::lock_guard g(mutex_);
      return text_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t line;
      formatter_->format(msg, line);
      text_.append(line.data(), line.size());
    }
    void flush_() override {}

   private:
    std::string text_;
  };

  std::shared_ptr<Sink> sink_;
  std::vector<spdlog::sink_ptr> previous_;
};

}  // namespace vxk::test
