#pragma once
// Internal to the viewer channel: a local stream socket that closes itself, with the few operations the
// client and the server need. Errors are errno values; the callers word them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zorvan_core::viewer {

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  static Socket stream() { return Socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

  explicit operator bool() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }

  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::expected<void, int> connect(const std::filesystem::path& path) const {
    sockaddr_un addr{};
    if (!fill(addr, path)) return std::unexpected(ENAMETOOLONG);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return std::unexpected(errno);
    return {};
  }

  /// Binds and listens; the socket file gets mode 0600.
  std::expected<void, int> bind_listen(const std::filesystem::path& path) const {
    sockaddr_un addr{};
    if (!fill(addr, path)) return std::unexpected(ENAMETOOLONG);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return std::unexpected(errno);
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd_, 4) != 0) {
      const int err = errno;
      ::unlink(path.c_str());
      return std::unexpected(err);
    }
    return {};
  }

  /// Waits at most `timeout_ms` for the socket to become readable (a connection or data): true when it did.
  std::expected<bool, int> wait_readable(int timeout_ms) const {
    pollfd p{fd_, POLLIN, 0};
    while (true) {
      const int n = ::poll(&p, 1, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno);
      return n > 0;
    }
  }

  std::expected<Socket, int> accept() const {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return Socket(fd);
  }

  /// The user id of the connected peer.
  std::optional<uid_t> peer_uid() const {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
  }

  std::expected<void, int> write_all(std::span<const std::uint8_t> bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno);
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  /// Reads up to `count` bytes into `out`, waiting at most `timeout_ms` for each part; fewer only when the
  /// peer closed. A peer that sends nothing within the time is an error (ETIMEDOUT).
  std::expected<std::size_t, int> read_up_to(std::vector<std::uint8_t>& out, std::size_t count, int timeout_ms) const {
    std::size_t got = 0;
    while (got < count) {
      auto ready = wait_readable(timeout_ms);
      if (!ready) return std::unexpected(ready.error());
      if (!*ready) return std::unexpected(ETIMEDOUT);
      std::uint8_t scratch[4096];
      const std::size_t want = std::min(count - got, sizeof scratch);
      const ssize_t n = ::recv(fd_, scratch, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno);
      if (n == 0) break;
      out.insert(out.end(), scratch, scratch + n);
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  /// Ends the writing side and waits (at most `timeout_ms`) until the peer closes its end.
  void finish_writing(int timeout_ms) const {
    ::shutdown(fd_, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      auto ready = wait_readable(static_cast<int>(left.count()));
      if (!ready || !*ready) return;
      std::uint8_t scratch[256];
      const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
    }
  }

 private:
  static bool fill(sockaddr_un& addr, const std::filesystem::path& path) {
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
  }

  int fd_ = -1;
};

}  // namespace zorvan_core::viewer
