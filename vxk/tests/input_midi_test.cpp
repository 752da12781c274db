// MIDI input through the source seam: ports found by polling, opened once, removed and replugged; messages
// to events stamped with the timer; hardware device ids; a machine without MIDI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "input/input_system.hpp"
#include "input/midiin.hpp"
#include "sync/manual_reset_event.hpp"
#include "support/fake_input.hpp"
#include "support/log_capture.hpp"

namespace vxk::input {
namespace {

using test::fake_midi_options;
using test::FakeMidiBus;
using test::ManualTimer;
using ::testing::HasSubstr;

// A port id has three parts joined by '#': the MIDI system, the client and the port. The hardware
// id below is the first two parts, then "--->", then the whole port id.
constexpr std::string_view kPort = "ALSA#TD-17#TD-17 MIDI 1";
constexpr std::string_view kHardwareId = "ALSA#TD-17--->ALSA#TD-17#TD-17 MIDI 1";

// The tests keep their own pointers to the timer and the bus that the input system works with, so
// they can move the time or plug a port and then look at what the system makes of it.
class MidiInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto system = InputSystem::create(timer, test::test_window(), fake_midi_options(bus));
    ASSERT_TRUE(system) << system.error().to_string();
    input.emplace(std::move(*system));
  }
  // GoogleTest calls TearDown even after a fatal failure in SetUp, and then `input` is still
  // empty.
  void TearDown() override {
    if (input) input->dispose().finish();
  }
  // The timer is set before the message goes out because the event takes its time when the message
  // is handled; the other order would stamp it with the previous time.
  void send(std::vector<std::uint8_t> bytes, double at) {
    timer->set(at);
    ASSERT_TRUE(bus->send(std::string(kPort), std::move(bytes)));
  }

  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
  std::shared_ptr<FakeMidiBus> bus = std::make_shared<FakeMidiBus>();
  std::optional<InputSystem> input;
};

// The high half of the first byte is the kind of message and the low half the channel: 0x99 is a
// note on for channel 9, 0x89 a note off for the same channel, 0xB0 a control change on channel 0.
// Only these three kinds become events, and only when complete.
TEST(MidiEvent, MessagesToEvents) {
  const InputDeviceId id{InputDeviceType::MidiIn, 1};
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<InputEvent> event;
  };
  const auto note = [&](std::uint8_t ch, std::uint8_t n, std::uint8_t v, InputState s) {
    InputEvent e;
    e.key = InputEventKey{InputEventType::MidiInNote, id, pack_midi_key(ch, n)};
    e.note_channel = ch;
    e.note = n;
    e.velocity = v;
    e.state = s;
    e.time = 5.0;
    return e;
  };
  InputEvent cc;
  cc.key = InputEventKey{InputEventType::MidiInControlChange, id, 4};
  cc.cc_channel = 0;
  cc.controller = 4;
  cc.control_value = 64;
  cc.time = 5.0;
  const Case cases[] = {
      {{0x99, 38, 100}, note(9, 38, 100, InputState::Pressed)},
      {{0x99, 38, 0}, note(9, 38, 0, InputState::Released)},  // note on with velocity 0 is a release
      {{0x89, 38, 64}, note(9, 38, 64, InputState::Released)},
      {{0xB0, 4, 64}, cc},
      {{0xC0, 5}, std::nullopt},           // program change
      {{0xE0, 0, 64}, std::nullopt},       // pitch bend
      {{0xA9, 38, 10}, std::nullopt},      // aftertouch
      {{0xF8}, std::nullopt},              // clock
      {{0xF0, 0x7E, 0xF7}, std::nullopt},  // system exclusive
      {{0x99, 38}, std::nullopt},          // incomplete
  };
  for (const auto& c : cases) {
    // Comparing the optionals checks both whether there is an event and what it holds. The cast
    // makes a failure print the status byte as a number, not as a character.
    EXPECT_EQ(midi_event_of(c.bytes, id, 5.0), c.event) << int(c.bytes[0]);
  }
  // The packed key is the channel times 256 plus the note: 9 × 256 + 38 = 2342.
  EXPECT_EQ(midi_event_of(std::vector<std::uint8_t>{0x99, 38, 100}, id, 0)->key.packed_key, 2342u);
}

// Deriving an id a second time must change nothing, so the function can be given ids of either
// form. Three parts alone do not make a port id: the name beginning with `\\?\` also has two '#'
// and stays as it is, and so does an ALSA name with only two parts.
TEST(HardwareDeviceId, DerivedFromThePortsClient) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {std::string(kPort), std::string(kHardwareId)},
      {"alsa#Kit#Port", "alsa#Kit--->alsa#Kit#Port"},
      {"JACK#system#midi_capture_1", "JACK#system--->JACK#system#midi_capture_1"},
      // Already derived, another system's form, raw-input names: unchanged, never an error.
      {std::string(kHardwareId), std::string(kHardwareId)},
      {"parent--->child", "parent--->child"},
      {"SWD#MMDEVAPI#MIDII_1234.0#{6dc23320-ab33-4ce4-80d4-bbb3ebbf2814}",
       "SWD#MMDEVAPI#MIDII_1234.0#{6dc23320-ab33-4ce4-80d4-bbb3ebbf2814}"},
      {"\\\\?\\swd#mmdevapi#x", "\\\\?\\swd#mmdevapi#x"},
      {"Keyboard", "Keyboard"},
      {"ALSA#no-port", "ALSA#no-port"},
  };
  for (const auto& c : cases) {
    auto id = InputSystem::get_hardware_device_id(c.in);
    ASSERT_TRUE(id) << c.in;
    EXPECT_EQ(*id, c.out);
  }
}

// The trailing "24:0" is the ALSA client and port number, which can differ after a replug. Leaving
// it out gives both names the same id, so the device is recognised again. The "1" of "MIDI 1"
// belongs to the port's name and stays, and the first colon becomes '#'.
TEST(MidiPortId, NumbersOfThePortAreLeftOut) {
  EXPECT_EQ(midi_port_id("ALSA", "TD-17:TD-17 MIDI 1 24:0"), kPort);
  EXPECT_EQ(midi_port_id("ALSA", "TD-17:TD-17 MIDI 1 28:0"), kPort);
  EXPECT_EQ(midi_port_id("JACK", "system:midi_capture_1"), "JACK#system#midi_capture_1");
}

TEST_F(MidiInputTest, PortsAreFoundOpenedAndListed) {
  vxk::test::LogCapture log;
  bus->plug(std::string(kPort), "TD-17:TD-17 MIDI 1");
  input->scan_midi_ports();
  EXPECT_THAT(log.text(),
              HasSubstr("MIDI入力デバイスが追加されました。[TD-17:TD-17 MIDI 1(" + std::string(kHardwareId) + ")]"));
  EXPECT_THAT(log.text(), HasSubstr("MIDI入力デバイスの列挙が完了しました。"));
  const InputDeviceId id{InputDeviceType::MidiIn, 1};
  const auto devices = input->devices();
  ASSERT_TRUE(devices.contains(id));
  EXPECT_EQ(devices.at(id), (InputDevice{"TD-17:TD-17 MIDI 1", std::string(kHardwareId), id}));

  // Listed again: nothing new.
  input->scan_midi_ports();
  // The port is matched against the devices already listed before it is opened, so the second scan
  // opens nothing.
  EXPECT_EQ(bus->opens, 1);

  send({0x99, 38, 100}, 1.25);
  send({0x99, 38, 0}, 1.5);
  const auto events = input->poll_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key.device_id, id);
  EXPECT_EQ(events[0].time, 1.25);  // the timer when the message was handled
  EXPECT_EQ(events[1].state, InputState::Released);
  // poll_events() hands over what has gathered and leaves the queue empty.
  EXPECT_TRUE(input->poll_events().empty());
}

// The first connection had handle 1. The same port coming back gets 2, so an id kept from before
// the unplugging does not point to the new connection.
TEST_F(MidiInputTest, ReplugGetsTheNextHandleAndTheOldPortCloses) {
  vxk::test::LogCapture log;
  bus->plug(std::string(kPort), "TD-17");
  input->scan_midi_ports();
  bus->unplug(std::string(kPort));
  // Unplugging changes only the bus; the input system learns of it when the next scan no longer
  // finds the port.
  input->scan_midi_ports();
  EXPECT_THAT(log.text(), HasSubstr("MIDI入力デバイスが削除されました。[TD-17(" + std::string(kHardwareId) + ")]"));
  EXPECT_EQ(bus->closes, 1);
  EXPECT_TRUE(input->devices().empty());

  bus->plug(std::string(kPort), "TD-17");
  input->scan_midi_ports();
  EXPECT_TRUE(input->devices().contains(InputDeviceId{InputDeviceType::MidiIn, 2}));
}

// The reports are called directly here, and the port is never plugged into the bus, so the counts
// of openings and closings come from these calls alone.
TEST(MidiInputReports, DoubleDetectionAndUnknownRemoval) {
  auto bus = std::make_shared<FakeMidiBus>();
  auto timer = std::make_shared<ManualTimer>();
  auto midi = MidiInput::create(timer, std::make_unique<test::FakeMidiSource>(bus), std::chrono::milliseconds(0));
  ASSERT_TRUE(midi);
  vxk::test::LogCapture log;
  const MidiPortInfo port{std::string(kPort), "TD-17"};
  ASSERT_TRUE((*midi)->on_device_added(port));
  EXPECT_FALSE((*midi)->on_device_added(port));
  EXPECT_THAT(log.text(),
              HasSubstr("このデバイスは既に登録済みです（二重検知？）。[TD-17:" + std::string(kHardwareId) + "]"));
  // A port already listed is turned away before it is opened, so the second report leaves the
  // count at 1.
  EXPECT_EQ(bus->opens, 1);

  // Removal takes the port id, while the log shows the hardware id derived from it. An unknown
  // port is reported and refused, and the list keeps its one device.
  EXPECT_FALSE((*midi)->on_device_removed("ALSA#Other#Port"));
  EXPECT_THAT(log.text(), HasSubstr("指定されたデバイスは登録されていません。[ID: ALSA#Other--->ALSA#Other#Port]"));
  EXPECT_EQ((*midi)->device_list().size(), 1u);
  (*midi)->dispose().finish();
  EXPECT_EQ(bus->closes, 1);
  // The devices stay listed after disposal; their ports are closed.
  EXPECT_EQ((*midi)->device_list().size(), 1u);
}

// The outer call finds the port unlisted and starts opening it; inside that opening the nested
// call opens it too and lists it. When the outer call comes back it has to look at the list again,
// finds the port there, closes its own opening and returns false. That makes two openings, one
// closing and one device; without the second look the port would be listed twice or its extra
// opening would leak.
TEST(MidiInputReports, PortOpensWithoutTheStateLockAndADuplicateFoundMeanwhileCloses) {
  auto bus = std::make_shared<FakeMidiBus>();
  auto timer = std::make_shared<ManualTimer>();
  auto created = MidiInput::create(timer, std::make_unique<test::FakeMidiSource>(bus), std::chrono::milliseconds(0));
  ASSERT_TRUE(created);
  MidiInput& midi = **created;
  const MidiPortInfo port{std::string(kPort), "TD-17"};
  // While the first opening waits, polls go on (they would wait for the lock for 6 s and stop the program
  // if it were held) and a second report of the same port gets in first.
  bus->on_open = [&] {
    static_cast<void>(midi.take_events());
    EXPECT_TRUE(midi.on_device_added(port));
  };
  EXPECT_FALSE(midi.on_device_added(port));
  EXPECT_EQ(bus->opens, 2);
  EXPECT_EQ(bus->closes, 1);
  EXPECT_EQ(midi.device_list().size(), 1u);
  midi.dispose().finish();
}

TEST_F(MidiInputTest, SetTimerStampsLaterMessages) {
  bus->plug(std::string(kPort), "TD-17");
  input->scan_midi_ports();
  auto other = std::make_shared<ManualTimer>(42.0);
  input->set_timer(other);
  // The message goes straight to the bus because the fixture's send() would also set the old
  // timer. The time of 42.0 shows that a port opened before the change uses the new timer too.
  ASSERT_TRUE(bus->send(std::string(kPort), {0xB0, 4, 10}));
  const auto events = input->poll_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].time, 42.0);
  EXPECT_EQ(events[0].state, InputState::Pressed);
}

TEST(MidiWithoutBackend, WarnsAndRunsWithoutPorts) {
  vxk::test::LogCapture log;
  InputSystemOptions options;
  // The factory's failure must not fail InputSystem::create: it becomes a warning, and scanning,
  // polling, listing and disposing still work, with empty results.
  options.midi_source = []() -> Result<std::unique_ptr<MidiSource>> { return fail(hresult::E_FAIL, "no sequencer"); };
  auto system = InputSystem::create(std::make_shared<ManualTimer>(), test::test_window(), options);
  ASSERT_TRUE(system) << system.error().to_string();
  EXPECT_THAT(log.text(), HasSubstr("warning MIDI入力を利用できません。"));
  system->scan_midi_ports();
  EXPECT_TRUE(system->poll_events().empty());
  EXPECT_TRUE(system->devices().empty());
  system->dispose().finish();
}

TEST(MidiWithoutBackend, SystemSourceFailsQuietlyWithoutTheSequencer) {
  if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has a MIDI sequencer";
  // No other backend is tried (a JACK client would write its connection failures to stderr): the input
  // system then runs without MIDI.
  ::testing::internal::CaptureStderr();
  auto source = open_system_midi_source();
  // The captured text is fetched before the first ASSERT, since a fatal failure returns from the
  // test and would leave stderr captured.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(source);
  EXPECT_THAT(source.error().message(), HasSubstr("/dev/snd/seq"));
  EXPECT_EQ(err, "");
}

// The watcher and the ports are stopped where the stopping is finished, with no lock held: a watcher that ends
// is joined and every port closed; one hung in its driver is left after the limit, and ends once it answers.
TEST(MidiStopping, StopsTheWatcherAndClosesThePortsOrLeavesAHungDriverAfterTheLimit) {
  for (const bool hung : {false, true}) {
    SCOPED_TRACE(hung ? "hung" : "answering");
    vxk::test::LogCapture log;
    auto bus = std::make_shared<FakeMidiBus>();
    // With an interval of 5 ms the watcher finds the port by itself, so the test waits for the
    // device to appear, for at most 10 s, instead of calling scan_midi_ports().
    auto midi = MidiInput::create(std::make_shared<ManualTimer>(), std::make_unique<test::FakeMidiSource>(bus),
                                  std::chrono::milliseconds(5));
    ASSERT_TRUE(midi);
    bus->plug(std::string(kPort), "TD-17");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((*midi)->device_list().empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ((*midi)->device_list().size(), 1u);
    // The event starts out set in the answering case, so closing passes straight through it. In
    // the hung case it starts unset, and closing blocks until the test sets it or 8 s have passed.
    auto release = std::make_shared<ManualResetEvent>(!hung);
    bus->on_close = [release] { static_cast<void>(release->wait_timeout(Duration::from_secs(8))); };

    auto stopping = (*midi)->dispose();
    const auto started = std::chrono::steady_clock::now();
    stopping.finish(std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - started;
    // The bound lies between the 300 ms limit and the 8 s of the hung close: staying under it
    // shows that finish() gave up on the driver and did not wait it out.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(log.contains("MIDI デバイスの終了を待たずに続けます。"), hung);
    release->set();
    // The count is read under the bus's mutex because in the hung case the port is closed by a
    // thread that is still running. The lock is given back before each sleep, so that thread can
    // get in.
    const auto closes = [&] {
      std::lock_guard lock(bus->mutex);
      return bus->closes;
    };
    const auto closed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (closes() == 0 && std::chrono::steady_clock::now() < closed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard lock(bus->mutex);
    // Exactly one closing is expected in both cases: a stop that was given up on still closes its
    // port once the driver answers, and does not close it twice.
    EXPECT_EQ(bus->closes, 1);
    EXPECT_TRUE(bus->open.empty());
  }
}

}  // namespace
}  // namespace vxk::input
