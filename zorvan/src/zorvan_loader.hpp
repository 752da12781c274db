#pragma once
// ZorvanLoader: one life of the game window. It refuses (or forwards) a second start through the viewer
// channel, builds the shared context, starts the frame thread "update", opens the window and runs its
// message loop on the calling thread until the window is destroyed, and reports whether a restart was
// asked for. Its window procedure only records input, tells the frame thread that the window is ready, runs
// the close handshake and follows the full-screen state.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>

#include "shared_context.hpp"
#include "stages.hpp"

namespace zorvan {

/// The window's title: "Zorvan " and the version.
inline constexpr std::string_view kWindowTitle = "Zorvan 4.14.0";
inline constexpr float kClientWidth = 1024.0f;
inline constexpr float kClientHeight = 576.0f;

class ZorvanLoader {
 public:
  /// One window life; true when the frame thread asked for a restart. A refused second start tells
  /// "Another Zorvan is already running." on stderr when that is a terminal, else in a message box, and fails
  /// with the "already exists" error.
  static vxk::Result<bool> run(zorvan_core::viewer::CommandLineOptions options,
                               const StageFactory& stages = build_program_stage);

  /// A record for a window life (no window yet); the frame thread is not started.
  explicit ZorvanLoader(std::shared_ptr<SharedContext> shared_context);
  ZorvanLoader(const ZorvanLoader&) = delete;
  ZorvanLoader& operator=(const ZorvanLoader&) = delete;

  /// The program's part of the window procedure; true: handled.
  bool wndproc_inner(const vxk::core::WindowMessage& message);

  vxk::core::Window window;
  std::shared_ptr<SharedContext> shared_context;
  /// The desktop clipboard's text, read on Ctrl+V ("" when none).
  std::function<std::string()> clipboard = &vxk::core::clipboard_text;
  /// Set by the frame thread as its last act (the loader never joins it).
  std::shared_ptr<vxk::ManualResetEvent> update_thread_finished = std::make_shared<vxk::ManualResetEvent>(false);

 private:
  /// True when the window stays open: the frame thread still writes its saves and asks again once done. A
  /// further close leaves at once, unless it only tells that the window was lost (`window_lost`).
  bool close_handshake(bool window_lost);
  void on_input(const vxk::core::WindowMessage& message);
  void on_key(const vxk::core::WindowMessage& message, bool pressed);
  void on_pointer(const vxk::core::WindowMessage& message);
};

/// How long the frame thread waits for the window's first paint.
inline constexpr vxk::Duration kWindowReadyTimeout = vxk::Duration::from_secs(20);

/// The body of the frame thread "update": waits for the window (at most `window_ready_timeout`), builds the
/// application object, runs its frame loop and disposes it.
void progress_draw_thread_main(std::shared_ptr<SharedContext> shared_context, const StageFactory& stages,
                               vxk::Duration window_ready_timeout = kWindowReadyTimeout);

/// Tells the player why this start opens no game, in words (the log keeps the code): on stderr always, and in
/// a box that closes by itself unless stderr is a terminal (a desktop launcher shows none).
void tell_player(std::string_view title, std::string_view text);

/// Tells that a game already runs: "Another Zorvan is already running." in the log and to the player.
void tell_already_running();

/// The request was handed to a running game that is not in viewer mode, which plays and stops nothing on
/// request: said in the log and on stderr (and in a box that closes by itself unless stderr is a terminal),
/// and returned as the error `E_NOT_IN_VIEWER_MODE`, which ends the process with a failure status.
vxk::Unexpected tell_not_in_viewer_mode();

/// A start, or a window life, that failed: no display to open the window on, else where its log tells why
/// (`log_file`; none: the log went to stderr).
void tell_start_failure(const vxk::Error& error, const std::filesystem::path& log_file);

/// A start that found the data folder held by a running game: a request to play a chart is handed to it once
/// its channel listens (it may still be starting; at most 20 s); a game not in viewer mode takes it and plays
/// nothing (`tell_not_in_viewer_mode`); otherwise, or when that fails, the player is told
/// (`tell_already_running`) and the start fails with the "already exists" error.
vxk::Result<void> hand_to_running_instance(const zorvan_core::viewer::CommandLineOptions& options);

/// A client-pixel position in the 1920 × 1080 design space; without a client size, unscaled.
std::pair<float, float> design_position(std::int32_t x, std::int32_t y, const std::optional<ClientSize>& client);

}  // namespace zorvan
