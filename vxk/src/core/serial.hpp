#pragma once
// Serial: the 128-bit identity of songs and song-tree nodes. Its stored form (MessagePack) is a bin of
// exactly 16 bytes, most significant byte first.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <msgpack.hpp>

#include <vxk/src/core/error.hpp>

namespace vxk {

class Serial {
 public:
  static constexpr std::size_t kSize = 16;
  using Bytes = std::array<std::uint8_t, kSize>;

  /// The value 0.
  constexpr Serial() noexcept = default;
  /// The value whose most significant byte is bytes[0].
  constexpr explicit Serial(const Bytes& bytes) noexcept : bytes_(bytes) {}

  /// The value high × 2^64 + low.
  static constexpr Serial from_parts(std::uint64_t high, std::uint64_t low) noexcept {
    Bytes b{};
    for (std::size_t i = 0; i < 8; ++i) {
      b[7 - i] = static_cast<std::uint8_t>(high >> (8 * i));
      b[15 - i] = static_cast<std::uint8_t>(low >> (8 * i));
    }
    return Serial(b);
  }

  constexpr const Bytes& bytes() const noexcept { return bytes_; }
  constexpr std::uint64_t high() const noexcept { return part(0); }
  constexpr std::uint64_t low() const noexcept { return part(8); }

  /// Byte order is significance order, so comparing the bytes compares the values.
  friend constexpr auto operator<=>(const Serial&, const Serial&) = default;

  /// Reads the stored form; a bin of another length or a value of another type is an error
  /// (E_INVALIDARG, with the text of `SerialFormatError`).
  static Result<Serial> from_msgpack(const msgpack::object& object);

 private:
  constexpr std::uint64_t part(std::size_t first) const noexcept {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | bytes_[first + i];
    return v;
  }
  Bytes bytes_{};
};

enum class SerialErrorKind {
  /// A bin of another length than 16: "invalid length 15, expected a byte string of 16 bytes".
  InvalidLength,
  /// Not a bin: "invalid type: integer `1`, expected a byte string of 16 bytes".
  InvalidType,
};

/// What reading a `Serial` through msgpack's conversion throws; the reader of the record that holds it
/// catches it (as msgpack::type_error or std::exception) and abandons the record.
class SerialFormatError : public msgpack::type_error {
 public:
  SerialFormatError(SerialErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  SerialErrorKind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  SerialErrorKind kind_;
  std::string message_;
};

}  // namespace vxk

template <>
struct std::hash<vxk::Serial> {
  std::size_t operator()(const vxk::Serial& s) const noexcept {
    return std::hash<std::uint64_t>{}(s.high() ^ (s.low() * 0x9E3779B97F4A7C15ull));
  }
};

namespace msgpack {
MSGPACK_API_VERSION_NAMESPACE(MSGPACK_DEFAULT_API_NS) {
  namespace adaptor {

  template <>
  struct convert<vxk::Serial> {
    /// Throws `SerialFormatError`.
    const msgpack::object& operator()(const msgpack::object& o, vxk::Serial& v) const;
  };

  template <>
  struct pack<vxk::Serial> {
    template <class Stream>
    msgpack::packer<Stream>& operator()(msgpack::packer<Stream>& o, const vxk::Serial& v) const {
      o.pack_bin(vxk::Serial::kSize);
      o.pack_bin_body(reinterpret_cast<const char*>(v.bytes().data()), vxk::Serial::kSize);
      return o;
    }
  };

  template <>
  struct object_with_zone<vxk::Serial> {
    void operator()(msgpack::object::with_zone& o, const vxk::Serial& v) const {
      char* data = static_cast<char*>(o.zone.allocate_no_align(vxk::Serial::kSize));
      std::copy(v.bytes().begin(), v.bytes().end(), data);
      o.type = msgpack::type::BIN;
      o.via.bin.size = vxk::Serial::kSize;
      o.via.bin.ptr = data;
    }
  };

  }  // namespace adaptor
}  // MSGPACK_API_VERSION_NAMESPACE
}  // namespace msgpack
