// The song-list cache's reader.
//
// Reading runs in two passes. A structural pass over the raw bytes finds a cut-short file, the reserved
// marker 0xc1 and nesting beyond the depth budget, with the texts the restore logs; only then does msgpack
// turn the bytes into objects (every announced length is then backed by bytes, so no header can make it
// reserve more than the file's size), and the record readers check every value against its field: records
// as maps (keys by name, as bytes or by position, in any order, unknown keys skipped) or as arrays in field
// order, enumerations by name, index or a one-entry map.
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <msgpack.hpp>

#include "songs_info/songs_info_inter_model.hpp"

namespace zorvan_core::songs_info {

namespace {

using song_and_score::ScoreInterModel;
using song_and_score::SongInterModel;
using song_trees::NodeInterModel;
using song_trees::NodeType;
using song_trees::SongTreeInterModel;
using song_trees::SongTreeSortType;
using song_trees::SongTreeType;
using stored::record_dbs::RecordDBRecord;
using stored::score_dbs::ScoreDBRecord;
using Object = msgpack::object;

// ---------------------------------------------------------------------------------------------------------
// Structural pass.

vxk::Unexpected decode_error(std::string text) { return vxk::fail(vxk::hresult::E_INVALIDARG, std::move(text)); }

constexpr std::string_view kMarkerCut = "IO error while reading marker: failed to fill whole buffer";
constexpr std::string_view kDataCut = "IO error while reading data: failed to fill whole buffer";
constexpr std::string_view kContentCut = "IO error while reading data: unexpected end of file";
constexpr std::string_view kDepth = "depth limit exceeded";

vxk::Result<std::size_t> scan_structure(std::span<const std::uint8_t> b) {
  std::size_t pos = 0;
  std::vector<std::uint64_t> open;  // values still due in each open array or map
  const auto have = [&](std::uint64_t n) { return b.size() - pos >= n; };
  const auto number = [&](std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[pos + i];
    pos += n;
    return v;
  };
  for (;;) {
    if (pos >= b.size()) return decode_error(std::string(kMarkerCut));
    const std::uint8_t m = b[pos++];
    std::uint64_t items = 0;
    bool container = false;
    std::uint64_t content = 0;  // bytes of text, binary or extension data
    std::size_t head = 0;       // bytes of a length or number after the marker
    if (m <= 0x7f || m >= 0xe0 || (m >= 0xc0 && m <= 0xc3)) {
      if (m == 0xc1) return decode_error("wrong msgpack marker Reserved");
    } else if (m <= 0x8f) {
      container = true;
      items = 2ull * (m & 0x0f);
    } else if (m <= 0x9f) {
      container = true;
      items = m & 0x0f;
    } else if (m <= 0xbf) {
      content = m & 0x1f;
    } else {
      switch (m) {
        case 0xc4:
        case 0xd9: head = 1; break;
        case 0xc5:
        case 0xda: head = 2; break;
        case 0xc6:
        case 0xdb: head = 4; break;
        case 0xca: content = 4; break;
        case 0xcb: content = 8; break;
        case 0xcc:
        case 0xd0: content = 1; break;
        case 0xcd:
        case 0xd1: content = 2; break;
        case 0xce:
        case 0xd2: content = 4; break;
        case 0xcf:
        case 0xd3: content = 8; break;
        case 0xdc:
        case 0xde: head = 2; break;
        case 0xdd:
        case 0xdf: head = 4; break;
        case 0xc7: head = 1; break;
        case 0xc8: head = 2; break;
        case 0xc9: head = 4; break;
        default: break;  // fixext 0xd4 to 0xd8
      }
      const bool number_value = (m >= 0xca && m <= 0xd3);
      if (number_value) {
        if (!have(content)) return decode_error(std::string(kDataCut));
        pos += content;
        content = 0;
      } else if (m >= 0xd4 && m <= 0xd8) {
        container = true;  // an extension value takes a unit of the budget while it is read
        content = 1 + (1u << (m - 0xd4));
      } else {
        if (!have(head)) return decode_error(std::string(kDataCut));
        const std::uint64_t n = number(head);
        if (m == 0xdc || m == 0xdd) {
          container = true;
          items = n;
        } else if (m == 0xde || m == 0xdf) {
          container = true;
          items = 2 * n;
        } else if (m >= 0xc7 && m <= 0xc9) {
          container = true;
          if (!have(1)) return decode_error(std::string(kDataCut));
          content = n + 1;
        } else {
          content = n;
        }
      }
    }
    if (container && open.size() + 1 >= kCacheDepthBudget) return decode_error(std::string(kDepth));
    if (content > 0) {
      if (!have(content)) return decode_error(std::string(kContentCut));
      pos += content;
    }
    if (container && items > 0) {
      open.push_back(items);
      continue;
    }
    // One value complete: count it in the containers it closes.
    while (!open.empty() && --open.back() == 0) open.pop_back();
    if (open.empty()) return pos;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Texts of the record readers.

std::string marker_name(const Object& o) {
  switch (o.type) {
    case msgpack::type::NIL: return "Null";
    case msgpack::type::BOOLEAN: return o.via.boolean ? "True" : "False";
    case msgpack::type::POSITIVE_INTEGER: {
      const auto v = o.via.u64;
      if (v <= 127) return fmt::format("FixPos({})", v);
      if (v <= 0xff) return "U8";
      if (v <= 0xffff) return "U16";
      return v <= 0xffffffffull ? "U32" : "U64";
    }
    case msgpack::type::NEGATIVE_INTEGER: {
      const auto v = o.via.i64;
      if (v >= -32) return fmt::format("FixNeg({})", v);
      if (v >= -128) return "I8";
      if (v >= -32768) return "I16";
      return v >= std::numeric_limits<std::int32_t>::min() ? "I32" : "I64";
    }
    case msgpack::type::FLOAT32: return "F32";
    case msgpack::type::FLOAT64: return "F64";
    case msgpack::type::STR: {
      const auto n = o.via.str.size;
      if (n < 32) return fmt::format("FixStr({})", n);
      return n < 0x100 ? "Str8" : n < 0x10000 ? "Str16" : "Str32";
    }
    case msgpack::type::BIN: {
      const auto n = o.via.bin.size;
      return n < 0x100 ? "Bin8" : n < 0x10000 ? "Bin16" : "Bin32";
    }
    case msgpack::type::ARRAY: {
      const auto n = o.via.array.size;
      if (n < 16) return fmt::format("FixArray({})", n);
      return n < 0x10000 ? "Array16" : "Array32";
    }
    case msgpack::type::MAP: {
      const auto n = o.via.map.size;
      if (n < 16) return fmt::format("FixMap({})", n);
      return n < 0x10000 ? "Map16" : "Map32";
    }
    case msgpack::type::EXT: {
      switch (o.via.ext.size) {
        case 1: return "FixExt1";
        case 2: return "FixExt2";
        case 4: return "FixExt4";
        case 8: return "FixExt8";
        case 16: return "FixExt16";
        default: break;
      }
      const auto n = o.via.ext.size;
      return n < 0x100 ? "Ext8" : n < 0x10000 ? "Ext16" : "Ext32";
    }
  }
  return "Reserved";
}

/// The position and length of the first invalid UTF-8 sequence, or none when the bytes are valid.
struct Utf8Fault {
  std::size_t valid_up_to;
  std::optional<std::size_t> error_len;  // none: the text ends inside a sequence
};

std::optional<Utf8Fault> check_utf8(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      width = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      width = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      width = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return Utf8Fault{i, 1};
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Utf8Fault{i, std::nullopt};
      const unsigned char d = b[i + k];
      const bool ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xbf);
      if (!ok) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

std::string utf8_error_text(const Utf8Fault& f) {
  if (!f.error_len)
    return fmt::format("string found to be invalid utf8: incomplete utf-8 byte sequence from index {}", f.valid_up_to);
  return fmt::format("string found to be invalid utf8: invalid utf-8 sequence of {} bytes from index {}", *f.error_len,
                     f.valid_up_to);
}

std::string_view str_of(const Object& o) { return {o.via.str.ptr, o.via.str.size}; }
std::string_view bin_of(const Object& o) { return {o.via.bin.ptr, o.via.bin.size}; }

/// The text with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const auto fault = check_utf8(s);
    if (!fault) {
      out += s;
      break;
    }
    out += s.substr(0, fault->valid_up_to);
    out += "\xEF\xBF\xBD";
    const std::size_t skip = fault->error_len ? *fault->error_len : s.size() - fault->valid_up_to;
    s.remove_prefix(fault->valid_up_to + skip);
  }
  return out;
}

std::string escaped(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, r.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string describe(const Object& o) {
  switch (o.type) {
    case msgpack::type::POSITIVE_INTEGER: return fmt::format("integer `{}`", o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER: return fmt::format("integer `{}`", o.via.i64);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: return fmt::format("floating point `{}`", float_text(o.via.f64));
    case msgpack::type::BOOLEAN: return fmt::format("boolean `{}`", o.via.boolean);
    case msgpack::type::STR: return fmt::format("string \"{}\"", escaped(str_of(o)));
    case msgpack::type::BIN: return "byte array";
    case msgpack::type::NIL: return "unit value";
    case msgpack::type::ARRAY: return "sequence";
    case msgpack::type::MAP: return "map";
    case msgpack::type::EXT: return "newtype struct";
  }
  return "unit value";
}

vxk::Unexpected invalid_type(const Object& o, std::string_view expected) {
  if (o.type == msgpack::type::STR) {
    if (auto fault = check_utf8(str_of(o))) return decode_error(utf8_error_text(*fault));
  }
  return decode_error(fmt::format("invalid type: {}, expected {}", describe(o), expected));
}
vxk::Unexpected invalid_value(const Object& o, std::string_view expected) {
  return decode_error(fmt::format("invalid value: {}, expected {}", describe(o), expected));
}
vxk::Unexpected wrong_marker(const Object& o) { return decode_error("wrong msgpack marker " + marker_name(o)); }
vxk::Unexpected length_mismatch(std::uint64_t expected) {
  return decode_error(fmt::format("array had incorrect length, expected {}", expected));
}
vxk::Unexpected invalid_length(std::uint64_t count, std::string_view expected) {
  return decode_error(fmt::format("invalid length {}, expected {}", count, expected));
}

/// A byte of binary data read where a list or record is expected: an unsigned integer.
Object byte_object(std::uint8_t byte) {
  Object o;
  o.type = msgpack::type::POSITIVE_INTEGER;
  o.via.u64 = byte;
  return o;
}

bool is_scalar_number(const Object& o) {
  return o.type == msgpack::type::NIL || o.type == msgpack::type::BOOLEAN || o.type == msgpack::type::FLOAT32 ||
         o.type == msgpack::type::FLOAT64;
}

// ---------------------------------------------------------------------------------------------------------
// Field kinds.

vxk::Result<std::int64_t> read_i64(const Object& o) {
  if (o.type == msgpack::type::POSITIVE_INTEGER) {
    if (o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid_value(o, "i64");
    }
    return static_cast<std::int64_t>(o.via.u64);
  }
  if (o.type == msgpack::type::NEGATIVE_INTEGER) return o.via.i64;
  if (is_scalar_number(o)) return invalid_type(o, "i64");
  return wrong_marker(o);
}

template <class T>
vxk::Result<T> read_bounded(const Object& o, std::string_view expected) {
  if (o.type == msgpack::type::POSITIVE_INTEGER) {
    if (o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(o, expected);
    return static_cast<T>(o.via.u64);
  }
  if (o.type == msgpack::type::NEGATIVE_INTEGER) {
    if (o.via.i64 < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return invalid_value(o, expected);
    return static_cast<T>(o.via.i64);
  }
  if (is_scalar_number(o)) return invalid_type(o, expected);
  return wrong_marker(o);
}

vxk::Result<double> read_f64(const Object& o) {
  switch (o.type) {
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: return o.via.f64;
    case msgpack::type::POSITIVE_INTEGER: return static_cast<double>(o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER: return static_cast<double>(o.via.i64);
    case msgpack::type::NIL:
    case msgpack::type::BOOLEAN: return invalid_type(o, "f64");
    default: return wrong_marker(o);
  }
}

vxk::Result<bool> read_bool(const Object& o) {
  if (o.type == msgpack::type::BOOLEAN) return o.via.boolean;
  if (o.type == msgpack::type::NIL || o.type == msgpack::type::POSITIVE_INTEGER ||
      o.type == msgpack::type::NEGATIVE_INTEGER || o.type == msgpack::type::FLOAT32 ||
      o.type == msgpack::type::FLOAT64) {
    return invalid_type(o, "a boolean");
  }
  return wrong_marker(o);
}

vxk::Result<std::string> read_text(const Object& o) {
  if (o.type == msgpack::type::STR) {
    if (auto fault = check_utf8(str_of(o))) return decode_error(utf8_error_text(*fault));
    return std::string(str_of(o));
  }
  if (o.type == msgpack::type::BIN) {
    if (check_utf8(bin_of(o))) return invalid_value(o, "a string");
    return std::string(bin_of(o));
  }
  return invalid_type(o, "a string");
}

vxk::Result<vxk::Serial> read_serial(const Object& o) {
  switch (o.type) {
    case msgpack::type::BIN: {
      if (o.via.bin.size >= 0x100) return wrong_marker(o);
      if (o.via.bin.size != vxk::Serial::kSize) return length_mismatch(vxk::Serial::kSize);
      vxk::Serial::Bytes bytes{};
      std::memcpy(bytes.data(), o.via.bin.ptr, vxk::Serial::kSize);
      return vxk::Serial(bytes);
    }
    case msgpack::type::ARRAY:
      if (o.via.array.size < 16) return length_mismatch(vxk::Serial::kSize);
      return wrong_marker(o);
    case msgpack::type::POSITIVE_INTEGER: return vxk::Serial::from_parts(0, o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER: return vxk::Serial::from_parts(~0ull, static_cast<std::uint64_t>(o.via.i64));
    default: return wrong_marker(o);
  }
}

template <class T, class Read>
vxk::Result<std::optional<T>> read_optional(const Object& o, Read read) {
  if (o.type == msgpack::type::NIL) return std::optional<T>{};
  auto value = read(o);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

template <class E, std::size_t N>
vxk::Result<E> read_variant(const Object& o, const std::array<std::string_view, N>& names) {
  const auto by_name = [&](std::string_view name, bool from_bin) -> vxk::Result<E> {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    std::string expected;
    if (N == 1) {
      expected = fmt::format("`{}`", names[0]);
    } else {
      expected = "one of ";
      for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    }
    return decode_error(
        fmt::format("unknown variant `{}`, expected {}", from_bin ? lossy_utf8(name) : std::string(name), expected));
  };
  const auto identifier = [&](const Object& v) -> vxk::Result<E> {
    switch (v.type) {
      case msgpack::type::STR:
        if (auto fault = check_utf8(str_of(v))) return decode_error(utf8_error_text(*fault));
        return by_name(str_of(v), false);
      case msgpack::type::BIN: return by_name(bin_of(v), true);
      case msgpack::type::POSITIVE_INTEGER:
        if (v.via.u64 >= N) return invalid_value(v, fmt::format("variant index 0 <= i < {}", N));
        return static_cast<E>(v.via.u64);
      default: return invalid_type(v, "variant identifier");
    }
  };
  if (o.type == msgpack::type::MAP) {
    if (o.via.map.size != 1) return length_mismatch(o.via.map.size);
    const auto& kv = o.via.map.ptr[0];
    if (kv.key.type == msgpack::type::MAP) return invalid_type(kv.key, "variant identifier");
    auto variant = identifier(kv.key);
    if (!variant) return variant;
    if (kv.val.type != msgpack::type::NIL) return wrong_marker(kv.val);
    return variant;
  }
  return identifier(o);
}

constexpr std::array<std::string_view, 6> kNodeTypes = {"Back", "Box", "RandomSelect", "Root", "Song", "FindSongs"};
constexpr std::array<std::string_view, 3> kTreeTypes = {"Default", "RatingOrder", "Find"};
constexpr std::array<std::string_view, 1> kSortTypes = {"Default"};

// ---------------------------------------------------------------------------------------------------------
// Records.

struct FieldDesc {
  std::string_view name;
  bool optional = false;
};

using SetField = std::function<vxk::Result<void>(std::size_t, const Object&)>;

/// Reads a record in map form (keys by name, as bytes or by position; unknown keys skipped) or array form.
vxk::Result<void> read_record(const Object& o, std::string_view record, std::span<const FieldDesc> fields,
                              const SetField& set) {
  const std::size_t n = fields.size();
  const auto read_sequence = [&](std::size_t size, auto element) -> vxk::Result<void> {
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= size) return invalid_length(size, fmt::format("struct {} with {} elements", record, n));
      if (auto r = set(i, element(i)); !r) return r;
    }
    if (size > n) return length_mismatch(n);
    return {};
  };
  switch (o.type) {
    case msgpack::type::ARRAY:
      return read_sequence(o.via.array.size, [&](std::size_t i) -> const Object& { return o.via.array.ptr[i]; });
    case msgpack::type::BIN:
      return read_sequence(o.via.bin.size,
                           [&](std::size_t i) { return byte_object(static_cast<std::uint8_t>(o.via.bin.ptr[i])); });
    case msgpack::type::MAP: break;
    default: return invalid_type(o, fmt::format("struct {}", record));
  }
  std::vector<bool> seen(n, false);
  for (std::uint32_t e = 0; e < o.via.map.size; ++e) {
    const auto& kv = o.via.map.ptr[e];
    std::optional<std::size_t> index;
    switch (kv.key.type) {
      case msgpack::type::STR:
      case msgpack::type::BIN: {
        const std::string_view key = kv.key.type == msgpack::type::STR ? str_of(kv.key) : bin_of(kv.key);
        for (std::size_t f = 0; f < n; ++f) {
          if (fields[f].name == key) index = f;
        }
        break;
      }
      case msgpack::type::POSITIVE_INTEGER:
        if (kv.key.via.u64 < n) index = static_cast<std::size_t>(kv.key.via.u64);
        break;
      default: return invalid_type(kv.key, "field identifier");
    }
    if (!index) continue;  // an unknown key: its value has been checked by the structural pass
    if (seen[*index]) return decode_error(fmt::format("duplicate field `{}`", fields[*index].name));
    seen[*index] = true;
    if (auto r = set(*index, kv.val); !r) return r;
  }
  for (std::size_t f = 0; f < n; ++f) {
    if (!seen[f] && !fields[f].optional) return decode_error(fmt::format("missing field `{}`", fields[f].name));
  }
  return {};
}

/// Stores a read value into its field, or passes the failure on.
template <class T, class R>
vxk::Result<void> store(T& target, R&& result) {
  if (!result) return std::unexpected(std::move(result.error()));
  target = std::move(*result);
  return {};
}

/// A list where binary data counts as a list of its bytes, each of which `element` refuses or accepts.
template <class T, class Read>
vxk::Result<std::vector<T>> read_list(const Object& o, std::string_view byte_expected, Read read) {
  std::vector<T> out;
  if (o.type == msgpack::type::BIN) {
    if (o.via.bin.size == 0) return out;
    return invalid_type(byte_object(static_cast<std::uint8_t>(o.via.bin.ptr[0])), byte_expected);
  }
  if (o.type != msgpack::type::ARRAY) return invalid_type(o, "a sequence");
  out.reserve(o.via.array.size);
  for (std::uint32_t i = 0; i < o.via.array.size; ++i) {
    auto value = read(o.via.array.ptr[i]);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

vxk::Result<ScoreDBRecord> read_score_db_record(const Object& o) {
  static constexpr std::array<FieldDesc, 13> kFields = {{{"Key"},
                                                         {"ScorePath"},
                                                         {"Title"},
                                                         {"LastWriteTime"},
                                                         {"Level"},
                                                         {"MinBPM", true},
                                                         {"MaxBPM", true},
                                                         {"PreImage", true},
                                                         {"Artist"},
                                                         {"PreSound", true},
                                                         {"BGMAdjust"},
                                                         {"Rating"},
                                                         {"Duration"}}};
  ScoreDBRecord r;
  auto done = read_record(o, "ScoreDBRecord", kFields, [&](std::size_t f, const Object& v) -> vxk::Result<void> {
    switch (f) {
      case 0: return store(r.Key, read_i64(v));
      case 1: return store(r.ScorePath, read_text(v));
      case 2: return store(r.Title, read_text(v));
      case 3: return store(r.LastWriteTime, read_text(v));
      case 4: return store(r.Level, read_f64(v));
      case 5: return store(r.MinBPM, read_optional<double>(v, read_f64));
      case 6: return store(r.MaxBPM, read_optional<double>(v, read_f64));
      case 7: return store(r.PreImage, read_optional<std::string>(v, read_text));
      case 8: return store(r.Artist, read_text(v));
      case 9: return store(r.PreSound, read_optional<std::string>(v, read_text));
      case 10: return store(r.BGMAdjust, read_bounded<std::int32_t>(v, "i32"));
      case 11: return store(r.Rating, read_bounded<std::uint32_t>(v, "u32"));
      default: return store(r.Duration, read_bounded<std::uint32_t>(v, "u32"));
    }
  });
  if (!done) return std::unexpected(done.error());
  return r;
}

vxk::Result<RecordDBRecord> read_record_db_record(const Object& o) {
  static constexpr std::array<FieldDesc, 24> kFields = {
      {{"Key"},           {"ScorePath"}, {"Timestamp"},      {"TotalNotes"},   {"Perfect"},    {"Great"},
       {"Good"},          {"Ok"},        {"Miss"},           {"MaxCombo"},     {"CountMap"},   {"IdealCountMap"},
       {"AutoLeftCrash"}, {"AutoHiHat"}, {"AutoFoot"},       {"AutoSnare"},    {"AutoBass"},   {"AutoTom1"},
       {"AutoTom2"},      {"AutoTom3"},  {"AutoRightCrash"}, {"IdealPerfect"}, {"IdealGreat"}, {"IdealMaxCombo"}}};
  RecordDBRecord r;
  std::array<std::uint32_t*, 24> counts = {
      nullptr,          nullptr,      nullptr,           &r.TotalNotes,   &r.Perfect,    &r.Great,
      &r.Good,          &r.Ok,        &r.Miss,           &r.MaxCombo,     nullptr,       nullptr,
      &r.AutoLeftCrash, &r.AutoHiHat, &r.AutoFoot,       &r.AutoSnare,    &r.AutoBass,   &r.AutoTom1,
      &r.AutoTom2,      &r.AutoTom3,  &r.AutoRightCrash, &r.IdealPerfect, &r.IdealGreat, &r.IdealMaxCombo};
  auto done = read_record(o, "RecordDBRecord", kFields, [&](std::size_t f, const Object& v) -> vxk::Result<void> {
    switch (f) {
      case 0: return store(r.Key, read_i64(v));
      case 1: return store(r.ScorePath, read_text(v));
      case 2: return store(r.Timestamp, read_i64(v));
      case 10: return store(r.CountMap, read_text(v));
      case 11: return store(r.IdealCountMap, read_text(v));
      default: return store(*counts[f], read_bounded<std::uint32_t>(v, "u32"));
    }
  });
  if (!done) return std::unexpected(done.error());
  return r;
}

vxk::Result<ScoreInterModel> read_score(const Object& o) {
  static constexpr std::array<FieldDesc, 4> kFields = {{{"key"}, {"score"}, {"record", true}, {"label"}}};
  ScoreInterModel m;
  auto done = read_record(o, "ScoreInterModel", kFields, [&](std::size_t f, const Object& v) -> vxk::Result<void> {
    switch (f) {
      case 0: {
        auto key = read_i64(v);
        if (!key) return std::unexpected(key.error());
        m.key = static_cast<std::uint64_t>(*key);
        return {};
      }
      case 1: return store(m.score, read_score_db_record(v));
      case 2: return store(m.record, read_optional<RecordDBRecord>(v, read_record_db_record));
      default: return store(m.label, read_text(v));
    }
  });
  if (!done) return std::unexpected(done.error());
  return m;
}

vxk::Result<std::array<std::optional<ScoreInterModel>, 5>> read_scores(const Object& o) {
  constexpr std::string_view kExpected = "an array of length 5";
  std::array<std::optional<ScoreInterModel>, 5> slots;
  if (o.type == msgpack::type::BIN) {
    if (o.via.bin.size == 0) return invalid_length(0, kExpected);
    return invalid_type(byte_object(static_cast<std::uint8_t>(o.via.bin.ptr[0])), "option");
  }
  if (o.type != msgpack::type::ARRAY) return invalid_type(o, kExpected);
  const auto size = o.via.array.size;
  for (std::size_t i = 0; i < 5; ++i) {
    if (i >= size) return invalid_length(size, kExpected);
    auto slot = read_optional<ScoreInterModel>(o.via.array.ptr[i], read_score);
    if (!slot) return std::unexpected(slot.error());
    slots[i] = std::move(*slot);
  }
  if (size > 5) return length_mismatch(5);
  return slots;
}

vxk::Result<SongInterModel> read_song(const Object& o) {
  static constexpr std::array<FieldDesc, 3> kFields = {{{"serial"}, {"last_write_time_ms"}, {"scores"}}};
  SongInterModel m;
  auto done = read_record(o, "SongInterModel", kFields, [&](std::size_t f, const Object& v) -> vxk::Result<void> {
    switch (f) {
      case 0: {
        auto serial = read_serial(v);
        if (!serial) return std::unexpected(serial.error());
        m.serial = serial->bytes();
        return {};
      }
      case 1: {
        auto time = read_i64(v);
        if (!time) return std::unexpected(time.error());
        m.last_write_time_ms = static_cast<std::uint64_t>(*time);
        return {};
      }
      default: return store(m.scores, read_scores(v));
    }
  });
  if (!done) return std::unexpected(done.error());
  return m;
}

constexpr std::string_view kSerialRange = "an integer between 0 to 340282366920938463463374607431768211455";

vxk::Result<NodeInterModel> read_node(const Object& o) {
  static constexpr std::array<FieldDesc, 12> kFields = {{{"node_type"},
                                                         {"serial"},
                                                         {"parent_node", true},
                                                         {"last_write_time"},
                                                         {"is_sorted"},
                                                         {"sort_type"},
                                                         {"song", true},
                                                         {"title"},
                                                         {"subtitle"},
                                                         {"image_path", true},
                                                         {"children"},
                                                         {"random_list"}}};
  NodeInterModel m;
  auto done = read_record(o, "NodeInterModel", kFields, [&](std::size_t f, const Object& v) -> vxk::Result<void> {
    switch (f) {
      case 0: return store(m.node_type, read_variant<NodeType>(v, kNodeTypes));
      case 1: return store(m.serial, read_serial(v));
      case 2: return store(m.parent_node, read_optional<vxk::Serial>(v, read_serial));
      case 3: return store(m.last_write_time, read_i64(v));
      case 4: return store(m.is_sorted, read_bool(v));
      case 5: return store(m.sort_type, read_variant<SongTreeSortType>(v, kSortTypes));
      case 6: return store(m.song, read_optional<vxk::Serial>(v, read_serial));
      case 7: return store(m.title, read_text(v));
      case 8: return store(m.subtitle, read_text(v));
      case 9: return store(m.image_path, read_optional<std::string>(v, read_text));
      case 10: return store(m.children, read_list<NodeInterModel>(v, "struct NodeInterModel", read_node));
      default: return store(m.random_list, read_list<vxk::Serial>(v, kSerialRange, read_serial));
    }
  });
  if (!done) return std::unexpected(done.error());
  return m;
}

vxk::Result<SongTreeInterModel> read_tree(const Object& o) {
  static constexpr std::array<FieldDesc, 2> kFields = {{{"tree_type"}, {"root_node"}}};
  SongTreeInterModel m;
  auto done = read_record(o, "SongTreeInterModel", kFields, [&](std::size_t f, const Object& v) -> vxk::Result<void> {
    if (f == 0) return store(m.tree_type, read_variant<SongTreeType>(v, kTreeTypes));
    return store(m.root_node, read_node(v));
  });
  if (!done) return std::unexpected(done.error());
  return m;
}

vxk::Result<std::unordered_map<vxk::Serial, SongInterModel>> read_all_songs(const Object& o) {
  if (o.type != msgpack::type::MAP) return invalid_type(o, "a map");
  std::unordered_map<vxk::Serial, SongInterModel> songs;
  songs.reserve(o.via.map.size);
  for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
    auto key = read_serial(o.via.map.ptr[i].key);
    if (!key) return std::unexpected(key.error());
    auto song = read_song(o.via.map.ptr[i].val);
    if (!song) return std::unexpected(song.error());
    songs.insert_or_assign(*key, std::move(*song));
  }
  return songs;
}

}  // namespace

vxk::Result<曲情報InterModel> 曲情報InterModel::deserialize(std::span<const std::uint8_t> bytes) {
  auto length = scan_structure(bytes);
  if (!length) return std::unexpected(length.error());
  msgpack::object_handle handle;
  try {
    std::size_t offset = 0;
    const std::size_t n = *length;
    // Every length is backed by bytes now; the limits repeat that for the library.
    const msgpack::unpack_limit limit(n, n, n, n, n, kCacheDepthBudget);
    handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), n, offset, nullptr, nullptr, limit);
  } catch (const std::exception& e) {
    return decode_error(e.what());
  }
  static constexpr std::array<FieldDesc, 2> kFields = {{{"song_trees"}, {"all_songs"}}};
  曲情報InterModel m;
  auto done =
      read_record(handle.get(), "曲情報InterModel", kFields, [&](std::size_t f, const Object& v) -> vxk::Result<void> {
        if (f == 0)
          return store(m.song_trees, read_list<SongTreeInterModel>(v, "struct SongTreeInterModel", read_tree));
        return store(m.all_songs, read_all_songs(v));
      });
  if (!done) return std::unexpected(done.error());
  return m;
}

}  // namespace zorvan_core::songs_info
