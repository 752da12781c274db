#pragma once
// Placement helpers of the play screen's panels: screen pixels (origin top-left, y down) turned into the
// render target's centred space (y up), for sprites placed by their centres and for whole pictures placed by
// their top-left corners.
#include <optional>
#include <source_location>

#include <vxk/graphics/device.hpp>
#include <vxk/graphics/texture2d.hpp>
#include <vxk/core/panic.hpp>
#include <zorvan_core/play_info.hpp>
#include <zorvan_stages_common/widget.hpp>

namespace zorvan_stages::stage07_play {

// The shared widgets' names the play screen's panels are written with.
using zorvan_stages_common::AppContext;
using zorvan_stages_common::builtin;
using zorvan_stages_common::Camera;
using zorvan_stages_common::camera_of;
using zorvan_stages_common::centred_at;
using zorvan_stages_common::draw_marker;
using zorvan_stages_common::EntityBase;
using zorvan_stages_common::EntityChild;
using zorvan_stages_common::load_map;
using zorvan_stages_common::load_texture;
using zorvan_stages_common::Matrix4x4;
using zorvan_stages_common::PointF;
using zorvan_stages_common::RectangleMap;
using zorvan_stages_common::RectF;
using zorvan_stages_common::RenderTargetWeak;
using zorvan_stages_common::scale_translate;
using zorvan_stages_common::SizeF;
using zorvan_stages_common::Texture2D;
using zorvan_stages_common::TextureDrawParam;
using zorvan_stages_common::use_scaled_image_sampler;
using zorvan_stages_common::Widget;

}  // namespace zorvan_stages::stage07_play

namespace zorvan_stages::stage07_play::panel_form {


/// Scale by (sx, sy), then centre on the screen point (x, y) of a `target`-sized target.
inline Matrix4x4 centred(float x, float y, float sx, float sy, SizeF target) {
  return zorvan_stages_common::scale_translate(sx, sy, x - target.width * 0.5f, target.height * 0.5f - y);
}

/// A picture of `size` scaled by (sx, sy) with its top-left corner on the screen point (x, y).
inline Matrix4x4 top_left_at(float x, float y, SizeF size, SizeF target, float sx = 1.0f, float sy = 1.0f) {
  return centred(x + size.width * sx * 0.5f, y + size.height * sy * 0.5f, sx, sy, target);
}

/// One batch entry: the sprite `source` centred on (x, y) with scale (sx, sy).
inline TextureDrawParam sprite_at(const RectF& source, float x, float y, float sx, float sy, SizeF target,
                                  std::optional<float> opacity = std::nullopt) {
  return TextureDrawParam{centred(x, y, sx, sy, target), opacity, source};
}

/// Stops the program with "バグ: 非活性化状態で呼び出されたぞ！" unless the entity is active.
inline void check_active(const zorvan_stages_common::EntityBase& base,
                         std::source_location loc = std::source_location::current()) {
  if (!base.active) vxk::panic("バグ: 非活性化状態で呼び出されたぞ！", loc);
}

/// The play information seen through its outer read lock, for reaching the parts it keeps behind their own
/// locks: the outer lock only keeps the record in place.
inline zorvan_core::play_info::PlayInfo& parts_of(const zorvan_core::play_info::PlayInfo& play_info) {
  return const_cast<zorvan_core::play_info::PlayInfo&>(play_info);
}

/// Whether this start is a viewer play (its options ask to start or stop a play).
inline bool viewer_play(const zorvan_stages_common::AppContext& context) {
  const auto& options = context.command_line_options;
  return options && (options->再生開始 || options->再生停止);
}

}  // namespace zorvan_stages::stage07_play::panel_form
