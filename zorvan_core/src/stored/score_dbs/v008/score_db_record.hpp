#pragma once
// A row of the version-8 chart table: the version-9 columns without `Duration`, read by position.
#include <array>
#include <cstdint>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/score_dbs/chart_fields.hpp>

namespace zorvan_core::stored::score_dbs::v008 {

/// The nine lanes of the per-lane note totals, in column order.
inline constexpr std::array<const char*, 9> kLanes = {"LeftCymbal", "HiHat",  "LeftPedal", "Snare",      "Bass",
                                                      "HighTom",    "LowTom", "FloorTom",  "RightCymbal"};

struct ScoreDBRecord : ChartFields {
  /// `TotalNotes_LeftCymbal` to `TotalNotes_RightCymbal`.
  std::array<std::uint32_t, 9> TotalNotes{};

  /// Reads columns 0 to 19; the first column that breaks its type fails the row.
  static vxk::Result<ScoreDBRecord> from_row(const vxk::sqlite::Statement& row);
};

}  // namespace zorvan_core::stored::score_dbs::v008
