#pragma once
// Captures the log lines written while it lives ("level message" per line).
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <vxk/core/log.hpp>

namespace vxk::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const;
  bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

 private:
  std::shared_ptr<std::ostringstream> stream_;
  std::vector<spdlog::sink_ptr> previous_;
};

}  // namespace vxk::test
