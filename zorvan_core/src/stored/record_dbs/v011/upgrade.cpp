// The step from version 10 to version 11 of the play-record table.
#include <string>

#include "stored/db_common/table_rebuild.hpp"
#include "stored/record_dbs/play_fields.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/record_dbs/v010/record_db_record.hpp"
#include "stored/record_dbs/v011/record_db_record.hpp"

namespace zorvan_core::stored::record_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::v011";
}

vxk::Result<std::int32_t> RecordDB::upgrade_to_v011(std::atomic<std::uint32_t>& counter) {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  const db_common::RebuildTexts texts{"Records", v011::create_table_sql(), v011::replace_into_sql(), 11};
  // The version 11 form of a count map with no plays: 64 cells of '0' (fixed here: the step writes the
  // version it names, whatever later versions make of the map).
  const std::string zero_map(64, '0');
  return db_common::rebuild_table<v011::RecordDBRecord>(
      store->db(), texts, kTarget, counter,
      [&](const vxk::sqlite::Statement& row) -> db_common::Converted<v011::RecordDBRecord> {
        auto old = v010::RecordDBRecord::from_row(row);
        if (!old) return std::nullopt;
        v011::RecordDBRecord r;
        r.CurrentIdealCountMap = zero_map;
        copy_play_fields(std::move(*old), r);
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v011::RecordDBRecord& r) { return r.bind_and_execute(statement); });
}

}  // namespace zorvan_core::stored::record_dbs
