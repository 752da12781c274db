// On a real display (Xvfb): the result screen of a play of each rank, SS to E, with its rank effect drawn at
// two moments (the burst a quarter second in, and the settled letter two and a half seconds in), written as
// PNGs for a person to look at, with checks that the effect shows where the rank camera puts it and leaves the
// result parameters' plate alone; and a damaged package, refused with its reason while the screen goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <vxk/src/effekseer/effekseer_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/play_info.hpp>

#include "stage08_result/result_stage.hpp"
#include "support/result_context.hpp"
#include <zorvan_core/tests/support/graphics_window.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>

namespace zorvan_stages::stage08_result {
namespace {

using vxk::RwLockEx;
using vxk::effekseer::EffekseerSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_stages::test::give_play;
using zorvan_stages::test::ResultContext;
using zorvan_test::Graphics;
using zorvan_test::Pixels;

struct Rank {
  const char* name;
  double achievement;
};
constexpr Rank kRanks[] = {{"ss", 97.5}, {"s", 86.0}, {"a", 76.0}, {"b", 66.0}, {"c", 56.0}, {"d", 46.0}, {"e", 31.0}};

/// How far a pixel is from another, summed over the colour channels.
int difference(const std::array<int, 4>& a, const std::array<int, 4>& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

TEST(RankEffectGui, EachRankOnTheResultScreen) {
  zorvan_test::with_graphics_window("rank effect test", [](const Graphics& graphics, vxk::core::WindowHandle window) {
    ResultContext rc(graphics, window);
    auto& context = rc.context;
    // The effects run on a clock of the test's own, so that each picture shows the moment it names.
    auto effect_now = std::make_shared<double>(0.0);
    {
      const auto gs = graphics->read();
      const auto back_buffer = vxk::upgrade_weak_or_panic(gs->back_buffer());
      context.effekseer_system = std::make_shared<RwLockEx<EffekseerSystem>>(
          EffekseerSystem::new_(gs->device(), *back_buffer, 0, [effect_now] { return *effect_now; }));
    }
    const auto score = give_play(context);
    auto target = RenderTargetTexture2D::create(*graphics, 1920, 1080);
    ASSERT_TRUE(target.has_value());
    const auto effects_after = [&](double seconds) {
      *effect_now += seconds;
      context.effekseer_system->write()->update();
    };

    for (std::uint8_t rank = 0; rank < 7; ++rank) {
      {
        auto info = context.play_info->write();
        auto r = info->play_result.write();
        r->achievement_rate = kRanks[rank].achievement;
        r->rank = zorvan_core::play_result::rank_of(r->achievement_rate);
        ASSERT_EQ(r->rank, rank);
      }
      auto stage = make_entity<ResultStage>(std::weak_ptr(context.eye_catch_system));
      ASSERT_TRUE(context.animation_system->read()->update().has_value());
      EntitySystem::activate(context, *stage, *target);
      // The play's record is written by the save writer before the screen shows its outcome.
      ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
      ASSERT_TRUE(stage->lock_typed()->rank_effect->lock_typed()->effect.has_value()) << kRanks[rank].name;
      effects_after(0.0);
      int frames = 0;
      while (stage->lock_typed()->phase() != ResultPhase::Waiting && frames < 600) {
        *rc.now += 1.0 / 60.0;
        ASSERT_TRUE(context.animation_system->read()->update().has_value());
        EntitySystem::update(context, *stage, *target);
        ++frames;
      }
      // The effect starts on the screen's own delay or, as here, when the player skips: at its first frame.
      stage->lock_typed()->rank_effect->lock_typed()->stop();
      effects_after(0.0);

      (*target)->clear(*graphics);
      EntitySystem::draw(context, *stage, *target, std::nullopt);
      const Pixels without = zorvan_test::read_pixels(graphics, **target);
      Pixels shots[2];
      for (const auto& [index, moment] : {std::pair{0, 0.25}, std::pair{1, 2.25}}) {
        effects_after(moment);
        (*target)->clear(*graphics);
        EntitySystem::draw(context, *stage, *target, std::nullopt);
        shots[index] = zorvan_test::read_pixels(graphics, **target);
        zorvan_test::write_for_review(shots[index], std::string("rank_effect_") + kRanks[rank].name + "_" +
                                                        (index == 0 ? "250ms" : "2500ms") + ".png");
      }
      // At frame 0 only the flash has begun; a quarter second later the effect is well under way around the
      // projection of (−4, 0, 0), x 366; the result parameters' plate on the right is untouched.
      int changed = 0;
      for (int y = 440; y <= 640; y += 20) {
        for (int x = 266; x <= 466; x += 20) changed += difference(shots[0].rgba(x, y), without.rgba(x, y)) > 30;
      }
      EXPECT_GT(changed, 30) << kRanks[rank].name;
      for (const auto& [x, y] : {std::pair{1657, 620}, std::pair{1500, 300}, std::pair{1800, 900}}) {
        for (const Pixels& shot : shots) {
          EXPECT_LE(difference(shot.rgba(x, y), without.rgba(x, y)), 6)
              << kRanks[rank].name << " at " << x << ", " << y;
        }
      }
      // Settled: the letter stays, the burst has gone.
      EXPECT_GT(difference(shots[1].rgba(366, 540), without.rgba(366, 540)), 30) << kRanks[rank].name;
      EntitySystem::deactivate(context, *stage);
      stage->lock_typed()->dispose();
    }
    static_cast<void>(score);
  });
}

TEST(RankEffectGui, ADamagedPackageIsRefusedAndTheScreenGoesOn) {
  zorvan_test::with_graphics_window("rank effect test", [](const Graphics& graphics, vxk::core::WindowHandle window) {
    ResultContext rc(graphics, window);
    auto& context = rc.context;
    {
      const auto gs = graphics->read();
      const auto back_buffer = vxk::upgrade_weak_or_panic(gs->back_buffer());
      context.effekseer_system = std::make_shared<RwLockEx<EffekseerSystem>>(
          EffekseerSystem::new_(gs->device(), *back_buffer, 0, [now = rc.now] { return *now; }));
    }
    const auto score = give_play(context);
    std::uint8_t rank = 0;
    {
      const auto info = context.play_info->read();
      rank = info->play_result.read()->rank;
    }
    auto target = RenderTargetTexture2D::create(*graphics, 1920, 1080);
    ASSERT_TRUE(target.has_value());

    std::vector<std::uint8_t> whole;
    {
      const auto stage = make_entity<ResultStage>(std::weak_ptr(context.eye_catch_system));
      const auto bytes = stage->lock_typed()->rank_effect->lock_typed()->packages.at(rank);
      whole.assign(bytes.begin(), bytes.end());
    }
    ASSERT_GT(whole.size(), 1000u);
    struct Case {
      const char* name;
      std::vector<std::uint8_t> bytes;
      const char* reason;  // the refusal's reason in the log, or null where any reason will do
    };
    auto flipped = whole;
    for (std::size_t at = 40; at < flipped.size() / 2; at += 97) flipped[at] ^= 0x5A;
    // Every entry of the directory declares 4 GiB unpacked: the reader must stop at its own bound.
    auto swollen = whole;
    for (std::size_t at = 0; at + 46 <= swollen.size(); ++at) {
      if (swollen[at] == 'P' && swollen[at + 1] == 'K' && swollen[at + 2] == 1 && swollen[at + 3] == 2) {
        for (std::size_t i = 24; i < 28; ++i) swollen[at + i] = 0xFF;
      }
    }
    const Case cases[] = {
        {"truncated",
         {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)},
         "ZIP アーカイブの作成に失敗しました。"},
        {"not a ZIP", std::vector<std::uint8_t>(4096, 'x'), "ZIP アーカイブの作成に失敗しました。"},
        {"flipped bytes", flipped, nullptr},
        {"swollen sizes", swollen, nullptr},
    };
    for (const Case& c : cases) {
      zorvan_core::test::LogCapture log;
      auto stage = make_entity<ResultStage>(std::weak_ptr(context.eye_catch_system));
      stage->lock_typed()->rank_effect->lock_typed()->packages[rank] = c.bytes;
      ASSERT_TRUE(context.animation_system->read()->update().has_value());
      EntitySystem::activate(context, *stage, *target);
      // The play's record is written by the save writer before the screen shows its outcome.
      ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
      const bool built = stage->lock_typed()->rank_effect->lock_typed()->effect.has_value();
      if (c.reason) {
        EXPECT_FALSE(built) << c.name;
        EXPECT_TRUE(log.contains(std::string("ランクエフェクトの生成に失敗しました。")) && log.contains(c.reason))
            << c.name << ": " << log.text();
      } else if (!built) {
        EXPECT_TRUE(log.contains("ランクエフェクトの生成に失敗しました。")) << c.name << ": " << log.text();
      }
      int frames = 0;
      while (stage->lock_typed()->phase() != ResultPhase::Waiting && frames < 600) {
        *rc.now += 1.0 / 60.0;
        ASSERT_TRUE(context.animation_system->read()->update().has_value());
        context.effekseer_system->write()->update();
        EntitySystem::update(context, *stage, *target);
        (*target)->clear(*graphics);
        EntitySystem::draw(context, *stage, *target, std::nullopt);
        ++frames;
      }
      EXPECT_EQ(stage->lock_typed()->phase(), ResultPhase::Waiting) << c.name << ": the screen goes on";
      EntitySystem::deactivate(context, *stage);
      stage->lock_typed()->dispose();
    }
    static_cast<void>(score);
  });
}

}  // namespace
}  // namespace zorvan_stages::stage08_result
