#include "instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <vxk/src/core/error.hpp>

namespace zorvan {

InstanceLock InstanceLock::take(const std::filesystem::path& folder) {
  // Read-only, so that a folder that cannot be written is locked all the same; not inherited by programs the
  // game starts.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {Outcome::Unavailable, -1, vxk::Error::from_errno("open", errno).message()};
  int locked = 0;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked == 0) return {Outcome::Taken, fd, {}};
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return {Outcome::HeldByAnother, -1, {}};
  return {Outcome::Unavailable, -1, vxk::Error::from_errno("flock", error).message()};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : outcome_(other.outcome_), fd_(std::exchange(other.fd_, -1)), reason_(std::move(other.reason_)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zorvan
