// On a real display (Xvfb): the song selection run frame by frame as the program runs it, played with keys
// and drum pads handed to the input system the way the window does: moving through boxes and songs, into
// and out of a box, changing the difficulty, the quick configuration, a search, the preview sound (SDL's disk
// audio driver) and the choice of a chart that hands over to the loading stage. Screenshots are written as
// PNG files named in the test log, for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/play_info.hpp>

#include <vxk/tests/support/temp_folder.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>
#include "stage04_select_song/focus_frame_entity.hpp"
#include "stage04_select_song/level_and_results.hpp"
#include "stage04_select_song/select_song_stage.hpp"
#include "stage04_select_song/song_list_entity.hpp"
#include "support/gui_keys.hpp"
#include "support/select_song_world.hpp"
#include <zorvan_core/tests/support/graphics_window.hpp>

namespace zorvan_stages::test {
namespace {

using namespace std::chrono_literals;
using select_song::SelectSongStage;
using select_song::SelectSongState;
using zorvan_test::Graphics;
using zorvan_test::with_graphics_window;
namespace fs = std::filesystem;

class Driver {
 public:
  Driver(World& world, zorvan_core::entity_system::EntityCell<SelectSongStage>& stage) : world_(world), stage_(stage) {}

  SelectSongState state() const { return stage_.lock_typed()->state; }

  /// Frames until `done` holds (at most `limit`); false when it never did.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      world_.frame(stage_);
      if (done()) return true;
      std::this_thread::sleep_for(4ms);
    }
    return false;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) run_until([] { return true; });
  }
  /// A key pressed before the next frame, then that frame.
  void key(std::uint16_t vk) {
    press(world_.context, vk);
    frames(1);
  }
  void screenshot(const std::string& name) {
    const auto graphics = world_.context.graphics_system;
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    auto pixels = target->read_pixels(*graphics->read());
    ASSERT_TRUE(pixels.has_value());
    const auto path = fs::path(::testing::TempDir()) / name;
    const auto w = static_cast<std::uint32_t>(target->size.width);
    const auto h = static_cast<std::uint32_t>(target->size.height);
    ASSERT_TRUE(vxk::graphics::write_png(path, w, h, *pixels, w * 4).has_value());
    std::cout << "screenshot for review: " << path.string() << std::endl;
    ::testing::Test::RecordProperty(name, path.string());
  }

  SongTree& tree() { return zorvan_stages_common::song_list::current_tree(*world_.context.songs_info->write()); }
  NodeType focused_type() {
    const auto info = world_.context.songs_info->read();
    const auto& t = zorvan_stages_common::song_list::current_tree(*info);
    return vxk::upgrade_weak_or_panic(t.focused_node())->read()->node_type;
  }
  NodeType holder_type() {
    const auto info = world_.context.songs_info->read();
    const auto& t = zorvan_stages_common::song_list::current_tree(*info);
    return vxk::upgrade_weak_or_panic(t.focus_holder)->read()->node_type;
  }

 private:
  World& world_;
  zorvan_core::entity_system::EntityCell<SelectSongStage>& stage_;
};

TEST(SelectSongGui, BrowseConfigureSearchAndChooseAChart) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("select-song-gui-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  zorvan_core::test::write_wav(folder / "preview.wav", 3.0, 523.25);
  vxk::FolderVariables::set("AppData", folder.string());
  with_graphics_window("song selection test", [&](const Graphics& graphics, vxk::core::WindowHandle window) {
    zorvan_core::test::LogCapture log;
    World world(graphics, window, "ja-JP", folder / "audio.raw");
    ASSERT_TRUE(world.complete());
    build_library(world.context, {6, 4, folder / "preview.wav", folder / "chart.zvn"});
    ASSERT_TRUE(world.close_screen());
    auto stage = zorvan_core::entity_system::make_entity<SelectSongStage>(
        world.context.eye_catch_system, world.context.animation_system, world.context.audio_system);
    zorvan_core::entity_system::EntitySystem::activate(world.context, *stage, graphics->read()->back_buffer());
    Driver d(world, *stage);

    ASSERT_TRUE(d.run_until([&] { return d.state() == SelectSongState::Selecting; }, 15s)) << "the opening never ended";
    // The keyboard's own entry in the key assignment is made by its first key.
    d.key(80);
    d.frames(30);
    EXPECT_EQ(d.focused_type(), NodeType::RandomSelect);
    d.screenshot("select_song_top.png");

    // Down onto the box and into it; down onto a song, whose preview starts after a moment.
    d.key(kDown);
    EXPECT_EQ(d.focused_type(), NodeType::Box);
    d.key(kEnter);
    EXPECT_EQ(d.holder_type(), NodeType::Box);
    d.key(kDown);
    EXPECT_EQ(d.focused_type(), NodeType::Song);
    EXPECT_TRUE(d.run_until([&] { return log.contains("プレビュー音声の再生を開始しました。"); }, 5s))
        << "the preview never started";
    d.frames(20);
    d.screenshot("select_song_in_box.png");

    // Out of the box again: the box keeps the focus.
    d.key(kEscape);
    EXPECT_EQ(d.holder_type(), NodeType::Root);
    EXPECT_EQ(d.focused_type(), NodeType::Box);
    EXPECT_TRUE(d.run_until([&] { return log.contains("プレビュー音声の再生を終了しました。"); }, 3s));
    d.frames(2);  // the panels are updated before the stage hands them the new focus
    {
      // A box has no chart: its clear meter is empty whatever the song before it showed.
      auto panel = stage->lock_typed()->clear_meter_panel()->lock_typed();
      const auto cells = panel->best_map()->read()->cells;
      EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](auto c) { return c == 0; }));
      EXPECT_TRUE(panel->meter_ready());
    }

    // Onto a song and the difficulty changed with the hi-hat twice.
    d.key(kDown);
    EXPECT_EQ(d.focused_type(), NodeType::Song);
    const auto level_before = d.tree().difficulty_level;
    // Twice on a pad; the input system's history decides whether a key's release counts as a second hit.
    for (int hit = 0; hit < 2 && d.tree().difficulty_level == level_before; ++hit) d.key(kHiHatKey);
    d.frames(1);
    EXPECT_NE(d.tree().difficulty_level, level_before);
    world.context.drums_input_system->read()->clear();

    // The quick configuration with the bass twice; the speed entry one step up; cancel closes it.
    for (int hit = 0; hit < 2 && d.state() != SelectSongState::QuickConfigOpen; ++hit) d.key(kBassKey);
    d.frames(1);
    world.context.drums_input_system->read()->clear();
    ASSERT_EQ(d.state(), SelectSongState::QuickConfigOpen);
    std::size_t speed_row = 0;
    {
      auto menu = stage->lock_typed()->quick_config()->lock_typed();
      const auto& catalog = *world.context.message_catalog;
      std::vector<std::string> labels;
      for (const auto& item : menu->items()) labels.push_back(item->item().label);
      // A song with charts and no loop section, at the top of the tree.
      std::vector<std::string> expected;
      for (const char* key : {"この曲の評価", "この曲の成績を削除する", "採点なしモード", "SETTINGS_演奏スピード",
                              "FINDDIALOG_検索", "SONGREPORT_曲フォルダのレポート", "オプション設定へ", "戻る"}) {
        expected.emplace_back(catalog.get_text("ja-JP", key));
      }
      EXPECT_EQ(labels, expected);
      speed_row = 3;
    }
    // Tab and Shift+Tab go through its entries as Down and Up do, round its ends (Shift and Tab in one frame).
    // The menu, a child of the stage, takes a frame's keys in the next frame.
    {
      constexpr std::uint16_t kTab = 9, kShift = 16;
      const auto selected = [&] { return stage->lock_typed()->quick_config()->lock_typed()->selected(); };
      d.key(kTab);
      d.frames(1);
      EXPECT_EQ(selected(), 1u);
      for (const std::size_t expected : {std::size_t{0}, std::size_t{7}}) {
        press(world.context, kShift);
        d.key(kTab);
        d.frames(1);
        EXPECT_EQ(selected(), expected);
      }
      d.key(kTab);
      d.frames(1);
      EXPECT_EQ(selected(), 0u);
    }
    for (std::size_t i = 0; i < speed_row; ++i) d.key(kDown);
    d.key(kRight);
    d.frames(10);
    d.screenshot("select_song_quick_config.png");
    EXPECT_NEAR(world.context.config->read()->PlaySpeed, 1.05, 1e-9);
    d.key(kEscape);
    d.frames(1);
    EXPECT_EQ(d.state(), SelectSongState::Selecting);

    // The quick config's song-folder report, in the player's language; Escape closes it.
    {
      namespace st = zorvan_core::song_trees;
      world.context.folder_report = std::make_shared<vxk::RwLockEx<st::FolderReportState>>();
      auto& report = world.context.folder_report->write()->report;
      report.add({st::FolderProblemKind::ChartCut, "/songs/\uEF8B\uEFC8/dense.zvn", "", 1234});
      report.add({st::FolderProblemKind::LinkLoop, "/songs/loop", "/songs"});
    }
    for (int hit = 0; hit < 2 && d.state() != SelectSongState::QuickConfigOpen; ++hit) d.key(kBassKey);
    d.frames(1);
    world.context.drums_input_system->read()->clear();
    ASSERT_EQ(d.state(), SelectSongState::QuickConfigOpen);
    for (std::size_t i = 0; i <= speed_row + 1; ++i) d.key(kDown);
    d.key(kEnter);
    ASSERT_TRUE(d.run_until([&] { return d.state() == SelectSongState::FolderReportOpen; }, 3s));
    d.frames(4);
    {
      const auto dialog = stage->lock_typed()->folder_report_dialog();
      ASSERT_TRUE(dialog);
      const auto entries = dialog->lock()->entries();
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].place, "/songs/曲/dense.zvn");
      EXPECT_NE(entries[0].reason.find("1234"), std::string::npos) << entries[0].reason;
    }
    d.screenshot("select_song_folder_report.png");
    {
      vxk::graphics::GuiRawInput escape;
      escape.events = {vxk::graphics::GuiEvent::key_event(vxk::graphics::GuiKey::Escape, true),
                       vxk::graphics::GuiEvent::key_event(vxk::graphics::GuiKey::Escape, false)};
      world.context.gui_system->write()->set_raw_input(escape);
    }
    d.frames(1);
    world.context.gui_system->write()->set_raw_input({});
    ASSERT_TRUE(d.run_until([&] { return d.state() == SelectSongState::Selecting; }, 3s));

    // The find key opens the search dialog, Escape closes it.
    d.key(kFindKey);
    d.frames(2);
    ASSERT_EQ(d.state(), SelectSongState::FindDialogOpen);
    {
      using vxk::graphics::GuiEvent;
      vxk::graphics::GuiRawInput escape;
      escape.events = {GuiEvent::key_event(vxk::graphics::GuiKey::Escape, true),
                       GuiEvent::key_event(vxk::graphics::GuiKey::Escape, false)};
      world.context.gui_system->write()->set_raw_input(escape);
    }
    d.frames(1);
    world.context.gui_system->write()->set_raw_input({});
    ASSERT_TRUE(d.run_until([&] { return d.state() == SelectSongState::Selecting; }, 3s));

    // The quick config's search entry opens it too; typing, a paste and Enter search; the results tree becomes current.
    for (int hit = 0; hit < 2 && d.state() != SelectSongState::QuickConfigOpen; ++hit) d.key(kBassKey);
    d.frames(1);
    world.context.drums_input_system->read()->clear();
    ASSERT_EQ(d.state(), SelectSongState::QuickConfigOpen);
    for (std::size_t i = 0; i <= speed_row; ++i) d.key(kDown);
    d.key(kEnter);
    ASSERT_TRUE(d.run_until([&] { return d.state() == SelectSongState::FindDialogOpen; }, 3s));
    // The dialog opens in the next frame, its field takes the keyboard in the one after.
    d.frames(2);
    {
      vxk::graphics::GuiRawInput typed;
      typed.events.push_back(vxk::graphics::GuiEvent::text_input("Mid"));
      world.context.gui_system->write()->set_raw_input(typed);
    }
    // The GUI sees a stored input again in every frame until it is replaced.
    d.frames(1);
    const auto gui_inputs = [&](std::array<vxk::graphics::GuiRawInput, 2> inputs) {
      for (auto& input : inputs) {
        world.context.gui_system->write()->set_raw_input(std::move(input));
        d.frames(1);
      }
    };
    gui_inputs(test::ctrl_key(vxk::graphics::GuiKey::V, vxk::graphics::GuiEvent::paste("night")));
    gui_inputs(test::ctrl_key(vxk::graphics::GuiKey::A));
    gui_inputs(test::ctrl_key(vxk::graphics::GuiKey::C, vxk::graphics::GuiEvent::copy()));
    EXPECT_EQ(world.context.gui_system->write()->take_copied_text(), "Midnight");
    world.context.gui_system->write()->set_raw_input({});
    d.frames(1);
    d.screenshot("select_song_find_dialog.png");
    {
      vxk::graphics::GuiRawInput enter;
      enter.events.push_back(vxk::graphics::GuiEvent::key_event(vxk::graphics::GuiKey::Enter, true));
      world.context.gui_system->write()->set_raw_input(enter);
    }
    d.frames(1);
    {
      vxk::graphics::GuiRawInput released;
      released.events.push_back(vxk::graphics::GuiEvent::key_event(vxk::graphics::GuiKey::Enter, false));
      world.context.gui_system->write()->set_raw_input(released);
    }
    d.frames(1);
    world.context.gui_system->write()->set_raw_input({});
    ASSERT_TRUE(d.run_until([&] { return d.state() == SelectSongState::Selecting; }, 3s));
    EXPECT_EQ(d.tree().tree_type, SongTreeType::Find);
    EXPECT_TRUE(log.contains("検索文字列「Midnight」を確定しました。"));
    EXPECT_GT(d.tree().focus_list().size(), 1u);
    // Every found row gets its title and picture with the cursor left where it is.
    const auto all_up_to_date = [&] {
      for (const auto& weak : d.tree().focus_list()) {
        if (!vxk::upgrade_weak_or_panic(weak)->read()->is_up_to_date) return false;
      }
      return true;
    };
    EXPECT_TRUE(d.run_until(all_up_to_date, 5s));
    d.frames(30);
    d.screenshot("select_song_found.png");

    // A found song chosen: the play information holds it, and the transition leads to the loading stage.
    d.key(kDown);
    ASSERT_EQ(d.focused_type(), NodeType::Song);
    d.key(kEnter);
    EXPECT_EQ(d.state(), SelectSongState::FadeOutToLoading);
    EXPECT_TRUE(world.context.play_info->read()->current_score.has_value());
    d.frames(20);
    d.screenshot("select_song_closing.png");
    EXPECT_TRUE(d.run_until([&] { return d.state() == SelectSongState::GoToLoading; }, 15s));

    zorvan_core::entity_system::EntitySystem::deactivate(world.context, *stage);
    stage->lock_typed()->dispose();

    // The preview was heard: the disk driver's output holds sound.
    std::ifstream audio(folder / "audio.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(audio)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](char b) { return b != 0; }));
  });
  fs::remove_all(folder);
}

// Each draw call costs the software renderer its set-up again: the focus frame and its pulsing pale copy share
// one batch, the sweeping lights (another blend) a second.
TEST(SelectSongGui, TheFocusFrameIsTwoBatches) {
  zorvan_test::with_graphics("focus frame test", [](const Graphics& graphics) {
    zorvan_core::app_context::AppContext context;
    context.graphics_system = graphics;
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    const auto frame = zorvan_core::entity_system::make_entity<select_song::FocusFrameEntity>([] { return 0.5; });
    zorvan_core::entity_system::EntitySystem::activate(context, *frame, target);
    target->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
    const auto before = graphics->read()->device_counters().draw_calls;
    zorvan_core::entity_system::EntitySystem::draw(context, *frame, target, std::nullopt);
    EXPECT_EQ(graphics->read()->device_counters().draw_calls - before, 2u);
    zorvan_test::write_for_review(zorvan_test::read_pixels(graphics, *target), "focus_frame.png");
  });
}

/// Texts drawn from the text sheet against the same texts drawn alone. The filter's 8-bit weights come from
/// texture coordinates rounded differently in the sheet: a channel may be a step apart, never more, and only
/// in a few pixels; a neighbour's texels or a shifted text would be far more.
void expect_as_drawn_alone(const zorvan_test::Pixels& alone, const zorvan_test::Pixels& batched) {
  ASSERT_EQ(alone.bgra.size(), batched.bgra.size());
  std::size_t apart = 0;
  int most = 0;
  for (std::size_t i = 0; i < alone.bgra.size(); ++i) {
    const int d = std::abs(int{alone.bgra[i]} - int{batched.bgra[i]});
    most = std::max(most, d);
    apart += d != 0 ? 1 : 0;
  }
  EXPECT_LE(most, 1);
  EXPECT_LE(apart, alone.bgra.size() / 200);
}

TEST(SelectSongGui, TheRowsTextsFromOneBatchLookAsDrawnOneByOne) {
  const vxk::test::TempFolder scratch("select-song-rows");
  const fs::path& folder = scratch.path();
  with_graphics_window("song list rows test", [&](const Graphics& graphics, vxk::core::WindowHandle window) {
    World world(graphics, window, "en-US", folder / "audio.raw");
    ASSERT_TRUE(world.complete());
    LibrarySpec spec{14, 0, {}, folder / "chart.zvn"};
    spec.long_titles = true;
    build_library(world.context, spec);
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    const auto list = zorvan_core::entity_system::make_entity<select_song::SongListEntity>(world.context.audio_system,
                                                                                           [] { return 0.0; });
    zorvan_core::entity_system::EntitySystem::activate(world.context, *list, target);
    // The updater makes every row's title and subtitle.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto all_made = [&] {
      const auto info = world.context.songs_info->read();
      const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
      const auto count = zorvan_stages_common::song_list::focus_count(tree);
      for (std::size_t i = 0; i < count; ++i) {
        if (!vxk::upgrade_weak_or_panic(zorvan_stages_common::song_list::focus_at(tree, i))->read()->is_up_to_date)
          return false;
      }
      return true;
    };
    while (!all_made() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(all_made()) << "the updater never made the rows' texts";
    const auto draw = [&](bool batched, float percent) {
      auto l = list->lock_typed();
      l->text_sheet().batched = batched;
      l->scroll_percent = percent;
      target->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
      const auto before = graphics->read()->device_counters().draw_calls;
      EXPECT_TRUE(l->draw(world.context, target, std::nullopt));
      const auto draws = graphics->read()->device_counters().draw_calls - before;
      return std::pair{zorvan_test::read_pixels(graphics, *target), draws};
    };
    // At rest, half a row down and up, and a fraction a scroll passes through.
    for (const float percent : {0.0f, 50.0f, -50.0f, 33.0f}) {
      SCOPED_TRACE(percent);
      const auto [alone, alone_draws] = draw(false, percent);
      const auto [batched, batched_draws] = draw(true, percent);
      // Eleven rows' titles and subtitles, of which those wholly off the screen cost no draw alone: the
      // eighteen or more that show become at most two draws.
      EXPECT_GE(alone_draws, batched_draws + 16);
      expect_as_drawn_alone(alone, batched);
      if (percent == 33.0f) zorvan_test::write_for_review(batched, "song_list_rows_batched.png");
    }
    zorvan_core::entity_system::EntitySystem::deactivate(world.context, *list);
    list->lock_typed()->dispose();
  });
}

}  // namespace
// The five difficulty labels beside the level panel come from the text sheet in one draw.
TEST(SelectSongGui, TheLevelLabelsFromOneBatchLookAsDrawnOneByOne) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("select-song-labels-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  with_graphics_window("level labels test", [&](const Graphics& graphics, vxk::core::WindowHandle window) {
    World world(graphics, window, "en-US", folder / "audio.raw");
    ASSERT_TRUE(world.complete());
    build_library(world.context, LibrarySpec{3, 0, {}, folder / "chart.zvn"});
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    // RANDOM SELECT shows the default label of every slot.
    std::optional<zorvan_stages_common::song_list::WeakNode> random;
    {
      const auto info = world.context.songs_info->read();
      const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
      for (std::size_t i = 0; i < zorvan_stages_common::song_list::focus_count(tree) && !random; ++i) {
        const auto node = zorvan_stages_common::song_list::focus_at(tree, i);
        if (vxk::upgrade_weak_or_panic(node)->read()->node_type == NodeType::RandomSelect) random = node;
      }
    }
    ASSERT_TRUE(random) << "the library has no RANDOM SELECT";
    const auto panel = zorvan_core::entity_system::make_entity<select_song::LevelAndResultsEntity>();
    zorvan_core::entity_system::EntitySystem::activate(world.context, *panel, target);
    panel->lock_typed()->focused_node = *random;
    const auto draw = [&](bool batched) {
      auto p = panel->lock_typed();
      p->text_sheet().batched = batched;
      target->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
      const auto before = graphics->read()->device_counters().draw_calls;
      EXPECT_TRUE(p->draw(world.context, target, std::nullopt));
      const auto draws = graphics->read()->device_counters().draw_calls - before;
      return std::pair{zorvan_test::read_pixels(graphics, *target), draws};
    };
    // The first frame after the labels' texts are set is the one drawn alone: a label measured by an earlier
    // text would be narrowed differently there.
    const auto [alone, alone_draws] = draw(false);
    const auto [batched, batched_draws] = draw(true);
    // Five draws become two: the labels set texel on pixel take the nearest texel, the narrowed ones do not.
    EXPECT_EQ(alone_draws, batched_draws + 3);
    expect_as_drawn_alone(alone, batched);
    zorvan_test::write_for_review(batched, "level_labels_batched.png");
    zorvan_core::entity_system::EntitySystem::deactivate(world.context, *panel);
    panel->lock_typed()->dispose();
  });
  fs::remove_all(folder);
}

}  // namespace zorvan_stages::test
