#pragma once
// The reboot-app stage: follows the settings stage when a changed setting needs a restart. It closes the
// window; the application object then raises the restart request, and the window loader starts a new window
// and application object in the same process.
#include <zorvan_stages/src/stage10_reboot_app/app_closing_stage.hpp>

namespace zorvan_stages::stage10_reboot_app {

class RebootAppStage final : public AppClosingStage {
 public:
  explicit RebootAppStage(CloseWindow close_window = post_close_request)
      : AppClosingStage("アプリ再起動ステージ", std::move(close_window)) {}
};

}  // namespace zorvan_stages::stage10_reboot_app
