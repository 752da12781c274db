/*
 * Wraps a character entity handed in from outside and adds a matching speech bubble. The character
 * is not registered as a child here, so activation, update, drawing, deactivation and disposal are
 * each passed on by hand. The character's selected kind, read afresh on each draw, picks both the
 * pose and the bubble, which keeps the two in step.
 */
#include "character_with_line_entity.hpp"

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>

namespace zorvan_stages::select_song {
namespace {

// x and y are the top-left corner of the unscaled picture, y down; cos and sin belong to one
// angle, so their squares must add up to 1. The first entry is a turn of about 11.6 degrees.
struct Placement {
  float x, y, cos, sin, scale;
};
constexpr std::array<Placement, 3> kPlacements = {{
    {-128.0f, 128.0f, 0.9795753f, 0.20107792f, 1.11736f},
    {-57.0f, 114.0f, 1.0f, 0.0f, 1.1097f},
    {-303.0f, -67.0f, 0.99026805f, 0.13917312f, 0.708f},
}};

using zorvan_core::entity_system::EntitySystem;

}  // namespace

void CharacterWithLineEntity::select_random_character() {
  check();
  character_->lock_typed()->select_random();
}

vxk::Result<void> CharacterWithLineEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  EntitySystem::activate(context, *character_, render_target);
  const bool ja = context.locale_name == "ja-JP";
  for (std::size_t i = 0; i < line_textures_.size(); ++i) {
    // File numbers start at 1 and kinds at 0, so kind 2 uses hint_3. A locale other than ja-JP
    // gets the English picture, and a failed load costs just that bubble.
    line_textures_[i] = load_texture(context, fmt::format("select/hint_{}_{}.png", i + 1, ja ? "ja" : "en"));
  }
  return {};
}

vxk::Result<void> CharacterWithLineEntity::deactivate(AppContext& context) {
  check();
  for (auto& t : line_textures_) t.reset();
  EntitySystem::deactivate(context, *character_);
  return {};
}

vxk::Result<void> CharacterWithLineEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  EntitySystem::update(context, *character_, std::move(render_target));
  return {};
}

Matrix4x4 CharacterWithLineEntity::pose(std::uint8_t kind, SizeF image, SizeF target) {
  // The remainder keeps a kind of 3 or more inside the table.
  const Placement& p = kPlacements[kind % 3];
  // Row vectors: scale, then a counter-clockwise turn on screen (y up), then the move of the box centre.
  Matrix4x4 m = Matrix4x4::identity();
  m.at(0, 0) = p.scale * p.cos;
  m.at(0, 1) = p.scale * p.sin;
  m.at(1, 0) = -p.scale * p.sin;
  m.at(1, 1) = p.scale * p.cos;
  // Adding half the picture size places its centre, so scale and turn do not move it. Kind 1 with
  // a 400 × 600 picture on a 1920 × 1080 target gives (−817, 126).
  m.at(3, 0) = p.x + image.width / 2.0f - target.width / 2.0f;
  m.at(3, 1) = target.height / 2.0f - p.y - image.height / 2.0f;
  return m;
}

vxk::Result<void> CharacterWithLineEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  std::uint8_t kind = 0;
  {
    // Kind, size and drawing share one lock, so the pose cannot belong to another kind than the
    // picture drawn; the lock ends before the bubble is painted.
    auto character = character_->lock_typed();
    kind = character->selected_kind().value;
    character->transform = pose(kind, character->image_size(), target->size);
    static_cast<void>(character->draw(context, render_target, camera));
  }
  auto& line = line_textures_[kind % 3];
  if (line) {
    line->transform.value = at_top_left(16.0f, 11.0f, line->size.width, line->size.height, target->size);
    static_cast<void>(line->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void CharacterWithLineEntity::dispose() {
  check();
  character_->lock_typed()->dispose();
  for (auto& t : line_textures_) t.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
