/*
 * Turns polled device events into typed drum events, key states, a short history and a pedal
 * position, and answers menu and command queries from them. An update polls with the key
 * assignment read-locked and repeats the work under its write lock when a device still needs
 * binding; both ways end in process(). input_events_ stays write-locked from the poll to the end
 * of process(), and the other locks are taken inside it, so code that needs several must keep that
 * order. Frame queries see what the last update left, while the history spans updates and loses
 * the entries a command matched.
 */
#include "drums_input/drums_input_system.hpp"

#include <algorithm>
#include <cmath>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

namespace zorvan_core::drums_input {
namespace {

constexpr std::string_view kTarget = "zorvan_core::drums_input::drums_input_system";

using vxk::input::InputDeviceType;
using vxk::input::InputEventType;

// Gives a value its own lock and shared ownership, so the accessors can hand out weak pointers to
// it.
template <class T, class... Args>
std::shared_ptr<vxk::RwLockEx<T>> share(Args&&... args) {
  return std::make_shared<vxk::RwLockEx<T>>(std::forward<Args>(args)...);
}

bool is_press(const InputEvent& e) { return e.state == InputState::Pressed; }

// Keyboard, mouse and HID keys repeat while held; their repeated presses are not hits.
bool repeats_while_held(InputEventType type) {
  return type == InputEventType::KeyboardKey || type == InputEventType::MouseButton || type == InputEventType::HidKey;
}

// The pedal position of a controller value between the two limits: 0 at `min` and below, 1 at `max` and
// above. Limits that leave no range (max ≤ min) make the pedal a switch at `max`.
double pedal_position(std::uint32_t value, std::uint32_t min, std::uint32_t max) {
  // Must come before the clamp, which is undefined when min exceeds max, and before the division,
  // which equal limits would make a division by zero. With both limits at 64, a value of 63 gives
  // 0 and 64 gives 1.
  if (max <= min) return value >= max ? 1.0 : 0.0;
  const double v = std::clamp<double>(value, min, max);
  // With limits 20 and 100, a value of 60 gives (60 - 20) / 80 = 0.5.
  return (v - min) / (static_cast<double>(max) - min);
}

}  // namespace

// Types missing here, such as Bass, the hi-hat types and Unknown, have no menu action, so playing
// them leaves a menu alone. The table is built on the first call and shared afterwards.
const std::unordered_map<DrumsInputType, MenuAction>& DRUMS_MENU_ACTIONS() {
  using D = DrumsInputType;
  static const std::unordered_map<DrumsInputType, MenuAction> table = {
      {D::LeftCrash, MenuAction::Decide},
      {D::RightCrash, MenuAction::Decide},
      {D::China, MenuAction::Decide},
      {D::Ride, MenuAction::Decide},
      {D::Splash, MenuAction::Decide},
      {D::Cancel, MenuAction::Cancel},
      {D::Tom1, MenuAction::Up},
      {D::Tom1_Rim, MenuAction::Up},
      {D::Tom2, MenuAction::Down},
      {D::Tom2_Rim, MenuAction::Down},
      {D::Snare, MenuAction::Left},
      {D::Snare_ClosedRim, MenuAction::Left},
      {D::Snare_OpenRim, MenuAction::Left},
      {D::Tom3, MenuAction::Right},
      {D::Tom3_Rim, MenuAction::Right},
  };
  return table;
}

const std::unordered_map<std::uint16_t, MenuAction>& KEYBOARD_MENU_ACTIONS() {
  // Virtual-key codes: 13 is Enter, 27 Escape, and 37 to 40 are the arrows left, up, right and
  // down.
  static const std::unordered_map<std::uint16_t, MenuAction> table = {
      {13, MenuAction::Decide}, {27, MenuAction::Cancel}, {38, MenuAction::Up},
      {40, MenuAction::Down},   {37, MenuAction::Left},   {39, MenuAction::Right},
  };
  return table;
}

DrumsInputType command_pad_type(std::uint8_t pad) noexcept {
  using D = DrumsInputType;
  // The position in the array is the pad number, so reordering it changes what stored commands
  // mean. Slot 0 is Unknown because the pads count from 1; pad 7 is Snare, and 13 is past the end
  // and gives Unknown.
  static constexpr DrumsInputType kPads[] = {D::Unknown,    D::LeftCrash,  D::Ride,      D::China, D::Splash,
                                             D::HiHat_Open, D::HiHat_Foot, D::Snare,     D::Bass,  D::Tom1,
                                             D::Tom2,       D::Tom3,       D::RightCrash};
  return pad < std::size(kPads) ? kPads[pad] : D::Unknown;
}

vxk::Result<DrumsInputSystem> DrumsInputSystem::new_(std::shared_ptr<vxk::timer::Timer> timer,
                                                     vxk::core::WindowHandle window,
                                                     vxk::input::InputSystemOptions options) {
  // The timer is not moved here because timer_ takes it further down; the input system and the
  // history then run on the same clock.
  auto input = InputSystem::create(timer, window, std::move(options));
  if (!input) {
    vxk::log::error(kTarget, "InputSystem の生成に失敗しました。{}", input.error());
    return std::unexpected(std::move(input.error()));
  }
  DrumsInputSystem d;
  std::vector<DrumInputEvent> drum_events;
  drum_events.reserve(64);
  d.drum_events_ = share<std::vector<DrumInputEvent>>(std::move(drum_events));
  d.input_system_ = share<InputSystem>(std::move(*input));
  // 1.0 is the closed position: the hi-hat counts as closed until a controller value or a hi-hat
  // key says otherwise.
  d.hihat_pedal_position_ = share<double>(1.0);
  d.timer_ = share<std::shared_ptr<vxk::timer::Timer>>(std::move(timer));
  d.input_events_ = share<std::vector<InputEvent>>();
  d.last_hihat_foot_time_ = share<double>(0.0);
  d.key_states_ = share<std::unordered_map<InputEventKey, KeyStateEntry>>();
  d.history_ = share<std::vector<DrumInputEvent>>();
  d.history_window_ = share<vxk::Duration>(kHistoryWindow);
  d.events_to_bind_ = share<std::vector<InputEvent>>();
  return d;
}

// Written out because an atomic cannot be moved; its value is loaded instead. The source is left
// with null pointers and must not be used again.
DrumsInputSystem::DrumsInputSystem(DrumsInputSystem&& o) noexcept
    : drum_events_(std::move(o.drum_events_)),
      input_system_(std::move(o.input_system_)),
      hihat_pedal_position_(std::move(o.hihat_pedal_position_)),
      timer_(std::move(o.timer_)),
      input_events_(std::move(o.input_events_)),
      last_hihat_foot_time_(std::move(o.last_hihat_foot_time_)),
      key_states_(std::move(o.key_states_)),
      history_(std::move(o.history_)),
      history_window_(std::move(o.history_window_)),
      events_to_bind_(std::move(o.events_to_bind_)),
      disposed_(o.disposed_.load()) {}

// Disposal leaves the lists and locks allocated, so this check is what stops an operation from
// working on a disposed system.
void DrumsInputSystem::check_disposed() const {
  if (disposed_.load()) vxk::panic_disposed();
}

void DrumsInputSystem::update(vxk::RwLockEx<stored::key_config::KeyConfig>& key_config) const {
  check_disposed();
  // The play thread polls a thousand times a second: the key assignment's write lock would keep every
  // reader of it waiting. A device is bound once, on its first event.
  if (poll_bound(*key_config.read())) return;
  // The read guard in the condition above was a temporary and is already released; a named guard
  // would still be held while the write lock is requested. Another thread may update in between,
  // which the queue in events_to_bind_ allows for.
  poll_binding(*key_config.write());
}

bool DrumsInputSystem::poll_bound(const stored::key_config::KeyConfig& key_config) const {
  // Held from the poll to the end of the processing: two updates (frame and play thread) exclude each other.
  auto input_events = input_events_->write();
  auto polled = input_system_->read()->poll_events();
  {
    auto waiting = events_to_bind_->write();
    // Events already waiting are older, so this poll queues behind them even when its own devices
    // are bound. If one thread sets aside a press and another then polls the release, both are
    // processed later in that order.
    if (!waiting->empty() || !key_config.binds_devices_of(polled)) {
      waiting->insert(waiting->end(), polled.begin(), polled.end());
      // input_events_ still holds the previous frame here; poll_binding() replaces it.
      return false;
    }
  }
  *input_events = std::move(polled);
  process(*input_events, key_config);
  return true;
}

// Takes input_events_ before events_to_bind_, as poll_bound() does, so that two updating threads
// cannot each wait for the other's lock.
void DrumsInputSystem::poll_binding(stored::key_config::KeyConfig& key_config) const {
  auto input_events = input_events_->write();
  std::vector<InputEvent> events;
  {
    auto waiting = events_to_bind_->write();
    // Emptying the queue lets the next update take the read-locked way again.
    events.swap(*waiting);
  }
  // Picks up what arrived since the first poll; it goes behind the events set aside, which keeps
  // the order of arrival.
  const auto polled = input_system_->read()->poll_events();
  events.insert(events.end(), polled.begin(), polled.end());
  key_config.update_device_map(events, *input_system_->read());
  *input_events = std::move(events);
  process(*input_events, key_config);
}

// The order of the steps matters: old states age first, then the new events are applied and their
// edges noted, and the history and drum events are built from those edges.
void DrumsInputSystem::process(const std::vector<InputEvent>& input_events,
                               const stored::key_config::KeyConfig& key_config) const {
  {
    // Pressed and Released last for one update. A key pressed in update 1 is Pressed, in update 2
    // Pressing, on its release in update 3 Released, and in update 4 Releasing.
    auto states = key_states_->write();
    for (auto& [key, entry] : *states) {
      if (key.device_id.device_type == InputDeviceType::MidiIn) {
        // A MIDI note has no held state: every note-on is a new hit.
        entry.state = InputState::Released;
      } else if (entry.state == InputState::Pressed) {
        entry.state = InputState::Pressing;
      } else if (entry.state == InputState::Released) {
        entry.state = InputState::Releasing;
      }
    }
  }

  // Which polled events changed their key's state; only those enter the history, and only those presses
  // of repeating keys become drum events.
  std::vector<char> is_edge(input_events.size(), 0);
  // Points into input_events, which must stay unchanged until process() returns.
  std::vector<const InputEvent*> edges;
  {
    auto states = key_states_->write();
    for (std::size_t i = 0; i < input_events.size(); ++i) {
      const InputEvent& e = input_events[i];
      // A key seen for the first time starts as Releasing, so its first press is an edge and a
      // release without a press is not.
      KeyStateEntry& entry = (*states)[e.key];
      const bool was_down = entry.state == InputState::Pressed || entry.state == InputState::Pressing;
      if (is_press(e)) {
        // Press, repeated press and release in one poll of a key that was up give the edges 1, 0,
        // 1 and the states Pressed, Pressing, Released.
        is_edge[i] = !was_down;
        entry.state = was_down ? InputState::Pressing : InputState::Pressed;
      } else {
        is_edge[i] = was_down;
        entry.state = was_down ? InputState::Released : InputState::Releasing;
      }
      // Stored for repeats too, so last_input_event() returns the newest repeat of a held key.
      entry.last_event = e;
      if (is_edge[i]) edges.push_back(&e);
    }
  }
  // match_history() measures times between neighbouring entries, so the edges of one poll are put
  // in time order; equal times keep their polled order.
  std::stable_sort(edges.begin(), edges.end(),
                   [](const InputEvent* a, const InputEvent* b) { return a->time < b->time; });

  if (!edges.empty()) {
    std::vector<DrumInputEvent> typed;
    for (const InputEvent* e : edges) {
      const DrumsInputType type = key_config.drums_input_type_of(e->key);
      // Unassigned keys stay out and so cannot split a command's run of entries. The crosstalk
      // flag stays false here; it is worked out for drum_events_ below.
      if (type != DrumsInputType::Unknown) typed.push_back(DrumInputEvent{*e, type, false});
    }
    if (!typed.empty()) {
      auto history = history_->write();
      history->insert(history->end(), typed.begin(), typed.end());
    }
    // prune_history() write-locks history_ itself, so the guard above must already be out of
    // scope.
    prune_history();
  }

  {
    auto drum_events = drum_events_->write();
    // Replaced even by an empty poll, so a press can be found until the next update and no longer.
    drum_events->clear();
    for (std::size_t i = 0; i < input_events.size(); ++i) {
      const InputEvent& e = input_events[i];
      if (repeats_while_held(e.key.event_type) && is_press(e) && !is_edge[i]) continue;
      const DrumsInputType type = key_config.drums_input_type_of(e.key);
      // The crosstalk check also records foot times, so it must run once for each event kept, in
      // this order.
      drum_events->push_back(DrumInputEvent{e, type, is_hihat_foot_crosstalk(e, type)});
    }
  }

  // Controller 4 is the foot controller of the MIDI standard. Several values in one poll overwrite
  // each other and the last one stays.
  for (const InputEvent& e : input_events) {
    if (e.key.event_type != InputEventType::MidiInControlChange || e.controller != 4) continue;
    *hihat_pedal_position_->write() = pedal_position(e.control_value, key_config.FootPedalMin, key_config.FootPedalMax);
  }

  {
    // Pads and keys of the hi-hat override a controller value of the same frame.
    auto drum_events = drum_events_->read();
    // MIDI hits are passed over, so a kit's hi-hat notes do not disturb the position its
    // controller reports. A release changes nothing: after a HiHat_Open key the position stays 0.0
    // until another event sets it.
    for (const DrumInputEvent& d : *drum_events) {
      if (!is_press(d.input_event) || d.input_event.key.device_id.device_type == InputDeviceType::MidiIn) continue;
      switch (d.drums_input_type) {
        case DrumsInputType::HiHat_Open: *hihat_pedal_position_->write() = 0.0; break;
        case DrumsInputType::HiHat_Close:
        case DrumsInputType::HiHat_Foot:
        case DrumsInputType::HiHat_Control: *hihat_pedal_position_->write() = 1.0; break;
        default: break;
      }
    }
  }
}

bool DrumsInputSystem::is_hihat_foot_crosstalk(const InputEvent& event, DrumsInputType type) const {
  double previous = 0.0;
  {
    // The old time is read before a foot event overwrites it, both under one lock.
    auto foot = last_hihat_foot_time_->write();
    previous = *foot;
    if (type == DrumsInputType::HiHat_Foot) *foot = event.time;
  }
  // With a foot event at 2.000, a HiHat_Open at 2.006 is flagged and one at 2.015 is not.
  return (type == DrumsInputType::HiHat_Open || type == DrumsInputType::HiHat_Close) &&
         event.time - previous < kCrosstalkWindow;
}

void DrumsInputSystem::prune_history() const {
  // The pointer is copied so that timer_ is not locked while the timer is asked. Without a timer
  // the time is 0, which puts the limit at -2.5 and keeps entries with ordinary times. At 10.0 the
  // limit is 7.5, so an entry of 7.4 goes.
  std::shared_ptr<vxk::timer::Timer> timer = *timer_->read();
  const double now = timer ? timer->elapsed() : 0.0;
  const double window = history_window_->read()->as_secs_f64();
  auto history = history_->write();
  if (history->empty()) return;
  // An entry whose time is not a number compares false and goes.
  std::erase_if(*history, [&](const DrumInputEvent& d) { return !(d.input_event.time >= now - window); });
}

// A command begun before this call cannot be completed after it.
void DrumsInputSystem::clear() const {
  check_disposed();
  history_->write()->clear();
  *last_hihat_foot_time_->write() = 0.0;
}

// This accessor and the three after it keep ownership here: a caller must upgrade the pointer,
// then lock the value, and be ready for the system to be gone.
std::weak_ptr<vxk::RwLockEx<InputSystem>> DrumsInputSystem::input_system() const {
  check_disposed();
  return input_system_;
}

std::weak_ptr<vxk::RwLockEx<std::vector<DrumInputEvent>>> DrumsInputSystem::drum_events() const {
  check_disposed();
  return drum_events_;
}

std::weak_ptr<vxk::RwLockEx<double>> DrumsInputSystem::hihat_pedal_position() const {
  check_disposed();
  return hihat_pedal_position_;
}

std::weak_ptr<vxk::RwLockEx<std::vector<InputEvent>>> DrumsInputSystem::input_events() const {
  check_disposed();
  return input_events_;
}

// Returns a copy made under the read lock, so the result outlives the next update. A held key's
// repeats were filtered out and are not found here.
std::optional<DrumInputEvent> DrumsInputSystem::find_drum_event(DrumsInputType type) const {
  check_disposed();
  auto events = drum_events_->read();
  for (const auto& d : *events) {
    if (is_press(d.input_event) && d.drums_input_type == type) return d;
  }
  return std::nullopt;
}

// Searches the unfiltered events, so a held key is found again at each update that brings a
// repeat.
std::optional<InputEvent> DrumsInputSystem::find_input_event(const InputEventKey& key) const {
  check_disposed();
  auto events = input_events_->read();
  for (const auto& e : *events) {
    if (is_press(e) && e.key == key) return e;
  }
  return std::nullopt;
}

std::optional<InputEvent> DrumsInputSystem::last_input_event(const InputEventKey& key) const {
  check_disposed();
  auto states = key_states_->read();
  const auto found = states->find(key);
  if (found == states->end()) return std::nullopt;
  // MIDI keys are set to Released at the start of each update, so a note is returned at most until
  // the update after its note-on.
  if (found->second.state != InputState::Pressed && found->second.state != InputState::Pressing) return std::nullopt;
  return found->second.last_event;
}

void DrumsInputSystem::set_timer(std::shared_ptr<vxk::timer::Timer> timer) const {
  check_disposed();
  // Gets its copy before the pointer is moved into timer_. Both must change together, because the
  // history compares event times with this timer.
  input_system_->write()->set_timer(timer);
  *timer_->write() = std::move(timer);
}

vxk::input::MidiStopping DrumsInputSystem::dispose() {
  check_disposed();
  auto stopping = input_system_->write()->dispose();
  // The exchange, unlike a plain store, also catches a second call that passed the check above
  // before the flag was set.
  if (disposed_.exchange(true)) vxk::panic_disposed();
  return stopping;
}

void DrumsInputSystem::dispose_shared(vxk::RwLockEx<DrumsInputSystem>& shared) {
  // The write guard is a temporary that ends with this statement, so finish() runs without the
  // lock; a named guard would still be held there.
  auto stopping = shared.write()->dispose();
  stopping.finish();
}

// --- menu actions and commands ---

bool DrumsInputSystem::is_action_pressed(MenuAction action) const {
  check_disposed();
  {
    const auto& drums = DRUMS_MENU_ACTIONS();
    // This guard must end before input_events_ is locked below. process() takes drum_events_ while
    // input_events_ is held, so holding them here the other way round could block both threads.
    auto events = drum_events_->read();
    for (const auto& d : *events) {
      if (!is_press(d.input_event)) continue;
      const auto found = drums.find(d.drums_input_type);
      if (found != drums.end() && found->second == action) return true;
    }
  }
  // The polled events, unfiltered: a held arrow key's repeats move a menu on.
  const auto& keys = KEYBOARD_MENU_ACTIONS();
  auto events = input_events_->read();
  for (const auto& e : *events) {
    if (!is_press(e) || e.key.event_type != InputEventType::KeyboardKey) continue;
    const auto found = keys.find(e.key_code);
    if (found != keys.end() && found->second == action) return true;
  }
  return false;
}

// Compares the whole key, including the device id, whereas is_action_pressed() goes by the key
// code alone.
bool DrumsInputSystem::keyboard_key_pressed(std::uint64_t virtual_key) const {
  const InputEventKey key{InputEventType::KeyboardKey, vxk::input::InputDeviceId{InputDeviceType::Keyboard, 0},
                          virtual_key};
  return find_input_event(key).has_value();
}

bool DrumsInputSystem::is_decide_pressed() const {
  return is_action_pressed(MenuAction::Decide) || keyboard_key_pressed(13);
}
bool DrumsInputSystem::is_cancel_pressed() const {
  return is_action_pressed(MenuAction::Cancel) || keyboard_key_pressed(27);
}
bool DrumsInputSystem::is_up_pressed() const { return is_action_pressed(MenuAction::Up); }
bool DrumsInputSystem::is_down_pressed() const { return is_action_pressed(MenuAction::Down); }
bool DrumsInputSystem::is_left_pressed() const { return is_action_pressed(MenuAction::Left); }
bool DrumsInputSystem::is_right_pressed() const { return is_action_pressed(MenuAction::Right); }

bool DrumsInputSystem::detect_command(const stored::config::ConfigBody& config,
                                      std::span<const std::uint8_t> pads) const {
  check_disposed();
  std::vector<DrumsInputType> sequence;
  // Pads after the tenth are dropped, so of 12 pads the first 10 decide.
  for (const std::uint8_t pad : pads.first(std::min(pads.size(), kMaxCommandPads))) {
    sequence.push_back(command_pad_type(pad));
  }
  // Matching by lane lets a command be played on another pad that shares the lane.
  return match_history(sequence,
                       [&config](DrumsInputType a, DrumsInputType b) { return command_chip_matches(config, a, b); });
}

bool DrumsInputSystem::match_history(std::span<const DrumsInputType> sequence, const DrumMatch& predicate) const {
  check_disposed();
  if (sequence.empty()) return false;
  // Has to run before history_ is locked below, since it takes that write lock itself.
  prune_history();
  const auto matches = [&](DrumsInputType entry, DrumsInputType wanted) {
    return predicate ? predicate(entry, wanted) : entry == wanted;
  };
  auto history = history_->write();
  const std::size_t n = std::min(sequence.size(), kMaxCommandPads);
  if (history->size() < n) return false;
  // The oldest run that fits wins. Entries are compared by type and time alone, so releases in the
  // history take part like presses.
  for (std::size_t i = 0; i + n <= history->size(); ++i) {
    const DrumInputEvent& first = (*history)[i];
    if (!matches(first.drums_input_type, sequence[0])) continue;
    const double t = first.input_event.time;
    bool all = true;
    // Every hit is measured from the command's first hit, not from its predecessor.
    for (std::size_t j = 1; j < n && all; ++j) {
      const DrumInputEvent& next = (*history)[i + j];
      // Hits at 1.00, 1.10 and 1.24 fit. With the third at 1.30 the run fails, being 0.30 after
      // the first, although only 0.20 after the second.
      all = next.input_event.time - t <= kCommandSpan && matches(next.drums_input_type, sequence[j]);
    }
    if (all) {
      // Removing the hits keeps one playing of a command from being reported twice; entries before
      // the run stay.
      history->erase(history->begin() + static_cast<std::ptrdiff_t>(i),
                     history->begin() + static_cast<std::ptrdiff_t>(i + n));
      return true;
    }
  }
  return false;
}

bool DrumsInputSystem::command_chip_matches(const stored::config::ConfigBody& config, DrumsInputType a,
                                            DrumsInputType b) {
  const stored::config::PlacementFlags flags{config.RideLeft, config.ChinaLeft, config.SplashLeft};
  const auto lane_of = [&](DrumsInputType type) {
    return config.LaneMap.find(stored::config::InputKey{stored::config::input_placement_of(type, flags), type});
  };
  const auto la = lane_of(a);
  const auto lb = lane_of(b);
  // A type without a lane matches nothing, not even itself.
  return la != config.LaneMap.end() && lb != config.LaneMap.end() && la->second == lb->second;
}

}  // namespace zorvan_core::drums_input
