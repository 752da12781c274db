#pragma once
// The two stages that end a life of the application window: on their first update after activation they ask
// the main window to close, once, and remember it. They draw nothing, have no children and never report a
// next stage; the application object reads the reboot stage's flag to request the restart.
#include <functional>
#include <string_view>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>

namespace zorvan_stages {

class AppClosingStage : public zorvan_core::entity_system::Entity {
 public:
  /// Posts the close request; false when it could not be posted.
  using CloseWindow = std::function<bool(zorvan_core::app_context::AppContext&)>;

  const zorvan_core::entity_system::EntityBase& base() const override;
  zorvan_core::entity_system::EntityBase& base_mut() override;
  vxk::Result<void> activate(zorvan_core::app_context::AppContext& context,
                             zorvan_core::entity_system::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_core::app_context::AppContext& context) override;
  /// Polls the input, then posts the close request unless it was posted in this activation; a failed post
  /// stops the program with "アプリの終了に失敗しました。".
  vxk::Result<void> update(zorvan_core::app_context::AppContext& context,
                           zorvan_core::entity_system::RenderTargetWeak render_target) override;
  vxk::Result<void> draw(zorvan_core::app_context::AppContext& context,
                         zorvan_core::entity_system::RenderTargetWeak render_target,
                         const std::optional<zorvan_core::entity_system::Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;

  /// True once the close request has been posted in the current activation.
  bool close_posted() const;

 protected:
  /// `stage_name` is the Japanese name the activation and deactivation log lines start with.
  AppClosingStage(std::string_view stage_name, CloseWindow close_window);

 private:
  void check() const;

  zorvan_core::entity_system::EntityBase base_;
  bool close_posted_ = false;
  bool disposed_ = false;
  std::string_view stage_name_;
  CloseWindow close_window_;
};

/// The real close request: `AppContext::close_window`.
bool post_close_request(zorvan_core::app_context::AppContext& context);

}  // namespace zorvan_stages
