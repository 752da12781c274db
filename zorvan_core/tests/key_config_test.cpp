// The key-assignment file: the strict reader and the writer, defaults and limits, the refresh of stored
// device ids, device binding and key lookup, the upgrade chain from versions 5 and 6, and the start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <vxk/tests/support/fake_input.hpp>
#include "support/log_capture.hpp"
#include "stored/key_config/v005/key_config.hpp"
#include "stored/key_config/v006/key_config.hpp"
#include "stored/key_config/key_config.hpp"

namespace zorvan_core::stored::key_config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using vxk::input::InputDevice;

// Takes the key-assignment record through its whole life: from_yaml_str parses it, validate clamps
// the limits, update_device_map ties entries to connected devices, drums_input_type_of looks up a
// key, and save writes the record back. The file tests work on copies of fixtures in a folder of
// their own and count the .bak files beside them. The binding tests push events through a real
// input system fed by a fake MIDI bus; an event must be polled and given to update_device_map
// before its key can be looked up. A LogCapture has to exist before the call whose messages are
// checked.
const fs::path kData = fs::path(ZORVAN_TEST_DATA) / "key_config";

// Binary mode keeps the bytes as they are, so two results can be compared to show that a file was
// not touched. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Owns a randomly named folder for one test and removes it with its contents on destruction.
// file_from and write use the same file name, so the later call replaces the earlier file.
class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() / ("key_config_test_" + vxk::random_id_text());
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // Owner rights come first, because entries cannot be deleted from a folder without write
    // permission. The calls that take an error_code report failures there instead of throwing out
    // of the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The fixture copied in as the key-assignment file.
  fs::path file_from(std::string_view fixture) const {
    const fs::path file = path_ / "KeyConfiguration.yaml";
    // Without overwrite_existing the copy would throw when the file is already there, as it is in
    // the start-up test that reuses one folder.
    fs::copy_file(kData / fixture, file, fs::copy_options::overwrite_existing);
    return file;
  }
  fs::path write(std::string_view text) const {
    const fs::path file = path_ / "KeyConfiguration.yaml";
    // The temporary stream is closed, and so flushed, at the end of this statement, before a
    // caller reads the file.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::size_t backups() const {
    std::size_t n = 0;
    // The comparison adds 0 or 1. extension() returns just the part from the last dot, so a longer
    // name that ends in .bak counts too.
    for (const auto& e : fs::directory_iterator(path_)) n += e.path().extension() == ".bak";
    return n;
  }

 private:
  fs::path path_;
};

// --- reader and writer ---

TEST(KeyConfigReader, Failures) {
  struct Case {
    std::string text;
    std::string error;
  };
  // All the limits but no Devices, so each case can append its own and fail at one chosen place.
  const std::string head = "Version: 7\nFootPedalMin: 0\nFootPedalMax: 90\nHHVolocityMin: 20\n";
  // An entry that lacks only TypeAssigns. The text added by the cases is indented to continue this
  // same entry.
  const std::string device = "Devices:\n- Type: Keyboard\n  Index: 0\n  Name: K\n  PermanentId: Keyboard\n";
  // Numbers in quotes are strings to the reader, so '88' and '7' are refused. 4294967296 is one
  // more than a u32 can hold. A repeated top-level field is an error, unlike a repeated kind or
  // key code, which the next test shows to be accepted.
  const Case cases[] = {
      {"", "missing field `Version`"},
      {"# only a comment\n", "missing field `Version`"},
      {"- 1\n- 2\n", "expected struct KeyConfig"},
      {"7\n", "expected struct KeyConfig"},
      {head, "missing field `Devices`"},
      {head + "Version: 7\nDevices: []\n", "duplicate field `Version`"},
      {head + device, "missing field `TypeAssigns`"},
      {head + device + "  TypeAssigns:\n    KeyboardKey: {}\n", "missing field `KeyAssigns`"},
      {head + device + "  TypeAssigns:\n    Keyboard:\n      KeyAssigns: {}\n", "unknown variant `Keyboard`"},
      {head + device + "  TypeAssigns:\n    KeyboardKey:\n      KeyAssigns:\n        '88': Snare\n", "expected u64"},
      {head + device + "  TypeAssigns:\n    KeyboardKey:\n      KeyAssigns:\n        88: snare\n",
       "unknown variant `snare`"},
      {"Version: 7\nFootPedalMin: 0\nFootPedalMax: 4294967296\nHHVolocityMin: 20\nDevices: []\n", "FootPedalMax"},
      {"Version: 7\nFootPedalMin: -1\nFootPedalMax: 90\nHHVolocityMin: 20\nDevices: []\n", "FootPedalMin"},
      {"Version: '7'\nFootPedalMin: 0\nFootPedalMax: 90\nHHVolocityMin: 20\nDevices: []\n", "expected u32"},
      {head + "Devices:\n- Type: keyboard\n  Index: 0\n  Name: K\n  PermanentId: K\n  TypeAssigns: {}\n",
       "unknown variant `keyboard`"},
      {head + "Devices:\n- Type: 1\n  Index: 0\n  Name: K\n  PermanentId: K\n  TypeAssigns: {}\n",
       "unknown variant `1`"},
      {head + "Devices:\n- Type: HID\n  Index: 0\n  Name: [a]\n  PermanentId: K\n  TypeAssigns: {}\n",
       "expected a string"},
      {head + "Devices: {}\n", "expected a sequence"},
      {head + "Devices: []\n---\nVersion: 7\n", "document"},
  };
  for (const auto& c : cases) {
    auto read = KeyConfig::from_yaml_str(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_THAT(read.error().message(), HasSubstr(c.error)) << c.text;
  }
}

TEST(KeyConfigReader, LenientWhereTheFormatIs) {
  // Unknown fields are skipped at three depths (Extra, Unknown, Other), and numbers may be
  // hexadecimal or signed: 0x10 is 16 and +20 is 20. 4294967295 is the largest u32. A field left
  // blank reads as empty text or an empty map.
  const std::string text =
      "Extra:\n  nested: {a: [1, 2]}\nVersion: 5\nFootPedalMin: 0x10\nFootPedalMax: 4294967295\nHHVolocityMin: +20\n"
      "Devices:\n"
      "- Type: HID\n  Index: 1\n  Name: 123\n  PermanentId:\n  Unknown: x\n  TypeAssigns:\n"
      "- Type: Keyboard\n  Index: 0\n  Name: 'a: b'\n  PermanentId: Keyboard\n  TypeAssigns:\n"
      "    KeyboardKey:\n      Other: 1\n      KeyAssigns:\n        88: Snare\n        88: Bass\n        0x20: Find\n"
      "    KeyboardKey:\n      KeyAssigns:\n        81: LeftCrash\n        88: Tom1\n";
  auto read = KeyConfig::from_yaml_str(text);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->Version, 5u);  // not compared with 7
  EXPECT_EQ(read->FootPedalMin, 16u);
  EXPECT_EQ(read->FootPedalMax, 4294967295u);
  EXPECT_EQ(read->HHVolocityMin, 20u);
  ASSERT_EQ(read->Devices.size(), 2u);
  // A bare number is accepted where text is expected and keeps its spelling.
  EXPECT_EQ(read->Devices[0].Name, "123");
  EXPECT_EQ(read->Devices[0].PermanentId, "");
  EXPECT_TRUE(read->Devices[0].TypeAssigns.empty());
  EXPECT_EQ(read->Devices[1].Name, "a: b");
  // A kind or a code given twice: the later entry wins.
  const auto& keys = read->Devices[1].TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns;
  // The second KeyboardKey block replaces the first as a whole and is not merged with it: 0x20
  // (Find) is gone, and 88 is Tom1 rather than Bass.
  EXPECT_EQ(keys, (KeyAssignMap{{81, DrumsInputType::LeftCrash}, {88, DrumsInputType::Tom1}}));
  // The next index and the device handle are not taken from the text; from_yaml_str leaves them
  // empty and 0.
  EXPECT_TRUE(read->next_device_index.empty());
  EXPECT_EQ(read->Devices[1].device_handle, 0u);

  // Devices with no value means an empty list, while leaving the key out is the error checked in
  // the failure cases.
  auto empty_devices =
      KeyConfig::from_yaml_str("Version: 7\nFootPedalMin: 0\nFootPedalMax: 90\nHHVolocityMin: 20\nDevices:\n");
  ASSERT_TRUE(empty_devices) << empty_devices.error().to_string();
  EXPECT_TRUE(empty_devices->Devices.empty());
}

TEST(KeyConfigWriter, RoundTripAndEmptyCollections) {
  auto example = KeyConfig::from_yaml_str(read_file(kData / "v7_example.yaml"));
  ASSERT_TRUE(example) << example.error().to_string();
  KeyConfig record = *example;
  DeviceInfo hostile;
  hostile.Type = InputDeviceType::MidiIn;
  hostile.Index = 4;
  // Line breaks, an escape character, quotes, a comment sign and a trailing tab must all survive
  // writing and reading.
  hostile.Name = "a\r\n\x1b: #'\"\ttail\t";
  hostile.PermanentId = "123";
  // operator[] creates the entry as a side effect, which gives a kind of input with an empty key
  // map.
  hostile.TypeAssigns[InputEventType::MidiInNote];  // a kind without keys
  // A handle other than 0 is set on purpose, to show that it does not reach the file.
  hostile.device_handle = 9;
  record.Devices.push_back(hostile);
  DeviceInfo numbers;
  numbers.Type = InputDeviceType::HID;
  // As plain YAML this would be a boolean, so it tests that text comes back as text.
  numbers.Name = "true";
  numbers.PermanentId = "";
  // The largest 64-bit code, which would be lost if a key passed through a signed or
  // floating-point type.
  numbers.TypeAssigns[InputEventType::HidKey].KeyAssigns[18446744073709551615ull] = DrumsInputType::Tom3_Rim;
  record.Devices.push_back(numbers);
  record.next_device_index[InputDeviceType::MidiIn] = 5;

  auto text = record.serialize();
  ASSERT_TRUE(text) << text.error().to_string();
  auto back = KeyConfig::from_yaml_str(*text);
  ASSERT_TRUE(back) << back.error().to_string() << "\n" << *text;
  // The handle and the next index belong to the running program and are not stored, so they are
  // cleared from the copy before comparing.
  KeyConfig expected = record;
  expected.next_device_index.clear();
  for (auto& d : expected.Devices) d.device_handle = 0;
  EXPECT_EQ(*back, expected) << *text;
  // The quotes mark the digits as text in the written file.
  EXPECT_THAT(*text, HasSubstr("'123'"));
  EXPECT_THAT(*text, HasSubstr("TypeAssigns:\n    MidiInNote:\n      KeyAssigns: {}"));

  KeyConfig none = KeyConfig::default_();
  EXPECT_THAT(*none.serialize(), HasSubstr("Devices: []"));
  // A default entry has no kinds at all. Its map is written as {} rather than left blank.
  DeviceInfo bare;
  none.Devices.push_back(bare);
  EXPECT_THAT(*none.serialize(), HasSubstr("TypeAssigns: {}"));
}

// --- defaults and limits ---

TEST(KeyConfigDefaults, MatchTheFormat) {
  const KeyConfig d = KeyConfig::default_();
  EXPECT_EQ(d.Version, 7u);
  EXPECT_EQ(d.FootPedalMin, 0u);
  EXPECT_EQ(d.FootPedalMax, 90u);
  EXPECT_EQ(d.HHVolocityMin, 20u);
  EXPECT_TRUE(d.Devices.empty());
  EXPECT_TRUE(d.next_device_index.empty());
  EXPECT_EQ(v006::KeyConfig::default_().Version, 6u);
}

TEST(KeyConfigValidate, ClampsEachLimitWithOneLine) {
  test::LogCapture log;
  KeyConfig k = KeyConfig::default_();
  // Only 200 lies outside 0 to 127, so one limit is changed and one line is logged; 127 itself is
  // still allowed.
  k.FootPedalMin = 100;
  k.FootPedalMax = 200;
  k.HHVolocityMin = 127;
  k.validate();
  EXPECT_EQ(k.FootPedalMax, 127u);
  EXPECT_EQ(k.FootPedalMin, 100u);  // above FootPedalMax is allowed
  EXPECT_EQ(k.HHVolocityMin, 127u);
  const std::string text = log.text();
  // The message reports the value before clamping, and the text here must match the log's own
  // spelling of the names.
  EXPECT_THAT(text, HasSubstr("Input.FoorPedalMax の値は 0～127 である必要があります。（指定された値: 200）"));
  EXPECT_THAT(text, Not(HasSubstr("Input.HHVelocityMin")));
  EXPECT_THAT(text, Not(HasSubstr("Input.FoorPedalMin")));
}

TEST(KeyConfigRefresh, IdsAndNextIndex) {
  TempFolder dir;
  const fs::path file = dir.file_from("v6_midi_only.yaml");
  test::LogCapture log;
  // load does not convert or refuse an older version number; the file goes in as version 6. It
  // does bring stored device ids up to date.
  auto k = KeyConfig::load(file);
  ASSERT_TRUE(k) << k.error().to_string();
  ASSERT_EQ(k->Devices.size(), 2u);
  // A current id is the instrument's part of the port id, then --->, then the whole port id.
  EXPECT_EQ(k->Devices[1].PermanentId, "ALSA#Pad--->ALSA#Pad#Pad MIDI 1");
  EXPECT_THAT(log.text(), HasSubstr("デバイスリストに変更があったため、キーコンフィグファイルを更新しました。"));
  // The changed id is written back to the file during load, not just kept in memory.
  EXPECT_THAT(read_file(file), HasSubstr("PermanentId: ALSA#Pad--->ALSA#Pad#Pad MIDI 1"));
  // Index 0 and 3 of one type: the next entry gets 4.
  EXPECT_EQ(k->next_device_index.at(InputDeviceType::MidiIn), 4u);
  // A type without entries has no counter.
  EXPECT_FALSE(k->next_device_index.contains(InputDeviceType::Keyboard));
}

TEST(KeyConfigRefresh, IdsOfAnotherSystemAreKept) {
  TempFolder dir;
  const fs::path file = dir.file_from("foreign_ids.yaml");
  const std::string before = read_file(file);
  auto k = KeyConfig::load(file);
  ASSERT_TRUE(k) << k.error().to_string();
  ASSERT_EQ(k->Devices.size(), 1u);
  EXPECT_THAT(k->Devices[0].PermanentId, ::testing::StartsWith("SWD#MMDEVAPI#"));
  // Equal bytes show that load leaves the file alone when no id needs a change.
  EXPECT_EQ(read_file(file), before);
}

TEST(KeyConfigSave, ClampsAndWritesAtomically) {
  TempFolder dir;
  const fs::path file = dir.path() / "KeyConfiguration.yaml";
  KeyConfig k = KeyConfig::default_();
  k.FootPedalMax = 200;
  ASSERT_TRUE(k.save(file));
  // save clamps the record it is called on as well as the text, so memory and file agree
  // afterwards.
  EXPECT_EQ(k.FootPedalMax, 127u);
  EXPECT_THAT(read_file(file), HasSubstr("FootPedalMax: 127"));
  auto back = KeyConfig::load(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FootPedalMax, 127u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// --- binding and lookup ---

class KeyConfigBindingTest : public ::testing::Test {
 protected:
  // Builds an input system with a manual timer and the shared fake bus, so events arrive only when
  // a test sends them.
  void SetUp() override {
    auto created =
        vxk::input::InputSystem::create(std::make_shared<vxk::input::test::ManualTimer>(),
                                        vxk::input::test::test_window(), vxk::input::test::fake_midi_options(bus));
    ASSERT_TRUE(created) << created.error().to_string();
    // InputSystem comes out of a create call that can fail, hence the optional that is filled here
    // and not in a constructor.
    input.emplace(std::move(*created));
  }
  void TearDown() override { input->dispose().finish(); }
  // One keyboard record through the input system, polled.
  std::vector<InputEvent> key(std::uint16_t vk, bool down = true) {
    vxk::input::RsRawInput r;
    r.kind = vxk::input::RIM_TYPEKEYBOARD;
    r.keyboard.vkey = vk;
    // Flags of 0 mean a press; RI_KEY_BREAK marks a release.
    r.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
    input->handle_raw_input(r, 1.0);
    return input->poll_events();
  }
  std::vector<InputEvent> note(const std::string& port, std::uint8_t n) {
    // 0x99 is a MIDI note-on for channel 10, which is 9 when counted from 0; 100 is the velocity.
    EXPECT_TRUE(bus->send(port, {0x99, n, 100}));
    return input->poll_events();
  }
  // Plugging into the bus is not enough: the input system learns of the port through the scan. The
  // port's id doubles as its name.
  void plug(const std::string& port) {
    bus->plug(port, port);
    input->scan_midi_ports();
  }

  // Created with the fixture, before SetUp hands it to the input system. Both share it, so what a
  // test sends on the bus reaches the input.
  std::shared_ptr<vxk::input::test::FakeMidiBus> bus = std::make_shared<vxk::input::test::FakeMidiBus>();
  std::optional<vxk::input::InputSystem> input;
};

TEST_F(KeyConfigBindingTest, FirstKeyboardGetsTheDefaultKeys) {
  KeyConfig k = KeyConfig::default_();
  const auto events = key(81);
  // No entry exists yet for the keyboard, so this call adds one and binds it, and the same event
  // can be looked up at once.
  k.update_device_map(events, *input);
  ASSERT_EQ(k.Devices.size(), 1u);
  EXPECT_EQ(k.Devices[0].Type, InputDeviceType::Keyboard);
  EXPECT_EQ(k.Devices[0].Index, 0u);
  EXPECT_EQ(k.Devices[0].Name, "Keyboard");
  EXPECT_EQ(k.Devices[0].PermanentId, "Keyboard");
  // These 19 are the keys that the table in the next test lists with a drum or an action.
  EXPECT_EQ(k.Devices[0].TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns.size(), 19u);
  EXPECT_EQ(k.drums_input_type_of(events[0].key), DrumsInputType::LeftCrash);
  EXPECT_EQ(k.drums_input_type_of(key(82)[0].key), DrumsInputType::Unknown);
  // A second event of a keyboard adds nothing.
  k.update_device_map(key(88), *input);
  EXPECT_EQ(k.Devices.size(), 1u);
}

// The keys the player's guide names, pressed on the first keyboard: each plays its drum or action, and the
// keys it keeps for the menus and the window play none.
TEST_F(KeyConfigBindingTest, TheGuidesKeysPlayTheirDrums) {
  using D = DrumsInputType;
  struct Case {
    const char* key;
    // The virtual-key code of a letter equals its capital letter in ASCII, so the table can use
    // character literals.
    std::uint16_t vk;
    DrumsInputType drum;
  };
  const Case cases[] = {
      {"Q", 'Q', D::LeftCrash},
      {"A", 'A', D::HiHat_Open},
      {"Z", 'Z', D::HiHat_Close},
      {"S", 'S', D::HiHat_Foot},
      {"X", 'X', D::Snare},
      {"C", 'C', D::Bass},
      {"Space", 0x20, D::Bass},
      {"V", 'V', D::Tom1},
      {"B", 'B', D::Tom2},
      {"N", 'N', D::Tom3},
      {"M", 'M', D::RightCrash},
      {"K", 'K', D::Ride},
      {"Pause", 0x13, D::Pause_Resume},
      {"Page Up", 0x21, D::SeekForward},
      {"Page Down", 0x22, D::SeekBackward},
      {"Home", 0x24, D::SetLoopSectionStartPart},
      {"End", 0x23, D::SetLoopSectionEndPart},
      {"Backspace", 0x08, D::MoveLoopSectionStartPart},
      {"F3", 0x72, D::Find},
      {"Enter", 0x0D, D::Unknown},
      {"Escape", 0x1B, D::Unknown},
      {"Left", 0x25, D::Unknown},
      {"Up", 0x26, D::Unknown},
      {"Right", 0x27, D::Unknown},
      {"Down", 0x28, D::Unknown},
      {"F11", 0x7A, D::Unknown},
  };
  // One record serves all the keys: the first press adds the keyboard with its defaults and later
  // presses find that entry.
  KeyConfig k = KeyConfig::default_();
  for (const Case& c : cases) {
    const auto events = key(c.vk);
    // A single event is expected because key() polls each time, so nothing is left over from the
    // previous round.
    ASSERT_EQ(events.size(), 1u) << c.key;
    k.update_device_map(events, *input);
    EXPECT_EQ(k.drums_input_type_of(events[0].key), c.drum) << c.key;
    // The release event is polled inside key() and dropped, which leaves the next press alone in
    // its list.
    key(c.vk, false);
  }
}

TEST_F(KeyConfigBindingTest, FurtherDevicesStartEmptyWithTheirOwnIndex) {
  KeyConfig k = KeyConfig::default_();
  plug("ALSA#Kit#A");
  plug("ALSA#Pad#B");
  const auto a = note("ALSA#Kit#A", 38);
  // Unlike the first keyboard, a MIDI device gets no default keys. Indices are counted per device
  // type, so the two kits become 0 and 1.
  k.update_device_map(a, *input);
  const auto b = note("ALSA#Pad#B", 38);
  k.update_device_map(b, *input);
  ASSERT_EQ(k.Devices.size(), 2u);
  EXPECT_EQ(k.Devices[0].Index, 0u);
  EXPECT_EQ(k.Devices[1].Index, 1u);
  EXPECT_EQ(k.Devices[1].PermanentId, "ALSA#Pad--->ALSA#Pad#B");
  EXPECT_TRUE(k.Devices[1].TypeAssigns.empty());
  EXPECT_EQ(k.drums_input_type_of(b[0].key), DrumsInputType::Unknown);
  // find_device returns the address of the element in Devices itself, not of a copy.
  EXPECT_EQ(k.find_device(b[0].key.device_id), &k.Devices[1]);
}

TEST_F(KeyConfigBindingTest, AStoredEntryIsBoundByIdOrAdoptsTheInstrumentsNewPort) {
  KeyConfig k = KeyConfig::default_();
  DeviceInfo stored;
  stored.Type = InputDeviceType::MidiIn;
  // The part before ---> names the instrument and the part after it the port. Only the port
  // differs from the one plugged in below, which is what allows the entry to be adopted.
  stored.PermanentId = "ALSA#Kit--->ALSA#Kit#Old port";
  // Channel 9 and note 38 match the bytes 0x99, 38 that note() sends.
  stored.TypeAssigns[InputEventType::MidiInNote].KeyAssigns[vxk::input::pack_midi_key(9, 38)] = DrumsInputType::Snare;
  k.Devices.push_back(stored);
  DeviceInfo twin = stored;  // a second entry of the same id is never bound
  twin.TypeAssigns.clear();
  k.Devices.push_back(twin);
  plug("ALSA#Kit#New port");

  // The first event adopts the new id but is not yet bound; the next one is.
  auto first = note("ALSA#Kit#New port", 38);
  k.update_device_map(first, *input);
  EXPECT_EQ(k.Devices[0].PermanentId, "ALSA#Kit--->ALSA#Kit#New port");
  // The entry has the new id by now, but its handle is not set yet, so the lookup finds no device.
  EXPECT_EQ(k.drums_input_type_of(first[0].key), DrumsInputType::Unknown);
  auto second = note("ALSA#Kit#New port", 38);
  // The id now matches in full, so this call binds the entry and the stored Snare is found.
  k.update_device_map(second, *input);
  EXPECT_EQ(k.drums_input_type_of(second[0].key), DrumsInputType::Snare);
  // A handle of 0 means that the entry is not bound. Adopting the port also added no third entry.
  EXPECT_EQ(k.Devices[1].device_handle, 0u);
  EXPECT_EQ(k.Devices.size(), 2u);
}

TEST_F(KeyConfigBindingTest, AnEventOfAnUnpluggedDeviceIsSkipped) {
  KeyConfig k = KeyConfig::default_();
  plug("ALSA#Kit#A");
  // The order is the point: the note is sent while the port is connected, and the port is gone
  // before polling. The event still arrives, but its device is no longer known.
  ASSERT_TRUE(bus->send("ALSA#Kit#A", {0x99, 38, 100}));
  bus->unplug("ALSA#Kit#A");
  input->scan_midi_ports();
  test::LogCapture log;
  const auto events = input->poll_events();
  ASSERT_EQ(events.size(), 1u);
  k.update_device_map(events, *input);
  EXPECT_TRUE(k.Devices.empty());
  EXPECT_EQ(k.drums_input_type_of(events[0].key), DrumsInputType::Unknown);
  EXPECT_THAT(log.text(), HasSubstr("接続されていないデバイスの入力を無視しました。"));
}

TEST_F(KeyConfigBindingTest, AddingADeviceTheInputSystemDoesNotKnowStops) {
  // The threadsafe style starts the test program anew for the death test, because a plain fork
  // copies only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  KeyConfig k = KeyConfig::default_();
  // Id 77 was never registered with the input system, and add_device ends the program instead of
  // adding an entry without a name.
  EXPECT_DEATH(k.add_device(InputDeviceId{InputDeviceType::HID, 77}, *input),
               "バグ: デバイスが InputSystem に登録されていないぞ！");
}

// --- upgrade chain and start-up ---

TEST(KeyConfigUpgrade, FromVersion5AddsFindToTheFirstKeyboard) {
  TempFolder dir;
  const fs::path file = dir.file_from("v5_current_ids.yaml");
  test::LogCapture log;
  // One call takes the file from version 5 through 6 to 7 and rewrites it in place, so the result
  // is read from the file again.
  KeyConfig::upgrade_file(file);
  auto k = KeyConfig::from_yaml_str(read_file(file));
  ASSERT_TRUE(k) << k.error().to_string();
  EXPECT_EQ(k->Version, 7u);
  EXPECT_EQ(k->FootPedalMin, 10u);
  // The file held 200, as the log line below shows; the upgrade clamps it to 127.
  EXPECT_EQ(k->FootPedalMax, 127u);
  EXPECT_EQ(k->HHVolocityMin, 30u);
  ASSERT_EQ(k->Devices.size(), 2u);
  EXPECT_EQ(k->Devices[0].Type, InputDeviceType::MidiIn);
  EXPECT_EQ(k->Devices[0].TypeAssigns.at(InputEventType::MidiInNote).KeyAssigns.size(), 2u);
  const auto& keys = k->Devices[1].TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns;
  // The two stored keys stay and 114 (0x72, the F3 key) is added for Find.
  EXPECT_EQ(keys, (KeyAssignMap{{88, DrumsInputType::Snare}, {67, DrumsInputType::Bass}, {114, DrumsInputType::Find}}));
  EXPECT_THAT(log.text(), HasSubstr("Input.FoorPedalMax の値は 0～127 である必要があります。（指定された値: 200）"));
}

TEST(KeyConfigUpgrade, FindStepCases) {
  struct Case {
    std::string fixture;
    // Whether the message about F3 being in use must appear. It is checked both ways, so a warning
    // without cause fails too.
    bool warned;
    std::size_t devices;
  };
  // With Find already assigned nothing is added and nothing is logged. The file with two MIDI
  // devices ends with three entries, because a keyboard is added.
  const Case cases[] = {
      {"v6_f3_taken.yaml", true, 1},
      {"v6_find_assigned.yaml", false, 2},
      {"v6_midi_only.yaml", false, 3},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path file = dir.file_from(c.fixture);
    test::LogCapture log;
    KeyConfig::upgrade_file(file);
    auto k = KeyConfig::from_yaml_str(read_file(file));
    ASSERT_TRUE(k) << c.fixture << ": " << k.error().to_string();
    EXPECT_EQ(k->Version, 7u) << c.fixture;
    ASSERT_EQ(k->Devices.size(), c.devices) << c.fixture;
    EXPECT_EQ(log.contains("Find の既定の入力キーは既に使用されています。Find への割り当てを省略します。"), c.warned)
        << c.fixture;
  }
  // F3 taken: it keeps its type and Find stays unassigned.
  {
    TempFolder dir;
    const fs::path file = dir.file_from("v6_f3_taken.yaml");
    KeyConfig::upgrade_file(file);
    auto k = KeyConfig::from_yaml_str(read_file(file));
    // Code 114 is held under MouseButton, not KeyboardKey, and still blocks the assignment: the
    // step looks at the codes of other kinds of input as well.
    EXPECT_EQ(k->Devices[0].TypeAssigns.at(InputEventType::MouseButton).KeyAssigns.at(114), DrumsInputType::Tom1);
    EXPECT_FALSE(k->Devices[0].TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns.contains(114));
  }
  // Without a keyboard entry one is appended after the drum kits.
  {
    TempFolder dir;
    const fs::path file = dir.file_from("v6_midi_only.yaml");
    KeyConfig::upgrade_file(file);
    auto k = KeyConfig::from_yaml_str(read_file(file));
    // The new entry is the last one, so the existing devices keep their places.
    const auto& added = k->Devices.back();
    EXPECT_EQ(added.Type, InputDeviceType::Keyboard);
    EXPECT_EQ(added.Index, 0u);
    EXPECT_EQ(added.Name, "Keyboard");
    EXPECT_EQ(added.PermanentId, "Keyboard");
    // The added keyboard gets Find alone, not the 19 default keys that a first keyboard receives
    // from update_device_map.
    EXPECT_EQ(added.TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns,
              (KeyAssignMap{{114, DrumsInputType::Find}}));
  }
}

TEST(KeyConfigUpgrade, DiscardedContentIsSetAside) {
  struct Case {
    std::string fixture;
    std::size_t devices;
  };
  // Version 3 and an unreadable version 5 become the version-7 file with the keyboard's Find key; an
  // unreadable version 6 becomes the version-7 default.
  const Case cases[] = {{"v3.yaml", 1}, {"v6_broken.yaml", 0}};
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path file = dir.file_from(c.fixture);
    const std::string before = read_file(file);
    KeyConfig::upgrade_file(file);
    auto k = KeyConfig::from_yaml_str(read_file(file));
    ASSERT_TRUE(k) << c.fixture << ": " << k.error().to_string();
    EXPECT_EQ(k->Version, 7u);
    // 90 is the default, which shows that the limits of the old file were dropped and not carried
    // over.
    EXPECT_EQ(k->FootPedalMax, 90u);
    ASSERT_EQ(k->Devices.size(), c.devices) << c.fixture;
    if (c.devices == 1) {
      EXPECT_EQ(k->Devices[0].TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns,
                (KeyAssignMap{{114, DrumsInputType::Find}}));
    }
    // Exactly one copy is made, and it must hold the original bytes, since it is all that remains
    // of the player's settings.
    ASSERT_EQ(dir.backups(), 1u) << c.fixture;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().extension() == ".bak") {
        EXPECT_EQ(read_file(e.path()), before);
      }
    }
  }
  TempFolder dir;
  // Valid YAML that lacks required fields counts as unreadable too. The file is set aside, and the
  // Find step then adds the one keyboard.
  const fs::path file = dir.write("Version: 5\nFootPedalMin: 0\n");
  KeyConfig::upgrade_file(file);
  auto k = KeyConfig::from_yaml_str(read_file(file));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Devices.size(), 1u);
  EXPECT_EQ(dir.backups(), 1u);
}

TEST(KeyConfigUpgrade, FilesLeftAlone) {
  struct Case {
    std::string text;
    // A part of the expected message. An empty string means that the log is not checked, not that
    // it has to be empty.
    std::string log;
  };
  // Versions the chain has no step for (7, 8, -1, 0) stay as they are. The version must be a plain
  // integer, so "6" in quotes and 6.0 are reported and not upgraded.
  const Case cases[] = {
      {read_file(kData / "v7_example.yaml"), ""},
      {"Version: 8\nanything: 1\n", ""},
      {"Version: -1\n", ""},
      {"Version: 0\nFootPedalMin: 0\n", ""},
      {"Version: \"6\"\n", "'Version' マッピングキーが存在しないか、不正です。"},
      {"Version: 6.0\n", "'Version' マッピングキーが存在しないか、不正です。"},
      {"- [unclosed\n", "KeyConfigファイルの読み込みに失敗しました。"},
      {"# nothing\n", "YAMLが空です。"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path file = dir.write(c.text);
    test::LogCapture log;
    KeyConfig::upgrade_file(file);
    // The file must stay the same byte for byte, even when it cannot be parsed; replacing it is
    // left to load_at_startup.
    EXPECT_EQ(read_file(file), c.text);
    if (!c.log.empty()) {
      EXPECT_THAT(log.text(), HasSubstr(c.log)) << c.text;
    }
    EXPECT_EQ(dir.backups(), 0u);
  }
  TempFolder dir;
  KeyConfig::upgrade_file(dir.path() / "missing.yaml");
  // Upgrading a missing file must not create it; that happens at start-up.
  EXPECT_FALSE(fs::exists(dir.path() / "missing.yaml"));
}

TEST(KeyConfigStartup, CreatesLoadsOrReplacesKeepingABackup) {
  TempFolder dir;
  const fs::path file = dir.path() / "KeyConfiguration.yaml";
  {
    test::LogCapture log;
    // The three steps share one folder and build on each other: here there is no file, so the
    // default is written, and the next step loads it.
    auto k = KeyConfig::load_at_startup(file);
    ASSERT_TRUE(k) << k.error().to_string();
    EXPECT_TRUE(k->Devices.empty());
    EXPECT_THAT(log.text(), HasSubstr("キーコンフィグファイルを新規に生成しました。"));
    EXPECT_EQ(dir.backups(), 0u);
  }
  {
    test::LogCapture log;
    auto k = KeyConfig::load_at_startup(file);
    ASSERT_TRUE(k);
    EXPECT_THAT(log.text(), HasSubstr("キーコンフィグファイルを読み込みました。"));
  }
  // A quoted version: the chain stops, the load fails, the file is set aside and the default written.
  const fs::path quoted = dir.file_from("quoted_version.yaml");
  {
    test::LogCapture log;
    auto k = KeyConfig::load_at_startup(quoted);
    ASSERT_TRUE(k);
    // The failure is logged, yet the call succeeds, because the defaults take the place of the
    // file that was set aside.
    EXPECT_THAT(log.text(), HasSubstr("キーコンフィグファイルの読み込みに失敗しました。"));
    EXPECT_EQ(dir.backups(), 1u);
    // The file at the old path must parse again, so the next start does not fail on it.
    EXPECT_TRUE(KeyConfig::from_yaml_str(read_file(quoted)));
  }
}

// A limit its type cannot hold is brought within bounds; the rest of the file is kept, the file as it was is
// copied beside it and the player told what changed.
TEST(KeyConfigStartup, ALimitOfTheWrongSignIsRepairedAndTheRestKept) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {"real", "-1e308", {"FootPedalMin: -1e308 → 0"}},
      {"negative", "-5", {"FootPedalMin: -5 → 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    auto record = KeyConfig::default_();
    // 33 differs from the default of 20, so a silent reset of the whole record would show up
    // below.
    record.HHVolocityMin = 33;
    std::string text = record.save_text().value();
    const auto at = text.find("FootPedalMin: 0");
    // replace would throw if the text were not found, so a change in the written form stops the
    // test here with a clear failure.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string_view("FootPedalMin: 0").size(), std::string("FootPedalMin: ") + c.value);
    const fs::path file = dir.write(text);
    // load_at_startup fills this only when it had to change something. repaired is true when the
    // rest of the file was kept and false when defaults replaced it.
    std::optional<yaml::ResetNotice> notice;
    auto k = KeyConfig::load_at_startup(file, &notice);
    ASSERT_TRUE(k) << k.error().to_string();
    EXPECT_EQ(k->FootPedalMin, 0u);
    EXPECT_EQ(k->HHVolocityMin, 33u);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->repaired);
    // Each change gives the path of the value, the text as it stood in the file and what it
    // became, such as -5 → 0.
    EXPECT_EQ(notice->changes, c.changes);
    EXPECT_EQ(dir.backups(), 1u);
  }
}

// A value of another type, or a name this program does not know, costs only itself: a limit takes its default,
// an assignment or device entry that does not read is left out, and every other assignment is kept.
TEST(KeyConfigStartup, AValueOfAnotherTypeIsRepairedAloneAndTheRestKept) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::vector<std::string> changes;
    std::size_t keys;  // the assignments of the first device after the load
  };
  // The example's keyboard has three keys, so losing one assignment leaves 2, and losing the whole
  // kind of input leaves 0. A dash after the arrow means that the item was left out; a limit shows
  // its default instead, such as 90.
  const Case cases[] = {
      {"text for a limit", "FootPedalMax: 90", "FootPedalMax: soft", {"FootPedalMax: soft → 90"}, 3},
      {"unknown drum", "88: Snare", "88: Snaer", {"Devices[0].TypeAssigns.KeyboardKey.KeyAssigns.88: Snaer → -"}, 2},
      {"key code that is no number",
       "32: Bass",
       "space: Bass",
       {"Devices[0].TypeAssigns.KeyboardKey.KeyAssigns: space → -"},
       2},
      {"list for a drum",
       "114: Find",
       "114: [Find]",
       {"Devices[0].TypeAssigns.KeyboardKey.KeyAssigns.114: […] → -"},
       2},
      {"unknown kind of input",
       "    KeyboardKey:",
       "    KeyboardKeys:",
       {"Devices[0].TypeAssigns: KeyboardKeys → -"},
       0},
      {"unknown device type", "- Type: Keyboard", "- Type: Keybaord", {"Devices[0].Type: Keybaord → Unknown"}, 3},
      {"device entry that is no record", "Devices:\n", "Devices:\n- broken\n", {"Devices[0]: broken → -"}, 3},
  };
  const std::string example = read_file(kData / "v7_example.yaml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    std::string text = example;
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    // Only the first match is replaced, so each case breaks a single place.
    text.replace(at, c.from.size(), c.to);
    const fs::path file = dir.write(text);
    std::optional<yaml::ResetNotice> notice;
    auto k = KeyConfig::load_at_startup(file, &notice);
    ASSERT_TRUE(k) << k.error().to_string();
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->repaired);
    EXPECT_EQ(notice->changes, c.changes);
    // The backup is made although the file itself is not rewritten yet.
    EXPECT_EQ(dir.backups(), 1u);
    EXPECT_EQ(read_file(file), text) << "the file stays as it was until the next save";
    // In the last case the broken item comes first in the file. It is dropped, and the keyboard
    // behind it becomes the first and only device.
    ASSERT_EQ(k->Devices.size(), 1u);
    std::size_t keys = 0;
    // Summed over the kinds of input, so the count holds whether a bad kind is dropped or left
    // without keys.
    for (const auto& [type, assign] : k->Devices[0].TypeAssigns) keys += assign.KeyAssigns.size();
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(k->Devices[0].PermanentId, "Keyboard");
  }
  // What decides how the rest is read is not repaired: the file is set aside and the defaults written.
  TempFolder dir;
  std::string text = example;
  // Replaces the first characters of the example, which therefore has to begin with its Version
  // line.
  text.replace(0, std::string_view("Version: 7").size(), "Version: seven");
  const fs::path file = dir.write(text);
  std::optional<yaml::ResetNotice> notice;
  auto k = KeyConfig::load_at_startup(file, &notice);
  ASSERT_TRUE(k);
  ASSERT_TRUE(notice.has_value());
  // The notice is filled here as well, but says that the content was replaced: no device is left,
  // and the old file survives as the backup.
  EXPECT_FALSE(notice->repaired);
  EXPECT_TRUE(k->Devices.empty());
  EXPECT_EQ(dir.backups(), 1u);
}

}  // namespace
}  // namespace zorvan_core::stored::key_config
