// On a real display (Xvfb): the play screen's panels drawn together on one screen over a chart's wallpaper and
// movie, written as a PNG for a person to look at, with pixel checks at a few places the layout fixes; and the
// wallpaper's refusal of files that are no pictures to read.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <sys/stat.h>

#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_resources/src/assets.hpp>

#include <vxk/tests/support/temp_folder.hpp>
#include "common/play_movies.hpp"
#include "stage07_play/achievement_entity.hpp"
#include "stage07_play/background_movie_entity.hpp"
#include "stage07_play/clear_meter_panel_entity.hpp"
#include "stage07_play/combo_entity.hpp"
#include "stage07_play/excite_gauge_entity.hpp"
#include "stage07_play/fast_slow_graph.hpp"
#include "stage07_play/fill_in_bar.hpp"
#include "stage07_play/loop_section_entity.hpp"
#include "stage07_play/movie_window_entity.hpp"
#include "stage07_play/phase_panel_entity.hpp"
#include "stage07_play/play_duration_entity.hpp"
#include "stage07_play/player_info.hpp"
#include "stage07_play/score_specific_wallpaper_entity.hpp"
#include "stage07_play/score_title_panel_entity.hpp"
#include "stage07_play/stage_frame_bottom_entity.hpp"
#include "stage07_play/stage_frame_top_entity.hpp"
#include "stage07_play/stage_num_panel.hpp"
#include "support/panel_context.hpp"
#include <zorvan_core/tests/support/graphics_window.hpp>

namespace zorvan_stages::stage07_play {
namespace {

using namespace std::chrono_literals;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_test::Graphics;
using zorvan_test::with_graphics;
namespace fs = std::filesystem;

using zorvan_test::Pixels;

/// A 64 × 36 picture: a diagonal gradient from deep red to dark teal.
void write_wallpaper(const fs::path& path) {
  std::vector<std::uint8_t> bgra(64 * 36 * 4);
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 64; ++x) {
      auto* p = &bgra[static_cast<std::size_t>((y * 64 + x) * 4)];
      p[0] = static_cast<std::uint8_t>(40 + x);
      p[1] = static_cast<std::uint8_t>(30 + y * 2);
      p[2] = static_cast<std::uint8_t>(140 - x);
      p[3] = 255;
    }
  }
  ASSERT_TRUE(vxk::graphics::write_png(path, 64, 36, bgra, 64 * 4).has_value());
}

using Chart = std::shared_ptr<RwLockEx<zscformat::score::ZscfScore>>;

Chart chart_in(const fs::path& folder, const std::string& wallpaper) {
  auto chart = std::make_shared<RwLockEx<zscformat::score::ZscfScore>>();
  auto c = chart->write();
  c->title = "夜明けのドラムライン ～ Extended Sunrise Mix for the Longest Title Bar";
  c->artist = "Zorvan Sound Team";
  c->score_path = folder / "chart.zvn";
  c->background_image = wallpaper;
  for (int bar = 0; bar < 40; ++bar) {
    zscformat::score::Chip chip;
    chip.kind = zscformat::score::ChipKind::BarLine;
    chip.bar = bar;
    chip.time = bar * 2.5;
    c->chips.push_back(chip);
  }
  return chart;
}

// The wallpaper is read on a thread of its own and shows from the first frame drawn after: frames are drawn
// until it has been read, at most 10 s of them.
template <class Cell>
void drawn_once_read(zorvan_core::app_context::AppContext& context, Cell& wallpaper,
                     const std::weak_ptr<RenderTargetTexture2D>& target) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    EntitySystem::draw(context, wallpaper, target, std::nullopt);
  } while (wallpaper.lock_typed()->loading_wallpaper() && std::chrono::steady_clock::now() < until);
  EXPECT_FALSE(wallpaper.lock_typed()->loading_wallpaper());
}

TEST(PlayPanelsGui, EveryPanelOnOneScreen) {
  with_graphics("play panels test", [](const Graphics& graphics) {
    test::PanelContext pc;
    auto& context = pc.context;
    context.graphics_system = graphics;
    context.locale_name = "ja-JP";
    context.config->write()->PlayerName = "ドラマー Zorvan";
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    target->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});

    // The chart: its wallpaper and a movie from its folder, a running result.
    const vxk::test::TempFolder scratch("play_panels_gui");
    const fs::path& folder = scratch.path();
    write_wallpaper(folder / "bg.png");
    const auto movie_bytes = zorvan_resources::asset_bytes("common/stage_movie.mp4");
    {
      std::ofstream movie(folder / "movie.mp4", std::ios::binary);
      movie.write(reinterpret_cast<const char*>(movie_bytes.data()), static_cast<std::streamsize>(movie_bytes.size()));
    }
    auto score = std::make_shared<RwLockEx<zorvan_core::song_and_score::Score>>();
    // Loaded as the loading stage loads a chart's movies: opened with no lock held, then installed.
    auto movies = zorvan_core::song_and_score::AviManager::new_();
    movies.load_score_movies(1, vxk::MaskablePath((folder / "movie.mp4").string()), 1.0);
    {
      auto play_info = context.play_info->write();
      play_info->zscf_score = chart_in(folder, "bg.png");
      play_info->current_score = score;
      *play_info->score_length.write() = {100, 0};
      *play_info->avi_manager.write() = std::move(movies);
      auto result = play_info->play_result.write();
      result->combo = 123;
      result->excite_gauge = 0.8f;
      result->timing_histogram = {{2, 3}, {3, 6}, {4, 9}, {5, 14}, {6, 8}, {7, 4}, {8, 1}};
      auto maps = result->current_count_map->write();
      for (std::size_t i = 0; i < 26; ++i) maps->cells.at(i) = i % 7 == 3 ? 1 : 5;
    }
    // Started as the play starts a movie: its file is opened on the movie thread.
    zorvan_stages::common::work_on_movies(
        context, "movie",
        [](zorvan_core::song_and_score::AviManager& manager) {
          const std::uint32_t movie_ids[] = {1};
          return manager.take(movie_ids);
        },
        [](zorvan_stages::common::TakenMovies& taken) {
          for (auto& node : taken) node.mapped().play({0, 0});
        });
    ASSERT_TRUE(context.movie_jobs->wait_idle(vxk::Duration::from_secs(30)));

    std::vector<std::function<void()>> draws;
    const auto add = [&](const auto& cell) {
      EntitySystem::activate(context, *cell, target);
      draws.push_back([&context, cell, target] {
        EntitySystem::update(context, *cell, target);
        EntitySystem::draw(context, *cell, target, std::nullopt);
      });
    };
    // In ascending draw order, as the play stage registers them.
    const auto wallpaper = make_entity<ScoreSpecificWallpaperEntity>();
    add(wallpaper);
    drawn_once_read(context, *wallpaper, target);
    EXPECT_TRUE(wallpaper->lock_typed()->has_wallpaper());
    add(make_entity<BackgroundMovieEntity>());
    add(make_entity<StageFrameBottomEntity>());
    const auto loop = make_entity<LoopSectionEntity>();
    add(loop);
    loop->lock_typed()->set_loop_section(*context.play_info->read(), 8, 23);
    add(make_entity<StageFrameTopEntity>());
    add(make_entity<MovieWindowEntity>());
    const auto achievement = make_entity<AchievementEntity>();
    add(achievement);
    achievement->lock_typed()->position = {36, 195};
    *achievement->lock_typed()->achievement_value->write() = 87.65f;
    const auto graph = make_entity<FastSlowGraphEntity>();
    add(graph);
    graph->lock_typed()->position = {140, 740};
    const auto duration = make_entity<PlayDurationEntity>();
    add(duration);
    {
      auto d = duration->lock_typed();
      d->remaining = {213, 0};
      d->total = {296, 0};
      d->position = {1451, 786};
      d->text_offset = {9, 24};
    }
    const auto gauge = make_entity<ExciteGaugeEntity>();
    add(gauge);
    gauge->lock_typed()->set_value(0.8);
    const auto title = make_entity<ScoreTitlePanelEntity>();
    add(title);
    const auto fill_in = make_entity<FillInBarEntity>();
    add(fill_in);
    fill_in->lock_typed()->top = 119;
    fill_in->lock_typed()->value = 0.6f;
    const auto player = make_entity<PlayerInfoEntity>();
    add(player);
    player->lock_typed()->position = {1574, 316};
    const auto meter = make_entity<ClearMeterPanelEntity>();
    add(meter);
    {
      auto m = meter->lock_typed();
      m->position = {1356, 179};
      m->meter.cell_height = 10.0f;
      m->meter.current_rect = {1386, 192, 1395, 832};
      m->meter.best_rect = {1400, 192, 1409, 832};
      m->meter.ideal_rect = {1414, 192, 1423, 832};
      m->meter.current_count_map = context.play_info->read()->play_result.read()->current_count_map;
    }
    const auto phase = make_entity<PhasePanelEntity>();
    add(phase);
    {
      auto p = phase->lock_typed();
      p->position = {1404, 831};
      p->travel = 640;
      p->value = 0.26f;
    }
    const auto combo = make_entity<ComboEntity>();
    {
      auto c = combo->lock_typed();
      c->image_variant = 2;
    }
    add(combo);
    combo->lock_typed()->set_layout(zorvan_core::stored::config::ComboPositionType::RightOfLane);
    add(make_entity<StageNumPanel>());

    // The movie shows a frame once one is decoded; the gauge and the combo settle on their clock.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool movie_shown = false;
    for (int frame = 0; frame < 3 || (!movie_shown && std::chrono::steady_clock::now() < deadline); ++frame) {
      pc.animate_to(100.0 + frame * 0.5);
      target->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
      for (const auto& draw : draws) draw();
      auto play_info = context.play_info->write();
      movie_shown = play_info->avi_manager.write()->movies().at(1).player()->current_frame().has_value();
      if (!movie_shown) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(movie_shown) << "the movie shows a frame";

    auto read = target->read_pixels(*graphics->read());
    ASSERT_TRUE(read.has_value());
    const Pixels pixels{1920, 1080, std::move(*read)};
    const fs::path png = fs::path(::testing::TempDir()) / "play_panels.png";
    ASSERT_TRUE(vxk::graphics::write_png(png, 1920, 1080, pixels.bgra, 1920 * 4).has_value());
    std::cout << "picture for review: " << png.string() << std::endl;
    ::testing::Test::RecordProperty("play_panels", png.string());

    // The excite gauge at 0.8: blue from x 647 to 1091.8, the trough beyond it.
    const auto bar = pixels.rgba(800, 61);
    EXPECT_GT(bar[2], bar[0] + 60) << "a blue bar";
    const auto trough = pixels.rgba(1150, 61);
    EXPECT_LT(trough[0] + trough[1] + trough[2], 60) << "the empty part of the gauge";
    // The phase marker at 0.26: its magenta bar centred at y 831 − 166.4 (the sweeping arrows' light rims may
    // cross the sampled pixel, so only red and blue are checked).
    const auto marker = pixels.rgba(1404, 665);
    EXPECT_GT(marker[0], 180);
    EXPECT_GT(marker[2], 150);
    EXPECT_LT(marker[1], marker[0]);
    // The fill-in gauge at 0.6: light blue at the bottom of the left tube, dark above 915 − 425.4.
    const auto low = pixels.rgba(12, 900);
    EXPECT_GT(low[2], 200);
    const auto high = pixels.rgba(12, 300);
    EXPECT_LT(high[2], 150);
    // The clear meter's first bar: the segments of the count map from the bottom up.
    const auto cell = pixels.rgba(1390, 827);
    EXPECT_GT(cell[0] + cell[1], 300) << "a yellow cell";
    // The wallpaper under the lanes where no panel lies.
    const auto wall = pixels.rgba(700, 500);
    EXPECT_GT(wall[0] + wall[1] + wall[2], 60);
  });
}

// Each draw call costs the software renderer its set-up again: the rate's two parts share one batch of their
// sheet, after the panel's own.
TEST(PlayPanelsGui, TheAchievementRateIsOneBatchAfterItsPanel) {
  with_graphics("play panels test", [](const Graphics& graphics) {
    test::PanelContext pc;
    auto& context = pc.context;
    context.graphics_system = graphics;
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    const auto achievement = make_entity<AchievementEntity>();
    EntitySystem::activate(context, *achievement, target);
    achievement->lock_typed()->position = {36, 195};
    *achievement->lock_typed()->achievement_value->write() = 87.65f;
    EntitySystem::update(context, *achievement, target);
    target->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
    const auto before = graphics->read()->device_counters().draw_calls;
    EntitySystem::draw(context, *achievement, target, std::nullopt);
    EXPECT_EQ(graphics->read()->device_counters().draw_calls - before, 2u);
    zorvan_test::write_for_review(zorvan_test::read_pixels(graphics, *target), "achievement.png");
  });
}

TEST(PlayPanelsGui, AWallpaperIsReadOnlyFromARegularFileOfBoundedSize) {
  with_graphics("play panels test", [](const Graphics& graphics) {
    test::PanelContext pc;
    pc.context.graphics_system = graphics;
    const vxk::test::TempFolder scratch("play_panels_wallpaper");
    const fs::path& folder = scratch.path();
    // A FIFO would block the frame thread forever if it were opened.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    // A picture whose header claims 20000 × 20000 pixels.
    {
      const std::array<std::uint8_t, 33> header = {0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                                                   13,   'I',  'H', 'D', 'R',  0,    0,    0x4E, 0x20, 0,    0,
                                                   0x4E, 0x20, 8,   6,   0,    0,    0,    0xE9, 0x1C, 0x5E, 0x8F};
      std::ofstream huge(folder / "huge.png", std::ios::binary);
      huge.write(reinterpret_cast<const char*>(header.data()), header.size());
    }
    write_wallpaper(folder / "bg.png");
    const auto wallpaper = make_entity<ScoreSpecificWallpaperEntity>();
    const auto target = graphics->read()->back_buffer().lock();
    for (const auto& [name, shown] :
         {std::pair{"pipe.png", false}, {"huge.png", false}, {"bg.png", true}, {"missing.png", false}}) {
      pc.context.play_info->write()->zscf_score = chart_in(folder, name);
      if (!wallpaper->lock_typed()->base().active) {
        EntitySystem::activate(pc.context, *wallpaper, target);
      } else {
        ASSERT_TRUE(wallpaper->lock_typed()->reload(pc.context));
      }
      drawn_once_read(pc.context, *wallpaper, target);
      EXPECT_EQ(wallpaper->lock_typed()->has_wallpaper(), shown) << name;
      EXPECT_EQ(wallpaper->lock_typed()->wallpaper_path(), folder / name);
    }
    // A chart that names none keeps the picture shown; the same path is not read again.
    pc.context.play_info->write()->zscf_score = chart_in(folder, "bg.png");
    ASSERT_TRUE(wallpaper->lock_typed()->reload(pc.context));
    drawn_once_read(pc.context, *wallpaper, target);
    pc.context.play_info->write()->zscf_score = chart_in(folder, "");
    ASSERT_TRUE(wallpaper->lock_typed()->reload(pc.context));
    EXPECT_FALSE(wallpaper->lock_typed()->loading_wallpaper());
    EXPECT_TRUE(wallpaper->lock_typed()->has_wallpaper());
  });
}

}  // namespace
}  // namespace zorvan_stages::stage07_play
