/*
 * Builds the record of a chart file and moves it to and from the current `Scores` table.
 * `from_file` loads a chart and hands it to `new_`, which derives the BPM range, the content key,
 * the write time and the play length. `replace_into` prepares the REPLACE on the caller's
 * transaction, leaves binding and running to `bind_and_execute`, and does not commit. `from_row`
 * takes the columns back by position, so its offsets have to follow the order in
 * `create_table_sql`.
 */
#include "stored/score_dbs/v012/score_db_record.hpp"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/platform.hpp>
#include <zscformat/src/score/v007/score.hpp>

#include "stored/db_common/chart_key.hpp"
#include "stored/db_common/row.hpp"
#include "stored/score_dbs/chart_fields.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/score_dbs/score_db.hpp"

namespace zorvan_core::stored::score_dbs::v012 {

namespace {

constexpr std::string_view kTarget = "zorvan_core::stored::score_dbs::v012";

std::optional<std::string> present_unless_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS Scores( Key INTEGER NOT NULL PRIMARY KEY, ScorePath NVARCHAR NOT NULL, Title "
         "NVARCHAR NOT NULL, LastWriteTime NVARCHAR NOT NULL, Level NUMERIC NOT NULL, MinBPM NUMERIC, MaxBPM NUMERIC, "
         "PreImage NVARCHAR, Artist NVARCHAR, PreSound NVARCHAR, BGMAdjust INTEGER NOT NULL, Rating INTEGER NOT NULL, "
         "Duration INTEGER NOT NULL)";
}

std::string replace_into_sql() {
  return "REPLACE INTO Scores VALUES (:Key, :ScorePath, :Title, :LastWriteTime, :Level, :MinBPM, :MaxBPM, :PreImage, "
         ":Artist, :PreSound, :BGMAdjust, :Rating, :Duration)";
}

std::string format_last_write_time(std::chrono::system_clock::time_point time) {
  // Rounds down before the conversion, so a time before 1970 also goes to the earlier second: -0.5
  // s becomes -1, not 0.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

vxk::Result<ScoreDBRecord> ScoreDBRecord::new_(const zscformat::score::v007::ZscfScore& score) {
  ScoreDBRecord r;
  // The path's text form: a name that is not UTF-8 (Shift_JIS from an archive) is kept, not replaced.
  const std::string path = vxk::text_of_fs_path(score.score_path);

  // Both start at the far end of the range, so the first BPM chip replaces both: chips of 140 and
  // 90 give a minimum of 90 and a maximum of 140.
  double min_bpm = std::numeric_limits<double>::max();
  double max_bpm = -std::numeric_limits<double>::max();
  for (const auto& chip : score.chips) {
    if (chip.kind != zscformat::score::v007::ChipKind::BPM || std::isnan(chip.bpm)) continue;
    min_bpm = std::min(min_bpm, chip.bpm);
    max_bpm = std::max(max_bpm, chip.bpm);
  }
  // Holds when no BPM chip with a real number was found; the range is then 120 to 120 instead of
  // the two start values.
  if (min_bpm == std::numeric_limits<double>::max() || max_bpm == -std::numeric_limits<double>::max()) {
    min_bpm = 120.0;
    max_bpm = 120.0;
  }

  // The key and the write time come from the file on disk, not from `score`, so the record fails
  // if the file has gone since the load.
  auto key = db_common::compute_score_key(path);
  if (!key) {
    db_common::log_failure(kTarget, "主キーの生成に失敗しました。", key.error());
    return std::unexpected(key.error());
  }
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(score.score_path, ec);
  if (ec) return vxk::fail(vxk::hresult::from_win32(static_cast<std::uint32_t>(ec.value())), ec.message());

  r.Key = static_cast<std::int64_t>(*key);
  r.ScorePath = path;
  r.Title = score.title;
  r.LastWriteTime = format_last_write_time(std::chrono::file_clock::to_sys(written));
  r.Level = score.level;
  r.MinBPM = min_bpm;
  r.MaxBPM = max_bpm;
  r.PreImage = present_unless_empty(score.preview_image);
  r.Artist = score.artist;
  r.PreSound = present_unless_empty(score.preview_sound);
  // The chart does not supply these two. Writing this record over a row with the same `Key` sets
  // that row's adjustment and rating to 0 unless the caller fills them in first.
  r.BGMAdjust = 0;
  r.Rating = 0;
  r.Duration = duration_of(score);
  return r;
}

vxk::Result<ScoreDBRecord> ScoreDBRecord::from_file(std::string_view path, std::uint64_t* chips_refused) {
  vxk::log::debug(kTarget, "譜面ファイルを読み込みます。[{}]", vxk::MaskablePath::to_masked(path));
  auto score = zscformat::score::v007::ZscfScore::from_file(vxk::fs_path_of_text(path));
  if (!score) {
    vxk::log::error(kTarget, "譜面ファイルの読み込みに失敗しました。{}, [{}]", score.error().message(),
                    vxk::MaskablePath::to_masked(path));
    return std::unexpected(score.error());
  }
  // Set after a successful load; on failure the caller's variable keeps its old value.
  if (chips_refused) *chips_refused = score->chips_refused;
  return new_(*score);
}

void ScoreDBRecord::copy_from(const ScoreDBRecord& other) { *this = other; }

vxk::Result<std::int64_t> ScoreDBRecord::bind_and_execute(vxk::sqlite::Statement& statement) const {
  // In parameter order: the key, the shared fields, the play length.
  if (auto b = db_common::bind_named(statement, ":Key", Key); !b) return std::unexpected(b.error());
  if (auto b = bind_chart_fields(statement, *this); !b) return std::unexpected(b.error());
  if (auto b = db_common::bind_named(statement, ":Duration", Duration); !b) return std::unexpected(b.error());
  auto row = statement.step();
  if (!row) return std::unexpected(row.error());
  // A plain REPLACE yields no row, so one that comes back means another kind of statement was
  // passed; it is reset before the failure is returned.
  if (*row) {
    statement.reset();
    return vxk::fail(vxk::hresult::E_FAIL, "Execute returned results");
  }
  // SQLite refuses new bindings on a statement that has been stepped until it is reset, so this
  // lets the caller bind the next record.
  statement.reset();
  return db_common::changes_of(statement);
}

vxk::Result<ScoreDBRecord> ScoreDBRecord::from_row(const vxk::sqlite::Statement& row) {
  using namespace db_common;
  ScoreDBRecord r;
  RowReader reader(row);
  reader.read(r.Key, read_i64, 0);
  // The six head columns are 1 to 6 and the five tail columns 7 to 11, between the key at 0 and
  // `Duration` at 12.
  read_chart_head(reader, 1, r);
  read_chart_tail(reader, 7, r);
  reader.read(r.Duration, read_u32, 12);
  return reader.finish(std::move(r));
}

vxk::Result<void> ScoreDBRecord::replace_into(db_common::Transaction& transaction) const {
  auto statement = transaction.connection().prepare(replace_into_sql());
  if (!statement) {
    db_common::log_failure(kTarget, "Transaction::prepare: ", statement.error());
    // The Result is a failure although its code is S_OK, so callers have to test the Result
    // itself.
    return vxk::fail(vxk::hresult::S_OK, "");
  }
  if (auto done = bind_and_execute(*statement); !done) {
    db_common::log_failure(kTarget, "Transaction::execute: ", done.error());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  return {};
}

}  // namespace zorvan_core::stored::score_dbs::v012
