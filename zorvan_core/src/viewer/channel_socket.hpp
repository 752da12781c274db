#pragma once
// Internal to the viewer channel: a local stream socket that closes itself, with the few operations the
// client and the server need. Errors are errno values; the callers word them.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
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
#include <string>
#include <utility>

namespace zorvan_core::viewer {

/// A flag another thread raises to end every wait of the socket operations below at once; it stays raised.
class Waker {
 public:
  Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Waker() {
    if (fd_ >= 0) ::close(fd_);
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void wake() const noexcept {
    const std::uint64_t one = 1;
    static_cast<void>(::write(fd_, &one, sizeof one));
  }
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

/// How a wait ended.
enum class WaitEnd : std::uint8_t { Ready, TimedOut, Woken };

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

  /// Waits at most `timeout_ms` for the socket to become readable (a connection or data), or for `waker`.
  std::expected<WaitEnd, int> wait_readable(int timeout_ms, const Waker* waker = nullptr) const {
    pollfd p[2] = {{fd_, POLLIN, 0}, {waker ? waker->fd() : -1, POLLIN, 0}};
    while (true) {
      const int n = ::poll(p, 2, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno);
      if (p[1].revents != 0) return WaitEnd::Woken;
      return n > 0 ? WaitEnd::Ready : WaitEnd::TimedOut;
    }
  }

  /// Whether bytes are waiting to be read, without taking them.
  bool has_pending_data() const {
    std::uint8_t byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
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

  /// Writes what the socket takes at once, never waiting; a peer that has gone is no error.
  void send_now(std::span<const std::uint8_t> bytes) const {
    static_cast<void>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
  }

  /// Ends the writing side and waits (at most `timeout_ms`) until the peer closes its end. What the peer
  /// wrote meanwhile is kept in `heard` (when given), up to `heard_limit` bytes.
  void finish_writing(int timeout_ms, std::string* heard = nullptr, std::size_t heard_limit = 0) const {
    ::shutdown(fd_, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      auto ready = wait_readable(static_cast<int>(left.count()));
      if (!ready || *ready != WaitEnd::Ready) return;
      std::uint8_t scratch[256];
      const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (heard != nullptr && heard->size() < heard_limit) {
        heard->append(reinterpret_cast<const char*>(scratch),
                      std::min(static_cast<std::size_t>(n), heard_limit - heard->size()));
      }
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
