#pragma once
// TitleCharactersEntity: the guitarist, the drummer and the bassist of the title screen. At every activation
// each settles from 120 % to its natural size within half a second, around its own centre.
#include <array>
#include <optional>

#include <vxk/src/timer/counter.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage02_title {

struct TitleCharacterSprite {
  /// Left, top, right, bottom at natural size, in design pixels.
  zorvan_stages_common::RectF rect{};
  vxk::timer::Counter counter;
  std::optional<zorvan_stages_common::Texture2D> texture;
};

class TitleCharactersEntity final : public zorvan_stages_common::Widget {
 public:
  /// `clock` drives the settling counters.
  explicit TitleCharactersEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// Guitarist, drummer, bassist: picture and top-left corner. A picture that does not decode ends the
  /// activation with its error; sprites done before keep their pictures.
  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  /// Drummer, bassist, then guitarist in front.
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  /// The scale a sprite is drawn at for the settling progress t (0 … 1): 1.2 down to 1.0.
  static float scale_at(float progress) { return (1.0f - progress) * 0.2f + 1.0f; }

  /// Sprites in the order guitarist, drummer, bassist.
  std::array<TitleCharacterSprite, 3> sprites;

 private:
  vxk::timer::TimeSource clock_;
};

}  // namespace zorvan_stages::stage02_title
