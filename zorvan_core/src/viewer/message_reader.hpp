#pragma once
// One viewer message as its bytes come in: a two-byte big-endian length, then as many bytes of body. The
// server feeds it whatever each read gives; it never takes a byte beyond the message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::viewer {

class MessageReader {
 public:
  /// Takes from `bytes` what the message still lacks; returns how many bytes it took.
  std::size_t take(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    // Twice at most: the length, then (once it is known) the body.
    while (taken < bytes.size() && missing() > 0) {
      const std::size_t n = std::min(bytes.size() - taken, missing());
      const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(taken);
      bytes_.insert(bytes_.end(), from, from + static_cast<std::ptrdiff_t>(n));
      taken += n;
    }
    return taken;
  }

  bool has_length() const { return bytes_.size() >= 2; }
  std::size_t body_length() const { return std::size_t{bytes_[0]} * 256 + bytes_[1]; }
  /// The bytes of the whole message: two until the length is known.
  std::size_t wanted() const { return has_length() ? 2 + body_length() : 2; }
  /// How many more bytes the message needs.
  std::size_t missing() const { return wanted() - bytes_.size(); }
  bool complete() const { return has_length() && bytes_.size() == wanted(); }
  std::span<const std::uint8_t> body() const {
    return has_length() ? std::span<const std::uint8_t>(bytes_).subspan(2) : std::span<const std::uint8_t>();
  }

  /// The failure of a message its sender ended early: how much of the part it was in had come.
  vxk::Error cut_short() const {
    return has_length() ? short_read(bytes_.size() - 2, body_length()) : short_read(bytes_.size(), 2);
  }
  /// The failure of bytes sent beyond the announced length.
  vxk::Error overlong() const {
    return vxk::Error(vxk::hresult::from_win32(234 /* ERROR_MORE_DATA */),
                      fmt::format("recv: データ長 {} bytes を超えるデータを受信しました。", body_length()));
  }

 private:
  static vxk::Error short_read(std::size_t got, std::size_t count) {
    return vxk::Error(vxk::hresult::from_win32(38 /* ERROR_HANDLE_EOF */),
                      fmt::format("recv: 受信データが途中で終わりました。[{} / {} bytes]", got, count));
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace zorvan_core::viewer
