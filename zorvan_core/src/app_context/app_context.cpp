/*
 * These are the context's services once it is built: each member function first stops the program
 * if the context is disposed, then works on the shared members. Timer and drum-input calls read
 * the configuration to pick a clock, saves pass a record's lock and its path to the save writer,
 * and window requests become posted messages. The two static mode requests take a bare handle and
 * skip the disposed test.
 */
#include "app_context/app_context.hpp"

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

#include "drums_input/drums_input_system.hpp"
#include "stored/config/config.hpp"
#include "stored/key_config/key_config.hpp"

namespace zorvan_core::app_context {
namespace {

constexpr std::string_view kTarget = "zorvan_core::app_context";

}  // namespace

// The default `loc` is evaluated at the call, so the panic points at the service that was used,
// not at this helper.
void AppContext::check_disposed(std::source_location loc) const {
  if (disposed.load()) vxk::panic_disposed(loc);
}

TimerRef AppContext::current_timer() const {
  check_disposed();
  return stored::config::chosen_timer(config->read()->TimerType, system_timer, audio_timer);
}

void AppContext::hand_drum_input_timer() const {
  check_disposed();
  // The namespace is needed: unqualified, the name would find this member and hide the free
  // function.
  app_context::hand_drum_input_timer(*config, *drums_input_system, system_timer, audio_timer);
}

void hand_drum_input_timer(const vxk::RwLockEx<Config>& config, vxk::RwLockEx<DrumsInputSystem>& drums,
                           const TimerRef& system_timer, const TimerRef& audio_timer) {
  // The read guard is a temporary that ends with this statement. Folded into the `set_timer` call,
  // it would live on while the drum input's write lock is held.
  const auto type = config.read()->TimerType;
  TimerRef chosen = stored::config::chosen_timer(type, system_timer, audio_timer);
  drums.write()->set_timer(std::move(chosen));
}

void AppContext::save_config(stored::SaveWriter::Done done) const {
  check_disposed();
  save_writer->save(*config, stored::config::CONFIG_PATH().unmasked(), std::move(done));
}

void AppContext::save_key_config(stored::SaveWriter::Done done) const {
  check_disposed();
  save_writer->save(*key_config, stored::key_config::KeyConfigPath().unmasked(), std::move(done));
}

void AppContext::save_input_correction(stored::SaveWriter::Done done) const {
  check_disposed();
  save_writer->save(*input_correction, stored::config::INPUT_CORRECTION_PATH().unmasked(), std::move(done));
}

void AppContext::update_drums_input() const {
  check_disposed();
  const auto drums = drums_input_system->read();
  // `update` gets the lock, not a guard, so it can choose between reading and writing the key
  // configuration.
  drums->update(*key_config);
}

namespace {

/// Posts `msg` to the window; a failure gives the post's error line and then the operation's own.
bool post(vxk::core::WindowHandle target, std::uint32_t msg, std::string_view failure) {
  // Success means only that the message was queued; the window handles it later.
  if (auto posted = vxk::core::post_window_message(target, msg); !posted) {
    vxk::log::error(kTarget, "PostMessageW: {}", posted.error());
    vxk::log::error(kTarget, "{}", failure);
    return false;
  }
  return true;
}

}  // namespace

void AppContext::show_mouse_cursor(bool show) const {
  check_disposed();
  namespace wm = vxk::core::wm;
  if (post(hwnd, show ? wm::WM_APP_SHOW_CURSOR : wm::WM_APP_HIDE_CURSOR,
           "マウスカーソルの表示／非表示に失敗しました。")) {
    vxk::log::info(kTarget, "マウスカーソルを{}しました。", show ? "表示" : "非表示に");
  }
}

bool AppContext::close_window() const {
  check_disposed();
  return post(hwnd, vxk::core::wm::WM_CLOSE, "WM_CLOSE の送信に失敗しました。");
}

void AppContext::enter_fullscreen_mode() const {
  check_disposed();
  post_fullscreen_mode_request(hwnd);
}

void AppContext::post_fullscreen_mode_request(vxk::core::WindowHandle target) {
  // The result is dropped, so a failure shows only in the log.
  post(target, vxk::core::wm::WM_APP_TO_FULLSCREEN_MODE, "全画面モードへの切替えに失敗しました。");
}

void AppContext::post_window_mode_request(vxk::core::WindowHandle target) {
  post(target, vxk::core::wm::WM_APP_TO_WINDOW_MODE, "ウィンドウモードへの切替えに失敗しました。");
}

}  // namespace zorvan_core::app_context
