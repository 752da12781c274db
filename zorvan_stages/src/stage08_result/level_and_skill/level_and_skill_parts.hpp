#pragma once
// The parts of the level-and-skill display, one class per kind with a table of what the level and the skill
// twin change: the number (integer part at full size, decimals at 80 %, fading and sliding in), the icon
// (shown at double size, shrinking with a rebound) and the underline (a navy bar growing to its width).
#include <optional>
#include <string>
#include <string_view>

#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>

namespace zorvan_stages::stage08_result::level_and_skill {

/// What the two number twins differ in.
struct NumberTwin {
  int field_width;
  std::size_t split;
  PointF decimals_offset;
  double hold;
};

class NumberEntityBase : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kDigits = "result/digits51_black.png";
  static constexpr std::string_view kDigitsMap = "result/digits51_black.yaml";
  static constexpr double kEntrance = 0.16675004168751043;

  PointF position;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  vxk::Result<void> start(const AnimationSystem& animation, double value);
  vxk::Result<void> finish();

  /// The value with two decimals right-aligned in the twin's field, split after `split` characters.
  static std::pair<std::string, std::string> texts_of(double value, int field_width, std::size_t split);

  const std::string& integer_text() const { return integer_text_; }
  const std::string& decimal_text() const { return decimal_text_; }
  /// (slide, fade) as they read now; none before a start.
  std::optional<std::pair<double, double>> values() const;

 protected:
  explicit NumberEntityBase(const NumberTwin& twin) : twin_(twin) {}

 private:
  void release();
  NumberTwin twin_;
  std::optional<vxk::graphics::SpriteText> digits_;
  std::string decimal_text_;
  std::string integer_text_;
  Variable slide_;
  Variable fade_;
  Storyboard storyboard_;
};

struct IconTwin {
  std::string_view image;
  /// Replaces `image` when the locale name is exactly "ja-JP" (none: the same for every locale).
  std::string_view image_ja;
  double hold;
};

class IconEntityBase : public zorvan_stages_common::Widget {
 public:
  static constexpr double kEntrance = 0.16675004168751043;

  PointF position;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  vxk::Result<void> start(const AnimationSystem& animation);
  vxk::Result<void> finish();

  /// The picture name for a locale name.
  std::string_view image_for(std::string_view locale) const;
  /// The drawn scale (1 + |zoom|), or none when nothing is drawn (no start yet, or hidden).
  std::optional<float> drawn_scale() const;

 protected:
  explicit IconEntityBase(const IconTwin& twin) : twin_(twin) {}

 private:
  void release();
  IconTwin twin_;
  std::optional<Texture2D> texture_;
  Variable zoom_;
  Variable visibility_;
  Storyboard storyboard_;
};

struct UnderlineTwin {
  float full_width;
  double initial;
  double hold;
  /// Level: cubic to 0 with final velocity 2000; skill: linear to the full width.
  bool cubic;
  double growth;
};

class UnderlineEntityBase : public zorvan_stages_common::Widget {
 public:
  PointF position;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  vxk::Result<void> start(const AnimationSystem& animation);
  vxk::Result<void> finish();

  /// The bar (left, top, right, bottom) for the current length; none before a start.
  std::optional<RectF> bar() const;

 protected:
  explicit UnderlineEntityBase(const UnderlineTwin& twin) : twin_(twin) {}

 private:
  UnderlineTwin twin_;
  zorvan_stages_common::ColorPanelEntity color_panel_;
  Storyboard storyboard_;
  Variable length_;
};

}  // namespace zorvan_stages::stage08_result::level_and_skill
