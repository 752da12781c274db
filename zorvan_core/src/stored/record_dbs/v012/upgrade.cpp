// The step from version 11 to version 12 of the play-record table: each record gets its chart file's
// content key; a record whose chart file is gone does not survive.
#include "stored/db_common/chart_key.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/record_dbs/play_fields.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/record_dbs/v011/record_db_record.hpp"
#include "stored/record_dbs/v012/record_db_record.hpp"

namespace zorvan_core::stored::record_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::v012";
}

vxk::Result<std::int32_t> RecordDB::upgrade_to_v012(std::atomic<std::uint32_t>& counter) {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  const db_common::RebuildTexts texts{"Records", v012::create_table_sql(), v012::replace_into_sql(), 12};
  return db_common::rebuild_table<v012::RecordDBRecord>(
      store->db(), texts, kTarget, counter,
      [&](const vxk::sqlite::Statement& row) -> db_common::Converted<v012::RecordDBRecord> {
        auto old = v011::RecordDBRecord::from_row(row);
        if (!old) return std::nullopt;
        // A chart that is gone, or cannot be read, takes its record with it.
        auto key = db_common::key_of_stored_chart(old->ScorePath, kTarget);
        if (!key || !*key) return std::nullopt;
        v012::RecordDBRecord r;
        r.Key = **key;
        r.CurrentIdealCountMap = std::move(old->CurrentIdealCountMap);
        copy_play_fields(std::move(*old), r);
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v012::RecordDBRecord& r) { return r.bind_and_execute(statement); });
}

}  // namespace zorvan_core::stored::record_dbs
