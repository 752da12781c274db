/*
 * Refocuses every song tree on its root node at index 0, then makes tree 0 current.
 */
#include <zorvan_core/src/songs_info/songs_info.hpp>

#include "stage02_title/title_stage.hpp"

namespace zorvan_stages::stage02_title {

void reset_song_trees(zorvan_core::app_context::SongsInfo& songs) {
  for (auto& tree : songs.trees) tree.set_focus(tree.root_node, 0);
  songs.current_tree_index = 0;
}

}  // namespace zorvan_stages::stage02_title
