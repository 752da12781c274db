#pragma once
// ClearMeterEntity: up to three columns of 64 small cells, one per sixty-fourth of a song from the bottom (its
// start) up, for the current play's, the best record's and the ideal count map. A value of 1 (a chip judged Ok
// or Miss) shows the "Blue" cell; any other value but 0 the "Yellow" cell in the first two columns and the
// "Green" cell in the third.
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/count_map/count_map.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

using zorvan_core::count_map::CountMap;
using WeakCountMap = std::weak_ptr<vxk::RwLockEx<CountMap>>;

class ClearMeterEntity final : public Widget {
 public:
  static constexpr std::string_view kCells = "common/clear_meter_cells.png";
  static constexpr std::string_view kCellsMap = "common/clear_meter_cells.yaml";

  ClearMeterEntity() = default;

  /// Columns in target pixels: only left, right and bottom are used (the column grows up from its bottom).
  RectF current_rect;
  RectF best_rect;
  RectF ideal_rect;
  WeakCountMap current_count_map;
  WeakCountMap best_count_map;
  WeakCountMap ideal_count_map;
  /// Height of one cell in target pixels.
  float cell_height = 12.0f;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The cells of one column (`ideal`: the third column), appended to `out`.
  static void layout_column(const CountMap& map, const RectF& column, bool ideal, float cell_height,
                            const RectangleMap& cells, SizeF target, std::vector<TextureDrawParam>& out);
  /// Every column whose map still exists, in the order current, best, ideal, each under its map's read lock.
  std::vector<TextureDrawParam> layout(const RectangleMap& cells, SizeF target) const;

 private:
  std::optional<Texture2D> meter_image_;
  std::optional<RectangleMap> rect_map_;
};

}  // namespace zorvan_stages_common
