#include "zorvan_loader.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <chrono>

#include <vxk/src/core/aspect_fit.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <zorvan_core/src/trace/trace_provider.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>

#include "program_icon.hpp"
#include "quit_watch.hpp"
#include "zorvan.hpp"

namespace zorvan {
namespace {

constexpr std::string_view kTarget = "zorvan::zorvan_loader";
constexpr std::string_view kClassName = "ClassOfZorvan";
constexpr std::string_view kAlreadyRunning = "Another Zorvan is already running.";
constexpr std::string_view kNotInViewerMode =
    "The running Zorvan is not in viewer mode: it plays and stops no chart on request, so nothing was played.\n"
    "Only a game started with a chart (or -N, -S) runs in viewer mode and plays the charts later starts hand to it.";
/// How long the box about it waits for an answer before it closes by itself.
constexpr std::chrono::seconds kBoxTimeout{30};
/// How long a second start with a chart waits for the running one's channel, and how often it tries.
constexpr std::chrono::seconds kHandOverWait{20};
constexpr std::chrono::milliseconds kHandOverRetry{200};

/// The physical key F11 (USB HID usage 0x44 of the keyboard page).
constexpr std::uint32_t kScancodeF11 = 0x44;
constexpr std::uint32_t kScancodeEscape = 0x29;

/// How long the loader lets the frame thread finish its last lines after the window has gone.
constexpr vxk::Duration kUpdateThreadGrace = vxk::Duration::from_secs(5);
/// How long a close waits for the frame thread to take it, and the steps in which it looks.
constexpr auto kCloseWait = std::chrono::seconds(5);
constexpr vxk::Duration kCloseWaitStep = vxk::Duration::from_millis(10);

using vxk::graphics::GuiEvent;
using vxk::graphics::GuiImeKind;
using vxk::graphics::GuiModifiers;
using zorvan_core::trace::Zorvan_Etw_Logger;
namespace wm = vxk::core::wm;

/// Mouse messages carry MK_CONTROL and MK_SHIFT in their wparam.
GuiModifiers mouse_modifiers(std::uint64_t wparam) {
  GuiModifiers m;
  m.ctrl = (wparam & 0x8) != 0;
  m.shift = (wparam & 0x4) != 0;
  return m;
}

GuiModifiers keyboard_modifiers(const vxk::core::WindowMessage& message) {
  GuiModifiers m;
  m.ctrl = (message.modifiers & vxk::core::kModCtrl) != 0;
  m.shift = (message.modifiers & vxk::core::kModShift) != 0;
  m.alt = message.msg == wm::WM_SYSKEYDOWN || message.msg == wm::WM_SYSKEYUP;
  return m;
}

/// Backspace, tab, line feed, carriage return and escape come as keys, not as text.
bool is_key_character(std::string_view text) {
  return text.size() == 1 && (text[0] == 8 || text[0] == 9 || text[0] == 10 || text[0] == 13 || text[0] == 27);
}

}  // namespace

void tell_player(std::string_view title, std::string_view text) {
  // Said on stderr always. Started from a terminal, the player reads it there and the start ends at once;
  // elsewhere (a desktop launcher) a box tells it too, and closes by itself: nobody may be there to answer.
  std::fprintf(stderr, "%.*s\n%.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
  if (::isatty(STDERR_FILENO) == 0) static_cast<void>(vxk::core::show_message_box_for(title, text, kBoxTimeout));
}

void tell_already_running() {
  vxk::log::error(kTarget, "msg=\"{}\"", kAlreadyRunning);
  tell_player("Zorvan runtime error", kAlreadyRunning);
}

vxk::Unexpected tell_not_in_viewer_mode() {
  vxk::log::error(kTarget,
                  "起動中の Zorvan はビュアーモードではないため、渡したコマンドラインオプションは実行されません。");
  tell_player("Zorvan", kNotInViewerMode);
  return vxk::fail(zorvan_core::viewer::E_NOT_IN_VIEWER_MODE, "NotInViewerMode: Zorvan");
}

void tell_start_failure(const vxk::Error& error, const std::filesystem::path& log_file) {
  std::string text;
  if (error.root_cause().code() == vxk::core::E_NO_DISPLAY) {
    const char* display = std::getenv("DISPLAY");
    text = fmt::format(
        "Zorvan could not open its window: no display can be reached (DISPLAY={}). Start it on the desktop, or name "
        "the display in DISPLAY.",
        display != nullptr ? display : "");
  } else if (!log_file.empty()) {
    text = fmt::format("Zorvan could not start. What went wrong is in its log:\n{}",
                       vxk::shown_path_text(vxk::text_of_fs_path(log_file)));
  } else {
    text = "Zorvan could not start. What went wrong is in the lines above.";
  }
  tell_player("Zorvan", text);
}

vxk::Result<void> hand_to_running_instance(const zorvan_core::viewer::CommandLineOptions& options) {
  namespace viewer = zorvan_core::viewer;
  vxk::log::error(kTarget, "データフォルダは起動中の Zorvan が使用しています。Zorvan の二重起動と見なします。");
  if (options.asks_for_play_operation()) {
    // The running one may still be starting: its channel opens once its window is up.
    const auto until = std::chrono::steady_clock::now() + kHandOverWait;
    while (true) {
      auto sent = viewer::pipeline_client::forward_options(options);
      if (sent && sent->delivered) {
        vxk::log::info(kTarget, "パイプラインサーバに接続し、コマンドラインオプションを送信しました。");
        if (sent->mode == viewer::PeerMode::NotViewer) return tell_not_in_viewer_mode();
        return {};
      }
      if (!sent || std::chrono::steady_clock::now() >= until) break;
      vxk::sleep_for(kHandOverRetry);
    }
    vxk::log::error(kTarget, "起動中の Zorvan にコマンドラインオプションを渡せませんでした。");
  }
  tell_already_running();
  return vxk::fail(viewer::E_ALREADY_EXISTS, "AlreadyExists: Zorvan");
}

std::pair<float, float> design_position(std::int32_t x, std::int32_t y, const std::optional<ClientSize>& client) {
  if (!client || client->width <= 0 || client->height <= 0) return {static_cast<float>(x), static_cast<float>(y)};
  // The picture keeps its shape: bars fill the rest of a window of another shape.
  const auto shown = vxk::core::fit_aspect(client->width, client->height, 1920, 1080);
  if (shown.width <= 0 || shown.height <= 0) return {static_cast<float>(x), static_cast<float>(y)};
  return {static_cast<float>(x - shown.x) * 1920.0f / static_cast<float>(shown.width),
          static_cast<float>(y - shown.y) * 1080.0f / static_cast<float>(shown.height)};
}

ZorvanLoader::ZorvanLoader(std::shared_ptr<SharedContext> context) : shared_context(std::move(context)) {
  window.icon = program_icon();
  window.handler = [](void* self, const vxk::core::WindowMessage& message) -> std::optional<std::intptr_t> {
    if (self == nullptr) return std::nullopt;
    if (static_cast<ZorvanLoader*>(self)->wndproc_inner(message)) return 0;
    return std::nullopt;
  };
  window.context = this;
}

bool ZorvanLoader::close_handshake(bool window_lost) {
  vxk::log::Span span("WM_CLOSE", vxk::log::Level::info, kTarget);
  SharedContext& shared = *shared_context;
  // A window lost while the saves are written changes nothing: they go on without frames.
  if (window_lost && !update_thread_finished->is_set() && shared.close_deferred.load()) return true;
  if (!update_thread_finished->is_set() && shared.close_deferred.load()) {
    // A further close while the saves are written: the player does not wait for them any longer.
    vxk::log::info(kTarget, "進行描画スレッドは保存の完了を待っています。");
    shared.leave_now.store(true);
    return true;
  }
  if (!update_thread_finished->is_set() && !shared.end_request.is_set()) {
    shared.begin_quit();
    shared.end_request.set();
    vxk::log::info(kTarget, "進行描画スレッドに進行描画ループ終了要請を通知しました。完了を待ちます...");
    // The wait ends as soon as the frame thread has taken the request and shuts down with its frames going
    // on: from then on this thread takes the player's further close or Escape at once.
    const auto until = std::chrono::steady_clock::now() + kCloseWait;
    bool ended = false;
    while (!(ended = shared.end_request.is_reset()) && !shared.shutting_down.load() &&
           std::chrono::steady_clock::now() < until) {
      static_cast<void>(shared.end_request.wait_reset_timeout(kCloseWaitStep));
    }
    if (ended) {
      vxk::log::info(kTarget, "進行描画スレッドの進行描画ループ終了を確認しました。");
    } else {
      if (shared.shutting_down.load()) {
        vxk::log::info(kTarget, "進行描画スレッドの終了処理（保存）の完了を待ちます。");
      } else {
        vxk::log::info(kTarget, "進行描画スレッドの進行描画ループ終了がタイムアウトしました。");
      }
      // Closing the window now would end the program with the saves unwritten: the frame thread, alive, asks
      // for the close again once it has finished (one that never does is ended by the quit's limit).
      shared.close_deferred.store(true);
      if (!update_thread_finished->is_set() || shared.close_claimed.exchange(true)) return true;
    }
  }
  static_cast<void>(window.request_destroy());
  return false;
}

void ZorvanLoader::on_input(const vxk::core::WindowMessage& message) {
  // The press happened when the window system saw it, which a busy machine may tell us many ms later.
  const double capture = std::max(0.0, shared_context->monotonic_now() - message.input_age);
  vxk::log::Span span("WM_INPUT", vxk::log::Level::info, kTarget);
  Zorvan_Etw_Logger::wm_input("WM_INPUT", "");
  auto raw = vxk::input::RawInput::get_raw_input_data(message);
  if (!raw) return;
  vxk::Duration at;
  static_cast<void>(vxk::Duration::try_from_secs_f64(capture, at));
  TimedRawInput record{std::move(*raw), at.secs, at.nanos};
  shared_context->note_input();
  {
    const auto sink = shared_context->raw_input_sink.read();
    if (*sink) {
      (*sink)(record);
      return;
    }
  }
  shared_context->raw_input_queue.lock()->push_front(std::move(record));
}

void ZorvanLoader::on_key(const vxk::core::WindowMessage& message, bool pressed) {
  const GuiModifiers modifiers = keyboard_modifiers(message);
  // Escape once the quit has begun (the farewell, the wait for the saves) leaves at once, as closing the
  // window again does; the Escape that began it came before, and a held key's repeats do not count.
  if (pressed && !message.repeat && message.scancode == kScancodeEscape &&
      (shared_context->shutting_down.load() || shared_context->quit_began())) {
    if (!shared_context->leave_now.exchange(true)) vxk::log::info(kTarget, "終了を急ぐよう求められました。");
  }
  if (pressed && message.scancode == kScancodeF11) {
    if (window.state == vxk::core::WindowState::Fullscreen) {
      static_cast<void>(window.request_window_mode());
      shared_context->is_fullscreen.store(false);
    } else {
      static_cast<void>(window.request_fullscreen_mode());
      shared_context->is_fullscreen.store(true);
    }
  }
  // The GUI knows a key by the toolkit's own table; a key it does not know gives no event.
  if (message.native == nullptr) return;
  const auto event = vxk::graphics::gui_event_from_sdl(*static_cast<const SDL_Event*>(message.native), 1.0f, 1.0f);
  if (!event || event->kind != GuiEvent::Kind::Key) return;
  if (pressed && modifiers.ctrl) {
    using vxk::graphics::GuiKey;
    if (event->key == GuiKey::C) shared_context->push_event(GuiEvent::copy(), std::nullopt, std::nullopt);
    if (event->key == GuiKey::X) shared_context->push_event(GuiEvent::cut(), std::nullopt, std::nullopt);
    if (event->key == GuiKey::V) {
      // Read only for a paste: the window system may take a moment to hand another program's text over.
      if (std::string text = clipboard(); !text.empty()) {
        shared_context->push_event(GuiEvent::paste(std::move(text)), std::nullopt, std::nullopt);
      }
    }
  }
  shared_context->push_event(GuiEvent::key_event(event->key, pressed, modifiers), modifiers, std::nullopt);
}

void ZorvanLoader::on_pointer(const vxk::core::WindowMessage& message) {
  const GuiModifiers modifiers = mouse_modifiers(message.wparam);
  const auto client = *shared_context->client_size.read();
  const auto [x, y] = design_position(message.x, message.y, client);
  auto button = [&](std::uint8_t index, bool pressed) {
    shared_context->push_event(GuiEvent::pointer_button(x, y, index, pressed, modifiers), modifiers, std::nullopt);
  };
  const bool extra1 = (message.wparam & wm::XBUTTON1) != 0;
  const bool extra2 = (message.wparam & wm::XBUTTON2) != 0;
  switch (message.msg) {
    case wm::WM_MOUSEMOVE: shared_context->push_event(GuiEvent::pointer_moved(x, y), modifiers, std::nullopt); break;
    case wm::WM_LBUTTONDOWN:
    case wm::WM_LBUTTONUP: button(0, message.msg == wm::WM_LBUTTONDOWN); break;
    case wm::WM_RBUTTONDOWN:
    case wm::WM_RBUTTONUP: button(1, message.msg == wm::WM_RBUTTONDOWN); break;
    case wm::WM_MBUTTONDOWN:
    case wm::WM_MBUTTONUP: button(2, message.msg == wm::WM_MBUTTONDOWN); break;
    case wm::WM_XBUTTONDOWN:
    case wm::WM_XBUTTONUP:
      if (extra1 || extra2) button(extra1 ? 3 : 4, message.msg == wm::WM_XBUTTONDOWN);
      break;
    case wm::WM_MOUSEWHEEL: {
      // Notches of the high word; the system gives no lines-per-notch setting here, so one line each.
      const auto delta = static_cast<std::int16_t>((message.wparam >> 16) & 0xFFFF);
      shared_context->push_event(GuiEvent::scroll(0.0f, static_cast<float>(delta) / 120.0f), modifiers, std::nullopt);
      break;
    }
    default: break;
  }
}

bool ZorvanLoader::wndproc_inner(const vxk::core::WindowMessage& message) {
  Zorvan_Etw_Logger::wm_handle("ZorvanLoader::wndproc_inner", "begin");
  bool handled = false;
  SharedContext& shared = *shared_context;
  switch (message.msg) {
    case wm::WM_ACTIVATE: {
      const bool focused = (message.wparam & 0xFFFF'FFFFu) != 0;
      shared.push_event(GuiEvent::focus(focused), std::nullopt, focused);
      break;
    }
    case wm::WM_PAINT: {
      vxk::log::Span span("WM_PAINT", vxk::log::Level::info, kTarget);
      *shared.hwnd.write() = window.handle();
      {
        auto size = shared.client_size.write();
        if (!*size)
          *size = ClientSize{static_cast<std::int32_t>(kClientWidth), static_cast<std::int32_t>(kClientHeight)};
      }
      if (!shared.window_ready.is_set()) {
        shared.window_ready.set();
        vxk::log::info(kTarget, "ウィンドウの初期化を完了しました。");
        // A termination signal from now on closes this window; one that came before it existed does now.
        quit_watch::set_signal_target(window.handle());
        if (quit_watch::take_signal_close()) {
          static_cast<void>(vxk::core::post_window_message(window.handle(), wm::WM_CLOSE));
        }
      }
      break;
    }
    case wm::WM_SIZE: {
      const auto lparam = static_cast<std::uint64_t>(message.lparam);
      const auto width = static_cast<std::int32_t>(lparam & 0xFFFF);
      const auto height = static_cast<std::int32_t>((lparam >> 16) & 0xFFFF);
      if (width > 0 && height > 0) *shared.client_size.write() = ClientSize{width, height};
      break;
    }
    case wm::WM_CLOSE: handled = close_handshake(message.wparam == wm::kCloseWindowLost); break;
    case wm::WM_INPUT:
      on_input(message);
      handled = true;
      break;
    case wm::WM_KEYDOWN:
    case wm::WM_SYSKEYDOWN: on_key(message, true); break;
    case wm::WM_KEYUP:
    case wm::WM_SYSKEYUP: on_key(message, false); break;
    case wm::WM_CHAR:
      if (!message.text.empty() && !is_key_character(message.text)) {
        shared.push_event(GuiEvent::text_input(message.text), std::nullopt, std::nullopt);
      }
      break;
    case wm::WM_IME_STARTCOMPOSITION:
      shared.push_event(GuiEvent::ime_event(GuiImeKind::Enabled), std::nullopt, std::nullopt);
      break;
    case wm::WM_IME_COMPOSITION:
      if (!message.text.empty()) {
        shared.push_event(GuiEvent::ime_event(GuiImeKind::Preedit, message.text), std::nullopt, std::nullopt);
      }
      break;
    case wm::WM_IME_ENDCOMPOSITION:
      // The composition is over: nothing is being composed any more, so the commit carries no text of its
      // own; the confirmed characters arrive as text (WM_CHAR).
      shared.push_event(GuiEvent::ime_event(GuiImeKind::Preedit), std::nullopt, std::nullopt);
      shared.push_event(GuiEvent::ime_event(GuiImeKind::Commit, message.text), std::nullopt, std::nullopt);
      break;
    case wm::WM_MOUSEMOVE:
    case wm::WM_LBUTTONDOWN:
    case wm::WM_LBUTTONUP:
    case wm::WM_RBUTTONDOWN:
    case wm::WM_RBUTTONUP:
    case wm::WM_MBUTTONDOWN:
    case wm::WM_MBUTTONUP:
    case wm::WM_XBUTTONDOWN:
    case wm::WM_XBUTTONUP:
    case wm::WM_MOUSEWHEEL: on_pointer(message); break;
    case wm::WM_APP_TO_FULLSCREEN_MODE: {
      vxk::log::Span span("WM_APP_TO_FULLSCREEN_MODE", vxk::log::Level::info, kTarget);
      shared.is_fullscreen.exchange(true);
      handled = true;
      break;
    }
    case wm::WM_APP_TO_WINDOW_MODE: {
      vxk::log::Span span("WM_APP_TO_WINDOW_MODE", vxk::log::Level::info, kTarget);
      shared.is_fullscreen.exchange(false);
      handled = true;
      break;
    }
    default: break;
  }
  Zorvan_Etw_Logger::wm_handle("ZorvanLoader::wndproc_inner", "end");
  return handled;
}

void progress_draw_thread_main(std::shared_ptr<SharedContext> shared_context, const StageFactory& stages,
                               vxk::Duration window_ready_timeout) {
  vxk::log::info(kTarget, "進行描画スレッドを開始します。");
  if (auto com = vxk::com_init_mta(); !com) {
    vxk::log::error(kTarget, "COM の初期化に失敗しました。{}", com.error());
    return;
  }
  vxk::log::info(kTarget, "ウィンドウの初期化完了を待ちます...");
  if (!shared_context->window_ready.wait_timeout(window_ready_timeout)) {
    vxk::log::error(kTarget, "ウィンドウの初期化がタイムアウトしました。進行描画スレッドを終了します。");
    return;
  }
  vxk::log::info(kTarget, "ウィンドウの初期化完了を確認しました。");
  auto zorvan = Zorvan::new_(shared_context, stages);
  if (!zorvan) {
    vxk::log::error(kTarget, "Zorvan の生成に失敗しました。{}", zorvan.error());
    return;
  }
  vxk::log::info(kTarget, "Zorvan インスタンスを生成しました。");
  vxk::log::info(kTarget, "Zorvan の実行を開始します。");
  if (auto ran = (*zorvan)->run(); !ran) {
    vxk::log::error(kTarget, "Zorvan の実行に失敗しました。{}", ran.error());
  } else {
    vxk::log::info(kTarget, "Zorvan の実行を終了しました。");
  }
  (*zorvan)->dispose();
  vxk::log::info(kTarget, "Zorvan インスタンスを破棄しました。");
  vxk::com_uninit();
  vxk::log::info(kTarget, "進行描画スレッドを終了します。");
}

vxk::Result<bool> ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions options, const StageFactory& stages) {
  namespace viewer = zorvan_core::viewer;
  auto probed = viewer::pipeline_client::forward_options(options);
  if (!probed) {
    if (viewer::is_already_exists(probed.error())) {
      vxk::log::error(
          kTarget,
          "ビュアーモードではない Zorvan によるパイプラインサーバが存在しています。Zorvan の二重起動と見なします。");
      tell_already_running();
    } else {
      vxk::log::error(kTarget, "パイプラインサーバへの接続または送信に失敗しました。{}", probed.error());
    }
    return std::unexpected(std::move(probed.error()));
  }
  if (probed->delivered) {
    vxk::log::info(kTarget, "パイプラインサーバに接続し、コマンドラインオプションを送信しました。");
    if (probed->mode == viewer::PeerMode::NotViewer) return tell_not_in_viewer_mode();
    return false;
  }
  vxk::log::debug(kTarget, "パイプラインサーバは存在していません。起動処理を継続します。");
  prefetch_start_pictures();

  ZorvanLoader loader(std::make_shared<SharedContext>(std::move(options)));
  auto finished = loader.update_thread_finished;
  auto thread = vxk::spawn_thread("update", [shared = loader.shared_context, stages, finished]() {
    progress_draw_thread_main(shared, stages);
    finished->set();
    // A window left open for the shut-down's saves is closed now that they are written.
    if (shared->close_deferred.load() && !shared->close_claimed.exchange(true)) {
      static_cast<void>(vxk::core::post_window_message(*shared->hwnd.read(), vxk::core::wm::WM_CLOSE));
    }
  });
  if (!thread) return vxk::fail(thread.error().context("進行描画スレッドの生成に失敗しました。"));
  thread->detach();
  vxk::log::info(kTarget, "進行描画スレッド[update]を生成しました。");

  if (auto ran = vxk::core::Windows::run(loader.window, kClassName, kWindowTitle, kClientWidth, kClientHeight); !ran) {
    return vxk::fail(ran.error().context("Windows::run に失敗しました。"));
  }
  quit_watch::set_signal_target({});
  vxk::log::info(kTarget, "ウィンドウを終了しました。");
  // The frame thread writes its last lines right after it has released the window: let it finish them
  // before this life is reported over (it is not joined; a thread that hangs is left behind).
  static_cast<void>(finished->wait_timeout(kUpdateThreadGrace));
  return loader.shared_context->restart_requested.load();
}

}  // namespace zorvan
