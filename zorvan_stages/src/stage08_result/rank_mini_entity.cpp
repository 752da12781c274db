/*
 * Shows a play's rank as two pictures whose opacities follow one counter. Activation copies the
 * rank out of the play result, loads the matching letter and flash pictures and starts the
 * counter. Each draw turns the counter's progress into opacities, recomputes the placement from
 * the current position, scale and target size, and draws the letter before the flash. Deactivation
 * and disposal empty both pictures, after which a draw shows nothing.
 */
#include "stage08_result/rank_mini_entity.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_stages_common::scale_translate;

RankMiniEntity::RankMiniEntity(vxk::timer::TimeSource clock)
    : clock_(clock), counter_(vxk::timer::Counter::new_stopped(clock)) {}

std::pair<std::string_view, std::string_view> RankMiniEntity::images_of(std::uint8_t rank) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kImages = {{
      {"result/rank_ss.png", "result/rank_ss_flash.png"},
      {"result/rank_s.png", "result/rank_s_flash.png"},
      {"result/rank_a.png", "result/rank_a_flash.png"},
      {"result/rank_b.png", "result/rank_b_flash.png"},
      {"result/rank_c.png", "result/rank_c_flash.png"},
      {"result/rank_d.png", "result/rank_d_flash.png"},
      {"result/rank_e.png", "result/rank_e_flash.png"},
  }};
  // The rank is unsigned, so the upper bound is the only one to test; 7 is the first value that
  // stops here.
  if (rank >= kImages.size()) vxk::panic("no entry found for key");
  return kImages[rank];
}

std::pair<std::optional<float>, float> RankMiniEntity::opacities(float p) {
  // At p = 0.25 this gives no letter and a flash of 0.5. Both branches reach a flash of 1 at p =
  // 0.5, so the letter appears while the flash is at its strongest.
  if (p < 0.5f) return {std::nullopt, 2.0f * p};
  return {1.0f, 1.0f - 2.0f * (p - 0.5f)};
}

Matrix4x4 RankMiniEntity::placement(SizeF picture, SizeF target) const {
  // Turns a top-left corner measured downwards from the target's corner into the picture's centre,
  // measured upwards from the target's centre. A 128 × 128 picture at (20, 952) and scale 1 on a
  // 1920 × 1080 target gives x = 20 + 64 − 960 = −876 and y = 540 − (952 + 64) = −476.
  const float w = picture.width * scale;
  const float h = picture.height * scale;
  return scale_translate(scale, scale, position.x + w * 0.5f - target.width * 0.5f,
                         target.height * 0.5f - (position.y + h * 0.5f));
}

vxk::Result<void> RankMiniEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  {
    const auto play_info = context.play_info->read();
    rank_ = play_info->play_result.read()->rank;
  }
  const auto [rank_name, flash_name] = images_of(rank_);
  rank_image_.reset();
  rank_image_ = zorvan_stages_common::load_texture(context, rank_name);
  flash_image_.reset();
  flash_image_ = zorvan_stages_common::load_texture(context, flash_name);
  // 100 steps of 10 ms make one second, so the switch at p = 0.5 comes half a second after
  // activation.
  counter_.start(0, 100, vxk::Duration::from_millis(10));
  return {};
}

vxk::Result<void> RankMiniEntity::deactivate(AppContext&) {
  check();
  rank_image_.reset();
  flash_image_.reset();
  return {};
}

vxk::Result<void> RankMiniEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                       const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto [letter, flash] = opacities(counter_.progress());
  const auto draw_one = [&](std::optional<Texture2D>& image, float opacity) {
    if (!image) return;
    image->transform.value = placement(image->size, target->size);
    image->opacity = opacity;
    static_cast<void>(image->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  };
  if (letter && rank_image_) {
    // The letter keeps its own opacity (1.0 as loaded).
    rank_image_->transform.value = placement(rank_image_->size, target->size);
    static_cast<void>(
        rank_image_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  draw_one(flash_image_, flash);
  return {};
}

void RankMiniEntity::dispose() {
  check();
  rank_image_.reset();
  flash_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
