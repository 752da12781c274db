// The input vocabulary: packed keys, key identity, text forms, key names and the virtual-key table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>

#include "input/input_device.hpp"
#include "input/key.hpp"

namespace vxk::input {
namespace {

// Pins exact values and strings for the key types, so a change to a packing layout, a name table
// or a text form shows up as a failed literal. The tests call plain functions with fixed inputs
// and need no fixture, device or SDL state. Most are tables of cases: a row holds an input and its
// expected text, and one loop at the end checks the rows.
constexpr InputDeviceId kKeyboard{InputDeviceType::Keyboard, 0};

TEST(InputEventKey, PackingAndIdentity) {
  // The page takes the bits above the low 16 and the usage the low 16: 0xFF00 * 65536 + 1 =
  // 4278190081, which no longer fits a signed 32-bit integer.
  EXPECT_EQ(pack_hid_key(0xFF00, 1), 4278190081u);
  EXPECT_EQ(pack_hid_key(1, 6), 65542u);
  // The channel is multiplied by 256 and the number added: 9 * 256 + 36 = 2340.
  EXPECT_EQ(pack_midi_key(9, 36), 2340u);
  EXPECT_EQ(pack_midi_key(9, 4), 2308u);

  const InputDeviceId midi{InputDeviceType::MidiIn, 1};
  // The three keys share the packed value 2308 on purpose, so only the event type and the device
  // can tell them apart.
  const InputEventKey note{InputEventType::MidiInNote, midi, 2308};
  const InputEventKey cc{InputEventType::MidiInControlChange, midi, 2308};
  const InputEventKey keyboard{InputEventType::KeyboardKey, kKeyboard, 2308};
  EXPECT_NE(note, cc);
  EXPECT_NE(note, keyboard);
  // Every keyboard is the one device {Keyboard, 0}: Enter is the same key on any of them.
  EXPECT_EQ((InputEventKey{InputEventType::KeyboardKey, kKeyboard, 13}),
            (InputEventKey{InputEventType::KeyboardKey, InputDeviceId{InputDeviceType::Keyboard, 0}, 13}));

  // The note goes in twice: four entries must leave three, which needs the hash and the equality
  // to agree.
  const std::unordered_set<InputEventKey> keys = {note, cc, keyboard, note};
  EXPECT_EQ(keys.size(), 3u);
}

TEST(InputEventKey, StructuredText) {
  const InputEventKey key{InputEventType::KeyboardKey, kKeyboard, 13};
  EXPECT_EQ(key.debug_text(),
            "InputEventKey { event_type: KeyboardKey, device_id: InputDeviceId { device_type: Keyboard, "
            "device_handle: 0 }, packed_key: 13 }");
  EXPECT_EQ(name_of(InputState::Releasing), "Releasing");
  EXPECT_EQ(name_of(DrumsInputType::HiHat_Open), "HiHat_Open");
  EXPECT_EQ(name_of(InputEventType::MidiInControlChange), "MidiInControlChange");
}

TEST(InputEvent, UnusedFieldsAreZero) {
  // A fresh event already reads as Pressed, so code that builds a release has to set the state
  // itself.
  const InputEvent e{};
  EXPECT_EQ(e.hid_usage_page, 0);
  EXPECT_EQ(e.velocity, 0);
  EXPECT_EQ(e.control_value, 0);
  EXPECT_EQ(e.state, InputState::Pressed);
}

TEST(KeyName, ByEventType) {
  struct Case {
    InputEventType type;
    std::uint64_t packed;
    std::string text;
  };
  // Code 0 has an empty name but keeps its quotes, while a code without a real name shows a VK_$
  // placeholder. HID pages and usages print at least two hex digits, so 0x0C stays 0x0C and 0xFF00
  // takes four.
  const Case cases[] = {
      {InputEventType::KeyboardKey, 13, "13 'Enter'"},
      {InputEventType::MouseButton, 1, "1 'LeftButton'"},
      {InputEventType::KeyboardKey, 37, "37 '←'"},
      {InputEventType::KeyboardKey, 0, "0 ''"},
      {InputEventType::KeyboardKey, 7, "7 'VK_$07'"},
      {InputEventType::KeyboardKey, 114, "114 'F3'"},
      // Codes past the table (an edited file) show the code alone.
      {InputEventType::KeyboardKey, 300, "300"},
      {InputEventType::MouseButton, 65535, "65535"},
      {InputEventType::HidKey, pack_hid_key(1, 4), "page.0x01, id.0x04"},
      {InputEventType::HidKey, pack_hid_key(0xFF00, 0x21), "page.0xFF00, id.0x21"},
      {InputEventType::HidKey, pack_hid_key(0x0C, 0xE9), "page.0x0C, id.0xE9"},
      {InputEventType::MidiInNote, pack_midi_key(9, 36), "ch.9, note.36"},
      {InputEventType::MidiInControlChange, pack_midi_key(9, 4), "ch.9, cc.4"},
      {InputEventType::Unknown, 13, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(InputEventKey::key_name(c.type, c.packed), c.text) << c.text;
}

TEST(VirtualKeyInfo, TableRows) {
  struct Case {
    std::uint16_t code;
    std::string vk, display, gui;
  };
  // An empty last column means the key has no GUI name, as for Shift. GUI names are not unique:
  // 0x30 and 0x60 both give Num0, so a GUI name cannot be turned back into one code.
  const Case cases[] = {
      {0x00, "VK_$00", "", ""},
      {0x07, "VK_$07", "VK_$07", ""},
      {0x0D, "VK_RETURN", "Enter", "Enter"},
      {0x10, "VK_SHIFT", "Shift", ""},
      {0x2E, "VK_Delete", "Delete", "Delete"},
      {0x30, "VK_0", "0", "Num0"},
      {0x41, "VK_A", "A", "A"},
      {0x5A, "VK_Z", "Z", "Z"},
      {0x5E, "VK_$5E", "VK_$5E", ""},
      {0x60, "VK_NUMPAD0", "NumPad0", "Num0"},
      {0x69, "VK_NUMPAD9", "NumPad9", "Num9"},
      {0x70, "VK_F1", "F1", "F1"},
      {0x87, "VK_F24", "F24", "F24"},
      {0x88, "VK_$88", "VK_$88", ""},
      {0xDC, "VK_OEM_5", "\\", "Backslash"},
      {0xE5, "VK_PRECESSKEY", "Process", ""},
      {0xFE, "VK_OEN_CLEAR", "CLEAR", ""},
      {0xFF, "VK_$FF", "VK_$FF", ""},
  };
  for (const auto& c : cases) {
    const auto info = get_virtual_key_info(c.code);
    EXPECT_EQ(info.vk_name, c.vk) << c.code;
    EXPECT_EQ(info.display_name, c.display) << c.code;
    EXPECT_EQ(info.gui_key_name, c.gui) << c.code;
  }
  // 256 is the first code past the table; its display name is the decimal code, not an error.
  EXPECT_EQ(get_virtual_key_info(256).display_name, "256");
}

TEST(VirtualKeyInfo, FirstUseFromTwoThreads) {
  std::string a, b;
  // Each thread writes its own string, and both are read only after the joins, so the lookup is
  // the only thing the threads share.
  std::thread t1([&] { a = get_virtual_key_info(0x25).display_name; });
  std::thread t2([&] { b = get_virtual_key_info(0x25).display_name; });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "←");
  EXPECT_EQ(b, "←");
}

TEST(SanitizeUtf8, MalformedBytesBecomeReplacement) {
  struct Case {
    std::string in, out;
  };
  // Each rejected byte becomes one U+FFFD (EF BF BD), so the two-byte overlong form gives two and
  // the three-byte surrogate three. The literal with FF is split because a hex escape would
  // otherwise take the following b as another digit.
  const Case cases[] = {
      {"TD-17", "TD-17"},
      {"ドラム", "ドラム"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\xA5\x81", "\xF0\x9F\xA5\x81"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_utf8(c.in), c.out);
}

}  // namespace
}  // namespace vxk::input
