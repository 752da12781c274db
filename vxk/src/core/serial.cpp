/*
 * Turns a MessagePack value into a `Serial` and words the error when the value does not fit.
 * `read_serial` does the checks and throws; the msgpack adaptor lets that exception travel up to
 * whoever converts the enclosing record, while `Serial::from_msgpack` catches it and returns a
 * `Result`. Both paths therefore accept the same input and give the same text.
 */
#include "core/serial.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vxk {
namespace {

constexpr std::string_view kExpected = "a byte string of 16 bytes";

/// How an unexpected value is named in the error text.
std::string unexpected_text(const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::NIL: return "unit value";
    case msgpack::type::BOOLEAN: return fmt::format("boolean `{}`", o.via.boolean);
    case msgpack::type::POSITIVE_INTEGER: return fmt::format("integer `{}`", o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER: return fmt::format("integer `{}`", o.via.i64);
    // msgpack keeps both float widths in the one `f64` field, so they share a branch.
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: return fmt::format("floating point `{}`", o.via.f64);
    case msgpack::type::STR: return fmt::format("string \"{}\"", std::string_view(o.via.str.ptr, o.via.str.size));
    case msgpack::type::ARRAY: return "sequence";
    case msgpack::type::MAP: return "map";
    case msgpack::type::BIN: return "byte array";
    case msgpack::type::EXT: return "extension";
  }
  return "unknown value";
}

Serial read_serial(const msgpack::object& o) {
  // The type is tested before the size because `via` is a union: `via.bin` has meaning only for a
  // BIN. A string of 16 bytes is refused here too.
  if (o.type != msgpack::type::BIN) {
    throw SerialFormatError(SerialErrorKind::InvalidType,
                            fmt::format("invalid type: {}, expected {}", unexpected_text(o), kExpected));
  }
  if (o.via.bin.size != Serial::kSize) {
    throw SerialFormatError(SerialErrorKind::InvalidLength,
                            fmt::format("invalid length {}, expected {}", o.via.bin.size, kExpected));
  }
  Serial::Bytes bytes{};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr), Serial::kSize, bytes.begin());
  return Serial(bytes);
}

}  // namespace

Result<Serial> Serial::from_msgpack(const msgpack::object& object) {
  try {
    return read_serial(object);
  } catch (const SerialFormatError& e) {
    return fail(hresult::E_INVALIDARG, e.what());
  }
}

}  // namespace vxk

namespace msgpack {
MSGPACK_API_VERSION_NAMESPACE(MSGPACK_DEFAULT_API_NS) {
  namespace adaptor {

  const msgpack::object& convert<vxk::Serial>::operator()(const msgpack::object& o, vxk::Serial& v) const {
    // When `read_serial` throws, the assignment does not happen and `v` keeps its old value.
    v = vxk::read_serial(o);
    return o;
  }

  }  // namespace adaptor
}  // MSGPACK_API_VERSION_NAMESPACE
}  // namespace msgpack
