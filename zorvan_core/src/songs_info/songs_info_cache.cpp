// Saving the song list to its cache file and restoring it.
#include <filesystem>
#include <optional>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

#include "failure_words.hpp"
#include "songs_info/songs_info.hpp"
#include "songs_info/songs_info_inter_model.hpp"
#include "stored/db_common/store_file.hpp"
#include "stored/save_writer.hpp"
#include "stored/yaml/stored_file.hpp"

namespace zorvan_core::songs_info {

namespace {

constexpr std::string_view kTarget = "zorvan_core::songs_info";

/// The expanded cache file path (the AppData folder is fixed once the program runs).
std::string cache_file_path() { return vxk::MaskablePath(kCacheFilePath).unmasked(); }

/// One writer at a time: the rebuild and "update_scores" both save, each from a record of its own. A save
/// asked for while another writes waits here, the last one winning, and the writer writes it next: no lock is
/// held across a write.
struct Saves {
  std::optional<std::vector<std::uint8_t>> waiting;
  bool writing = false;
};

vxk::MutexEx<Saves>& saves() {
  static vxk::MutexEx<Saves> s;
  return s;
}

/// The cache's bytes, bounded and never waiting on the file. What is no cache at all (a folder, a FIFO, a link
/// to a device, an unreadable, empty or far too large file) is moved aside, so that the rebuild that follows can
/// write a new one, and the title tells the player.
vxk::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  auto bytes = vxk::read_outside_file_bytes(path, vxk::OutsideFileKind::Cache);
  if (bytes && !bytes->empty()) return bytes;
  if (bytes) bytes = vxk::fail(vxk::E_EMPTY_FILE, "ファイルが空です。");
  const std::string_view words = stored::yaml::refusal_words(path, bytes.error());
  if (words.empty()) return bytes;
  const std::string name = std::filesystem::path(path).filename().string();
  if (auto backup = stored::yaml::move_to_backup(path)) {
    vxk::log::warn(kTarget, "使えない曲キャッシュファイルを退避しました。[{}]",
                   vxk::MaskablePath::to_masked(backup->string()));
    stored::db_common::note_set_aside({name, backup->filename().string(), std::string(words)});
  } else {
    vxk::log::error(kTarget, "使えない曲キャッシュファイルを退避できませんでした。{} [{}]", backup.error(),
                    vxk::MaskablePath::to_masked(path));
    stored::db_common::note_set_aside({name, "", std::string(words), true});
  }
  return bytes;
}

}  // namespace

vxk::Result<void> SongsInfo::save_cache_file() const {
  return save_cache_record(曲情報InterModel::from_songs_info(*this));
}

vxk::Result<void> SongsInfo::write_cache_file(const SharedSongsInfo& songs_info) {
  // The list is locked only while its record is copied out: encoding and writing need no lock.
  std::optional<曲情報InterModel> record;
  {
    const auto info = songs_info->read();
    record.emplace(曲情報InterModel::from_songs_info(*info));
  }
  return save_cache_record(*record);
}

vxk::Result<void> SongsInfo::save_cache_record(const 曲情報InterModel& record) {
  auto bytes = record.serialize();
  if (!bytes) {
    vxk::log::error(kTarget, "曲情報のシリアライズに失敗しました。{}", bytes.error().to_string());
    return std::unexpected(bytes.error());
  }
  {
    auto s = saves().lock();
    if (s->writing) {
      s->waiting = std::move(*bytes);
      return {};
    }
    s->writing = true;
  }
  vxk::Result<void> outcome;
  std::vector<std::uint8_t> next = std::move(*bytes);
  while (true) {
    // Written beside the file and renamed over it, so that a reader never meets a half-written cache.
    const std::string_view text(reinterpret_cast<const char*>(next.data()), next.size());
    if (auto written = stored::yaml::write_file_atomically(cache_file_path(), text); !written) {
      vxk::log::error(kTarget, "キャッシュファイルの出力に失敗しました。{}", written.error().to_string());
      outcome = std::move(written);
    }
    auto s = saves().lock();
    if (!s->waiting) {
      s->writing = false;
      return outcome;
    }
    next = std::move(*s->waiting);
    s->waiting.reset();
  }
}

void SongsInfo::remove_stale_cache_files() {
  // A write cut short (the program killed meanwhile) leaves its temporary file beside the cache.
  for (const auto& path : stored::remove_stale_temp_files(cache_file_path())) {
    vxk::log::info(kTarget, "書き込み途中で残った曲キャッシュの一時ファイルを削除しました。[{}]",
                   vxk::MaskablePath::to_masked(path.string()));
  }
}

vxk::Result<SongsInfo> SongsInfo::from_cache_file() {
  auto bytes = read_whole_file(cache_file_path());
  if (!bytes) {
    vxk::log::error(kTarget, "曲キャッシュファイルの読み込みに失敗しました。{}", bytes.error().to_string());
    return std::unexpected(bytes.error());
  }
  auto record = 曲情報InterModel::deserialize(*bytes);
  if (!record) {
    vxk::log::error(kTarget, "キャッシュファイルからの復元に失敗しました。{}", record.error().to_string());
    // The rebuild that follows writes it anew; the title says why the list was made again.
    stored::db_common::note_set_aside({std::filesystem::path(cache_file_path()).filename().string(), "",
                                       std::string(failure_words(FailureKind::Other, FailedDoing::Reading))});
    return std::unexpected(record.error().context("キャッシュファイルからの復元に失敗しました。"));
  }
  auto restored = from_inter_model(*record);
  if (!restored) {
    vxk::log::error(kTarget, "キャッシュファイルからの復元に失敗しました。{}", restored.error().to_string());
    return std::unexpected(restored.error().context("キャッシュファイルからの復元に失敗しました。"));
  }
  return restored;
}

vxk::Result<SongsInfo> SongsInfo::from_inter_model(const 曲情報InterModel& model) {
  SongsInfo info = new_();
  for (const auto& [serial, record] : model.all_songs) {
    // A song filed under another serial than its own would not be found by the nodes that show it.
    if (vxk::Serial(record.serial) != serial) {
      return vxk::fail(vxk::hresult::E_INVALIDARG, "a song is filed under another serial than its own");
    }
    info.songs.emplace(
        serial, std::make_shared<vxk::RwLockEx<song_and_score::Song>>(song_and_score::Song::from_inter_model(record)));
  }
  for (const auto& [serial, song] : info.songs) {
    const auto guard = song->read();
    for (const auto& slot : guard->slots) {
      if (!slot) continue;
      const auto key = slot->read()->key;
      info.scores.insert_or_assign(key, WeakScore(slot));
    }
  }
  // The stages take the first tree for the tree of the song folders; a file without one cannot be used.
  if (model.song_trees.empty() || model.song_trees.front().tree_type != song_trees::SongTreeType::Default) {
    return vxk::fail(vxk::hresult::E_INVALIDARG, "the first song tree is not the tree of the song folders");
  }
  for (const auto& tree_record : model.song_trees) {
    auto tree = song_trees::SongTreeInterModel::to_song_tree(tree_record, info.songs);
    if (!tree) return std::unexpected(tree.error());
    info.trees.push_back(std::move(*tree));
  }
  info.current_tree_index = 0;
  return info;
}

}  // namespace zorvan_core::songs_info
