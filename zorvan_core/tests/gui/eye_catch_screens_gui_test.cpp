// On a real display (Xvfb), on a clock the test sets: every transition kind run through the eye-catch system
// as the frame loop runs it (animation update, system update, system draw into the back buffer), with the
// times at which each half ends, what a failed start shows, the closed pictures, and a screenshot of each
// kind half-closed (written as PNG files whose paths the test prints).
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>

#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/canvas_pass.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/screen_capture.hpp>

#include "animation/animation_system.hpp"
#include "app_context/app_context.hpp"
#include "eye_catch/eye_catch_system.hpp"
#include "support/graphics_window.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zorvan_core::eye_catch;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using zorvan_core::animation::AnimationSystem;
using zorvan_core::app_context::AppContext;
using P = EyeCatchPhase;
using K = EyeCatchKind;
using zorvan_test::Graphics;
using zorvan_test::with_graphics;

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr double kFrame = 1.0 / 120.0;

struct Rgb {
  int r, g, b;
};

/// The program's frame loop in small: a context with the graphics system, an animation system on the test's
/// clock and an activated eye-catch system.
class Screen {
 public:
  explicit Screen(const Graphics& graphics) : now_(std::make_shared<double>(10.0)) {
    context.graphics_system = graphics;
    auto animation = AnimationSystem::new_([now = now_] { return *now; });
    EXPECT_TRUE(animation.has_value());
    context.animation_system = std::make_shared<RwLockEx<AnimationSystem>>(std::move(*animation));
    auto system = EyeCatchSystem::new_(context.animation_system);
    EXPECT_TRUE(system.has_value());
    context.eye_catch_system = std::make_shared<RwLockEx<EyeCatchSystem>>(std::move(*system));
    context.eye_catch_system->read()->activate(context);
  }
  ~Screen() { context.eye_catch_system->write()->dispose(); }

  std::weak_ptr<vxk::graphics::RenderTargetTexture2D> back_buffer() const {
    return context.graphics_system->read()->back_buffer();
  }
  EyeCatchSystem& system() { return *context.eye_catch_system->write(); }
  double now() const { return *now_; }

  /// One frame at `time`: the stage's picture, the animation update, the system's update and draw. Without
  /// `drawn` only the updates run (the phases do not depend on drawing, and a drawn frame is slow here).
  void frame(double time, bool drawn = true) {
    *now_ = time;
    if (drawn) {
      context.graphics_system->read()->reset_draw_context();
      draw_stage();
    }
    EXPECT_TRUE(context.animation_system->read()->update().has_value());
    const auto target = back_buffer();
    system().update(context, target);
    if (drawn) system().draw(context, target);
  }

  /// Frames until the phase is `wanted`; the seconds that took (the last frame's time), or −1 after 3 s.
  double run_until(P wanted) {
    const double start = now();
    for (int k = 1; k <= 360; ++k) {
      frame(start + k * kFrame, false);
      if (system().phase() == wanted) return k * kFrame;
    }
    return -1.0;
  }

  /// A stand-in for the stage under the transition: a navy ground with a grid of lighter tiles.
  void draw_stage() {
    const auto g = context.graphics_system->read();
    auto target = g->back_buffer().lock();
    vxk::graphics::CanvasPass pass(*g->canvas(), target->bitmap);
    auto ground = g->canvas()->create_solid_color_brush({0.05f, 0.1f, 0.24f, 1.0f});
    g->canvas()->fill_rectangle({0, 0, float(kW), float(kH)}, **ground);
    auto tile = g->canvas()->create_solid_color_brush({0.2f, 0.55f, 0.7f, 1.0f});
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 10; ++x) {
        if ((x + y) % 2 != 0) continue;
        g->canvas()->fill_rectangle({x * 192.0f + 16, y * 180.0f + 16, x * 192.0f + 176, y * 180.0f + 164}, **tile);
      }
    }
    static_cast<void>(pass.end());
  }

  void read_back() {
    const auto g = context.graphics_system->read();
    auto pixels = g->back_buffer().lock()->read_pixels(*g);
    ASSERT_TRUE(pixels.has_value());
    pixels_ = std::move(*pixels);
  }
  Rgb at(int x, int y) const {
    const auto* p = pixels_.data() + (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
    return {p[2], p[1], p[0]};
  }
  /// Writes the last read-back picture as a PNG in the test's temporary folder and returns its path.
  std::filesystem::path write_png(const std::string& name) const {
    std::vector<std::uint8_t> rgba(pixels_.size());
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
      rgba[i] = pixels_[i + 2];
      rgba[i + 1] = pixels_[i + 1];
      rgba[i + 2] = pixels_[i];
      rgba[i + 3] = 255;
    }
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    EXPECT_NE(stbi_write_png(path.c_str(), kW, kH, 4, rgba.data(), kW * 4), 0);
    return path;
  }

  AppContext context;

 private:
  std::shared_ptr<double> now_;
  std::vector<std::uint8_t> pixels_;
};

bool near(Rgb a, Rgb b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

constexpr Rgb kStageGround{13, 26, 61};

TEST(EyeCatchScreens, EachKindEndsItsHalvesOnTimeThroughTheSystem) {
  with_graphics("eye catch test", [](const Graphics& graphics) {
    Screen screen(graphics);
    struct Case {
      K kind;
      float speed;
      double close, open;
    };
    // Kind 3's own speed factor only drives its logo: its phase is its inner fade's.
    const Case cases[] = {
        {K::Fade, 1.0f, 0.5, 0.5},
        {K::Fade, 2.0f, 0.25, 0.25},
        {K::FadeoutlessFade, 1.0f, 0.0, 0.5},
        {K::FadeoutlessFade, 2.0f, 0.0, 0.25},
        {K::FadeWithLogo, 1.0f, 0.5, 0.5},
        {K::FadeWithLogo, 2.0f, 0.5, 0.5},
        {K::Shutter, 1.0f, 0.75, 0.75},
        {K::Shutter, 2.0f, 0.375, 0.375},
        {K::RevolvingCurtainVantora, 1.0f, 0.93, 0.63},
        {K::RevolvingCurtainVantora, 2.0f, 0.465, 0.315},
        {K::HalfTurnBlack, 1.0f, 0.9, 0.6},
        {K::HalfTurnBlack, 2.0f, 0.45, 0.3},
        {K::SongStart, 1.0f, 0.4342, 0.3173},
        {K::SongStart, 2.0f, 0.2171, 0.15865},
    };
    const auto set_speed = [&](K kind, float speed) {
      auto& s = screen.system();
      switch (kind) {
        case K::Fade: s.fade->lock_typed()->base_mut().animation_speed = speed; break;
        case K::FadeoutlessFade: s.fadeoutless_fade->lock_typed()->base_mut().animation_speed = speed; break;
        case K::FadeWithLogo: s.fade_with_logo->lock_typed()->base_mut().animation_speed = speed; break;
        case K::Shutter: s.shutter->lock_typed()->base_mut().animation_speed = speed; break;
        case K::RevolvingCurtainVantora:
          s.revolving_curtain_vantora->lock_typed()->base_mut().animation_speed = speed;
          break;
        case K::HalfTurnBlack: s.half_turn_black->lock_typed()->base_mut().animation_speed = speed; break;
        case K::SongStart: s.song_start->lock_typed()->base_mut().animation_speed = speed; break;
        default: break;
      }
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " speed " << c.speed);
      set_speed(c.kind, c.speed);
      screen.system().start_close(c.kind, screen.context, screen.back_buffer());
      EXPECT_EQ(screen.system().phase(), P::Closing);
      const double closed = screen.run_until(P::Closed);
      EXPECT_GE(closed, c.close - 1e-9);
      EXPECT_LE(closed, c.close + kFrame + 1e-9);
      // A closed kind stays closed while the frames go on (the next stage's entity keeps updating it).
      for (int i = 0; i < 5; ++i) screen.frame(screen.now() + kFrame, false);
      EXPECT_EQ(screen.system().phase(), P::Closed);
      screen.system().start_open(screen.context, screen.back_buffer());
      EXPECT_EQ(screen.system().phase(), P::Opening);
      const double opened = screen.run_until(P::Opened);
      EXPECT_GE(opened, c.open - 1e-9);
      EXPECT_LE(opened, c.open + kFrame + 1e-9);
      // Opened: nothing is left over the stage.
      screen.frame(screen.now() + kFrame);
      screen.read_back();
      EXPECT_TRUE(near(screen.at(960, 1070), kStageGround)) << "at (960, 1070)";
      EXPECT_TRUE(near(screen.at(100, 100), {51, 140, 179})) << "at (100, 100)";
      set_speed(c.kind, 1.0f);
    }
  });
}

TEST(EyeCatchScreens, AFailedStartEndsThePhaseAtOnceAndCoversNothing) {
  with_graphics("eye catch test", [](const Graphics& graphics) {
    Screen screen(graphics);
    auto& s = screen.system();
    // A speed factor of 0 makes every duration of a start invalid: the start fails.
    s.fade->lock_typed()->base_mut().animation_speed = 0.0f;
    s.fadeoutless_fade->lock_typed()->base_mut().animation_speed = 0.0f;
    s.shutter->lock_typed()->base_mut().animation_speed = 0.0f;
    s.revolving_curtain_vantora->lock_typed()->base_mut().animation_speed = 0.0f;
    s.half_turn_black->lock_typed()->base_mut().animation_speed = 0.0f;
    for (const K kind : {K::Fade, K::FadeoutlessFade, K::Shutter, K::RevolvingCurtainVantora, K::HalfTurnBlack}) {
      SCOPED_TRACE(int(kind));
      screen.system().start_close(kind, screen.context, screen.back_buffer());
      screen.frame(screen.now() + kFrame);
      EXPECT_EQ(screen.system().phase(), P::Closed);
      screen.read_back();
      EXPECT_TRUE(near(screen.at(960, 1070), kStageGround));
      EXPECT_TRUE(near(screen.at(1700, 1000), kStageGround));
      screen.system().start_open(screen.context, screen.back_buffer());
      screen.frame(screen.now() + kFrame);
      EXPECT_EQ(screen.system().phase(), P::Opened);
    }
  });
}

TEST(EyeCatchScreens, ClosedPictures) {
  with_graphics("eye catch test", [](const Graphics& graphics) {
    Screen screen(graphics);
    const auto close = [&](K kind) {
      screen.system().start_close(kind, screen.context, screen.back_buffer());
      ASSERT_GT(screen.run_until(P::Closed), -1.0);
      screen.frame(screen.now() + kFrame);
      screen.read_back();
    };

    // The fade's colour is opaque whatever alpha it was given.
    screen.system().fade->lock_typed()->set_color({0.9f, 0.2f, 0.1f, 0.0f});
    close(K::Fade);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{960, 540}, std::pair{1919, 1079}}) {
      EXPECT_TRUE(near(screen.at(x, y), {230, 51, 26})) << x << ", " << y;
    }

    // Opening with another kind: the closed fade is no longer drawn, the white fade with the logo is.
    screen.system().fade_with_logo->lock_typed()->set_color({1.0f, 1.0f, 1.0f, 1.0f});
    screen.system().start_open_with_kind(K::FadeWithLogo, screen.context, screen.back_buffer());
    screen.frame(screen.now() + kFrame);
    screen.read_back();
    EXPECT_GT(screen.at(100, 100).r, 240);
    EXPECT_GT(screen.at(100, 100).b, 240);
    screen.run_until(P::Opened);

    // Half-turn black: black everywhere except where the logo lies (x 1222 to 1862 from y 750 down).
    close(K::HalfTurnBlack);
    std::printf("closed half-turn: %s\n", screen.write_png("eye_catch_6_half_turn_closed.png").c_str());
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{960, 540}, std::pair{1915, 5}, std::pair{5, 1075},
                               std::pair{1200, 900}, std::pair{1900, 900}}) {
      EXPECT_TRUE(near(screen.at(x, y), {0, 0, 0}, 2)) << x << ", " << y;
    }
    int lit = 0;
    for (int y = 750; y < 1080; y += 4) {
      for (int x = 1222; x < 1862; x += 4) lit += screen.at(x, y).r > 128 ? 1 : 0;
    }
    EXPECT_GT(lit, 500) << "the logo's white lettering shows";

    // Shutter: panel 0 (light blue) on top at the bottom-left corner, panel 2 (black) at the top-left one,
    // the logo at the bottom right.
    close(K::Shutter);
    std::printf("closed shutter: %s\n", screen.write_png("eye_catch_4_shutter_closed.png").c_str());
    EXPECT_TRUE(near(screen.at(8, 1072), {83, 210, 255})) << "panel 0";
    EXPECT_TRUE(near(screen.at(8, 8), {0, 0, 0})) << "panel 2";
    EXPECT_TRUE(near(screen.at(1910, 10), {0, 32, 96})) << "panel 1";
    // Nothing of the stage shows through (the logo's navy outline, bottom right, is left out of the count).
    int stage = 0;
    for (int y = 2; y < kH; y += 16) {
      for (int x = 2; x < kW; x += 16) {
        if (x >= 1190 && y >= 686) continue;
        stage += near(screen.at(x, y), kStageGround, 3) ? 1 : 0;
      }
    }
    EXPECT_EQ(stage, 0);

    // Revolving curtain: black diagonal bands at the sides, the background picture between them.
    close(K::RevolvingCurtainVantora);
    std::printf("closed curtain: %s\n", screen.write_png("eye_catch_5_curtain_closed.png").c_str());
    EXPECT_TRUE(near(screen.at(100, 540), {0, 0, 0}, 2));
    EXPECT_TRUE(near(screen.at(1850, 540), {0, 0, 0}, 2));
    // Between them the blue background picture: lighter than the bands, blue over red.
    const Rgb between = screen.at(1295, 240);
    EXPECT_GT(between.r + between.g + between.b, 3 * 30) << "the background between the bands";
    EXPECT_GT(between.b, between.r + 40) << "the background between the bands";
  });
}

TEST(EyeCatchScreens, ScreenshotOfEachKindHalfClosed) {
  with_graphics("eye catch test", [](const Graphics& graphics) {
    Screen screen(graphics);
    // The fadeoutless fade shows a picture of the leaving stage, taken when it closes: here the stage with a
    // gold band across it, so that the picture stands apart from the stage drawn under it.
    screen.frame(screen.now() + kFrame);
    {
      const auto g = graphics->read();
      {
        vxk::graphics::CanvasPass pass(*g->canvas(), g->back_buffer().lock()->bitmap);
        auto gold = g->canvas()->create_solid_color_brush({1.0f, 0.78f, 0.24f, 1.0f});
        g->canvas()->fill_rectangle({0, 400, float(kW), 680}, **gold);
      }
      auto capture = vxk::graphics::capture_screen(*g);
      ASSERT_TRUE(capture.has_value());
      screen.system().fadeoutless_fade->lock_typed()->set_image(std::move(*capture));
    }
    struct Case {
      K kind;
      double half;
      const char* name;
    };
    const Case cases[] = {
        {K::Fade, 0.25, "eye_catch_1_fade.png"},
        {K::FadeoutlessFade, 0.0, "eye_catch_2_fadeoutless_fade.png"},
        {K::FadeWithLogo, 0.25, "eye_catch_3_fade_with_logo.png"},
        {K::Shutter, 0.3, "eye_catch_4_shutter.png"},
        {K::RevolvingCurtainVantora, 0.465, "eye_catch_5_revolving_curtain.png"},
        {K::HalfTurnBlack, 0.2, "eye_catch_6_half_turn_black.png"},
    };
    for (const auto& c : cases) {
      screen.system().start_close(c.kind, screen.context, screen.back_buffer());
      const double start = screen.now();
      screen.frame(start + c.half + (c.half == 0.0 ? kFrame : 0.0));
      screen.read_back();
      std::printf("eye catch kind %d half-closed: %s\n", int(c.kind), screen.write_png(c.name).c_str());
      // Something of the transition is on screen.
      int changed = 0;
      for (int y = 4; y < kH; y += 24) {
        for (int x = 4; x < kW; x += 24) changed += near(screen.at(x, y), kStageGround, 3) ? 0 : 1;
      }
      EXPECT_GT(changed, 100) << c.name;
      screen.run_until(P::Closed);
    }
  });
}

TEST(EyeCatchScreens, ShutterPanelsArriveOneAfterAnotherAndLeaveInReverse) {
  with_graphics("eye catch test", [](const Graphics& graphics) {
    Screen screen(graphics);
    const auto shutter = screen.system().shutter;
    const auto visible_panels = [&] {
      std::vector<int> out;
      const auto kind = shutter->lock_typed();
      for (int i = 0; i < 14; ++i) {
        if ((*kind->shutters())[static_cast<std::size_t>(i)].visible) out.push_back(i);
      }
      return out;
    };
    const auto progress = [&](int i) {
      return (*shutter->lock_typed()->shutters())[static_cast<std::size_t>(i)].variable->get_value();
    };
    // Activated, never started: nothing to draw.
    EXPECT_TRUE(visible_panels().empty());
    EXPECT_EQ(shutter->lock_typed()->logo_variable(), nullptr);

    double start = screen.now();
    screen.system().start_close(K::Shutter, screen.context, screen.back_buffer());
    screen.frame(start + 0.31, false);
    EXPECT_EQ(visible_panels(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(progress(0), 1.0);
    EXPECT_EQ(progress(12), 0.0);
    screen.frame(start + 0.6, false);
    EXPECT_EQ(visible_panels().size(), 14u);
    EXPECT_EQ(progress(13), 1.0) << "every panel is in place 0.6 s after the start";
    EXPECT_EQ(screen.system().phase(), P::Closing) << "the logo's fade holds the phase until 0.75 s";
    screen.frame(start + 0.75, false);
    EXPECT_EQ(screen.system().phase(), P::Closed);

    start = screen.now();
    screen.system().start_open(screen.context, screen.back_buffer());
    screen.frame(start + 0.01, false);
    EXPECT_LT(progress(12), 1.0);
    EXPECT_LT(progress(13), 1.0);
    EXPECT_EQ(progress(0), 1.0);
    EXPECT_EQ(visible_panels().size(), 14u);
    screen.frame(start + 0.39, false);
    EXPECT_EQ(progress(0), 1.0) << "panel 0 is the last to leave, at 0.4 s";
    const auto still_visible = visible_panels();
    ASSERT_FALSE(still_visible.empty());
    EXPECT_EQ(still_visible.front(), 0);
    EXPECT_EQ(std::count(still_visible.begin(), still_visible.end(), 12), 0) << "a panel that left is gone";
    screen.frame(start + 0.45, false);
    EXPECT_LT(progress(0), 1.0);
    screen.frame(start + 0.6, false);
    EXPECT_TRUE(visible_panels().empty());
    EXPECT_EQ(screen.system().phase(), P::Opening);
    screen.frame(start + 0.75, false);
    EXPECT_EQ(screen.system().phase(), P::Opened);
  });
}

TEST(EyeCatchScreens, APreparedSongStartLeavesItsFirstClosingFrameNothingToUpload) {
  with_graphics("eye catch test", [](const Graphics& graphics) {
    const auto uploads = [&] { return graphics->read()->device_counters().texture_uploads; };
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(prepared ? "prepared" : "not prepared");
      Screen screen(graphics);
      if (prepared) {
        // The atlas is decoded on a thread of its own; until then preparing does nothing and never waits.
        const auto song_start = screen.context.eye_catch_system->read()->song_start;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!song_start->lock_typed()->prepare(screen.context) && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(10ms);
        }
        const auto before = uploads();
        ASSERT_TRUE(song_start->lock_typed()->prepare(screen.context));
        EXPECT_EQ(uploads(), before) << "prepared once";
      }
      // The first closing frame: the start (in the stage's update), the updates and the draw.
      const auto before = uploads();
      screen.system().start_close(K::SongStart, screen.context, screen.back_buffer());
      screen.frame(screen.now() + 0.03, false);
      graphics->read()->reset_draw_context();
      screen.system().draw(screen.context, screen.back_buffer());
      EXPECT_EQ(uploads() > before, !prepared);
    }
  });
}

TEST(EyeCatchScreens, SongStartAtEightTimesOfEachHalfAndItsCoveredScreen) {
  with_graphics("eye catch test", [](const Graphics& graphics) {
    Screen screen(graphics);
    const auto shoot = [&](const char* half, int index, double t) {
      screen.read_back();
      const auto name = std::string("eye_catch_7_") + half + "_" + std::to_string(index) + ".png";
      std::printf("song-start %s at %.4f s: %s\n", half, t, screen.write_png(name).c_str());
    };
    double start = screen.now();
    screen.system().start_close(K::SongStart, screen.context, screen.back_buffer());
    const double closing[] = {0.03, 0.09, 0.14, 0.19, 0.24, 0.29, 0.35, 0.4342 + 1e-6};
    for (int i = 0; i < 8; ++i) {
      screen.frame(start + closing[i]);
      shoot("closing", i + 1, closing[i]);
    }
    EXPECT_EQ(screen.system().phase(), P::Closed);

    // Covered: the belt across the middle, pale and blue panels in all four corners, the bars; the stage shows
    // only in the notches between the panels above and below the belt.
    const auto orange = [](Rgb c) { return c.r > 200 && c.g > 60 && c.g < 190 && c.b < 90; };
    const auto navy = [](Rgb c) { return c.b > c.r + 20 && c.r < 80 && c.b < 160; };
    const auto pale = [](Rgb c) { return c.r > 190 && c.g > 190 && c.b > 200; };
    EXPECT_TRUE(orange(screen.at(60, 560))) << "the belt";
    EXPECT_TRUE(orange(screen.at(1700, 600))) << "the belt";
    for (const auto& [x, y] : {std::pair{20, 20}, std::pair{1900, 20}, std::pair{20, 1060}, std::pair{1900, 1060}}) {
      EXPECT_TRUE(navy(screen.at(x, y))) << "blue panel at " << x << ", " << y;
    }
    for (const auto& [x, y] : {std::pair{20, 400}, std::pair{1900, 400}, std::pair{20, 680}, std::pair{1900, 680}}) {
      EXPECT_TRUE(pale(screen.at(x, y))) << "pale panel at " << x << ", " << y;
    }
    const Rgb bar = screen.at(930, 100);
    EXPECT_TRUE(bar.b > bar.r && bar.r > 110) << "the top bar";
    int stage = 0, samples = 0;
    for (int y = 2; y < kH; y += 8) {
      for (int x = 2; x < kW; x += 8) {
        ++samples;
        const Rgb c = screen.at(x, y);
        stage += near(c, kStageGround, 3) || near(c, {51, 140, 179}, 3) ? 1 : 0;
      }
    }
    EXPECT_LT(stage, samples / 50) << stage << " of " << samples << " samples show the stage";

    // A covered screen stays covered until the opening starts.
    screen.frame(screen.now() + 0.5);
    screen.read_back();
    EXPECT_TRUE(orange(screen.at(60, 560)));

    start = screen.now();
    screen.system().start_open(screen.context, screen.back_buffer());
    const double opening[] = {0.02, 0.06, 0.1, 0.14, 0.18, 0.22, 0.26, 0.3};
    int lit = 0;
    for (int i = 0; i < 8; ++i) {
      screen.frame(start + opening[i]);
      shoot("opening", i + 1, opening[i]);
      if (i == 0) {
        // The white ring collapsing (scale 4.4: 374 to 440 px out), drawn over the panels and under the letters.
        for (int k = 0; k < 360; k += 10) {
          const double a = k * std::numbers::pi / 180.0;
          const Rgb c = screen.at(960 + static_cast<int>(407 * std::cos(a)), 540 + static_cast<int>(407 * std::sin(a)));
          lit += c.r > 245 && c.g > 245 && c.b > 245 ? 1 : 0;
        }
      }
    }
    EXPECT_GT(lit, 18) << "most of the ring's circle is white";
    EXPECT_EQ(screen.system().phase(), P::Opening);
    screen.frame(start + 0.3173 + 1e-6);
    EXPECT_EQ(screen.system().phase(), P::Opened);
  });
}

}  // namespace
