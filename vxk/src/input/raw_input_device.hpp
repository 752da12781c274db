#pragma once
// One raw-input device as the input system knows it (the keyboard device, the mouse device or one game
// device) and the turning of its records into input events. A game device keeps the state of every button
// from report to report, so each report yields events only for the buttons that changed.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vxk/src/input/input_device.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <vxk/src/input/rs_raw_input.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::input {

/// A mouse button-flag bit and what it means.
struct MouseButtonTransition {
  std::uint16_t virtual_key = 0;
  InputState state = InputState::Pressed;
};

/// (usage page, usage) of a HID button.
using HidButton = std::pair<std::uint16_t, std::uint16_t>;

class RawInputDevice {
 public:
  /// Never fails: a game device whose capabilities cannot be read is kept but yields no events.
  RawInputDevice(InputDeviceType device_type, std::uint32_t kind, std::uint64_t handle, std::string name,
                 std::string permanent_name);

  const InputDevice& device() const noexcept { return device_; }
  std::uint32_t kind() const noexcept { return kind_; }
  bool has_caps() const noexcept { return caps_.has_value(); }

  /// Turns one record into events appended to `events`, each stamped with `time`.
  void handle_record(const RsRawInput& record, double time, std::vector<InputEvent>& events);

  /// The ten rows of the mouse button-flag table.
  static const std::map<std::uint16_t, MouseButtonTransition>& mouse_button_transitions();

 private:
  void handle_mouse(const RsRawInput& record, double time, std::vector<InputEvent>& events) const;
  void handle_keyboard(const RsRawInput& record, double time, std::vector<InputEvent>& events) const;
  void handle_hid(const RsRawInput& record, double time, std::vector<InputEvent>& events);
  /// The button of a data index, by the first capability that holds it.
  std::optional<HidButton> button_of(std::uint16_t data_index) const;

  InputDevice device_;
  std::uint32_t kind_;
  std::optional<HidDeviceCaps> caps_;
  std::unique_ptr<RwLockEx<std::map<HidButton, bool>>> button_states_;
};

/// The data indices a report lists (the set bits of its bit field), or an error when the report is
/// shorter than the capabilities say.
Result<std::vector<std::uint16_t>> hid_get_data(const HidDeviceCaps& caps, std::span<const std::uint8_t> report);

}  // namespace vxk::input
