/*
 * Keeps the list's tables of songs, charts and trees in step and runs the worker that writes
 * ratings to the chart database. Songs enter through a registry object that files a song under its
 * serial and its charts under their keys; removing charts works back through the tables, the
 * songs' slots and the trees. Rating requests go into a queue that is filled at the front and
 * emptied from the back by a detached thread, which normally rewrites the cache file before it
 * ends. The tree accessors, disposal and chart removal do not lock the list, so their caller must
 * hold it or own it alone.
 */
#include "songs_info/songs_info.hpp"

#include <algorithm>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>

#include "songs_info/songs_info_inter_model.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/score_dbs/score_db.hpp"

namespace zorvan_core::songs_info {

namespace {

constexpr std::string_view kTarget = "zorvan_core::songs_info";

class SharedSongsInfoRegistry final : public song_trees::SongRegistry {
 public:
  explicit SharedSongsInfoRegistry(SharedSongsInfo songs_info) : songs_info_(std::move(songs_info)) {}

  // Gathers keys and weak links under the song's read lock, releases it, then takes the list's
  // write lock. The two are not held together, so a thread that locks the list first and then a
  // song cannot form a cycle with this one. An entry already filed under the same serial or key is
  // replaced.
  void register_song(const SharedSong& song, bool only_first_chart) override {
    std::vector<std::pair<std::uint64_t, WeakScore>> charts;
    vxk::Serial serial;
    {
      const auto song_guard = song->read();
      for (const auto& slot : song_guard->slots) {
        if (!slot) continue;
        charts.emplace_back(slot->read()->key, WeakScore(slot));
        // Stops after the first filled slot, which need not be slot 0: with slots empty, A, B,
        // just A is filed.
        if (only_first_chart) break;
      }
      serial = song_trees::serial_of(*song_guard);
    }
    auto info = songs_info_->write();
    for (auto& [key, score] : charts) info->scores.insert_or_assign(key, std::move(score));
    info->songs.insert_or_assign(serial, song);
  }

  // Returns a copy, so the caller can work through the songs with the list unlocked. The order is
  // that of an unordered_map, thus unspecified.
  std::vector<SharedSong> registered_songs() const override {
    const auto info = songs_info_->read();
    std::vector<SharedSong> songs;
    songs.reserve(info->songs.size());
    for (const auto& [serial, song] : info->songs) songs.push_back(song);
    return songs;
  }

 private:
  SharedSongsInfo songs_info_;
};

}  // namespace

song_trees::SharedSongRegistry song_registry_of(SharedSongsInfo songs_info) {
  return std::make_shared<SharedSongsInfoRegistry>(std::move(songs_info));
}

SongsInfo SongsInfo::new_() { return SongsInfo{}; }

const song_trees::SongTree& SongsInfo::current_song_tree() const {
  if (disposed) vxk::panic_disposed();
  if (current_tree_index >= trees.size()) vxk::panic("バグ: 曲ツリーのインデックスが範囲外だぞ！");
  return trees[current_tree_index];
}

song_trees::SongTree& SongsInfo::current_song_tree_mut() {
  if (disposed) vxk::panic_disposed();
  if (current_tree_index >= trees.size()) vxk::panic("バグ: 曲ツリーのインデックスが範囲外だぞ！");
  return trees[current_tree_index];
}

void SongsInfo::dispose() {
  if (disposed) vxk::panic_disposed();
  for (const auto& [serial, song] : songs) {
    // The flag is read and dispose() called under one write lock, so a song disposed elsewhere is
    // skipped and not disposed a second time.
    auto guard = song->write();
    if (!guard->disposed) guard->dispose();
  }
  songs.clear();
  scores.clear();
  disposed = true;
}

namespace {

/// Takes the song nodes of the removed songs (and of songs already gone) out of a node's children, below it too.
void remove_song_nodes(const song_trees::SharedNode& node, const std::vector<SharedSong>& removed) {
  std::vector<song_trees::SharedNode> children;
  {
    const auto guard = node->read();
    auto list = guard->children->write();
    std::erase_if(*list, [&](const song_trees::SharedNode& child) {
      const auto c = child->read();
      if (c->node_type != song_trees::NodeType::Song) return false;
      const auto song = c->song ? c->song->lock() : nullptr;
      return !song || std::find(removed.begin(), removed.end(), song) != removed.end();
    });
    // Copied so that the recursion runs after this node's locks are released.
    children = *list;
  }
  for (const auto& child : children) remove_song_nodes(child, removed);
}

}  // namespace

// Works from the tables to the trees: chart links first, then slots and songs, then nodes. The
// emptied songs are disposed last, when the list's trees no longer show them. Charts are matched
// by object identity, not by key.
void SongsInfo::remove_charts(const std::vector<SharedScore>& charts) {
  if (charts.empty()) return;
  const auto removed = [&](const SharedScore& score) {
    return score && std::find(charts.begin(), charts.end(), score) != charts.end();
  };
  std::erase_if(scores, [&](const auto& entry) {
    const auto score = entry.second.lock();
    return !score || removed(score);
  });
  std::vector<SharedSong> emptied;
  for (auto it = songs.begin(); it != songs.end();) {
    bool any = false;
    {
      auto song = it->second->write();
      for (auto& slot : song->slots) {
        if (removed(slot)) {
          slot->write()->dispose();
          slot.reset();
        }
        any = any || slot != nullptr;
      }
    }
    // `any` is also false for a song that had no chart before this call; it is removed like the
    // others.
    if (any) {
      ++it;
    } else {
      // `emptied` takes a strong reference before the erase drops the table's own; the song's
      // guard was already released with the block above.
      emptied.push_back(it->second);
      it = songs.erase(it);
    }
  }
  for (const auto& tree : trees) {
    remove_song_nodes(tree.root_node, emptied);
    tree.refresh_random_lists();
  }
  for (const auto& song : emptied) song->write()->dispose();
}

void SongsInfo::add_progress_line(const ProgressLines& lines, std::string_view text) {
  lines->write()->emplace_back(text);
}

void SongsInfo::finish_progress_line(const ProgressLines& lines) {
  auto guard = lines->write();
  if (guard->empty()) vxk::panic("バグ: 進捗行がありません。");
  guard->back() += " done.";
}

void SongsInfo::remove_progress_line(const ProgressLines& lines) {
  auto guard = lines->write();
  if (!guard->empty()) guard->pop_back();
}

void SongsInfo::show_progress_status(std::vector<std::string>& lines, std::string status, std::uint32_t count,
                                     std::string& shown) {
  if (lines.empty() || (!lines.back().empty() && lines.back() != shown)) return;
  static constexpr std::string_view kCount = "[count]";
  const std::string number = std::to_string(count);
  // The search resumes behind the inserted number: with count 12, "[count]/[count]" becomes
  // "12/[count]", the next search starts at 2, finds the second mark at 3 and gives "12/12".
  for (auto at = status.find(kCount); at != std::string::npos; at = status.find(kCount, at + number.size())) {
    status.replace(at, kCount.size(), number);
  }
  lines.back() = status;
  shown = std::move(status);
}

// ---------------------------------------------------------------------------------------------------------
// The chart information worker ("update_scores").

namespace {

/// Takes the oldest request into `request`, or marks the worker as exiting when there is none (under the
/// queue's lock, so that a request queued after this starts a new worker) and returns false.
bool next_request(const SharedSongsInfo& songs_info, const UpdateScoresThread& self, UpdateRequest& request) {
  std::shared_ptr<vxk::MutexEx<std::deque<UpdateRequest>>> queue;
  {
    const auto info = songs_info->read();
    queue = info->update_requests;
  }
  auto guard = queue->lock();
  if (guard->empty()) {
    self.exiting->store(true);
    return false;
  }
  // New requests are pushed at the front, so the back holds the oldest.
  request = std::move(guard->back());
  guard->pop_back();
  return true;
}

/// The first present chart of a request that still exists.
SharedScore first_chart(const UpdateRequest& request) {
  for (const auto& slot : request) {
    if (slot) return slot->lock();
  }
  return nullptr;
}

bool has_chart(const UpdateRequest& request) {
  return std::any_of(request.begin(), request.end(), [](const auto& slot) { return slot.has_value(); });
}

/// Writes one request; false when its COMMIT failed (the worker then stops taking requests).
enum class RequestOutcome { Done, EndThread, CommitFailed };

// Writes one rating, read from the first filled slot, into the existing rows of the request's
// charts within one transaction. A chart whose row cannot be read or written is logged and passed
// over, so the others can still be committed.
RequestOutcome write_request(const UpdateRequest& request) {
  const auto first = first_chart(request);
  if (!first) {
    // Its song list was rebuilt or disposed meanwhile: nothing left to write.
    vxk::log::warn(kTarget, "対象曲の譜面が既に存在しません。無視します。");
    return RequestOutcome::Done;
  }
  std::uint32_t rating = 0;
  {
    const auto guard = first->read();
    rating = guard->score.Rating;
    vxk::log::info(kTarget, "評価を {} に更新します。[{}]", rating, guard->score.Title);
  }
  auto db = stored::score_dbs::ScoreDB::open();
  if (!db) {
    vxk::log::error(kTarget, "スコアデーターベースのオープンに失敗しました。{}", db.error().to_string());
    return RequestOutcome::EndThread;
  }
  auto transaction = stored::db_common::Transaction::begin(db->connection());
  if (!transaction) {
    vxk::log::error(kTarget, "SQLiteDB::Connection::Transaction: {}", transaction.error().to_string());
    return RequestOutcome::EndThread;
  }
  for (const auto& slot : request) {
    if (!slot) continue;
    const auto score = slot->lock();
    if (!score) continue;
    std::optional<stored::score_dbs::ScoreDBRecord> row;
    {
      // The key is copied out: the query may wait for the database while a writer waits for the score.
      const auto key = static_cast<std::int64_t>(score->read()->key);
      auto statement = db->connection().prepare_cached("SELECT * FROM Scores WHERE Key = ?1");
      if (!statement) {
        vxk::log::error(kTarget, "SQLiteDB::Connection::query_row: {}", statement.error().to_string());
        continue;
      }
      auto bound = statement->bind(1, key);
      auto found = bound ? statement->step() : vxk::Result<bool>(std::unexpected(bound.error()));
      if (!found) {
        vxk::log::error(kTarget, "SQLiteDB::Connection::query_row: {}", found.error().to_string());
        continue;
      }
      if (!*found) continue;
      auto record = stored::score_dbs::ScoreDBRecord::from_row(*statement);
      if (!record) {
        vxk::log::error(kTarget, "SQLiteDB::Connection::query_row: {}", record.error().to_string());
        continue;
      }
      row = std::move(*record);
    }
    // The whole row was read first so that writing it back changes the rating and keeps the other
    // columns.
    row->Rating = rating;
    if (auto replaced = row->replace_into(*transaction); !replaced) {
      vxk::log::error(kTarget, "スコアデータベースのレコードの更新に失敗しました。{}", replaced.error().to_string());
    }
  }
  if (auto committed = transaction->commit(); !committed) {
    vxk::log::error(kTarget, "SQLiteDB::Transaction::commit: {}", committed.error().to_string());
    return RequestOutcome::CommitFailed;
  }
  return RequestOutcome::Done;
}

void update_scores_body(const SharedSongsInfo& songs_info, const UpdateScoresThread& self) {
  if (auto com = vxk::com_init_mta(); !com) {
    vxk::log::error(kTarget, "COM の初期化に失敗しました。{}", com.error().to_string());
    // The request stays in the queue; the flag lets the next start_update_scores call start a new
    // worker, which can take it.
    self.exiting->store(true);
    return;
  }
  // Filled in place: an optional around the request made GCC 12's optimiser warn falsely that its weak
  // references may be used uninitialized.
  UpdateRequest request;
  while (next_request(songs_info, self, request)) {
    const auto outcome = write_request(request);
    if (outcome == RequestOutcome::EndThread) {
      self.exiting->store(true);
      return;
    }
    if (outcome == RequestOutcome::CommitFailed) {
      // Leaves the loop, so the cache file is still rewritten; requests still queued wait for the
      // next worker.
      self.exiting->store(true);
      break;
    }
  }
  // When the queue ran empty, `exiting` is already set, so a new worker may run while this one
  // saves. save_cache_record copes with overlapping saves: the thread already writing also writes
  // the bytes left waiting.
  vxk::log::info(kTarget, "曲キャッシュファイルを再構築します。");
  if (auto saved = SongsInfo::write_cache_file(songs_info); !saved) {
    vxk::log::error(kTarget, "曲キャッシュファイルの出力に失敗しました。{}", saved.error().to_string());
  } else {
    vxk::log::info(kTarget, "曲キャッシュファイルを再構築しました。");
  }
  vxk::com_uninit();
  vxk::log::info(kTarget, "スレッドを終了します。");
}

}  // namespace

void SongsInfo::start_update_scores(const SharedSongsInfo& songs_info, UpdateRequest request) {
  if (!has_chart(request)) {
    // A song without any chart has nothing to write; the menu may hand one over.
    vxk::log::warn(kTarget, "譜面のない曲の評価更新要求は無視します。");
    return;
  }
  {
    const auto info = songs_info->read();
    info->update_requests->lock()->push_front(std::move(request));
  }
  const auto info = songs_info->read();
  // Held until the function returns, so two callers cannot both start a worker.
  auto handle = info->update_scores_thread->lock();
  // The push above must come before this check. A worker that finds the queue empty sets `exiting`
  // under the queue's lock: if that happened before the push, the flag is seen here and a new
  // thread starts; had it looked after the push, it would have found the request.
  if (*handle && !(*handle)->finished->load() && !(*handle)->exiting->load()) return;
  vxk::log::info(kTarget, "譜面情報の反映作業スレッド[update_scores]を起動します。");
  UpdateScoresThread self;
  // The lambda's copies share the flags with the stored handle and keep the list alive while the
  // detached thread runs.
  auto thread = vxk::spawn_thread("update_scores", [songs_info, self] {
    update_scores_body(songs_info, self);
    self.finished->store(true);
  });
  if (!thread) {
    vxk::log::error(kTarget, "譜面情報の反映スレッドの生成に失敗しました。{}", thread.error().to_string());
    // The handle keeps its old value and the request stays queued for a worker started later.
    return;
  }
  thread->detach();
  *handle = self;
}

}  // namespace zorvan_core::songs_info
