#include "closing_screen.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage09_exit/exit_stage.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>

namespace zorvan {

void ClosingScreen::draw(const zorvan_stages_common::AppContext& context,
                         const zorvan_stages_common::RenderTargetWeak& render_target, bool waits) {
  const auto target = render_target.lock();
  if (!target || !context.graphics_system) return;
  const auto now = std::chrono::steady_clock::now();
  if (!first_frame_) first_frame_ = now;
  if (!made_) {
    made_ = true;
    // The farewell's own pictures: after Escape on the title they are still in the picture cache.
    using zorvan_stages::stage09_exit::ExitStage;
    illustration_ = zorvan_stages_common::load_texture(context, ExitStage::kIllustration);
    dimmer_ = zorvan_stages_common::load_texture(context, ExitStage::kDimmer);
  }
  // A picture that fails to draw is tried again next frame.
  if (illustration_) static_cast<void>(illustration_->draw(*context.graphics_system, target.get(), nullptr));
  if (dimmer_) static_cast<void>(dimmer_->draw(*context.graphics_system, target.get(), nullptr));
  if (!waits || now - *first_frame_ < kLineAfter || !context.message_catalog) return;
  if (!line_) {
    auto line = zorvan_stages_common::notice_image(context, 34.0f, 0, vxk::graphics::SizeF{1800.0f, 300.0f});
    if (!line) return;  // logged by the text layer; the next frame tries again
    line->set_text(context.message_catalog->get_text(context.locale_name, "QUIT_保存してから終了します"));
    line_.emplace(std::move(*line));
  }
  if (!line_->update_texture(*context.graphics_system)) return;
  line_->transform.value = zorvan_stages_common::centred_at(target->size.width / 2.0f, kLineCentre, target->size);
  static_cast<void>(line_->draw(*context.graphics_system, target.get(), nullptr));
}

void ClosingScreen::release() {
  illustration_.reset();
  dimmer_.reset();
  line_.reset();
}

}  // namespace zorvan
