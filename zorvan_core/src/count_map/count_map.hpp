#pragma once
// Count maps: one small value (0 to 12) for each of 64 equal time segments of a chart, kept with every play
// record as a 64-character text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::stored::config {
struct ConfigBody;
}

namespace zorvan_core::count_map {

struct CountMap {
  static constexpr std::size_t kCells = 64;
  static constexpr std::uint8_t kMaxValue = 12;

  /// Cell i is segment i, segment 0 at the start of the chart; every cell holds 0 to 12.
  std::array<std::uint8_t, kCells> cells{};

  /// All cells 0.
  static CountMap new_() noexcept { return CountMap{}; }
  /// Reads the text character by character ("0"-"9", "A"-"C"); any other character, and every cell past
  /// the end of the text, is 0; characters after the 64th are ignored. Never fails.
  static CountMap from_text(std::string_view text);
  /// The 64-character text of the map.
  static std::string to_text(const CountMap& map);
  std::string to_text() const { return to_text(*this); }

  friend bool operator==(const CountMap&, const CountMap&) = default;
};

/// The stored play's map and the ideal map of the chart's record, for a new play: both zero when the chart
/// has no record, when the record was made under other auto-play settings, or when a text is not 64
/// characters long. Only a failure to open the store is returned (it has been logged).
vxk::Result<std::pair<CountMap, CountMap>> load_from_record_db(const stored::config::ConfigBody& config,
                                                               std::int64_t key, std::string_view path);

}  // namespace zorvan_core::count_map
