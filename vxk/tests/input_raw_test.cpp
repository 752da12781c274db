// Raw input: SDL events to owned records (keys, mouse buttons, game-device reports), records to events
// through their devices, and the input system's device list and poll.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/log.hpp"
#include "core/window_private.hpp"
#include "input/input_system.hpp"
#include "input/raw_input.hpp"
#include "input/raw_input_device.hpp"
#include "input/sdl_input.hpp"
#include "support/fake_input.hpp"
#include "support/log_capture.hpp"

namespace vxk::input {
namespace {

using test::fake_midi_options;
using test::FakeMidiBus;
using test::ManualTimer;
using ::testing::HasSubstr;

// Drives input from made-up SDL events to the events a poll hands out. Keyboard and mouse events
// are built by hand, while game-device events come from a virtual SDL joystick; both are turned
// into records, given to the input system with an explicit time, and read back by polling. MIDI
// messages enter through a fake bus and take their time from a manual timer, which lets the tests
// fix the order of the two sources. A poll drains what was collected, so each expectation covers
// only the input since the previous poll. The SDL event queue is shared by the process, so the
// joystick fixture detaches its device and pumps once more before the system is disposed.
constexpr InputDeviceId kKeyboard{InputDeviceType::Keyboard, 0};
constexpr InputDeviceId kMouse{InputDeviceType::Mouse, 0};

// Scancode and keycode are separate arguments because the virtual key depends on both: a test can
// pair the Q position with the keycode of another layout.
SDL_Event key_event(bool down, SDL_Scancode scancode, SDL_Keycode keycode, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = keycode;
  return e;
}

SDL_Event mouse_event(bool down, Uint8 button) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

// The record the window procedure reads for one SDL event, through the window's own translation.
std::optional<RsRawInput> capture(const SDL_Event& e) {
  // The flag and the message list are local, so no translation state carries over from one
  // captured event to the next.
  bool composing = false;
  std::vector<core::WindowMessage> messages;
  core::translate_event(e, composing, messages);
  for (const auto& m : messages) {
    // The first WM_INPUT message decides the result and other messages are passed over; an event
    // that produces none gives an empty optional.
    if (m.msg == core::wm::WM_INPUT) return RawInput::get_raw_input_data(m);
  }
  return std::nullopt;
}

// Gives each test a fresh input system on a fake MIDI bus and a manual timer. The optional is
// empty until creation succeeds, and a test may empty it again after disposing the system itself.
class RawInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto system = InputSystem::create(timer, test::test_window(), fake_midi_options(bus));
    // A failure here leaves the optional empty and skips the test body, but TearDown still runs,
    // hence its check.
    ASSERT_TRUE(system) << system.error().to_string();
    input.emplace(std::move(*system));
  }
  void TearDown() override {
    if (input) input->dispose().finish();
  }
  // Feeds every SDL event waiting in the queue through capture into the input system at `time`.
  void pump(double time) {
    // Virtual button changes reach the SDL queue only through this update, so it has to come
    // before the polling loop.
    SDL_JoystickUpdate();
    SDL_Event e;
    // The loop empties the queue; events that convert to no record are consumed and dropped.
    while (SDL_PollEvent(&e)) {
      if (auto record = rs_raw_input_from_sdl(e)) input->handle_raw_input(*record, time);
    }
  }

  // The timer and the bus are shared with the system, so a test can move time and send messages
  // while it runs. They are declared before the system and therefore destroyed after it.
  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
  std::shared_ptr<FakeMidiBus> bus = std::make_shared<FakeMidiBus>();
  std::optional<InputSystem> input;
};

TEST(VirtualKeyOf, KeysOfTheAssignmentAndMenus) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    std::uint16_t vk;
  };
  // Left and right modifiers fold into one code, and keypad Enter equals Enter. Digits go by
  // position: the 1 key gives '1' even when the layout types an ampersand there. An unknown key
  // gives 0xFF.
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 13},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
      {SDL_SCANCODE_UP, SDLK_UP, 38},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 39},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 40},
      {SDL_SCANCODE_X, SDLK_x, 88},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 32},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, 19},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 33},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 34},
      {SDL_SCANCODE_HOME, SDLK_HOME, 36},
      {SDL_SCANCODE_END, SDLK_END, 35},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 8},
      {SDL_SCANCODE_F3, SDLK_F3, 114},
      {SDL_SCANCODE_F13, SDLK_F13, 0x7C},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0x10},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0x10},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x11},
      {SDL_SCANCODE_LALT, SDLK_LALT, 0x12},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, 0x60},
      {SDL_SCANCODE_KP_9, SDLK_KP_9, 0x69},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13},
      {SDL_SCANCODE_0, SDLK_0, '0'},
      {SDL_SCANCODE_1, SDLK_AMPERSAND, '1'},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0xBA},
      // Letters follow the layout: the key where US has Q types 'a' on a French layout.
      {SDL_SCANCODE_Q, SDLK_a, 'A'},
      {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0xFF},
  };
  for (const auto& c : cases) EXPECT_EQ(virtual_key_of(c.scancode, c.keycode), c.vk) << c.scancode;
}

TEST_F(RawInputTest, KeyboardRecordsCopyOnlyTheKeyboardPayload) {
  auto down = capture(key_event(true, SDL_SCANCODE_X, SDLK_x));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->kind, RIM_TYPEKEYBOARD);
  EXPECT_EQ(down->keyboard.vkey, 88);
  EXPECT_EQ(down->keyboard.flags, 0);
  // The payloads of the other device kinds must stay at their defaults, so a reader can rely on
  // the kind alone to pick the filled one.
  EXPECT_EQ(down->mouse, RawMouse{});
  EXPECT_TRUE(down->hid_reports.empty());
  EXPECT_EQ(down->hid_report_count, 0u);
  // An automatic repeat carries the same flags as a first press, so the record alone cannot tell
  // the two apart.
  auto repeat = capture(key_event(true, SDL_SCANCODE_X, SDLK_x, true));
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->keyboard.flags, 0);
  auto up = capture(key_event(false, SDL_SCANCODE_X, SDLK_x));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->keyboard.flags, RI_KEY_BREAK);
}

TEST_F(RawInputTest, NoRecordsWithoutARegisteredWindow) {
  // An empty handle takes the registration away. It acts through a temporary object, so the
  // registration lives outside the RawInput that made it, and the second call puts the test window
  // back.
  static_cast<void>(RawInput().register_devices(core::WindowHandle{}));
  EXPECT_FALSE(capture(key_event(true, SDL_SCANCODE_X, SDLK_x)));
  ASSERT_TRUE(RawInput().register_devices(test::test_window()));
  EXPECT_TRUE(capture(key_event(true, SDL_SCANCODE_X, SDLK_x)));
}

TEST_F(RawInputTest, MouseButtonsByTheWholeFlagWord) {
  struct Case {
    std::uint16_t flags;
    // The button code and state of the one expected event, or empty when the flags must yield
    // none.
    std::optional<std::pair<std::uint16_t, InputState>> event;
  };
  // Codes follow the virtual-key numbering, which skips 3: left 1, right 2, middle 4, then 5 and 6
  // for the extra buttons. Two buttons in one word match no single case, so they yield no event at
  // all.
  const Case cases[] = {
      {RI_MOUSE_LEFT_BUTTON_DOWN, {{1, InputState::Pressed}}},
      {RI_MOUSE_LEFT_BUTTON_UP, {{1, InputState::Released}}},
      {RI_MOUSE_RIGHT_BUTTON_DOWN, {{2, InputState::Pressed}}},
      {RI_MOUSE_MIDDLE_BUTTON_UP, {{4, InputState::Released}}},
      {RI_MOUSE_BUTTON_4_DOWN, {{5, InputState::Pressed}}},
      {RI_MOUSE_BUTTON_5_UP, {{6, InputState::Released}}},
      {RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_RIGHT_BUTTON_DOWN, std::nullopt},
      {RI_MOUSE_WHEEL, std::nullopt},
      {0, std::nullopt},
  };
  // The device is built directly, without an input system; its type and handle 0 must reproduce
  // the mouse id in the event keys.
  RawInputDevice mouse(InputDeviceType::Mouse, RIM_TYPEMOUSE, 0, "Mouse", "Mouse");
  for (const auto& c : cases) {
    RsRawInput record;
    record.kind = RIM_TYPEMOUSE;
    record.mouse.button_flags = c.flags;
    std::vector<InputEvent> events;
    mouse.handle_record(record, 2.0, events);
    if (!c.event) {
      EXPECT_TRUE(events.empty()) << c.flags;
      continue;
    }
    // Stops the test before the element accesses below if the event is not there.
    ASSERT_EQ(events.size(), 1u) << c.flags;
    EXPECT_EQ(events[0].key, (InputEventKey{InputEventType::MouseButton, kMouse, c.event->first}));
    EXPECT_EQ(events[0].key_code, c.event->first);
    EXPECT_EQ(events[0].state, c.event->second);
    EXPECT_EQ(events[0].time, 2.0);
  }
  // The SDL buttons reach the same flags: middle is SDL's button 2, right its button 3.
  EXPECT_EQ(capture(mouse_event(true, SDL_BUTTON_RIGHT))->mouse.button_flags, RI_MOUSE_RIGHT_BUTTON_DOWN);
  EXPECT_EQ(capture(mouse_event(false, SDL_BUTTON_MIDDLE))->mouse.button_flags, RI_MOUSE_MIDDLE_BUTTON_UP);
  EXPECT_EQ(capture(mouse_event(true, SDL_BUTTON_X2))->mouse.button_flags, RI_MOUSE_BUTTON_5_DOWN);
}

TEST_F(RawInputTest, FirstKeyCreatesTheKeyboardDeviceAndYieldsItsEvent) {
  vxk::test::LogCapture log;
  std::vector<log::TraceEvent> traces;
  // The sink holds a reference to the local list, so the previous sink must be put back before
  // this test returns.
  auto previous = log::set_trace_sink([&](const log::TraceEvent& e) { traces.push_back(e); });
  // Devices are not listed up front: the first record of a kind adds its device.
  EXPECT_TRUE(input->devices().empty());

  input->handle_raw_input(*rs_raw_input_from_sdl(key_event(true, SDL_SCANCODE_RETURN, SDLK_RETURN)), 1.0);
  input->handle_raw_input(*rs_raw_input_from_sdl(key_event(true, SDL_SCANCODE_RETURN, SDLK_RETURN, true)), 1.1);
  input->handle_raw_input(*rs_raw_input_from_sdl(key_event(false, SDL_SCANCODE_RETURN, SDLK_RETURN)), 1.2);
  log::set_trace_sink(previous);

  EXPECT_THAT(log.text(), HasSubstr("RawInputデバイスが追加されました。[Keyboard(Keyboard)]"));
  const auto events = input->poll_events();
  ASSERT_EQ(events.size(), 3u);
  const InputEventKey enter{InputEventType::KeyboardKey, kKeyboard, 13};
  EXPECT_EQ(events[0].key, enter);
  EXPECT_EQ(events[0].key_code, 13);
  EXPECT_EQ(events[0].state, InputState::Pressed);
  EXPECT_EQ(events[1].state, InputState::Pressed);  // the automatic repeat
  EXPECT_EQ(events[2].state, InputState::Released);

  const auto devices = input->devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.at(kKeyboard), (InputDevice{"Keyboard", "Keyboard", kKeyboard}));

  // Each keyboard record is traced (never to the log file by default: the trace level is off).
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces[0].provider, "VXK_Etw_Logger");
  EXPECT_EQ(traces[0].event, "rawinput");
  EXPECT_EQ(traces[0].fields[0], (std::pair<std::string, std::string>{"msg1", "keyboard"}));
  // The trace carries the key's debug text, so a change to that format also changes the trace.
  EXPECT_EQ(traces[0].fields[1].second, enter.debug_text());
}

TEST_F(RawInputTest, MouseMovementCreatesTheMouseDeviceWithoutEvents) {
  vxk::test::LogCapture log;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  // A motion record has no button flags, yet it is enough to add the mouse to the device list.
  input->handle_raw_input(*rs_raw_input_from_sdl(motion), 1.0);
  EXPECT_THAT(log.text(), HasSubstr("RawInputデバイスが追加されました。[Mouse(Mouse)]"));
  EXPECT_TRUE(input->poll_events().empty());
  EXPECT_TRUE(input->devices().contains(kMouse));
}

TEST_F(RawInputTest, PollSortsByTimeRawInputFirstAtEqualTimes) {
  // The port has to be plugged in before the scan, which is what connects the system to it; only
  // then can messages be sent on it.
  bus->plug("ALSA#Kit#Kit MIDI 1", "Kit:Kit MIDI 1");
  input->scan_midi_ports();
  const auto key = [](bool down) { return *rs_raw_input_from_sdl(key_event(down, SDL_SCANCODE_X, SDLK_x)); };

  // Records arrive out of time order here: the key at 1.000 is fed before the note at 0.999, so
  // the poll has to sort. At 2.000 the key and the note tie and the key comes first, giving note,
  // key, key, note.
  input->handle_raw_input(key(true), 1.000);
  timer->set(0.999);
  // Status 0x99 is a note-on and 0x89 a note-off, both on channel 9 counted from zero. The message
  // takes its time from the timer, so the timer is set before each send.
  ASSERT_TRUE(bus->send("ALSA#Kit#Kit MIDI 1", {0x99, 38, 100}));
  input->handle_raw_input(key(false), 2.000);
  timer->set(2.000);
  ASSERT_TRUE(bus->send("ALSA#Kit#Kit MIDI 1", {0x89, 38, 0}));

  const auto events = input->poll_events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].key.event_type, InputEventType::MidiInNote);
  EXPECT_EQ(events[1].key.event_type, InputEventType::KeyboardKey);
  EXPECT_EQ(events[2].key.event_type, InputEventType::KeyboardKey);
  EXPECT_EQ(events[3].key.event_type, InputEventType::MidiInNote);
  // The system hands out a weak reference to the last polled list, so it must be locked before
  // reading.
  EXPECT_EQ(*input->last_polled_events().lock()->read(), events);

  // An event is handed out once; an empty poll empties the last-polled list.
  EXPECT_TRUE(input->poll_events().empty());
  EXPECT_TRUE(input->last_polled_events().lock()->read()->empty());

  // A press and its release the window system stamped in one millisecond may come out a hair apart the wrong
  // way: the release still follows its press (else the key would stay held), and pads go by time around them.
  timer->set(2.5);
  ASSERT_TRUE(bus->send("ALSA#Kit#Kit MIDI 1", {0x99, 38, 100}));
  // The press is stamped 0.1 microseconds after its release. Sorting by time alone would put the
  // release first, and the following press would then leave the key down.
  input->handle_raw_input(key(true), 3.000'000'2);
  input->handle_raw_input(key(false), 3.000'000'1);
  timer->set(3.000'000'3);
  ASSERT_TRUE(bus->send("ALSA#Kit#Kit MIDI 1", {0x99, 38, 100}));
  const auto crossed = input->poll_events();
  ASSERT_EQ(crossed.size(), 4u);
  EXPECT_EQ(crossed[0].key.event_type, InputEventType::MidiInNote);
  EXPECT_EQ(crossed[0].time, 2.5);
  EXPECT_EQ(crossed[1].state, InputState::Pressed);
  EXPECT_EQ(crossed[1].key.event_type, InputEventType::KeyboardKey);
  EXPECT_EQ(crossed[2].state, InputState::Released);
  // The pair comes out with one shared time, so the list stays ordered by time while the release
  // still follows the press.
  EXPECT_EQ(crossed[2].time, crossed[1].time);
  EXPECT_EQ(crossed[3].key.event_type, InputEventType::MidiInNote);
}

// A virtual game device with four buttons, plugged in for the test.
class GameDeviceTest : public RawInputTest {
 protected:
  void SetUp() override {
    RawInputTest::SetUp();
    // The numbers are axes, buttons and hats: no axes, four buttons, no hats. The result is a
    // device index, which is negative on failure.
    device_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 4, 0);
    ASSERT_GE(device_index, 0) << SDL_GetError();
    // The pump handles the device-added event. The lookup by instance below finds only opened
    // joysticks, and this test opens none itself, so it must come after the pump.
    pump(0.0);
    instance = SDL_JoystickGetDeviceInstanceID(device_index);
    joystick = SDL_JoystickFromInstanceID(instance);
    ASSERT_NE(joystick, nullptr);
  }
  void TearDown() override {
    // Detaching queues a removal event, and the pump delivers it while the system still exists;
    // the base class disposes the system only after that.
    SDL_JoystickDetachVirtual(device_index);
    if (input) pump(0.0);
    RawInputTest::TearDown();
  }
  void set_buttons(std::initializer_list<std::pair<int, bool>> buttons, double time) {
    // Buttons that are not listed keep their state from earlier calls, and all listed changes are
    // made before the single pump, so they share one time.
    for (const auto& [button, down] : buttons) SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    pump(time);
  }
  // Adding one maps instance 0 to handle 1, which keeps game devices off handle 0, the handle of
  // the keyboard and the mouse.
  std::uint64_t handle() const { return static_cast<std::uint64_t>(instance) + 1; }

  int device_index = -1;
  SDL_JoystickID instance = -1;
  SDL_Joystick* joystick = nullptr;
};

TEST_F(GameDeviceTest, ButtonsGiveEventsOnlyWhenTheyChange) {
  vxk::test::LogCapture log;
  set_buttons({{0, true}}, 1.0);
  const InputDeviceId id{InputDeviceType::HID, handle()};
  auto events = input->poll_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, (InputEventKey{InputEventType::HidKey, id, pack_hid_key(kHidButtonUsagePage, 1)}));
  EXPECT_EQ(events[0].hid_usage_page, kHidButtonUsagePage);
  // SDL counts buttons from 0 and HID usages from 1, so virtual button 0 is usage 1 and button 2
  // is usage 3.
  EXPECT_EQ(events[0].hid_usage, 1);
  EXPECT_EQ(events[0].state, InputState::Pressed);
  EXPECT_THAT(log.text(), HasSubstr("RawInputデバイスが追加されました。[HID(HID#"));

  // Buttons 1 and 3 after a report of button 1: one event, button 3 pressed.
  set_buttons({{2, true}}, 2.0);
  events = input->poll_events();
  // Button 1 is still held and is listed again in this report, but an unchanged button gives no
  // event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].hid_usage, 3);
  EXPECT_EQ(events[0].state, InputState::Pressed);

  // No button after two: two releases.
  SDL_JoystickSetVirtualButton(joystick, 0, 0);
  SDL_JoystickSetVirtualButton(joystick, 2, 0);
  SDL_JoystickUpdate();
  // Both changes come in one poll of the window thread; the second report lists nothing.
  pump(3.0);
  events = input->poll_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].state, InputState::Released);
  EXPECT_EQ(events[1].state, InputState::Released);

  const auto devices = input->devices();
  ASSERT_TRUE(devices.contains(id));
  EXPECT_EQ(devices.at(id).name, "HID");
  // Only the prefix is fixed, as the rest of the permanent id depends on the device.
  EXPECT_THAT(devices.at(id).permanent_id, ::testing::StartsWith("HID#"));
}

TEST_F(GameDeviceTest, ReportsOfOneRecordAreComparedInTurn) {
  // Leaves button index 1, which is usage 2, held, so the record below starts from a known state.
  set_buttons({{1, true}}, 1.0);
  ASSERT_EQ(input->poll_events().size(), 1u);
  // Two reports in one record listing the same buttons (2 and 4): events only for the first.
  RsRawInput record;
  record.kind = RIM_TYPEHID;
  record.device = handle();
  // Two reports of one byte each, so the data must hold 1 * 2 = 2 bytes.
  record.hid_report_size = 1;
  record.hid_report_count = 2;
  // Bit n stands for usage n + 1, so 0b1010 lists 2 and 4. Usage 2 is already held, so the first
  // report presses only 4, and the second equals the first and adds nothing.
  record.hid_reports = {0b1010, 0b1010};
  input->handle_raw_input(record, 2.0);
  const auto events = input->poll_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].hid_usage, 4);

  // A report shorter than the device's reports is skipped, the states kept.
  vxk::test::LogCapture log;
  record.hid_report_size = 0;
  record.hid_report_count = 1;
  record.hid_reports = {};
  input->handle_raw_input(record, 3.0);
  EXPECT_TRUE(input->poll_events().empty());
  EXPECT_THAT(log.text(), HasSubstr("HidP_GetData: "));
}

TEST_F(GameDeviceTest, ReplugKeepsTheDeviceIdentityAndReleasesHeldButtons) {
  set_buttons({{0, true}}, 1.0);
  const auto first = input->poll_events();
  ASSERT_EQ(first.size(), 1u);

  // Pulled while the button is down: the button is let go.
  SDL_JoystickDetachVirtual(device_index);
  // No button report comes after the pull, so the release has to be made from the removal itself,
  // using the states kept for the device.
  pump(1.5);
  const auto pulled = input->poll_events();
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_EQ(pulled[0].state, InputState::Released);

  device_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 4, 0);
  pump(1.6);
  // The new attachment has its own instance, and the old joystick pointer belongs to the detached
  // device, so both are fetched again, after the pump that opens the device.
  instance = SDL_JoystickGetDeviceInstanceID(device_index);
  joystick = SDL_JoystickFromInstanceID(instance);
  ASSERT_NE(joystick, nullptr);
  // If the handle had not changed, the identity check below would prove nothing.
  ASSERT_NE(handle(), first[0].key.device_id.device_handle);

  vxk::test::LogCapture log;
  set_buttons({{0, true}}, 2.0);
  const auto again = input->poll_events();
  ASSERT_EQ(again.size(), 1u);
  // The event carries the id from before the unplugging, not one made from the new handle, so keys
  // assigned to the device still match.
  EXPECT_EQ(again[0].key.device_id, first[0].key.device_id);
  EXPECT_EQ(again[0].state, InputState::Pressed);
  // The log capture starts just before the button press, since a device that counts as new is
  // announced with its first record.
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("RawInputデバイスが追加されました。")));
}

TEST_F(RawInputTest, UnknownGameDeviceRecordIsDropped) {
  vxk::test::LogCapture log;
  RsRawInput record;
  record.kind = RIM_TYPEHID;
  // A handle that belongs to no attached device. Without a permanent name the system can neither
  // list the device nor read its report, so the record leaves only a log line.
  record.device = 0x7FFF0000;
  record.hid_report_size = 1;
  record.hid_report_count = 1;
  record.hid_reports = {1};
  input->handle_raw_input(record, 1.0);
  EXPECT_TRUE(input->poll_events().empty());
  EXPECT_TRUE(input->devices().empty());
  EXPECT_THAT(log.text(), HasSubstr("デバイス永続名の生成に失敗しました。"));
}

TEST_F(RawInputTest, EveryOperationStopsAfterDispose) {
  // In this style the child process runs the test again from its start instead of continuing from
  // a fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  input->dispose().finish();
  const InputSystem& disposed = *input;
  EXPECT_DEATH(static_cast<void>(disposed.poll_events()), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(disposed.devices()), "既に dispose されているぞ");
  // Disposing twice also ends the process, so whoever owns the system must dispose it exactly
  // once.
  EXPECT_DEATH(static_cast<void>(input->dispose()), "既に dispose されているぞ");
  // Empties the optional so that TearDown does not dispose the system a second time and abort the
  // whole test run.
  input.reset();
}

}  // namespace
}  // namespace vxk::input
