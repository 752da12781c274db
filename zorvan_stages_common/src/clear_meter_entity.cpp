/*
 * Turns up to three count maps into one batch of cells cut from a single atlas image. Activation
 * loads the atlas and its rectangle map; each draw locks the maps, lays out their non-zero cells
 * and submits them together. The maps are held weakly and belong to others, so a column disappears
 * once its map is destroyed. Without the image or the rectangle map no cell is drawn.
 */
#include "clear_meter_entity.hpp"

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

vxk::Result<void> ClearMeterEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  auto texture = Texture2D::from_file_bytes(*context.graphics_system, builtin(kCells));
  if (!texture) {
    vxk::log::error("zorvan_stages_common::clear_meter_entity", "Texture2D::from_file_bytes に失敗しました。{}",
                    texture.error());
    // A failed load also drops an earlier image; activation carries on and still reports success.
    meter_image_.reset();
  } else {
    // Without a sampler of its own the texture keeps the default one.
    texture->sampler_state.reset();
    use_scaled_image_sampler(context, *texture);
    meter_image_ = std::move(*texture);
  }
  rect_map_ = load_map(kCellsMap);
  return {};
}

vxk::Result<void> ClearMeterEntity::deactivate(AppContext&) {
  check();
  meter_image_.reset();
  rect_map_.reset();
  return {};
}

void ClearMeterEntity::layout_column(const CountMap& map, const RectF& column, bool ideal, float cell_height,
                                     const RectangleMap& cells, SizeF target, std::vector<TextureDrawParam>& out) {
  const float w = column.right - column.left;
  for (std::size_t j = 0; j < map.cells.size(); ++j) {
    const std::uint8_t v = map.cells[j];
    // A zero leaves a gap instead of closing up the column, because each position comes from j and
    // not from the number of cells pushed.
    if (v == 0) continue;
    const RectF& source = cells.get(v == 1 ? "Blue" : ideal ? "Green" : "Yellow");
    // Cells stack upwards from the bottom edge: with bottom 900 and height 12, j = 0 has its top
    // at 888 and j = 2 at 864.
    const float top = column.bottom - static_cast<float>(j + 1) * cell_height;
    // The source cell is stretched to the column's width and the cell height, then moved from
    // top-left pixels with y down to target-centred coordinates with y up. On a target 1080 high,
    // a cell with top 888 and height 12 has its centre at 894, so its y is 540 - 894 = -354.
    out.push_back({scale_translate(w / (source.right - source.left), cell_height / (source.bottom - source.top),
                                   column.left + w / 2.0f - target.width / 2.0f,
                                   target.height / 2.0f - (top + cell_height / 2.0f)),
                   std::nullopt, source});
  }
}

std::vector<TextureDrawParam> ClearMeterEntity::layout(const RectangleMap& cells, SizeF target) const {
  std::vector<TextureDrawParam> params;
  const std::array<std::pair<const WeakCountMap*, const RectF*>, 3> columns = {
      std::pair{&current_count_map, &current_rect}, std::pair{&best_count_map, &best_rect},
      std::pair{&ideal_count_map, &ideal_rect}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The strong pointer stays in a local so that the map outlives the read guard taken from it
    // below.
    const auto map = columns[i].first->lock();
    if (!map) continue;
    const auto cells_of = map->read();
    layout_column(*cells_of, *columns[i].second, i == 2, cell_height, cells, target, params);
  }
  return params;
}

vxk::Result<void> ClearMeterEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  draw_marker("clear_meter", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!meter_image_ || !rect_map_) return {};
  const auto params = layout(*rect_map_, target->size);
  // The draw parameters already hold the full placement, so the texture's own matrix must add
  // nothing.
  meter_image_->transform.value = Matrix4x4::identity();
  static_cast<void>(meter_image_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  draw_marker("clear_meter", "end");
  return {};
}

void ClearMeterEntity::dispose() {
  check();
  meter_image_.reset();
  rect_map_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
