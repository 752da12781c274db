// The effect system and effects without a GPU (a recording graphics backend): stepping in real time, the
// build of an effect from a package and its messages, start frames, handles, the matrices, and the stops.
#include <gtest/gtest.h>

#include <memory>

#include <effect_glue/src/glue_objects.hpp>

#include "effekseer/effekseer_system.hpp"
#include "graphics/render_target_texture2d.hpp"
#include "support/log_capture.hpp"
#include <effect_glue/tests/support/recording_backend.hpp>
#include <zorvan_resources/generators/effect_file_writer.hpp>
#include <zorvan_resources/generators/zip_writer.hpp>

namespace {

using effect_glue_test::RecordingBackend;
using vxk::Duration;
using vxk::effekseer::EffekseerEffect;
using vxk::effekseer::EffekseerSystem;
using vxk::effekseer::load_package;

// A target with a single viewport, so 0 is the one valid viewport index.
vxk::graphics::RenderTargetTexture2D back_buffer(float width, float height) {
  vxk::graphics::RenderTargetTexture2D target;
  target.viewports = {vxk::graphics::Viewport{0.0f, 0.0f, width, height}};
  return target;
}

/// A system on a recording backend whose clock the test moves.
struct Fixture {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  std::shared_ptr<double> now = std::make_shared<double>(100.0);
  // Members are initialised in the order they are declared, so `backend` and `now` have to stay
  // above `system`. The clock holds its own share of `now` and reads it on each call, so a test
  // moves time by changing the number.
  EffekseerSystem system = EffekseerSystem::new_(backend, back_buffer(1920, 1080), 0, [now = now] { return *now; });

  effect_glue::particles::Manager& manager() { return *system.manager_core->lock()->glue()->manager; }
  /// An effect of `package` (the build's result checked by the caller).
  vxk::Result<EffekseerEffect> effect(const std::vector<std::uint8_t>& package) {
    // Loading and building can each fail, and the caller gets the first error. The finished core
    // is then tied to this system's manager, which is where the effect will play.
    auto loaded = load_package(package);
    if (!loaded) return std::unexpected(loaded.error());
    auto core = EffekseerEffect::build(*loaded, 1.0f);
    if (!core) return std::unexpected(core.error());
    return EffekseerEffect(std::move(*core), system.manager_core);
  }
};

/// A package of one effect file listing `images` (colour, normal, distortion) whose keys are in `keys`.
std::vector<std::uint8_t> package(const effect_file::Contents& contents, const std::vector<std::string>& keys) {
  // The images named in `contents` and the entries made from `keys` are independent, so a test can
  // leave out a resource that the effect asks for.
  std::vector<zip_file::Entry> entries = {{"EFFECT", effect_file::write(contents)}};
  std::string files = R"("EFFECT": {"type": "Effect"})";
  // The effect's record comes first, so each key can put a comma before its own record.
  for (const std::string& key : keys) {
    // Four arbitrary bytes are enough, because the recording backend decodes no image. Every key
    // is listed as a Texture, even where a test uses it as a material.
    entries.push_back({key, {1, 2, 3, 4}});
    files += ", \"" + key + "\": {\"type\": \"Texture\"}";
  }
  const std::string manifest = R"({"version": "1.70b", "files": {)" + files + "}}";
  entries.push_back({"metafile.json", {manifest.begin(), manifest.end()}});
  return zip_file::write(entries);
}

effect_file::Contents two_textures() {
  effect_file::Contents c;
  c.color_images = {"TEX-A", "TEX-B"};
  c.emitters = R"({"emitters": [{"count": 2, "life": 600, "texture": 1}]})";
  return c;
}

TEST(EffekseerSystem, UpdatesStepSixtyFramesOfRealTimePerSecond) {
  Fixture f;
  EXPECT_FLOAT_EQ(f.system.camera.aspect, 1.7777778f);
  *f.now += 30.0;  // long before the first update: not played
  // The first update only sets the starting time. Counted from construction, the 30 seconds would
  // be 1800 frames.
  f.system.update();
  EXPECT_EQ(f.manager().update_counts().idle, 1u) << "the first update steps by zero";
  EXPECT_EQ(f.manager().update_counts().frames, 0.0);
  *f.now += 0.5;
  f.system.update();
  // Half a second at 60 frames a second.
  EXPECT_EQ(f.manager().update_counts().frames, 30.0);
  *f.now += 0.01;  // less than a frame: a zero step, the fraction carried
  f.system.update();
  // 0.01 s is 0.6 of a frame, which is no whole frame, so the manager is stepped by zero again.
  EXPECT_EQ(f.manager().update_counts().idle, 2u);
  *f.now += 0.01;
  f.system.update();
  // Two steps of 0.6 make 1.2, so one frame is due. If the fraction were dropped at each update,
  // the count would stay at 30.
  EXPECT_EQ(f.manager().update_counts().frames, 31.0);
}

TEST(EffekseerSystem, DisposeStopsEverythingOnceAndNothingRunsAfterIt) {
  Fixture f;
  auto effect = f.effect(package(two_textures(), {"TEX-A", "TEX-B"}));
  ASSERT_TRUE(effect.has_value());
  effect->play({});
  EXPECT_EQ(f.manager().instance_count(), 1u);
  f.system.dispose();
  EXPECT_TRUE(f.system.is_disposed());
  // A death test runs its statement in a child process, so the stop doesn't end this test and the
  // next two checks start from the same disposed system.
  EXPECT_DEATH(f.system.dispose(), "既に dispose されているぞ");
  EXPECT_DEATH(f.system.update(), "既に dispose されているぞ");
  EXPECT_DEATH(effect->play({}), "既に dispose されているぞ") << "the manager core is disposed, not gone";
}

TEST(EffekseerSystem, ABadViewportIndexStops) {
  // The target has one viewport, so index 1 is the first one out of range.
  EXPECT_DEATH(EffekseerSystem::new_(std::make_shared<RecordingBackend>(), back_buffer(10, 10), 1), "ビューポート");
}

TEST(EffekseerSystem, WithoutTheLibraryUpNothingPlaysAndDisposeStillWorks) {
  auto backend = std::make_shared<RecordingBackend>();
  // Makes the backend fail to supply renderers, so the glue can't start and the system is left
  // without a manager.
  backend->renderers = false;
  vxk::test::LogCapture log;
  // Has to come before the system is made, since the message is printed during construction.
  // Reading the captured text also ends the capture.
  testing::internal::CaptureStdout();
  EffekseerSystem system = EffekseerSystem::new_(backend, back_buffer(1920, 1080), 0);
  // The glue's message is on standard output, as the runtime's log always was, and in the program's log.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to initialize EffekseerManagerCore : RendererError\n");
  EXPECT_TRUE(log.contains("Failed to initialize EffekseerManagerCore : RendererError")) << log.text();
  // No manager exists to step, and the call must still return normally.
  system.update();
  vxk::effekseer::core::EffekseerEffectCore nothing;
  // A handle of -1 means nothing was started. The effect core can be empty here.
  EXPECT_EQ(system.manager_core->lock()->play(nothing, {}, 0), -1);
  system.dispose();
}

TEST(EffekseerEffect, StartFramesRoundToTheNearestFrame) {
  struct Case {
    Duration start;
    std::int32_t frame;
  };
  // At 60 frames a second 8 ms is 0.48 of a frame and rounds to 0, while 9 ms is 0.54 and rounds
  // to 1. The last start would be 6,000,000,000,000 frames, far more than 32 bits hold, so it is
  // held at the largest value.
  for (const Case c : {Case{{0, 0}, 0}, Case{{0, 250'000'000}, 15}, Case{{1, 0}, 60}, Case{{0, 8'000'000}, 0},
                       Case{{0, 9'000'000}, 1}, Case{{100'000'000'000, 0}, 2147483647}}) {
    EXPECT_EQ(EffekseerEffect::start_frame(c.start), c.frame) << c.start.secs << "." << c.start.nanos;
  }
}

TEST(EffekseerEffect, PlaysFromItsPositionAndStartFrameAndKeepsTheLastHandle) {
  Fixture f;
  auto effect = f.effect(package(two_textures(), {"TEX-A", "TEX-B"}));
  ASSERT_TRUE(effect.has_value());
  EXPECT_EQ(effect->handle(), 0) << "never played";
  effect->position = {-4.0f, 0.0f, 0.0f};
  effect->play({0, 250'000'000});
  EXPECT_EQ(effect->handle(), 1);
  // A quarter of a second is 15 frames. No update has run, so the instance still stands at its
  // start frame.
  EXPECT_EQ(f.manager().instance_frame(1), 15.0);
  effect->play({});
  // The effect remembers just the newest handle, so the first instance can no longer be reached
  // through it.
  EXPECT_EQ(effect->handle(), 2) << "a second instance; the first goes on";
  EXPECT_EQ(f.manager().instance_count(), 2u);
  effect->dispose();
  EXPECT_TRUE(effect->is_disposed());
  EXPECT_EQ(f.manager().instance_count(), 2u) << "disposing leaves the instances playing";
  EXPECT_DEATH(effect->dispose(), "既に dispose されているぞ");
  EXPECT_DEATH(effect->play({}), "既に dispose されているぞ");
}

TEST(EffekseerEffect, AGoneManagerIsReportedAndNothingPlays) {
  // On the heap so that the system can be destroyed while the effect is still alive.
  auto f = std::make_unique<Fixture>();
  auto effect = f->effect(package(two_textures(), {"TEX-A", "TEX-B"}));
  ASSERT_TRUE(effect.has_value());
  effect->play({});
  f.reset();
  vxk::test::LogCapture log;
  // With the manager gone, play logs a message and returns. A manager that is disposed but still
  // there stops the program instead.
  effect->play({});
  EXPECT_TRUE(log.contains("EffekseerManagerCore がドロップしています")) << log.text();
  EXPECT_EQ(effect->handle(), 1) << "unchanged";
  // Disposing an effect doesn't need the manager.
  effect->dispose();
}

TEST(EffekseerEffect, TheBuildStopsAtTheFirstMissingOrFailingResource) {
  Fixture f;
  struct Case {
    const char* what;
    effect_file::Contents contents;
    std::vector<std::string> keys;
    const char* logged;
  };
  // Both a normal and a distortion image are added and neither gets an entry. Images are looked up
  // in the order colour, normal, distortion, so only the normal one may be reported.
  effect_file::Contents kinds = two_textures();
  kinds.normal_images = {"NORMAL"};
  kinds.distortion_images = {"DISTORTION"};
  effect_file::Contents materials = two_textures();
  materials.materials = {"MAT"};
  effect_file::Contents models = two_textures();
  models.models = {"MODEL"};
  // "MAT" is in the package and fails only when the material is made, so its message differs from
  // that of a missing file. Its record calls it a Texture, which doesn't stop the lookup by key.
  const std::vector<Case> cases = {
      {"a missing texture", two_textures(), {"TEX-A"}, "テクスチャファイルがパッケージに存在していません。[TEX-B]"},
      {"a key in other letter case",
       two_textures(),
       {"TEX-A", "tex-b"},
       "テクスチャファイルがパッケージに存在していません。[TEX-B]"},
      {"kind 1 missing: kind 2 never tried",
       kinds,
       {"TEX-A", "TEX-B"},
       "テクスチャファイルがパッケージに存在していません。[NORMAL]"},
      {"a model missing", models, {"TEX-A", "TEX-B"}, "モデルファイルがパッケージに存在していません。[MODEL]"},
      {"a material that cannot be made", materials, {"TEX-A", "TEX-B", "MAT"}, "マテリアルの生成に失敗しました。[MAT]"},
  };
  for (const Case& c : cases) {
    vxk::test::LogCapture log;
    const auto effect = f.effect(package(c.contents, c.keys));
    ASSERT_FALSE(effect.has_value()) << c.what;
    EXPECT_EQ(effect.error().code(), vxk::hresult::E_FAIL) << c.what;
    EXPECT_TRUE(log.contains(c.logged)) << c.what << "\n" << log.text();
    // Matters for the case with two missing images: a build that went on after the first would log
    // this name too.
    EXPECT_FALSE(log.contains("DISTORTION")) << c.what;
  }
  // A texture the device refuses, an effect file that does not read, a package without an effect.
  auto bad = two_textures();
  bad.color_images = {"BAD"};
  auto bad_package = load_package(package(bad, {}));
  ASSERT_TRUE(bad_package.has_value());
  // Added by hand because `package` gives each key the same four bytes, which the backend accepts.
  // These bytes are ones it refuses.
  bad_package->files["BAD"] = {"BAD", "", {}, {'B', 'A', 'D'}, vxk::effekseer::ResourceFileType::Texture};
  vxk::test::LogCapture log;
  EXPECT_FALSE(EffekseerEffect::build(*bad_package, 1.0f).has_value());
  EXPECT_TRUE(log.contains("テクスチャの生成に失敗しました。[BAD]"));
  // The refused texture is still there, yet the effect file is what gets reported: it has to be
  // read before its textures are known.
  bad_package->files["EFFECT"].data = {'E', 'F', 'K', 'E'};
  EXPECT_FALSE(EffekseerEffect::build(*bad_package, 1.0f).has_value());
  EXPECT_TRUE(log.contains("エフェクトファイルの読み込みに失敗しました。"));
  // The effect's data stays in `files`. The build goes by this list alone, so an empty list means
  // there is no effect.
  bad_package->effect_files.clear();
  EXPECT_FALSE(EffekseerEffect::build(*bad_package, 1.0f).has_value());
  EXPECT_TRUE(log.contains("パッケージに Effect ファイルが含まれていません。"));
}

TEST(EffekseerEffect, TheRankCameraSeesTheEffectLeftOfTheCentre) {
  // The result screen's camera: eye (0, 0, 10), 40°, 16:9; the effect at (−4, 0, 0).
  const auto view = EffekseerEffect::view_matrix({0.0f, 0.0f, 10.0f}, {}, {0.0f, 1.0f, 0.0f});
  // 0.6981317 is 40 degrees in radians, with the near plane at 1 and the far plane at 500.
  const auto projection = EffekseerEffect::projection_matrix(0.6981317f, 16.0f / 9.0f, 1.0f, 500.0f);
  // Treats the matrix as stored row by row and multiplies it by a column vector. This fixes the
  // layout that both matrix functions have to return.
  const auto times = [](const std::array<float, 16>& m, std::array<float, 4> v) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) out[r] += m[4 * r + c] * v[c];
    }
    return out;
  };
  const auto clip = times(projection, times(view, {-4.0f, 0.0f, 0.0f, 1.0f}));
  // The effect is 10 in front of the eye. The vertical scale is 1 / tan 20° = 2.747, or 1.545
  // across after dividing by 16:9. So x is -4 × 1.545 / 10 = -0.618, and (-0.618 + 1) × 960 is
  // about 366 on a screen 1920 wide.
  EXPECT_NEAR((clip[0] / clip[3] + 1.0f) * 960.0f, 366.0f, 1.0f) << "pixel column";
  EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-6f);
  const float depth = clip[2] / clip[3];
  EXPECT_GT(depth, 0.0f);
  EXPECT_LT(depth, 1.0f);
  // The near plane at depth 0, the far one at 1.
  EXPECT_NEAR(times(projection, {0, 0, -1, 1})[2] / times(projection, {0, 0, -1, 1})[3], 0.0f, 1e-6f);
  // These points are already in view space, where the camera looks along negative z, so the planes
  // lie at -1 and -500. Dividing by the fourth component gives the depth.
  EXPECT_NEAR(times(projection, {0, 0, -500, 1})[2] / times(projection, {0, 0, -500, 1})[3], 1.0f, 1e-6f);
}

}  // namespace
