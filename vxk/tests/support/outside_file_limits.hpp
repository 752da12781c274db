#pragma once
// The limits on files named from outside changed for one scope (a lower cap, a slow file system) and put back
// when the scope ends, also when an assertion leaves it early. Header-only, so other libraries' tests use it.
#include <utility>

#include <vxk/src/core/outside_file.hpp>

namespace vxk::test {

class OutsideFileLimitsScope {
 public:
  /// The limits as they are, changed by `change`.
  template <class Change>
  explicit OutsideFileLimitsScope(Change&& change) : saved_(outside_file_limits()) {
    OutsideFileLimits limits = saved_;
    std::forward<Change>(change)(limits);
    set_outside_file_limits(limits);
  }
  ~OutsideFileLimitsScope() { set_outside_file_limits(saved_); }
  OutsideFileLimitsScope(const OutsideFileLimitsScope&) = delete;
  OutsideFileLimitsScope& operator=(const OutsideFileLimitsScope&) = delete;

 private:
  OutsideFileLimits saved_;
};

}  // namespace vxk::test
