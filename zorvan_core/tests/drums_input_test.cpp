// The drums input system: drum events, key states and repeats, the history and its ageing, the hi-hat
// crosstalk flag and pedal, menu actions and command sequences. Input goes in through the input system's
// entry for raw-input records and through the MIDI source seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include <vxk/src/sync/manual_reset_event.hpp>

#include <vxk/tests/support/fake_input.hpp>
#include "drums_input/drums_input_system.hpp"
#include "drums_input/pad_menu.hpp"
#include "support/log_capture.hpp"
#include "stored/config/config.hpp"

namespace zorvan_core::drums_input {
namespace {

using stored::key_config::KeyConfig;
using vxk::input::InputDeviceId;
using vxk::input::InputDeviceType;
using vxk::input::InputEventType;
using vxk::input::test::FakeMidiBus;
using vxk::input::test::ManualTimer;
using D = DrumsInputType;

constexpr std::string_view kKit = "ALSA#Kit#Kit MIDI 1";
constexpr std::uint64_t kSnareNote = 2342;  // channel 9, note 38
constexpr std::uint64_t kFootNote = 2348;   // channel 9, note 44

constexpr std::uint64_t note_key(std::uint8_t note) { return vxk::input::pack_midi_key(9, note); }

// Virtual-key codes of the default keyboard assignment.
constexpr std::uint16_t kX = 88, kC = 67, kA = 65, kZ = 90, kS = 83, kB = 66, kN = 78, kR = 82;

class DrumsInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created =
        DrumsInputSystem::new_(timer, vxk::input::test::test_window(), vxk::input::test::fake_midi_options(bus));
    ASSERT_TRUE(created) << created.error().to_string();
    drums.emplace(std::move(*created));
    // The kit's entry, as a saved file holds it: snare and hi-hat foot notes.
    stored::key_config::DeviceInfo kit;
    kit.Type = InputDeviceType::MidiIn;
    kit.PermanentId = "ALSA#Kit--->ALSA#Kit#Kit MIDI 1";
    kit.TypeAssigns[InputEventType::MidiInNote].KeyAssigns = {
        {kSnareNote, D::Snare},         {kFootNote, D::HiHat_Foot},    {note_key(36), D::Bass},
        {note_key(42), D::HiHat_Close}, {note_key(46), D::HiHat_Open}, {note_key(45), D::Tom2},
        {note_key(43), D::Tom3},        {note_key(49), D::LeftCrash}};
    keys.write()->Devices.push_back(kit);
    bus->plug(std::string(kKit), "Kit");
    vxk::input::InputSystem::scan_midi_ports(*drums->input_system().lock());
  }
  void TearDown() override {
    if (drums) drums->dispose().finish();
  }

  void key(std::uint16_t vk, bool down, double time) {
    vxk::input::RsRawInput r;
    r.kind = vxk::input::RIM_TYPEKEYBOARD;
    r.keyboard.vkey = vk;
    r.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
    drums->input_system().lock()->read()->handle_raw_input(r, time);
  }
  void midi(std::vector<std::uint8_t> bytes, double time) {
    timer->set(time);
    ASSERT_TRUE(bus->send(std::string(kKit), std::move(bytes)));
  }
  // One frame: the update at `now` on the application clock.
  std::vector<DrumInputEvent> frame(double now) {
    timer->set(now);
    drums->update(keys);
    return *drums->drum_events().lock()->read();
  }
  std::vector<InputEvent> polled() const { return *drums->input_events().lock()->read(); }
  double pedal() const { return *drums->hihat_pedal_position().lock()->read(); }
  bool history_matches(std::initializer_list<D> sequence) const {
    const std::vector<D> s(sequence);
    return drums->match_history(s);
  }

  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
  std::shared_ptr<FakeMidiBus> bus = std::make_shared<FakeMidiBus>();
  vxk::RwLockEx<KeyConfig> keys{KeyConfig::default_()};
  std::optional<DrumsInputSystem> drums;
};

TEST_F(DrumsInputTest, KeyboardPressBecomesADrumEventInTheSameFrame) {
  key(kX, true, 1.0);
  const auto events = frame(1.01);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].drums_input_type, D::Snare);
  EXPECT_EQ(events[0].input_event.time, 1.0);
  EXPECT_FALSE(events[0].is_hihat_crosstalk);
  EXPECT_EQ(events[0].input_event.key.device_id, (InputDeviceId{InputDeviceType::Keyboard, 0}));
  ASSERT_EQ(keys.read()->Devices.size(), 2u);  // the keyboard's entry was added by its first event
  EXPECT_TRUE(drums->find_drum_event(D::Snare));
  EXPECT_FALSE(drums->find_drum_event(D::Bass));
}

TEST_F(DrumsInputTest, APollOfBoundDevicesReadsTheKeyAssignmentAndAKitPluggedAgainPlaysOnItsFirstNote) {
  midi({0x99, 38, 100}, 1.0);
  key(kX, true, 1.0);
  ASSERT_EQ(frame(1.0).size(), 2u);  // the first note and key bind the kit's entry and the keyboard's

  // Another thread reads the key assignment (spinning: a guard is no place for a wait): a poll that took its
  // write lock would wait for it.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread reader([&] {
    const auto guard = keys.read();
    held = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  midi({0x99, 38, 100}, 2.0);
  key(kX, false, 2.0);
  auto polled = std::async(std::launch::async, [&] { return frame(2.0); });
  const bool done = polled.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  release = true;
  reader.join();
  EXPECT_TRUE(done) << "the poll of bound devices waited for the key assignment's write lock";
  const auto events = polled.get();
  ASSERT_EQ(events.size(), 2u);  // the note and the key's release
  EXPECT_EQ(events[0].drums_input_type, D::Snare);
  EXPECT_EQ(events[1].drums_input_type, D::Snare);

  // Unplugged and plugged again, the kit comes back under a new handle: its first note is bound and typed in
  // the frame it arrives.
  const auto kit_event = std::find_if(events.begin(), events.end(), [](const DrumInputEvent& e) {
    return e.input_event.key.device_id.device_type == InputDeviceType::MidiIn;
  });
  ASSERT_NE(kit_event, events.end());
  const InputDeviceId old_id = kit_event->input_event.key.device_id;
  bus->unplug(std::string(kKit));
  vxk::input::InputSystem::scan_midi_ports(*drums->input_system().lock());
  bus->plug(std::string(kKit), "Kit");
  vxk::input::InputSystem::scan_midi_ports(*drums->input_system().lock());
  midi({0x99, 38, 100}, 3.0);
  const auto again = frame(3.0);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].input_event.key.device_id, old_id);
  EXPECT_EQ(again[0].drums_input_type, D::Snare);
  EXPECT_EQ(keys.read()->Devices.size(), 2u);  // the kit's entry, rebound, and the keyboard's
}

TEST_F(DrumsInputTest, HeldKeyRepeatsAreNoHits) {
  key(kX, true, 1.0);
  ASSERT_EQ(frame(1.0).size(), 1u);
  key(kX, true, 1.5);  // automatic repeats in later frames
  EXPECT_TRUE(frame(1.5).empty());
  EXPECT_EQ(polled().size(), 1u);
  ASSERT_TRUE(drums->last_input_event(polled()[0].key));
  EXPECT_EQ(drums->last_input_event(polled()[0].key)->time, 1.5);

  // A repeat and the release in one frame: the release only, no phantom hit.
  key(kX, true, 1.6);
  key(kX, false, 1.7);
  const auto events = frame(1.7);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].input_event.state, InputState::Released);
  EXPECT_FALSE(drums->last_input_event(polled()[0].key));
  // Press, release and press again in one frame after holding: the new press is a hit.
  key(kX, true, 2.0);
  ASSERT_EQ(frame(2.0).size(), 1u);
  key(kX, false, 2.1);
  key(kX, true, 2.2);
  key(kX, true, 2.3);
  const auto again = frame(2.3);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].input_event.state, InputState::Released);
  EXPECT_EQ(again[1].input_event.state, InputState::Pressed);
  EXPECT_EQ(again[1].input_event.time, 2.2);
}

TEST_F(DrumsInputTest, PressAndReleaseInOneFrameAreBothEdges) {
  key(kC, true, 1.0);
  key(kC, false, 1.05);
  const auto events = frame(1.1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(drums->find_drum_event(D::Bass)->input_event.state, InputState::Pressed);
  // Press and release of a bass key within 0.25 s are the command "bass, bass".
  EXPECT_TRUE(history_matches({D::Bass, D::Bass}));
}

TEST_F(DrumsInputTest, UnassignedKeysAreUnknownAndStayOutOfTheHistory) {
  key(kR, true, 1.0);
  const auto events = frame(1.0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].drums_input_type, D::Unknown);
  EXPECT_FALSE(history_matches({D::Unknown}));
}

TEST_F(DrumsInputTest, MidiNotesHitEveryFrame) {
  midi({0x99, 38, 100}, 1.0);
  auto events = frame(1.0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].drums_input_type, D::Snare);
  EXPECT_EQ(events[0].input_event.velocity, 100);
  // Again next frame without a note-off: a hit again.
  midi({0x99, 38, 90}, 1.1);
  events = frame(1.1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].input_event.state, InputState::Pressed);
  EXPECT_TRUE(history_matches({D::Snare, D::Snare}));
}

TEST_F(DrumsInputTest, HiHatCrosstalk) {
  // Foot (MIDI) at 1.000; a closed hi-hat key 5 ms later is flagged, 20 ms later is not, and one stamped
  // before the last foot event is flagged too.
  struct Case {
    double close_at;
    bool flagged;
  };
  const Case cases[] = {{1.005, true}, {1.020, false}, {0.990, true}};
  for (const auto& c : cases) {
    drums->clear();
    midi({0x99, 44, 100}, 1.000);
    frame(1.0);
    key(kZ, true, c.close_at);
    key(kZ, false, c.close_at + 0.001);
    const auto events = frame(1.1);
    const auto close = std::find_if(events.begin(), events.end(), [](const DrumInputEvent& e) {
      return e.drums_input_type == D::HiHat_Close && e.input_event.state == InputState::Pressed;
    });
    ASSERT_NE(close, events.end()) << c.close_at;
    EXPECT_EQ(close->is_hihat_crosstalk, c.flagged) << c.close_at;
    // The flag is no reason to hide it from the finders.
    EXPECT_TRUE(drums->find_drum_event(D::HiHat_Close));
  }
  // Within one frame the foot comes first in time order.
  drums->clear();
  midi({0x99, 44, 100}, 2.000);
  midi({0x99, 42, 100}, 2.004);
  const auto events = frame(2.1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].is_hihat_crosstalk);
  EXPECT_TRUE(events[1].is_hihat_crosstalk);
}

TEST_F(DrumsInputTest, PedalFromControllerFourAndFromPads) {
  struct Case {
    std::uint32_t min, max;
    std::uint8_t controller, value;
    double before, after;
  };
  const Case cases[] = {
      {0, 90, 4, 45, 1.0, 0.5},  {0, 90, 4, 120, 0.0, 1.0},
      {10, 90, 4, 5, 1.0, 0.0},  {0, 90, 7, 45, 1.0, 1.0},   // another controller leaves it
      {60, 60, 4, 59, 1.0, 0.0}, {60, 60, 4, 60, 0.0, 1.0},  // no range: a switch at the limit
      {90, 10, 4, 5, 1.0, 0.0},  {90, 10, 4, 50, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    keys.write()->FootPedalMin = c.min;
    keys.write()->FootPedalMax = c.max;
    *drums->hihat_pedal_position().lock()->write() = c.before;
    midi({0xB3, c.controller, c.value}, 1.0);
    frame(1.0);
    EXPECT_FALSE(std::isnan(pedal()));
    EXPECT_DOUBLE_EQ(pedal(), c.after) << c.min << ".." << c.max << " " << int(c.value);
  }
  // An open hi-hat key in the same frame wins over the controller.
  keys.write()->FootPedalMin = 0;
  keys.write()->FootPedalMax = 90;
  midi({0xB0, 4, 90}, 2.0);
  key(kA, true, 2.0);
  frame(2.0);
  EXPECT_EQ(pedal(), 0.0);
  key(kS, true, 2.1);
  frame(2.1);
  EXPECT_EQ(pedal(), 1.0);
  // A frame without events changes nothing.
  EXPECT_TRUE(frame(2.2).empty());
  EXPECT_TRUE(polled().empty());
  EXPECT_EQ(pedal(), 1.0);
}

TEST_F(DrumsInputTest, HistoryAgesOutAfterTwoAndAHalfSeconds) {
  key(kC, true, 1.0);
  key(kC, false, 1.1);
  frame(1.1);
  // An entry exactly 2.5 s old stays; so the pair still matches at 3.5.
  timer->set(3.5);
  EXPECT_TRUE(history_matches({D::Bass}));
  timer->set(3.6000001);
  EXPECT_FALSE(history_matches({D::Bass}));

  key(kC, true, 5.0);
  frame(5.0);
  drums->clear();
  EXPECT_EQ(frame(5.0).size(), 0u);
  EXPECT_FALSE(history_matches({D::Bass}));
}

TEST_F(DrumsInputTest, ClearKeepsThisFramesEvents) {
  key(kX, true, 1.0);
  frame(1.0);
  drums->clear();
  EXPECT_EQ(drums->drum_events().lock()->read()->size(), 1u);
  EXPECT_FALSE(history_matches({D::Snare}));
}

TEST_F(DrumsInputTest, CommandSequences) {
  struct Case {
    std::vector<std::pair<std::uint8_t, double>> notes;
    std::vector<std::uint8_t> pads;
    bool matches;
  };
  const Case cases[] = {
      {{{36, 1.0}, {36, 1.25}}, {8, 8}, true},
      {{{36, 1.0}, {36, 1.26}}, {8, 8}, false},
      {{{36, 1.0}, {38, 1.1}, {36, 1.2}}, {8, 8}, false},         // a snare between
      {{{45, 1.0}, {45, 1.15}, {43, 1.3}}, {10, 10, 11}, false},  // measured from the first hit
      {{{45, 1.0}, {45, 1.1}, {43, 1.2}}, {10, 10, 11}, true},
      {{{46, 1.0}, {42, 1.1}}, {5, 5}, true},  // closed hi-hat lies on the hi-hat lane
      {{{49, 1.0}}, {1}, true},
      {{{36, 1.0}}, {}, false},
  };
  const auto config = stored::config::Config::default_();
  for (const auto& c : cases) {
    drums->clear();
    for (const auto& [note, t] : c.notes) {
      midi({0x99, note, 100}, t);
      frame(t);
    }
    EXPECT_EQ(drums->detect_command(config, c.pads), c.matches)
        << c.notes.size() << " notes, " << c.pads.size() << " pads";
  }
}

TEST_F(DrumsInputTest, AMatchedCommandIsConsumed) {
  const auto config = stored::config::Config::default_();
  const std::vector<std::uint8_t> bass_twice = {8, 8};
  key(kX, true, 0.9);
  frame(0.9);
  key(kC, true, 1.0);
  frame(1.0);
  key(kC, false, 1.05);
  frame(1.05);
  key(kX, false, 1.1);
  frame(1.1);
  EXPECT_TRUE(drums->detect_command(config, bass_twice));
  EXPECT_FALSE(drums->detect_command(config, bass_twice));
  // Older and newer entries stay.
  EXPECT_TRUE(history_matches({D::Snare}));
  EXPECT_TRUE(history_matches({D::Snare}));
  EXPECT_FALSE(drums->detect_command(config, {}));
}

TEST_F(DrumsInputTest, LongCommandsAreCutToTenPads) {
  for (int i = 0; i < 10; ++i) {
    key(kC, i % 2 == 0, 1.0 + i * 0.01);
  }
  frame(1.1);
  std::vector<std::uint8_t> twelve(12, 8);
  twelve[10] = 1;
  twelve[11] = 1;
  EXPECT_TRUE(drums->detect_command(stored::config::Config::default_(), twelve));
}

TEST_F(DrumsInputTest, RideMatchesLeftCrashOnlyWhenPlacedLeft) {
  auto config = stored::config::Config::default_();
  config.RideLeft = true;
  EXPECT_TRUE(DrumsInputSystem::command_chip_matches(config, D::Ride, D::LeftCrash));
  EXPECT_TRUE(DrumsInputSystem::command_chip_matches(config, D::HiHat_Close, D::HiHat_Open));
  config.RideLeft = false;
  EXPECT_FALSE(DrumsInputSystem::command_chip_matches(config, D::Ride, D::LeftCrash));
  // China and Splash follow RideLeft here too.
  config.ChinaLeft = true;
  EXPECT_FALSE(DrumsInputSystem::command_chip_matches(config, D::China, D::LeftCrash));
  EXPECT_FALSE(DrumsInputSystem::command_chip_matches(config, D::Find, D::Find));
}

TEST_F(DrumsInputTest, MenuActions) {
  struct Case {
    std::uint16_t vk;
    MenuAction action;
    bool pressed;
  };
  const Case cases[] = {
      {kX, MenuAction::Left, true},     // snare pad
      {kC, MenuAction::Decide, false},  // bass presses nothing
      {kB, MenuAction::Down, true},     // tom 2
      {81, MenuAction::Decide, true},   // left crash
      {27, MenuAction::Cancel, true},   // Escape
      {13, MenuAction::Decide, true},   // Enter
      {38, MenuAction::Up, true},      {39, MenuAction::Right, true},
  };
  for (const auto& c : cases) {
    key(c.vk, true, 1.0);
    frame(1.0);
    EXPECT_EQ(drums->is_action_pressed(c.action), c.pressed) << c.vk;
    key(c.vk, false, 1.1);
    frame(1.1);
    EXPECT_FALSE(drums->is_action_pressed(c.action)) << c.vk;  // a release presses nothing
  }
  key(27, true, 2.0);
  frame(2.0);
  EXPECT_TRUE(drums->is_cancel_pressed());
  EXPECT_FALSE(drums->is_decide_pressed());
}

TEST_F(DrumsInputTest, PadMenuPressesComeFromTheKitOnlyAndTheLastPressSaysWhoPlays) {
  frame(0.5);
  EXPECT_EQ(last_press_from_pad(*drums), std::nullopt);
  // The kit's left crash, tom 2 and snare, and an unassigned note, in one frame.
  midi({0x99, 49, 100}, 1.0);
  midi({0x99, 45, 100}, 1.01);
  midi({0x99, 60, 100}, 1.02);
  midi({0x99, 38, 100}, 1.03);
  frame(1.05);
  const auto presses = pad_menu_presses(*drums);
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].second, MenuAction::Decide);
  EXPECT_EQ(presses[1].second, MenuAction::Down);
  EXPECT_EQ(presses[2].second, MenuAction::Left);
  EXPECT_EQ(presses[2].first.time, 1.03);
  EXPECT_EQ(last_press_from_pad(*drums), true);

  // The keyboard's tom 2 is a menu action too, but not the kit's: the keyboard plays now.
  key(kB, true, 2.0);
  frame(2.0);
  EXPECT_TRUE(drums->is_down_pressed());
  EXPECT_TRUE(pad_menu_presses(*drums).empty());
  EXPECT_EQ(last_press_from_pad(*drums), false);
  // A release or an unassigned note counts as no press; a pad without a menu action (bass) does count.
  key(kB, false, 2.1);
  midi({0x99, 60, 100}, 2.1);
  frame(2.1);
  EXPECT_EQ(last_press_from_pad(*drums), std::nullopt);
  midi({0x99, 36, 100}, 2.2);
  frame(2.3);
  EXPECT_TRUE(pad_menu_presses(*drums).empty());
  EXPECT_EQ(last_press_from_pad(*drums), true);
}

TEST_F(DrumsInputTest, HeldArrowRepeatsButHeldPadDoesNot) {
  key(40, true, 1.0);
  frame(1.0);
  EXPECT_TRUE(drums->is_down_pressed());
  key(40, true, 1.1);
  frame(1.1);
  EXPECT_TRUE(drums->is_down_pressed());
  key(kB, true, 2.0);
  frame(2.0);
  EXPECT_TRUE(drums->is_down_pressed());
  key(kB, true, 2.1);
  frame(2.1);
  EXPECT_FALSE(drums->is_down_pressed());
}

TEST_F(DrumsInputTest, EveryOperationStopsAfterDispose) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  drums->dispose().finish();
  const DrumsInputSystem& disposed = *drums;
  EXPECT_DEATH(disposed.update(keys), "既に dispose されているぞ");
  EXPECT_DEATH(disposed.clear(), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(disposed.is_decide_pressed()), "既に dispose されているぞ");
  drums.reset();
}

// Shut-down with a kit attached whose driver hangs: the MIDI watcher is stopped and the port closed with no
// lock held, so the drum input stays free for every other thread, and the disposal goes on without the port.
TEST(DrumsInputShutDown, AKitWhosePortHangsHoldsUpNoLockAndNotTheShutDown) {
  zorvan_core::test::LogCapture log;
  auto bus = std::make_shared<FakeMidiBus>();
  auto options = vxk::input::test::fake_midi_options(bus);
  options.midi_poll_interval = std::chrono::milliseconds(10);  // with its watcher thread, as the program runs it
  auto created = DrumsInputSystem::new_(std::make_shared<ManualTimer>(), vxk::input::test::test_window(), options);
  ASSERT_TRUE(created) << created.error().to_string();
  vxk::RwLockEx<DrumsInputSystem> shared(std::move(*created));
  bus->plug(std::string(kKit), "Kit");
  const auto listed = [&] {
    const auto input = shared.read()->input_system().lock();
    return !input->read()->devices().empty();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!listed() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(listed()) << "the watcher did not open the kit's port";

  // Every list and close from now on hangs until the test lets go, as a driver that no longer answers does.
  auto release = std::make_shared<vxk::ManualResetEvent>(false);
  bus->on_list = [release] { static_cast<void>(release->wait_timeout(vxk::Duration::from_secs(8))); };
  bus->on_close = bus->on_list;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the watcher is in its hung list by now

  // Another thread takes the drum input's locks all along, as the window thread does with each key press.
  const auto input_system = shared.read()->input_system();
  std::atomic<bool> disposing{true};
  std::atomic<std::int64_t> longest_ms{0};
  std::thread other([&] {
    while (disposing.load()) {
      const auto asked = std::chrono::steady_clock::now();
      static_cast<void>(shared.read());
      if (const auto input = input_system.lock()) static_cast<void>(input->read());
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
      longest_ms.store(std::max(longest_ms.load(), static_cast<std::int64_t>(waited.count())));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto started = std::chrono::steady_clock::now();
  DrumsInputSystem::dispose_shared(shared);
  const auto took = std::chrono::steady_clock::now() - started;
  disposing.store(false);
  other.join();
  release->set();

  // Bounded by the stopping's limit, not by the hung port (8 s).
  EXPECT_LT(took, std::chrono::seconds(6));
  // The locks were never held across the hung calls (the suite's blocking check would have stopped us too).
  EXPECT_LT(longest_ms.load(), 1000);
  EXPECT_TRUE(log.contains("MIDI デバイスの終了を待たずに続けます。"));
  EXPECT_FALSE(log.contains("Timeout!"));
}

}  // namespace
}  // namespace zorvan_core::drums_input
