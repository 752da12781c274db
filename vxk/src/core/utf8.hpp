#pragma once
// UTF-8 checks on bytes: well-formedness, escapes for the log, prefixes that keep characters whole.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vxk {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);
/// The text with every byte that is not part of well-formed UTF-8 written as \xNN (the log stays UTF-8).
std::string escape_invalid_utf8(std::string_view text);
/// The longest prefix of at most `max_bytes` that does not split a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
/// The byte length of the first `characters` characters of `text` (a malformed byte counts as one); the whole
/// length when it has fewer.
std::size_t utf8_character_prefix_bytes(std::string_view text, std::size_t characters);

/// Walks UTF-8: `good(first, end)` gets each well-formed character, `bad(first, end)` each maximal malformed
/// subpart (the Encoding Standard's decoder steps).
template <class Good, class Bad>
void walk_utf8(std::span<const std::uint8_t> s, Good good, Bad bad) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      good(i, i + 1);
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;  // overlong
      if (b == 0xED) upper = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;  // overlong
      if (b == 0xF4) upper = 0x8F;  // above U+10FFFF
    } else {
      bad(i, i + 1);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < s.size() && s[j] >= lower && s[j] <= upper) {
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++got;
    }
    // The byte that broke a sequence is not consumed: it may start the next character.
    if (got == need) {
      good(i, j);
    } else {
      bad(i, j);
    }
    i = j;
  }
}

}  // namespace vxk
