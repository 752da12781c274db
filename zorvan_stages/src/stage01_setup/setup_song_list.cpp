/*
 * Connects the setup stage to the song list held in the application context. The background
 * updater is started paused, then either the cached list is read back or a full rebuild runs, and
 * only afterwards is the updater given nodes and resumed. Restoring works on a local list and
 * swaps it in under the write lock at the end, so readers see the old list or the finished one,
 * and a failed read leaves the old one in place.
 */
#include "stage01_setup/setup_song_list.hpp"

#include <filesystem>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace zorvan_stages::stage01_setup {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage01_setup::setup_song_list";
using vxk::log::Level;
using vxk::log::Span;
using zorvan_core::song_trees::SongTree;
using zorvan_core::song_trees::SongTreeType;
using zorvan_core::songs_info::SongsInfo;

/// Puts `fresh` in place of the first tree of `type`, or after the last tree when there is none.
void replace_or_append(std::vector<SongTree>& trees, SongTreeType type, SongTree fresh) {
  // Overwriting in place keeps the order of the trees, which matters because
  // resume_background_update takes its nodes from the first one. With trees A, B, C, a fresh B
  // gives A, new B, C.
  for (auto& tree : trees) {
    if (tree.tree_type == type) {
      tree = std::move(fresh);
      return;
    }
  }
  trees.push_back(std::move(fresh));
}

}  // namespace

void start_paused_background_update(zorvan_core::app_context::AppContext& context) {
  // Start and pause share one hold of the write lock, so no other user of this lock finds the
  // updater started but not yet paused.
  auto updater = context.background_update->write();
  updater->start(context);
  updater->pause();
}

void resume_background_update(zorvan_core::app_context::AppContext& context, bool queue_nodes) {
  const auto updater = context.background_update->write();
  if (queue_nodes) {
    std::vector<zorvan_core::song_trees::WeakNode> nodes;
    {
      // The song list's locks last only for this block. The nodes are collected as weak references
      // and queued after those locks are released. An empty tree list queues nothing, and the
      // updater still resumes.
      const auto songs = context.songs_info->read();
      if (!songs->trees.empty()) {
        const auto root = songs->trees.front().root_node->read();
        const auto children = root->children->read();
        for (const auto& child : *children) nodes.emplace_back(child);
      }
    }
    updater->add_nodes_from_both_ends(nodes);
  }
  updater->resume();
}

bool restore_song_list(zorvan_core::app_context::AppContext& context) {
  SongsInfo::remove_stale_cache_files();
  const std::string path = vxk::MaskablePath(zorvan_core::songs_info::kCacheFilePath).unmasked();
  std::error_code ec;
  // The error-code overload does not throw on a file system error: it gives false, so a path that
  // cannot be checked is handled like a missing file.
  if (!std::filesystem::exists(path, ec)) {
    vxk::log::info(kTarget, "曲キャッシュファイルは存在していません。[{}]。", path);
    return false;
  }
  std::optional<SongsInfo> restored;
  {
    Span span("曲キャッシュの読み込み", Level::info, kTarget);
    vxk::log::info(kTarget, "開始。[{}]", path);
    auto read = SongsInfo::from_cache_file();
    if (!read) {
      vxk::log::error(kTarget, "失敗。{}", read.error());
      return false;
    }
    restored.emplace(std::move(*read));
  }
  // Charts an older version listed with nothing to play leave the list, and the cache, now.
  auto chipless = restored->drop_chipless_charts();
  // The cached rating-order and find trees are made anew; the song-folder tree stays as restored.
  const auto& catalog = *context.message_catalog;
  replace_or_append(restored->trees, SongTreeType::RatingOrder,
                    SongTree::new_rating_order_tree(context.graphics_system, catalog, context.locale_name));
  replace_or_append(restored->trees, SongTreeType::Find,
                    SongTree::new_find_tree(context.graphics_system, catalog, context.locale_name));
  // Must come after both trees are replaced and before the list is moved into the context. The
  // result is ignored because the list in memory is used whether or not the file was written.
  if (!chipless.empty()) static_cast<void>(restored->save_cache_file());
  *context.songs_info->write() = std::move(*restored);
  // The song-folder report of the rebuild that made the cache, unless this start's own rebuild gave one.
  if (context.folder_report && !context.folder_report->read()->loaded) {
    const auto report_path = zorvan_core::song_trees::FOLDER_REPORT_PATH().unmasked();
    auto report = zorvan_core::song_trees::FolderReport::load(report_path);
    // Only the elements are moved from. The vector keeps its size, so the empty() tests below
    // still tell whether charts were dropped.
    for (auto& problem : chipless) report.add(std::move(problem));
    if (!chipless.empty()) static_cast<void>(report.save(report_path));
    // The read guard in the condition above ended with that condition, so taking the write lock
    // here does not block on it. The report was loaded with no lock held, hence the second look at
    // `loaded`: a report that arrived in the meantime wins.
    auto shown = context.folder_report->write();
    if (!shown->loaded) {
      shown->report = std::move(report);
      shown->loaded = true;
      shown->unseen = shown->unseen || !chipless.empty();
    }
  }
  vxk::log::info(kTarget, "完了。");
  return true;
}

void rebuild_song_list(const RebuildInputs& inputs) {
  zorvan_core::songs_info::RebuildContext rebuild;
  rebuild.locale = inputs.locale_name;
  rebuild.message_catalog = inputs.message_catalog;
  rebuild.config = inputs.config;
  rebuild.graphics = inputs.graphics_system;
  rebuild.songs_info = inputs.songs_info;
  rebuild.background_update = inputs.background_update;
  rebuild.progress_lines = inputs.progress_lines;
  rebuild.progress_counter = inputs.progress_count;
  rebuild.progress_status = inputs.progress_template;
  // An unset flag leaves the rebuild context's own default in place.
  if (inputs.cancel) rebuild.cancel = inputs.cancel;
  rebuild.folder_report = inputs.folder_report;
  SongsInfo::rebuild(std::move(rebuild));
}

std::pair<std::size_t, std::size_t> song_list_counts(zorvan_core::app_context::AppContext& context) {
  // Both sizes come from one read guard, so they describe the same state of the list.
  const auto songs = context.songs_info->read();
  return {songs->songs.size(), songs->scores.size()};
}

}  // namespace zorvan_stages::stage01_setup
