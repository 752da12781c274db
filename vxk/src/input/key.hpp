#pragma once
// Names of keys: the fixed table of the 256 virtual-key codes, and the text of a key for the player.
#include <cstdint>
#include <string>

namespace vxk::input {

struct VirtualKeyInfo {
  /// The constant's name ("VK_RETURN"); a label, not shown to the player.
  std::string vk_name;
  /// The name shown to the player ("Enter").
  std::string display_name;
  /// The GUI toolkit's key name ("Enter"); empty when the code has none.
  std::string gui_key_name;
};

/// The row of a virtual-key code. The table holds the codes 0 to 255 and is built once on first use (from
/// any thread); a larger code, which only an edited key-assignment file can hold, gets a row of its own
/// whose names are the code alone.
VirtualKeyInfo get_virtual_key_info(std::uint16_t code);

/// Key codes read by name (the numbering the keyboard input reports and key-assignment files store).
inline constexpr std::uint16_t kKeyShift = 0x10;
inline constexpr std::uint16_t kKeyArrowUp = 0x26;
inline constexpr std::uint16_t kKeyArrowDown = 0x28;

}  // namespace vxk::input
