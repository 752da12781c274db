// On a real display (Xvfb): the lane entities of the play screen drawn together mid-play, in the Drummers and
// the Gamers play mode, over a generated chart frozen at one moment; pixel checks at a few chips where the
// layout formulas put them, and the pictures written as PNGs for a person to look at.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zscformat/src/score/score.hpp>

#include "stage07_play/chip_flash_entity.hpp"
#include "stage07_play/drum_chip_entity.hpp"
#include "stage07_play/drum_chip_gamers_entity.hpp"
#include "stage07_play/drumskit_and_hitbar_entity.hpp"
#include "stage07_play/drumskit_and_hitbar_gamers_entity.hpp"
#include "stage07_play/fast_forward_entity.hpp"
#include "stage07_play/foot_indicator_entity.hpp"
#include "stage07_play/judge_entity.hpp"
#include "stage07_play/judge_parameters_entity.hpp"
#include "stage07_play/lane_flash_entity.hpp"
#include "stage07_play/lane_frame_entity.hpp"
#include "stage07_play/part_beat_line_entity.hpp"
#include "stage07_play/scroll_speed_entity.hpp"
#include "support/play_screen_fixture.hpp"
#include <zorvan_core/tests/support/log_capture.hpp>
#include <zorvan_core/tests/support/graphics_window.hpp>

namespace {

using namespace std::chrono_literals;
using namespace zorvan_stages::stage07_play;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::entity_system::EntityHandle;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_stages::test::Config;
using zorvan_test::Graphics;
using zorvan_test::with_graphics;
using L = 表示レーン種別;
using ChipKind = zscformat::score::ChipKind;
using PlayMode = zorvan_core::stored::config::PlayMode;

constexpr double kNow = 10.0;

struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  std::array<int, 3> rgb(float x, float y) const {
    const auto* p = bgra.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {p[2], p[1], p[0]};
  }
};

class PlayScreenGui : public zorvan_stages::test::PlayScreenFixture {
 protected:
  /// The chart: chips of every lane at chosen times ahead of now, bar and beat lines.
  void make_chart() {
    add_chip(ChipKind::BarLine, kNow + 0.25, 7, 12);
    add_chip(ChipKind::BeatLine, kNow + 0.75);
    add_chip(ChipKind::Snare, kNow + 0.4);        // y = 847 − 0.4 × 329.0625 = 715.375
    add_chip(ChipKind::Bass, kNow + 0.5);         // y 682.47
    add_chip(ChipKind::HiHat_Close, kNow + 1.0);  // y 517.94
    add_chip(ChipKind::Tom1, kNow + 0.9);
    add_chip(ChipKind::Tom2, kNow + 1.2);
    add_chip(ChipKind::Tom3, kNow + 1.5);
    add_chip(ChipKind::LeftCrash, kNow + 1.8);
    add_chip(ChipKind::RightCrash, kNow + 2.1);
    add_chip(ChipKind::HiHat_Foot, kNow + 2.0);
    add_chip(ChipKind::LeftBass, kNow + 1.35);
    add_chip(ChipKind::BarLine, kNow + 2.25, 7, 13);
    std::stable_sort(chips.begin(), chips.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  }

  /// Every lane entity of the play mode, activated, hit on a few lanes, then updated and drawn in draw order.
  Pixels draw_screen(const Graphics& graphics, PlayMode mode, const std::string& picture) {
    edit_config([mode](Config& c) {
      c.PlayMode = mode;
      c.ShowBassMarker = true;
      c.ShowFastSlow = true;
    });
    load_chart();
    const auto target = graphics->read()->back_buffer().lock();
    EXPECT_TRUE(target);
    if (!target) return {};
    target->clear(*graphics, std::array<float, 4>{0.02f, 0.03f, 0.08f, 1});
    struct Layer {
      double order;
      std::shared_ptr<EntityHandle> entity;
    };
    std::vector<Layer> layers;
    const auto add = [&](std::string_view module, auto cell) {
      cell->lock_typed()->counter_clock = [now = clock_now] { return *now; };
      EntitySystem::activate(context, *cell, target);
      layers.push_back({draw_order_of(module), cell});
      return cell;
    };
    const bool gamers = mode == PlayMode::Gamers;
    const auto judge = add("judge_entity", make_entity<JudgeEntity>());
    const auto chip_flash = add("chip_flash_entity", make_entity<ChipFlashEntity>());
    add("fast_forward_entity", make_entity<FastForwardEntity>())->lock_typed()->show_forward();
    add("scroll_speed_entity", make_entity<ScrollSpeedEntity>());
    add("judge_parameters_entity", make_entity<JudgeParametersEntity>())->lock_typed()->position = {140, 515};
    add("part_beat_line_entity", make_entity<PartBeatLineEntity>());
    if (gamers) {
      add("lane_frame_gamers_entity", make_entity<LaneFrameGamersEntity>())->lock_typed()->lane_opacity = 0.6f;
      add("drum_chip_gamers_entity", make_entity<DrumChipGamersEntity>());
      const auto pads = add("drumskit_and_hitbar_gamers_entity", make_entity<DrumskitAndHitbarGamersEntity>());
      const auto flash = add("lane_flash_gamers_entity", make_entity<LaneFlashGamersEntity>());
      pads->lock_typed()->hit(L::Snare);
      flash->lock_typed()->start(L::Snare, 1.0f);
      flash->lock_typed()->start(L::Tom2, 1.0f);
    } else {
      add("lane_frame_entity", make_entity<LaneFrameEntity>())->lock_typed()->lane_opacity = 0.6f;
      add("drum_chip_entity", make_entity<DrumChipEntity>());
      const auto kit = add("drumskit_and_hitbar_entity", make_entity<DrumskitAndHitbarEntity>());
      const auto flash = add("lane_flash_entity", make_entity<LaneFlashEntity>());
      add("foot_indicator_entity", make_entity<FootIndicatorEntity>())->lock_typed()->left_foot_pedal = 2;
      kit->lock_typed()->vibrate(L::Snare);
      flash->lock_typed()->start(L::Snare, 1.0f);
      flash->lock_typed()->start(L::Tom2, 0.5f);
    }
    {
      auto j = judge->lock_typed();
      j->show(L::Snare, 判定種別::Perfect, -0.004);
      j->show(L::Tom2, 判定種別::Great, 0.062);
      j->show(L::LeftCymbal, 判定種別::Miss, 0.2);
    }
    {
      auto f = chip_flash->lock_typed();
      f->random.seed(45);  // the same sparks and waves every run: pictures to compare
      f->start(L::Snare, false, true, false, false);
      f->start(L::Tom2, false, false, true, false);
    }
    std::stable_sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.order < b.order; });
    // One frame to start everything, then a frame 70 ms later: flashes and words are well under way.
    for (const Layer& layer : layers) EntitySystem::update(context, *layer.entity, target);
    for (const Layer& layer : layers) EntitySystem::draw(context, *layer.entity, target, std::nullopt);
    advance_ms(70);
    target->clear(*graphics, std::array<float, 4>{0.02f, 0.03f, 0.08f, 1});
    for (const Layer& layer : layers) EntitySystem::update(context, *layer.entity, target);
    for (const Layer& layer : layers) EntitySystem::draw(context, *layer.entity, target, std::nullopt);

    auto read = target->read_pixels(*graphics->read());
    EXPECT_TRUE(read.has_value());
    Pixels pixels{static_cast<std::uint32_t>(target->size.width), static_cast<std::uint32_t>(target->size.height),
                  read ? std::move(*read) : std::vector<std::uint8_t>{}};
    const auto path = std::filesystem::path(::testing::TempDir()) / picture;
    EXPECT_TRUE(vxk::graphics::write_png(path, pixels.width, pixels.height, pixels.bgra, pixels.width * 4).has_value());
    std::cout << "picture for review: " << path.string() << std::endl;
    RecordProperty(picture, path.string());
    for (const Layer& layer : layers) EntitySystem::deactivate(context, *layer.entity);
    return pixels;
  }

  void with_screen(const Graphics& graphics) {
    context.graphics_system = graphics;
    *context.client_rect.write() = {0, 0, 1920, 1080};
    // The play clock stands at 10 s for the whole test.
    auto play_clock = std::make_shared<vxk::timer::SystemTimer>([] { return 0.0; });
    play_clock->reset_to(kNow);
    context.system_timer = play_clock;
    context.audio_timer = context.system_timer;
    // The animations belong to the thread that advances them: this frame thread.
    auto animation = zorvan_core::animation::AnimationSystem::new_([now = animation_now] { return *now; });
    ASSERT_TRUE(animation.has_value());
    context.animation_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>(std::move(*animation));
    make_chart();
  }
};

/// Whether a pixel reads as the colour: each channel within `tolerance`.
::testing::AssertionResult near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) {
      return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << "), want ("
                                           << want[0] << ", " << want[1] << ", " << want[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// The bar lines and their numbers go out in two batches, split only where a line crosses a number held back:
// the picture is the one of every line and number drawn in turn.
TEST_F(PlayScreenGui, BarLinesAndNumbersInBatchesLookAsDrawnInTurn) {
  with_graphics("play screen test", [&](const Graphics& graphics) {
    with_screen(graphics);
    chips.clear();
    // 329.0625 pixels a second: the beat line 0.2 s after bar 12's line crosses its number (84 pixels above the
    // line); every other line passes clear of the numbers.
    add_chip(ChipKind::BarLine, kNow + 0.25, 7, 12);
    add_chip(ChipKind::BeatLine, kNow + 0.45);
    add_chip(ChipKind::BeatLine, kNow + 0.75);
    add_chip(ChipKind::BarLine, kNow + 1.25, 7, 13);
    add_chip(ChipKind::BeatLine, kNow + 1.75);
    add_chip(ChipKind::BarLine, kNow + 2.25, 7, 14);
    load_chart();
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    const auto lines = make_entity<PartBeatLineEntity>();
    lines->lock_typed()->counter_clock = [now = clock_now] { return *now; };
    EntitySystem::activate(context, *lines, target);
    const auto draw = [&](bool batched) {
      lines->lock_typed()->batched = batched;
      target->clear(*graphics, std::array<float, 4>{0.02f, 0.03f, 0.08f, 1});
      const auto before = graphics->read()->device_counters().draw_calls;
      EntitySystem::draw(context, *lines, target, std::nullopt);
      const auto draws = graphics->read()->device_counters().draw_calls - before;
      auto read = target->read_pixels(*graphics->read());
      return std::pair{read.value_or(std::vector<std::uint8_t>{}), draws};
    };
    const auto [in_turn, in_turn_draws] = draw(false);
    const auto [batched, batched_draws] = draw(true);
    ASSERT_FALSE(in_turn.empty());
    // Bar 12's line and number, then the five other lines and two numbers.
    EXPECT_EQ(batched_draws, 4u);
    EXPECT_GE(in_turn_draws, 8u);
    EXPECT_TRUE(in_turn == batched) << "the batches changed the picture";
    EntitySystem::deactivate(context, *lines);
  });
}

// The densest screen a chart can give: as many chips as a chart may hold, all on screen at the highest scroll
// speed. They take many times what one draw holds, so they go out in several draws; the picture is the one of
// the same chips drawn a few hundred at a time, and no chip is dropped.
TEST_F(PlayScreenGui, TheDensestScreenDrawsEveryChip) {
  with_graphics("play screen test", [&](const Graphics& graphics) {
    with_screen(graphics);
    edit_config([](Config& c) {
      c.PlayMode = PlayMode::Drummers;
      c.ScrollSpeed = 8.0;
    });
    *context.play_info->write()->scroll_speed.write() = 8.0;
    chips.clear();
    constexpr std::array<ChipKind, 10> kLanes = {
        ChipKind::Snare, ChipKind::HiHat_Close, ChipKind::Bass,       ChipKind::Tom1,       ChipKind::Tom2,
        ChipKind::Tom3,  ChipKind::LeftCrash,   ChipKind::RightCrash, ChipKind::HiHat_Foot, ChipKind::Ride};
    // At 8 × 329.0625 pixels a second the screen above the hit line holds a third of a second.
    const std::size_t total = zscformat::score::kMaxChips;
    for (std::size_t i = 0; i < total; ++i) {
      add_chip(kLanes[i % kLanes.size()], kNow + 0.01 + 0.3 * static_cast<double>(i) / static_cast<double>(total));
    }
    const std::vector<zscformat::score::Chip> all = chips;
    load_chart();
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    const auto entity = make_entity<DrumChipEntity>();
    entity->lock_typed()->counter_clock = [now = clock_now] { return *now; };
    EntitySystem::activate(context, *entity, target);
    const auto clear = [&] { target->clear(*graphics, std::array<float, 4>{0.02f, 0.03f, 0.08f, 1}); };

    zorvan_core::test::LogCapture log;
    clear();
    const auto before = graphics->read()->device_counters().draw_calls;
    EntitySystem::draw(context, *entity, target, std::nullopt);
    const auto draws = graphics->read()->device_counters().draw_calls - before;
    const auto whole = target->read_pixels(*graphics->read()).value_or(std::vector<std::uint8_t>{});
    EXPECT_GE(draws, total / vxk::graphics::Texture2D::kQuadsPerDraw);
    EXPECT_FALSE(log.contains(vxk::graphics::kVertexBufferFullMessage)) << log.text();

    // The reference: the same chips in the same order, a few hundred a draw, onto the same picture.
    clear();
    constexpr std::size_t kPart = 400;
    for (std::size_t first = 0; first < all.size(); first += kPart) {
      chips.assign(all.begin() + static_cast<std::ptrdiff_t>(first),
                   all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + kPart)));
      load_chart();
      EntitySystem::draw(context, *entity, target, std::nullopt);
    }
    const auto reference = target->read_pixels(*graphics->read()).value_or(std::vector<std::uint8_t>{});
    ASSERT_EQ(whole.size(), reference.size());
    ASSERT_FALSE(whole.empty());
    // Each draw decides alone where it may skip blending or filtering, which moves a channel by a step at most.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (std::abs(int(whole[i]) - int(reference[i])) > 2) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    const auto path = std::filesystem::path(::testing::TempDir()) / "play_screen_densest.png";
    const auto width = static_cast<std::uint32_t>(target->size.width);
    const auto height = static_cast<std::uint32_t>(target->size.height);
    EXPECT_TRUE(vxk::graphics::write_png(path, width, height, whole, width * 4).has_value());
    std::cout << "picture for review: " << path.string() << std::endl;
    EntitySystem::deactivate(context, *entity);
  });
}

TEST_F(PlayScreenGui, DrummersMidPlay) {
  with_graphics("play screen test", [&](const Graphics& graphics) {
    with_screen(graphics);
    const Pixels p = draw_screen(graphics, PlayMode::Drummers, "play_screen_drummers.png");
    ASSERT_FALSE(p.bgra.empty());
    // Chips at their lane centre and their time's height (the bar's lower half, below the highlight).
    EXPECT_TRUE(near(p.rgb(796, 715.375f + 3), {0xFF, 0xD4, 0x00}, 90)) << "snare";
    EXPECT_TRUE(near(p.rgb(668, 847 - 329.0625f + 3), {0x00, 0xC8, 0xFF}, 90)) << "hi-hat";
    EXPECT_TRUE(near(p.rgb(910, 847 - 0.9f * 329.0625f + 3), {0x30, 0xE0, 0x60}, 90)) << "tom 1";
    // Between the lanes the darkened lane area shows.
    const auto between = p.rgb(720, 300);
    EXPECT_LT(between[0] + between[1] + between[2], 120);
    // Outside the lanes nothing but the cleared background (and the panels) is drawn.
    EXPECT_TRUE(near(p.rgb(1700, 700), {5, 8, 20}, 6));
  });
}

TEST_F(PlayScreenGui, GamersMidPlay) {
  with_graphics("play screen test", [&](const Graphics& graphics) {
    with_screen(graphics);
    const Pixels p = draw_screen(graphics, PlayMode::Gamers, "play_screen_gamers.png");
    ASSERT_FALSE(p.bgra.empty());
    // Blocks fill their TypeA column at their time's height (below the centre band).
    EXPECT_TRUE(near(p.rgb(842.5f, 715.375f + 10), {0xFF, 0xD4, 0x00}, 100)) << "snare";
    EXPECT_TRUE(near(p.rgb(541 + 109 + 35.5f, 847 - 329.0625f + 10), {0x00, 0xC8, 0xFF}, 100)) << "hi-hat";
    EXPECT_TRUE(near(p.rgb(541 + 346 + 36, 847 - 0.9f * 329.0625f + 10), {0x30, 0xE0, 0x60}, 100)) << "tom 1";
  });
}

}  // namespace
