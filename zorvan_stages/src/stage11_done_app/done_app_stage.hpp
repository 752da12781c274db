#pragma once
// The done-app stage: follows the exit stage and closes the window, which ends the program.
#include <zorvan_stages/src/stage10_reboot_app/app_closing_stage.hpp>

namespace zorvan_stages::stage11_done_app {

class DoneAppStage final : public AppClosingStage {
 public:
  explicit DoneAppStage(CloseWindow close_window = post_close_request)
      : AppClosingStage("アプリ終了ステージ", std::move(close_window)) {}
};

}  // namespace zorvan_stages::stage11_done_app
