// What the play screen shows of a hit: the judgement words with their timing digits, the judgement panel's
// texts, the bursts at the hit line, and the lane lights of both play modes.
#include <gtest/gtest.h>
#include <zorvan_core/src/stored/config/config.hpp>

#include <cmath>

#include "stage07_play/chip_flash_entity.hpp"
#include "stage07_play/judge_entity.hpp"
#include "stage07_play/judge_parameters_entity.hpp"
#include "stage07_play/lane_flash_entity.hpp"
#include "support/play_screen_fixture.hpp"

namespace {

using namespace zorvan_stages::stage07_play;
using zorvan_core::entity_system::make_entity;
using zorvan_stages::test::placed;
using zorvan_stages::test::PlayScreenFixture;
using L = 表示レーン種別;
using J = 判定種別;

TEST(JudgeTiming, DigitsColourAndLabel) {
  struct Case {
    double difference;
    std::vector<std::string> glyphs;
    std::string_view label;
  };
  const Case cases[] = {
      {-0.005, {"-_yellow", "5_yellow"}, ""},
      {0.030, {"3_yellow", "0_yellow"}, "Slow"},
      {0.060, {"6_red", "0_red"}, "Slow"},
      {-0.080, {"-_blue", "8_blue", "0_blue"}, "Fast"},
      {0.048, {"4_yellow", "8_yellow"}, "Slow"},
      {0.049, {"4_red", "9_red"}, "Slow"},  // the window truncates to 49 ms, and 49 is not below it
      {0.010, {"1_yellow", "0_yellow"}, ""},
      {-0.010, {"-_yellow", "1_yellow", "0_yellow"}, ""},
      {0.0109, {"1_yellow", "0_yellow"}, ""},
      {0.011, {"1_yellow", "1_yellow"}, "Slow"},
      {std::nan(""), {"0_yellow"}, ""},
      {1e12, {"2_red", "1_red", "4_red", "7_red", "4_red", "8_red", "3_red", "6_red", "4_red", "7_red"}, "Slow"},
  };
  for (const Case& c : cases) {
    const TimingText text = timing_text(c.difference, 0.0498);
    EXPECT_EQ(text.glyphs, c.glyphs) << c.difference;
    EXPECT_EQ(text.label, c.label) << c.difference;
  }
}

class Judge : public PlayScreenFixture {
 protected:
  std::pair<std::vector<TextureDrawParam>, std::vector<TextureDrawParam>> frame() {
    const auto config = context.config->read();
    return entity->lock_typed()->layout(*config, target->size);
  }
  std::uint8_t state(L lane) { return *entity->lock_typed()->status(lane)->state->read(); }
  void update() { ASSERT_TRUE(entity->lock_typed()->update(context, target).has_value()); }
  std::shared_ptr<zorvan_core::entity_system::EntityCell<JudgeEntity>> entity = make_entity<JudgeEntity>();
};

TEST_F(Judge, WordRisesHoldsAndEnds) {
  activate(entity);
  entity->lock_typed()->show(L::Snare, J::Great, 0.03);
  EXPECT_EQ(state(L::Snare), JudgeLaneStatus::Requested);
  EXPECT_TRUE(frame().first.empty()) << "nothing before the update starts the animation";
  update();
  advance_ms(0);
  EXPECT_EQ(state(L::Snare), JudgeLaneStatus::Animating);
  auto [words, digits] = frame();
  ASSERT_EQ(words.size(), 3u);
  // The word starts 40 px below its point, transparent: the point is the snare lane's centre (the lane area's
  // left edge 541 plus the lane's 255) at the judgement height 597.
  EXPECT_FLOAT_EQ(placed(*words[2].world).x, 541.0f + 255.0f);
  EXPECT_FLOAT_EQ(placed(*words[2].world).y, 597.0f + 40.0f);
  EXPECT_FLOAT_EQ(*words[2].opacity, 0.0f);
  // "30" in yellow, 22.5 px apart, 85 px below the point; Slow 55 px below it.
  ASSERT_EQ(digits.size(), 3u);
  EXPECT_FLOAT_EQ(placed(*digits[0].world).y, 597.0f + 85.0f);
  EXPECT_FLOAT_EQ(placed(*digits[1].world).x - placed(*digits[0].world).x, 22.5f);
  EXPECT_FLOAT_EQ(placed(*digits[2].world).y, 597.0f + 55.0f);
  EXPECT_FLOAT_EQ(*digits[2].opacity, 0.6f);

  advance_ms(150);  // end of the bounce: in place, fully shown
  std::tie(words, digits) = frame();
  EXPECT_NEAR(placed(*words[2].world).y, 597.0f, 1e-3);
  EXPECT_NEAR(*words[2].opacity, 1.0f, 1e-6);
  advance_ms(175);  // half way through the last phase: flattening, fading
  std::tie(words, digits) = frame();
  EXPECT_NEAR(placed(*words[2].world).sx, 1.5f, 1e-3);
  EXPECT_NEAR(placed(*words[2].world).sy, 0.5f, 1e-3);
  update();
  EXPECT_EQ(state(L::Snare), JudgeLaneStatus::Animating);
  advance_ms(30);
  update();
  EXPECT_EQ(state(L::Snare), JudgeLaneStatus::Idle);
}

TEST_F(Judge, MissPerfectBeamAndRestarts) {
  edit_config([](Config& c) { c.HighlightingMiss = true; });
  activate(entity);
  {
    auto judge = entity->lock_typed();
    judge->show(L::Bass, J::Perfect, 0.0);
    judge->show(L::Snare, J::Good, 0.0);
    judge->show(L::Snare, J::Miss, 0.2);  // two before an update: only the second shows
  }
  update();
  advance_ms(100);
  auto [words, digits] = frame();
  ASSERT_EQ(words.size(), 6u);
  EXPECT_TRUE(digits.size() == 1u) << "the Perfect's 0 only; a Miss shows no digits";
  for (std::size_t i = 0; i < words.size(); i += 3) {
    const bool bass = placed(*words[i].world).x == 993.0f;
    if (bass) {
      // The beam turns clockwise on screen: a negative angle.
      const auto& beam = *words[i].world;
      EXPECT_LT(std::atan2(beam.at(0, 1), beam.at(0, 0)), 0.0f);
    } else {
      EXPECT_FLOAT_EQ(placed(*words[i + 2].world).sx, 3.0f) << "a highlighted Miss is drawn three times as large";
    }
  }
  // A Great on the Bass lane after its Perfect: the word restarts, the beam keeps its own time.
  entity->lock_typed()->show(L::Bass, J::Great, 0.0);
  update();
  advance_ms(250);
  update();
  EXPECT_EQ(state(L::Bass), JudgeLaneStatus::Animating);
  advance_ms(150);
  update();
  EXPECT_EQ(state(L::Bass), JudgeLaneStatus::Idle);
  // Reset brings every lane back to a fresh idle status.
  entity->lock_typed()->show(L::Tom1, J::Ok, 0.0);
  ASSERT_TRUE(entity->lock_typed()->reset(context).has_value());
  EXPECT_EQ(state(L::Tom1), JudgeLaneStatus::Idle);
}

TEST(JudgeParametersText, CountsRatesAndMaxCombo) {
  EXPECT_EQ(JudgeParametersEntity::count_text(0), "ooo0");
  EXPECT_EQ(JudgeParametersEntity::count_text(12), "oo12");
  EXPECT_EQ(JudgeParametersEntity::count_text(12345), "9999");
  EXPECT_EQ(JudgeParametersEntity::rate_text(0), "oo0%");
  EXPECT_EQ(JudgeParametersEntity::rate_text(95), "o95%");
  EXPECT_EQ(JudgeParametersEntity::rate_text(100), "100%");
  EXPECT_EQ(JudgeParametersEntity::rate_text(1234), "999%");
  EXPECT_EQ(JudgeParametersEntity::max_combo_rate(3, 4), 75u);
  EXPECT_EQ(JudgeParametersEntity::max_combo_rate(0, 0), 0u);
}

class ChipFlash : public PlayScreenFixture {
 protected:
  std::vector<TextureDrawParam> frame() { return entity->lock_typed()->layout(target->size); }
  void update() { ASSERT_TRUE(entity->lock_typed()->update(context, target).has_value()); }
  std::size_t active_sparks(L lane) {
    const auto* c = entity->lock_typed()->context_of(lane);
    return static_cast<std::size_t>(
        std::count_if(c->sparks.begin(), c->sparks.end(), [](auto& s) { return s.active; }));
  }
  std::shared_ptr<zorvan_core::entity_system::EntityCell<ChipFlashEntity>> entity = make_entity<ChipFlashEntity>();
};

TEST_F(ChipFlash, DimmedBurstAndCentres) {
  activate(entity);
  EXPECT_EQ(entity->lock_typed()->context_of(L::HiHat)->center_x, 668.0f);
  EXPECT_EQ(entity->lock_typed()->context_of(L::LeftFoot)->center_x, 668.0f);
  entity->lock_typed()->start(L::Unknown, false, true, true, false);
  EXPECT_EQ(entity->lock_typed()->context_of(L::Unknown)->state, DisplayLaneContext::Idle);
  // An unjudged chip with scoring on: no flash, the burst at 0.4.
  entity->lock_typed()->start(L::Snare, true, false, false, false);
  update();
  advance_ms(0);
  // The layout needs the picture for the flash and burst; without one only particles would be drawn.
  const auto* c = entity->lock_typed()->context_of(L::Snare);
  EXPECT_TRUE(c->dimmed);
  EXPECT_EQ(c->state, DisplayLaneContext::Animating);
  entity->lock_typed()->start(L::Snare, true, false, false, true);
  EXPECT_FALSE(entity->lock_typed()->context_of(L::Snare)->dimmed) << "with scoring off the same hit is not dimmed";
}

TEST_F(ChipFlash, SparkWaveAndCloudPools) {
  activate(entity);
  entity->lock_typed()->random.seed(7);
  frame();
  for (int hit = 1; hit <= 17; ++hit) {
    entity->lock_typed()->start(L::Tom2, false, true, true, false);
    update();
    frame();
    EXPECT_EQ(active_sparks(L::Tom2), std::min(hit * 16, 256)) << hit;
    advance_ms(10);
  }
  const auto* c = entity->lock_typed()->context_of(L::Tom2);
  EXPECT_EQ(std::count_if(c->waves.begin(), c->waves.end(), [](auto& w) { return w.active; }), 20);
  EXPECT_EQ(std::count_if(c->clouds.begin(), c->clouds.end(), [](auto& w) { return w.active; }), 17);
  // The lane's count of particles in flight, by which idle lanes are passed over, follows the pools.
  const auto in_flight = [&] {
    const auto active = [](const auto& pool) {
      return static_cast<std::size_t>(std::count_if(pool.begin(), pool.end(), [](auto& p) { return p.active; }));
    };
    return active(c->sparks) + active(c->waves) + active(c->clouds);
  };
  EXPECT_EQ(c->live, in_flight());
  // The first wave takes its turn from the second table (70 ± 30° for Tom2: 91 − r × 30), the next from the first.
  EXPECT_LE(c->waves[0].turn, 91.0f * 3.1415927f / 180.0f + 1e-5f);
  EXPECT_GE(c->waves[0].turn, 61.0f * 3.1415927f / 180.0f - 1e-5f);
  EXPECT_LE(c->waves[1].turn, -78.0f * 3.1415927f / 180.0f + 1e-5f);
  // Sparks fall and expire after 0.7 s; the slots are free again.
  advance_ms(800);
  frame();
  EXPECT_EQ(active_sparks(L::Tom2), 0u);
  EXPECT_EQ(c->live, in_flight());
  // The rings and clouds left expire too, and the lane is idle again.
  advance_ms(1000);
  frame();
  EXPECT_EQ(in_flight(), 0u);
  EXPECT_EQ(c->live, 0u);
}

TEST_F(ChipFlash, SparksMoveByCounterTicks) {
  activate(entity);
  entity->lock_typed()->random.seed(3);
  frame();
  entity->lock_typed()->start(L::Bass, false, true, false, false);
  update();
  frame();
  const SparkParticle first = entity->lock_typed()->context_of(L::Bass)->sparks[0];
  advance_ms(70);  // ten ticks of 7 ms
  frame();
  const SparkParticle& moved = entity->lock_typed()->context_of(L::Bass)->sparks[0];
  EXPECT_EQ(moved.last_tick, 10u);
  float x = first.x, y = first.y, vx = first.vx, vy = first.vy;
  for (int i = 0; i < 10; ++i) {
    x += vx;
    y += vy;
    vx *= 0.995f;
    vy *= 0.995f;
    vy += 0.0355f;
  }
  EXPECT_FLOAT_EQ(moved.x, x);
  EXPECT_FLOAT_EQ(moved.y, y);
}

class LaneFlash : public PlayScreenFixture {};

TEST_F(LaneFlash, DrummersWindowByVolume) {
  const auto entity = make_entity<LaneFlashEntity>();
  activate(entity);
  struct Case {
    float volume;
    float source_top;  // in the 64-row column
    float centre_y;
    float drawn_height;
  };
  const Case cases[] = {
      {1.0f, 64.0f * 2 / 3, 540.0f, 1080.0f},
      {0.5f, 64.0f / 3, 810.0f, 810.0f},
      {0.1f, 64.0f * 0.2f / 3, 1242.0f, 378.0f},
      {1.7f, 64.0f * 2 / 3, 540.0f, 1080.0f},
      {-0.3f, 0.0f, 1350.0f, 270.0f},
  };
  for (const Case& c : cases) {
    entity->lock_typed()->start(L::Snare, c.volume);
    const auto params = entity->lock_typed()->layout(target->size);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_NEAR(params[0].source->top, c.source_top, 1e-3) << c.volume;
    const auto p = placed(*params[0].world);
    EXPECT_FLOAT_EQ(p.x, 796.0f);
    EXPECT_NEAR(p.y, c.centre_y, 1e-3) << c.volume;
    EXPECT_NEAR(p.sy * (params[0].source->bottom - params[0].source->top), c.drawn_height, 1e-2) << c.volume;
    EXPECT_NEAR(p.sx, 0.2f, 1e-6) << "3.2 px wide at the hit";
  }
  advance_ms(75);
  auto params = entity->lock_typed()->layout(target->size);
  EXPECT_NEAR(placed(*params[0].world).sx, 0.2f + 0.8f * 0.5f, 1e-5);
  advance_ms(80);
  EXPECT_TRUE(entity->lock_typed()->layout(target->size).empty()) << "gone after 0.15 s";
  entity->lock_typed()->start(L::Unknown, 1.0f);
  EXPECT_TRUE(entity->lock_typed()->layout(target->size).empty());
}

TEST_F(LaneFlash, GamersRisesFromThePads) {
  const auto entity = make_entity<LaneFlashGamersEntity>();
  activate(entity);
  entity->lock_typed()->start(L::LeftFoot, 0.2f);
  entity->lock_typed()->start(L::Snare, 1.0f);
  auto params = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(params.size(), 2u);
  for (const auto& p : params) {
    const auto at = placed(*p.world);
    if (p.source->right - p.source->left == 74.0f) {
      EXPECT_FLOAT_EQ(at.x, 761.0f);
    } else {
      EXPECT_FLOAT_EQ(at.y - 98.0f, 938.0f) << "the light starts with its top on y 938";
    }
  }
  advance_ms(125);
  params = entity->lock_typed()->layout(target->size);
  for (const auto& p : params) {
    if (p.source->right - p.source->left != 83.0f) continue;
    EXPECT_NEAR(placed(*p.world).y - 98.0f, 371.0f, 1e-3);
    EXPECT_NEAR(*p.opacity, 0.5f, 1e-6);
  }
  edit_config([](Config& c) { c.GamersLaneLayout = Gamersレーンレイアウト種別::TypeD; });
  ASSERT_TRUE(entity->lock_typed()->reset(context).has_value());
  entity->lock_typed()->start(L::LeftFoot, 1.0f);
  params = entity->lock_typed()->layout(target->size);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_FLOAT_EQ(placed(*params[0].world).x, 922.0f);
}

}  // namespace
