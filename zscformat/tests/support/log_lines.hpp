#pragma once
// Records the log lines written while it lives, one entry per line with its level, so that tests can compare
// the exact messages a chart produces.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vxk/src/core/log.hpp>

namespace zscformat::test {

struct LogLine {
  vxk::log::Level level;
  std::string text;
};

class LogLines {
 public:
  LogLines();
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<LogLine> lines() const;
  /// The texts of the lines at `level`, in order.
  std::vector<std::string> at(vxk::log::Level level) const;
  std::vector<std::string> errors() const { return at(vxk::log::Level::err); }
  void clear();

 private:
  struct Store {
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
  };
  std::shared_ptr<Store> store_;
  std::vector<spdlog::sink_ptr> previous_;
};

}  // namespace zscformat::test
