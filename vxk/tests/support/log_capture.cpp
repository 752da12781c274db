/*
 * Swaps the program's log sinks for one that writes to a string stream, and puts the earlier sinks
 * back, at info level, when the capture ends.
 */
#include "support/log_capture.hpp"

#include <spdlog/sinks/ostream_sink.h>

namespace vxk::test {

LogCapture::LogCapture() : stream_(std::make_shared<std::ostringstream>()), previous_(log::current_sinks()) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_, true);
  sink->set_pattern("%l %v");
  log::install_sinks({sink}, log::Level::trace);
}

LogCapture::~LogCapture() { log::install_sinks(previous_, log::Level::info); }

std::string LogCapture::text() const {
  log::flush_all();
  return stream_->str();
}

}  // namespace vxk::test
