// On a real display (Xvfb): the settings stage's dialogs drawn by a GUI host and played as the stage plays
// them, frame by frame: keys and MIDI notes reach the input assignment dialog through the input system (the
// MIDI through its test source), buttons, check boxes and list entries are clicked with the pointer, keys and
// the input method's text go to the GUI, and each result is applied as the stage applies it. Screenshots of
// every dialog and of the folder chooser are written as PNG files named in the test log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/graphics/gui_pad.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_stages_common/src/folder_report_dialog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

#include <vxk/tests/support/temp_folder.hpp>
#include <zorvan_core/tests/support/graphics_window.hpp>
#include "stage05_settings/folder_picker.hpp"
#include "stage05_settings/input_assign_dialog.hpp"
#include "stage05_settings/player_name_edit_dialog.hpp"
#include "stage05_settings/song_folders_dialog.hpp"
#include "support/gui_keys.hpp"
#include "support/select_song_world.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using vxk::graphics::GuiEvent;
using vxk::graphics::GuiImeKind;
using vxk::graphics::GuiKey;
using vxk::graphics::GuiRawInput;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::make_entity;
using zorvan_stages_common::GuiHostEntity;
using zorvan_test::Graphics;
namespace fs = std::filesystem;

constexpr const char* kKitPort = "ALSA#Kit#Kit MIDI 1";

/// The application context's members the dialogs use, a GUI host drawing one dialog at a time, and the
/// player's hands: keys and MIDI notes through the input system, pointer and keys through the GUI.
class DialogWorld {
 public:
  DialogWorld(const Graphics& graphics, vxk::core::WindowHandle window) {
    auto& c = context;
    c.locale_name = "ja-JP";
    c.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    c.config =
        std::make_shared<vxk::RwLockEx<zorvan_core::app_context::Config>>(zorvan_core::app_context::Config::default_());
    c.key_config = std::make_shared<vxk::RwLockEx<KeyConfig>>(KeyConfig::default_());
    c.graphics_system = graphics;
    c.hwnd = window;
    c.system_timer = std::make_shared<vxk::timer::SystemTimer>();
    auto drums = zorvan_core::drums_input::DrumsInputSystem::new_(c.system_timer, window,
                                                                  vxk::input::test::fake_midi_options(bus));
    if (drums) {
      c.drums_input_system =
          std::make_shared<vxk::RwLockEx<zorvan_core::drums_input::DrumsInputSystem>>(std::move(*drums));
    }
    auto gui = vxk::graphics::GuiSystem::create(*graphics, zorvan_resources::asset_bytes("fonts/gui.ttf"),
                                                zorvan_resources::asset_bytes("fonts/gui_symbols.ttf"));
    if (gui) c.gui_system = std::make_shared<vxk::RwLockEx<vxk::graphics::GuiSystem>>(std::move(*gui));
    zorvan_core::entity_system::EntitySystem::activate(c, *host, graphics->read()->back_buffer());
  }
  ~DialogWorld() {
    host->lock_typed()->dialogs.clear();
    context.gui_system.reset();
    if (context.drums_input_system)
      zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*context.drums_input_system);
  }
  DialogWorld(const DialogWorld&) = delete;
  DialogWorld& operator=(const DialogWorld&) = delete;

  bool complete() const { return context.drums_input_system && context.gui_system; }

  /// Hosts `dialog` alone, as the stage does when it opens one.
  void open(zorvan_stages_common::GuiDialogRef dialog) { host->lock_typed()->dialogs = {std::move(dialog)}; }

  /// One frame as the stage runs it with a dialog open: the drum input polled (binding new devices to the key
  /// assignment), `feed` handed this frame's input events, then the host's GUI frame drawn.
  void frame(const std::function<void(std::span<const vxk::input::InputEvent>)>& feed = {}) {
    context.update_drums_input();
    if (feed) {
      const auto events = vxk::upgrade_weak_or_panic(context.drums_input_system->read()->input_events());
      const std::vector<vxk::input::InputEvent> copy = *events->read();
      feed(copy);
    }
    const auto target = context.graphics_system->read()->back_buffer();
    if (const auto t = target.lock()) t->clear(*context.graphics_system, std::array<float, 4>{0.02f, 0.05f, 0.15f, 1});
    ASSERT_TRUE(host->lock_typed()->draw(context, target, std::nullopt).has_value());
  }
  void frames(int n, const std::function<void(std::span<const vxk::input::InputEvent>)>& feed = {}) {
    for (int i = 0; i < n; ++i) frame(feed);
  }
  /// Frames until the chooser has listed its folder (it lists on a thread of its own), at most 10 s of them.
  void listed(const std::shared_ptr<vxk::MutexEx<FolderPickerDialog>>& picker) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    do {
      frame();
    } while (picker->lock()->chooser.listing && std::chrono::steady_clock::now() < until);
    ASSERT_FALSE(picker->lock()->chooser.listing) << "the folder was not listed within 10 s";
  }

  /// The GUI's input for the next frame only.
  void gui_input(GuiRawInput input, const std::function<void(std::span<const vxk::input::InputEvent>)>& feed = {}) {
    context.gui_system->write()->set_raw_input(std::move(input));
    frame(feed);
    context.gui_system->write()->set_raw_input({});
  }

  /// Where the last frame put the widget, or a failed test.
  vxk::graphics::RectF where(std::string_view name) {
    const auto rect = context.gui_system->read()->item_rect(name);
    EXPECT_TRUE(rect.has_value()) << "no widget " << name;
    return rect.value_or(vxk::graphics::RectF{});
  }

  /// A click of the left button on the widget (with Ctrl held when `add`), then one more frame. A frame
  /// first lets a window that changed its size settle in its place.
  void click(std::string_view name, bool add = false,
             const std::function<void(std::span<const vxk::input::InputEvent>)>& feed = {}) {
    frame(feed);
    const auto r = where(name);
    const float x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const vxk::graphics::GuiModifiers modifiers{add, false, false, false};
    GuiRawInput input;
    input.modifiers = modifiers;
    input.events = {GuiEvent::pointer_moved(x, y), GuiEvent::pointer_button(x, y, 0, true, modifiers),
                    GuiEvent::pointer_button(x, y, 0, false, modifiers)};
    gui_input(std::move(input), feed);
    frame(feed);
  }
  void double_click(std::string_view name) {
    frame();
    const auto r = where(name);
    const float x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    GuiRawInput input;
    input.events = {GuiEvent::pointer_moved(x, y), GuiEvent::pointer_button(x, y, 0, true),
                    GuiEvent::pointer_button(x, y, 0, false), GuiEvent::pointer_button(x, y, 0, true),
                    GuiEvent::pointer_button(x, y, 0, false)};
    gui_input(std::move(input));
    frame();
  }
  /// Ctrl and a key on the GUI, with the clipboard's event the window sends with it.
  void gui_ctrl_key(GuiKey key, std::optional<GuiEvent> clipboard = {}) {
    for (auto& input : test::ctrl_key(key, std::move(clipboard))) gui_input(std::move(input));
  }
  /// A key pressed and released on the GUI.
  void gui_key(GuiKey key) {
    GuiRawInput input;
    input.events = {GuiEvent::key_event(key, true), GuiEvent::key_event(key, false)};
    gui_input(std::move(input));
  }

  /// A note-on of the kit's channel 10 (9 counted from 0), as the kit sends it.
  void hit_note(std::uint8_t note) {
    const auto input = vxk::upgrade_weak_or_panic(context.drums_input_system->read()->input_system());
    vxk::input::InputSystem::scan_midi_ports(*input);
    ASSERT_TRUE(bus->send(kKitPort, {0x99, note, 100}));
  }

  void screenshot(const std::string& name) {
    const auto target = context.graphics_system->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    zorvan_test::write_for_review(zorvan_test::read_pixels(context.graphics_system, *target), name);
  }

  AppContext context;
  std::shared_ptr<vxk::input::test::FakeMidiBus> bus = [] {
    auto b = std::make_shared<vxk::input::test::FakeMidiBus>();
    b->plug(kKitPort, "Kit MIDI 1");
    return b;
  }();
  std::shared_ptr<zorvan_core::entity_system::EntityCell<GuiHostEntity>> host = make_entity<GuiHostEntity>();
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Key codes: J (not in the default assignment), K (the ride's), Enter, Escape.
constexpr std::uint16_t kJ = 74, kK = 75, kEnter = 13, kEscape = 27;

TEST(SettingsDialogsGui, InputAssignmentTakesAKeyAndANoteRemovesAPadsInputsAndOkWritesTheFile) {
  zorvan_test::with_graphics_window(
      "input assignment test", [](const Graphics& graphics, vxk::core::WindowHandle window) {
        // Made before the world: its save writer has ended when the folder goes.
        const vxk::test::TempFolder scratch("input-assign");
        const fs::path file = scratch.path() / "KeyConfiguration.yaml";
        DialogWorld world(graphics, window);
        ASSERT_TRUE(world.complete());
        // The keyboard and the kit have played once before the dialog opens: both have their entries.
        test::press(world.context, kK);
        world.hit_note(49);
        world.frame();
        ASSERT_EQ(world.context.key_config->read()->Devices.size(), 2u);

        const auto dialog = std::make_shared<vxk::MutexEx<InputAssignDialog>>(world.context);
        const auto feed = [&](std::span<const vxk::input::InputEvent> events) {
          dialog->lock()->feed_input(*world.context.key_config, events);
        };
        world.open(dialog);
        world.frames(2, feed);
        world.screenshot("settings_input_assign_open.png");

        // Navigating, a key is no input.
        test::press(world.context, kJ);
        world.frame(feed);
        EXPECT_FALSE(dialog->lock()->last_input);
        // J from the keyboard once the dialog listens, assigned to the snare with the pointer.
        world.click("入力を待つ", false, feed);
        EXPECT_TRUE(dialog->lock()->listening);
        world.screenshot("settings_input_assign_listening.png");
        test::press(world.context, kJ);
        world.frame(feed);
        EXPECT_EQ(dialog->lock()->last_input->text, "KeyboardKey[0], 74 'J'");
        EXPECT_FALSE(dialog->lock()->listening);
        world.click("pad", false, feed);
        world.click("スネア", false, feed);
        {
          const auto d = dialog->lock();
          EXPECT_EQ(d->pads[d->selected_pad], DrumsInputType::Snare);
        }
        world.click("割り当て ➡", false, feed);
        {
          const auto d = dialog->lock();
          EXPECT_EQ(d->assigned_pad(*d->last_input), DrumsInputType::Snare);
        }

        // Note 38 from the kit, assigned to tom 1 at once: Enter while listening asks for it.
        world.click("pad", false, feed);
        world.click("ハイタム", false, feed);
        world.click("入力を待つ", false, feed);
        test::press(world.context, kEnter);
        world.frame(feed);
        world.hit_note(38);
        world.frames(2, feed);
        {
          const auto d = dialog->lock();
          ASSERT_TRUE(d->last_input);
          EXPECT_EQ(d->last_input->text, "MidiInNote[0], ch.9, note.38");
          EXPECT_EQ(d->assigned_pad(*d->last_input), DrumsInputType::Tom1);
          EXPECT_FALSE(d->add_requested);
        }
        // The bass's inputs (C and Space by default) removed.
        world.click("pad", false, feed);
        world.click("バスドラム", false, feed);
        world.click("delete_all", false, feed);
        EXPECT_FALSE(dialog->lock()->assignments.contains(DrumsInputType::Bass));
        world.click("pad", false, feed);
        world.click("スネア", false, feed);
        world.screenshot("settings_input_assign_edited.png");

        // Ok: the stage writes the copy back and saves the file; the next start reads it back.
        world.click("Ok", false, feed);
        ASSERT_EQ(dialog->lock()->result, InputAssignResult::Ok);
        dialog->lock()->write_back(*world.context.key_config->write());
        world.context.save_writer->save(*world.context.key_config, file);
        ASSERT_TRUE(world.context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
        auto loaded = KeyConfig::load(file);
        ASSERT_TRUE(loaded.has_value());
        const auto* keyboard = &loaded->Devices.at(0);
        const auto* kit = &loaded->Devices.at(1);
        if (keyboard->Type != InputDeviceType::Keyboard) std::swap(keyboard, kit);
        const auto& keys = keyboard->TypeAssigns.at(InputEventType::KeyboardKey).KeyAssigns;
        EXPECT_EQ(keys.at(kJ), DrumsInputType::Snare);
        EXPECT_FALSE(keys.contains(67)) << "C played the bass";
        EXPECT_FALSE(keys.contains(32)) << "Space played the bass";
        EXPECT_EQ(keys.at(81), DrumsInputType::LeftCrash);
        EXPECT_EQ(kit->TypeAssigns.at(InputEventType::MidiInNote).KeyAssigns.at(vxk::input::pack_midi_key(9, 38)),
                  DrumsInputType::Tom1);
        // No pedal reading while the dialog was open: the stored range stays.
        EXPECT_EQ(loaded->FootPedalMin, 0u);
        EXPECT_EQ(loaded->FootPedalMax, 90u);

        // Cancel writes nothing: an assignment made and then cancelled never reaches the file.
        const std::string saved = file_text(file);
        const auto again = std::make_shared<vxk::MutexEx<InputAssignDialog>>(world.context);
        const auto feed_again = [&](std::span<const vxk::input::InputEvent> events) {
          again->lock()->feed_input(*world.context.key_config, events);
        };
        world.open(again);
        world.frames(2, feed_again);
        world.click("入力を待つ", false, feed_again);
        test::press(world.context, kK);
        world.frame(feed_again);
        world.click("割り当て ➡", false, feed_again);
        world.click("キャンセル", false, feed_again);
        EXPECT_EQ(again->lock()->result, InputAssignResult::Cancel);
        EXPECT_EQ(file_text(file), saved);
        // Escape on the keyboard cancels too.
        const auto third = std::make_shared<vxk::MutexEx<InputAssignDialog>>(world.context);
        world.open(third);
        test::press(world.context, kEscape);
        world.frame([&](std::span<const vxk::input::InputEvent> events) {
          third->lock()->feed_input(*world.context.key_config, events);
        });
        EXPECT_EQ(third->lock()->result, InputAssignResult::Cancel);
      });
}

TEST(SettingsDialogsGui, SongFoldersAddTwoThroughTheChooserRemoveOneAndConfirm) {
  // The chooser starts at the player's home: a throw-away one with a few folders, two of them user folders.
  const vxk::test::TempFolder scratch("chooser-home");
  const fs::path& home = scratch.path();
  for (const char* name : {"曲フォルダ", "Rock Songs", "Jazz/Live", "Music", "Desktop"}) {
    fs::create_directories(home / name);
  }
  const char* old_home = std::getenv("HOME");
  const std::string kept_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);

  zorvan_test::with_graphics_window("song folders test", [&](const Graphics& graphics, vxk::core::WindowHandle window) {
    DialogWorld world(graphics, window);
    ASSERT_TRUE(world.complete());
    std::vector<SongFolderRow> rows;
    for (const auto& path : world.context.config->read()->SongPath) rows.push_back({path, false});

    auto dialog = std::make_shared<vxk::MutexEx<SongFoldersDialog>>(world.context);
    dialog->lock()->set_folders(rows);
    world.open(dialog);
    // A window that fits its content shows from its third frame, in its final size.
    world.frames(3);
    world.screenshot("settings_song_folders_open.png");
    world.click("add");
    ASSERT_EQ(dialog->lock()->result, SongFoldersDialogResult::Add);
    rows = dialog->lock()->folders();

    // Escape in the chooser cancels it; the rows come back unchanged.
    auto picker = std::make_shared<vxk::MutexEx<FolderPickerDialog>>(world.context);
    world.open(picker);
    world.frames(2);
    world.gui_key(GuiKey::Escape);
    EXPECT_EQ(picker->lock()->state.kind, FolderPickerState::Kind::Cancelled);

    // A second chooser: into "Jazz" and back up, then two folders chosen (the second with Ctrl) and confirmed.
    picker = std::make_shared<vxk::MutexEx<FolderPickerDialog>>(world.context);
    world.open(picker);
    world.frames(2);
    world.listed(picker);
    EXPECT_EQ(picker->lock()->state.kind, FolderPickerState::Kind::Open);
    world.double_click("Jazz");
    EXPECT_EQ(picker->lock()->chooser.current, home / "Jazz");
    world.click("parent");
    EXPECT_EQ(picker->lock()->chooser.current, home);
    world.listed(picker);
    world.click("曲フォルダ");
    world.click("Rock Songs", true);
    world.screenshot("settings_folder_picker.png");
    world.click("決定");
    {
      const auto p = picker->lock();
      ASSERT_EQ(p->state.kind, FolderPickerState::Kind::SeveralPaths);
      EXPECT_THAT(p->state.paths, ElementsAre(home / "曲フォルダ", home / "Rock Songs"));
      add_chosen_folders(rows, p->state.paths);
    }

    // The dialog again, with the new rows unticked: the first ticked and deleted, then Ok.
    dialog = std::make_shared<vxk::MutexEx<SongFoldersDialog>>(world.context);
    dialog->lock()->set_folders(rows);
    world.open(dialog);
    world.frames(3);
    world.screenshot("settings_song_folders_added.png");
    EXPECT_THAT(dialog->lock()->checked, ElementsAre(0, 0, 0));
    world.click("row1");
    world.click("remove");
    EXPECT_THAT(dialog->lock()->paths, ElementsAre("$(Exe)", (home / "Rock Songs").string()));
    EXPECT_THAT(dialog->lock()->checked, ElementsAre(0, 0));
    world.click("Ok");
    EXPECT_EQ(dialog->lock()->result, SongFoldersDialogResult::Ok);

    // Escape in the dialog cancels it.
    dialog = std::make_shared<vxk::MutexEx<SongFoldersDialog>>(world.context);
    world.open(dialog);
    world.frame();
    world.gui_key(GuiKey::Escape);
    EXPECT_EQ(dialog->lock()->result, SongFoldersDialogResult::Cancel);
  });
  ::setenv("HOME", kept_home.c_str(), 1);
}

// A folder on a mount that no longer answers: its listing hangs 8 s, longer than any lock's deadline. The chooser
// shows that it reads the folder and every frame goes on meanwhile; the folders show once the listing comes.
TEST(SettingsDialogsGui, AFolderWhoseListingHangsEightSecondsNeverStopsTheFrames) {
  const vxk::test::TempFolder scratch("chooser-hung-home");
  const fs::path& home = scratch.path();
  fs::create_directories(home / "Network Songs" / "Album");
  const char* old_home = std::getenv("HOME");
  const std::string kept_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  const fs::path hung = home / "Network Songs";
  vxk::set_folder_listing_hook([hung](const fs::path& folder) {
    if (folder == hung) std::this_thread::sleep_for(8s);
  });
  struct Restore {
    std::string home;
    ~Restore() {
      vxk::set_folder_listing_hook({});
      ::setenv("HOME", home.c_str(), 1);
    }
  } restore{kept_home};

  zorvan_test::with_graphics_window("hung folder test", [&](const Graphics& graphics, vxk::core::WindowHandle window) {
    DialogWorld world(graphics, window);
    ASSERT_TRUE(world.complete());
    auto picker = std::make_shared<vxk::MutexEx<FolderPickerDialog>>(world.context);
    world.open(picker);
    world.frames(2);
    world.listed(picker);
    // The listing hangs from the double click on: its length is timed from there, not from after the frames
    // below, which busy cores draw slowly.
    const auto asked = std::chrono::steady_clock::now();
    world.double_click("Network Songs");
    ASSERT_EQ(picker->lock()->chooser.current, hung);
    EXPECT_TRUE(picker->lock()->chooser.listing);
    world.frame();
    // The notice that the folder is being read stands in the list meanwhile.
    world.screenshot("settings_folder_picker_reading.png");

    // Frames while the listing hangs: each one ends (a frame held up past a lock's deadline would stop the
    // program), and they go on until the listing comes. The limit only keeps a lost listing from hanging the
    // test: two busy cores drawing at 1920 × 1080 with the software renderer take seconds per frame.
    int frames = 0;
    const auto started = std::chrono::steady_clock::now();
    while (picker->lock()->chooser.listing && std::chrono::steady_clock::now() - started < 90s) {
      world.frame();
      ++frames;
    }
    const auto hung_for = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(picker->lock()->chooser.listing)
        << frames << " frames in " << std::chrono::duration<double>(hung_for).count() << " s";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 7s) << "the listing came before its hold-up ended";
    // Even a software renderer on a busy machine draws a few frames a second.
    EXPECT_GE(frames, 8) << "frames drawn in " << std::chrono::duration<double>(hung_for).count() << " s";
    world.frame();
    world.where("Album");
  });
}

TEST(SettingsDialogsGui, PlayerNameTakesComposedJapaneseText) {
  zorvan_test::with_graphics_window("player name test", [](const Graphics& graphics, vxk::core::WindowHandle window) {
    DialogWorld world(graphics, window);
    ASSERT_TRUE(world.complete());
    auto dialog = std::make_shared<vxk::MutexEx<PlayerNameEditDialog>>("", world.context.locale_name,
                                                                       world.context.message_catalog);
    world.open(dialog);
    world.frames(2);
    EXPECT_FALSE(dialog->lock()->focus_request);

    // The field has the focus without a click: composed text shows at its cursor, then is confirmed.
    GuiRawInput composing;
    composing.events = {GuiEvent::text_input("Taro "), GuiEvent::ime_event(GuiImeKind::Enabled),
                        GuiEvent::ime_event(GuiImeKind::Preedit, "やまだ")};
    world.gui_input(composing);
    world.frame();
    world.screenshot("settings_player_name_composing.png");
    EXPECT_EQ(dialog->lock()->name, "Taro ");
    GuiRawInput committed;
    committed.events = {GuiEvent::ime_event(GuiImeKind::Preedit), GuiEvent::ime_event(GuiImeKind::Commit),
                        GuiEvent::text_input("山田")};
    world.gui_input(committed);
    world.frame();
    EXPECT_EQ(dialog->lock()->name, "Taro 山田");
    world.screenshot("settings_player_name.png");

    // The desktop's clipboard: pasted at the cursor, nothing pasted without its text, the whole name cut.
    world.gui_ctrl_key(GuiKey::V, GuiEvent::paste(" 太郎"));
    world.gui_ctrl_key(GuiKey::V);
    EXPECT_EQ(dialog->lock()->name, "Taro 山田 太郎");
    world.gui_ctrl_key(GuiKey::A);
    world.gui_ctrl_key(GuiKey::X, GuiEvent::cut());
    EXPECT_EQ(dialog->lock()->name, "");
    EXPECT_EQ(world.context.gui_system->write()->take_copied_text(), "Taro 山田 太郎");
    EXPECT_EQ(world.context.gui_system->write()->take_copied_text(), std::nullopt);
    world.gui_ctrl_key(GuiKey::V, GuiEvent::paste("山田"));
    EXPECT_EQ(dialog->lock()->name, "山田");
    world.click("Ok");
    EXPECT_EQ(dialog->lock()->result, PlayerNameEditResult::Ok);
    EXPECT_EQ(dialog->lock()->name, "山田");

    // Escape cancels even while the field has the focus.
    dialog = std::make_shared<vxk::MutexEx<PlayerNameEditDialog>>("山田", world.context.locale_name,
                                                                  world.context.message_catalog);
    world.open(dialog);
    world.frames(2);
    world.gui_key(GuiKey::Escape);
    EXPECT_EQ(dialog->lock()->result, PlayerNameEditResult::Cancel);
    EXPECT_EQ(dialog->lock()->name, "山田");
  });
}

// Every dialog's keyboard focus as a player without a mouse meets it: where it starts, where Tab and Shift+Tab
// take it (every list and every button, in the order the eye reads them, wrapping), and the arrows' moves that
// follow the layout. The focus is asked of the GUI frame after each key.
TEST(SettingsDialogsGui, EachDialogsFocusRunsTheWayItReads) {
  const vxk::test::TempFolder scratch("focus-home");
  const fs::path& home = scratch.path();
  for (const char* name : {"Alpha", "Beta"}) fs::create_directories(home / name);
  const fs::path lone_home = home / "Alpha" / "home";
  fs::create_directories(lone_home / "Only");
  const char* old_home = std::getenv("HOME");
  const std::string kept_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);

  struct Press {
    GuiKey key;
    bool shift;
    /// The widget with the focus afterwards, by its identity or its text.
    std::string_view focused;
  };
  const auto tab = [](std::string_view to) { return Press{GuiKey::Tab, false, to}; };
  const auto back = [](std::string_view to) { return Press{GuiKey::Tab, true, to}; };
  const auto key = [](GuiKey k, std::string_view to) { return Press{k, false, to}; };
  struct Case {
    std::string name;
    std::function<zorvan_stages_common::GuiDialogRef(DialogWorld&)> open;
    std::string_view first;
    std::vector<Press> presses;
  };

  zorvan_test::with_graphics_window("dialog focus test", [&](const Graphics& graphics, vxk::core::WindowHandle window) {
    DialogWorld world(graphics, window);
    ASSERT_TRUE(world.complete());
    std::shared_ptr<vxk::MutexEx<FolderPickerDialog>> picker;
    std::shared_ptr<vxk::MutexEx<InputAssignDialog>> assign;
    std::shared_ptr<vxk::MutexEx<zorvan_stages_common::FolderReportDialog>> report;
    const std::vector<Case> cases{
        {"folder report",
         [&](DialogWorld& w) {
           zorvan_core::song_trees::FolderReport problems;
           for (const char* path : {"/songs/a.zscf", "/songs/b.zscf"})
             problems.add({zorvan_core::song_trees::FolderProblemKind::ChartNotLoaded, path});
           report = std::make_shared<vxk::MutexEx<zorvan_stages_common::FolderReportDialog>>(
               w.context.locale_name, w.context.message_catalog, std::move(problems));
           return zorvan_stages_common::GuiDialogRef(report);
         },
         "Ok",
         {tab("problem0"), key(GuiKey::DownArrow, "problem1"), tab("Ok"), back("problem1"), back("Ok")}},
        {"folder chooser",
         [&](DialogWorld& w) {
           picker = std::make_shared<vxk::MutexEx<FolderPickerDialog>>(w.context);
           return zorvan_stages_common::GuiDialogRef(picker);
         },
         "entry0",
         {tab("決定"), tab("キャンセル"), tab("parent"), tab("home"), tab("entry0"),
          // Down and Up in the folder list; from its last folder Down goes to Decide below it.
          key(GuiKey::DownArrow, "entry1"), key(GuiKey::UpArrow, "entry0"), key(GuiKey::DownArrow, "entry1"),
          key(GuiKey::DownArrow, "決定"), back("entry1"), back("home"), back("parent"), back("キャンセル"),
          key(GuiKey::LeftArrow, "決定")}},
        {"input assignment",
         [&](DialogWorld& w) {
           assign = std::make_shared<vxk::MutexEx<InputAssignDialog>>(w.context);
           // Two keys on the first pad.
           auto d = assign->lock();
           for (const std::uint16_t k : {kJ, kK}) {
             d->assignments[d->pads[0]].push_back(
                 InputRow::new_(vxk::input::InputDeviceType::Keyboard, 0, vxk::input::InputEventType::KeyboardKey, k));
           }
           return zorvan_stages_common::GuiDialogRef(assign);
         },
         "入力を待つ",
         {tab("割り当て ➡"), tab("pad"), tab("assigned0"), tab("remove"), tab("delete_all"), tab("pedal_reset"),
          tab("rtl2"), tab("Ok"), tab("キャンセル"), tab("入力を待つ"), back("キャンセル"),
          // Up from each closing button to the widget above it; Down from the pad list into its inputs.
          key(GuiKey::UpArrow, "pedal_reset"), key(GuiKey::DownArrow, "Ok"), key(GuiKey::LeftArrow, "rtl2"),
          key(GuiKey::UpArrow, "delete_all"), key(GuiKey::LeftArrow, "remove"), back("assigned0"),
          key(GuiKey::UpArrow, "pad"), key(GuiKey::DownArrow, "assigned0")}},
        {"song folders",
         [&](DialogWorld& w) {
           auto dialog = std::make_shared<vxk::MutexEx<SongFoldersDialog>>(w.context);
           dialog->lock()->set_folders(std::vector<SongFolderRow>{{"/songs", false}, {"/more", false}});
           return zorvan_stages_common::GuiDialogRef(dialog);
         },
         "add",
         {tab("remove"), tab("Ok"), tab("キャンセル"), tab("row0"), key(GuiKey::DownArrow, "row1"), tab("add"),
          back("row1")}},
        {"player name",
         [&](DialogWorld& w) {
           return zorvan_stages_common::GuiDialogRef(std::make_shared<vxk::MutexEx<PlayerNameEditDialog>>(
               "Ab", w.context.locale_name, w.context.message_catalog));
         },
         "name",
         {tab("Ok"), tab("キャンセル"), tab("name"), back("キャンセル")}},
        {"folder chooser, one folder",
         [&](DialogWorld& w) {
           // A home with one folder (the last case: none after it reads HOME): Down from it goes to Decide, not to the
           // places beside the list.
           ::setenv("HOME", lone_home.c_str(), 1);
           picker = std::make_shared<vxk::MutexEx<FolderPickerDialog>>(w.context);
           return zorvan_stages_common::GuiDialogRef(picker);
         },
         "entry0",
         {key(GuiKey::DownArrow, "決定"), back("entry0"), key(GuiKey::UpArrow, "parent")}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      world.open(c.open(world));
      world.frames(3);
      if (picker && c.name.starts_with("folder chooser")) world.listed(picker);
      world.frame();
      EXPECT_TRUE(vxk::graphics::gui_item_focused(*world.context.gui_system->read(), c.first))
          << "at opening, on " << vxk::graphics::gui_focused_item(*world.context.gui_system->read());
      std::size_t n = 0;
      for (const Press& p : c.presses) {
        GuiRawInput input;
        input.modifiers.shift = p.shift;
        input.events = {GuiEvent::key_event(p.key, true, input.modifiers), GuiEvent::key_event(p.key, false)};
        world.gui_input(std::move(input));
        world.frame();
        EXPECT_TRUE(vxk::graphics::gui_item_focused(*world.context.gui_system->read(), p.focused))
            << "press " << n << ": want " << p.focused << ", on "
            << vxk::graphics::gui_focused_item(*world.context.gui_system->read());
        ++n;
      }
      world.screenshot("dialog_focus_" + c.name + ".png");
    }

    // Back in the player name's field by Shift+Tab, typing goes into it again.
    {
      auto named = std::make_shared<vxk::MutexEx<PlayerNameEditDialog>>("Ab", world.context.locale_name,
                                                                        world.context.message_catalog);
      world.open(named);
      world.frames(3);
      world.gui_key(GuiKey::Tab);
      GuiRawInput back_tab;
      back_tab.modifiers.shift = true;
      back_tab.events = {GuiEvent::key_event(GuiKey::Tab, true, back_tab.modifiers),
                         GuiEvent::key_event(GuiKey::Tab, false)};
      world.gui_input(std::move(back_tab));
      world.frames(2);
      GuiRawInput typed;
      typed.events = {GuiEvent::text_input("x")};
      world.gui_input(std::move(typed));
      world.frame();
      EXPECT_TRUE(named->lock()->name.ends_with("x")) << named->lock()->name;
      EXPECT_TRUE(world.context.gui_system->read()->text_field_has_keys());
    }

    // The report's Ok has the focus: Enter closes it.
    world.open(cases[0].open(world));
    world.frames(2);
    world.gui_key(GuiKey::Enter);
    EXPECT_TRUE(report->lock()->closed);

    // One assigned input removed by keys: Down into the pad's list, Enter chooses its first input, Remove.
    world.open(cases[2].open(world));
    world.frames(2);
    const std::size_t before = assign->lock()->assigned_rows().size();
    ASSERT_EQ(before, 2u);
    const std::string second =
        before > 1 ? assign->lock()->assigned_rows()[1].shown(*world.context.message_catalog, world.context.locale_name)
                   : "";
    for (GuiKey k : {GuiKey::RightArrow, GuiKey::RightArrow, GuiKey::DownArrow, GuiKey::Enter}) world.gui_key(k);
    EXPECT_EQ(assign->lock()->chosen_assigned, std::optional<std::size_t>(0));
    world.gui_key(GuiKey::Tab);
    world.gui_key(GuiKey::Enter);
    world.frame();
    const auto shown = assign->lock()->assigned_rows();
    const std::vector<InputRow> rows(shown.begin(), shown.end());
    EXPECT_EQ(rows.size(), before - 1);
    if (!second.empty() && !rows.empty()) {
      EXPECT_EQ(rows.front().shown(*world.context.message_catalog, world.context.locale_name), second);
    }
    world.screenshot("dialog_focus_input_assignment_removed.png");

    // A letter typed there (the dialog has no text field: it listens to the keys themselves) keeps no key from the
    // drums, so the next key pressed can be assigned.
    GuiRawInput letter;
    letter.events = {GuiEvent::text_input("x")};
    world.gui_input(std::move(letter));
    world.frame();
    EXPECT_FALSE(world.context.gui_system->read()->text_field_has_keys());
  });
  ::setenv("HOME", kept_home.c_str(), 1);
}

}  // namespace
}  // namespace zorvan_stages::stage05_settings
