// The step from version 9 to version 10 of the chart table: the version-9 totals are kept as those of the
// play mode `Drummers`; the totals of `Gamers` are counted from the chart file.
#include "stored/config/config_body.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/score_dbs/score_db.hpp"
#include "stored/score_dbs/v009/score_db_record.hpp"
#include "stored/score_dbs/v010/score_db_record.hpp"

namespace zorvan_core::stored::score_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::score_dbs::v010";
}

vxk::Result<std::int32_t> ScoreDB::upgrade_to_v010(const config::ConfigBody& config,
                                                   std::atomic<std::uint32_t>& counter) {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  const db_common::RebuildTexts texts{"Scores", v010::create_table_sql(), v010::replace_into_sql(), 10};
  return db_common::rebuild_table<v010::ScoreDBRecord>(
      store->db(), texts, kTarget, counter,
      [&](const vxk::sqlite::Statement& row) -> db_common::Converted<v010::ScoreDBRecord> {
        auto old = v009::ScoreDBRecord::from_row(row);
        if (!old) return std::nullopt;
        auto score = load_chart_of_row(old->ScorePath, kTarget);
        if (!score) return std::nullopt;
        const auto totals = count_total_notes(config, *score);
        v010::ScoreDBRecord r;
        r.TotalNotes_Drummers = old->TotalNotes;
        for (std::size_t i = 0; i < 9; ++i) {
          // Columns LeftCymbal .. RightCymbal are display lanes 1 .. 9.
          r.TotalNotes_Gamers[i] = totals.at(static_cast<表示レーン種別>(i + 1));
        }
        r.Duration = old->Duration;
        copy_chart_fields(std::move(*old), r);
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v010::ScoreDBRecord& r) -> vxk::Result<void> {
        if (auto bound = r.bind(statement); !bound) return bound;
        return statement.execute();
      });
}

}  // namespace zorvan_core::stored::score_dbs
