#pragma once
// What the play screen's panels add to the shared entity form: batch entries of named sprites placed by their
// centres, the play information's own locked parts reached through its outer read lock, and whether this start
// is a viewer play.
#include <optional>

#include <zorvan_core/src/play_info.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_layout.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

// The shared widgets' names the panels are written with.
using zorvan_stages_common::builtin;
using zorvan_stages_common::camera_of;
using zorvan_stages_common::centred_at;
using zorvan_stages_common::draw_marker;
using zorvan_stages_common::EntityChild;
using zorvan_stages_common::PointF;
using zorvan_stages_common::RectF;
using zorvan_stages_common::scale_translate;
using zorvan_stages_common::SizeF;

}  // namespace zorvan_stages::stage07_play

namespace zorvan_stages::stage07_play::panel_form {

/// One batch entry: the sprite `source` centred on screen point (x, y) with scale (sx, sy).
inline TextureDrawParam sprite_entry(const RectF& source, float x, float y, float sx, float sy, SizeF target,
                                     std::optional<float> opacity = std::nullopt) {
  return TextureDrawParam{sprite_at(x, y, sx, sy, target), opacity, source};
}

/// The play information seen through its outer read lock, for reaching the parts it keeps behind their own
/// locks: the outer lock only keeps the record in place.
inline zorvan_core::play_info::PlayInfo& parts_of(const zorvan_core::play_info::PlayInfo& play_info) {
  return const_cast<zorvan_core::play_info::PlayInfo&>(play_info);
}

/// Whether this start is a viewer play (its options ask to start or stop a play).
inline bool viewer_play(const AppContext& context) {
  const auto& options = context.command_line_options;
  return options && (options->再生開始 || options->再生停止);
}

}  // namespace zorvan_stages::stage07_play::panel_form
