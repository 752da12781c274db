/*
 * Builds one table of virtual-key names and turns key codes and packed event keys into text.
 * build_table works in layers: a generic name for every code, then the digit, letter and
 * function-key runs, then the hand-written rows, with later layers replacing earlier ones.
 * virtual_key_infos keeps the finished table, and its two readers check that a code is below 256
 * before they index it. HID and MIDI keys need no table and are formatted from the bit fields of
 * the packed key.
 */
#include "input/key.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "input/input_device.hpp"

namespace vxk::input {
namespace {

// Holds views of string literals so that the list can be constexpr; build_table copies them into
// owning strings.
struct Row {
  // Used unchecked as an index into the 256-row table, so it must stay below 256. If two rows
  // shared a code, the later one would win.
  std::uint16_t code;
  std::string_view vk_name;
  // Neither this name nor the GUI name identifies a code: 0xA9 and 0xB2 both read "Stop", and 0x6D
  // and 0xBD are both "Minus" to the GUI.
  std::string_view display_name;
  std::string_view gui_key_name;
};

// Every code with a name of its own outside the digit, letter, number-pad and function-key runs.
constexpr Row kNamedRows[] = {
    {0x01, "VK_LBUTTON", "LeftButton", ""},
    {0x02, "VK_RBUTTON", "RightButton", ""},
    {0x03, "VK_CANCEL", "Cancel", ""},
    {0x04, "VK_MBUTTON", "MiddleButton", ""},
    {0x05, "VK_XBUTTON1", "XButton1", ""},
    {0x06, "VK_XBUTTON2", "XButton2", ""},
    {0x08, "VK_BACK", "Backspace", "Backspace"},
    {0x09, "VK_TAB", "Tab", "Tab"},
    {0x0C, "VK_CLEAR", "Clear", ""},
    {0x0D, "VK_RETURN", "Enter", "Enter"},
    {0x10, "VK_SHIFT", "Shift", ""},
    {0x11, "VK_CONTROL", "Ctrl", ""},
    {0x12, "VK_MENU", "Alt", ""},
    {0x13, "VK_PAUSE", "Pause", ""},
    {0x14, "VK_CAPITAL", "Capital", ""},
    {0x15, "VK_KANA", "Kana", ""},
    {0x17, "VK_JUNJA", "Junja", ""},
    {0x18, "VK_FINAL", "Final", ""},
    {0x19, "VK_KANJI", "Kanji", ""},
    {0x1B, "VK_ESCAPE", "ESC", "Escape"},
    {0x1C, "VK_CONVERT", "Henkan", ""},
    {0x1D, "VK_NONCONVERT", "MuHenkan", ""},
    {0x1E, "VK_ACCEPT", "Accept", ""},
    {0x1F, "VK_MODECHANGE", "ModeChange", ""},
    {0x20, "VK_SPACE", "Space", "Space"},
    {0x21, "VK_PRIOR", "PageUp", "PageUp"},
    {0x22, "VK_NEXT", "PageDown", "PageDown"},
    {0x23, "VK_END", "End", "End"},
    {0x24, "VK_HOME", "Home", "Home"},
    {0x25, "VK_LEFT", "←", "ArrowLeft"},
    {0x26, "VK_UP", "↑", "ArrowUp"},
    {0x27, "VK_RIGHT", "→", "ArrowRight"},
    {0x28, "VK_DOWN", "↓", "ArrowDown"},
    {0x29, "VK_SELECT", "Select", ""},
    {0x2A, "VK_PRINT", "Print", ""},
    {0x2B, "VK_EXECUTE", "Execute", ""},
    {0x2C, "VK_SNAPSHOT", "Snapshot", ""},
    {0x2D, "VK_INSERT", "Insert", "Insert"},
    {0x2E, "VK_Delete", "Delete", "Delete"},
    {0x2F, "VK_HELP", "Help", ""},
    // The names this desktop gives the two keys beside Alt.
    {0x5B, "VK_LWIN", "LeftSuper", ""},
    {0x5C, "VK_RWIN", "RightSuper", ""},
    {0x5D, "VK_APPS", "Applications", ""},
    {0x5F, "VK_SLEEP", "Sleep", ""},
    {0x6A, "VK_MULTIPLY", "*", ""},
    {0x6B, "VK_ADD", "+", "Plus"},
    {0x6C, "VK_SEPARATOR", ",", ""},
    {0x6D, "VK_SUBTRACT", "-", "Minus"},
    {0x6E, "VK_DECIMAL", ".", "Period"},
    {0x6F, "VK_DIVIDE", "/", "Slash"},
    {0x90, "VK_NUMLOCK", "NumLock", ""},
    {0x91, "VK_SCROLL", "Scroll", ""},
    {0xA0, "VK_LSHIFT", "LeftShift", ""},
    {0xA1, "VK_RSHIFT", "RightShift", ""},
    {0xA2, "VK_LCONTROL", "LeftCtrl", ""},
    {0xA3, "VK_RCONTROL", "RightCtrl", ""},
    {0xA4, "VK_LMENU", "LeftAlt", ""},
    {0xA5, "VK_RMENU", "RightAlt", ""},
    {0xA6, "VK_BROWSER_BACK", "Back", ""},
    {0xA7, "VK_BROWSER_FORWARD", "Forward", ""},
    {0xA8, "VK_BROWSER_REFRESH", "Refresh", ""},
    {0xA9, "VK_BROWSER_STOP", "Stop", ""},
    {0xAA, "VK_BROWSER_SEARCH", "Search", ""},
    {0xAB, "VK_BROWSER_FAVORITES", "Favorites", ""},
    {0xAC, "VK_BROWSER_HOME", "Home", ""},
    {0xAD, "VK_VOLUME_MUTE", "Mute", ""},
    {0xAE, "VK_VOLUME_DOWN", "VolDown", ""},
    {0xAF, "VK_VOLUME_UP", "VolUp", ""},
    {0xB0, "VK_MEDIA_NEXT_TRACK", "Next", ""},
    {0xB1, "VK_MEDIA_PREV_TRACK", "Prev", ""},
    {0xB2, "VK_MEDIA_STOP", "Stop", ""},
    {0xB3, "VK_MEDIA_PLAY_PAUSE", "Play", ""},
    {0xB4, "VK_LAUNCH_MAIL", "Mail", ""},
    {0xB5, "VK_LAUNCH_MEDIA_SELECT", "MediaSelect", ""},
    {0xB6, "VK_LAUNCH_APP1", "App1", ""},
    {0xB7, "VK_LAUNCH_APP2", "App2", ""},
    {0xBA, "VK_OEM_1", ":", "Colon"},
    {0xBB, "VK_OEM_PLUS", ";", "Semicolon"},
    {0xBC, "VK_OEM_COMMA", ",", "Comma"},
    {0xBD, "VK_OEM_MINUS", "-", "Minus"},
    {0xBE, "VK_OEM_PERIOD", ".", "Period"},
    {0xBF, "VK_OEM_2", "/", "Slash"},
    {0xC0, "VK_OEM_3", "@", ""},
    {0xDB, "VK_OEM_4", "[", "OpenBracket"},
    {0xDC, "VK_OEM_5", "\\", "Backslash"},
    {0xDD, "VK_OEM_6", "]", "CloseBracket"},
    {0xDE, "VK_OEM_7", "^", ""},
    {0xDF, "VK_OEM_8", "OEM8", ""},
    {0xE1, "VK_OEM_AX", "OEM_AX", ""},
    {0xE2, "VK_OEM_102", "\\", "Backslash"},
    {0xE3, "VK_ICO_HELP", "IcoHelp", ""},
    {0xE4, "VK_ICO_00", "Ico00", ""},
    {0xE5, "VK_PRECESSKEY", "Process", ""},
    {0xE6, "VK_ICO_CLEAR", "IcoClear", ""},
    {0xE7, "VK_PACKET", "Packet", ""},
    {0xE9, "VK_OEM_RESET", "Reset", ""},
    {0xEA, "VK_OEM_JUMP", "Jump", ""},
    {0xEB, "VK_OEM_PA1", "PA1", ""},
    {0xEC, "VK_OEM_PA2", "PA2", ""},
    {0xED, "VK_OEM_PA3", "PA3", ""},
    {0xEE, "VK_OEM_WSCTRL", "WsCtrl", ""},
    {0xEF, "VK_OEM_CUSEL", "Cusel", ""},
    {0xF0, "VK_OEM_ATTN", "CapsLock", ""},
    {0xF1, "VK_OEM_FINISH", "Finish", ""},
    {0xF2, "VK_OEM_COPY", "Copy", "Copy"},
    {0xF3, "VK_OEM_AUTO", "Auto", ""},
    {0xF4, "VK_OEM_ENLW", "Enlw", ""},
    {0xF5, "VK_OEM_BACKTAB", "BackTab", ""},
    {0xF6, "VK_ATTN", "ATTN", ""},
    {0xF7, "VK_CRSEL", "CRSEL", ""},
    {0xF8, "VK_EXSEL", "EXSEL", ""},
    {0xF9, "VK_EREOF", "EREOF", ""},
    {0xFA, "VK_PLAY", "Play", ""},
    {0xFB, "VK_ZOOM", "Zoom", ""},
    {0xFC, "VK_NONAME", "NoName", ""},
    {0xFD, "VK_PA1", "PA1", ""},
    {0xFE, "VK_OEN_CLEAR", "CLEAR", ""},
};

using Table = std::array<VirtualKeyInfo, 256>;

Table build_table() {
  Table table;
  // Codes without a constant of their own: "VK_$07" as both names.
  for (std::size_t code = 0; code < table.size(); ++code) {
    // This pass has to come first because it writes every row; codes that no later pass touches,
    // such as 0x0A and 0xFF, keep these names.
    const std::string name = fmt::format("VK_${:02X}", code);
    table[code] = VirtualKeyInfo{name, name, ""};
  }
  // Code 0 keeps its label but shows nothing, so key_name gives "0 ''" for it.
  table[0].display_name.clear();
  for (int d = 0; d <= 9; ++d) {
    // For d = 5 this fills 0x35 with "5" and 0x65 with "NumPad5". Both carry the GUI name "Num5",
    // so only the code or the other two names tell them apart.
    table[0x30 + d] = VirtualKeyInfo{fmt::format("VK_{}", d), fmt::format("{}", d), fmt::format("Num{}", d)};
    table[0x60 + d] =
        VirtualKeyInfo{fmt::format("VK_NUMPAD{}", d), fmt::format("NumPad{}", d), fmt::format("Num{}", d)};
  }
  // A letter's code is its capital ASCII value, 0x41 for 'A'. Lower-case values must not be used
  // as codes: 0x61, ASCII 'a', is the row of NumPad1.
  for (char c = 'A'; c <= 'Z'; ++c) {
    // The parentheses matter: with braces this would be a string of two characters, the first with
    // the value 1.
    const std::string letter(1, c);
    table[static_cast<std::size_t>(c)] = VirtualKeyInfo{"VK_" + letter, letter, letter};
  }
  // F1 lands on 0x70 and F24 on 0x87; 0x6F itself is the divide key, which is why f starts at 1.
  for (int f = 1; f <= 24; ++f) {
    const std::string name = fmt::format("F{}", f);
    table[0x6F + f] = VirtualKeyInfo{"VK_" + name, name, name};
  }
  // None of the present rows falls inside the runs above, so this replaces generic names only; a
  // row added inside a run would override it.
  for (const auto& row : kNamedRows) {
    table[row.code] =
        VirtualKeyInfo{std::string(row.vk_name), std::string(row.display_name), std::string(row.gui_key_name)};
  }
  return table;
}

// Hands out a reference, not a copy of 256 rows. The table is const once built, so threads can
// read it without a lock.
const Table& virtual_key_infos() {
  // A function-local static is built exactly once, whichever thread comes first.
  static const Table table = build_table();
  return table;
}

// "0x01", "0xFF00": at least two hexadecimal digits.
std::string hex_text(std::uint64_t value) { return fmt::format("0x{:02X}", value); }

}  // namespace

VirtualKeyInfo get_virtual_key_info(std::uint16_t code) {
  if (code < 256) return virtual_key_infos()[code];
  // No row: the code alone, so an edited file never reads past the table.
  const std::string text = fmt::format("{}", code);
  // Code 300 gives "300" for both names, in decimal, unlike the hexadecimal fallback names inside
  // the table.
  return VirtualKeyInfo{text, text, ""};
}

// Reverses the packing that belongs to the event type; the same number reads differently under
// another type.
std::string InputEventKey::key_name(InputEventType event_type, std::uint64_t packed_key) {
  switch (event_type) {
    case InputEventType::KeyboardKey:
    case InputEventType::MouseButton: {
      // Bits above the low 16 are ignored, so 65549 (0x1000D) reads like 13.
      const auto code = static_cast<std::uint16_t>(packed_key & 0xFFFF);
      if (code >= 256) return fmt::format("{}", code);
      return fmt::format("{} '{}'", code, virtual_key_infos()[code].display_name);
    }
    case InputEventType::HidKey:
      // 65540 is 0x10004, which splits into page 0x01 and id 0x04.
      return fmt::format("page.{}, id.{}", hex_text((packed_key >> 16) & 0xFFFF), hex_text(packed_key & 0xFFFF));
    // 2340 is 9 × 256 + 36 and reads "ch.9, note.36". Channels are shown as stored, counted from
    // 0.
    case InputEventType::MidiInNote: return fmt::format("ch.{}, note.{}", (packed_key >> 8) & 0xFF, packed_key & 0xFF);
    case InputEventType::MidiInControlChange:
      return fmt::format("ch.{}, cc.{}", (packed_key >> 8) & 0xFF, packed_key & 0xFF);
    // Without a default label a compiler can point out an event type that has no case; values
    // outside the enumeration also end at the return below.
    case InputEventType::Unknown: break;
  }
  return "unknown";
}

}  // namespace vxk::input
