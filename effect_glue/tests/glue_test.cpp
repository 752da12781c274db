// The flat glue over a recording backend: stepping, the set-up and its failures with their messages, the
// setting singleton's lifetime, the matrices and the effect core.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <effect_glue/src/effect_glue.hpp>
#include <effect_glue/src/glue_objects.hpp>
#include <effect_glue/src/particles/log.hpp>

#include <zorvan_resources/generators/effect_file_writer.hpp>
#include "support/recording_backend.hpp"

namespace {

using effect_glue::EffekseerManagerCore;
using effect_glue::EffekseerSettingCore;
using effect_glue_test::RecordingBackend;

/// A manager core initialised on `backend`, deleted at the end of the scope.
struct Manager {
  // The member initialisers run before this body, so core already exists here. The result is kept
  // rather than asserted, since some tests expect a failure.
  explicit Manager(RecordingBackend* backend) {
    initialised = EffekseerManagerCore_Initialize(core, backend, 8000, 4, 0, 0);
  }
  ~Manager() { EffekseerManagerCore_Delete(core); }
  EffekseerManagerCore* core = EffekseerManagerCore_New();
  bool initialised = false;
};

/// What reached the program's log: "type: message" lines.
std::string& program_log() {
  // The recording function is a plain function and can capture nothing, so the text sits in a
  // static that tests clear before they compare it.
  static std::string lines;
  return lines;
}
void record_program_log(effect_glue::particles::LogType type, std::string_view message) {
  program_log() += std::to_string(static_cast<int>(type)) + ": " + std::string(message) + "\n";
}

// Two colour images, one distortion image, one model and one material, but no normal images or
// curves: the counts checked below rest on this. The one emitter draws 3 particles with colour
// image 1, so that is the texture a test has to load before it can see a draw.
std::vector<std::uint8_t> effect_bytes() {
  effect_file::Contents c;
  c.color_images = {"TEX-0", "TEX-1"};
  c.distortion_images = {"DIST"};
  c.models = {"MODEL"};
  c.materials = {"MAT"};
  c.emitters = R"({"emitters": [{"count": 3, "life": 30, "texture": 1}]})";
  return effect_file::write(c);
}

/// Loads `bytes` into a new effect core (deleted by the caller).
effect_glue::EffekseerEffectCore* loaded(const std::vector<std::uint8_t>& bytes) {
  // The outcome of the load is read from core->effect, which stays null when the bytes are
  // refused.
  auto* core = EffekseerEffectCore_New();
  EffekseerEffectCore_Load(core, bytes.data(), static_cast<std::int32_t>(bytes.size()), 1.0f);
  return core;
}

// This test must see the process before any backend is brought up (ctest runs each test in its own process,
// and it is the first of the file).
TEST(Glue, BeforeTheBackendIsUpNothingInitialisesAndNothingIsLogged) {
  // An assertion, because the rest proves nothing in a process where a backend was already brought
  // up; terminating one does not set the kind back to None.
  ASSERT_EQ(effect_glue::backend_kind(), effect_glue::BackendKind::None);
  effect_glue::set_program_log(&record_program_log);
  program_log().clear();
  const auto backend = std::make_shared<RecordingBackend>();
  // The capture spans just the constructor, which is where a failed initialisation prints its
  // message.
  testing::internal::CaptureStdout();
  Manager m(backend.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(m.initialised);
  EXPECT_EQ(program_log(), "") << "no log hook yet";
  EXPECT_FALSE(EffekseerSettingCore::current()) << "no setting remains";
  // A core whose initialisation failed still takes calls: these report failure, and the update
  // below does nothing.
  EXPECT_EQ(EffekseerManagerCore_Play(m.core, nullptr, 0, 0, 0, 0), -1);
  EXPECT_FALSE(EffekseerManagerCore_BeginRendering(m.core));
  EXPECT_FALSE(EffekseerManagerCore_EndRendering(m.core));
  EffekseerManagerCore_Update(m.core, 5.0f);
  EXPECT_EQ(m.core->frame_remainder, 0.0f) << "without a manager the remainder stays";
}

TEST(Glue, FailedInitialisationsSayWhyOnStandardOutputAndInTheProgramsLog) {
  effect_glue::set_program_log(&record_program_log);
  // Must outlive the calls below: the glue gets a raw pointer, and once the owner lets go no new
  // setting can be made from the backend.
  auto backend = std::make_shared<RecordingBackend>();
  auto* backend_core = EffekseerBackendCore_New();
  ASSERT_TRUE(EffekseerBackendCore_InitializeOpenGL(backend.get()));
  EXPECT_EQ(effect_glue::backend_kind(), effect_glue::BackendKind::OpenGL);

  struct Case {
    bool devices, renderers;
    const char* printed;
    const char* logged;
  };
  // Each case switches off one stage. Without devices the set-up stops at GraphicsError; with
  // devices but no renderers it gets as far as RendererError. The logged line is the printed one
  // behind a 2, the number of LogType::Error.
  for (const Case c : {Case{false, true, "Failed to initialize EffekseerManagerCore : GraphicsError\n",
                            "2: Failed to initialize EffekseerManagerCore : GraphicsError\n"},
                       Case{true, false, "Failed to initialize EffekseerManagerCore : RendererError\n",
                            "2: Failed to initialize EffekseerManagerCore : RendererError\n"}}) {
    backend->devices = c.devices;
    backend->renderers = c.renderers;
    program_log().clear();
    testing::internal::CaptureStdout();
    // A new core for each case. It is deleted only at the end of the loop body, after the checks,
    // so a setting already gone by then went with the failed initialisation and not with the
    // deletion.
    Manager m(backend.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(program_log(), c.logged);
    EXPECT_FALSE(m.initialised);
    EXPECT_FALSE(m.core->manager || m.core->renderer);
    EXPECT_FALSE(EffekseerSettingCore::current()) << "the setting went with the failure";
  }
  // Information messages never reach the log; the others do, one line each.
  program_log().clear();
  // These go through the runtime's own log function, which shows that the forwarding logger is in
  // place although no manager has been initialised yet.
  effect_glue::particles::log(effect_glue::particles::LogType::Info, "quiet");
  effect_glue::particles::log(effect_glue::particles::LogType::Warning, "loud");
  EXPECT_EQ(program_log(), "1: loud\n");

  backend->devices = backend->renderers = true;
  Manager m(backend.get());
  EXPECT_TRUE(m.initialised);
  // The refused second call must also leave the first manager standing, which the next line
  // checks.
  EXPECT_FALSE(EffekseerManagerCore_Initialize(m.core, backend.get(), 8000, 4, 0, 0)) << "only once";
  EXPECT_TRUE(m.core->manager);
  EffekseerBackendCore_Terminate();
  EffekseerBackendCore_Delete(backend_core);
  EXPECT_EQ(effect_glue::backend_kind(), effect_glue::BackendKind::OpenGL) << "terminating changes nothing";
}

TEST(Glue, UpdatesStepWholeFramesAndCarryTheFraction) {
  const auto backend = std::make_shared<RecordingBackend>();
  EffekseerBackendCore_InitializeOpenGL(backend.get());
  const auto counts = [](const Manager& m) { return m.core->manager->update_counts(); };
  {
    Manager m(backend.get());
    ASSERT_TRUE(m.initialised);
    // Sums of 0.4 and 0.8 hold no whole frame, so both updates count as idle. The third makes 1.2:
    // one frame is stepped and about 0.2 stays.
    EffekseerManagerCore_Update(m.core, 0.4f);
    EffekseerManagerCore_Update(m.core, 0.4f);
    EXPECT_EQ(counts(m).idle, 2u);
    EXPECT_EQ(counts(m).frames, 0.0);
    EffekseerManagerCore_Update(m.core, 0.4f);
    EXPECT_EQ(counts(m).frames, 1.0);
    EXPECT_NEAR(m.core->frame_remainder, 0.2f, 1e-6);
  }
  struct Case {
    float frames;
    double stepped;
    std::uint64_t idle;
    float remainder;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 2.5 steps 2 and keeps 0.5. −0.5 holds no whole frame and counts as idle. −1.5 is not idle but
  // steps nothing either, as a count below zero is ignored, and −0.5 is kept. NaN is one idle
  // update, infinity the largest 32-bit step, and both leave a remainder of 0.
  for (const Case c : {Case{2.5f, 2.0, 0, 0.5f}, Case{-0.5f, 0.0, 1, -0.5f}, Case{-1.5f, 0.0, 0, -0.5f},
                       Case{nan, 0.0, 1, 0.0f}, Case{inf, 2147483647.0, 0, 0.0f}}) {
    // A new manager for each case, so that no remainder or count carries over.
    Manager m(backend.get());
    EffekseerManagerCore_Update(m.core, c.frames);
    // A double holds 2147483647 exactly, while a float would round it to 2147483648, so the
    // infinite case also shows that the count did not pass through a float.
    EXPECT_EQ(counts(m).frames, c.stepped) << c.frames;
    EXPECT_EQ(counts(m).idle, c.idle) << c.frames;
    EXPECT_EQ(m.core->frame_remainder, c.remainder) << c.frames;
  }
}

TEST(Glue, TheSettingLivesWhileTheManagerOrAnEffectHoldsIt) {
  auto backend = std::make_shared<RecordingBackend>();
  EffekseerBackendCore_InitializeOpenGL(backend.get());
  const auto bytes = effect_bytes();
  auto* manager = EffekseerManagerCore_New();
  ASSERT_TRUE(EffekseerManagerCore_Initialize(manager, backend.get(), 8000, 4, 0, 0));
  // Kept as a raw pointer: a shared_ptr here would itself hold the setting, and the check after
  // the last deletion would fail.
  const auto* setting = EffekseerSettingCore::current().get();
  ASSERT_TRUE(setting);
  auto* effect = loaded(bytes);
  ASSERT_TRUE(effect->effect);
  EXPECT_EQ(effect->effect->setting().get(), setting) << "one setting for all";
  // Loading the effect found the setting made for the manager, so no second device was needed.
  EXPECT_EQ(backend->devices_made, 1);
  EffekseerManagerCore_Delete(manager);
  EXPECT_EQ(EffekseerSettingCore::current().get(), setting) << "the effect still holds it";
  EffekseerEffectCore_Delete(effect);
  EXPECT_FALSE(EffekseerSettingCore::current()) << "the last holder let it go";

  // The next one is made from the backend state of its time; a failed attempt leaves nothing behind.
  auto next = std::make_shared<RecordingBackend>();
  next->devices = false;
  EffekseerBackendCore_InitializeOpenGL(next.get());
  EXPECT_FALSE(EffekseerSettingCore::Create(false));
  next->devices = true;
  const auto made = EffekseerSettingCore::Create(true);
  ASSERT_TRUE(made);
  // The refused attempt is not counted, which leaves the one device of the second call.
  EXPECT_EQ(next->devices_made, 1);
  // While a setting lives, Create hands out that same object, even with another argument.
  EXPECT_EQ(EffekseerSettingCore::Create(false), made);
  // A backend whose owner let it go makes no setting.
  next.reset();
  // The variable made still holds the setting, so this load needs no backend. In the next test no
  // setting is alive, and the same bytes give no effect.
  auto* orphan = loaded(bytes);
  EXPECT_TRUE(orphan->effect) << "the living setting is still handed out";
  EffekseerEffectCore_Delete(orphan);
}

TEST(Glue, AfterTheBackendOwnerLetsGoEffectsNoLongerLoad) {
  auto backend = std::make_shared<RecordingBackend>();
  EffekseerBackendCore_InitializeOpenGL(backend.get());
  backend.reset();
  const auto bytes = effect_bytes();
  auto* effect = loaded(bytes);
  EXPECT_FALSE(effect->effect);
  EffekseerEffectCore_Delete(effect);
}

TEST(Glue, MatricesFillColumnByColumnAndDrawsUseCameraTimesProjection) {
  const auto backend = std::make_shared<RecordingBackend>();
  EffekseerBackendCore_InitializeOpenGL(backend.get());
  Manager m(backend.get());
  // Argument 4 · column + row lands in values[row][column]: [0][1] gets 4, [1][0] gets 1 and
  // [3][2] gets 4 · 2 + 3 = 11.
  EffekseerManagerCore_SetCameraMatrix(m.core, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const auto& camera = m.core->renderer->camera_matrix();
  EXPECT_EQ(camera.values[0][1], 4.0f);
  EXPECT_EQ(camera.values[1][0], 1.0f);
  EXPECT_EQ(camera.values[3][2], 11.0f);
  // Doubles the first three axes, so the camera's 4 at [0][1] must reach the renderer as 8.
  EffekseerManagerCore_SetProjectionMatrix(m.core, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);

  const auto bytes = effect_bytes();
  auto* effect = loaded(bytes);
  const std::uint8_t texture[] = {1, 2, 3};
  ASSERT_TRUE(EffekseerEffectCore_LoadTexture(effect, texture, 3, 1, 0));
  EXPECT_EQ(EffekseerManagerCore_Play(m.core, effect, -4, 0, 0, 0), 1);
  // Starting 10 frames into a life of 30 keeps all three particles alive for the draw, which gives
  // 3 quads of 4 vertices.
  EXPECT_EQ(EffekseerManagerCore_Play(m.core, effect, -4, 0, 0, 10), 2);
  EXPECT_TRUE(EffekseerManagerCore_BeginRendering(m.core));
  EffekseerManagerCore_DrawHandle(m.core, 0);
  EXPECT_TRUE(backend->log->draws.empty()) << "handle 0 names no instance";
  EffekseerManagerCore_DrawHandle(m.core, 2);
  EXPECT_TRUE(EffekseerManagerCore_EndRendering(m.core));
  EXPECT_EQ(backend->log->begins, 1);
  EXPECT_EQ(backend->log->ends, 1);
  ASSERT_EQ(backend->log->draws.size(), 1u);
  EXPECT_EQ(backend->log->draws[0].size(), 3u * 4u);
  EXPECT_EQ(backend->log->parameters[0].view_projection.values[0][1], 8.0f);
  EXPECT_EQ(backend->log->parameters[0].z_far, 1.0f);
  EffekseerManagerCore_StopAllEffects(m.core);
  EXPECT_EQ(m.core->manager->instance_count(), 0u);
  EffekseerEffectCore_Delete(effect);
}

TEST(Glue, EffectCoresListAndLoadTheirResources) {
  const auto backend = std::make_shared<RecordingBackend>();
  EffekseerBackendCore_InitializeOpenGL(backend.get());
  const auto bytes = effect_bytes();
  auto* effect = loaded(bytes);
  ASSERT_TRUE(effect->effect);
  // The second argument is the kind: 0 colour, 1 normal, 2 distortion. A kind of 3 does not exist
  // and counts no entries.
  EXPECT_EQ(EffekseerEffectCore_GetTextureCount(effect, 0), 2);
  EXPECT_EQ(EffekseerEffectCore_GetTextureCount(effect, 1), 0);
  EXPECT_EQ(EffekseerEffectCore_GetTextureCount(effect, 2), 1);
  EXPECT_EQ(EffekseerEffectCore_GetTextureCount(effect, 3), 0);
  // The index comes before the kind here, so 1, 0 is the second colour image. An unknown kind
  // gives null, which must not be passed to a u16string.
  EXPECT_EQ(EffekseerEffectCore_GetTexturePath(effect, 0, 3), nullptr);
  EXPECT_EQ(std::u16string(EffekseerEffectCore_GetTexturePath(effect, 1, 0)), u"TEX-1");
  EXPECT_EQ(std::u16string(EffekseerEffectCore_GetModelPath(effect, 0)), u"MODEL");
  EXPECT_EQ(EffekseerEffectCore_GetMaterialCount(effect), 1);
  EXPECT_EQ(EffekseerEffectCore_GetCurveCount(effect), 0);

  const std::uint8_t good[] = {1, 2, 3, 4};
  const std::uint8_t bad[] = {'B', 'A', 'D'};
  EXPECT_TRUE(EffekseerEffectCore_LoadTexture(effect, good, 4, 0, 2));
  EXPECT_FALSE(EffekseerEffectCore_LoadTexture(effect, bad, 3, 0, 0)) << "the device refuses it";
  EXPECT_FALSE(EffekseerEffectCore_LoadTexture(effect, good, 4, 2, 0)) << "no such index";
  EXPECT_FALSE(EffekseerEffectCore_LoadTexture(effect, good, 0, 0, 0)) << "no bytes";
  EXPECT_TRUE(EffekseerEffectCore_LoadModel(effect, good, 4, 0));
  EXPECT_FALSE(EffekseerEffectCore_LoadMaterial(effect, good, 4, 0)) << "no material can be made";

  // Bytes the runtime refuses leave the core without an effect, even one that held one.
  const std::uint8_t junk[] = {'E', 'F', 'K', 'E', 1};
  // A failed load does not fall back on the effect held so far: the one loaded at the top of this
  // test is gone afterwards.
  EXPECT_FALSE(EffekseerEffectCore_Load(effect, junk, 5, 1.0f));
  EXPECT_FALSE(effect->effect);
  EffekseerEffectCore_Delete(effect);
  // Null is accepted by both delete functions, as it is by the delete operator.
  EffekseerEffectCore_Delete(nullptr);
  EffekseerManagerCore_Delete(nullptr);
}

}  // namespace
