#pragma once
// MIDI input: watches the machine's MIDI input ports (polling the port list), opens each new port, turns
// note-on, note-off and control-change messages into input events stamped with the given timer, and
// keeps them until the input system takes them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <vxk/core/error.hpp>
#include <vxk/input/input_device.hpp>
#include <vxk/input/midi_source.hpp>
#include <vxk/sync/mutex_ex.hpp>
#include <vxk/sync/rw_lock_ex.hpp>
#include <vxk/timer/timer.hpp>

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
  /// Stops the watcher and closes every port; the devices stay listed.
  void dispose();
  /// Asks the watcher to stop and hands its thread over, for the owner to join with no lock held (`dispose`
  /// then has none to wait for).
  std::thread stop_watcher();
  /// Name, hardware id and id of every open port, in the order they were added.
  std::vector<InputDevice> device_list() const;

  /// One look at the port list: new ports are added, vanished ones removed; the first look ends with the
  /// enumeration-completed report. The watcher calls it; so may the owner.
  void scan_ports();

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
