// The song list rebuild and the chart database synchronisation.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/core/platform.hpp>

#include "songs_info/background_update.hpp"
#include "songs_info/songs_info.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/score_dbs/score_db.hpp"

namespace zorvan_core::songs_info {

namespace {

constexpr std::string_view kTarget = "zorvan_core::songs_info";
using stored::db_common::Transaction;
using stored::record_dbs::RecordDB;
using stored::score_dbs::ScoreDB;
using stored::score_dbs::ScoreDBRecord;

/// The chart file's last-write time as the LastWriteTime column holds it; 1970-01-01 00:00:00 UTC (in local
/// time) when the file's metadata cannot be read.
std::string file_time_text(const std::string& path) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(vxk::fs_path_of_text(path), ec);
  if (ec) return stored::score_dbs::v012::format_last_write_time(std::chrono::system_clock::time_point{});
  const auto sys = std::chrono::file_clock::to_sys(written);
  return stored::score_dbs::v012::format_last_write_time(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
}

/// Every chart of the list, each once. The chart table keeps only the last chart of each key, so two charts
/// with the same content (or without a key) would leave all but one unsynchronised; the song table has them
/// all.
std::vector<std::pair<std::uint64_t, SharedScore>> all_charts(const SongsInfo& info) {
  std::vector<std::pair<std::uint64_t, SharedScore>> charts;
  for (const auto& [serial, song] : info.songs) {
    const auto guard = song->read();
    for (const auto& slot : guard->slots) {
      if (!slot) continue;
      charts.emplace_back(slot->read()->key, slot);
    }
  }
  return charts;
}

/// The row of a key: a record, none, or a query failure (logged; taken as no row).
std::optional<ScoreDBRecord> query_row(ScoreDB& db, std::int64_t key) {
  auto statement = db.connection().prepare_cached("SELECT * FROM Scores WHERE Key = ?1");
  if (!statement) {
    vxk::log::error(kTarget, "SQLiteDB::Connection::query_row: {}", statement.error().to_string());
    return std::nullopt;
  }
  auto bound = statement->bind(1, key);
  auto found = bound ? statement->step() : vxk::Result<bool>(std::unexpected(bound.error()));
  if (!found) {
    vxk::log::error(kTarget, "SQLiteDB::Connection::query_row: {}", found.error().to_string());
    return std::nullopt;
  }
  if (!*found) {
    vxk::log::debug(kTarget, "ScoreDB に Score に対応するレコードはありません。");
    return std::nullopt;
  }
  auto record = ScoreDBRecord::from_row(*statement);
  if (!record) {
    vxk::log::error(kTarget, "SQLiteDB::Connection::query_row: {}", record.error().to_string());
    return std::nullopt;
  }
  vxk::log::debug(kTarget, "ScoreDB から Score に対応するレコードを取得しました。");
  return std::move(*record);
}

/// A chart with no chip to play lasts its first bar at most (a few seconds), unless other chips stretch it: an
/// older version stored rows for such charts, so a row this short is checked against its file again.
constexpr std::uint32_t kChiplessMostSeconds = 10;
bool may_be_chipless(const ScoreDBRecord& record) { return record.Duration <= kChiplessMostSeconds; }

/// What a read of a chart found beside its row.
struct ChartRead {
  std::uint64_t chips_refused = 0;
  /// Set when the chart has no chip to play: the number of its lines that were no command.
  std::optional<std::uint64_t> no_chips;
};

/// The chart file's row made afresh; a chart without a chip to play is no song and fails. No lock is held
/// while the file is read: a slow or huge file must not keep the configuration from being saved.
vxk::Result<ScoreDBRecord> load_chart(const std::string& path, ChartRead& read) {
  // The caller logs a failure, and the song-folder report lists it.
  auto score = zscformat::score::v007::ZscfScore::from_file(vxk::fs_path_of_text(path));
  if (!score) return std::unexpected(score.error());
  read.chips_refused = score->chips_refused;
  if (!zscformat::score::v007::has_playable_chip(*score)) {
    read.no_chips = score->invalid_lines;
    vxk::log::warn(kTarget, "演奏するチップがないため、曲リストに載せません。無効な行: {} [{}]", score->invalid_lines,
                   vxk::MaskablePath::to_masked(path));
    return vxk::fail(vxk::hresult::E_FAIL, "no chips");
  }
  return ScoreDBRecord::new_(*score);
}

}  // namespace

std::vector<song_trees::FolderProblem> SongsInfo::drop_chipless_charts() {
  std::vector<SharedScore> dropped;
  std::vector<song_trees::FolderProblem> problems;
  for (const auto& [key, score] : all_charts(*this)) {
    std::string path;
    {
      const auto guard = score->read();
      if (!may_be_chipless(guard->score)) continue;
      path = vxk::MaskablePath(guard->score.ScorePath).unmasked();
    }
    ChartRead read;
    // A chart that cannot be read now stays in the list; the next rebuild reports why.
    if (load_chart(path, read) || !read.no_chips) continue;
    dropped.push_back(score);
    song_trees::FolderProblem problem{song_trees::FolderProblemKind::ChartNoChips, path, {}, *read.no_chips, key};
    song_trees::FolderReport::log(problem);
    problems.push_back(std::move(problem));
  }
  remove_charts(dropped);
  return problems;
}

namespace {

void set_status(const ProgressStatus& status, std::string text) { *status->write() = std::move(text); }

/// Both databases of one synchronisation, each inside its transaction (rolled back unless committed).
struct SyncStores {
  std::optional<ScoreDB> score_db;
  std::optional<Transaction> scores;
  std::optional<RecordDB> record_db;
  std::optional<Transaction> records;
};

/// Keeps the opened store and begins its transaction; false when either failed (logged, `open_failed` before
/// the error of the open).
template <class Store>
bool begin_on(vxk::Result<Store> opened, std::string_view open_failed, std::optional<Store>& store,
              std::optional<Transaction>& transaction) {
  if (!opened) {
    vxk::log::error(kTarget, "{}{}", open_failed, opened.error().to_string());
    return false;
  }
  store.emplace(std::move(*opened));
  auto begun = Transaction::begin(store->connection());
  if (!begun) {
    vxk::log::error(kTarget, "SQLiteDB::Connection::Transaction: {}", begun.error().to_string());
    return false;
  }
  transaction.emplace(std::move(*begun));
  return true;
}

/// Opens both databases, ScoreDB first, and begins a transaction on each; nothing when one of them fails.
std::unique_ptr<SyncStores> open_sync_stores() {
  auto stores = std::make_unique<SyncStores>();
  if (!begin_on(ScoreDB::open(), "ScoreDBのオープンに失敗しました。", stores->score_db, stores->scores)) return nullptr;
  if (!begin_on(RecordDB::open(), "RecordDBのオープンに失敗しました。", stores->record_db, stores->records)) {
    return nullptr;
  }
  return stores;
}

void commit(SyncStores& stores) {
  if (auto committed = stores.scores->commit(); !committed) {
    vxk::log::error(kTarget, "ScoreDB のコミットに失敗しました。{}", committed.error().to_string());
  }
  if (auto committed = stores.records->commit(); !committed) {
    vxk::log::error(kTarget, "RecordDB のコミットに失敗しました。{}", committed.error().to_string());
  }
}

/// One chart of the list as the synchronisation visits it.
struct VisitedChart {
  std::uint64_t key = 0;
  /// The key as the databases hold it.
  std::int64_t row_key = 0;
  /// The chart file, its folder variables expanded.
  std::string path;
  SharedScore score;
};

/// The log lines of a row made afresh from its chart file: a new row, or one that replaces a stale row.
struct FreshRowTexts {
  /// After the failure's text.
  std::string_view read_failed_end;
  std::string_view write_failed;
  std::string_view written;
  std::string_view taken;
};
constexpr FreshRowTexts kNewRow{"", "ScoreDB へのレコードの新規追加に失敗しました。",
                                "ScoreDB にレコードを新規追加しました。", "Score に レコードの情報を反映しました。"};
constexpr FreshRowTexts kReplacingRow{", ", "ScoreDB の更新に失敗しました。",
                                      "現在のScoreDBのレコードを、新しいScoreDBレコードで置き換えました。",
                                      "現在の Score に、新しい ScoreDB レコードの情報を反映しました。"};

/// Brings each chart and its ScoreDB row into agreement, counting what it did. A chart read now reports its
/// problems afresh; one taken from the database keeps those found before. One that cannot be read, or holds
/// nothing to play, is no song: it leaves the list.
class ChartSync {
 public:
  ChartSync(SyncStores& stores, SyncCounts& counts, song_trees::FolderReport* report,
            const song_trees::FolderReport* previous, std::vector<SharedScore>* unplayable)
      : stores_(stores), counts_(counts), report_(report), previous_(previous), unplayable_(unplayable) {}

  void visit(std::uint64_t key, const SharedScore& score) {
    VisitedChart chart{key, static_cast<std::int64_t>(key), {}, score};
    chart.path = vxk::MaskablePath(score->read()->score.ScorePath).unmasked();
    const auto row = query_row(*stores_.score_db, chart.row_key);
    if (!row) {
      add_row(chart);
    } else {
      const std::string time_text = file_time_text(chart.path);
      vxk::log::debug(kTarget, "譜面ファイルの最終更新日時: {}", time_text);
      vxk::log::debug(kTarget, "ScoreDB   での最終更新日時: {}", row->LastWriteTime);
      if (row->LastWriteTime == time_text && row->ScorePath == chart.path) {
        take_current_row(chart, *row);
      } else {
        replace_row(chart, *row);
      }
    }
    score->write()->synced = true;
  }

 private:
  /// A chart without a row gets one made from its file.
  void add_row(const VisitedChart& chart) {
    vxk::log::debug(kTarget, "ScoreDB にレコードを新規追加します。");
    auto fresh = read_fresh(chart, kNewRow);
    if (!fresh) return;
    store_fresh(chart, *fresh, kNewRow);
    ++counts_.added;
  }

  /// A current row is taken into the chart, unless it may be a chart without chips that its file now shows
  /// to be one: then the row goes and the chart leaves the list.
  void take_current_row(const VisitedChart& chart, const ScoreDBRecord& row) {
    if (may_be_chipless(row)) {
      ChartRead read;
      if (auto again = load_chart(chart.path, read); !again && read.no_chips) {
        failed_to_load(chart, again.error(), read);
        if (!ScoreDB::delete_record(chart.row_key, *stores_.scores)) {
          vxk::log::error(kTarget, "ScoreDB からのレコードの削除に失敗しました。");
        }
        ++counts_.failed;
        return;
      }
    }
    if (report_ && previous_) report_->carry_chart(*previous_, chart.path, chart.key);
    if (chart.score->read()->synced) {
      vxk::log::debug(kTarget, "譜面とScoreDBのレコードはすでに同期されています。");
      ++counts_.unchanged;
      return;
    }
    chart.score->write()->score.copy_from(row);
    vxk::log::debug(kTarget, "現在の Score に、ScoreDB レコードの情報を反映しました。");
    ++counts_.taken_from_db;
  }

  /// A stale row is replaced by one made from the file. New content (a new key) takes the old key's rows
  /// and play records with it; the same content keeps the player's rating and BGM timing, which the file
  /// does not hold.
  void replace_row(const VisitedChart& chart, const ScoreDBRecord& row) {
    vxk::log::debug(kTarget, "譜面とScoreDBのレコードを同期します。");
    auto fresh = read_fresh(chart, kReplacingRow);
    if (!fresh) return;
    if (fresh->Key != chart.row_key) {
      if (!ScoreDB::delete_record(chart.row_key, *stores_.scores)) {
        vxk::log::error(kTarget, "ScoreDB からのレコードの削除に失敗しました。");
      }
      if (!RecordDB::delete_record(chart.row_key, *stores_.records)) {
        vxk::log::error(kTarget, "RecordDB からのレコードの削除に失敗しました。");
      }
    } else {
      fresh->Rating = row.Rating;
      fresh->BGMAdjust = row.BGMAdjust;
      vxk::log::debug(kTarget, "新しいScoreDBレコードに現在のScoreDBの情報を反映しました。");
    }
    store_fresh(chart, *fresh, kReplacingRow);
    ++counts_.updated;
  }

  /// The chart's row read from its file, its cut chips reported; a file that fails is logged, reported and
  /// counted, and gives nothing.
  std::optional<ScoreDBRecord> read_fresh(const VisitedChart& chart, const FreshRowTexts& texts) {
    ChartRead read;
    auto fresh = load_chart(chart.path, read);
    if (!fresh) {
      vxk::log::debug(kTarget, "譜面ファイルの読み込みに失敗しました。{}{}", fresh.error().to_string(),
                      texts.read_failed_end);
      failed_to_load(chart, fresh.error(), read);
      ++counts_.failed;
      return std::nullopt;
    }
    if (report_ && read.chips_refused > 0) {
      song_trees::FolderProblem problem{
          song_trees::FolderProblemKind::ChartCut, chart.path, {}, read.chips_refused, chart.key};
      song_trees::FolderReport::log(problem);
      report_->add(std::move(problem));
    }
    vxk::log::debug(kTarget, "譜面ファイルを読み込み、新しいScoreDBレコードを生成しました。");
    return std::move(*fresh);
  }

  /// Writes a row made afresh into ScoreDB (a failed write is logged; the chart takes the row all the same)
  /// and into the chart.
  void store_fresh(const VisitedChart& chart, const ScoreDBRecord& fresh, const FreshRowTexts& texts) {
    if (auto written = fresh.replace_into(*stores_.scores); !written) {
      vxk::log::error(kTarget, "{}{}", texts.write_failed, written.error().to_string());
    }
    vxk::log::debug(kTarget, "{}", texts.written);
    chart.score->write()->score.copy_from(fresh);
    vxk::log::debug(kTarget, "{}", texts.taken);
  }

  /// The chart cannot be played: it leaves the list, and the report says why (once per file).
  void failed_to_load(const VisitedChart& chart, const vxk::Error& error, const ChartRead& read) {
    using song_trees::FolderProblemKind;
    if (unplayable_) unplayable_->push_back(chart.score);
    if (!report_ || report_->has(FolderProblemKind::ChartUnreadable, chart.path)) return;
    auto problem =
        read.no_chips
            ? song_trees::FolderProblem{FolderProblemKind::ChartNoChips, chart.path, {}, *read.no_chips, chart.key}
            : song_trees::FolderReport::chart_failure(FolderProblemKind::ChartNotLoaded, chart.path, error, chart.key);
    song_trees::FolderReport::log(problem);
    report_->add(std::move(problem));
  }

  SyncStores& stores_;
  SyncCounts& counts_;
  song_trees::FolderReport* report_;
  const song_trees::FolderReport* previous_;
  std::vector<SharedScore>* unplayable_;
};

}  // namespace

std::optional<SyncCounts> SongsInfo::sync_scores_and_score_db(
    const SongsInfo& songs_info, const ProgressCounter& progress_counter, const std::atomic<bool>* cancel,
    song_trees::FolderReport* report, const song_trees::FolderReport* previous, std::vector<SharedScore>* unplayable) {
  vxk::log::Span span("譜面とScoreDBの同期", vxk::log::Level::info, kTarget);
  vxk::log::info(kTarget, "開始。");
  const auto stores = open_sync_stores();
  if (!stores) return std::nullopt;
  SyncCounts counts;
  const auto charts = all_charts(songs_info);
  counts.charts = static_cast<std::uint32_t>(charts.size());
  ChartSync sync(*stores, counts, report, previous, unplayable);
  for (const auto& [key, score] : charts) {
    if (cancel && cancel->load()) break;
    if (progress_counter) progress_counter->fetch_add(1);
    sync.visit(key, score);
  }
  commit(*stores);
  vxk::log::info(kTarget, "譜面数:{}, DB追加:{}, DB更新:{}, DB→譜面:{}, 失敗:{}, 変更なし:{}", counts.charts,
                 counts.added, counts.updated, counts.taken_from_db, counts.failed, counts.unchanged);
  vxk::log::info(kTarget, "完了。");
  return counts;
}

namespace {

// The steps of a rebuild, in their order.

/// The updater may already be disposed when the program shuts down during a rebuild.
bool updater_ready(const BackgroundUpdate& updater) { return updater.shared_state() != nullptr; }

/// The song-folder tree, the rating-order tree and an empty search tree, built into `fresh` from the folders
/// of the configuration; what the scan could not take goes into `report`.
void build_trees(const RebuildContext& context, const SharedSongsInfo& fresh,
                 const std::shared_ptr<vxk::MutexEx<song_trees::FolderReport>>& report) {
  vxk::log::Span span("曲ツリー再構築", vxk::log::Level::info, kTarget);
  vxk::log::info(kTarget, "開始。");
  song_trees::SongTreeBuildContext build;
  build.language = context.locale;
  build.catalog = context.message_catalog;
  build.config = context.config;
  build.songs_info = song_registry_of(fresh);
  build.graphics = context.graphics;
  build.found_chart_counter = context.progress_counter;
  build.report = report;
  vxk::log::info(kTarget, "全曲ツリーを構築します。");
  auto all_songs = song_trees::SongTree::build_from_folders(build);
  vxk::log::info(kTarget, "その他の曲ツリーを構築します。");
  std::vector<song_trees::SongTree> further;
  vxk::log::info(kTarget, "評価順の曲ツリーを構築します。");
  further.push_back(song_trees::SongTree::build_rating_order_tree(build));
  vxk::log::info(kTarget, "検索ツリーを構築します。");
  static const zorvan_resources::MessageCatalog kNoCatalog;
  further.push_back(song_trees::SongTree::new_find_tree(
      context.graphics, context.message_catalog ? *context.message_catalog : kNoCatalog, context.locale));
  {
    auto info = fresh->write();
    info->trees.push_back(std::move(all_songs));
    for (auto& tree : further) info->trees.push_back(std::move(tree));
    info->current_tree_index = 0;
  }
  vxk::log::info(kTarget, "完了。");
}

/// What the synchronisation of a rebuild left.
struct ChartsSynced {
  /// Set when the synchronisation failed; the rest was still done.
  std::optional<vxk::Error> failure;
  /// The chart files the scan found that became no score: unreadable, or nothing to play.
  std::size_t refused = 0;
};

/// Brings the chart database in line with the new list and takes out the charts that cannot be played; their
/// reasons go into `report`.
ChartsSynced sync_charts(const RebuildContext& context, const SharedSongsInfo& fresh,
                         const std::shared_ptr<vxk::MutexEx<song_trees::FolderReport>>& report,
                         const song_trees::FolderReport& previous) {
  ChartsSynced synced;
  // The private list is taken out for the database work and put back: no guard is held across a query.
  SongsInfo list = SongsInfo::new_();
  std::swap(list, *fresh->write());
  song_trees::FolderReport found = std::move(*report->lock());
  std::vector<SharedScore> unplayable;
  if (!SongsInfo::sync_scores_and_score_db(list, context.progress_counter, context.cancel.get(), &found, &previous,
                                           &unplayable)) {
    synced.failure = vxk::Error(vxk::hresult::E_FAIL, "ScoreDB との同期に失敗しました。");
  }
  synced.refused = unplayable.size();
  list.remove_charts(unplayable);
  *report->lock() = std::move(found);
  std::swap(list, *fresh->write());
  return synced;
}

/// The line of what the scan found: the songs and scores of the list, and the chart files refused.
std::string found_text(const SharedSongsInfo& fresh, std::size_t refused) {
  const auto info = fresh->read();
  std::string text = fmt::format("{} songs, {} scores found", info->songs.size(), info->scores.size());
  if (refused > 0) text += fmt::format(", {} {} refused", refused, refused == 1 ? "file" : "files");
  return text + ".";
}

/// Once the charts have been read, the line of what the scan found (`shown`) counts what became songs and
/// scores, and the files refused; the lines after it stay as they are.
void correct_found_line(const RebuildContext& context, const SharedSongsInfo& fresh, const std::string& shown,
                        std::size_t refused) {
  if (refused == 0) return;
  const std::string corrected = found_text(fresh, refused);
  vxk::log::info(kTarget, "{}", corrected);
  auto lines = context.progress_lines->write();
  const auto at = std::find(lines->rbegin(), lines->rend(), shown);
  if (at != lines->rend()) *at = corrected;
}

/// Puts the new list in place of the shared one; false when the shared one was disposed meanwhile.
bool install(const RebuildContext& context, const SharedSongsInfo& fresh) {
  {
    // The player comes back where they stood: in the same box, on the same entry or the one now at its place.
    std::optional<song_trees::FocusTrail> trail;
    {
      const auto shared = context.songs_info->read();
      if (!shared->disposed && !shared->trees.empty()) trail = shared->trees.front().focus_trail();
    }
    auto built = fresh->write();
    if (trail && !built->trees.empty()) built->trees.front().follow_trail(*trail);
  }
  // The old content is released after the lock: dropping thousands of songs takes a while.
  SongsInfo old = SongsInfo::new_();
  auto shared = context.songs_info->write();
  // A list disposed meanwhile belongs to a program that is shutting down: nothing is installed in it.
  if (shared->disposed) return false;
  std::swap(old, *shared);
  auto built = fresh->write();
  std::swap(*shared, *built);
  return true;
}

/// Shows the rebuild's song-folder report (seen once by the next song selection) and writes its file.
void install_report(const RebuildContext& context,
                    const std::shared_ptr<vxk::MutexEx<song_trees::FolderReport>>& report) {
  if (!context.folder_report) return;
  song_trees::FolderReport found = std::move(*report->lock());
  const bool problems = !found.empty();
  vxk::log::info(kTarget, "曲フォルダのレポート: {} 件", found.problems.size() + found.left_out);
  {
    auto shown = context.folder_report->write();
    shown->report = found;
    shown->loaded = true;
    shown->unseen = problems;
  }
  static_cast<void>(found.save(song_trees::FOLDER_REPORT_PATH().unmasked()));
}

/// Hands every node of the song-folder tree to the background updater, the root's children first from both
/// ends, and lets it run again.
void queue_nodes_for_updater(const RebuildContext& context) {
  if (!context.background_update) return;
  auto updater = context.background_update->write();
  if (!updater_ready(*updater)) return;
  vxk::log::info(kTarget, "現行化スタックをクリアします。");
  updater->clear_stack();
  vxk::log::info(kTarget, "全ノードを現行化スタックに追加します。");
  const auto info = context.songs_info->read();
  if (info->trees.empty()) vxk::panic("バグ: 曲ツリーがありません。");
  const auto& root = info->trees[0].root_node;
  std::vector<song_trees::WeakNode> nodes;
  {
    const auto guard = root->read();
    if (guard->is_disposed) vxk::panic_disposed();
    guard->collect_descendants(nodes);
  }
  std::reverse(nodes.begin(), nodes.end());
  updater->add_nodes(nodes);
  vxk::log::info(kTarget, "{} 個のノードを追加しました。", nodes.size());
  std::vector<song_trees::WeakNode> children;
  {
    const auto guard = root->read();
    const auto list = guard->children->read();
    for (const auto& child : *list) children.emplace_back(child);
  }
  updater->add_nodes_from_both_ends(children);
  updater->resume();
}

/// Starts the next progress line of a step: the status shown, and the line it is shown in.
void begin_progress_step(const RebuildContext& context, std::string status) {
  set_status(context.progress_status, status);
  SongsInfo::remove_progress_line(context.progress_lines);
  SongsInfo::add_progress_line(context.progress_lines, status);
}

/// Ends a step's progress line with " done." and opens an empty one for the next.
void end_progress_step(const RebuildContext& context) {
  SongsInfo::finish_progress_line(context.progress_lines);
  SongsInfo::add_progress_line(context.progress_lines, "");
}

}  // namespace

vxk::Result<void> SongsInfo::rebuild(RebuildContext context) {
  const auto& lines = context.progress_lines;
  const auto& counter = context.progress_counter;
  const auto cancelled = [&] { return context.cancel && context.cancel->load(); };
  const auto abort = [] {
    vxk::log::info(kTarget, "曲リストの再構築を中断しました。");
    return vxk::fail(vxk::hresult::E_ABORT, "曲リストの再構築を中断しました。");
  };

  add_progress_line(lines, "Started to rebuild the song list.");
  add_progress_line(lines, "");
  if (context.background_update) {
    const auto updater = context.background_update->read();
    if (updater_ready(*updater)) updater->pause();
  }
  vxk::log::info(kTarget, "全曲ツリーを構築します。");
  counter->store(0);
  set_status(context.progress_status, "Enumerating songs ... [count]");

  // The new list is built privately and installed under one short write lock once it is complete, so that
  // no other thread waits for the song list while the folders are scanned and the charts synchronised.
  auto fresh = std::make_shared<vxk::RwLockEx<SongsInfo>>(new_());
  // What the scan and the synchronisation could not take; the report shown so far gives what only a new read
  // of a chart would find again.
  auto report = std::make_shared<vxk::MutexEx<song_trees::FolderReport>>();
  song_trees::FolderReport previous;
  if (context.folder_report) previous = context.folder_report->read()->report;
  build_trees(context, fresh, report);
  finish_progress_line(lines);

  const std::string found = found_text(fresh, 0);
  vxk::log::info(kTarget, "{}", found);
  add_progress_line(lines, found);
  add_progress_line(lines, "");
  vxk::log::info(kTarget, "Score と ScoreDB を同期します。");
  counter->store(0);
  const std::size_t chart_count = all_charts(*fresh->read()).size();
  set_status(context.progress_status, fmt::format("Updating score from ScoreDB ... [count]/{}", chart_count));
  // A part that fails is reported at the end; the rest of the rebuild still runs.
  const ChartsSynced synced = sync_charts(context, fresh, report, previous);
  std::optional<vxk::Error> failure = synced.failure;
  correct_found_line(context, fresh, found, synced.refused);
  end_progress_step(context);
  if (cancelled()) return abort();
  if (!install(context, fresh)) return abort();
  install_report(context, report);

  vxk::log::info(kTarget, "曲キャッシュファイルを出力します。");
  begin_progress_step(context, "Writing cache file ...");
  if (auto saved = write_cache_file(context.songs_info); !saved) {
    failure = saved.error().context("曲キャッシュファイルの出力に失敗しました。");
  }
  end_progress_step(context);

  vxk::log::info(kTarget, "全ノードを現行化します。");
  counter->store(0);
  begin_progress_step(context, "Preparing to update songs ...");
  queue_nodes_for_updater(context);
  end_progress_step(context);

  set_status(context.progress_status, "");
  remove_progress_line(lines);
  add_progress_line(lines, "rebuild");
  end_progress_step(context);
  vxk::sleep_for(std::chrono::seconds(1));
  if (failure) return vxk::fail(std::move(*failure));
  return {};
}

}  // namespace zorvan_core::songs_info
