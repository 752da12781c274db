#pragma once
// RankMiniEntity: the play's rank letter (SS to E) revealed by a white flash: the silhouette fades in over
// half a second, then the coloured letter appears beneath it while the silhouette fades out.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <vxk/src/timer/counter.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_stages_common::PointF;

class RankMiniEntity final : public zorvan_stages_common::Widget {
 public:
  explicit RankMiniEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// Top-left corner of the letter in target pixels.
  PointF position{20.0f, 952.0f};
  /// Size factor of the 128 × 128 pictures.
  float scale = 1.0f;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The picture names of a rank (0 SS … 6 E); a rank outside them stops the program.
  static std::pair<std::string_view, std::string_view> images_of(std::uint8_t rank);
  /// Opacities of (letter, silhouette) at flash progress p: before p = 0.5 the silhouette alone at 2p (the
  /// letter not drawn: none), then the letter at 1 and the silhouette at 1 − 2(p − 0.5).
  static std::pair<std::optional<float>, float> opacities(float p);
  /// The transform of a w × h picture at `position` and `scale` on a `target`-sized target.
  Matrix4x4 placement(SizeF picture, SizeF target) const;

  std::uint8_t shown_rank() const { return rank_; }
  float progress() { return counter_.progress(); }

 private:
  vxk::timer::TimeSource clock_;
  std::optional<Texture2D> rank_image_;
  std::optional<Texture2D> flash_image_;
  vxk::timer::Counter counter_;
  std::uint8_t rank_ = 6;
};

}  // namespace zorvan_stages::stage08_result
