#pragma once
// A row of the oldest play-record table the store still upgrades (version 10): nineteen columns, read by
// position, without a key, an ideal count map or ideal counts.
#include <cstdint>
#include <string>

#include <vxk/core/error.hpp>
#include <vxk/core/sqlite_db.hpp>

namespace zorvan_core::stored::record_dbs::v010 {

struct RecordDBRecord {
  std::string ScorePath;
  std::string CountMap;
  std::int64_t Timestamp = 0;
  std::uint32_t TotalNotes = 0;
  std::uint32_t Perfect = 0;
  std::uint32_t Great = 0;
  std::uint32_t Good = 0;
  std::uint32_t Ok = 0;
  std::uint32_t Miss = 0;
  std::uint32_t MaxCombo = 0;
  std::uint32_t AutoLeftCrash = 0;
  std::uint32_t AutoHiHat = 0;
  std::uint32_t AutoFoot = 0;
  std::uint32_t AutoSnare = 0;
  std::uint32_t AutoBass = 0;
  std::uint32_t AutoTom1 = 0;
  std::uint32_t AutoTom2 = 0;
  std::uint32_t AutoTom3 = 0;
  std::uint32_t AutoRightCrash = 0;

  /// Reads column 1 (`Timestamp`) first, then 0, 2 to 8, 9 and 10 to 18; the first column that breaks its
  /// type fails the row.
  static vxk::Result<RecordDBRecord> from_row(const vxk::sqlite::Statement& row);
};

}  // namespace zorvan_core::stored::record_dbs::v010
