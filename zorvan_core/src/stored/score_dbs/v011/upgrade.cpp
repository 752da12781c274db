// The step from version 10 to version 11 of the chart table: each row gets its chart file's content key as
// the new key, and its `LastWriteTime` is rewritten in one form.
#include <vxk/src/core/log.hpp>

#include "stored/db_common/chart_key.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/db_common/timestamp.hpp"
#include "stored/score_dbs/score_db.hpp"
#include "stored/score_dbs/v011/score_db_record.hpp"

namespace zorvan_core::stored::score_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::score_dbs::v011";
}

vxk::Result<std::int32_t> ScoreDB::upgrade_to_v011(const config::ConfigBody&, std::atomic<std::uint32_t>& counter) {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  const db_common::RebuildTexts texts{"Scores", v011::create_table_sql(), v011::replace_into_sql(), 11};
  return db_common::rebuild_table<v011::ScoreDBRecord>(
      store->db(), texts, kTarget, counter,
      [&](const vxk::sqlite::Statement& row) -> db_common::Converted<v011::ScoreDBRecord> {
        auto old = v010::ScoreDBRecord::from_row(row);
        if (!old) return std::nullopt;
        // A chart that is gone leaves its row out; one that cannot be read stops the whole step, which is
        // rolled back with every row at version 10.
        auto key = db_common::key_of_stored_chart(old->ScorePath, kTarget);
        if (!key) return std::unexpected(key.error());
        if (!*key) return std::nullopt;
        using db_common::parse_stored_datetime;
        std::int64_t ticks = 0;
        if (auto t = parse_stored_datetime(old->LastWriteTime, "%m/%d/%Y %H:%M:%S%.6f")) {
          ticks = *t;
        } else if (auto t2 = parse_stored_datetime(old->LastWriteTime, "%Y-%m-%d %H:%M:%S%.6f")) {
          ticks = *t2;
        } else {
          vxk::log::error(kTarget, "Timestamp の解析に失敗しました。{}", t2.error().message());
        }
        v011::ScoreDBRecord r;
        static_cast<v010::ScoreDBRecord&>(r) = std::move(*old);
        r.Key = **key;
        r.LastWriteTime = db_common::format_timestamp(ticks);
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v011::ScoreDBRecord& r) { return r.bind_and_execute(statement); });
}

}  // namespace zorvan_core::stored::score_dbs
