#pragma once
// The shortfall against the previous best on the plain completion-rate display: "-x.xx%" on its own plate.
#include <optional>

#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/texture2d.hpp>

#include <zorvan_stages/src/stage08_result/completion_diff_num.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

class CompletionDiffNumEntity final : public DiffNumBase {
 public:
  CompletionDiffNumEntity() : DiffNumBase(kPlainDiffNum) {}

  std::optional<vxk::graphics::Texture2D> panel_image;
  std::optional<vxk::graphics::RectangleMap> panel_rects;

  /// The plate's quad (`DiffPanel` with its top-left at `position` + `offset`).
  vxk::graphics::TextureDrawParam plate(vxk::graphics::SizeF target) const;

 private:
  void load_plate(AppContext& context) override;
  void drop_plate() override;
  bool has_plate() const override { return panel_image && panel_rects; }
  void draw_plate(AppContext& context, const vxk::graphics::RenderTargetTexture2D& target,
                  const std::optional<Camera>& camera) override;
};

}  // namespace zorvan_stages::stage08_result::completion_rate
