#pragma once
// The input system: the single owner of every input device. It turns the raw-input records that the window
// thread captured into events through their devices, hands out the events of raw input and MIDI once per
// poll in time order, keeps a copy of the last poll for observers, and lists the connected devices.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/input/input_device.hpp>
#include <vxk/src/input/midi_source.hpp>
#include <vxk/src/input/midiin.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <vxk/src/input/rs_raw_input.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/timer.hpp>

namespace vxk::input {

struct InputSystemOptions {
  /// Where MIDI input comes from; the system's ports unless a test puts its own source in.
  std::function<Result<std::unique_ptr<MidiSource>>()> midi_source = &open_system_midi_source;
  /// How often the port list is looked at; zero: never by itself (the owner calls `scan_midi_ports`).
  std::chrono::milliseconds midi_poll_interval = MidiInput::kDefaultPollInterval;
};

class InputSystem {
 public:
  /// Registers the device classes for `window` and starts the MIDI input with `timer`. A registration
  /// failure fails the creation; a machine without MIDI only logs a warning and runs without MIDI ports.
  static Result<InputSystem> create(std::shared_ptr<timer::Timer> timer, core::WindowHandle window,
                                    InputSystemOptions options = {});
  InputSystem(InputSystem&& other) noexcept;
  InputSystem& operator=(InputSystem&&) = delete;
  InputSystem(const InputSystem&) = delete;
  ~InputSystem();

  // Record handling, polling and listing run with the input system shared (read-locked): they exclude
  // each other through the raw-input state's own lock.

  /// One record that the window thread captured, with its time on the application clock. The frame loop
  /// calls this for every queued record, in arrival order.
  void handle_raw_input(const RsRawInput& input, double time) const;

  /// The events of raw input and MIDI since the last poll, sorted stably by time (raw input before MIDI
  /// at equal times; a key's raw events never before one of the same key that came earlier); a copy goes to
  /// the last-polled list.
  std::vector<InputEvent> poll_events() const;

  /// The list holding the last poll's events.
  std::weak_ptr<RwLockEx<std::vector<InputEvent>>> last_polled_events() const;

  /// Every raw-input device seen since start and every MIDI port listed now, by id.
  std::unordered_map<InputDeviceId, InputDevice> devices() const;

  /// Hands the timer to the MIDI input (raw input takes its times from the caller).
  void set_timer(std::shared_ptr<timer::Timer> timer);

  /// Withdraws the registration and asks the MIDI input to stop; the watcher's end and the ports' closing are
  /// finished through the returned stopping once the caller holds no lock. Every later call stops the program.
  MidiStopping dispose();

  /// One look at the MIDI port list (the watcher does this by itself unless its interval is zero).
  void scan_midi_ports() const;
  /// The same for a shared input system: the look is taken with its lock released.
  static void scan_midi_ports(const RwLockEx<InputSystem>& shared);

  /// The permanent id of a MIDI port: its client's id, "--->", and the port's own id
  /// ("ALSA#TD-17--->ALSA#TD-17#TD-17 MIDI 1"), so that the text before "--->" names the instrument.
  /// A text already holding "--->", and any id of another form (written by another system, a game
  /// device's path), comes back unchanged: it is never an error, so no stored assignment is dropped.
  static Result<std::string> get_hardware_device_id(std::string_view device_id);

 private:
  InputSystem() = default;
  void check_disposed() const;

  std::shared_ptr<RwLockEx<RawInput>> raw_input_;
  std::unique_ptr<MidiInput> midi_in_;
  std::shared_ptr<RwLockEx<std::vector<InputEvent>>> last_polled_events_;
  std::atomic<bool> disposed_{false};
};

}  // namespace vxk::input
