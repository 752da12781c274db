#pragma once
// The drums input system: once per frame (and at every step of the play stage's judging thread) it polls the
// input system, binds the devices to the key assignment, and publishes the frame's drum events with their
// drum types, the key states, a short history of typed presses and releases for pad commands, and the
// hi-hat pedal position. Menus ask it for the six menu actions and for command sequences.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/input/input_device.hpp>
#include <vxk/src/input/input_system.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_core/src/stored/config/config_body.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>

namespace zorvan_core::drums_input {

using vxk::input::DrumsInputType;
using vxk::input::InputEvent;
using vxk::input::InputEventKey;
using vxk::input::InputState;
using vxk::input::InputSystem;

/// An input event with the drum type of its key.
struct DrumInputEvent {
  InputEvent input_event;
  /// `Unknown` when the key has no assignment.
  DrumsInputType drums_input_type = DrumsInputType::Unknown;
  /// A `HiHat_Open` or `HiHat_Close` event less than 0.01 s after the last `HiHat_Foot` event.
  bool is_hihat_crosstalk = false;
  friend bool operator==(const DrumInputEvent&, const DrumInputEvent&) = default;
};

/// The state of one key and the last event seen for it.
struct KeyStateEntry {
  InputState state = InputState::Releasing;
  std::optional<InputEvent> last_event;
};

enum class MenuAction : std::uint8_t { Decide = 0, Cancel = 1, Up = 2, Down = 3, Left = 4, Right = 5 };

/// The menu action of each drum type that has one (15 pairs).
const std::unordered_map<DrumsInputType, MenuAction>& DRUMS_MENU_ACTIONS();
/// The menu action of each keyboard virtual-key code that has one (6 pairs).
const std::unordered_map<std::uint16_t, MenuAction>& KEYBOARD_MENU_ACTIONS();
/// The drum type of a pad number of a command sequence: 1 LeftCrash … 12 RightCrash, else `Unknown`.
DrumsInputType command_pad_type(std::uint8_t pad) noexcept;

/// Answers whether a history entry's drum type (first) matches a wanted one (second).
using DrumMatch = std::function<bool(DrumsInputType, DrumsInputType)>;

class DrumsInputSystem {
 public:
  template <class T>
  using Shared = std::shared_ptr<vxk::RwLockEx<T>>;

  /// How long history entries stay.
  static constexpr vxk::Duration kHistoryWindow{2, 500'000'000};
  /// Two hits of one command lie at most this far after the command's first hit.
  static constexpr double kCommandSpan = 0.25;
  /// A hi-hat hit this soon after the pedal is flagged as crosstalk.
  static constexpr double kCrosstalkWindow = 0.01;
  /// The longest command sequence.
  static constexpr std::size_t kMaxCommandPads = 10;

  /// Creates the input system for the window with the timer; a failure is logged
  /// ("InputSystem の生成に失敗しました。") and returned.
  static vxk::Result<DrumsInputSystem> new_(std::shared_ptr<vxk::timer::Timer> timer, vxk::core::WindowHandle window,
                                            vxk::input::InputSystemOptions options = {});
  DrumsInputSystem(DrumsInputSystem&& other) noexcept;
  DrumsInputSystem& operator=(DrumsInputSystem&&) = delete;
  DrumsInputSystem(const DrumsInputSystem&) = delete;

  // Every operation runs with the system shared (read-locked) except `set_timer` and `dispose`; the
  // members carry their own locks.

  /// Polls and processes one frame of input with the key assignment read-locked. Only a poll that brings an
  /// event of a device the assignment has not bound yet (a kit plugged in, a keyboard's first key) takes it
  /// write-locked, to bind that device before its events are typed. The caller holds this system read-locked
  /// and not the key assignment.
  void update(vxk::RwLockEx<stored::key_config::KeyConfig>& key_config) const;
  /// Empties the history and forgets the last pedal time; this frame's lists and the key states stay.
  void clear() const;

  std::weak_ptr<vxk::RwLockEx<InputSystem>> input_system() const;
  std::weak_ptr<vxk::RwLockEx<std::vector<DrumInputEvent>>> drum_events() const;
  std::weak_ptr<vxk::RwLockEx<double>> hihat_pedal_position() const;
  /// This frame's polled events, unfiltered.
  std::weak_ptr<vxk::RwLockEx<std::vector<InputEvent>>> input_events() const;

  /// The first press of this frame with the drum type (crosstalk not looked at).
  std::optional<DrumInputEvent> find_drum_event(DrumsInputType type) const;
  /// The first press of this frame of the key.
  std::optional<InputEvent> find_input_event(const InputEventKey& key) const;
  /// The key's last event while it is pressed or held.
  std::optional<InputEvent> last_input_event(const InputEventKey& key) const;

  /// Hands the timer to the input system and ages the history by it from now on.
  void set_timer(std::shared_ptr<vxk::timer::Timer> timer) const;
  /// Disposes the input system; every later operation stops the program. The MIDI input's stopping is finished
  /// by the caller once it holds no lock.
  vxk::input::MidiStopping dispose();
  /// Disposes the shared drum input under its write lock and finishes the MIDI input's stopping after it.
  static void dispose_shared(vxk::RwLockEx<DrumsInputSystem>& shared);

  /// Keeps the history entries of the last 2.5 seconds (an entry exactly that old stays).
  void prune_history() const;
  /// Remembers a `HiHat_Foot` event's time; true for a `HiHat_Open` or `HiHat_Close` event less than
  /// 0.01 s after the previous foot event.
  bool is_hihat_foot_crosstalk(const InputEvent& event, DrumsInputType type) const;

  // --- menu actions and commands ---
  bool is_action_pressed(MenuAction action) const;
  bool is_decide_pressed() const;
  bool is_cancel_pressed() const;
  bool is_up_pressed() const;
  bool is_down_pressed() const;
  bool is_left_pressed() const;
  bool is_right_pressed() const;
  /// Whether the pads (at most 10, as `command_pad_type` numbers) were just played, matched through the
  /// configuration's lanes; a match is consumed.
  bool detect_command(const stored::config::ConfigBody& config, std::span<const std::uint8_t> pads) const;
  /// Whether the history holds the sequence as consecutive entries, each at most 0.25 s after the first of
  /// them; the matched entries are removed. Without a predicate the types must be equal.
  bool match_history(std::span<const DrumsInputType> sequence, const DrumMatch& predicate = {}) const;
  /// Whether two drum types light the same display lane of the configuration (placement by `RideLeft`).
  static bool command_chip_matches(const stored::config::ConfigBody& config, DrumsInputType a, DrumsInputType b);

 private:
  DrumsInputSystem() = default;
  void check_disposed() const;
  bool keyboard_key_pressed(std::uint64_t virtual_key) const;
  /// Polls and processes the events if the key assignment binds all their devices; else sets them aside for
  /// `poll_binding` and returns false.
  bool poll_bound(const stored::key_config::KeyConfig& key_config) const;
  /// Polls, binds the devices of these events and of those set aside, and processes them all.
  void poll_binding(stored::key_config::KeyConfig& key_config) const;
  /// Key states, history, drum events and pedal of the polled events (`input_events_`, write-locked by the caller).
  void process(const std::vector<InputEvent>& input_events, const stored::key_config::KeyConfig& key_config) const;

  Shared<std::vector<DrumInputEvent>> drum_events_;
  Shared<InputSystem> input_system_;
  Shared<double> hihat_pedal_position_;
  Shared<std::shared_ptr<vxk::timer::Timer>> timer_;
  Shared<std::vector<InputEvent>> input_events_;
  Shared<double> last_hihat_foot_time_;
  Shared<std::unordered_map<InputEventKey, KeyStateEntry>> key_states_;
  Shared<std::vector<DrumInputEvent>> history_;
  Shared<vxk::Duration> history_window_;
  /// Polled events waiting for their devices to be bound (between `poll_bound` and `poll_binding`).
  Shared<std::vector<InputEvent>> events_to_bind_;
  std::atomic<bool> disposed_{false};
};

}  // namespace zorvan_core::drums_input
