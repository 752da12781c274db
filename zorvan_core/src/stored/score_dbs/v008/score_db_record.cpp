/*
 * Binds the nine lane totals by parameter name and reads a version-8 row by column position, both
 * in `kLanes` order.
 */
#include "stored/score_dbs/v008/score_db_record.hpp"

#include <fmt/format.h>

namespace zorvan_core::stored::score_dbs {

vxk::Result<void> bind_lane_totals(vxk::sqlite::Statement& statement, std::string_view prefix,
                                   const std::array<std::uint32_t, 9>& totals) {
  for (std::size_t i = 0; i < totals.size(); ++i) {
    // Prefix "TotalNotes_" and index 1 give ":TotalNotes_HiHat", which must match the statement's
    // parameter name.
    const std::string name = fmt::format(":{}{}", prefix, v008::kLanes[i]);
    if (auto b = db_common::bind_named(statement, name.c_str(), totals[i]); !b) return b;
  }
  return {};
}

}  // namespace zorvan_core::stored::score_dbs

namespace zorvan_core::stored::score_dbs::v008 {

vxk::Result<ScoreDBRecord> ScoreDBRecord::from_row(const vxk::sqlite::Statement& row) {
  ScoreDBRecord r;
  db_common::RowReader reader(row);
  read_chart_head(reader, 0, r);
  for (std::size_t i = 0; i < r.TotalNotes.size(); ++i) {
    // The head takes columns 0 to 5, so RightCymbal (i = 8) is column 14 and the tail starts at
    // 15.
    reader.read(r.TotalNotes[i], db_common::read_u32, 6 + static_cast<int>(i));
  }
  read_chart_tail(reader, 15, r);
  return reader.finish(std::move(r));
}

}  // namespace zorvan_core::stored::score_dbs::v008
