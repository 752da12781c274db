#pragma once
// An owned copy of one raw-input record: made on the window thread when the record is read, moved to the
// frame loop, handed to the input system there. Its layout mirrors the classic raw-input record (header,
// then the mouse, keyboard or HID payload), so the devices read it the same way whatever produced it.
#include <cstdint>
#include <vector>

namespace vxk::input {

/// Record kinds of the header.
inline constexpr std::uint32_t RIM_TYPEMOUSE = 0;
inline constexpr std::uint32_t RIM_TYPEKEYBOARD = 1;
inline constexpr std::uint32_t RIM_TYPEHID = 2;

/// Keyboard flag: the key went up.
inline constexpr std::uint16_t RI_KEY_BREAK = 0x0001;

/// Mouse button-flag bits.
inline constexpr std::uint16_t RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
inline constexpr std::uint16_t RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
inline constexpr std::uint16_t RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
inline constexpr std::uint16_t RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
inline constexpr std::uint16_t RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010;
inline constexpr std::uint16_t RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_4_DOWN = 0x0040;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_4_UP = 0x0080;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_5_DOWN = 0x0100;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_5_UP = 0x0200;
inline constexpr std::uint16_t RI_MOUSE_WHEEL = 0x0400;

struct RawMouse {
  std::uint16_t button_flags = 0;
  /// Wheel movement (signed, in 120ths of a notch) when the wheel flag is set.
  std::uint16_t button_data = 0;
  std::int32_t last_x = 0;
  std::int32_t last_y = 0;
  friend bool operator==(const RawMouse&, const RawMouse&) = default;
};

struct RawKeyboard {
  /// The physical key (USB HID usage of page 7).
  std::uint16_t make_code = 0;
  /// RI_KEY_BREAK when the key went up.
  std::uint16_t flags = 0;
  /// The Windows virtual-key code of the key; 0xFF for a key that has none.
  std::uint16_t vkey = 0;
  /// The key message the record stands for (WM_KEYDOWN, WM_KEYUP, …).
  std::uint32_t message = 0;
  friend bool operator==(const RawKeyboard&, const RawKeyboard&) = default;
};

struct RsRawInput {
  /// RIM_TYPEMOUSE, RIM_TYPEKEYBOARD or RIM_TYPEHID; any other value is a record of an unknown kind.
  std::uint32_t kind = 0;
  /// Bytes of the record: header and payload.
  std::uint32_t size = 0;
  /// The device handle of the header: 0 for keyboards and mice, the game device's handle for HID.
  std::uint64_t device = 0;
  /// 0: the input came while the window was in the foreground.
  std::uint64_t wparam = 0;
  /// Copied for mouse records, all zero otherwise.
  RawMouse mouse;
  /// Copied for keyboard records, all zero otherwise.
  RawKeyboard keyboard;
  /// HID records: the size of one report in bytes and the number of reports, else 0.
  std::uint32_t hid_report_size = 0;
  std::uint32_t hid_report_count = 0;
  /// The reports back to back (count × size bytes); empty for other kinds.
  std::vector<std::uint8_t> hid_reports;

  friend bool operator==(const RsRawInput&, const RsRawInput&) = default;
};

}  // namespace vxk::input
