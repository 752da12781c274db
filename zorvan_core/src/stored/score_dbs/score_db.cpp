#include "stored/score_dbs/score_db.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/panic.hpp>
#include <zscformat/src/score/v007/score.hpp>

#include "stored/config/config_body.hpp"
#include "stored/db_common/open_store.hpp"
#include "stored/db_common/row.hpp"
#include "stored/db_common/store_file.hpp"
#include "stored/db_common/table_rebuild.hpp"
#include "stored/score_dbs/v012/score_db_record.hpp"

namespace zorvan_core::stored::score_dbs {

namespace {
constexpr std::string_view kTarget = "zorvan_core::stored::score_dbs::score_db";
}

std::string score_db_path() { return vxk::MaskablePath::to_unmasked(ScoreDB::kPath); }

vxk::Result<ScoreDB> ScoreDB::open() {
  db_common::StoreDescription store;
  store.log_target = kTarget;
  store.table = "Scores";
  store.create_table = v012::create_table_sql();
  store.version = kCurrentVersion;
  store.second_open_failed = "ScoreDB のオープンまたは新規作成に失敗しました。";
  store.second_open_failed_with_error = true;
  auto db = db_common::open_store(score_db_path(), store);
  if (!db) return std::unexpected(db.error());
  return ScoreDB(std::move(*db));
}

vxk::Result<void> ScoreDB::delete_record(std::int64_t key, db_common::Transaction& transaction) {
  return db_common::delete_by_key(transaction.connection(), "DELETE FROM Scores WHERE Key = ?1", key, kTarget);
}

vxk::Result<void> ScoreDB::delete_all_records() {
  auto store = open();
  if (!store) return std::unexpected(store.error());
  auto n = db_common::delete_all_rows(store->db(), "Scores", kTarget);
  if (!n) return std::unexpected(n.error());
  vxk::log::info(kTarget, "譜面データベースの全レコード（{}件）を削除しました。", *n);
  return {};
}

void ScoreDB::delete_file() {
  std::error_code ec;
  std::filesystem::remove(score_db_path(), ec);
}

bool ScoreDB::update_schema(const config::ConfigBody& config, std::atomic<std::uint32_t>& counter) {
  // Every row can be made again from the song folders: a file that is no store (a folder, a FIFO, a link to a
  // device, an unreadable or empty file) or a damaged one is set aside and the song list rebuilt, which fills
  // the new one. One that cannot be moved is not opened at all (its opens fail, told at the title).
  const auto checked = db_common::set_aside_if_unusable(score_db_path(), kTarget);
  if (checked.backup || checked.emptied) return true;
  if (!checked.usable) return false;
  // A missing store is made by the first open that needs it (an open here would leave it empty).
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(score_db_path(), missing))) return false;
  if (db_common::set_aside_if_damaged(score_db_path(), kTarget)) return true;
  vxk::Result<std::int32_t> version = [&]() -> vxk::Result<std::int32_t> {
    auto db = vxk::SQLiteDB::open(score_db_path());
    if (!db) {
      db_common::log_failure(kTarget, "ScoreDB のオープンに失敗しました。", db.error());
      return vxk::fail(vxk::hresult::S_OK, "");
    }
    return db->get_user_version();
  }();  // The connection is closed at once; the steps open their own.
  if (!version) {
    db_common::log_failure(kTarget, "データベースのバージョンの取得に失敗しました。", version.error());
    return false;
  }
  vxk::log::debug(kTarget, "ScoreDB のバージョンは {:03} です。", *version);

  bool updated = false;
  auto v = static_cast<std::uint32_t>(*version);
  while (v <= 11) {
    vxk::Result<std::int32_t> reached;
    std::string_view next;
    switch (v) {
      case 8:
        reached = upgrade_to_v009(counter);
        next = "v009";
        break;
      case 9:
        reached = upgrade_to_v010(config, counter);
        next = "v010";
        break;
      case 10:
        reached = upgrade_to_v011(config, counter);
        next = "v011";
        break;
      case 11:
        reached = upgrade_to_v012(config, counter);
        next = "v012";
        break;
      default: return updated;  // below 8: taken as current
    }
    if (!reached) {
      vxk::log::error(kTarget, "{} へのアップデートに失敗しました。", next);
      // The step has rolled back, so the file still holds every row and the players' ratings and BGM
      // adjustments: keep it as a backup instead of deleting it; the next open creates a new store.
      (void)db_common::move_aside(score_db_path(), kTarget);
      return updated;
    }
    vxk::log::debug(kTarget, "ScoreDB を {} にアップデートしました。", next);
    updated = true;
    v = static_cast<std::uint32_t>(*reached);
  }
  return updated;
}

std::map<表示レーン種別, std::uint32_t> ScoreDB::count_total_notes(const config::ConfigBody& config,
                                                                   const zscformat::score::v007::ZscfScore& score) {
  std::map<表示レーン種別, std::uint32_t> totals;
  for (std::uint8_t lane = 0; lane <= 9; ++lane) totals[static_cast<表示レーン種別>(lane)] = 0;

  const auto display_mode = config.InputDisplayAttributeMap.find(config::PlayMode::Gamers);
  const auto hit_mode = config.HitAttributeMap.find(config::PlayMode::Gamers);
  const bool all_auto = config.is_all_auto_play();
  for (const auto& chip : score.chips) {
    const auto kind = static_cast<std::uint32_t>(chip.kind);
    const config::ChipKey key{kind, config.chip_placement_value(kind)};
    if (display_mode == config.InputDisplayAttributeMap.end()) {
      vxk::panic("バグ: 入力表示属性マップに登録されていないプレイモードがあるぞ！");
    }
    const auto display = display_mode->second.find(key);
    if (display == display_mode->second.end()) {
      vxk::panic("バグ: 入力表示属性マップに登録されていないチップ配置と種別が在るぞ!");
    }
    if (hit_mode == config.HitAttributeMap.end()) {
      vxk::panic("バグ: ヒット属性マップに登録されていないプレイモードがあるぞ！");
    }
    const auto hit = hit_mode->second.find(key);
    if (hit == hit_mode->second.end()) vxk::panic("バグ: ヒット属性マップに登録されていないチップ配置と種別が在るぞ!");
    const auto auto_play = config.AutoPlay.find(display->second.auto_play);
    if (auto_play == config.AutoPlay.end())
      vxk::panic("バグ: Config::AutoPlay に登録されていないAutoPlay種別があるぞ！");
    const bool counts =
        auto_play->second ? all_auto && hit->second.auto_reaction.judge != 0 : hit->second.manual_reaction.judge != 0;
    if (counts) ++totals[display->second.display_lane];
  }
  return totals;
}

std::optional<zscformat::score::v007::ZscfScore> load_chart_of_row(std::string_view score_path,
                                                                   std::string_view log_target) {
  const std::string masked = vxk::MaskablePath::to_masked(score_path);
  vxk::log::info(log_target, "譜面ファイルを読み込みます。[{}]", masked);
  // The stored text is used as it is: folder variables are not expanded.
  auto score = zscformat::score::v007::ZscfScore::from_file(vxk::fs_path_of_text(score_path));
  if (!score) {
    vxk::log::error(log_target, "譜面ファイルの読み込みに失敗しました。{}, [{}]", score.error().message(), masked);
    return std::nullopt;
  }
  return std::move(*score);
}

std::uint32_t duration_of(const zscformat::score::v007::ZscfScore& score) {
  const double seconds = score.chips.empty() ? 0.0 : score.chips.back().time;
  if (std::isnan(seconds)) return 0;
  return static_cast<std::uint32_t>(std::clamp(seconds, 0.0, 4294967295.0));
}

}  // namespace zorvan_core::stored::score_dbs
