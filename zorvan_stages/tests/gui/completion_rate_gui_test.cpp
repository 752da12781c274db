// On a real display (Xvfb): the completion-rate displays drawn by their parts for a first record, an improved
// record, an equal record and a lower one, written as PNGs for a person to look at, with a few pixel checks;
// and the rank effect's activation, which needs the graphics system.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "stage08_result/completion_rate/completion_diff_num_entity.hpp"
#include "stage08_result/completion_rate/completion_num_entity.hpp"
#include "stage08_result/completion_rate/gauge_entity.hpp"
#include "stage08_result/completion_rate/icon_entity.hpp"
#include "stage08_result/completion_rate/star_entity.hpp"
#include "stage08_result/completion_rate_update/black_belt_entity.hpp"
#include "stage08_result/completion_rate_update/completion_diff_num_entity.hpp"
#include "stage08_result/completion_rate_update/completion_num_entity.hpp"
#include "stage08_result/completion_rate_update/gauge_entity.hpp"
#include "stage08_result/completion_rate_update/panel_entity.hpp"
#include "stage08_result/completion_rate_update/star_entity.hpp"
#include "stage08_result/rank_effect_entity.hpp"
#include "support/animation_clock.hpp"
#include <zorvan_core/tests/support/graphics_window.hpp>

namespace {

using namespace std::chrono_literals;
using namespace zorvan_stages::stage08_result;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::app_context::AppContext;
using zorvan_stages::test::ManualAnimation;
using zorvan_test::Graphics;
using zorvan_test::Pixels;
using zorvan_test::with_graphics;

// Both displays hang on this one anchor and their parts differ by offset alone: the settled
// gauge's (202, 117) leads to pixel (1499, 509), which the pixel checks below use.
constexpr PointF kPosition{1297.0f, 392.0f};

/// Reads the target back and writes it as a PNG named in the log.
Pixels shoot(const Graphics& graphics, const RenderTargetTexture2D& target, const std::string& name) {
  // The pixels are copied out at once, so the returned picture stays valid for comparison after
  // the target is cleared and drawn again.
  Pixels p = zorvan_test::read_pixels(graphics, target);
  zorvan_test::write_for_review(p, name);
  return p;
}

/// A mid-grey ground like the result screen's, so that both dark and light parts show.
void ground(const Graphics& graphics, const std::shared_ptr<RenderTargetTexture2D>& target) {
  graphics->read()->reset_draw_context();
  // Clearing before each frame keeps the half-transparent parts from piling up on the frame
  // before. In bytes the ground is about (107, 115, 133), which the darkness check for the belts
  // is measured against.
  target->clear(*graphics, std::array<float, 4>{0.42f, 0.45f, 0.52f, 1.0f});
}

/// The update display's parts, placed as their owner places them.
struct UpdateDisplay {
  completion_rate_update::PanelEntity panel;
  completion_rate_update::BlackBeltEntity belt;
  completion_rate_update::CompletionDiffNumEntity difference;
  completion_rate_update::CompletionNumEntity number;
  completion_rate_update::StarEntity star;
  completion_rate_update::GaugeEntity gauge;

  // The parts are activated, then placed, then started. A failed ASSERT returns from this function
  // alone, so the calling test still carries on to its frames.
  void start(AppContext& context, const std::weak_ptr<RenderTargetTexture2D>& target, const AnimationSystem& animation,
             double previous, double next) {
    for (zorvan_stages_common::Widget* w :
         std::initializer_list<zorvan_stages_common::Widget*>{&panel, &belt, &difference, &number, &star, &gauge}) {
      ASSERT_TRUE(w->activate(context, target).has_value());
    }
    panel.position = difference.position = number.position = star.position = gauge.position = kPosition;
    panel.offset = {0, 0};
    difference.offset = {60, 298};
    number.offset = {0, 74};
    star.offset = {-26, 38};
    gauge.offset = {-38, 268};
    // No clock step comes between these starts, so the six storyboards share one zero point and
    // their timings fit together.
    ASSERT_TRUE(panel.start(animation).has_value());
    ASSERT_TRUE(belt.start(animation).has_value());
    ASSERT_TRUE(difference.start(animation, next - previous).has_value());
    ASSERT_TRUE(number.start(animation, previous, next).has_value());
    ASSERT_TRUE(star.start(animation).has_value());
    ASSERT_TRUE(gauge.start(animation, next).has_value());
  }
  /// One frame: the parts' updates, the owner's copy of the counting rate, then the draws in draw order.
  void frame(AppContext& context, const std::weak_ptr<RenderTargetTexture2D>& target) {
    ASSERT_TRUE(difference.update(context, target).has_value());
    ASSERT_TRUE(number.update(context, target).has_value());
    // start() gave the gauge the final rate; this overwrites it with the counting value, so that
    // the bar grows along with the number. It has to follow the number's update and precede the
    // draws. Without it the bar would show its final length from the beginning.
    gauge.rate = number.current_value();
    // The order is also the stacking: the belts cover the plate, and the difference, number, star
    // and gauge are drawn over the belts.
    for (zorvan_stages_common::Widget* w :
         std::initializer_list<zorvan_stages_common::Widget*>{&panel, &belt, &difference, &number, &star, &gauge}) {
      ASSERT_TRUE(w->draw(context, target, std::nullopt).has_value());
    }
  }
};

/// The plain display's parts (its plate belongs to the display's owner: the update plate, opened, stands in).
struct PlainDisplay {
  completion_rate_update::PanelEntity plate;
  completion_rate::IconEntity icon;
  completion_rate::CompletionDiffNumEntity difference;
  completion_rate::CompletionNumEntity number;
  completion_rate::StarEntity star;
  completion_rate::GaugeEntity gauge;
  bool with_difference = false;

  void start(AppContext& context, const std::weak_ptr<RenderTargetTexture2D>& target, const AnimationSystem& animation,
             double rate, double difference_value) {
    for (zorvan_stages_common::Widget* w :
         std::initializer_list<zorvan_stages_common::Widget*>{&plate, &icon, &difference, &number, &star, &gauge}) {
      ASSERT_TRUE(w->activate(context, target).has_value());
    }
    plate.position = icon.position = difference.position = number.position = star.position = gauge.position = kPosition;
    icon.offset = {11, -49};
    difference.offset = {259, 144};
    number.offset = {202, -20};
    star.offset = {167, 6};
    gauge.offset = {202, 117};
    ASSERT_TRUE(plate.start(animation).has_value());
    // The plate would otherwise stay shut for 5 s. Skipping right after the start has it open from
    // the next clock step, so the plain parts get their background from the first frame.
    ASSERT_TRUE(plate.skip_animation().has_value());
    ASSERT_TRUE(icon.start(animation).has_value());
    ASSERT_TRUE(gauge.start(animation, static_cast<float>(rate)).has_value());
    ASSERT_TRUE(star.start(animation).has_value());
    ASSERT_TRUE(number.start(animation, rate).has_value());
    // A difference of exactly zero starts no animation. The part is still activated, updated and
    // drawn like the others, so it has to manage without one.
    with_difference = difference_value != 0.0;
    if (with_difference) {
      ASSERT_TRUE(difference.start(animation, difference_value).has_value());
    }
  }
  void frame(AppContext& context, const std::weak_ptr<RenderTargetTexture2D>& target) {
    // Of the plain parts just the difference is updated every frame; the number gets its texts
    // once, when it is started.
    ASSERT_TRUE(difference.update(context, target).has_value());
    for (zorvan_stages_common::Widget* w :
         std::initializer_list<zorvan_stages_common::Widget*>{&plate, &icon, &difference, &number, &star, &gauge}) {
      ASSERT_TRUE(w->draw(context, target, std::nullopt).has_value());
    }
  }
};

// The context is filled in place with what the displays need. The rank effect test adds the audio
// system, the play info and the Effekseer system itself.
void context_with(AppContext& context, const Graphics& graphics, std::string locale) {
  context.locale_name = std::move(locale);
  context.graphics_system = graphics;
}

TEST(CompletionRateGui, FirstAndImprovedRecordsCelebrate) {
  with_graphics("completion rate test", [](const Graphics& graphics) {
    AppContext context;
    context_with(context, graphics, "ja-JP");
    // The back buffer is handed out as a weak pointer. The lock keeps it alive for the whole test,
    // and the ASSERT stops before any drawing if it is gone.
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    struct Case {
      const char* name;
      double previous, next;
    };
    // A first record counts up from 0, an improved one from the earlier best, and the last case
    // ends on exactly 100, which brings up the max picture instead of digits.
    for (const Case c :
         {Case{"first_record", 0.0, 72.35}, Case{"improved_record", 80.25, 93.5}, Case{"max_record", 96.1, 100.0}}) {
      // A new clock and new parts for each record let the sample times count from zero again.
      ManualAnimation animation;
      UpdateDisplay display;
      display.start(context, target, animation.system(), c.previous, c.next);
      // Mid-celebration (belts up, number counting, difference shown) and after it has settled.
      for (const double t : {2.2, 6.0}) {
        animation.at(t);
        ground(graphics, target);
        display.frame(context, target);
        const auto p = shoot(graphics, *target, std::string(c.name) + (t < 5 ? "_counting.png" : "_settled.png"));
        if (t > 5) {
          const auto plate = p.rgba(1297 + 40, 392 + 72);
          EXPECT_GT(plate[2], plate[0] + 20) << c.name << ": the navy plate is open";
          // The point lies 30 px into the gauge and near the middle of its 17 px height. Even the
          // lowest rate here, 72.35, fills about 215 px of body from x = 1510, so it is inside the
          // filling in all three cases.
          const auto filling = p.rgba(1499 + 30, 509 + 8);
          EXPECT_GT(filling[0], filling[2] + 60) << c.name << ": the gauge is filled in orange";
        } else {
          const auto band = p.rgba(1600, 300);
          // The bare ground adds up to about 354 over the three channels, while black at opacity
          // 0.75 would leave about 89. The limit works out at about 193, between the two.
          EXPECT_LT(band[0] + band[1] + band[2], 3 * 0.42 * 255 * 0.6) << c.name << ": a black band crosses";
        }
      }
    }
  });
}

TEST(CompletionRateGui, EqualAndLowerRecordsShowThePlainDisplay) {
  with_graphics("completion rate test", [](const Graphics& graphics) {
    AppContext context;
    context_with(context, graphics, "en-US");
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    struct Case {
      const char* name;
      double rate, difference;
    };
    for (const Case c : {Case{"equal_record.png", 88.0, 0.0}, Case{"lower_record.png", 61.44, -3.456}}) {
      ManualAnimation animation;
      PlainDisplay display;
      display.start(context, target, animation.system(), c.rate, c.difference);
      // Half a second in, the number is still waiting for its entrance at 1 s. This frame is the
      // reference that the settled one is compared with.
      animation.at(0.5);
      ground(graphics, target);
      display.frame(context, target);
      const auto before = shoot(graphics, *target, std::string("early_") + c.name);
      animation.at(3.1);
      ground(graphics, target);
      display.frame(context, target);
      const auto p = shoot(graphics, *target, c.name);
      int changed = 0;
      // The area begins at the number's anchor (1499, 372) and ends just under its enlarged
      // digits, 372 + 96 * 1.6 = 525.6. It holds 154 * 241 = 37114 pixels, of which more than 2000
      // must differ.
      for (int y = 372; y < 526; ++y) {
        for (int x = 1499; x < 1740; ++x) changed += p.rgba(x, y) != before.rgba(x, y) ? 1 : 0;
      }
      EXPECT_GT(changed, 2000) << c.name << ": the number has come in";
      // The corner of the difference is 1297 + 259 = 1556 and 392 + 144 = 536; the sample is taken
      // a little inside it. It is checked just for the lower record, because an equal one never
      // starts the difference.
      const auto plate = p.rgba(1556 + 20, 536 + 50);
      if (display.with_difference) {
        EXPECT_GT(plate[2], plate[0] + 20) << "the difference plate";
      }
    }
  });
}

TEST(CompletionRateGui, RankEffectLoadsThePackageOfTheRank) {
  with_graphics("completion rate test", [](const Graphics& graphics) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The dummy driver is set before this call so that no sound device is needed. The final 0
    // passed to setenv leaves a driver already chosen in the environment as it is.
    auto audio = vxk::audio::AudioSystem::create();
    ASSERT_TRUE(audio.has_value());
    AppContext context;
    context_with(context, graphics, "");
    context.audio_system = *audio;
    context.play_info = std::make_shared<RwLockEx<zorvan_core::app_context::PlayInfo>>(*audio);
    context.effekseer_system = AppContext::new_effekseer_system(*graphics);
    const auto target = graphics->read()->back_buffer();

    const auto kPackage = zorvan_resources::asset_bytes("effects/rank_s.zip");
    struct Case {
      std::uint8_t rank;
      bool loaded;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
      RankEffectEntity effect;
      // Emptying the packages first and then filling in rank 1 alone makes the outcome depend on
      // the rank: 1 finds data, 0 finds none.
      for (auto& [rank, bytes] : effect.packages) bytes = {};
      effect.packages[1] = kPackage;
      // The rank has to be written before activate(), which picks the package by it.
      context.play_info->write()->play_result.write()->rank = c.rank;
      // A rank without a package is no error: activation succeeds, the effect stays empty and the
      // state is Idle just as for a loaded one.
      ASSERT_TRUE(effect.activate(context, target).has_value());
      EXPECT_EQ(effect.effect.has_value(), c.loaded) << int(c.rank);
      EXPECT_EQ(*effect.state->read(), RankEffectState::Idle);
      if (effect.effect) {
        EXPECT_EQ(effect.effect->eye.z, 10.0f);
        // 0.6981317 radians is a vertical field of view of 40 degrees.
        EXPECT_FLOAT_EQ(effect.effect->fov_y, 0.6981317f);
        EXPECT_FLOAT_EQ(effect.effect->aspect, 1920.0f / 1080.0f);
        EXPECT_EQ(effect.effect->position.x, -4.0f);
      }
      // One full frame with stop() between update and draw has to succeed with and without a
      // loaded effect. Afterwards a loaded effect has a positive handle.
      ASSERT_TRUE(effect.update(context, target).has_value());
      effect.stop();
      ASSERT_TRUE(effect.draw(context, target, std::nullopt).has_value());
      EXPECT_EQ(effect.effect.has_value() && effect.effect->handle() > 0, c.loaded);
      ASSERT_TRUE(effect.deactivate(context).has_value());
      effect.dispose();
    }
    // The play info was made from the audio system, so the context lets go of it before the audio
    // system is disposed.
    context.play_info.reset();
    (*audio)->dispose();
  });
}

}  // namespace
