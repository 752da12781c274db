#pragma once
// Version 10 of the chart table: the per-lane note totals of version 9 become those of the play mode
// `Drummers`, and the totals of the play mode `Gamers` join them.
#include <array>
#include <cstdint>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/score_dbs/chart_fields.hpp>

namespace zorvan_core::stored::score_dbs::v010 {

std::string create_table_sql();
std::string replace_into_sql();

struct ScoreDBRecord : ChartFields {
  /// `TotalNotes_Drummers_LeftCymbal` to `…_RightCymbal`, then the same nine lanes of `TotalNotes_Gamers_`.
  std::array<std::uint32_t, 9> TotalNotes_Drummers{};
  std::array<std::uint32_t, 9> TotalNotes_Gamers{};
  std::uint32_t Duration = 0;

  /// Reads columns 0 to 29 (from `first` on: a later version puts its key in front); the first column that
  /// breaks its type fails the row.
  static vxk::Result<ScoreDBRecord> from_row(const vxk::sqlite::Statement& row, int first = 0);
  /// Binds the thirty values by name, leaving the statement to run.
  vxk::Result<void> bind(vxk::sqlite::Statement& statement) const;
};

}  // namespace zorvan_core::stored::score_dbs::v010
