#pragma once
// ConfirmDialogEntity: a yes-or-no question in the middle of the screen: a dark panel with the question, two
// plates "Ok" and "Cancel", a glowing cursor over the selected plate and two pad arrows beside it. It reads no
// input: its owner shows and hides it, routes left and right to `set_selection` and reads `selection`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_stages_common/src/pad_arrow_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class ConfirmDialogEntity final : public Widget {
 public:
  static constexpr std::string_view kPanel = "common/confirm_panel.png";
  static constexpr std::string_view kPlates = "common/confirm_plates.png";
  static constexpr std::string_view kPlatesMap = "common/confirm_plates.yaml";
  static constexpr std::string_view kCursor = "common/confirm_cursor.png";

  /// The two arrows built (Left, Right) and registered with draw order 10.0.
  ConfirmDialogEntity();

  /// 0 the first choice ("Ok"), 1 the second ("Cancel").
  std::uint8_t selection = 0;
  /// Centre of the panel in target pixels.
  PointF center{960.0f, 540.0f};
  /// Centres of the plates from the panel's top-left corner.
  PointF ok_offset{292.0f, 161.5f};
  PointF cancel_offset{492.0f, 161.5f};

  void set_message(std::string_view text);
  void set_ok_text(std::string_view text);
  void set_cancel_text(std::string_view text);
  /// Stores the value and plays the cursor sound (also when the value does not change).
  void set_selection(std::uint8_t value,
                     const std::shared_ptr<vxk::RwLockEx<zorvan_core::sound::SystemSounds>>& sounds);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const std::string& message() const { return message_; }
  PointF ok_position() const { return ok_position_; }
  PointF cancel_position() const { return cancel_position_; }
  const std::shared_ptr<EntityCell<PadArrowEntity>>& left_arrow() const { return left_arrow_; }
  const std::shared_ptr<EntityCell<PadArrowEntity>>& right_arrow() const { return right_arrow_; }

 private:
  void release_resources();

  std::optional<Texture2D> background_;
  std::optional<Texture2D> plate_image_;
  std::optional<Texture2D> cursor_image_;
  std::optional<vxk::graphics::TextTexture2D> message_texture_;
  std::optional<vxk::graphics::TextTexture2D> ok_texture_;
  std::optional<vxk::graphics::TextTexture2D> cancel_texture_;
  std::optional<RectangleMap> plate_rectangles_;
  std::string message_;
  std::string ok_text_ = "Ok";
  std::string cancel_text_ = "Cancel";
  std::shared_ptr<EntityCell<PadArrowEntity>> left_arrow_;
  std::shared_ptr<EntityCell<PadArrowEntity>> right_arrow_;
  PointF ok_position_;
  PointF cancel_position_;
};

}  // namespace zorvan_stages_common
