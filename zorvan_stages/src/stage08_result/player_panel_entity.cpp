/*
 * Draws the player's name plate with a drop, swing and fade. `activate` loads the plate, builds an
 * off-screen target of its size, points the children at it and schedules one storyboard with three
 * variables. `draw` reads those variables, turns them into one matrix and one opacity, and applies
 * both to the plate and then to the off-screen texture. `release` drops everything `activate`
 * made, after which `draw` shows nothing.
 */
#include "stage08_result/player_panel_entity.hpp"

#include <cmath>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_core::entity_system::make_entity;

PlayerPanelEntity::PlayerPanelEntity()
    : player_name_(make_entity<zorvan_stages_common::PlayerNameEntity>()),
      clear_(make_entity<zorvan_stages_common::ClearEntity>()) {
  // Clearing to zero alpha keeps the target see-through around the name, so the plate shows behind
  // it. The clear's -999.0 sorts before the name's -10.0; the other way round it would wipe the
  // name.
  clear_->lock_typed()->clear_colour = {0.0f, 0.0f, 0.0f, 0.0f};
  base_.add_child(EntityChild::new_(clear_, 0.0, -999.0, true));
  base_.add_child(EntityChild::new_(player_name_, 0.0, -10.0, true));
}

void PlayerPanelEntity::release() {
  texture_.reset();
  render_target_.reset();
  camera_.reset();
  opacity_.reset();
  offset_y_.reset();
  angle_.reset();
  storyboard_.reset();
}

// Target and camera are switched together, and a null target removes both. `camera_` must already
// be set when a real target is passed, or the children get no camera.
void PlayerPanelEntity::set_children_target(const std::shared_ptr<vxk::graphics::RenderTargetTexture2D>& target) {
  for (const auto& child : base_.children) {
    auto guard = vxk::upgrade_weak_or_panic(child.entity)->lock();
    guard->base_mut().set_render_target(target);
    guard->base_mut().camera = target ? camera_ : std::nullopt;
  }
}

vxk::Result<void> PlayerPanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  texture_.reset();
  texture_ = zorvan_stages_common::load_texture(context, kPlate);
  // Everything below sizes itself by the plate: without it there is nothing to build.
  if (!texture_) return vxk::fail("プレイヤーパネルの画像を読み込めませんでした。");
  const SizeF size = texture_->size;
  auto target = vxk::graphics::RenderTargetTexture2D::create(
      *context.graphics_system, vxk::sat_cast<std::uint32_t>(size.width), vxk::sat_cast<std::uint32_t>(size.height));
  if (!target) return std::unexpected(std::move(target.error()));
  render_target_ = std::move(*target);
  camera_ = Camera(render_target_->size.width, render_target_->size.height, 40.0f);
  {
    const auto config = context.config->read();
    auto name = player_name_->lock_typed();
    name->set_name(config->PlayerName);
    name->area = {14.0f, 37.0f, 383.0f, 73.0f};
    name->colour = {1.0f, 1.0f, 1.0f, 1.0f};
  }
  set_children_target(render_target_);

  const auto animation = context.animation_system->read();
  const double k = static_cast<double>(base_.animation_speed);
  StoryboardBuilder sb(*animation);
  // The opacity stays at 0 for 1.5 s and reaches 1 at 2.0 s when the speed is 1. Each duration is
  // divided by `k`, so at speed 2 the fade ends at 1.0 s.
  auto opacity = sb.variable(0.0);
  if (auto r = sb.constant(opacity, 1.5 / k); !r) return r;
  if (auto r = sb.linear(opacity, 0.5 / k, 1.0); !r) return r;
  opacity_ = std::move(opacity);
  // Negative offsets lie above the resting place. After the same 1.5 s wait the plate falls from
  // -75 to 0, then bounces up by 26 and by 13; the five steps add up to 0.350125 s.
  auto offset_y = sb.variable(-75.0);
  if (auto r = sb.constant(offset_y, 1.5 / k); !r) return r;
  static constexpr std::array<std::pair<double, double>, 5> kDrop = {
      {{0.183425, 0.0}, {0.05, -26.0}, {0.05, 0.0}, {0.03335, -13.0}, {0.03335, 0.0}}};
  for (const auto& [d, v] : kDrop) {
    if (auto r = sb.linear(offset_y, d / k, v); !r) return r;
  }
  offset_y_ = std::move(offset_y);
  // The swing runs from 10 through -10 to 0 degrees in 0.2001 s, so the plate is level before its
  // last bounce ends.
  auto angle = sb.variable(10.0);
  if (auto r = sb.constant(angle, 1.5 / k); !r) return r;
  if (auto r = sb.linear(angle, 0.16675 / k, -10.0); !r) return r;
  if (auto r = sb.linear(angle, 0.03335 / k, 0.0); !r) return r;
  angle_ = std::move(angle);
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  storyboard_ = std::move(*scheduled);
  return {};
}

vxk::Result<void> PlayerPanelEntity::deactivate(AppContext&) {
  check();
  release();
  return {};
}

void PlayerPanelEntity::skip_animation() {
  check();
  if (storyboard_) static_cast<void>(storyboard_->finish(0.0));
}

std::optional<std::array<double, 3>> PlayerPanelEntity::values() const {
  // All three are needed: an activation that stopped halfway may have set only some of them, and
  // `draw` then returns early.
  if (!opacity_ || !offset_y_ || !angle_) return std::nullopt;
  return std::array<double, 3>{opacity_->get_value(), offset_y_->get_value(), angle_->get_value()};
}

Matrix4x4 PlayerPanelEntity::transform_of(float offset_y, float angle_degrees, SizeF target) const {
  const float theta = angle_degrees * 3.1415927f / 180.0f;
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  Matrix4x4 m = Matrix4x4::identity();
  m.at(0, 0) = c;
  m.at(0, 1) = s;
  m.at(1, 0) = -s;
  m.at(1, 1) = c;
  // Moves from top-left design pixels with y down to a centred origin with y up. On a 1920 by 1080
  // target the plate at (1679, 99.5) with offset 0 goes to (719, 440.5); an offset of -75 raises y
  // to 515.5.
  m.at(3, 0) = position.x - target.width * 0.5f;
  m.at(3, 1) = target.height * 0.5f - (position.y + offset_y);
  return m;
}

vxk::Result<void> PlayerPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto v = values();
  if (!texture_ || !render_target_ || !v) return {};
  const Matrix4x4 m = transform_of(static_cast<float>((*v)[1]), static_cast<float>((*v)[2]), target->size);
  const float opacity = static_cast<float>((*v)[0]);
  texture_->transform.value = m;
  texture_->opacity = opacity;
  static_cast<void>(texture_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  // The name's target is drawn as a texture here; the children get it back on every way out.
  set_children_target(nullptr);
  struct Restore {
    PlayerPanelEntity& panel;
    ~Restore() { panel.set_children_target(panel.render_target_); }
  } restore{*this};
  // The target has the plate's size, so the same matrix and opacity keep the name fixed to the
  // plate.
  render_target_->texture.transform.value = m;
  render_target_->texture.opacity = opacity;
  static_cast<void>(
      render_target_->texture.draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  return {};
}

void PlayerPanelEntity::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
