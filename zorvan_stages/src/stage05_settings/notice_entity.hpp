#pragma once
// NoticeEntity: one fixed picture centred on the screen, chosen by the locale ("ja-JP" exactly gives the
// Japanese one). The settings stage's two notices are of this kind: the restart notice and the notice shown
// while a reset runs. The stage enables and disables them; they act on nothing themselves.
#include <optional>
#include <string_view>

#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage05_settings {

class NoticeEntity : public zorvan_stages_common::Widget {
 public:
  /// The built-in pictures of the two languages.
  NoticeEntity(std::string_view japanese, std::string_view english) : japanese_(japanese), english_(english) {}

  /// The picture of `locale_name`.
  std::string_view picture(std::string_view locale_name) const { return locale_name == "ja-JP" ? japanese_ : english_; }

  /// Loads the locale's picture; one that does not load leaves the notice empty, without an error.
  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  /// The picture at its own size, centred on the target; a drawing error is dropped.
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  const std::optional<zorvan_stages_common::Texture2D>& message_image() const { return message_image_; }

 private:
  std::string_view japanese_;
  std::string_view english_;
  std::optional<zorvan_stages_common::Texture2D> message_image_;
};

}  // namespace zorvan_stages::stage05_settings
