#pragma once
// The blocking-call check in report mode for one scope (the suite runs it in stop mode): reports are collected
// instead of stopping the program, and the environment is put back when the scope ends, also when an
// assertion leaves it early. Header-only, so other libraries' tests use the same one.
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::test {

class BlockingCheckReports {
 public:
  BlockingCheckReports() : seen_(sync::blocking_call_reports().size()) {
    if (const char* mode = std::getenv(kVariable)) saved_ = mode;
    ::unsetenv(kVariable);
  }
  ~BlockingCheckReports() {
    if (saved_) ::setenv(kVariable, saved_->c_str(), 1);
  }
  BlockingCheckReports(const BlockingCheckReports&) = delete;
  BlockingCheckReports& operator=(const BlockingCheckReports&) = delete;

  /// The reports made since the scope began or the last call, oldest first.
  std::vector<std::string> take() {
    const auto all = sync::blocking_call_reports();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

 private:
  static constexpr const char* kVariable = "ZORVAN_BLOCKING_CHECK";
  std::optional<std::string> saved_;
  std::size_t seen_;
};

}  // namespace vxk::test
