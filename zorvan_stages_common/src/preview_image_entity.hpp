#pragma once
// PreviewImageEntity: the picture of one song-tree node in a square (the chart's preview image, the box's
// own picture or a built-in one), optionally inside a frame whose flash animates.
#include <cstdint>
#include <optional>
#include <string_view>

#include <vxk/src/timer/counter.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

enum class PreviewImagePhase : std::uint8_t { Waiting = 0, FlashIn = 1, FlashLoop = 2 };

using vxk::graphics::RenderTargetTexture2D;

class PreviewImageEntity final : public Widget {
 public:
  static constexpr std::string_view kFrame = "common/preview_frame.png";
  static constexpr std::string_view kFrameMap = "common/preview_frame.yaml";

  explicit PreviewImageEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// The node whose picture is shown; set by the owner.
  std::optional<zorvan_core::song_trees::WeakNode> node;
  /// Top-left corner and size of the picture in target pixels.
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool show_frame = true;
  bool animate = false;

  /// Back to the pause before the flash (a stopped counter when `animate` is off).
  void restart_animation();
  PreviewImagePhase phase() const { return phase_; }

  /// Opacity of the pulsing sprite at loop progress `t`: up for 1 s, down for 1 s, resting for 0.5 s.
  static float pulse(float t);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  void release();
  void draw_image(AppContext& context, Texture2D& picture, const RenderTargetTexture2D& target,
                  const std::optional<Camera>& camera);

  vxk::timer::TimeSource clock_;
  std::optional<Texture2D> no_image_;
  std::optional<Texture2D> now_loading_;
  std::optional<Texture2D> random_select_image_;
  std::optional<Texture2D> back_image_;
  std::optional<Texture2D> box_image_;
  std::optional<Texture2D> find_songs_image_;
  std::optional<Texture2D> frame_image_;
  vxk::timer::Counter wait_counter_;
  vxk::timer::Counter flash_counter_;
  vxk::timer::Counter flash_loop_counter_;
  std::optional<RectangleMap> frame_rectangles_;
  PreviewImagePhase phase_ = PreviewImagePhase::Waiting;
};

}  // namespace zorvan_stages_common
