#pragma once
// One game at a time on a data folder: the first start takes the folder's lock and holds it until its process
// ends (the system lets it go however it ends); a start that finds it held is a second start. The lock is
// taken on the folder itself, so nothing is added to it, and taking it is one atomic step: of two starts in
// the same instant, exactly one runs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace zorvan {

class InstanceLock {
 public:
  enum class Outcome : std::uint8_t {
    /// This start holds the lock.
    Taken,
    /// Another running start holds it.
    HeldByAnother,
    /// The folder gives no lock (a file system without one, say): the start goes on without it.
    Unavailable,
  };

  /// Tries the lock of `folder` without waiting.
  static InstanceLock take(const std::filesystem::path& folder);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  /// Lets the lock go.
  ~InstanceLock();

  Outcome outcome() const noexcept { return outcome_; }
  /// Why the lock was unavailable (the failed call and its error).
  const std::string& reason() const noexcept { return reason_; }

 private:
  InstanceLock(Outcome outcome, int fd, std::string reason) : outcome_(outcome), fd_(fd), reason_(std::move(reason)) {}
  Outcome outcome_;
  int fd_ = -1;
  std::string reason_;
};

}  // namespace zorvan
