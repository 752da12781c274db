#pragma once
// Reading the cache records of the song trees from MessagePack: records as maps keyed by field name (or
// arrays in field order), enumerations by variant name or number.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <msgpack.hpp>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::song_trees::inter_model {

inline vxk::Unexpected invalid(std::string message) {
  return vxk::fail(vxk::hresult::E_INVALIDARG, std::move(message));
}

/// A field reader: reads the value into the record, or fails.
using FieldReader = std::function<vxk::Result<void>(const msgpack::object&)>;

struct Field {
  std::string_view name;
  bool required;
  FieldReader read;
};

/// Reads a record of `fields` from a map (unknown keys skipped, a repeated field an error, every required
/// field present) or from an array in field order.
inline vxk::Result<void> read_record(const msgpack::object& o, std::string_view record, std::span<const Field> fields) {
  if (o.type == msgpack::type::ARRAY) {
    if (o.via.array.size < fields.size()) {
      return invalid(fmt::format("invalid length {}, expected struct {} with {} elements", o.via.array.size, record,
                                 fields.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto r = fields[i].read(o.via.array.ptr[i]); !r) return r;
    }
    return {};
  }
  if (o.type != msgpack::type::MAP) return invalid(fmt::format("invalid type, expected struct {}", record));
  std::vector<bool> seen(fields.size(), false);
  for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
    const auto& kv = o.via.map.ptr[i];
    if (kv.key.type != msgpack::type::STR) return invalid("invalid type, expected a field name");
    const std::string_view key(kv.key.via.str.ptr, kv.key.via.str.size);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].name != key) continue;
      if (seen[f]) return invalid(fmt::format("duplicate field `{}`", key));
      seen[f] = true;
      if (auto r = fields[f].read(kv.val); !r) return r;
      break;
    }
  }
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (!seen[f] && fields[f].required) return invalid(fmt::format("missing field `{}`", fields[f].name));
  }
  return {};
}

/// An enumeration value by its variant name or number.
template <class E, std::size_t N>
vxk::Result<E> read_variant(const msgpack::object& o, std::string_view enumeration,
                            const std::array<std::string_view, N>& names) {
  auto expected = [&] {
    std::string list;
    for (std::size_t i = 0; i < N; ++i) list += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return list;
  };
  if (o.type == msgpack::type::STR) {
    const std::string_view name(o.via.str.ptr, o.via.str.size);
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    return invalid(fmt::format("unknown variant `{}`, expected one of {}", name, expected()));
  }
  if (o.type == msgpack::type::POSITIVE_INTEGER && o.via.u64 < N) return static_cast<E>(o.via.u64);
  if (o.type == msgpack::type::POSITIVE_INTEGER) {
    return invalid(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", o.via.u64, N));
  }
  return invalid(fmt::format("invalid type, expected enum {} (a variant name: one of {})", enumeration, expected()));
}

inline vxk::Result<std::string> read_text(const msgpack::object& o) {
  if (o.type != msgpack::type::STR) return invalid("invalid type, expected a string");
  return std::string(o.via.str.ptr, o.via.str.size);
}

}  // namespace zorvan_core::song_trees::inter_model
