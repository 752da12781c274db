#include "core/utf8.hpp"

#include <iterator>

#include <fmt/format.h>

namespace vxk {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  bool clean = true;
  walk_utf8(
      bytes_of(text), [](std::size_t, std::size_t) {}, [&](std::size_t, std::size_t) { clean = false; });
  return clean;
}

std::string escape_invalid_utf8(std::string_view text) {
  const std::span<const std::uint8_t> s(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string out;
  out.reserve(text.size());
  walk_utf8(
      s, [&](std::size_t i, std::size_t j) { out.append(text.substr(i, j - i)); },
      [&](std::size_t i, std::size_t j) {
        for (; i < j; ++i) fmt::format_to(std::back_inserter(out), "\\x{:02X}", s[i]);
      });
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back to the first byte of the character the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::size_t utf8_character_prefix_bytes(std::string_view text, std::size_t characters) {
  std::size_t counted = 0;
  std::size_t end = text.size();
  const auto step = [&](std::size_t i, std::size_t) {
    if (counted == characters && end == text.size()) end = i;
    ++counted;
  };
  walk_utf8(bytes_of(text), step, [&](std::size_t i, std::size_t j) {
    for (; i < j; ++i) step(i, i + 1);
  });
  return end;
}

}  // namespace vxk
