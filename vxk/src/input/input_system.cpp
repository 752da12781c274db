/*
 * Merges raw input and MIDI, each with its own lock, into one event list and one device map.
 * Records enter through handle_raw_input, MIDI messages gather inside the MIDI input, and
 * poll_events drains both queues. Calls on an instance check the disposed flag first, and dispose
 * sets it after withdrawing the raw-input registration. The permanent ids of MIDI ports are also
 * formed here, and the MIDI input uses them to recognise its devices.
 */
#include "input/input_system.hpp"

#include <algorithm>
#include <cctype>

#include "core/log.hpp"
#include "core/panic.hpp"

namespace vxk::input {
namespace {

constexpr std::string_view kTarget = "vxk::input::input_system";

// Only the text is upper-cased, so the prefix must be given in capitals.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

}  // namespace

Result<InputSystem> InputSystem::create(std::shared_ptr<timer::Timer> timer, core::WindowHandle window,
                                        InputSystemOptions options) {
  InputSystem system;
  system.raw_input_ = std::make_shared<RwLockEx<RawInput>>();
  if (auto registered = system.raw_input_->write()->register_devices(window); !registered) {
    return fail(registered.error());
  }
  std::unique_ptr<MidiSource> source;
  // An empty function and a failed opening both leave the source null; MidiInput then starts no
  // watcher.
  if (options.midi_source) {
    auto opened = options.midi_source();
    if (opened) {
      source = std::move(*opened);
    } else {
      log::warn(kTarget, "MIDI入力を利用できません。MIDI デバイスなしで続けます。{}", opened.error());
    }
  }
  auto midi = MidiInput::create(std::move(timer), std::move(source), options.midi_poll_interval);
  if (!midi) return fail(midi.error());
  system.midi_in_ = std::move(*midi);
  system.last_polled_events_ = std::make_shared<RwLockEx<std::vector<InputEvent>>>();
  return system;
}

// Written out because an atomic cannot be moved. The moved-from object holds null pointers and can
// only be destroyed.
InputSystem::InputSystem(InputSystem&& other) noexcept
    : raw_input_(std::move(other.raw_input_)),
      midi_in_(std::move(other.midi_in_)),
      last_polled_events_(std::move(other.last_polled_events_)),
      disposed_(other.disposed_.load()) {}

InputSystem::~InputSystem() = default;

void InputSystem::check_disposed() const {
  if (disposed_.load()) panic_disposed();
}

void InputSystem::handle_raw_input(const RsRawInput& input, double time) const {
  check_disposed();
  raw_input_->write()->handle_raw_input(input, time);
}

std::vector<InputEvent> InputSystem::poll_events() const {
  check_disposed();
  std::vector<InputEvent> events = raw_input_->write()->take_events();
  // A key's events keep the order they came in: a press and its release that the window system stamped in the
  // same millisecond may land a hair apart the wrong way on the application clock, and a release sorted before
  // its press would leave the key held.
  for (std::size_t i = 1; i < events.size(); ++i) {
    // The nearest earlier event of the key has already been lifted, so comparing with that one is
    // enough: a press at 5.002 and a release at 5.001 both end at 5.002.
    for (std::size_t j = i; j-- > 0;) {
      if (events[j].key != events[i].key) continue;
      events[i].time = std::max(events[i].time, events[j].time);
      break;
    }
  }
  std::vector<InputEvent> midi = midi_in_->take_events();
  events.insert(events.end(), midi.begin(), midi.end());
  // Lifted releases tie with their presses; an unstable sort could swap them.
  std::stable_sort(events.begin(), events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.time < b.time; });
  *last_polled_events_->write() = events;
  return events;
}

std::weak_ptr<RwLockEx<std::vector<InputEvent>>> InputSystem::last_polled_events() const {
  check_disposed();
  return last_polled_events_;
}

std::unordered_map<InputDeviceId, InputDevice> InputSystem::devices() const {
  check_disposed();
  std::vector<InputDevice> list = raw_input_->read()->device_list();
  std::vector<InputDevice> midi = midi_in_->device_list();
  list.insert(list.end(), midi.begin(), midi.end());
  std::unordered_map<InputDeviceId, InputDevice> map;
  for (auto& device : list) map.insert_or_assign(device.id, std::move(device));
  return map;
}

void InputSystem::set_timer(std::shared_ptr<timer::Timer> timer) {
  check_disposed();
  midi_in_->set_timer(std::move(timer));
}

MidiStopping InputSystem::dispose() {
  check_disposed();
  {
    auto raw = raw_input_->write();
    if (raw->is_disposed()) panic_disposed();
    // The empty window handle withdraws the registration; a failure is ignored and disposal goes
    // on.
    static_cast<void>(raw->register_devices(core::WindowHandle{}));
    raw->mark_disposed();
  }
  disposed_ = true;
  return midi_in_->dispose();
}

void InputSystem::scan_midi_ports() const {
  check_disposed();
  midi_in_->scan_ports();
}

void InputSystem::scan_midi_ports(const RwLockEx<InputSystem>& shared) {
  std::function<void()> scan;
  {
    const auto system = shared.read();
    system->check_disposed();
    // The scanner shares ownership of the MIDI state, so it stays usable after the read lock is
    // released.
    scan = system->midi_in_->port_scanner();
  }
  scan();
}

Result<std::string> InputSystem::get_hardware_device_id(std::string_view device_id) {
  const std::string given(device_id);
  // Makes the function repeatable: callers may pass a port id or a finished permanent id.
  if (given.find("--->") != std::string::npos) return given;
  // A port's id names its client after the prefix; the client is the instrument that carries the port.
  std::string current = given;
  if (starts_with_nocase(given, "ALSA#") || starts_with_nocase(given, "JACK#")) {
    // Both prefixes are five characters long, so the search starts at the client name; in
    // "ALSA#TD-17#TD-17 MIDI 1" it finds position 10, which leaves "ALSA#TD-17".
    const auto second = given.find('#', 5);
    if (second != std::string::npos) {
      current = given.substr(0, second);
      log::debug(kTarget, "Parent: {}", current);
    } else {
      log::debug(kTarget, "Parent: None");
    }
  }
  if (current == given) return given;
  return current + "--->" + given;
}

}  // namespace vxk::input
