#pragma once
// The vocabulary of the input stream: device kinds and identities, key kinds, keys with their packed codes,
// events with their time stamps and value bytes, key states and connected-device descriptions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <vxk/src/input/drums_input_type.hpp>

namespace vxk::input {

enum class InputDeviceType : std::uint8_t {
  Unknown = 0,
  Keyboard = 1,
  Mouse = 2,
  HID = 3,
  MidiIn = 4,
};

inline constexpr std::array<std::string_view, 5> kInputDeviceTypeNames = {"Unknown", "Keyboard", "Mouse", "HID",
                                                                          "MidiIn"};
constexpr std::span<const std::string_view> variant_names(InputDeviceType) { return kInputDeviceTypeNames; }

enum class InputEventType : std::uint8_t {
  Unknown = 0,
  KeyboardKey = 1,
  MouseButton = 2,
  HidKey = 3,
  MidiInNote = 4,
  MidiInControlChange = 5,
};

inline constexpr std::array<std::string_view, 6> kInputEventTypeNames = {
    "Unknown", "KeyboardKey", "MouseButton", "HidKey", "MidiInNote", "MidiInControlChange"};
constexpr std::span<const std::string_view> variant_names(InputEventType) { return kInputEventTypeNames; }

enum class InputState : std::uint8_t {
  Pressed = 0,
  Pressing = 1,
  Released = 2,
  Releasing = 3,
};

inline constexpr std::array<std::string_view, 4> kInputStateNames = {"Pressed", "Pressing", "Released", "Releasing"};
constexpr std::span<const std::string_view> variant_names(InputState) { return kInputStateNames; }

/// The name of an enumeration value ("Keyboard", "MidiInNote", "Pressed", "HiHat_Open"); "?" beyond the table.
template <class E>
std::string_view name_of(E value) {
  const auto names = variant_names(value);
  const auto index = static_cast<std::size_t>(value);
  return index < names.size() ? names[index] : std::string_view("?");
}

/// A connected device for the lifetime of the process: every keyboard is {Keyboard, 0}, every mouse {Mouse, 0}.
struct InputDeviceId {
  InputDeviceType device_type = InputDeviceType::Unknown;
  std::uint64_t device_handle = 0;

  friend bool operator==(const InputDeviceId&, const InputDeviceId&) = default;
  /// "InputDeviceId { device_type: Keyboard, device_handle: 0 }"
  std::string debug_text() const;
};

/// Which key of which device. The packed key is the virtual-key code (keyboard, mouse), usage page × 65536
/// + usage (HID), or channel × 256 + note or controller number (MIDI).
struct InputEventKey {
  InputEventType event_type = InputEventType::Unknown;
  InputDeviceId device_id;
  std::uint64_t packed_key = 0;

  friend bool operator==(const InputEventKey&, const InputEventKey&) = default;
  /// "InputEventKey { event_type: KeyboardKey, device_id: InputDeviceId { device_type: Keyboard,
  /// device_handle: 0 }, packed_key: 13 }"
  std::string debug_text() const;

  /// The key as the player reads it: "13 'Enter'", "page.0x01, id.0x04", "ch.9, note.36", "ch.9, cc.4".
  static std::string key_name(InputEventType event_type, std::uint64_t packed_key);
};

constexpr std::uint64_t pack_hid_key(std::uint16_t usage_page, std::uint16_t usage) noexcept {
  return (std::uint64_t{usage_page} << 16) | usage;
}
constexpr std::uint64_t pack_midi_key(std::uint8_t channel, std::uint8_t number) noexcept {
  return (std::uint64_t{channel} << 8) | number;
}

/// One input event. Fields that its type does not fill are 0; producers set only `Pressed` or `Released`.
struct InputEvent {
  InputEventKey key;
  /// Seconds on the application clock when the input happened.
  double time = 0.0;
  std::uint16_t hid_usage_page = 0;
  std::uint16_t hid_usage = 0;
  std::uint16_t key_code = 0;
  std::uint8_t note_channel = 0;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::uint8_t cc_channel = 0;
  std::uint8_t controller = 0;
  std::uint8_t control_value = 0;
  InputState state = InputState::Pressed;

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

/// A connected device as the input system lists it.
struct InputDevice {
  /// "Keyboard", "Mouse" or "HID" for raw-input devices; the port's name for MIDI.
  std::string name;
  /// The identity that survives restarts ("Keyboard", "Mouse", the HID device path, the MIDI hardware id).
  std::string permanent_id;
  InputDeviceId id;

  friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

/// Text from hardware or the system made into valid UTF-8: every malformed sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace vxk::input

template <>
struct std::hash<vxk::input::InputDeviceId> {
  std::size_t operator()(const vxk::input::InputDeviceId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.device_handle * 8 + static_cast<std::uint64_t>(id.device_type));
  }
};

template <>
struct std::hash<vxk::input::InputEventKey> {
  std::size_t operator()(const vxk::input::InputEventKey& k) const noexcept {
    std::uint64_t h = k.packed_key * 0x9E3779B97F4A7C15ull;
    h ^= (k.device_id.device_handle + 0x632BE59BD9B4E019ull) + (h << 6) + (h >> 2);
    h ^= (static_cast<std::uint64_t>(k.device_id.device_type) << 8 | static_cast<std::uint64_t>(k.event_type)) +
         (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};
