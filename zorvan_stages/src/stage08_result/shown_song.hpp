#pragma once
// The song the result screens show: the one chosen in the song list, with the list's difficulty level.
#include <cstdint>
#include <optional>

#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>

namespace zorvan_stages::stage08_result {

/// The song node the result screens show and the song list's difficulty level.
struct ShownSong {
  std::optional<zorvan_core::song_trees::WeakNode> node;
  std::uint32_t difficulty_level = 0;
};

/// The current song tree's chosen song node, else its focused node, with the tree's difficulty level. No node
/// when the list has none or it is not a song; the screens then take title, artist and level from the played
/// score.
ShownSong shown_song(const AppContext& context);

}  // namespace zorvan_stages::stage08_result
