#include "count_map/count_map.hpp"

namespace zorvan_core::count_map {

namespace {
constexpr char kDigits[] = "0123456789ABC";

/// The length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}
}  // namespace

CountMap CountMap::from_text(std::string_view text) {
  CountMap map;
  std::size_t i = 0;
  // Positions count characters, not bytes: a character outside ASCII takes one cell (left at 0).
  for (std::size_t pos = 0; pos < text.size() && i < kCells; ++i) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= '0' && c <= '9') {
      map.cells[i] = static_cast<std::uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'C') {
      map.cells[i] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    pos += sequence_length(c);
  }
  return map;
}

std::string CountMap::to_text(const CountMap& map) {
  std::string text(kCells, '0');
  for (std::size_t i = 0; i < kCells; ++i) {
    // Every value a cell may hold has its character; anything larger is written as the largest.
    text[i] = kDigits[map.cells[i] <= kMaxValue ? map.cells[i] : kMaxValue];
  }
  return text;
}

}  // namespace zorvan_core::count_map
