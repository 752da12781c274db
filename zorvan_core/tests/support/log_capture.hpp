#pragma once
// Collects the log lines written while it lives. Header only, so that only the tests that use it build it.
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/core/log.hpp>

namespace zorvan_core::test {

/// Collects the log lines ("level message") written while it lives.
class LogCapture {
 public:
  LogCapture() : stream_(std::make_shared<std::ostringstream>()), previous_(vxk::log::current_sinks()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_, true);
    sink->set_pattern("%l %v");
    vxk::log::install_sinks({sink}, vxk::log::Level::trace);
  }
  ~LogCapture() { vxk::log::install_sinks(previous_, vxk::log::Level::info); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const {
    vxk::log::flush_all();
    return stream_->str();
  }
  bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }
  std::size_t count(std::string_view needle) const {
    const std::string all = text();
    std::size_t n = 0;
    for (auto p = all.find(needle); p != std::string::npos; p = all.find(needle, p + needle.size())) ++n;
    return n;
  }

 private:
  std::shared_ptr<std::ostringstream> stream_;
  std::vector<spdlog::sink_ptr> previous_;
};

}  // namespace zorvan_core::test
