#pragma once
// ClosingScreen: what the quit shows while it waits for the last saves: the farewell's illustration, dimmed,
// and, once the wait lasts, a line that the game saves before it quits and that Escape quits at once (the save
// notice over it names what is being saved). Never a black window that seems to hang.
#include <chrono>
#include <optional>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan {

class ClosingScreen {
 public:
  /// How long the closing frames go on before the line says what the game waits for.
  static constexpr std::chrono::milliseconds kLineAfter{700};
  /// The line's centre, in design pixels from the top.
  static constexpr float kLineCentre = 540.0f;

  /// Draws the screen into `render_target` (its pictures made at the first call); the line only while the quit
  /// `waits` for the saves (the farewell then tells what was left).
  void draw(const zorvan_stages_common::AppContext& context,
            const zorvan_stages_common::RenderTargetWeak& render_target, bool waits);
  /// Lets the pictures go (before the graphics system goes).
  void release();

 private:
  bool made_ = false;
  std::optional<std::chrono::steady_clock::time_point> first_frame_;
  std::optional<vxk::graphics::Texture2D> illustration_;
  std::optional<vxk::graphics::Texture2D> dimmer_;
  std::optional<vxk::graphics::TextTexture2D> line_;
};

}  // namespace zorvan
