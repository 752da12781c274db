#pragma once
// Runs part of a test as an ordinary user would: the suite runs as root in CI, where permission bits would
// not stop a read.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

namespace zorvan_core::test {

/// While it lives, the calling thread (and the threads it starts) lacks the rights to pass over file and
/// folder permission bits. Capabilities belong to a thread on Linux, so the rest of the test process keeps
/// its own.
class WithoutFileAccessRights {
 public:
  WithoutFileAccessRights() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, saved_.data()) != 0) return;
    auto reduced = saved_;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      reduced[static_cast<std::size_t>(cap / 32)].effective &= ~(1u << (cap % 32));
    }
    dropped_ = ::syscall(SYS_capset, &header, reduced.data()) == 0;
  }
  ~WithoutFileAccessRights() {
    if (!dropped_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    ::syscall(SYS_capset, &header, saved_.data());
  }
  WithoutFileAccessRights(const WithoutFileAccessRights&) = delete;
  WithoutFileAccessRights& operator=(const WithoutFileAccessRights&) = delete;

  /// Whether the rights could be dropped (always, for a process that had them).
  bool dropped() const { return dropped_; }

 private:
  std::array<__user_cap_data_struct, 2> saved_{};
  bool dropped_ = false;
};

}  // namespace zorvan_core::test
