#pragma once
// MIDI input: watches the machine's MIDI input ports (polling the port list), opens each new port, turns
// note-on, note-off and control-change messages into input events stamped with the given timer, and
// keeps them until the input system takes them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/input/input_device.hpp>
#include <vxk/src/input/midi_source.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/timer.hpp>

namespace vxk::input {

struct MidiInputDevice {
  std::string name;
  std::string hardware_device_id;
  std::uint64_t device_handle = 0;
  InputDeviceType device_type = InputDeviceType::MidiIn;
  /// The system id of the open port (the part of the hardware id after "--->").
  std::string port_id;
  /// Null once the port is closed at disposal.
  std::shared_ptr<MidiPort> port;
};

struct MidiInputState {
  std::vector<MidiInputDevice> devices;
  std::vector<InputEvent> events;
  std::shared_ptr<timer::Timer> timer;
  std::uint64_t next_device_handle = 1;
};

/// What a disposal of the MIDI input leaves to be done with no lock held: the watcher stopped and joined, the
/// ports closed (closing one waits for its running callback; a driver may hang). Finished or not, it is let go
/// of only through `finish`.
class [[nodiscard]] MidiStopping {
 public:
  /// How long `finish` waits for the watcher and the ports by default.
  static constexpr std::chrono::milliseconds kDefaultLimit{2000};

  MidiStopping() = default;
  MidiStopping(MidiStopping&&) noexcept = default;
  MidiStopping& operator=(MidiStopping&&) noexcept = default;
  MidiStopping(const MidiStopping&) = delete;
  MidiStopping& operator=(const MidiStopping&) = delete;
  /// Finishes a stopping not finished yet.
  ~MidiStopping();

  /// Stops the watcher and closes the ports on a thread of their own, waiting for it at most `limit`; a device
  /// that does not let go in time is left to it (logged), so that the shut-down goes on. A blocking call.
  void finish(std::chrono::milliseconds limit = kDefaultLimit,
              const std::source_location& loc = std::source_location::current());

  struct Work;

 private:
  friend class MidiInput;
  explicit MidiStopping(std::shared_ptr<Work> work) : work_(std::move(work)) {}
  std::shared_ptr<Work> work_;
};

class MidiInput {
 public:
  /// How often the watcher looks at the port list; zero: no watcher (the owner calls `scan_ports`).
  static constexpr std::chrono::milliseconds kDefaultPollInterval{1000};

  /// Starts watching the ports of `source` (none when it is null: the machine has no MIDI).
  static Result<std::unique_ptr<MidiInput>> create(std::shared_ptr<timer::Timer> timer,
                                                   std::unique_ptr<MidiSource> source,
                                                   std::chrono::milliseconds poll_interval = kDefaultPollInterval);
  ~MidiInput();
  MidiInput(const MidiInput&) = delete;
  MidiInput& operator=(const MidiInput&) = delete;

  /// The events received since the last call, in arrival order.
  std::vector<InputEvent> take_events();
  void set_timer(std::shared_ptr<timer::Timer> timer);
  /// Asks the watcher to stop; what is left (the watcher's end, the ports' closing) is finished through the
  /// returned stopping with no lock held. The devices stay listed.
  MidiStopping dispose();
  /// Name, hardware id and id of every open port, in the order they were added.
  std::vector<InputDevice> device_list() const;

  /// One look at the port list: new ports are added, vanished ones removed; the first look ends with the
  /// enumeration-completed report. The watcher calls it; so may the owner.
  void scan_ports();
  /// `scan_ports` for later, with no lock held: the port list, openings and closings are device calls.
  std::function<void()> port_scanner() const;

  // The watcher's reports.
  Result<void> on_device_added(const MidiPortInfo& info);
  Result<void> on_device_removed(const std::string& port_id);
  void on_enumeration_completed();
  /// One message of an open port (the source's thread).
  void on_message_received(const std::string& port_id, std::span<const std::uint8_t> message);

  struct Shared;

 private:
  explicit MidiInput(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
  std::thread watcher_;
  bool disposed_ = false;
};

/// The event of one MIDI message of a port, or nothing for messages other than note on, note off and
/// control change (and for incomplete ones).
std::optional<InputEvent> midi_event_of(std::span<const std::uint8_t> message, InputDeviceId device, double time);

}  // namespace vxk::input
