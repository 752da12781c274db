#include "song_list_access.hpp"

#include <chrono>
#include <thread>

#include <vxk/core/log.hpp>
#include <vxk/core/panic.hpp>

namespace zorvan_stages_common::song_list {
namespace {
constexpr std::string_view kTarget = "zorvan_stages_common::song_list_access";
}  // namespace

// JOIN: the song list service is being built elsewhere; until it lands these read the application context's
// stand-ins, which hold the same data under the names the service will have.

std::vector<SongTree>& trees(SongsInfo& info) { return info.song_trees; }
const std::vector<SongTree>& trees(const SongsInfo& info) { return info.song_trees; }
std::size_t& current_index(SongsInfo& info) { return info.current_tree_index; }

SongTree& current_tree(SongsInfo& info) {
  if (info.current_tree_index >= info.song_trees.size()) vxk::panic("バグ：曲ツリーリストに存在しないツリーがあるぞ！");
  return info.song_trees[info.current_tree_index];
}

const SongTree& current_tree(const SongsInfo& info) {
  if (info.current_tree_index >= info.song_trees.size()) vxk::panic("バグ：曲ツリーリストに存在しないツリーがあるぞ！");
  return info.song_trees[info.current_tree_index];
}

std::uint32_t current_difficulty_level(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info) {
  return current_tree(*info->read()).difficulty_level;
}

std::uint32_t difficulty_level_or(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info, std::uint32_t fallback) {
  if (!info) return fallback;
  const auto i = info->read();
  if (i->current_tree_index >= i->song_trees.size()) return fallback;
  return i->song_trees[i->current_tree_index].difficulty_level;
}

void start_update_scores(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>&,
                         const std::array<std::optional<WeakScore>, 5>& scores) {
  std::size_t charts = 0;
  for (const auto& s : scores) charts += s ? 1 : 0;
  vxk::log::debug(kTarget, "譜面情報の反映を依頼しました。[{}譜面]", charts);
}

void add_nodes(BackgroundUpdate& updater, const std::vector<WeakNode>& nodes) {
  updater.pending.insert(updater.pending.end(), nodes.begin(), nodes.end());
}

void pause(BackgroundUpdate& updater) { updater.paused = true; }
void resume(BackgroundUpdate& updater) { updater.paused = false; }
bool is_updating(const BackgroundUpdate& updater) { return updater.updating; }

bool wait_for_node_update(const WeakNode& node) {
  for (int i = 0; i < 30; ++i) {
    const auto strong = node.lock();
    if (!strong || strong->read()->is_up_to_date) {
      vxk::log::debug(kTarget, "Node の現行化が完了しました。");
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  vxk::log::debug(kTarget, "Node の現行化がタイムアウトしました。");
  return false;
}

}  // namespace zorvan_stages_common::song_list
