// The step from version 8 to version 9 of the chart table: each row gets the play length of its chart.
#include "stored/db_common/table_rebuild.hpp"
#include "stored/score_dbs/score_db.hpp"
#include "stored/score_dbs/v009/score_db_record.hpp"

namespace zorvan_core::stored::score_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::score_dbs::v009";
}

// Rebuilds `Scores` through `rebuild_table`: the first lambda turns a version-8 row into a
// version-9 record, the second writes it. A store that does not open ends the step with its error
// before any row is read.
vxk::Result<std::int32_t> ScoreDB::upgrade_to_v009(std::atomic<std::uint32_t>& counter) {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  const db_common::RebuildTexts texts{"Scores", v009::create_table_sql(), v009::replace_into_sql(), 9};
  return db_common::rebuild_table<v009::ScoreDBRecord>(
      store->db(), texts, kTarget, counter,
      [&](const vxk::sqlite::Statement& row) -> db_common::Converted<v009::ScoreDBRecord> {
        auto old = v008::ScoreDBRecord::from_row(row);
        if (!old) return std::nullopt;
        auto score = load_chart_of_row(old->ScorePath, kTarget);
        // An empty result leaves the row out, so a chart that does not load loses its row instead
        // of getting a `Duration` of 0.
        if (!score) return std::nullopt;
        v009::ScoreDBRecord r;
        // Assigns the version-8 base part alone, by move, so `old->ScorePath` has to be read
        // before this.
        static_cast<v008::ScoreDBRecord&>(r) = std::move(*old);
        r.Duration = duration_of(*score);
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v009::ScoreDBRecord& r) { return r.bind_and_execute(statement); });
}

}  // namespace zorvan_core::stored::score_dbs
