/*
 * Draws the backdrop behind the lanes in both play modes. Activation loads the pictures into
 * optional members and then activates the black colour panel that each class owns. A draw with
 * show_lanes off paints the lane area opaque black through that panel and returns; otherwise the
 * pictures are drawn, and an absent one is skipped instead of failing the frame. The public fields
 * are read again in each draw, so a change shows in the next frame, while a new Gamers layout
 * needs another activation.
 */
#include "stage07_play/lane_frame_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_stages::stage07_play {

using zorvan_stages_common::ColorPanelItem;
using zorvan_stages_common::ColorType;

namespace {

/// The lane area in black at `opacity`: opaque is what both lane frames show with lanes switched off.
void draw_lane_area(zorvan_stages_common::ColorPanelEntity& panel, float opacity, AppContext& context,
                    const RenderTargetWeak& render_target, const std::optional<Camera>& camera) {
  // The list is replaced, not appended to, so the panel holds one rectangle however many frames
  // have been drawn.
  panel.panels = {ColorPanelItem{LaneAreaRect.left, LaneAreaRect.top, LaneAreaRect.right, LaneAreaRect.bottom, opacity,
                                 ColorType::Black}};
  static_cast<void>(panel.draw(context, render_target, camera));
}

/// A picture made from its built-in bytes with the sampler of stretched pictures; the sampler's failure
/// releases the picture and is returned, the picture's own failure leaves it absent.
vxk::Result<void> load_scaled(const AppContext& context, std::string_view name, std::optional<Texture2D>& member) {
  // Cleared first, so that neither kind of failure leaves the picture of an earlier activation or
  // layout in place.
  member.reset();
  auto picture = load_picture(context, name);
  // An absent picture counts as success: activation goes on and draw leaves the picture out.
  if (!picture) return {};
  if (auto sampler = attach_scaled_sampler(context, *picture); !sampler) return sampler;
  member = std::move(picture);
  return {};
}

}  // namespace

LaneFrameEntity::LaneFrameEntity() = default;

vxk::Result<void> LaneFrameEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  if (auto loaded = load_scaled(context, kImage, image_); !loaded) return loaded;
  sprites_ = load_rectangles(kSprites);
  return color_panel_.activate(context, render_target);
}

vxk::Result<void> LaneFrameEntity::deactivate(AppContext& context) {
  check();
  // If the panel fails, the pictures are kept and the error is returned.
  if (auto done = color_panel_.deactivate(context); !done) return done;
  image_.reset();
  sprites_.reset();
  return {};
}

vxk::Result<void> LaneFrameEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  return color_panel_.update(context, render_target);
}

std::vector<TextureDrawParam> LaneFrameEntity::layout(SizeF target) const {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  const RectF& black = sprites_->get("Black");
  const float area_w = LaneAreaRect.right - LaneAreaRect.left;
  const float area_h = LaneAreaRect.bottom - LaneAreaRect.top;
  // Goes in ahead of the lane lines so that it lies under them. sprite_at takes a centre and a
  // scale, hence the halves and the quotients: a sprite 10 pixels wide over an area 780 wide would
  // be scaled by 78.
  out.push_back({sprite_at(LaneAreaRect.left + area_w / 2.0f, LaneAreaRect.top + area_h / 2.0f, area_w / black.width(),
                           area_h / black.height(), target),
                 lane_opacity, black});
  for (const 表示レーン種別 lane : kDisplayLanes) {
    const RectF& cell = sprites_->get(lane_name(lane));
    // A band 3 pixels wide and the screen's height, its left edge one pixel left of the lane's centre.
    const float left = drummers_lane_center_x(lane, "no entry found for key") - 1.0f;
    // The width keeps scale 1 and only the height is stretched. For a lane centre at 600, left is
    // 599, and a cell 3 pixels wide gets its centre at 600.5, covering 599 to 602.
    out.push_back(
        {sprite_at(left + cell.width() / 2.0f, area_h / 2.0f, 1.0f, area_h / cell.height(), target), 0.8f, cell});
  }
  return out;
}

vxk::Result<void> LaneFrameEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto target = upgrade_target(render_target);
  if (!show_lanes) {
    draw_lane_area(color_panel_, 1.0f, context, render_target, camera);
    return {};
  }
  if (image_ && sprites_) draw_entries(context, *image_, layout(target->size), *target, camera);
  return {};
}

void LaneFrameEntity::dispose() {
  check();
  image_.reset();
  sprites_.reset();
  color_panel_.dispose();
  dispose_children_and_finish();
}

LaneFrameGamersEntity::LaneFrameGamersEntity() = default;

std::string_view LaneFrameGamersEntity::frame_picture(Gamersレーンレイアウト種別 layout) {
  switch (layout) {
    case Gamersレーンレイアウト種別::TypeB: return "play/lane_gamers_frame_b.png";
    case Gamersレーンレイアウト種別::TypeC: return "play/lane_gamers_frame_c.png";
    case Gamersレーンレイアウト種別::TypeD: return "play/lane_gamers_frame_d.png";
    default: return "play/lane_gamers_frame_a.png";
  }
}

// Must name the same layout letter as frame_picture in each case, the fallback to a included, or
// pattern and frame would not match.
std::string_view LaneFrameGamersEntity::pattern_picture(Gamersレーンレイアウト種別 layout) {
  switch (layout) {
    case Gamersレーンレイアウト種別::TypeB: return "play/lane_gamers_pattern_b.png";
    case Gamersレーンレイアウト種別::TypeC: return "play/lane_gamers_pattern_c.png";
    case Gamersレーンレイアウト種別::TypeD: return "play/lane_gamers_pattern_d.png";
    default: return "play/lane_gamers_pattern_a.png";
  }
}

vxk::Result<void> LaneFrameGamersEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  // The configuration is locked just for the read and not while a picture loads.
  const auto layout = [&] { return context.config->read()->GamersLaneLayout; };
  if (auto loaded = load_scaled(context, frame_picture(layout()), frame_image_); !loaded) return loaded;
  if (auto loaded = load_scaled(context, pattern_picture(layout()), pattern_image_); !loaded) return loaded;
  return color_panel_.activate(context, render_target);
}

vxk::Result<void> LaneFrameGamersEntity::deactivate(AppContext& context) {
  check();
  if (auto done = color_panel_.deactivate(context); !done) return done;
  frame_image_.reset();
  pattern_image_.reset();
  return {};
}

vxk::Result<void> LaneFrameGamersEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  return color_panel_.update(context, render_target);
}

vxk::Result<void> LaneFrameGamersEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto target = upgrade_target(render_target);
  if (!show_lanes) {
    draw_lane_area(color_panel_, 1.0f, context, render_target, camera);
    return {};
  }
  // ShowLane off blackens the area but still lets the pattern and frame be drawn over it, unlike
  // show_lanes off, which returned above.
  const float opacity = context.config->read()->ShowLane ? lane_opacity : 1.0f;
  draw_lane_area(color_panel_, opacity, context, render_target, camera);
  const auto whole = [&](Texture2D& picture) {
    // Recomputed in each draw because it depends on the target's size; the picture is centred on
    // the lane area without scaling.
    picture.transform.value = screen_translation(LaneAreaRect.left + (LaneAreaRect.right - LaneAreaRect.left) / 2.0f,
                                                 (LaneAreaRect.top + LaneAreaRect.bottom) / 2.0f, target->size);
    if (context.graphics_system) {
      static_cast<void>(picture.draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
    }
  };
  // Pattern before frame, so that the frame covers the pattern where they overlap.
  if (show_lane_pattern && pattern_image_) whole(*pattern_image_);
  if (frame_image_) whole(*frame_image_);
  return {};
}

void LaneFrameGamersEntity::dispose() {
  check();
  frame_image_.reset();
  pattern_image_.reset();
  color_panel_.dispose();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
