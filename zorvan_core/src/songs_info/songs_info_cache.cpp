// Saving the song list to its cache file and restoring it.
#include <filesystem>
#include <fstream>
#include <optional>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

#include "songs_info/songs_info.hpp"
#include "songs_info/songs_info_inter_model.hpp"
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

vxk::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  vxk::sync::check_blocking_call("file read");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return vxk::fail(vxk::Error::from_errno("open", errno));
  const auto size = in.tellg();
  if (size < 0) return vxk::fail(vxk::Error::from_errno("seek", errno));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return vxk::fail(vxk::Error::from_errno("read", errno));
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
