#pragma once
// PlayTimeEntity: a chart's play time in digits of the built-in sheet, mm:ss below an hour and hh:mm:ss from
// an hour on, anchored left, right or centred.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

enum class PlayTimeAlignment : std::uint8_t { Left = 0, Right = 1, Center = 2 };

class PlayTimeEntity final : public Widget {
 public:
  static constexpr std::string_view kDigits = "common/digits17_white.png";
  static constexpr std::string_view kDigitsMap = "common/digits17_white.yaml";

  PlayTimeEntity() = default;

  /// The value shown; only its whole seconds count.
  vxk::Duration play_time;
  /// Target pixels: `anchor_y` is the text's top; `anchor_x` its left edge, right edge or centre.
  float anchor_x = 0.0f;
  float anchor_y = 0.0f;
  float scale = 1.0f;
  PlayTimeAlignment alignment = PlayTimeAlignment::Left;

  /// `play_time` := the length of the node's chart nearest to `level` (0 … 4); zero for a node that is not
  /// a song, a song node without a song and a song without a chart.
  void set_song(const zorvan_core::song_trees::SharedNode& node, std::uint32_t level);

  /// The drawn size of the current text times `scale`; (0, 0) without digits.
  SizeF text_size() const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// "mm:ss" below 3600 s, "hh:mm:ss" from 3600 s on (each field at least two digits).
  static std::string format(std::uint64_t seconds);
  /// The sheet's world matrix for a `text`-sized line (unscaled) at the anchor.
  static Matrix4x4 place(SizeF text, float scale, float anchor_x, float anchor_y, PlayTimeAlignment alignment,
                         SizeF target);

  const std::optional<vxk::graphics::SpriteText>& sprite_text() const { return sprite_text_; }

 private:
  std::optional<vxk::graphics::SpriteText> sprite_text_;
};

}  // namespace zorvan_stages_common
