/*
 * Passes the widgets' requests on to the song list and the background updater, and adds bounds and
 * null checks to some lookups. The lookups given the shared list take its read lock themselves;
 * those given a SongsInfo or SongTree reference do not lock the list, so the caller must keep it
 * locked while using the reference.
 */
#include "song_list_access.hpp"

#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace zorvan_stages_common::song_list {

std::vector<SongTree>& trees(SongsInfo& info) { return info.trees; }
const std::vector<SongTree>& trees(const SongsInfo& info) { return info.trees; }
std::size_t& current_index(SongsInfo& info) { return info.current_tree_index; }
SongTree& current_tree(SongsInfo& info) { return info.current_song_tree_mut(); }
const SongTree& current_tree(const SongsInfo& info) { return info.current_song_tree(); }

std::size_t focus_count(const SongTree& tree) {
  // The tree refers to its focus holder weakly: a holder already gone stops the program here.
  const auto holder = vxk::upgrade_weak_or_panic(tree.focus_holder);
  const auto guard = holder->read();
  return guard->children->read()->size();
}

WeakNode focus_at(const SongTree& tree, std::size_t index) {
  const auto holder = vxk::upgrade_weak_or_panic(tree.focus_holder);
  const auto guard = holder->read();
  const auto list = guard->children->read();
  // The list may have changed since focus_count, which gave up its lock on return, so the index is
  // checked under this lock.
  if (index >= list->size()) vxk::panic("バグ: フォーカスリストの範囲外だぞ！");
  return (*list)[index];
}

// Needs a non-null list with a current tree; difficulty_level_or covers the other cases.
std::uint32_t current_difficulty_level(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info) {
  return info->read()->current_song_tree().difficulty_level;
}

std::uint32_t difficulty_level_or(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info, std::uint32_t fallback) {
  if (!info) return fallback;
  const auto i = info->read();
  // Also catches a list without trees, where index 0 is not below size 0.
  if (i->current_tree_index >= i->trees.size()) return fallback;
  return i->trees[i->current_tree_index].difficulty_level;
}

std::optional<WeakNode> chosen_or_focused_node(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info) {
  if (!info) return std::nullopt;
  const auto i = info->read();
  if (i->current_tree_index >= i->trees.size()) return std::nullopt;
  const auto& tree = i->trees[i->current_tree_index];
  if (tree.random_selected_node && !tree.random_selected_node->expired()) return tree.random_selected_node;
  // Tested before focused_node, so an empty tree yields none rather than being asked for an entry
  // it lacks.
  if (focus_count(tree) == 0) return std::nullopt;
  return tree.focused_node();
}

void start_update_scores(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info,
                         const std::array<std::optional<WeakScore>, 5>& scores) {
  SongsInfo::start_update_scores(info, scores);
}

void add_nodes(const BackgroundUpdate& updater, const std::vector<WeakNode>& nodes) { updater.add_nodes(nodes); }
void add_nodes_from_both_ends(const BackgroundUpdate& updater, const std::vector<WeakNode>& nodes) {
  updater.add_nodes_from_both_ends(nodes);
}
void pause(const BackgroundUpdate& updater) { updater.pause(); }
void resume(const BackgroundUpdate& updater) { updater.resume(); }
bool is_updating(const BackgroundUpdate& updater) { return updater.is_updating(); }

}  // namespace zorvan_stages_common::song_list
