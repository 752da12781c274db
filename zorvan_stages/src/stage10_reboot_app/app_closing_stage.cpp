/*
 * Asks the window to close through a callable supplied by the derived stage, so the shared logic
 * does not depend on how the request is made. Activation arms the request, the first update sends
 * it, and later updates only keep polling input until the window is gone.
 */
#include "stage10_reboot_app/app_closing_stage.hpp"

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

namespace zorvan_stages {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::app_closing_stage";

}  // namespace

bool post_close_request(zorvan_core::app_context::AppContext& context) { return context.close_window(); }

// The name is kept as a view, so its characters must outlive the stage; the derived stages pass
// string literals.
AppClosingStage::AppClosingStage(std::string_view stage_name, CloseWindow close_window)
    : stage_name_(stage_name), close_window_(std::move(close_window)) {}

void AppClosingStage::check() const {
  if (disposed_) vxk::panic_disposed();
}

const zorvan_core::entity_system::EntityBase& AppClosingStage::base() const {
  check();
  return base_;
}

zorvan_core::entity_system::EntityBase& AppClosingStage::base_mut() {
  check();
  return base_;
}

vxk::Result<void> AppClosingStage::activate(zorvan_core::app_context::AppContext&,
                                            zorvan_core::entity_system::RenderTargetWeak) {
  check();
  vxk::log::info(kTarget, "{}を開始します。", stage_name_);
  // Arms the request again, so a stage that is activated a second time sends a second one.
  close_posted_ = false;
  return {};
}

vxk::Result<void> AppClosingStage::deactivate(zorvan_core::app_context::AppContext&) {
  check();
  vxk::log::info(kTarget, "{}を終了します。", stage_name_);
  return {};
}

vxk::Result<void> AppClosingStage::update(zorvan_core::app_context::AppContext& context,
                                          zorvan_core::entity_system::RenderTargetWeak) {
  check();
  context.update_drums_input();
  // Once per activation: the window may take several frames to close.
  if (!close_posted_) {
    // The flag is set only after this call succeeds, so close_posted() cannot report a request
    // that was refused.
    if (!close_window_(context)) vxk::panic("アプリの終了に失敗しました。");
    vxk::log::info(kTarget, "ウィンドウへクローズメッセージを送信しました。");
    close_posted_ = true;
  }
  return {};
}

vxk::Result<void> AppClosingStage::draw(zorvan_core::app_context::AppContext&,
                                        zorvan_core::entity_system::RenderTargetWeak,
                                        const std::optional<zorvan_core::entity_system::Camera>&) {
  check();
  return {};
}

void AppClosingStage::dispose() {
  check();
  for (const auto& child : base_.children) vxk::upgrade_weak_or_panic(child.entity)->lock()->dispose();
  disposed_ = true;
}

bool AppClosingStage::close_posted() const {
  // Reading the flag after disposal panics, so an owner must fetch it before calling dispose().
  check();
  return close_posted_;
}

}  // namespace zorvan_stages
