// The step from version 12 to version 13 of the play-record table: the ideal map is renamed and the ideal
// counts are seeded from the record's own; a record whose chart file is gone does not survive.
#include <vxk/src/core/platform.hpp>
#include <filesystem>
#include <system_error>

#include "stored/db_common/table_rebuild.hpp"
#include "stored/record_dbs/play_fields.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/record_dbs/v012/record_db_record.hpp"
#include "stored/record_dbs/v013/record_db_record.hpp"

namespace zorvan_core::stored::record_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::record_dbs::v013";
}

vxk::Result<std::int32_t> RecordDB::upgrade_to_v013(std::atomic<std::uint32_t>& counter) {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  const db_common::RebuildTexts texts{"Records", v013::create_table_sql(), v013::replace_into_sql(), 13};
  return db_common::rebuild_table<v013::RecordDBRecord>(
      store->db(), texts, kTarget, counter,
      [&](const vxk::sqlite::Statement& row) -> db_common::Converted<v013::RecordDBRecord> {
        auto old = v012::RecordDBRecord::from_row(row);
        if (!old) return std::nullopt;
        std::error_code ec;
        if (!std::filesystem::exists(vxk::fs_path_of_text(old->ScorePath), ec)) return std::nullopt;
        v013::RecordDBRecord r;
        r.Key = old->Key;
        r.IdealCountMap = std::move(old->CurrentIdealCountMap);
        r.IdealPerfect = old->Perfect;
        r.IdealGreat = old->Great;
        r.IdealMaxCombo = old->MaxCombo;
        copy_play_fields(std::move(*old), r);
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v013::RecordDBRecord& r) {
        return v013::detail::bind_and_execute(statement, r);
      });
}

}  // namespace zorvan_core::stored::record_dbs
