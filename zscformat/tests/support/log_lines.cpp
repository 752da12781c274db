/*
 * Captures log messages for tests by putting one recording sink in place of the current sinks, and
 * reinstalls those sinks on destruction. The sink and the LogLines object share a mutex-guarded
 * store, so a sink that outlives the object still writes to valid memory.
 */
#include "log_lines.hpp"

#include <spdlog/sinks/base_sink.h>

namespace zscformat::test {
namespace {

template <class Store>
class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RecordingSink(std::shared_ptr<Store> store) : store_(std::move(store)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(store_->mutex);
    store_->lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace

// The current sinks must be read in the initializer list, before the body replaces them.
LogLines::LogLines() : store_(std::make_shared<Store>()), previous_(vxk::log::current_sinks()) {
  vxk::log::install_sinks({std::make_shared<RecordingSink<Store>>(store_)}, vxk::log::Level::trace);
}

LogLines::~LogLines() { vxk::log::install_sinks(previous_, vxk::log::Level::info); }

std::vector<LogLine> LogLines::lines() const {
  std::lock_guard lock(store_->mutex);
  return store_->lines;
}

std::vector<std::string> LogLines::at(vxk::log::Level level) const {
  std::vector<std::string> out;
  // lines() returns a copy, so the mutex is free while the filter runs.
  for (const auto& line : lines()) {
    if (line.level == level) out.push_back(line.text);
  }
  return out;
}

void LogLines::clear() {
  std::lock_guard lock(store_->mutex);
  store_->lines.clear();
}

}  // namespace zscformat::test
