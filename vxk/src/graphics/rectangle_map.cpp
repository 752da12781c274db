/*
 * Turns YAML text into a table of named rectangles and answers lookups by name. Bytes are decoded
 * to text, yaml-cpp builds a tree from it, and each entry's key and four numbers are checked
 * before the rectangle is stored. What a scalar counts as is settled first, from its tag and
 * spelling, and only then is it used as a name or a number. A problem in the text ends the reading
 * with an error result and no partial table.
 */
#include "graphics/rectangle_map.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "core/log.hpp"
#include "core/platform.hpp"
#include "core/panic.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::rectangle_map";

// A scalar as the YAML core schema reads it. yaml-cpp keeps every scalar as text and tells a quoted one
// ("!" tag) from a plain one ("?" tag); the kinds below follow the schema's resolution of plain scalars.
enum class ScalarKind { Null, Boolean, Integer, Real, String, BadValue };

// `integer` has a meaning only for the kind Integer. A real carries just its text, which
// `number_value` parses when it needs the value.
struct Scalar {
  ScalarKind kind = ScalarKind::BadValue;
  std::string text;
  std::int64_t integer = 0;
};

bool matches(const std::string& s, const std::regex& pattern) { return std::regex_match(s, pattern); }

std::optional<std::int64_t> parse_integer(const std::string& s) {
  std::string_view v = s;
  bool negative = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  // `from_chars` does not skip a base prefix, so it is removed here: "0x1F" leaves "1F", read in
  // base 16 as 31.
  if (v.starts_with("0x")) {
    base = 16;
    v.remove_prefix(2);
  } else if (v.starts_with("0o")) {
    base = 8;
    v.remove_prefix(2);
  }
  // Parse the magnitude as unsigned so the most negative value still fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  // The whole text must be used up, so "12a" fails, as do an empty rest and a magnitude beyond 64
  // bits.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max + 1) return std::nullopt;
    // The magnitude 9223372036854775808 has no positive signed counterpart to negate, so the
    // smallest value is returned directly.
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_real(const std::string& s) {
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
    return std::numeric_limits<double>::infinity();
  }
  if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -std::numeric_limits<double>::infinity();
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  std::string_view v = s;
  // `from_chars` accepts a leading minus but not a plus.
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  double out = 0.0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

Scalar resolve_plain(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return {ScalarKind::Null, s};
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return {ScalarKind::Boolean, s};
  }
  // Compiled once, on the first call that gets this far, and then shared by later calls.
  static const std::regex integer("[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+");
  static const std::regex real("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  static const std::regex special_real("[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  // Integers are tried before reals because "12" fits both patterns. One that is too large stops
  // here as BadValue and does not fall through to Real.
  if (matches(s, integer)) {
    // Integers beyond 64 bits have no value.
    if (auto i = parse_integer(s)) return {ScalarKind::Integer, s, *i};
    return {ScalarKind::BadValue, s};
  }
  if (matches(s, real) || matches(s, special_real)) {
    return {ScalarKind::Real, s};
  }
  return {ScalarKind::String, s};
}

Scalar classify(const YAML::Node& node) {
  if (node.IsNull()) return {ScalarKind::Null, ""};
  const std::string& text = node.Scalar();
  const std::string& tag = node.Tag();
  // Quoting decides whether digits can be a name: the key "12" in quotes is a string, while a
  // plain 12 is an integer and `read_entries` refuses it.
  if (tag == "!") return {ScalarKind::String, text};
  if (tag == "?" || tag.empty()) return resolve_plain(text);
  // Explicit core-schema tags force the kind; a value that does not read as it has no value.
  if (tag == "tag:yaml.org,2002:str") return {ScalarKind::String, text};
  if (tag == "tag:yaml.org,2002:int") {
    if (auto i = parse_integer(text)) return {ScalarKind::Integer, text, *i};
    return {ScalarKind::BadValue, text};
  }
  if (tag == "tag:yaml.org,2002:float") {
    return parse_real(text) ? Scalar{ScalarKind::Real, text} : Scalar{ScalarKind::BadValue, text};
  }
  if (tag == "tag:yaml.org,2002:bool") {
    auto r = resolve_plain(text);
    return r.kind == ScalarKind::Boolean ? r : Scalar{ScalarKind::BadValue, text};
  }
  if (tag == "tag:yaml.org,2002:null") return {ScalarKind::Null, text};
  // Other tags are ignored and the text is read as if it were plain.
  return resolve_plain(text);
}

// "Integer(5)", "String(x)", "Array([Integer(0), …])": the kind name and the value, for error messages.
std::string render(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined: return "Null";
    case YAML::NodeType::Sequence: {
      std::string out = "Array([";
      bool first = true;
      for (const auto& item : node) {
        if (!first) out += ", ";
        first = false;
        out += render(item);
      }
      return out + "])";
    }
    case YAML::NodeType::Map: {
      std::string out = "Hash({";
      bool first = true;
      for (const auto& entry : node) {
        if (!first) out += ", ";
        first = false;
        out += render(entry.first) + ": " + render(entry.second);
      }
      return out + "})";
    }
    case YAML::NodeType::Scalar: break;
  }
  const Scalar s = classify(node);
  switch (s.kind) {
    case ScalarKind::Null: return "Null";
    case ScalarKind::Boolean: return fmt::format("Boolean({})", s.text);
    // Shows the parsed value, so 0x10 appears as Integer(16), whereas reals appear as written.
    case ScalarKind::Integer: return fmt::format("Integer({})", s.integer);
    case ScalarKind::Real: return fmt::format("Real({})", s.text);
    case ScalarKind::String: return fmt::format("String({})", s.text);
    case ScalarKind::BadValue: break;
  }
  return "BadValue";
}

// A number element as a 32-bit float: an integer, or a real that reads as a 64-bit float.
std::optional<float> number_value(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  const Scalar s = classify(node);
  // A float holds whole numbers exactly only up to 16777216; 16777217 becomes 16777216.
  if (s.kind == ScalarKind::Integer) return static_cast<float>(s.integer);
  if (s.kind == ScalarKind::Real) {
    // Text may look like a real and still have no value: 1e999 fits the pattern but overflows a
    // double, so the element is refused as not a number.
    if (auto d = parse_real(s.text)) return static_cast<float>(*d);
  }
  return std::nullopt;
}

// Logs the message as well as wrapping it, so callers return the result without logging again.
Unexpected failure(std::string message) {
  log::error(kTarget, "{}", message);
  return fail(hresult::E_FAIL, std::move(message));
}

// The entries in text order; the first failure ends the reading.
Result<RectangleMap::Entries> read_entries(std::string_view text) {
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& e) {
    log::error(kTarget, "YAML::LoadAll: {}", e.what());
    return fail(hresult::E_FAIL, e.what());
  }
  if (docs.empty()) return failure("YAMLが空です。");

  // Only the first document is used, yet a syntax error in a later one still fails the reading,
  // since all are parsed above.
  const YAML::Node& doc = docs.front();
  const YAML::Node entries = doc.IsMap() ? doc["RectangleMap"] : YAML::Node();
  // `IsDefined` comes first because yaml-cpp throws when asked the type of a missing key's node. A
  // document that is not a map gives a null node and fails the second test.
  if (!entries.IsDefined() || !entries.IsMap()) return failure("'RectangleMap' マッピングキーが存在しません。");

  RectangleMap::Entries rects;
  for (const auto& entry : entries) {
    const YAML::Node& key = entry.first;
    const YAML::Node& value = entry.second;
    // The order of these checks decides which message an entry with several faults gets: the
    // value's shape, then the key, then the numbers from left to right.
    if (!value.IsSequence()) return failure("要素が配列ではありません。: " + render(value));
    if (value.size() != 4) return failure(fmt::format("配列の要素数が4ではありません。: {}", value.size()));
    if (!key.IsScalar() || classify(key).kind != ScalarKind::String) {
      return failure("キーが文字列ではありません。: " + render(key));
    }
    float v[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto n = number_value(value[i]);
      if (!n) return failure(fmt::format("{} 番目の要素が数値ではありません。:{}", i + 1, render(value[i])));
      v[i] = *n;
    }
    // Width and height become right and bottom: [10, 20, 30, 40] is stored as 10, 20, 40, 60. If a
    // name occurs twice, the later entry wins.
    rects.insert_or_assign(key.Scalar(), RectF{v[0], v[1], v[0] + v[2], v[1] + v[3]});
  }
  return rects;
}

}  // namespace

Result<RectangleMap> RectangleMap::from_str(std::string_view text) {
  try {
    auto entries = read_entries(text);
    if (!entries) return Unexpected(std::move(entries).error());
    return RectangleMap(std::move(*entries));
  } catch (const YAML::Exception& e) {
    // Walking a finished tree should not throw; if the library does, it is still a failed reading.
    return failure(e.what());
  }
}

Result<RectangleMap> RectangleMap::from_bytes(std::span<const std::uint8_t> bytes) {
  return from_str(decode_text(bytes).text);
}

// The reference points into the map's own storage, so it must not outlive the map.
const RectF& RectangleMap::get(std::string_view name) const {
  if (const auto* r = find(name)) return *r;
  panic("no entry found for key");
}

const RectF* RectangleMap::find(std::string_view name) const {
  // The transparent hash and comparison let the view be looked up without building a
  // `std::string`.
  const auto it = rects_.find(name);
  return it == rects_.end() ? nullptr : &it->second;
}

}  // namespace vxk::graphics
