/*
 * Picks the song node for the result screens, storing the difficulty level first so that each
 * early return still carries it.
 */
#include "stage08_result/shown_song.hpp"

#include <zorvan_stages_common/src/song_list_access.hpp>

namespace zorvan_stages::stage08_result {

namespace song_list = zorvan_stages_common::song_list;
using zorvan_core::song_trees::NodeType;

ShownSong shown_song(const AppContext& context) {
  ShownSong shown;
  shown.difficulty_level = song_list::difficulty_level_or(context.songs_info, 0);
  const auto node = song_list::chosen_or_focused_node(context.songs_info);
  const auto strong = node ? node->lock() : nullptr;
  if (!strong) return shown;
  {
    const auto n = strong->read();
    // An expired song counts as none, because the score panel panics on a song it cannot upgrade.
    if (n->node_type != NodeType::Song || !n->song || n->song->expired()) return shown;
  }
  shown.node = node;
  return shown;
}

}  // namespace zorvan_stages::stage08_result
