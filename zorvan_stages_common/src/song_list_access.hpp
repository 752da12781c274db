#pragma once
// The song list service as the song selection and its widgets use it: the song trees with the current one,
// the scores refresh, and the background updater's node stack, in the words of these widgets.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>

namespace zorvan_stages_common::song_list {

using zorvan_core::app_context::BackgroundUpdate;
using zorvan_core::app_context::SongsInfo;
using zorvan_core::song_and_score::WeakScore;
using zorvan_core::song_trees::SongTree;
using zorvan_core::song_trees::SongTreeType;
using zorvan_core::song_trees::WeakNode;

/// The trees, in the order all songs, rating order, find.
std::vector<SongTree>& trees(SongsInfo& info);
const std::vector<SongTree>& trees(const SongsInfo& info);
/// The index of the current tree.
std::size_t& current_index(SongsInfo& info);
/// The current tree; a list without trees stops the program.
SongTree& current_tree(SongsInfo& info);
const SongTree& current_tree(const SongsInfo& info);
/// The length of a tree's focus list, and one of its entries (index below the length), without copying the
/// list: it can hold tens of thousands of songs, and these are asked every frame.
std::size_t focus_count(const SongTree& tree);
WeakNode focus_at(const SongTree& tree, std::size_t index);
/// The current tree's difficulty level, under a read lock of `info`.
std::uint32_t current_difficulty_level(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info);

/// The same, or `fallback` without a list or without trees.
std::uint32_t difficulty_level_or(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info, std::uint32_t fallback);
/// The current tree's song chosen at random when it is still there, else its focused node; none without a
/// list, without trees or in a tree without entries.
std::optional<WeakNode> chosen_or_focused_node(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info);

/// Queues the charts of one song for the scores refresh (the chart database and the song-list cache are
/// rewritten on the service's worker); returns at once.
void start_update_scores(const std::shared_ptr<vxk::RwLockEx<SongsInfo>>& info,
                         const std::array<std::optional<WeakScore>, 5>& scores);

/// Pushes the nodes onto the updater's stack, in list order (the last pushed is taken first).
void add_nodes(const BackgroundUpdate& updater, const std::vector<WeakNode>& nodes);
/// Pushes them so that they are prepared first, last, second, second-to-last, …
void add_nodes_from_both_ends(const BackgroundUpdate& updater, const std::vector<WeakNode>& nodes);
void pause(const BackgroundUpdate& updater);
void resume(const BackgroundUpdate& updater);
bool is_updating(const BackgroundUpdate& updater);

}  // namespace zorvan_stages_common::song_list
