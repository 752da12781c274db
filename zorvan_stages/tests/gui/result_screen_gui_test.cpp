// On a real display (Xvfb), on an animation clock the test sets: the result screen of one play drawn as the
// frame loop draws it (children first activated, a frame of updates, then the tree drawn into a full-size
// target) once the opening animations are over, written as a PNG for a person to look at, with a few
// pixel checks; and the first play of a chart shown as a new best.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include "stage08_result/result_stage.hpp"
#include "support/result_context.hpp"
#include <zorvan_core/tests/support/graphics_window.hpp>

namespace zorvan_stages::stage08_result {
namespace {

using namespace std::chrono_literals;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::判定種別;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_stages::test::give_play;
using zorvan_stages::test::ResultContext;
using zorvan_test::Graphics;
using zorvan_test::with_graphics_window;

TEST(ResultScreenGui, TheScreenOfOnePlayAfterItsAnimations) {
  with_graphics_window("result screen test", [](const Graphics& graphics, vxk::core::WindowHandle window) {
    ResultContext rc(graphics, window);
    auto& context = rc.context;
    const auto score = give_play(context);
    auto target = RenderTargetTexture2D::create(*graphics, 1920, 1080);
    ASSERT_TRUE(target.has_value());
    auto stage = make_entity<ResultStage>(std::weak_ptr(context.eye_catch_system));
    // The stage drawn into the target, read back and written as a PNG for review.
    const auto draw_screen = [&](const std::shared_ptr<RenderTargetTexture2D>& to,
                                 const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
      to->clear(*graphics);
      EntitySystem::draw(context, *stage, to, std::nullopt);
      auto read = to->read_pixels(*graphics->read());
      if (!read) return std::nullopt;
      const auto path = std::filesystem::path(::testing::TempDir()) / name;
      EXPECT_TRUE(vxk::graphics::write_png(path, 1920, 1080, *read, 1920 * 4).has_value());
      std::cout << "picture for review: " << path.string() << std::endl;
      ::testing::Test::RecordProperty(name, path.string());
      return std::move(*read);
    };
    ASSERT_TRUE(context.animation_system->read()->update().has_value());
    EntitySystem::activate(context, *stage, *target);
    // The record is written by the save writer; the screen takes its outcome at the next frame after that.
    ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
    EntitySystem::update(context, *stage, *target);
    EXPECT_FALSE(stage->lock_typed()->record_pending());
    // The first play of the chart is a new best, recorded and celebrated.
    EXPECT_TRUE(stage->lock_typed()->best_updated());
    EXPECT_TRUE(score->read()->record_current);
    // Frames of 1/60 s until the stage waits (the celebration ends after about 5.4 s), at most 10 s.
    int frames = 0;
    while (stage->lock_typed()->phase() != ResultPhase::Waiting && frames < 600) {
      *rc.now += 1.0 / 60.0;
      ASSERT_TRUE(context.animation_system->read()->update().has_value());
      EntitySystem::update(context, *stage, *target);
      ++frames;
      // 1.6 s in, the gain has slid in beside the rising number.
      if (frames == 96) static_cast<void>(draw_screen(*target, "result_screen_rising.png"));
    }
    EXPECT_EQ(stage->lock_typed()->phase(), ResultPhase::Waiting);
    EXPECT_NEAR(frames / 60.0, 5.42, 0.1);
    *rc.now += 0.5;
    ASSERT_TRUE(context.animation_system->read()->update().has_value());
    EntitySystem::update(context, *stage, *target);
    const auto pixels = draw_screen(*target, "result_screen.png");
    ASSERT_TRUE(pixels.has_value());
    const auto rgba = [&](int x, int y) {
      const auto* p = pixels->data() + (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
      return std::array<int, 4>{p[2], p[1], p[0], p[3]};
    };
    // The result parameters' plate: mostly white.
    const auto plate = rgba(1357 + 300, 600 + 20);
    EXPECT_GT(plate[0] + plate[1] + plate[2], 600);
    // The side panel: dark blue at the left.
    const auto side = rgba(100, 900);
    EXPECT_GT(side[2], side[0]);
    EXPECT_LT(side[0], 120);
    EntitySystem::deactivate(context, *stage);
    stage->lock_typed()->dispose();
  });
}

}  // namespace
}  // namespace zorvan_stages::stage08_result
