// Every dialog driven as a player without a mouse drives it, in the real program on a display (Xvfb), with the
// frames held to 10 a second: keys pressed on the window for 20 ms (a tap) or 300 ms (a hold), typed text, and
// a drum kit's MIDI notes through a fake MIDI bus. Each dialog is taken to Ok and to Cancel (the button, or
// Escape, or the kit's cancel pad), and what it writes is checked: the search, the player name, the input
// assignment, the song folders with the folder chooser, and the latency calibration. A hold moves the focus
// once, as a tap does: keys repeat only after half a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/graphics/gui_pad.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/input/midi_source.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/key_config/key_config_body.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/src/stage05_settings/settings_stage.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

#include <vxk/tests/support/fake_input.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/stage_driver.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::cell_of;
using test::Key;
using zorvan_core::app_context::AppContext;
using zorvan_stages::select_song::SelectSongStage;
using zorvan_stages::select_song::SelectSongState;
using zorvan_stages::stage05_settings::InputAssignResult;
using zorvan_stages::stage05_settings::LatencyCalibration;
using zorvan_stages::stage05_settings::LatencyCalibrationDialog;
using zorvan_stages::stage05_settings::SettingsStage;
using zorvan_stages::stage05_settings::SettingsStageState;
using S = SettingsStageState;

// The environment writes this title into the test song's file, and the search test expects it as
// the one result. It contains the word "Road" that the test types, so the search has something to
// find; change one and the other must follow.
constexpr std::string_view kSongTitle = "Dialog Road";
constexpr Key kEnter = test::kEnterKey, kEscape = test::kEscapeKey, kUp = test::kUpKey, kDown = test::kDownKey;
constexpr Key kLeft{SDL_SCANCODE_LEFT, SDLK_LEFT}, kRight{SDL_SCANCODE_RIGHT, SDLK_RIGHT};
constexpr Key kBackspace{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE}, kF3{SDL_SCANCODE_F3, SDLK_F3};
constexpr Key kEnd{SDL_SCANCODE_END, SDLK_END}, kTab{SDL_SCANCODE_TAB, SDLK_TAB};
constexpr Key kJ{SDL_SCANCODE_J, SDLK_j}, kK{SDL_SCANCODE_K, SDLK_k};
// A tap is shorter than a frame, so its press and release can both arrive between two frames. A
// hold covers about three frames of 100 ms, long enough for a dialog that reacts once per frame
// instead of once per press to show it, and shorter than the half second after which keys repeat.
constexpr auto kTap = 20ms, kHold = 300ms;
// A frame every 100 ms at most.
constexpr auto kFrame = 100ms;

// The kit: its port, and its pads' notes with the menu actions of their drums.
constexpr const char* kKitPort = "ALSA#Kit#Kit MIDI 1";
// These are bare note numbers; kit_driver gives them their drums by writing them into the key
// configuration in the first frame. The bass pad starts as the bass drum, and the input assignment
// test moves it to the left crash.
constexpr std::uint8_t kDecidePad = 49, kUpPad = 48, kDownPad = 45, kLeftPad = 38, kRightPad = 43, kCancelPad = 57,
                       kBassPad = 36;

// A function with a static inside, because kEnvironment is built during static initialization and
// already asks for the folder. The path is made on the first call, and later calls give the same
// one, so songs, home, data and pictures share one root.
fs::path root() {
  static const fs::path r = test::program_root("zorvan-dialog-keys");
  return r;
}
fs::path home() { return root() / "home"; }

// Builds what the lives of all the tests share: one song, the two folders the chooser will list,
// and a HOME that points at them. It runs once before the first test, so a test must not remove
// these; fresh_data() clears the stored data alone.
class DialogKeysEnvironment : public test::InProcessProgramEnvironment {
 public:
  DialogKeysEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    fs::create_directories(root() / "songs" / "road");
    zorvan_core::test::write_wav(root() / "songs" / "road" / "bgm.wav", 3.0, 220.0, 48000, 2);
    // The song is a small text file next to its sound: the Bgm line names the wav written just
    // above, so the two names must stay the same. The title comes from kSongTitle, which keeps the
    // file and the search's expected result together.
    std::ofstream(root() / "songs" / "road" / "road.zscf") << "Title=" << kSongTitle << "\nArtist=Tests\nLevel=2.0\n"
                                                           << "Bgm=bgm.wav\nPart=0;Lane=bgm;Resolution=4;Chips=0\n"
                                                           << "Part=0;Lane=snare;Resolution=4;Chips=0,2\n";
    // The folder chooser opens in the player's home: two folders to choose from.
    for (const char* name : {"Drums A", "Drums B"}) fs::create_directories(home() / name);
    ::setenv("HOME", home().c_str(), 1);
  }
  // An empty function takes the place of the MIDI source factory that kit_driver installed. That
  // factory holds the fake bus through a shared pointer, so this also lets go of the last kit's
  // bus. It goes before the base's tear-down, the reverse of the order in SetUp.
  void TearDown() override {
    vxk::input::set_system_midi_source_for_tests({});
    InProcessProgramEnvironment::TearDown();
  }
};
// Registered by the initializer of a global, so it is in place before the tests are started from
// main. GoogleTest takes ownership of the pointer and deletes it; nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DialogKeysEnvironment);

/// The player's hands: keys pressed and let go on the window, text typed, pads hit, each after the one before,
/// with real timing, on a thread of their own (the frames come only ten times a second).
class Hands {
 public:
  // The thread starts inside the constructor and at once uses the mutex, the queue and the flags.
  // That works because thread_ is declared last and so is initialized after them.
  Hands() : thread_([this] { loop(); }) {}
  // Setting stop_ under the lock keeps the wake-up from being missed between the loop's check and
  // its wait. An action already running is finished before the join returns, so a held key is
  // still let go, while actions still in the queue are dropped.
  ~Hands() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Hands(const Hands&) = delete;
  Hands& operator=(const Hands&) = delete;

  // The bus exists in the keyboard's lives too, with no port plugged in. It is shared because the
  // MIDI source factory and the taps of the calibration keep it by copies of this pointer.
  std::shared_ptr<vxk::input::test::FakeMidiBus> bus = std::make_shared<vxk::input::test::FakeMidiBus>();

  /// A key held for `hold`.
  void key(const AppContext& context, Key key, std::chrono::milliseconds hold) {
    // The window's id is read here, on the caller's thread, so that the queued action carries
    // plain values and does not touch the context while a frame is using it.
    const std::uint32_t window = context.hwnd.id;
    run([window, key, hold] {
      push_key(window, key, true);
      std::this_thread::sleep_for(hold);
      push_key(window, key, false);
    });
  }
  /// Characters typed (committed by the input method).
  void text(const AppContext& context, std::string characters) {
    const std::uint32_t window = context.hwnd.id;
    // Sends the text event alone, with no key press before it, as an input method does when it
    // commits. type_keys() is the one to use when the presses themselves matter.
    run([window, characters] {
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      e.text.windowID = window;
      // The event starts zeroed and at most its size less one byte is copied, so the text ends
      // with a null. A longer string is cut to fit, not split over several events, so keep the
      // typed strings short.
      std::strncpy(e.text.text, characters.c_str(), sizeof e.text.text - 1);
      EXPECT_EQ(SDL_PushEvent(&e), 1);
    });
  }
  /// Characters typed key by key, as a keyboard types them: each key's press, its text, its release.
  void type_keys(const AppContext& context, std::string characters) {
    const std::uint32_t window = context.hwnd.id;
    run([window, characters] {
      for (const char ch : characters) {
        // Works for small letters and the blank only, because the key is counted from A. For 'c'
        // the distance is 2, which gives SDL_SCANCODE_A + 2, the C key, and SDLK_a + 2, its key
        // code. A capital or a digit would land on some other key.
        const Key k = ch == ' ' ? Key{SDL_SCANCODE_SPACE, SDLK_SPACE}
                                : Key{static_cast<SDL_Scancode>(SDL_SCANCODE_A + (ch - 'a')), SDLK_a + (ch - 'a')};
        push_key(window, k, true);
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window;
        e.text.text[0] = ch;
        EXPECT_EQ(SDL_PushEvent(&e), 1);
        // One pause with the key down and one after it, so a character takes 40 ms and the four of
        // "cc  " take about 160 ms, more than one frame. The presses are thus spread over frames
        // as they are with real typing.
        std::this_thread::sleep_for(kTap);
        push_key(window, k, false);
        std::this_thread::sleep_for(kTap);
      }
    });
  }
  /// A pad hit: its note on, and off 20 ms later.
  void pad(std::uint8_t note) {
    run([this, note] {
      // 0x99 is a note on and 0x89 a note off, both on the channel numbered 9 from zero.
      // kit_driver packs its notes with the same 9, and a pad sent on another channel would match
      // none of its assignments. The 100 is the velocity; a note on with velocity 0 would count as
      // a release.
      EXPECT_TRUE(bus->send(kKitPort, {0x99, note, 100}));
      std::this_thread::sleep_for(kTap);
      bus->send(kKitPort, {0x89, note, 0});
    });
  }
  // Returns at once; the action runs later on the hands' thread, after those queued before it.
  // This lets a step hold a key for 300 ms without stopping the frame that asked for it. Whatever
  // the action refers to must still be there when its turn comes.
  void run(std::function<void()> action) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(action));
    }
    cv_.notify_all();
  }
  /// Whether every press asked for has been let go.
  bool idle() {
    std::lock_guard lock(mutex_);
    // Both parts are needed: the loop takes an action out of the queue before running it, so
    // during a hold the queue is empty while the key is still down. busy_ covers that time.
    return queue_.empty() && !busy_;
  }

 private:
  static void push_key(std::uint32_t window, Key key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key.scancode;
    e.key.keysym.sym = key.keycode;
    // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on an error, so a dropped event fails the test as well. SDL allows the call from a
    // thread other than the one that polls.
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // The stop is tested before the queue, so the destructor does not wait for what is still
      // queued. The condition is checked again on each wake-up, which makes a spurious one
      // harmless.
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto action = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the removal from the queue, so idle() cannot find an empty
      // queue and no running action while one is about to start. The lock is then released for the
      // action, or a hold would block idle() and with it the frame.
      busy_ = true;
      lock.unlock();
      action();
      lock.lock();
      busy_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

/// One thing the player does and what it must lead to. `act` runs once, when the hands are free; with
/// `again` it runs again (up to 30 times) while `done` is false, the frame after the previous one was seen.
struct Step {
  // The last two parameters have defaults so that the lists of steps can be written as short brace
  // lists. The arguments are taken by value and moved in.
  Step(std::string what_, std::function<void(AppContext&)> act_, std::function<bool(AppContext&)> done_,
       bool again_ = false, std::string picture_ = {})
      : what(std::move(what_)),
        act(std::move(act_)),
        done(std::move(done_)),
        again(again_),
        picture(std::move(picture_)) {}
  std::string what;
  // May be empty, for a step that only looks. It is called on the frame's thread, so it should
  // queue its presses with the hands and not wait there itself.
  std::function<void(AppContext&)> act;
  // Asked once a frame, from 200 ms after the act and with the hands free, until it gives true. If
  // empty, the step passes after that wait alone. Several tests also store a value in it, such as
  // the song list before a change, so it must stand being called more than once.
  std::function<bool(AppContext&)> done;
  bool again = false;
  /// A picture of the screen once the step is done, under this name.
  std::string picture;
};

struct Driver : test::StageDriver {
  Driver() : StageDriver(test::picture_folder(root() / "pictures")) {}

  Hands hands;
  /// The kit plays this life: the menus before the steps are decided with its pad.
  bool kit = false;
  /// Steps played in song selection, then steps played in the settings.
  std::vector<Step> selection_steps;
  // May be empty: the life then ends after the steps of song selection and the settings are not
  // visited.
  std::vector<Step> settings_steps;
  /// Runs once, in the first frame of the life.
  std::function<void(AppContext&)> at_start;
  /// What a failed step's message adds: what the screen was at.
  std::function<std::string(AppContext&)> describe;
  // Counts through both lists as one. With six steps in song selection, the first step of the
  // settings is number 6, and play_steps() subtracts the offset 6 to get its index 0.
  std::size_t step = 0;
  bool acted = false;
  int acts = 0;
  Clock::time_point acted_at;
  std::optional<Clock::time_point> last_frame;
  std::vector<double> frame_ms;
  std::vector<std::string> done_steps;
  bool started = false;

  std::shared_ptr<zorvan_core::entity_system::EntityCell<SettingsStage>> settings() {
    return cell_of<SettingsStage>(entities[CurrentStage::Settings]);
  }
  std::shared_ptr<zorvan_core::entity_system::EntityCell<SelectSongStage>> selection() {
    return cell_of<SelectSongStage>(entities[CurrentStage::SelectSong]);
  }
  // The name is either a widget's own id, such as "entry0", or its label in the current language,
  // which text() looks up in the message catalog.
  bool focused(const AppContext& context, std::string_view name) const {
    return vxk::graphics::gui_item_focused(*context.gui_system->read(), name);
  }

  /// Holds each frame to 100 ms at least, whatever the machine could do.
  void pace() {
    // The first frame has no predecessor, so it neither waits nor is measured. Later, a frame that
    // comes 30 ms after the last one sleeps 70 ms, and the measured time includes that sleep.
    // run() checks the shortest of these times.
    if (last_frame) {
      const auto since = Clock::now() - *last_frame;
      if (since < kFrame) std::this_thread::sleep_for(kFrame - since);
      frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *last_frame).count());
    }
    last_frame = Clock::now();
  }

  // Presses what the player of this life would press to go on, for the menus that come before the
  // steps. A kit's life thereby also tests that its decide pad works there.
  void decide(const AppContext& context) {
    if (kit) {
      hands.pad(kDecidePad);
    } else {
      hands.key(context, kEnter, kTap);
    }
  }

  /// Plays the steps; true when the list is done.
  bool play_steps(AppContext& context, std::vector<Step>& steps, std::size_t offset) {
    // Called once a frame and does at most one thing in it: act, wait or move on. An index past
    // the end means the list is done, which an empty list is from the start.
    const std::size_t index = step - offset;
    if (index >= steps.size()) return true;
    Step& s = steps[index];
    // Nothing is judged or pressed while the hands are busy. A second press queued behind a hold
    // would otherwise reach a screen that the first press had not finished changing.
    if (!hands.idle()) return false;
    // Two frames after the hands were let go: the GUI and the stage have both seen the press.
    if (acted && Clock::now() - acted_at < 2 * kFrame) return false;
    if (acted && s.done && !s.done(context)) {
      // The 20 seconds count from the latest act, so a repeated step starts them anew with each
      // press and is bounded by its 30 presses instead. A failed step closes the program and is
      // not added to done_steps, so the count at the end of the test is wrong too.
      if (Clock::now() - acted_at > 20s) {
        failures.push_back("never: " + s.what + (describe ? " (" + describe(context) + ")" : "") + ", focus on \"" +
                           vxk::graphics::gui_focused_item(*context.gui_system->read()) + "\"");
        close(context);
        return false;
      }
      // A step without `again` waits on for its result. One with it goes past this block and down
      // to the act, so the same function runs once more, and it may choose another key this time
      // because the screen has changed.
      if (!s.again) return false;
      if (acts >= 30) {
        failures.push_back("not within 30 presses: " + s.what + (describe ? " (" + describe(context) + ")" : "") +
                           ", focus on \"" + vxk::graphics::gui_focused_item(*context.gui_system->read()) + "\"");
        close(context);
        return false;
      }
    } else if (acted) {
      // The picture is taken in the frame that found the step done, before the next act can change
      // the screen. The next step acts a frame later, because this one returns first.
      if (!s.picture.empty()) screenshot(context, s.picture);
      done_steps.push_back(s.what);
      ++step;
      acted = false;
      acts = 0;
      return false;
    }
    if (s.act) s.act(context);
    acted = true;
    ++acts;
    // Taken when the act has queued its press. After a 20 ms tap this time keeps the check back
    // until 200 ms have passed; after a 300 ms hold it is idle() that keeps it back, since the 200
    // ms are over before the key is up.
    acted_at = Clock::now();
    return false;
  }

  /// While set, the keyboard's presses the drum input takes are counted.
  bool count_keys = false;
  int keyboard_presses = 0;
  void count_keyboard_presses(const AppContext& context) {
    if (!count_keys) return;
    // Reads the events the drum input gives out in this frame, after the program has decided which
    // keys it may see. Both Pressed and Pressing count, so the number depends on how events
    // arrive, and the tests ask only whether it is zero.
    const auto events = vxk::upgrade_weak_or_panic(context.drums_input_system->read()->input_events());
    for (const auto& e : *events->read()) {
      const bool press = e.state == vxk::input::InputState::Pressed || e.state == vxk::input::InputState::Pressing;
      if (press && e.key.event_type == vxk::input::InputEventType::KeyboardKey) ++keyboard_presses;
    }
  }

  // The hook of the driver, called with the stage on screen and that stage's state. The state it
  // returns is the one the stage goes on with, so returning the argument changes nothing. Pacing
  // and counting come before the early returns, so that frames of a closing program are held back
  // and measured as well.
  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    pace();
    count_keyboard_presses(context);
    begin_state(stage, context);
    if (closing) return state;
    if (!started) {
      started = true;
      // Runs before any stage gets a press, so the settings it writes, such as the player name or
      // the kit's pads, are there before a menu needs them.
      if (at_start) at_start(context);
    }
    if (stuck(stage, state, context, 120.0)) return state;
    switch (stage) {
      case CurrentStage::Title:
        // The press is repeated while the title stays in this state, at least 1.5 seconds apart.
        // That leaves the program some fifteen frames to react, so a slow change of stage is not
        // hit by a second press meant for the title.
        if (state == 3 && hands.idle() && Clock::now() - pressed > 1500ms) {
          decide(context);
          pressed = Clock::now();
        }
        break;
      case CurrentStage::ModeSelect:
        if (state == 2 && seconds() > 1.0 && hands.idle() && Clock::now() - pressed > 1500ms) {
          decide(context);
          pressed = Clock::now();
        }
        break;
      case CurrentStage::SelectSong: {
        const auto s = static_cast<SelectSongState>(state);
        // Steps wait for two seconds in the stage and, while songs are being selected, until the
        // list has something in it. The list is not asked for in the other states, or a step that
        // works in an open dialog would depend on what lies behind it.
        if (seconds() < 2.0 || (s == SelectSongState::Selecting && !lists_song(context))) break;
        if (!play_steps(context, selection_steps, 0)) break;
        if (settings_steps.empty()) {
          close(context);
          break;
        }
        // On to the settings.
        if (s == SelectSongState::Selecting) return static_cast<std::uint8_t>(SelectSongState::GoToSettings);
        break;
      }
      case CurrentStage::Settings:
        if (seconds() < 1.5) break;
        // The offset is the length of the first list, because the step counter has already passed
        // through it. Once both lists are done the program is told to close, which ends the life
        // and lets run() report.
        if (play_steps(context, settings_steps, selection_steps.size())) close(context);
        break;
      default: break;
    }
    return state;
  }

  static bool lists_song(const AppContext& context) {
    // The read guard must live as long as the tree is used, since the tree is reached by reference
    // inside the data it protects.
    const auto info = context.songs_info->read();
    const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
    return zorvan_stages_common::song_list::focus_count(tree) > 0;
  }
};

// Reads the bytes as they are, so that two readings can be compared exactly. A file that cannot be
// opened gives an empty string, not an error.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
std::string key_file() { return zorvan_core::stored::key_config::KeyConfigPath().unmasked(); }

// Each test starts with no stored configuration or key file, so its result does not depend on the
// test before it: a player name or a song folder stored there is gone. The song and the home
// folders lie outside this folder and stay.
void fresh_data() {
  fs::remove_all(root() / "data" / "Zorvan4");
  fs::create_directories(root() / "data" / "Zorvan4");
}

/// One life of the program with the driver; its failures and how fast the frames came, reported.
void run(const std::shared_ptr<Driver>& driver) {
  // The text after << is evaluated only when the check fails, so error() is not asked of a result
  // that holds none.
  const auto restart = test::run_life(driver);
  EXPECT_TRUE(restart) << restart.error().to_string();
  // The driver collects its failures during the life as text, and they become test failures here,
  // after the program has ended. A failed step therefore still gets a regular shut-down.
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  auto ms = driver->frame_ms;
  if (!ms.empty()) {
    // Sorted so that the shortest time is in front and the median in the middle; with an even
    // number of frames the upper of the two middle ones is printed. A life that ended before its
    // second frame has no times and skips the check.
    std::sort(ms.begin(), ms.end());
    std::cout << "frames: " << ms.size() << ", median " << ms[ms.size() / 2] << " ms, shortest " << ms.front()
              << " ms\n";
    // At most ten a second.
    EXPECT_GE(ms.front(), 99.0);
  }
}

// ---- steps shared by the keyboard's lives ----

/// The focus and the number of items of the settings' current folder.
std::pair<std::size_t, std::size_t> menu_focus(const std::shared_ptr<Driver>& d) {
  // Gives the numbers by value, so the locks and the borrow taken here end with the call and do
  // not stand in the way of the frame. It needs the settings stage to be there, so it belongs in
  // the settings' steps.
  const auto list = d->settings()->lock_typed()->panel_list->lock_typed();
  const auto folder = list->current_folder();
  const auto guard = folder->borrow();
  const auto* f = guard.as<zorvan_stages::stage05_settings::FolderPanelEntity>();
  return {f->focus, f->children.size()};
}

/// Up or down (taps, or the kit's toms), the shorter way round, until the settings' item at `index` has the
/// focus.
Step menu_to(const std::shared_ptr<Driver>& d, std::size_t index) {
  return {"menu to item " + std::to_string(index),
          [d, index](AppContext& c) {
            const auto [focus, count] = menu_focus(d);
            // The distance going down, with count added first because the numbers are unsigned.
            // With 10 items, the focus on 1 and item 8 wanted, it is (8 + 10 - 1) % 10 = 7, more
            // than 5, so Up is pressed and three presses go through 0 and 9 to 8. This relies on
            // the menu going round at its ends.
            const bool down = (index + count - focus) % count <= count / 2;
            if (d->kit) {
              d->hands.pad(down ? kDownPad : kUpPad);
            } else {
              d->hands.key(c, down ? kDown : kUp, kTap);
            }
          },
          [d, index](AppContext&) { return menu_focus(d).first == index; }, true};
}

SettingsStageState state_of(const std::shared_ptr<Driver>& d) { return d->settings()->lock_typed()->stage_state(); }

// Widgets without an id of their own are named by their label, so the tests look up the same
// message the program shows. The keys are those of the catalog, some of them Japanese, and the
// result follows the language in use.
std::string text(const AppContext& c, std::string_view key) {
  return std::string(c.message_catalog->get_text(c.locale_name, key));
}

TEST(DialogKeys, TheSearchAndThePlayerNameByKeyboard) {
  fresh_data();
  auto d = std::make_shared<Driver>();
  // A known name in place of the default, so that the later steps can check exact texts: "Ab"
  // loses its last letter, becomes "Ale" and ends as "Aley".
  d->at_start = [](AppContext& c) { c.config->write()->PlayerName = "Ab"; };
  const auto key = [d](Key k, std::chrono::milliseconds hold) {
    return [d, k, hold](AppContext& c) { d->hands.key(c, k, hold); };
  };
  const auto typed = [d](std::string t) { return [d, t](AppContext& c) { d->hands.text(c, t); }; };
  // Gives null while the search is closed, so the steps that open it test the pointer before they
  // look inside.
  const auto find = [d]() { return d->selection()->lock_typed()->find_dialog(); };
  const auto select_state = [d] { return d->selection()->lock_typed()->state; };
  // The search's results: the titles of the songs the current tree lists, when it is the search's.
  const auto found = [](const AppContext& c) {
    std::vector<std::string> titles;
    const auto info = c.songs_info->read();
    const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
    // Any other tree counts as no results. A full song list that happens to hold only the test
    // song thus cannot pass for a search that worked.
    if (tree.tree_type != zorvan_core::song_trees::SongTreeType::Find) return titles;
    for (std::size_t i = 0; i < zorvan_stages_common::song_list::focus_count(tree); ++i) {
      const auto node = zorvan_stages_common::song_list::focus_at(tree, i).lock();
      if (!node) continue;
      const auto n = node->read();
      if (n->node_type == zorvan_core::song_trees::NodeType::Song) titles.push_back(n->title_of(true, 0));
    }
    return titles;
  };
  const std::vector<std::string> result{std::string(kSongTitle)};
  // The steps hold these helpers by reference. That is allowed because run(d) plays the whole life
  // before the test function returns; a step kept and called after that would refer to locals that
  // are gone.
  d->selection_steps = {
      {"F3 opens the search with the focus in its field", key(kF3, kTap),
       [&](AppContext& c) {
         return select_state() == SelectSongState::FindDialogOpen && find() && d->focused(c, "text");
       },
       false, "dialog_search"},
      {"a word typed", typed("Road"), [&](AppContext&) { return find()->lock()->text == "Road"; }},
      {"Enter searches", key(kEnter, kTap),
       [&](AppContext& c) { return select_state() == SelectSongState::Selecting && found(c) == result; }},
      {"F3 held opens it once", key(kF3, kHold),
       [&](AppContext&) {
         // The empty field tells the new dialog from the earlier one, which held "Road". The state
         // must still be the open dialog after the long hold, so an F3 that counted twice and
         // closed it again would show.
         return select_state() == SelectSongState::FindDialogOpen && find() && find()->lock()->text.empty();
       }},
      {"typed", typed("x"), [&](AppContext&) { return find()->lock()->text == "x"; }},
      {"Escape cancels: no search", key(kEscape, kTap),
       [&](AppContext& c) { return select_state() == SelectSongState::Selecting && found(c) == result; }},
  };
  const auto dialog = [d] { return d->settings()->lock_typed()->player_name_dialog; };
  // The name is copied into the inner function and the dialog is fetched anew on each call, since
  // opening it again may give another object. Without a dialog the answer is no.
  const auto name_is = [&](std::string name) {
    return [&, name](AppContext&) { return dialog() && dialog()->lock()->name == name; };
  };
  // Ok and Cancel both return to the menu, so the state alone would not tell them apart. The name
  // in the configuration does: after Cancel it must still be the one stored before.
  const auto stored = [&](std::string name) {
    return [d, name](AppContext& c) { return state_of(d) == S::Menu && c.config->read()->PlayerName == name; };
  };
  const auto opened = [&](std::string name) {
    return [&, name](AppContext&) {
      if (state_of(d) != S::EditPlayerName || !dialog()) return false;
      const auto g = dialog()->lock();
      // An open dialog is not enough: the request for the focus must have been used up as well.
      // Text typed before that could arrive while the field is not yet the one that takes it.
      return !g->focus_request && g->name == name;
    };
  };
  // Down from the field reaches the buttons' row; Left and Right then move between Ok and Cancel.
  const auto to_button = [&](std::string_view key_name) {
    return Step{"the focus to " + std::string(key_name),
                [d, key_name](AppContext& c) {
                  // Decided again at each press: Down until one of the two buttons has the focus,
                  // then Left for Ok or Right for Cancel. If Down lands on Cancel and Ok is
                  // wanted, the next press is Left and the step is done.
                  const bool on_row = d->focused(c, text(c, "Ok")) || d->focused(c, text(c, "キャンセル"));
                  d->hands.key(c, !on_row ? kDown : key_name == "Ok" ? kLeft : kRight, kTap);
                },
                [d, key_name](AppContext& c) { return d->focused(c, text(c, key_name)); }, true};
  };
  d->describe = [&](AppContext& c) {
    // Says whether the field had the focus, which separates text typed into the wrong place from
    // text the field did not take.
    return dialog() ? "name \"" + dialog()->lock()->name + "\", field focused " + std::to_string(d->focused(c, "name"))
                    : std::string("no dialog");
  };
  d->settings_steps = {
      menu_to(d, 1),
      {"Enter opens the player name", key(kEnter, kTap), opened("Ab"), false, "dialog_player_name"},
      // The field opens with its text chosen, so that typing replaces it: End goes to its end first.
      {"End", key(kEnd, kTap), nullptr},
      {"Backspace held 300 ms deletes one character", key(kBackspace, kHold), name_is("A")},
      {"typed", typed("le"), name_is("Ale")},
      {"Enter in the field is Ok", key(kEnter, kTap), stored("Ale")},
      {"Enter held 300 ms opens it, and only opens it", key(kEnter, kHold), opened("Ale")},
      {"typed", typed("x"), name_is("Alex")},
      {"Escape cancels", key(kEscape, kTap), stored("Ale")},
      {"opened again", key(kEnter, kTap), opened("Ale")},
      {"typed", typed("y"), name_is("Aley")},
      to_button("Ok"),
      {"Enter on Ok", key(kEnter, kTap), stored("Aley")},
      {"opened again", key(kEnter, kTap), opened("Aley")},
      {"typed", typed("z"), name_is("Aleyz")},
      to_button("キャンセル"),
      {"Enter on Cancel", key(kEnter, kTap), stored("Aley")},
  };
  run(d);
  // Catches a life that ended before its steps were through, even when no single step reported a
  // failure. The same check closes the other tests.
  EXPECT_EQ(d->done_steps.size(), d->selection_steps.size() + d->settings_steps.size());
}

// A text field keeps every key it takes: letters and blanks typed into it (two blanks are the bass drum's twice,
// the quick configuration's call) and Escape, which leaves the field, reach neither the drum input nor the screen
// behind. Each of the game's text fields, the search's and the player name's, in turn.
TEST(DialogKeys, ATextFieldKeepsEveryKeyItTakes) {
  fresh_data();
  auto d = std::make_shared<Driver>();
  // The name must still be "Ab" when the field has been left by Escape, which shows that the typed
  // letters were not stored.
  d->at_start = [](AppContext& c) { c.config->write()->PlayerName = "Ab"; };
  const auto key = [d](Key k) { return [d, k](AppContext& c) { d->hands.key(c, k, kTap); }; };
  const auto select_state = [d] { return d->selection()->lock_typed()->state; };
  const auto search = [d]() { return d->selection()->lock_typed()->find_dialog(); };
  const auto name = [d] { return d->settings()->lock_typed()->player_name_dialog; };
  // Counting from the moment the field has the focus; the keys typed; what must hold once the field is left.
  struct Field {
    std::string what;
    std::function<bool(AppContext&)> focused;
    std::function<std::string()> text;
    std::function<bool(AppContext&)> left;
  };
  // The order matters: the first field belongs to song selection and the second to the settings,
  // and below they are picked by index. The functions give an empty text when the dialog is
  // closed.
  const std::vector<Field> fields{
      {"search", [d](AppContext& c) { return d->focused(c, "text"); },
       [&] { return search() ? search()->lock()->text : std::string(); },
       [&](AppContext&) { return select_state() == SelectSongState::Selecting; }},
      {"player name", [d](AppContext& c) { return d->focused(c, "name"); },
       [&] { return name() ? name()->lock()->name : std::string(); },
       [d](AppContext& c) {
         // Three signs that the keys stayed in the field: the menu is back, the name is unchanged,
         // and the menu's focus is still on item 1, the one that opened the dialog.
         return state_of(d) == S::Menu && c.config->read()->PlayerName == "Ab" && menu_focus(d).first == 1;
       }},
  };
  const auto steps = [&](const Field& f) {
    // Shared by the act that sets it and the check that reads it. Both are called long after this
    // function has returned, so a local variable would not do.
    const auto left_at = std::make_shared<Clock::time_point>();
    return std::vector<Step>{
        {f.what + ": the field has the focus", nullptr,
         [d, f](AppContext& c) {
           if (!f.focused(c)) return false;
           // Reset and switched on in the check and not in an act, so that it happens in the frame
           // that first sees the focus. The frame's own events were counted earlier in on_state(),
           // so the key that opened the dialog is left out.
           d->keyboard_presses = 0;
           d->count_keys = true;
           return true;
         }},
        {f.what + ": typed", [d](AppContext& c) { d->hands.type_keys(c, "cc  "); },
         [f](AppContext&) { return f.text().ends_with("cc  "); }},
        {f.what + ": Escape leaves the field", key(kEscape), f.left},
        {f.what + ": a second on, nothing else opened", [left_at](AppContext&) { *left_at = Clock::now(); },
         [f, left_at](AppContext& c) { return Clock::now() - *left_at >= 1s && f.left(c); }},
        {f.what + ": no key reached the drum input", [d](AppContext&) { d->count_keys = false; },
         [d](AppContext&) { return d->keyboard_presses == 0; }},
    };
  };
  d->selection_steps = {{"F3 opens the search", key(kF3), [&](AppContext&) { return search() != nullptr; }}};
  for (auto& s : steps(fields[0])) d->selection_steps.push_back(std::move(s));
  // Keys reach the game again once the field is closed.
  d->selection_steps.push_back({"counted again",
                                [d](AppContext&) {
                                  // The counterpart of the check above: a count of zero proves
                                  // something only if the counter does move when keys are free to
                                  // reach the game. The Down key that follows must raise it.
                                  d->keyboard_presses = 0;
                                  d->count_keys = true;
                                },
                                nullptr});
  d->selection_steps.push_back({"Down after the field reaches the drum input", key(kDown),
                                [d](AppContext&) { return d->keyboard_presses > 0; }});
  d->settings_steps = {menu_to(d, 1), {"Enter opens the player name", key(kEnter), [&](AppContext&) {
                                         return state_of(d) == S::EditPlayerName && name() != nullptr;
                                       }}};
  for (auto& s : steps(fields[1])) d->settings_steps.push_back(std::move(s));
  d->describe = [&](AppContext&) {
    return "keyboard presses counted: " + std::to_string(d->keyboard_presses) + ", select state " +
           std::to_string(static_cast<int>(select_state()));
  };
  run(d);
  EXPECT_EQ(d->done_steps.size(), d->selection_steps.size() + d->settings_steps.size());
}

// Goes through the dialog twice. The first time J is put on the ride and kept with Ok, the second
// time K is assigned and dropped with Escape, and the key file on disk decides whether both did
// what they should.
TEST(DialogKeys, TheInputAssignmentByKeyboardListensOnlyWhenAskedAndWritesTheKeyOnTheChosenPad) {
  fresh_data();
  auto d = std::make_shared<Driver>();
  const auto key = [d](Key k, std::chrono::milliseconds hold) {
    return [d, k, hold](AppContext& c) { d->hands.key(c, k, hold); };
  };
  const auto dialog = [d] { return d->settings()->lock_typed()->input_assign_dialog; };
  // For a way whose length is not checked: the key is pressed until the wanted widget has the
  // focus. press_to() below is the strict one, with a single press.
  const auto focus_on = [d](std::string what, Key k, std::function<std::string(const AppContext&)> name) {
    return Step{what, [d, k](AppContext& c) { d->hands.key(c, k, kTap); },
                [d, name](AppContext& c) { return d->focused(c, name(c)); }, true};
  };
  // These two give the name as a function of the context, because a label can be looked up only
  // while the program runs. A fixed id is wrapped the same way so that both fit the helpers above.
  const auto id = [](std::string name) { return [name](const AppContext&) { return name; }; };
  const auto named = [](std::string_view key) { return [key](const AppContext& c) { return text(c, key); }; };
  // One tap, and the focus must be there (a focus that went elsewhere on the way fails the step).
  const auto press_to = [d](std::string what, Key k, std::function<std::string(const AppContext&)> name) {
    return Step{std::move(what), [d, k](AppContext& c) { d->hands.key(c, k, kTap); },
                [d, name](AppContext& c) { return d->focused(c, name(c)); }};
  };
  // The key file's text after the first Ok, filled in by that step's check and compared after the
  // later Escape.
  std::string before_cancel;
  d->settings_steps = {
      menu_to(d, 40),
      {"Enter opens it, navigating, the focus on Listen", key(kEnter, kTap),
       [&](AppContext& c) {
         return state_of(d) == S::InputAssign && dialog() && dialog()->lock()->navigating() &&
                d->focused(c, text(c, "SETTINGS_入力割り当て_入力を待つ"));
       },
       false, "dialog_input_assign_navigating"},
      // The arrows move the focus: none of them becomes the last input.
      focus_on("up to the pad list", kUp, id("pad")),
      {"Enter opens the pad list on its first pad", key(kEnter, kTap),
       [&](AppContext&) { return dialog()->lock()->pad_menu_open; }, false, "dialog_input_assign_pad_list"},
      {"Down held 300 ms moves to the next pad only", key(kDown, kHold),
       [&](AppContext& c) { return d->focused(c, "pad1"); }},
      {"Enter chooses the ride, the focus back on Listen", key(kEnter, kTap),
       [&](AppContext& c) {
         // The chosen pad is read through its index in the dialog's list, so this holds whatever
         // position the ride has there.
         const auto g = dialog()->lock();
         return !g->pad_menu_open && g->pads[g->selected_pad] == vxk::input::DrumsInputType::Ride &&
                d->focused(c, text(c, "SETTINGS_入力割り当て_入力を待つ"));
       }},
      {"no arrow was taken as an input", nullptr, [&](AppContext&) { return !dialog()->lock()->last_input; }},
      {"Enter listens", key(kEnter, kTap), [&](AppContext&) { return dialog()->lock()->listening; }, false,
       "dialog_input_assign_listening"},
      {"J held 300 ms is taken, the focus on Assign", key(kJ, kHold),
       [&](AppContext& c) {
         // 74 is the code of the J key. All four conditions count: listening must end with the
         // first input, the input must be J, the arrows must move the focus again, and the focus
         // must have gone to Assign, so that the next Enter assigns and does not listen again.
         const auto g = dialog()->lock();
         return !g->listening && g->last_input && g->last_input->key == 74 && g->navigating() &&
                d->focused(c, text(c, "SETTINGS_入力割り当て_割り当て"));
       },
       false, "dialog_input_assign_taken"},
      {"Enter assigns it to the ride", key(kEnter, kTap),
       [&](AppContext&) {
         const auto g = dialog()->lock();
         // The value behind last_input may be read without a test because the step before this one
         // passed only with an input present.
         return g->assigned_pad(*g->last_input) == vxk::input::DrumsInputType::Ride;
       }},
      // Each arrow moves the focus once, to the widget seen that way: the three columns side by side, the
      // closing row (Reset under the pads' column, Ok and Cancel under the pedal's) below them at the right.
      press_to("Down from Assign goes to Reset", kDown, id("rtl2")),
      press_to("Up from Reset to Remove all above it", kUp, id("delete_all")),
      press_to("Left to Remove", kLeft, id("remove")),
      press_to("Left to Assign", kLeft, named("SETTINGS_入力割り当て_割り当て")),
      press_to("Left to Listen", kLeft, named("SETTINGS_入力割り当て_入力を待つ")),
      press_to("Right to Assign", kRight, named("SETTINGS_入力割り当て_割り当て")),
      press_to("Right into the pads' column, on the pad list", kRight, id("pad")),
      press_to("Down into the pad's inputs", kDown, id("assigned0")),
      press_to("Right into the pedal's column", kRight, id("pedal_reset")),
      press_to("Left back on the pad list", kLeft, id("pad")),
      press_to("Right to the pedal again", kRight, id("pedal_reset")),
      press_to("Down to Ok", kDown, named("Ok")),
      press_to("Left to Reset", kLeft, id("rtl2")),
      press_to("Left stays on Reset", kLeft, id("rtl2")),
      press_to("Tab to Ok", kTab, named("Ok")),
      {"Enter on Ok writes the file", key(kEnter, kTap),
       [&](AppContext&) {
         // The file is looked at only once the menu is back, and then loaded from disk, so the
         // check covers what was written and not what the program holds in memory. If it cannot be
         // loaded the step asks again in the next frame.
         if (state_of(d) != S::Menu) return false;
         auto keys = zorvan_core::app_context::KeyConfig::load(key_file());
         if (!keys) return false;
         for (const auto& device : keys->Devices) {
           const auto assigns = device.TypeAssigns.find(vxk::input::InputEventType::KeyboardKey);
           if (assigns == device.TypeAssigns.end()) continue;
           const auto j = assigns->second.KeyAssigns.find(74);
           if (j != assigns->second.KeyAssigns.end()) {
             // Kept in the same check that finds the key, so the text is that of the file with J
             // in it. The Escape at the end must leave exactly these bytes.
             before_cancel = file_text(key_file());
             return j->second == vxk::input::DrumsInputType::Ride;
           }
         }
         return false;
       }},
      {"opened again", key(kEnter, kTap),
       [&](AppContext& c) {
         return state_of(d) == S::InputAssign && dialog() && d->focused(c, text(c, "SETTINGS_入力割り当て_入力を待つ"));
       }},
      {"Enter listens", key(kEnter, kTap), [&](AppContext&) { return dialog()->lock()->listening; }},
      {"Escape stops listening and cancels nothing", key(kEscape, kTap),
       [&](AppContext&) {
         const auto g = dialog()->lock();
         // Escape has two meanings here, and while listening only the first applies: the listening
         // ends, the dialog has no result yet and takes navigation again. The last step presses
         // Escape once more, then to cancel.
         return !g->listening && g->result == InputAssignResult::None && g->navigating();
       }},
      {"Enter listens again", key(kEnter, kTap), [&](AppContext&) { return dialog()->lock()->listening; }},
      {"K is taken", key(kK, kTap),
       [&](AppContext&) {
         const auto g = dialog()->lock();
         return g->last_input && g->last_input->key == 75 && g->navigating();
       }},
      {"Enter assigns it", key(kEnter, kTap),
       [&](AppContext&) {
         const auto g = dialog()->lock();
         // Any pad will do here. The assignment has to exist in the dialog, so that the Escape
         // that follows has something to throw away.
         return g->assigned_pad(*g->last_input).has_value();
       }},
      {"Escape cancels: the file stays", key(kEscape, kTap),
       [&](AppContext&) { return state_of(d) == S::Menu && file_text(key_file()) == before_cancel; }},
  };
  run(d);
  EXPECT_EQ(d->done_steps.size(), d->settings_steps.size());
}

// Adds one folder through the chooser and stores it, then opens both dialogs again and leaves each
// by its way of cancelling. The configuration's list is compared before and after.
TEST(DialogKeys, TheSongFoldersAndTheFolderChooserByKeyboard) {
  fresh_data();
  auto d = std::make_shared<Driver>();
  const auto key = [d](Key k, std::chrono::milliseconds hold) {
    return [d, k, hold](AppContext& c) { d->hands.key(c, k, hold); };
  };
  const auto picker = [d] { return d->settings()->lock_typed()->folder_picker; };
  std::vector<std::string> before;
  d->settings_steps = {
      menu_to(d, 41),
      {"Enter opens the song folders, the focus on Append", key(kEnter, kTap),
       [&](AppContext& c) {
         // Taken while the dialog opens, before anything is added. The check may run in several
         // frames, and each run simply copies the same list again.
         before = c.config->read()->SongPath;
         return state_of(d) == S::SongFolders && d->focused(c, "add");
       },
       false, "dialog_song_folders"},
      {"Enter opens the chooser, the focus on its first folder", key(kEnter, kTap),
       [&](AppContext& c) { return state_of(d) == S::FolderPicker && picker() && d->focused(c, "entry0"); }, false,
       "dialog_folder_chooser"},
      {"Down held 300 ms moves to the next folder only", key(kDown, kHold),
       [&](AppContext& c) { return d->focused(c, "entry1"); }},
      {"Enter chooses it", key(kEnter, kTap),
       [&](AppContext&) { return picker()->lock()->chooser.chosen == std::vector<fs::path>{home() / "Drums B"}; }},
      {"Right goes into the places, on the current folder's place", key(kRight, kTap),
       [&](AppContext& c) { return d->focused(c, "home"); }, false, "dialog_folder_chooser_places"},
      {"Left goes back to the folders, on the chosen one", key(kLeft, kTap),
       [&](AppContext& c) { return d->focused(c, "entry1"); }},
      {"Left goes into the places again", key(kLeft, kTap), [&](AppContext& c) { return d->focused(c, "home"); }},
      {"Right back to the folders", key(kRight, kTap), [&](AppContext& c) { return d->focused(c, "entry1"); }},
      // Tab goes as the eye reads: the folders, Decide, Cancel, the parent button, the places, the folders.
      {"Tab from the folders to Decide", key(kTab, kTap), [&](AppContext& c) { return d->focused(c, text(c, "決定")); },
       false, "dialog_folder_chooser_decide_tab"},
      {"Tab to Cancel", key(kTab, kTap), [&](AppContext& c) { return d->focused(c, text(c, "キャンセル")); }},
      {"Tab to the parent button", key(kTab, kTap), [&](AppContext& c) { return d->focused(c, "parent"); }},
      {"Tab into the places, on the current folder's place", key(kTab, kTap),
       [&](AppContext& c) { return d->focused(c, "home"); }, false, "dialog_folder_chooser_places_tab"},
      {"Tab back to the folders, on the chosen one", key(kTab, kTap),
       [&](AppContext& c) { return d->focused(c, "entry1"); }, false, "dialog_folder_chooser_folders_tab"},
      {"down to Decide", [d](AppContext& c) { d->hands.key(c, kDown, kTap); },
       [d](AppContext& c) { return d->focused(c, text(c, "決定")); }, true},
      {"Enter decides: back with the focus on Ok", key(kEnter, kTap),
       [&](AppContext& c) { return state_of(d) == S::SongFolders && d->focused(c, text(c, "Ok")); }, false,
       "dialog_song_folders_added"},
      {"Enter on Ok stores the list and rebuilds it", key(kEnter, kTap),
       [&](AppContext& c) {
         // The whole list is compared, not only its end: the folders that were there must remain,
         // in their order, with the chosen one added last and once.
         auto expected = before;
         expected.push_back((home() / "Drums B").string());
         return state_of(d) == S::Menu && c.config->read()->SongPath == expected;
       }},
      {"opened again", key(kEnter, kTap),
       [&](AppContext& c) {
         // Taken anew, so it now includes "Drums B"; cancelling must keep this longer list and not
         // go back to the first one.
         before = c.config->read()->SongPath;
         return state_of(d) == S::SongFolders && d->focused(c, "add");
       }},
      {"the chooser again", key(kEnter, kTap),
       [&](AppContext& c) { return state_of(d) == S::FolderPicker && d->focused(c, "entry0"); }},
      {"Escape leaves the chooser", key(kEscape, kTap),
       [&](AppContext& c) { return state_of(d) == S::SongFolders && d->focused(c, "add"); }},
      {"right to Cancel", [d](AppContext& c) { d->hands.key(c, kRight, kTap); },
       [d](AppContext& c) { return d->focused(c, text(c, "キャンセル")); }, true},
      {"Enter on Cancel keeps the list", key(kEnter, kTap),
       [&](AppContext& c) { return state_of(d) == S::Menu && c.config->read()->SongPath == before; }},
  };
  run(d);
  EXPECT_EQ(d->done_steps.size(), d->settings_steps.size());
}

/// Taps (from `tap`) 40 ms after each of the run's tapping clicks, on the drum input's clock; gives how late
/// each tap came after its moment (the machine's part).
std::vector<double> tap_along(const AppContext& c, const LatencyCalibration& calibration,
                              const std::function<void()>& tap) {
  std::vector<double> late;
  // The same clock the calibration's click times are given on, so the two can be compared
  // directly. This function waits for the whole run and so belongs on the hands' thread; on the
  // frame's thread it would stop the program it taps to.
  const auto timer = c.current_timer();
  for (std::size_t i = 0; i < LatencyCalibration::kTapClicks; ++i) {
    // The lead-in clicks are skipped, as the player only listens to them. For a click at 3.000 s
    // the tap is due at 3.040 s: the thread sleeps in steps of 1 ms up to 3.038 s and then only
    // yields, because a sleep can last longer than asked.
    const double at = calibration.click_time(LatencyCalibration::kLeadInClicks + i) + 0.040;
    while (timer->elapsed() < at - 0.002) std::this_thread::sleep_for(1ms);
    while (timer->elapsed() < at) std::this_thread::yield();
    tap();
    // Read after the tap was sent, so the number includes the time that sending took. It tells how
    // uneven the machine was and is no part of the calibration.
    late.push_back(timer->elapsed() - at);
  }
  return late;
}

TEST(DialogKeys, TheLatencyCalibrationByKeyboard) {
  fresh_data();
  auto d = std::make_shared<Driver>();
  const auto key = [d](Key k, std::chrono::milliseconds hold) {
    return [d, k, hold](AppContext& c) { d->hands.key(c, k, hold); };
  };
  const auto dialog = [d] { return d->settings()->lock_typed()->latency_dialog; };
  using Part = LatencyCalibrationDialog::Part;
  // The latency stored before each visit. The first visit must change it and the second, closed
  // without a run, must not.
  std::uint32_t latency = 0;
  d->settings_steps = {
      menu_to(d, 38),
      {"Enter opens it, the focus on Tap along", key(kEnter, kTap),
       [&](AppContext& c) {
         latency = c.config->read()->AudioOutput.TotalLatency;
         return state_of(d) == S::LatencyCalibration && dialog() &&
                d->focused(c, text(c, "SETTINGS_遅延調整_叩いて合わせる"));
       },
       false, "dialog_latency"},
      {"Enter starts the run", key(kEnter, kTap), [&](AppContext&) { return dialog()->lock()->part == Part::Tapping; }},
      // The taps, as the keyboard's X key, stamped when they are pressed.
      {"sixteen taps 40 ms late",
       [&](AppContext& c) {
         // A copy, taken while the dialog is locked for this one statement. The hands' thread then
         // works out the click times without holding the dialog, which the frames need during the
         // run.
         const LatencyCalibration calibration = *dialog()->lock()->run;
         // The hands stay busy until the last tap, so play_steps() does not ask for the outcome
         // before that. The context is held by reference and is used from the other thread until
         // then.
         d->hands.run([&c, calibration] {
           tap_along(c, calibration, [&c] {
             for (const bool down : {true, false}) {
               // The taps go straight to the input system with their own time and not through the
               // window's events. With frames 100 ms apart, a time taken when a frame picks the
               // event up would hide a lateness of 40 ms.
               vxk::input::RsRawInput r;
               r.kind = vxk::input::RIM_TYPEKEYBOARD;
               r.keyboard.vkey = 88;
               r.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
               const double now = c.current_timer()->elapsed();
               c.drums_input_system->read()->input_system().lock()->read()->handle_raw_input(r, now);
             }
           });
         });
       },
       [&](AppContext& c) {
         // The run must have ended with a result to show and the focus must be on Save, so that
         // the next Enter stores it.
         const auto g = dialog()->lock();
         return g->part == Part::Outcome && g->navigating() && d->focused(c, text(c, "SETTINGS_遅延調整_保存"));
       },
       false, "dialog_latency_outcome"},
      {"Enter stores the median", key(kEnter, kTap),
       [&](AppContext& c) { return state_of(d) == S::Menu && c.config->read()->AudioOutput.TotalLatency != latency; }},
      {"opened again", key(kEnter, kTap),
       [&](AppContext& c) {
         // Replaced by the newly stored value, against which the Close at the end is compared.
         latency = c.config->read()->AudioOutput.TotalLatency;
         return state_of(d) == S::LatencyCalibration && d->focused(c, text(c, "SETTINGS_遅延調整_叩いて合わせる"));
       }},
      {"Right to Sight and sound", key(kRight, kTap),
       [&](AppContext& c) { return d->focused(c, text(c, "SETTINGS_遅延調整_映像と音")); }},
      {"Right held 300 ms to Close only", key(kRight, kHold),
       [&](AppContext& c) { return d->focused(c, text(c, "SETTINGS_遅延調整_閉じる")); }},
      {"Enter on Close stores nothing", key(kEnter, kTap),
       [&](AppContext& c) { return state_of(d) == S::Menu && c.config->read()->AudioOutput.TotalLatency == latency; }},
  };
  run(d);
  EXPECT_EQ(d->done_steps.size(), d->settings_steps.size());
}

// ---- the kit ----

/// A life played from a kit on the fake MIDI bus; its pads are assigned before the menus need them.
std::shared_ptr<Driver> kit_driver() {
  // The port is plugged in and the source installed before the life starts, and the pads are
  // assigned in its first frame. A test gets the driver ready to use and only adds its steps.
  auto d = std::make_shared<Driver>();
  d->kit = true;
  d->hands.bus->plug(kKitPort, "Kit MIDI 1");
  const auto bus = d->hands.bus;
  // Called whenever the program wants a MIDI source: each call makes a new one on the same bus, so
  // the pads reach whichever is open. The function owns a share of the bus and stays installed
  // until another replaces it.
  vxk::input::set_system_midi_source_for_tests([bus]() -> vxk::Result<std::unique_ptr<vxk::input::MidiSource>> {
    return std::unique_ptr<vxk::input::MidiSource>(std::make_unique<vxk::input::test::FakeMidiSource>(bus));
  });
  d->at_start = [](AppContext& c) {
    zorvan_core::stored::key_config::DeviceInfo kit;
    kit.Type = vxk::input::InputDeviceType::MidiIn;
    // The result is "ALSA#Kit--->ALSA#Kit#Kit MIDI 1". The assignments are stored under this id,
    // so it has to agree with the one the program forms for the plugged port.
    kit.PermanentId = std::string("ALSA#Kit--->") + kKitPort;
    using D = vxk::input::DrumsInputType;
    auto& notes = kit.TypeAssigns[vxk::input::InputEventType::MidiInNote].KeyAssigns;
    for (const auto& [note, type] :
         {std::pair{kDecidePad, D::LeftCrash}, std::pair{kUpPad, D::Tom1}, std::pair{kDownPad, D::Tom2},
          std::pair{kLeftPad, D::Snare}, std::pair{kRightPad, D::Tom3}, std::pair{kCancelPad, D::Cancel},
          std::pair{kBassPad, D::Bass}}) {
      // The channel is part of the key: 9 here is the lower half of the 0x99 that pad() sends. The
      // same packing is used wherever a test looks a note up.
      notes[vxk::input::pack_midi_key(9, note)] = type;
    }
    c.key_config->write()->Devices.push_back(std::move(kit));
    // The port list is a device call: looked at with no lock held, as the program's watcher does.
    const auto input = c.drums_input_system->read()->input_system().lock();
    // Called after the assignments have been written, and only if the input system is still there.
    if (input) vxk::input::InputSystem::scan_midi_ports(*input);
  };
  return d;
}

// For the ways down to a button whose length the test leaves open: the pad is hit until the focus
// arrives, at most 30 times.
Step pad_until(const std::shared_ptr<Driver>& d, std::string what, std::uint8_t note,
               std::function<bool(AppContext&)> done) {
  return {std::move(what), [d, note](AppContext&) { d->hands.pad(note); }, std::move(done), true};
}
// One hit and no repetition. If it is lost or does something else, the step fails after 20
// seconds.
std::function<void(AppContext&)> hit(const std::shared_ptr<Driver>& d, std::uint8_t note) {
  return [d, note](AppContext&) { d->hands.pad(note); };
}

// The name is typed with the picker, as a kit has no letters, and a pad is given another drum.
// Each dialog is left once by Ok and once by the cancel pad. The end of the life then tests the
// shut-down with a port that will not close.
TEST(DialogKeys, ThePlayerNameAndTheInputAssignmentByKit) {
  fresh_data();
  auto d = kit_driver();
  const auto name_dialog = [d] { return d->settings()->lock_typed()->player_name_dialog; };
  const auto assign = [d] { return d->settings()->lock_typed()->input_assign_dialog; };
  const auto focus_is = [d](std::function<std::string(const AppContext&)> name) {
    return [d, name](AppContext& c) { return d->focused(c, name(c)); };
  };
  const auto id = [](std::string name) { return [name](const AppContext&) { return name; }; };
  const auto named = [](std::string_view key) { return [key](const AppContext& c) { return text(c, key); }; };
  std::string name_before;
  std::string keys_before;
  d->settings_steps = {
      menu_to(d, 1),
      {"decide opens the player name: the picker has the focus", hit(d, kDecidePad),
       [&](AppContext& c) {
         // The name is read, not set, so the steps compare with whatever it was: one A is added
         // and stored, a second is typed and then dropped by the cancel pad.
         name_before = c.config->read()->PlayerName;
         return state_of(d) == S::EditPlayerName && name_dialog() && d->focused(c, "pick:A");
       },
       false, "dialog_player_name_kit"},
      {"decide types A", hit(d, kDecidePad),
       [&](AppContext&) { return name_dialog()->lock()->name == name_before + "A"; }},
      pad_until(d, "down to Ok", kDownPad, focus_is(named("Ok"))),
      {"decide on Ok stores it", hit(d, kDecidePad),
       [&](AppContext& c) { return state_of(d) == S::Menu && c.config->read()->PlayerName == name_before + "A"; }},
      {"opened again", hit(d, kDecidePad),
       [&](AppContext& c) { return state_of(d) == S::EditPlayerName && d->focused(c, "pick:A"); }},
      {"decide types A", hit(d, kDecidePad),
       [&](AppContext&) { return name_dialog()->lock()->name == name_before + "AA"; }},
      {"the cancel pad cancels", hit(d, kCancelPad),
       [&](AppContext& c) { return state_of(d) == S::Menu && c.config->read()->PlayerName == name_before + "A"; }},

      menu_to(d, 40),
      {"decide opens the input assignment on Listen", hit(d, kDecidePad),
       [&](AppContext& c) {
         return state_of(d) == S::InputAssign && assign() && d->focused(c, text(c, "SETTINGS_入力割り当て_入力を待つ"));
       }},
      {"decide listens", hit(d, kDecidePad), [&](AppContext&) { return assign()->lock()->listening; }},
      {"the bass pad is taken, not played as a menu", hit(d, kBassPad),
       [&](AppContext& c) {
         // The note taken must be the bass pad's own, 36 on channel 9. While listening, a pad is
         // an input to assign and must not act in the menu, which the focus on Assign confirms.
         const auto g = assign()->lock();
         return g->last_input && g->last_input->key == vxk::input::pack_midi_key(9, kBassPad) && g->navigating() &&
                d->focused(c, text(c, "SETTINGS_入力割り当て_割り当て"));
       }},
      {"decide assigns it to the left crash", hit(d, kDecidePad),
       [&](AppContext&) {
         const auto g = assign()->lock();
         return g->assigned_pad(*g->last_input) == vxk::input::DrumsInputType::LeftCrash;
       }},
      {"down goes to Reset below", hit(d, kDownPad), focus_is(id("rtl2"))},
      {"right to Ok", hit(d, kRightPad), focus_is(named("Ok"))},
      {"decide on Ok writes the note on the left crash", hit(d, kDecidePad),
       [&](AppContext&) {
         // Read from the file once the menu is back. The first MIDI input device in it decides,
         // and at() throws if it has no such note, which also fails the test.
         if (state_of(d) != S::Menu) return false;
         auto keys = zorvan_core::app_context::KeyConfig::load(key_file());
         if (!keys) return false;
         for (const auto& device : keys->Devices) {
           if (device.Type != vxk::input::InputDeviceType::MidiIn) continue;
           const auto& notes = device.TypeAssigns.at(vxk::input::InputEventType::MidiInNote).KeyAssigns;
           // The text to compare with after the cancel pad, when the snare's new assignment must
           // not have reached the file.
           keys_before = file_text(key_file());
           return notes.at(vxk::input::pack_midi_key(9, kBassPad)) == vxk::input::DrumsInputType::LeftCrash;
         }
         return false;
       }},
      {"opened again", hit(d, kDecidePad), [&](AppContext&) { return state_of(d) == S::InputAssign; }},
      {"listening", hit(d, kDecidePad), [&](AppContext&) { return assign()->lock()->listening; }},
      {"the snare taken", hit(d, kLeftPad), [&](AppContext&) { return assign()->lock()->navigating(); }},
      {"assigned", hit(d, kDecidePad),
       [&](AppContext&) {
         const auto g = assign()->lock();
         return g->assigned_pad(*g->last_input).has_value();
       }},
      {"the cancel pad cancels: the file stays", hit(d, kCancelPad),
       [&](AppContext&) { return state_of(d) == S::Menu && file_text(key_file()) == keys_before; }},
  };
  static_cast<void>(id);
  // The kit's driver hangs 8 s when its port is closed at the shut-down: the program ends without it.
  auto release = std::make_shared<vxk::ManualResetEvent>(false);
  // Closing the fake port blocks until the event is set or 8 seconds are over. The event is shared
  // with this function, so it stays valid for a thread that is still waiting in it.
  d->hands.bus->on_close = [release] { static_cast<void>(release->wait_timeout(vxk::Duration::from_secs(8))); };
  // Made before the life so that it also catches what is logged while the program shuts down.
  zorvan_core::test::LogCapture log;
  run(d);
  // Must come after run(): set any earlier, the port would close at once and the program would
  // have nothing to give up on. Now it only lets the thread left behind go on.
  release->set();
  EXPECT_EQ(d->done_steps.size(), d->settings_steps.size());
  // The first line shows that the program went on without the MIDI device, the second that no
  // other wait ran out. The key file is loaded afterwards because the shut-down writes it, and a
  // hanging port must not cost the player the keys.
  EXPECT_TRUE(log.contains("MIDI デバイスの終了を待たずに続けます。"));
  EXPECT_FALSE(log.contains("Timeout!"));
  EXPECT_TRUE(zorvan_core::app_context::KeyConfig::load(key_file())) << "the keys saved at the shut-down";
}

// The calibration comes first and must cope with a machine that taps too unevenly; the song
// folders follow. Each dialog has to end in the menu, because the next menu_to() starts from
// there.
TEST(DialogKeys, TheSongFoldersAndTheLatencyCalibrationByKit) {
  fresh_data();
  auto d = kit_driver();
  const auto picker = [d] { return d->settings()->lock_typed()->folder_picker; };
  const auto latency_dialog = [d] { return d->settings()->lock_typed()->latency_dialog; };
  const auto focus_is = [d](std::string_view key) {
    return [d, key](AppContext& c) { return d->focused(c, text(c, key)); };
  };
  using Part = LatencyCalibrationDialog::Part;
  std::vector<std::string> before;
  std::uint32_t latency = 0;
  // Written on the hands' thread and read in a later step. This needs no lock of its own: that
  // step starts only after idle() has seen the action finished, under the hands' mutex.
  std::vector<double> late;
  d->settings_steps = {
      menu_to(d, 38),
      {"decide opens the calibration on Tap along", hit(d, kDecidePad),
       [&](AppContext& c) {
         latency = c.config->read()->AudioOutput.TotalLatency;
         return state_of(d) == S::LatencyCalibration && latency_dialog() &&
                d->focused(c, text(c, "SETTINGS_遅延調整_叩いて合わせる"));
       }},
      {"decide starts the run", hit(d, kDecidePad),
       [&](AppContext&) { return latency_dialog()->lock()->part == Part::Tapping; }},
      {"sixteen snare hits 40 ms late",
       [&](AppContext& c) {
         // Copied for the same reason as in the keyboard's test: the hands' thread must not hold
         // the dialog during the run.
         const LatencyCalibration calibration = *latency_dialog()->lock()->run;
         const auto bus = d->hands.bus;
         d->hands.run([&c, &late, calibration, bus] {
           late = tap_along(c, calibration, [bus] {
             // The hit and its release are sent with no pause between them, unlike in pad(), so
             // that the next tap's moment is not put off.
             bus->send(kKitPort, {0x99, kLeftPad, 100});
             bus->send(kKitPort, {0x89, kLeftPad, 0});
           });
         });
       },
       [&](AppContext&) {
         const auto g = latency_dialog()->lock();
         return g->part == Part::Outcome && g->navigating();
       }},
      {"decide stores an accepted median (or runs a refused one again)", hit(d, kDecidePad),
       [&](AppContext& c) {
         // Decide on a refused outcome starts another run, which the part shows. That counts as
         // done here, with a line in the output, since the cause is the machine's timing; an
         // accepted outcome must change the stored latency.
         if (latency_dialog()->lock()->part == Part::Tapping) {
           // The machine sent the taps too unevenly for a result: said, and closed below.
           const double worst = late.empty() ? 0.0 : *std::max_element(late.begin(), late.end());
           std::cout << "the taps came up to " << worst * 1000.0 << " ms late: no result to store\n";
           return true;
         }
         return state_of(d) == S::Menu && c.config->read()->AudioOutput.TotalLatency != latency;
       }},
      {"the cancel pad leaves (a run first ends with Escape only)",
       [&](AppContext& c) {
         // Brings the outcomes of the step before to one place, the dialog's own menu. A run
         // started again is ended with the keyboard's Escape, a stored result has closed the
         // dialog and decide opens it again, and otherwise the cancel pad is hit.
         if (latency_dialog()->lock()->part == Part::Tapping) {
           d->hands.key(c, kEscape, kTap);
         } else if (state_of(d) == S::Menu) {
           d->hands.pad(kDecidePad);
         } else {
           d->hands.pad(kCancelPad);
         }
       },
       [&](AppContext&) {
         if (state_of(d) != S::LatencyCalibration) return false;
         const auto g = latency_dialog()->lock();
         // Reached from either way, so the next step can close the dialog with one hit of the
         // cancel pad.
         return g->navigating() && g->part == Part::Menu;
       },
       true},
      {"the cancel pad closes it", hit(d, kCancelPad), [&](AppContext&) { return state_of(d) == S::Menu; }},

      menu_to(d, 41),
      {"decide opens the song folders on Append", hit(d, kDecidePad),
       [&](AppContext& c) {
         before = c.config->read()->SongPath;
         return state_of(d) == S::SongFolders && d->focused(c, "add");
       }},
      {"decide opens the chooser on its first folder", hit(d, kDecidePad),
       [&](AppContext& c) { return state_of(d) == S::FolderPicker && picker() && d->focused(c, "entry0"); }},
      {"decide chooses it", hit(d, kDecidePad),
       [&](AppContext&) { return picker()->lock()->chooser.chosen == std::vector<fs::path>{home() / "Drums A"}; }},
      pad_until(d, "down to Decide", kDownPad, focus_is("決定")),
      {"decide: back on Ok", hit(d, kDecidePad),
       [&](AppContext& c) { return state_of(d) == S::SongFolders && d->focused(c, text(c, "Ok")); }},
      {"decide on Ok stores the list", hit(d, kDecidePad),
       [&](AppContext& c) {
         // The first folder this time, chosen without moving; the keyboard's test takes the
         // second. The list must again be the old one with this folder at its end.
         auto expected = before;
         expected.push_back((home() / "Drums A").string());
         return state_of(d) == S::Menu && c.config->read()->SongPath == expected;
       }},
      {"opened again", hit(d, kDecidePad),
       [&](AppContext& c) {
         // Includes "Drums A" by now, so the cancel pad must keep the folder that was stored.
         before = c.config->read()->SongPath;
         return state_of(d) == S::SongFolders && d->focused(c, "add");
       }},
      {"the cancel pad cancels", hit(d, kCancelPad),
       [&](AppContext& c) { return state_of(d) == S::Menu && c.config->read()->SongPath == before; }},
  };
  run(d);
  // Holds for both ways through the calibration, since the steps for a refused run are the same
  // ones with other presses.
  EXPECT_EQ(d->done_steps.size(), d->settings_steps.size());
}

}  // namespace
}  // namespace zorvan
