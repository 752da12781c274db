#pragma once
// SharedContext: the one record through which the window thread and the frame thread "update" talk during
// one life of the window: GUI input, raw-input records with their capture times, the window handle and
// client size, the ready and end events, and the full-screen and restart flags. A new one is built for every
// window life.
//
// Capture times and the GUI time are taken on the unpausable monotonic clock (seconds since this record
// was built), never on `timer`, which the play stage may pause: the frame loop places each record on the
// application clock by its age.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/input/rs_raw_input.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>

namespace zorvan {

/// One raw-input record and its capture time on the shared context's monotonic clock.
struct TimedRawInput {
  vxk::input::RsRawInput raw;
  std::uint64_t capture_secs = 0;
  std::uint32_t capture_nanos = 0;

  double capture_time() const noexcept { return static_cast<double>(capture_secs) + capture_nanos / 1e9; }
};

/// The client area in pixels.
struct ClientSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

class SharedContext {
 public:
  /// The record with its initial values; `clock` replaces the monotonic clock (tests).
  explicit SharedContext(zorvan_core::viewer::CommandLineOptions options,
                         vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// Under the GUI input's write lock: replaces the stored modifiers and focus flag where given, then
  /// appends the event.
  void push_event(vxk::graphics::GuiEvent event, std::optional<vxk::graphics::GuiModifiers> modifiers,
                  std::optional<bool> focused);

  /// The GUI input gathered since the previous take, stamped with the monotonic time; the stored record
  /// starts again from the default and carries the back buffer's rectangle to the next take.
  vxk::graphics::GuiRawInput take_raw_input(const vxk::graphics::GraphicsSystem& graphics);

  /// Seconds on the monotonic clock since this record was built (never below 0).
  double monotonic_now() const;

  /// Notes that the player gave input (a GUI event or a raw-input record): the frame loop draws again at once
  /// on a resting screen.
  void note_input() noexcept { input_seen_.store(true, std::memory_order_relaxed); }
  /// Whether input came since the last take.
  bool take_input_seen() noexcept { return input_seen_.exchange(false, std::memory_order_relaxed); }

  /// The system timer of this window life (a running `SystemTimer`); the application context's system timer.
  std::shared_ptr<vxk::timer::Timer> timer;
  std::shared_ptr<const zorvan_core::viewer::CommandLineOptions> command_line_options;
  std::shared_ptr<vxk::RwLockEx<vxk::graphics::GuiRawInput>> gui_raw_input;
  vxk::RwLockEx<vxk::core::WindowHandle> hwnd;
  /// The client area as the window thread last saw it; nothing until the window exists.
  vxk::RwLockEx<std::optional<ClientSize>> client_size;
  vxk::ManualResetEvent window_ready{false};
  vxk::ManualResetEvent end_request{false};
  /// Records stamped while there is no sink (before the application context exists); the frame loop hands
  /// them on.
  vxk::MutexEx<std::deque<TimedRawInput>> raw_input_queue;
  /// Hands a record to the drum input on the window thread as soon as it is stamped, so that a hit reaches the
  /// play thread within its next step whatever the frame rate: the input system's own queue is the one
  /// between the window and the play thread. Empty until the application context exists (the records wait in
  /// `raw_input_queue`); cleared before it goes. Called under the read lock, which keeps the context alive for
  /// the call.
  vxk::RwLockEx<std::function<void(const TimedRawInput&)>> raw_input_sink;
  std::atomic<bool> is_fullscreen{false};
  std::atomic<bool> restart_requested{false};
  /// Set by the frame thread once it has taken the end request: it goes on drawing while its saves are
  /// written, so the close handshake leaves the window open for it rather than giving up after its wait.
  std::atomic<bool> shutting_down{false};
  /// Set by the window thread when it left the window open for the shut-down. The first of the two threads to
  /// claim `close_claimed` afterwards has the window closed once the frame thread has finished.
  std::atomic<bool> close_deferred{false};
  /// Set by the window thread when the player closes the window again, or presses Escape, while the shut-down
  /// waits for its saves: the wait ends at once (what another program holds is kept for the next start).
  std::atomic<bool> leave_now{false};
  std::atomic<bool> close_claimed{false};

  /// The quit begins: the farewell screen, or the end request where none came first (the first call counts).
  /// From then on it ends within `quit_watch::kQuitLimit`, and Escape or a further close leaves at once.
  void begin_quit(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
  /// When the quit began; nothing before.
  std::optional<std::chrono::steady_clock::time_point> quit_began() const;

 private:
  vxk::timer::TimeSource clock_;
  double origin_ = 0.0;
  std::atomic<bool> input_seen_{false};
  /// Steady-clock nanoseconds of the quit's beginning; 0 before.
  std::atomic<std::int64_t> quit_began_{0};
};

}  // namespace zorvan
