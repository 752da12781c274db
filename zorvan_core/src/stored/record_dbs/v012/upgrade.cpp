// The step from version 11 to version 12 of the play-record table: each record gets its chart file's
// content key; a record whose chart file is gone does not survive.
#include <filesystem>
#include <system_error>

#include <vxk/core/log.hpp>

#include "song_and_score/score.hpp"
#include "stored/db_common/table_rebuild.hpp"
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
        std::error_code ec;
        if (!std::filesystem::exists(old->ScorePath, ec)) return std::nullopt;
        auto key = song_and_score::compute_score_key(old->ScorePath);
        if (!key) {
          db_common::log_failure(kTarget, "主キーの生成に失敗しました。", key.error());
          return std::nullopt;
        }
        v012::RecordDBRecord r;
        r.Key = static_cast<std::int64_t>(*key);
        r.ScorePath = std::move(old->ScorePath);
        r.Timestamp = old->Timestamp;
        r.TotalNotes = old->TotalNotes;
        r.Perfect = old->Perfect;
        r.Great = old->Great;
        r.Good = old->Good;
        r.Ok = old->Ok;
        r.Miss = old->Miss;
        r.MaxCombo = old->MaxCombo;
        r.CountMap = std::move(old->CountMap);
        r.CurrentIdealCountMap = std::move(old->CurrentIdealCountMap);
        r.AutoLeftCrash = old->AutoLeftCrash;
        r.AutoHiHat = old->AutoHiHat;
        r.AutoFoot = old->AutoFoot;
        r.AutoSnare = old->AutoSnare;
        r.AutoBass = old->AutoBass;
        r.AutoTom1 = old->AutoTom1;
        r.AutoTom2 = old->AutoTom2;
        r.AutoTom3 = old->AutoTom3;
        r.AutoRightCrash = old->AutoRightCrash;
        return r;
      },
      [](vxk::sqlite::Statement& statement, const v012::RecordDBRecord& r) { return r.bind_and_execute(statement); });
}

}  // namespace zorvan_core::stored::record_dbs
