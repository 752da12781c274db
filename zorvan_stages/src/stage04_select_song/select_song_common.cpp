/*
 * Resolves a song node to its chart at a level; a song reference that has expired panics instead
 * of giving none.
 */
#include "select_song_common.hpp"

namespace zorvan_stages::select_song {

std::optional<zorvan_core::song_and_score::WeakScore> nearest_chart(const SharedNode& node, std::uint32_t level) {
  const auto n = node->read();
  if (n->node_type != NodeType::Song || !n->song) return std::nullopt;
  const auto song = vxk::upgrade_weak_or_panic(*n->song);
  return song->read()->nearest_score(level);
}

}  // namespace zorvan_stages::select_song
