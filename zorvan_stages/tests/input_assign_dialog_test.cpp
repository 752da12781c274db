// The input assignment dialog's working copy without a window: opening from the key assignment, the input
// feed and its filters, the add (move) and delete actions, the reset, the pedal range and the write-back on Ok.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "stage05_settings/input_assign_dialog.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

using vxk::input::InputDeviceId;
using vxk::input::InputState;
using D = DrumsInputType;
using ::testing::ElementsAre;

constexpr std::uint64_t kKeyboardHandle = 0;
constexpr std::uint64_t kMidiHandle = 7;

// A keyboard (index 0) playing A on the open hi-hat, and a MIDI kit (index 0) playing note 36 on channel 9 on
// the bass, note 38 on the snare and controller 4 as the hi-hat control; the stored pedal range is 20..100.
std::shared_ptr<vxk::RwLockEx<KeyConfig>> key_config() {
  KeyConfig config = KeyConfig::default_();
  config.FootPedalMin = 20;
  config.FootPedalMax = 100;
  KeyConfig::DeviceInfo keyboard;
  keyboard.Type = InputDeviceType::Keyboard;
  keyboard.Index = 0;
  keyboard.Name = "Keyboard";
  keyboard.PermanentId = "Keyboard";
  keyboard.device_handle = kKeyboardHandle;
  keyboard.TypeAssigns[InputEventType::KeyboardKey].KeyAssigns[65] = D::HiHat_Open;
  KeyConfig::DeviceInfo kit;
  kit.Type = InputDeviceType::MidiIn;
  kit.Index = 0;
  kit.Name = "Kit";
  kit.PermanentId = "ALSA#Kit--->ALSA#Kit#Kit MIDI 1";
  kit.device_handle = kMidiHandle;
  kit.TypeAssigns[InputEventType::MidiInNote].KeyAssigns[vxk::input::pack_midi_key(9, 36)] = D::Bass;
  kit.TypeAssigns[InputEventType::MidiInNote].KeyAssigns[vxk::input::pack_midi_key(9, 38)] = D::Snare;
  kit.TypeAssigns[InputEventType::MidiInControlChange].KeyAssigns[vxk::input::pack_midi_key(9, 4)] = D::HiHat_Control;
  config.Devices = {keyboard, kit};
  return std::make_shared<vxk::RwLockEx<KeyConfig>>(std::move(config));
}

InputEvent key(std::uint16_t code, InputState state = InputState::Pressed,
               InputDeviceType device = InputDeviceType::Keyboard, std::uint64_t handle = kKeyboardHandle) {
  InputEvent e;
  e.key = {device == InputDeviceType::Mouse ? InputEventType::MouseButton : InputEventType::KeyboardKey,
           InputDeviceId{device, handle}, code};
  e.key_code = code;
  e.state = state;
  return e;
}

InputEvent note(std::uint8_t number, InputState state = InputState::Pressed, std::uint64_t handle = kMidiHandle) {
  InputEvent e;
  e.key = {InputEventType::MidiInNote, InputDeviceId{InputDeviceType::MidiIn, handle},
           vxk::input::pack_midi_key(9, number)};
  e.note_channel = 9;
  e.note = number;
  e.velocity = 100;
  e.state = state;
  return e;
}

InputEvent pedal(std::uint8_t value) {
  InputEvent e;
  e.key = {InputEventType::MidiInControlChange, InputDeviceId{InputDeviceType::MidiIn, kMidiHandle},
           vxk::input::pack_midi_key(9, 4)};
  e.cc_channel = 9;
  e.controller = 4;
  e.control_value = value;
  return e;
}

class InputAssignDialogTest : public ::testing::Test {
 protected:
  void feed(std::vector<InputEvent> events) { dialog.feed_input(*config, events); }
  /// "Listen", then the frame's events.
  void take(std::vector<InputEvent> events) {
    dialog.listen(true);
    feed(std::move(events));
  }
  std::vector<std::string> rows_of(D pad) const {
    std::vector<std::string> texts;
    if (auto it = dialog.assignments.find(pad); it != dialog.assignments.end()) {
      for (const auto& row : it->second) texts.push_back(row.text);
    }
    return texts;
  }
  void select(D pad) {
    dialog.selected_pad =
        static_cast<std::size_t>(std::find(dialog.pads.begin(), dialog.pads.end(), pad) - dialog.pads.begin());
  }

  std::shared_ptr<vxk::RwLockEx<KeyConfig>> config = key_config();
  InputAssignDialog dialog{*config, "ja-JP", {}};
};

TEST(InputRowTest, TextNamesTheEventTypeTheDeviceIndexAndTheKey) {
  struct Case {
    InputEventType type;
    std::uint32_t index;
    std::uint64_t key;
    const char* text;
  };
  const Case cases[] = {
      {InputEventType::MidiInNote, 0, vxk::input::pack_midi_key(9, 36), "MidiInNote[0], ch.9, note.36"},
      {InputEventType::KeyboardKey, 1, 13, "KeyboardKey[1], 13 'Enter'"},
      {InputEventType::HidKey, 2, vxk::input::pack_hid_key(1, 4), "HidKey[2], page.0x01, id.0x04"},
      {InputEventType::Unknown, 0, 0, "Unknown[0], unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InputRow::new_(InputDeviceType::Unknown, c.index, c.type, c.key).text, c.text);
  }
  // The same input whatever the device type says; another index, type or key is another input.
  const auto a = InputRow::new_(InputDeviceType::MidiIn, 0, InputEventType::MidiInNote, 36);
  EXPECT_TRUE(a.same_input(InputRow::new_(InputDeviceType::HID, 0, InputEventType::MidiInNote, 36)));
  EXPECT_FALSE(a.same_input(InputRow::new_(InputDeviceType::MidiIn, 1, InputEventType::MidiInNote, 36)));
  EXPECT_FALSE(a.same_input(InputRow::new_(InputDeviceType::MidiIn, 0, InputEventType::HidKey, 36)));
  EXPECT_FALSE(a.same_input(InputRow::new_(InputDeviceType::MidiIn, 0, InputEventType::MidiInNote, 38)));
}

TEST_F(InputAssignDialogTest, OpensWithPlaceholdersThePadsAndTheStoredAssignment) {
  ASSERT_EQ(dialog.live_rows.size(), 16u);
  EXPECT_TRUE(std::all_of(dialog.live_rows.begin(), dialog.live_rows.end(),
                          [](const InputRow& r) { return r.is_placeholder() && r.text == "Unknown[0], unknown"; }));
  ASSERT_EQ(dialog.pads.size(), 26u);
  EXPECT_EQ(dialog.pads.front(), D::LeftCrash);
  EXPECT_EQ(dialog.pads.back(), D::Find);
  EXPECT_EQ(std::count(dialog.pads.begin(), dialog.pads.end(), D::HiHat_Control), 0);
  EXPECT_EQ(dialog.pedal_min, 20);
  EXPECT_EQ(dialog.pedal_max, 100);
  EXPECT_EQ(dialog.pedal_current, 70);
  EXPECT_FALSE(dialog.last_input);
  EXPECT_EQ(dialog.result, InputAssignResult::None);
  EXPECT_THAT(rows_of(D::Bass), ElementsAre("MidiInNote[0], ch.9, note.36"));
  EXPECT_THAT(rows_of(D::HiHat_Open), ElementsAre("KeyboardKey[0], 65 'A'"));
  // Entries the dialog never offers are kept.
  EXPECT_THAT(rows_of(D::HiHat_Control), ElementsAre("MidiInControlChange[0], ch.9, cc.4"));
}

TEST_F(InputAssignDialogTest, NavigatingTakesNothingAndListeningTakesTheFirstPressOnly) {
  // Navigating, keys and pads move the focus: none is listed; Escape cancels.
  EXPECT_TRUE(dialog.navigating());
  feed({note(36), key(40), key(13)});
  EXPECT_TRUE(
      std::all_of(dialog.live_rows.begin(), dialog.live_rows.end(), [](auto& r) { return r.is_placeholder(); }));
  EXPECT_FALSE(dialog.last_input);
  EXPECT_FALSE(dialog.add_requested);

  // Listening: never listed are releases, mouse buttons, controller changes and keys of devices without an
  // entry; Enter asks for the assignment; a held key is listed but is not taken; the first press is.
  dialog.listen(true);
  EXPECT_FALSE(dialog.navigating());
  feed({note(36, InputState::Released), key(1, InputState::Pressed, InputDeviceType::Mouse), pedal(64),
        note(40, InputState::Pressed, 99), key(13), key(66, InputState::Pressing)});
  EXPECT_TRUE(dialog.listening);
  EXPECT_TRUE(dialog.add_requested);
  EXPECT_EQ(dialog.live_rows.back().text, "KeyboardKey[0], 66 'B'");
  EXPECT_FALSE(dialog.last_input);
  feed({note(36), note(38)});
  EXPECT_FALSE(dialog.listening);
  EXPECT_EQ(std::count_if(dialog.live_rows.begin(), dialog.live_rows.end(), [](auto& r) { return r.is_placeholder(); }),
            14);
  EXPECT_EQ(dialog.live_rows.back().text, "MidiInNote[0], ch.9, note.36");
  ASSERT_TRUE(dialog.last_input);
  EXPECT_EQ(dialog.last_input->device_type, InputDeviceType::MidiIn);
  // The hit taken reaches the GUI in this frame: it moves nothing; the next frame navigates again.
  EXPECT_FALSE(dialog.navigating());
  feed({});
  EXPECT_TRUE(dialog.navigating());
  EXPECT_EQ(dialog.result, InputAssignResult::None);

  // A key taken holds the navigation back until it is let go, and a frame more.
  take({key(40)});
  EXPECT_EQ(dialog.last_input->text, "KeyboardKey[0], 40 '↓'");
  feed({});
  feed({});
  EXPECT_FALSE(dialog.navigating());
  feed({key(40, InputState::Released)});
  EXPECT_FALSE(dialog.navigating());
  feed({});
  EXPECT_TRUE(dialog.navigating());

  // Escape stops listening and takes nothing; navigating, it cancels.
  dialog.listen(true);
  feed({key(27)});
  EXPECT_FALSE(dialog.listening);
  EXPECT_EQ(dialog.result, InputAssignResult::None);
  feed({key(27)});  // still held: its press must not cancel
  EXPECT_EQ(dialog.result, InputAssignResult::None);
  feed({key(27, InputState::Released)});
  feed({});
  feed({key(27)});
  EXPECT_EQ(dialog.result, InputAssignResult::Cancel);

  // Sixteen inputs later no placeholder is left and the oldest rows dropped off the top.
  for (std::uint16_t k = 0; k < 16; ++k) take({key(static_cast<std::uint16_t>(65 + k))});
  EXPECT_EQ(dialog.live_rows.size(), 16u);
  EXPECT_EQ(dialog.live_rows.front().text, "KeyboardKey[0], 65 'A'");
  EXPECT_EQ(dialog.live_rows.back().text, "KeyboardKey[0], 80 'P'");
}

TEST_F(InputAssignDialogTest, RowsAndPadsReadAsPlayersNameThemInBothLanguages) {
  const auto catalog = std::make_shared<zorvan_resources::MessageCatalog>();
  const auto j = InputRow::new_(InputDeviceType::Keyboard, 0, InputEventType::KeyboardKey, 74);
  const auto kick =
      InputRow::new_(InputDeviceType::MidiIn, 1, InputEventType::MidiInNote, vxk::input::pack_midi_key(9, 36));
  EXPECT_EQ(j.shown(*catalog, "en-US"), "Keyboard 1: J");
  EXPECT_EQ(j.shown(*catalog, "ja-JP"), "キーボード 1: J");
  EXPECT_EQ(kick.shown(*catalog, "en-US"), "MIDI 2: note 36 (ch.10)");
  EXPECT_EQ(drums_input_name(*catalog, "en-US", D::Snare_OpenRim), "Snare open rim");
  EXPECT_EQ(drums_input_name(*catalog, "ja-JP", D::Pause_Resume), "一時停止／再開");
  // Every pad and command, and every kind of input, has its name in both languages.
  for (std::size_t v = 0; v < vxk::input::kDrumsInputTypeNames.size(); ++v) {
    for (const char* language : {"en-US", "ja-JP"}) {
      EXPECT_NE(drums_input_name(*catalog, language, static_cast<D>(v)), zorvan_resources::kNoText) << v;
    }
  }
  for (const auto type : {InputEventType::Unknown, InputEventType::KeyboardKey, InputEventType::MouseButton,
                          InputEventType::HidKey, InputEventType::MidiInNote, InputEventType::MidiInControlChange}) {
    EXPECT_EQ(InputRow::new_(InputDeviceType::Unknown, 0, type, 0).shown(*catalog, "ja-JP").find("(no text)"),
              std::string::npos);
  }
}

TEST_F(InputAssignDialogTest, AssigningMovesTheInputToTheEndOfTheSelectedPad) {
  // Without a last input nothing happens and an Enter press waits for one.
  dialog.add_requested = true;
  dialog.assign_last_input();
  EXPECT_TRUE(dialog.add_requested);

  take({note(38)});  // the snare's note
  select(D::Bass);
  dialog.assign_last_input();
  EXPECT_FALSE(dialog.add_requested);
  EXPECT_THAT(rows_of(D::Bass), ElementsAre("MidiInNote[0], ch.9, note.36", "MidiInNote[0], ch.9, note.38"));
  // The snare keeps an empty entry (its list then shows no rows, not "none").
  ASSERT_TRUE(dialog.assignments.contains(D::Snare));
  EXPECT_TRUE(dialog.assignments.at(D::Snare).empty());
  EXPECT_EQ(dialog.assigned_pad(*dialog.last_input), D::Bass);

  // Assigned again to the same pad, it moves to the end of that pad's rows; the row chosen before is chosen no
  // more (its place now holds another input, which Remove would take out).
  dialog.chosen_assigned = 1;  // note.38
  take({note(36)});
  dialog.assign_last_input();
  EXPECT_THAT(rows_of(D::Bass), ElementsAre("MidiInNote[0], ch.9, note.38", "MidiInNote[0], ch.9, note.36"));
  EXPECT_FALSE(dialog.chosen_assigned);

  // A pad without an entry gets one.
  select(D::Find);
  dialog.assign_last_input();
  EXPECT_THAT(rows_of(D::Find), ElementsAre("MidiInNote[0], ch.9, note.36"));
  EXPECT_THAT(rows_of(D::Bass), ElementsAre("MidiInNote[0], ch.9, note.38"));
}

TEST_F(InputAssignDialogTest, DeleteAllAndTheAssignedPadShown) {
  select(D::Bass);
  dialog.delete_all();
  EXPECT_FALSE(dialog.assignments.contains(D::Bass));
  dialog.delete_all();  // nothing left to delete
  EXPECT_FALSE(dialog.assignments.contains(D::Bass));

  const auto pedal_row =
      InputRow::new_(InputDeviceType::MidiIn, 0, InputEventType::MidiInControlChange, vxk::input::pack_midi_key(9, 4));
  EXPECT_EQ(dialog.assigned_pad(pedal_row), D::HiHat_Control);
  const auto unassigned = InputRow::new_(InputDeviceType::MidiIn, 0, InputEventType::MidiInNote, 99);
  dialog.assignments[D::Unknown].push_back(unassigned);
  EXPECT_FALSE(dialog.assigned_pad(unassigned));
}

TEST_F(InputAssignDialogTest, ResetReloadsTheAssignmentsOnly) {
  take({note(38), pedal(10)});
  select(D::Ride);
  dialog.assign_last_input();
  dialog.chosen_assigned = 0;
  dialog.load_assignments(*config);
  EXPECT_FALSE(dialog.chosen_assigned);
  EXPECT_THAT(rows_of(D::Snare), ElementsAre("MidiInNote[0], ch.9, note.38"));
  EXPECT_FALSE(dialog.assignments.contains(D::Ride));
  EXPECT_EQ(dialog.live_rows.back().text, "MidiInNote[0], ch.9, note.38");
  EXPECT_EQ(dialog.pads[dialog.selected_pad], D::Ride);
  EXPECT_EQ(dialog.pedal_min, 10);
}

TEST_F(InputAssignDialogTest, OkWritesTheAssignmentsAndKeepsTheStoredPedalRangeWithoutAReading) {
  take({key(81)});  // Q
  select(D::LeftCrash);
  dialog.assign_last_input();
  KeyConfig written = *config->read();
  dialog.write_back(written);
  ASSERT_EQ(written.Devices.size(), 2u);
  EXPECT_EQ(written.Devices[0].Name, "Keyboard");
  EXPECT_EQ(written.Devices[1].PermanentId, "ALSA#Kit--->ALSA#Kit#Kit MIDI 1");
  EXPECT_EQ(written.Devices[1].device_handle, kMidiHandle);
  const auto& keys = written.Devices[0].TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns;
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys.at(81), D::LeftCrash);
  EXPECT_EQ(keys.at(65), D::HiHat_Open);
  EXPECT_EQ(written.Devices[1].TypeAssigns.at(InputEventType::MidiInControlChange).KeyAssigns.at(0x904),
            D::HiHat_Control);
  // Positions are never limits: with no reading of the pedal the stored range stays as it was.
  EXPECT_EQ(written.FootPedalMin, 20u);
  EXPECT_EQ(written.FootPedalMax, 100u);
}

TEST_F(InputAssignDialogTest, RawPedalReadingsWidenTheRangeAndTheResetRestartsTheMaximum) {
  dialog.reset_pedal_max();  // no reading yet: nothing to restart from
  EXPECT_EQ(dialog.pedal_max, 100);
  feed({pedal(50), pedal(110), pedal(5), pedal(60)});
  EXPECT_EQ(dialog.pedal_current, 60);
  EXPECT_EQ(dialog.pedal_max, 110);
  EXPECT_EQ(dialog.pedal_min, 5);
  dialog.reset_pedal_max();
  EXPECT_EQ(dialog.pedal_max, 60);
  EXPECT_EQ(dialog.pedal_min, 5);
  feed({pedal(90)});
  KeyConfig written = *config->read();
  dialog.write_back(written);
  EXPECT_EQ(written.FootPedalMin, 5u);
  EXPECT_EQ(written.FootPedalMax, 90u);
}

TEST_F(InputAssignDialogTest, AnInputOfAnUnknownDeviceIndexStopsTheWriteBack) {
  dialog.assignments[D::Tom1].push_back(InputRow::new_(InputDeviceType::HID, 3, InputEventType::HidKey, 0x10004));
  KeyConfig written = *config->read();
  EXPECT_DEATH(dialog.write_back(written), "バグ: 不正なデバイスインデックスがあるぞ！");
}

}  // namespace
}  // namespace zorvan_stages::stage05_settings
