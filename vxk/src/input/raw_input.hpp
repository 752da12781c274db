#pragma once
// Raw input: the registration of the device classes for the main window, the reading of one input record
// on the window thread, the names of raw-input devices, and the raw-input state the input system keeps
// (events since the last poll and every device seen since start).
//
// Keyboards, mice and game devices (game pads, joysticks, drum kits that present as HID) arrive as the
// window's WM_INPUT messages. Keys carry Windows virtual-key codes and HID buttons the HID usages of the
// button page, so stored key assignments mean the same keys on every system.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/input/input_device.hpp>
#include <vxk/src/input/rs_raw_input.hpp>

namespace vxk::input {

class RawInputDevice;

/// The input button capabilities of a HID device ("preparsed data"): which data index of a report is which
/// button. A report lists the pressed buttons as a bit field: bit i of byte i / 8 is data index i.
struct HidButtonCaps {
  std::uint16_t usage_page = 0;
  bool is_range = false;
  std::uint16_t usage_min = 0;
  std::uint16_t usage_max = 0;
  std::uint16_t data_index_min = 0;
  std::uint16_t data_index_max = 0;
  friend bool operator==(const HidButtonCaps&, const HidButtonCaps&) = default;
};

struct HidDeviceCaps {
  /// Bytes of one input report.
  std::uint16_t input_report_byte_length = 0;
  std::vector<HidButtonCaps> button_caps;
  friend bool operator==(const HidDeviceCaps&, const HidDeviceCaps&) = default;
};

/// The usage page of HID buttons; a game device's button n (from 0) is usage n + 1.
inline constexpr std::uint16_t kHidButtonUsagePage = 0x09;

class RawInput {
 public:
  RawInput();
  ~RawInput();
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  /// Starts receiving keyboards, mice, game pads and joysticks for `window` (the game-device subsystem is
  /// started once for the process). With no window, records are no longer read (the window is about to go).
  /// A failure is logged ("SDL_InitSubSystem: …") and returned. Stops the program when disposed.
  Result<void> register_devices(core::WindowHandle window);

  /// Reads the input record of one WM_INPUT message of the window thread and copies it into an owned
  /// record. Nothing for messages that carry no key, button or report (a game device plugged in or
  /// removed, axis movements), and while no window is registered. Window thread only.
  static std::optional<RsRawInput> get_raw_input_data(const core::WindowMessage& message);

  /// The permanent name of a device: "Keyboard" and "Mouse" without asking the system; for a game device
  /// its path, built from the device's product id and its place among identical devices, which survives
  /// restarts and replugging. A handle the system does not know fails, logged as "SDL_JoystickFromInstanceID: …".
  static Result<std::string> get_device_name(InputDeviceType type, std::uint64_t handle);

  /// "Keyboard", "Mouse", and "HID" for every other type.
  static std::string_view device_type_name(InputDeviceType type);

  /// The button capabilities of a game device ("preparsed data"); fails for a handle the system does not
  /// know (the keyboard's and mouse's handle 0 included).
  static Result<HidDeviceCaps> get_device_caps(std::uint64_t handle);

  /// Turns one record into events of its device (found, or created on first sight, by permanent name),
  /// appended to `events` with `time`. Stops the program when disposed.
  void handle_raw_input(const RsRawInput& input, double time);

  /// Moves the pending events out, in arrival order. Stops the program when disposed.
  std::vector<InputEvent> take_events();

  /// The description of every device seen since start, in order of first sight.
  std::vector<InputDevice> device_list() const;

  bool is_disposed() const noexcept { return disposed_; }
  /// Marks the state disposed (the caller has withdrawn the registration).
  void mark_disposed() noexcept { disposed_ = true; }

 private:
  std::vector<InputEvent> events_;
  std::vector<std::unique_ptr<RawInputDevice>> devices_;
  bool disposed_ = false;
};

}  // namespace vxk::input
