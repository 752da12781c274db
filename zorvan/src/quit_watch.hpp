#pragma once
// The process's side of a quit: the termination signals (SIGTERM, SIGINT, SIGHUP) taken as a close of the game
// window, and the time limit of a quit, which ends the process once a quit has taken longer than the player
// was promised, whatever a disk or another program does.
//
// Only the program's entry starts the watch; the window lives (and the tests that run them in their own
// process) only tell it that a quit began and which window a signal closes.
#include <chrono>
#include <optional>

#include <vxk/src/core/window.hpp>

namespace zorvan::quit_watch {

/// How long a quit takes at most, from the player's asking (Escape on the title, a close, a signal) until
/// the process has ended.
inline constexpr std::chrono::seconds kQuitLimit{15};

using Clock = std::chrono::steady_clock;

/// Blocks the termination signals in the calling thread, and so in every thread it starts later: the watch
/// takes them. Called first thing in the entry, before any thread starts.
void block_termination_signals();

/// Starts the thread "signal_watch": each termination signal starts the quit's clock and closes the window of
/// `set_signal_target` (a second signal is a second close: the game leaves at once); and once a quit has run
/// `kQuitLimit` it writes the log out and ends the process.
void start();

/// The quit began at `at` (the first call counts): from then on a started watch ends the process by
/// `at + kQuitLimit`. Without a started watch it does nothing.
void quit_began(Clock::time_point at = Clock::now());

/// The window's life ended for a restart: a quit's limit started for it no longer counts.
void restarting();

/// A thread the quit could not wait for still runs (a worker held up by the disk or the window system): the
/// process ends without its teardown, which would wait for it or pull what it uses from under it.
void note_left_running();
bool left_running();

/// Whether any termination signal came (no restart follows then).
bool signal_came();
/// True once when a signal came before a window could take its close: the window's first paint then closes.
bool take_signal_close();

/// The window a signal closes: the current life's, or none between lives.
void set_signal_target(vxk::core::WindowHandle window);
vxk::core::WindowHandle signal_target();

/// A signal's name for the log ("SIGTERM").
const char* signal_name(int signal);

}  // namespace zorvan::quit_watch
