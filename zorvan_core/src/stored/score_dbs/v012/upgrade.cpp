// The step from version 11 to version 12 of the chart table: the eighteen per-lane note totals are dropped;
// every other value is carried over unchanged.
#include "stored/db_common/table_rebuild.hpp"
#include "stored/score_dbs/chart_fields.hpp"
#include "stored/score_dbs/score_db.hpp"
#include "stored/score_dbs/v011/score_db_record.hpp"
#include "stored/score_dbs/v012/score_db_record.hpp"

namespace zorvan_core::stored::score_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::score_dbs::v012";
}

// Needs neither the configuration nor the chart files: the new values all come from the version-11
// row, so this conversion does not drop a row because its chart file is gone.
vxk::Result<std::int32_t> ScoreDB::upgrade_to_v012(const config::ConfigBody&, std::atomic<std::uint32_t>& counter) {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  const db_common::RebuildTexts texts{"Scores", v012::create_table_sql(), v012::replace_into_sql(), 12};
  return db_common::rebuild_table<v012::ScoreDBRecord>(
      store->db(), texts, kTarget, counter,
      [&](const vxk::sqlite::Statement& row) -> db_common::Converted<v012::ScoreDBRecord> {
        auto old = v011::ScoreDBRecord::from_row(row);
        // A row that does not read as version 11 is left out without an error from this lambda.
        if (!old) return std::nullopt;
        v012::ScoreDBRecord r;
        // `Key` and `Duration` are set by hand beside the shared chart fields, before `old` is
        // moved from.
        r.Key = old->Key;
        r.Duration = old->Duration;
        copy_chart_fields(std::move(*old), r);
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v012::ScoreDBRecord& r) -> vxk::Result<void> {
        // The writer reports just success or failure, so the count of changed rows is dropped
        // here.
        auto changed = r.bind_and_execute(statement);
        if (!changed) return std::unexpected(changed.error());
        return {};
      });
}

}  // namespace zorvan_core::stored::score_dbs
