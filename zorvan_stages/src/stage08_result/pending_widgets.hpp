#pragma once
// JOIN: the result screens hold two widgets that other work provides: the preview image and the
// quick-configuration menu (shared stage widgets). Until they land, these keep the place of each with the
// fields and operations the result stages use, and show nothing.
// Replace each by the real widget when it lands; the stages use only what is declared here.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <zorvan_core/song_trees/node.hpp>
#include <zorvan_stages/stage08_result/result_animation.hpp>
#include <zorvan_stages_common/widget.hpp>

namespace zorvan_stages::stage08_result {

/// JOIN: stands for `PreviewImageEntity`.
class PreviewImageSlot final : public zorvan_stages_common::Widget {
 public:
  std::optional<zorvan_core::song_trees::WeakNode> node;
  PointF position;
  SizeF size;
  /// Draws the frame decoration around the picture.
  bool decoration = true;
};

/// JOIN: stands for `QuickConfigEntity`; outcome 0 open, 1 back, 2 options, 3 play again.
class QuickConfigSlot final : public zorvan_stages_common::Widget {
 public:
  PointF position;
  std::uint8_t outcome = 0;
  std::array<std::uint8_t, 4> offers{};
  /// Opens the menu with the four offers (play again, rating, no scoring, leave box).
  void open(AppContext&, RenderTargetWeak, std::array<std::uint8_t, 4> offers_) {
    check();
    offers = offers_;
    outcome = 0;
  }
};

/// The song node the result screens show and the song list's difficulty level.
struct ShownSong {
  std::optional<zorvan_core::song_trees::WeakNode> node;
  std::uint32_t difficulty_level = 0;
};

/// JOIN: the current song tree's chosen song node, else its focused node, with the tree's difficulty level.
/// The song list service does not yet hand out its current tree, so no node is known; the screens then take
/// title, artist and level from the played score.
inline ShownSong shown_song(const AppContext&) { return {}; }

}  // namespace zorvan_stages::stage08_result
