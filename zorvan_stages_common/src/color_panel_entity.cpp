/*
 * Stretches cells of one small atlas into flat-coloured rectangles and submits them as a single
 * batch. The constructor gives each colour a cell name, activation loads the atlas and its
 * rectangle map, and each draw converts the owner's panel list into draw parameters. With either
 * the image or the map absent, the draw does nothing.
 */
#include "color_panel_entity.hpp"

#include <algorithm>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

// A new ColorType needs an entry here before a panel uses it, because layout panics on a colour
// without a name.
ColorPanelEntity::ColorPanelEntity()
    : key_map{{ColorType::White, "White"},
              {ColorType::Black, "Black"},
              {ColorType::Blue, "Blue"},
              {ColorType::Red, "Red"},
              {ColorType::NavyBlue, "NavyBlue"}} {}

vxk::Result<void> ColorPanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  auto texture = load_texture(context, kAtlas);
  if (texture) use_scaled_image_sampler(context, *texture);
  // Assigned even when the load failed, so an image from an earlier activation does not linger.
  texture_ = std::move(texture);
  rectangles_ = load_map(kAtlasMap);
  return {};
}

vxk::Result<void> ColorPanelEntity::deactivate(AppContext&) {
  check();
  texture_.reset();
  rectangles_.reset();
  return {};
}

std::vector<TextureDrawParam> ColorPanelEntity::layout(const std::vector<ColorPanelItem>& panels,
                                                       const ColorKeyMap& key_map, const RectangleMap& rectangles,
                                                       SizeF target) {
  std::vector<TextureDrawParam> params;
  params.reserve(panels.size());
  for (const ColorPanelItem& panel : panels) {
    const auto key = key_map.find(panel.color);
    if (key == key_map.end()) vxk::panic("バグ: 矩形キーマップに未登録のColorTypeがあるぞ！");
    const RectF* cell = rectangles.find(key->second);
    // A name the atlas map lacks just drops this panel, so the batch can be shorter than the panel
    // list.
    if (cell == nullptr) continue;
    const float w = panel.right - panel.left;
    const float h = panel.bottom - panel.top;
    // A panel from (100, 50) to (300, 150) over an 8 × 8 cell gives scales 25 and 12.5. Its centre
    // (200, 100) on a 1920 × 1080 target becomes tx = 200 - 960 = -760 and ty = 540 - 100 = 440,
    // since the target's centre is the origin and y points up.
    const float sx = w / (cell->right - cell->left);
    const float sy = h / (cell->bottom - cell->top);
    const float tx = panel.left + w * 0.5f - target.width * 0.5f;
    const float ty = target.height * 0.5f - (panel.top + h * 0.5f);
    params.push_back({scale_translate(sx, sy, tx, ty), std::clamp(panel.opacity, 0.0f, 1.0f), *cell});
  }
  return params;
}

vxk::Result<void> ColorPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_ || !rectangles_) return {};
  const auto params = layout(panels, key_map, *rectangles_, target->size);
  texture_->transform.value = Matrix4x4::identity();
  static_cast<void>(texture_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void ColorPanelEntity::dispose() {
  check();
  // Unlike deactivate, this also drops the owner's panels and the colour names, neither of which
  // activate would restore.
  panels.clear();
  texture_.reset();
  rectangles_.reset();
  key_map.clear();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
