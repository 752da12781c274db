#include "stored/record_dbs/v010/record_db_record.hpp"

#include "stored/db_common/row.hpp"
#include "stored/db_common/timestamp.hpp"

namespace zorvan_core::stored::record_dbs::v010 {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::v010";
}

vxk::Result<RecordDBRecord> RecordDBRecord::from_row(const vxk::sqlite::Statement& row) {
  using namespace db_common;
  RecordDBRecord r;
  auto timestamp = read_timestamp(row, 1, kTarget);
  if (!timestamp) return std::unexpected(timestamp.error());
  r.Timestamp = *timestamp;
  auto path = read_text(row, 0);
  if (!path) return std::unexpected(path.error());
  r.ScorePath = std::move(*path);
  if (auto counts = read_u32s(row, 2, {&r.TotalNotes, &r.Perfect, &r.Great, &r.Good, &r.Ok, &r.Miss, &r.MaxCombo});
      !counts) {
    return std::unexpected(counts.error());
  }
  auto map = read_text(row, 9);
  if (!map) return std::unexpected(map.error());
  r.CountMap = std::move(*map);
  if (auto flags = read_u32s(row, 10,
                             {&r.AutoLeftCrash, &r.AutoHiHat, &r.AutoFoot, &r.AutoSnare, &r.AutoBass, &r.AutoTom1,
                              &r.AutoTom2, &r.AutoTom3, &r.AutoRightCrash});
      !flags) {
    return std::unexpected(flags.error());
  }
  return r;
}

}  // namespace zorvan_core::stored::record_dbs::v010
