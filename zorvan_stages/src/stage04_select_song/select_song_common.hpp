#pragma once
// What the song selection's entities share: the widget base and helpers of the shared stage widgets, the
// song-tree names and the placement of a quad by its top-left corner in target pixels.
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/utils/utils.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::select_song {

using namespace zorvan_stages_common;  // NOLINT: the widget vocabulary
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::song_trees::NodeType;
using zorvan_core::song_trees::SharedNode;
using zorvan_core::song_trees::SongTree;
using zorvan_core::song_trees::SongTreeType;
using zorvan_core::song_trees::WeakNode;
/// The background updater as the song list's operations take it: its lock.
using BackgroundUpdateRef = vxk::RwLockEx<zorvan_core::app_context::BackgroundUpdate>&;

/// Scale by (sx, sy) and move a w × h quad (its drawn size) so its top-left corner stands at (x, y).
inline Matrix4x4 at_top_left(float x, float y, float w, float h, SizeF target, float sx = 1.0f, float sy = 1.0f) {
  return scale_translate(sx, sy, x + w / 2.0f - target.width / 2.0f, target.height / 2.0f - (y + h / 2.0f));
}

/// The picture for the locale: the Japanese one exactly for "ja-JP".
inline std::string localized(const AppContext& context, std::string_view stem) {
  return std::string(stem) + (context.locale_name == "ja-JP" ? "_ja.png" : "_en.png");
}

/// Whether two nodes are the same; one node is not locked twice.
inline bool same_node(const SharedNode& a, const SharedNode& b) {
  if (a == b) return true;
  return zorvan_core::utils::Utils::is_same_node(a, b);
}

/// Whether two charts are the same; one chart is not locked twice.
inline bool same_score(const zorvan_core::song_and_score::SharedScore& a,
                       const zorvan_core::song_and_score::SharedScore& b) {
  if (a == b) return true;
  return zorvan_core::utils::Utils::is_same_score(a, b);
}

/// The chart of a song node nearest to `level`: none for other nodes, a song node without a song and a
/// song without charts. The node is read-locked, then its song.
std::optional<zorvan_core::song_and_score::WeakScore> nearest_chart(const SharedNode& node, std::uint32_t level);

}  // namespace zorvan_stages::select_song
