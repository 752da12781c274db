#pragma once
// DescriptionPanelEntity: the description of the focused settings item, on the left of the settings screen:
// wrapped into a 500 × 500 square over a half-transparent black box, opening from a line to its full height
// within 0.1 s whenever it changes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/timer/counter.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage05_settings {

class DescriptionPanelEntity final : public zorvan_stages_common::Widget {
 public:
  /// `clock` drives the opening.
  explicit DescriptionPanelEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// Shows `text`; the same text again changes nothing (the stage hands it in every frame).
  void set_text(std::string_view text);
  const std::string& text() const { return text_; }

  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> update(zorvan_stages_common::AppContext& context,
                           zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  /// The square the text is laid out in: left, top, right, bottom in screen pixels.
  static constexpr zorvan_stages_common::RectF kTextArea{50.0f, 300.0f, 550.0f, 800.0f};
  /// The opening's progress: 0 right after a change, 1 once opened.
  float opening() { return appear_counter_.progress(); }
  const std::optional<vxk::graphics::TextTexture2D>& text_image() const { return text_texture_; }

  std::shared_ptr<zorvan_stages_common::EntityCell<zorvan_stages_common::ColorPanelEntity>> background;

 private:
  vxk::timer::TimeSource clock_;
  std::optional<vxk::graphics::TextTexture2D> text_texture_;
  vxk::timer::Counter appear_counter_;
  std::string text_;
};

}  // namespace zorvan_stages::stage05_settings
