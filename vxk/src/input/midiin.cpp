/*
 * Follows the MIDI port list, opens ports that appear and turns their messages into queued events.
 * The watcher thread or the owner runs scan, which compares the list with the known ids and calls
 * device_added or device_removed; port callbacks run message_received, which queues events until
 * take_events removes them. The threads meet in one reference-counted Shared with separate locks
 * for devices and events and for scan bookkeeping; ports are listed, opened and closed with
 * neither held. Stopping takes two steps: dispose signals the watcher, then MidiStopping joins it
 * and closes the ports.
 */
#include "input/midiin.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/thread.hpp"
#include "input/input_system.hpp"
#include "sync/lock_layer.hpp"
#include "sync/manual_reset_event.hpp"

namespace vxk::input {

namespace {
constexpr std::string_view kTarget = "vxk::input::midiin";

struct Watch {
  // The ids from the last successful scan, including ports that failed to open.
  std::set<std::string> known;
  bool enumeration_reported = false;
  /// A scan is under way (the watcher's or the owner's): another one finds the same ports and leaves.
  bool scanning = false;
};
}  // namespace

// Owned jointly by the MidiInput, its watcher, any port scanner and the stopping work, so
// whichever ends last releases it.
struct MidiInput::Shared {
  explicit Shared(std::shared_ptr<timer::Timer> timer, std::unique_ptr<MidiSource> src)
      : state(MidiInputState{{}, {}, std::move(timer), 1}), source(std::move(src)) {}
  RwLockEx<MidiInputState> state;
  // Null when there is no MIDI input; scan then returns at once.
  std::unique_ptr<MidiSource> source;
  MutexEx<Watch> watch;
  // Stays set once signalled, so a watcher that is busy scanning still sees it at its next wait.
  ManualResetEvent stop{false};
};

namespace {

using Shared = MidiInput::Shared;

void message_received(Shared& shared, const std::string& port_id, std::span<const std::uint8_t> message) {
  auto state = shared.state.write();
  // Read under the lock that set_timer also takes, so the timer cannot be swapped halfway. Without
  // a timer the event is stamped 0.0.
  const double time = state->timer ? state->timer->elapsed() : 0.0;
  const auto device = std::find_if(state->devices.begin(), state->devices.end(),
                                   [&](const MidiInputDevice& d) { return d.port_id == port_id; });
  // Messages of a port that is not (or no longer) listed are dropped.
  if (device == state->devices.end()) return;
  if (auto event = midi_event_of(message, InputDeviceId{device->device_type, device->device_handle}, time)) {
    state->events.push_back(*event);
  }
}

// Closing waits for a running message callback, and a driver may take its time.
void close_port(MidiPort& port) {
  sync::check_blocking_call("MIDI port close");
  port.close();
}

// Undoes get_hardware_device_id, because the source and the message lookup work with plain port
// ids: "ALSA#TD-17--->ALSA#TD-17#TD-17 MIDI 1" gives "ALSA#TD-17#TD-17 MIDI 1".
std::string port_id_of(const std::string& hardware_id) {
  const auto marker = hardware_id.find("--->");
  return marker == std::string::npos ? hardware_id : hardware_id.substr(marker + 4);
}

Result<void> device_added(const std::shared_ptr<Shared>& shared, const MidiPortInfo& info) {
  auto hardware_id = InputSystem::get_hardware_device_id(info.id);
  if (!hardware_id) return fail(hardware_id.error());
  const std::string name = sanitize_utf8(info.name);
  const auto is_listed = [&](const MidiInputState& s) {
    return std::any_of(s.devices.begin(), s.devices.end(),
                       [&](const MidiInputDevice& d) { return d.hardware_device_id == *hardware_id; });
  };
  const auto double_detection = [&] {
    log::error(kTarget, "このデバイスは既に登録済みです（二重検知？）。[{}:{}]", name, *hardware_id);
    return fail(hresult::E_FAIL, "このデバイスは既に登録済みです。");
  };
  if (is_listed(*shared->state.read())) return double_detection();

  // The port is opened without the state lock: a slow driver must not hold up polls and messages.
  const std::string port_id = port_id_of(*hardware_id);
  // The state owns the port and the port may keep the callback, so a strong pointer here could
  // form a cycle that never frees either. Messages that arrive before the device is listed below
  // are dropped.
  std::weak_ptr<Shared> weak = shared;
  sync::check_blocking_call("MIDI port open");
  auto port = shared->source->open_port(port_id, [weak, port_id](std::span<const std::uint8_t> message) {
    if (auto s = weak.lock()) message_received(*s, port_id, message);
  });
  if (!port) {
    log::error(kTarget, "MidiSource::open_port: {}", port.error());
    return fail(port.error());
  }
  std::shared_ptr<MidiPort> opened = std::move(*port);
  {
    auto state = shared->state.write();
    // Asked again under the write lock, since another call may have listed the same port during
    // the opening. The lock ends before close_port, which waits for callbacks that need it.
    if (!is_listed(*state)) {
      // Handles are not reused: a port that is unplugged and returns gets a new handle but keeps
      // its hardware id.
      const std::uint64_t handle = state->next_device_handle++;
      state->devices.push_back(MidiInputDevice{name, *hardware_id, handle, InputDeviceType::MidiIn, port_id, opened});
      log::info(kTarget, "MIDI入力デバイスが追加されました。[{}({})]", name, *hardware_id);
      return {};
    }
  }
  // Found twice meanwhile: the second opening goes.
  close_port(*opened);
  return double_detection();
}

Result<void> device_removed(Shared& shared, const std::string& id) {
  auto hardware_id = InputSystem::get_hardware_device_id(id);
  if (!hardware_id) return fail(hardware_id.error());
  std::optional<MidiInputDevice> removed;
  {
    auto state = shared.state.write();
    const auto found = std::find_if(state->devices.begin(), state->devices.end(),
                                    [&](const MidiInputDevice& d) { return d.hardware_device_id == *hardware_id; });
    if (found == state->devices.end()) {
      log::error(kTarget, "指定されたデバイスは登録されていません。[ID: {}]", *hardware_id);
      return fail(hresult::E_FAIL, "指定されたデバイスは登録されていません。");
    }
    // Moved out first so that the port outlives the erased entry; from the erase on, its messages
    // find no device and are dropped.
    removed = std::move(*found);
    state->devices.erase(found);
  }
  // Closed outside the lock: closing waits for a running message callback, which takes the lock.
  if (removed->port) close_port(*removed->port);
  log::info(kTarget, "MIDI入力デバイスが削除されました。[{}({})]", removed->name, removed->hardware_device_id);
  return {};
}

void scan(const std::shared_ptr<Shared>& shared) {
  if (!shared->source) return;
  // The known ports are copied out: the port list, openings and closings run with no lock held.
  std::set<std::string> known;
  {
    auto watch = shared->watch.lock();
    // The running scan will overwrite the known set at its end, so a second one working from the
    // same copy could lose changes.
    if (watch->scanning) return;
    watch->scanning = true;
    known = watch->known;
  }
  sync::check_blocking_call("MIDI port list");
  auto ports = shared->source->list_ports();
  if (ports) {
    std::set<std::string> present;
    for (const auto& port : *ports) {
      present.insert(port.id);
      // A port is tried once per appearance, whether or not it opens.
      if (known.insert(port.id).second) static_cast<void>(device_added(shared, port));
    }
    // With known ids {A, B} and a list of {B, C}, C was added above and A goes here, leaving {B,
    // C}.
    for (auto it = known.begin(); it != known.end();) {
      if (present.contains(*it)) {
        ++it;
        continue;
      }
      // A port that never opened has no device entry; the failure returned for it is ignored and
      // its id is forgotten all the same, so it is tried again when it reappears.
      static_cast<void>(device_removed(*shared, *it));
      it = known.erase(it);
    }
  } else {
    log::debug(kTarget, "MIDI ポートの一覧を取得できませんでした。{}", ports.error());
  }
  auto watch = shared->watch.lock();
  // Cleared on both outcomes, or every later scan would leave at once. After a failed listing the
  // known set stays as it was, so no port counts as removed.
  watch->scanning = false;
  if (!ports) return;
  watch->known = std::move(known);
  if (!watch->enumeration_reported) {
    watch->enumeration_reported = true;
    log::info(kTarget, "MIDI入力デバイスの列挙が完了しました。");
  }
}

}  // namespace

std::optional<InputEvent> midi_event_of(std::span<const std::uint8_t> message, InputDeviceId device, double time) {
  // Notes and control changes have three bytes; shorter messages, such as a program change, give
  // no event.
  if (message.size() < 3) return std::nullopt;
  const std::uint8_t type = message[0] & 0xF0;
  const std::uint8_t channel = message[0] & 0x0F;
  const std::uint8_t number = message[1] & 0x7F;
  const std::uint8_t value = message[2] & 0x7F;
  InputEvent e;
  e.time = time;
  switch (type) {
    case 0x90:
    case 0x80:
      e.key = InputEventKey{InputEventType::MidiInNote, device, pack_midi_key(channel, number)};
      e.note_channel = channel;
      e.note = number;
      e.velocity = value;
      // A note-on with velocity 0 is a note-off in MIDI: 99 24 64 is note 36 pressed at velocity
      // 100 on channel 9, and 99 24 00 releases it.
      e.state = (type == 0x90 && value > 0) ? InputState::Pressed : InputState::Released;
      return e;
    case 0xB0:
      e.key = InputEventKey{InputEventType::MidiInControlChange, device, pack_midi_key(channel, number)};
      e.cc_channel = channel;
      e.controller = number;
      e.control_value = value;
      // Control changes are reported as Pressed for every value, 0 included; no release follows
      // from here.
      e.state = InputState::Pressed;
      return e;
    default: return std::nullopt;
  }
}

struct MidiStopping::Work {
  std::shared_ptr<MidiInput::Shared> shared;
  std::thread watcher;

  void run() {
    // The join comes first, because a watcher still scanning could open another port after the
    // list was collected. It relies on dispose having set the stop event.
    join_thread(watcher);
    std::vector<std::shared_ptr<MidiPort>> ports;
    {
      auto state = shared->state.write();
      for (auto& device : state->devices) {
        // The entries stay listed with an empty port; the closing waits until the lock is gone, as
        // callbacks take it.
        if (device.port) ports.push_back(std::move(device.port));
      }
    }
    for (auto& port : ports) close_port(*port);
  }
};

MidiInput::MidiInput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

// Does nothing after dispose(), which moves the thread out. Otherwise it waits for a scan in
// progress to end.
MidiInput::~MidiInput() {
  // The watcher must not outlive the object it reports to, disposed or not.
  if (watcher_.joinable()) {
    shared_->stop.set();
    vxk::join_thread(watcher_);
  }
}

Result<std::unique_ptr<MidiInput>> MidiInput::create(std::shared_ptr<timer::Timer> timer,
                                                     std::unique_ptr<MidiSource> source,
                                                     std::chrono::milliseconds poll_interval) {
  // Without a source or with a zero interval no thread starts, and ports are looked at only on
  // request.
  const bool watch = source != nullptr && poll_interval.count() > 0;
  auto shared = std::make_shared<Shared>(std::move(timer), std::move(source));
  std::unique_ptr<MidiInput> input(new MidiInput(shared));
  if (watch) {
    const Duration interval = Duration::from_millis(static_cast<std::uint64_t>(poll_interval.count()));
    auto thread = spawn_thread("midi_watcher", [shared, interval] {
      // Scans once right away, then after each interval; the stop event ends the wait early.
      do {
        scan(shared);
      } while (!shared->stop.wait_timeout(interval));
    });
    if (!thread) return fail(thread.error());
    input->watcher_ = std::move(*thread);
  }
  return input;
}

std::vector<InputEvent> MidiInput::take_events() {
  if (disposed_) panic_disposed();
  auto state = shared_->state.write();
  std::vector<InputEvent> out;
  // The swap empties the queue under the lock, so an event is handed out once.
  out.swap(state->events);
  return out;
}

void MidiInput::set_timer(std::shared_ptr<timer::Timer> timer) {
  if (disposed_) panic_disposed();
  shared_->state.write()->timer = std::move(timer);
}

MidiStopping MidiInput::dispose() {
  if (disposed_) panic_disposed();
  disposed_ = true;
  // Only signals; the waiting and closing are left to the returned object, so this can be called
  // under a lock.
  shared_->stop.set();
  return MidiStopping(std::make_shared<MidiStopping::Work>(MidiStopping::Work{shared_, std::move(watcher_)}));
}

// Dropping the object unfinished still waits, up to the default limit.
MidiStopping::~MidiStopping() { finish(); }

void MidiStopping::finish(std::chrono::milliseconds limit, const std::source_location& loc) {
  if (!work_) return;
  sync::check_blocking_call("MIDI input stop", loc);
  // Emptying work_ makes a second finish, or the destructor after it, return at once.
  auto work = std::move(work_);
  auto done = std::make_shared<ManualResetEvent>(false);
  // A helper thread does the work so that a slow driver can be left behind after the limit; it
  // shares ownership of the work and the event.
  auto thread = spawn_thread("midi_stop", [work, done] {
    work->run();
    done->set();
  });
  if (!thread) {
    // With no helper thread the work runs here, without a time limit.
    work->run();
    return;
  }
  if (done->wait_timeout(Duration::from_millis(static_cast<std::uint64_t>(limit.count())), loc)) {
    join_thread(*thread, loc);
    return;
  }
  // It holds what it uses; the system lets go of the device when the program ends.
  log::warn(kTarget, "MIDI デバイスの終了を待たずに続けます。");
  thread->detach();
}

std::vector<InputDevice> MidiInput::device_list() const {
  auto state = shared_->state.read();
  std::vector<InputDevice> out;
  out.reserve(state->devices.size());
  for (const auto& d : state->devices) {
    out.push_back(InputDevice{d.name, d.hardware_device_id, InputDeviceId{d.device_type, d.device_handle}});
  }
  return out;
}

void MidiInput::scan_ports() { scan(shared_); }

std::function<void()> MidiInput::port_scanner() const {
  // Captures the shared state instead of this object, so the function may outlive the MidiInput.
  return [shared = shared_] { scan(shared); };
}

Result<void> MidiInput::on_device_added(const MidiPortInfo& info) {
  // device_added uses the source unchecked, so a null one has to be turned away here.
  if (!shared_->source) return fail(hresult::E_FAIL, "MIDI 入力がありません。");
  // Leaves scan's known set alone; a later scan that lists the port calls device_added again,
  // which refuses it as already listed.
  return device_added(shared_, info);
}

Result<void> MidiInput::on_device_removed(const std::string& port_id) { return device_removed(*shared_, port_id); }

void MidiInput::on_enumeration_completed() { log::info(kTarget, "MIDI入力デバイスの列挙が完了しました。"); }

void MidiInput::on_message_received(const std::string& port_id, std::span<const std::uint8_t> message) {
  message_received(*shared_, port_id, message);
}

}  // namespace vxk::input
