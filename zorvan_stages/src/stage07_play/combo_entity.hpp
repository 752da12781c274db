#pragma once
// ComboEntity: the current combo as up to four large digits with the word COMBO under them. Digits that
// change drop in from above with a small bounce while the digits to their left hop in a wave; when the
// combo's remainder by 100 falls (as when it passes a multiple of 100) the whole number swells and shakes.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

struct ComboDigitAnimation {
  std::shared_ptr<vxk::animation::Storyboard> storyboard;
  /// Vertical offset in the sprite's local units; positive moves the digit down.
  std::shared_ptr<vxk::animation::AnimationVariable> offset;
  /// A factor on the digit's opacity.
  std::shared_ptr<vxk::animation::AnimationVariable> fade;
};

struct ComboMilestoneAnimation {
  std::shared_ptr<vxk::animation::Storyboard> storyboard;
  /// A factor on the display's size; rests at 1.
  std::shared_ptr<vxk::animation::AnimationVariable> swell;
  /// Amplitude in screen pixels of a random displacement; rests at 0.
  std::shared_ptr<vxk::animation::AnimationVariable> shake;
};

/// Where the play stage puts the combo for each `ComboPosition`.
struct ComboLayout {
  PointF position;
  PointF scale;
  float opacity = 1.0f;
};
ComboLayout combo_layout_of(zorvan_core::stored::config::ComboPositionType position);

/// The four-character text of a combo: the value up to 9999, right-aligned, blanks written "o" (57 → "oo57").
std::string combo_text(std::uint32_t combo);

class ComboEntity final : public PlayScreenEntity {
 public:
  static constexpr float kDigitScaleX = 0.46478873f;
  static constexpr float kDigitScaleY = 0.7446808f;

  ComboEntity();

  /// The combo the display works from, copied from the play's result in `update`.
  std::shared_ptr<vxk::RwLockEx<std::uint32_t>> combo_value = std::make_shared<vxk::RwLockEx<std::uint32_t>>(0u);
  /// The screen point the number row is centred on.
  PointF position;
  /// A size factor for the whole display.
  PointF scale{1.0f, 1.0f};
  /// Applied to every sprite.
  float opacity = 1.0f;
  /// The sheet to load: 0 and 1 the large ones, 2 and above the small one used in play.
  std::uint8_t image_variant = 1;

  /// Sets the position, scale and opacity of `position`'s layout.
  void set_layout(zorvan_core::stored::config::ComboPositionType position);

  /// Prepares the display for a new play: combo 0, four new digit slots, a resting milestone animation, the
  /// sheet of `image_variant` loaded. Needs the entity active; an animation failure is returned.
  vxk::Result<void> reset(AppContext& context);

  /// One frame's sprites: the entries in the sheet's local units and the sheet's transform.
  struct Frame {
    bool shown = false;
    std::vector<TextureDrawParam> entries;
    Matrix4x4 world = Matrix4x4::identity();
  };
  /// Everything a draw does but the drawing: nothing under 10; else, given the sheet's map, the digit
  /// animations of changed digits restarted and the entries built; in both cases with a value from 10 the
  /// shown value and text are remembered.
  Frame prepare_frame(AppContext& context, SizeF target, const RectangleMap* sprites);

  const std::string& digit_text() const { return digit_text_; }
  std::uint32_t previous_combo() const { return previous_combo_; }
  const std::optional<ComboMilestoneAnimation>& milestone() const { return milestone_; }
  const std::vector<ComboDigitAnimation>& digit_slots() const { return digit_slots_; }

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  void restart_fall(AppContext& context, std::size_t slot);
  void restart_hop(AppContext& context, std::size_t slot, double delay);
  float random_unit();

  std::optional<Texture2D> image_;
  std::optional<RectangleMap> sprites_;
  std::string digit_text_ = "    ";
  std::vector<ComboDigitAnimation> digit_slots_;
  std::optional<ComboMilestoneAnimation> milestone_;
  std::uint32_t previous_combo_ = 0;
  std::mt19937 random_;
};

}  // namespace zorvan_stages::stage07_play
