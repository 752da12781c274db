/*
 * Loads one colour sheet on activation and paints a single stretched quad from it. Draw needs both
 * the sheet and its rectangle map, so before activation, after deactivation or after a failed load
 * it paints nothing and still reports success.
 */
#include "bottom_bar_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/utils/utils.hpp>

namespace zorvan_stages::select_song {

vxk::Result<void> BottomBarEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  auto sheet = load_texture(context, kSheet);
  if (sheet) {
    // A sampler failure returns before either member is assigned, so it cannot leave a newly
    // loaded sheet here without its sampler.
    auto sampler = zorvan_core::utils::Utils::create_sample_state_for_scaled_image(context.graphics_system);
    if (!sampler) return std::unexpected(sampler.error());
    sheet->sampler_state = std::move(*sampler);
  }
  color_sheet_ = std::move(sheet);
  color_sheet_rects_ = load_map(kSheetMap);
  return {};
}

vxk::Result<void> BottomBarEntity::deactivate(AppContext&) {
  check();
  color_sheet_.reset();
  color_sheet_rects_.reset();
  return {};
}

TextureDrawParam BottomBarEntity::band(const RectF& black, SizeF target) {
  const float w = black.right - black.left;
  const float h = black.bottom - black.top;
  // The last two arguments convert the centre to an origin in the target's middle with y up. A
  // 1920 × 1080 target gives (0, −1037), so 43 rows stay visible; a cell 64 wide is scaled by 30.
  return {scale_translate(1920.0f / w, 1080.0f / h, 960.0f - target.width / 2.0f, target.height / 2.0f - 1577.0f), 1.0f,
          black};
}

vxk::Result<void> BottomBarEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!color_sheet_ || !color_sheet_rects_) return {};
  color_sheet_->transform.value = Matrix4x4::identity();
  const TextureDrawParam quad = band(color_sheet_rects_->get("Black"), target->size);
  static_cast<void>(
      color_sheet_->draw_batch(std::span(&quad, 1), *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void BottomBarEntity::dispose() {
  check();
  color_sheet_.reset();
  color_sheet_rects_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
