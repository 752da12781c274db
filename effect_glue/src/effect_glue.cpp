/*
 * Implements the flat C functions over the particle runtime, with process-wide state for the
 * backend, the shared setting and the log. Initialising a backend records the graphics device; the
 * first manager or effect that needs a setting then builds one from it, and later ones share it
 * while it lives. A manager core pairs a runtime manager with a renderer, and most of its calls do
 * nothing or report failure until both exist. Effect cores parse an effect file first, then take
 * its textures, models and materials one by one through the loaders of the effect's own setting.
 */
#include "effect_glue.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "glue_objects.hpp"
#include "particles/log.hpp"

namespace effect_glue {
namespace {

// The backend state: written when a backend core is initialised, never cleared. The device is only looked
// at, never owned: a setting made after its owner let it go finds none and fails.
BackendKind g_backend_kind = BackendKind::None;
std::weak_ptr<particles::GraphicsBackend> g_device;

// The one setting while something holds it. Weak: the manager and the effects keep it alive, and when the
// last of them lets go it is gone, with nothing left to release at exit.
std::weak_ptr<EffekseerSettingCore> g_setting;

particles::Logger g_program_log = nullptr;

// Every message but the informative ones goes to standard output, one per line, as the runtime's own log
// always has (tools that drive the program read it there), and to the program's log when it is set.
void print_log(particles::LogType type, std::string_view message) {
  // The return comes before both outputs, so informative messages do not reach the program's log
  // either.
  if (type == particles::LogType::Info) return;
  std::cout << message << std::endl;
  if (g_program_log != nullptr) g_program_log(type, message);
}

/// The runtime's matrix of 16 values in the glue's order: the first four are its column 0, rows 0 to 3.
particles::Matrix44 column_by_column(const float (&v)[16]) {
  particles::Matrix44 m;
  // Value i lands in row i % 4, column i / 4: v[6] goes to values[2][1], and v[3] to values[3][0].
  for (int i = 0; i < 16; ++i) m.values[i % 4][i / 4] = v[i];
  return m;
}

}  // namespace

BackendKind backend_kind() { return g_backend_kind; }

// The pointer is read at each message, so a log set after the backend is up takes effect from the
// next message on.
void set_program_log(particles::Logger log) { g_program_log = log; }

// A constructor can't return failure, so without a device it leaves the setting with no loaders,
// and `Create` turns that into null.
EffekseerSettingCore::EffekseerSettingCore(bool is_srgb) {
  if (g_backend_kind == BackendKind::OpenGL) {
    // The locked pointer holds the backend alive while it makes the graphics device; afterwards
    // the setting holds just what was made.
    if (const auto device = g_device.lock()) graphics_device_ = device->create_graphics_device();
  }
  // No other backend exists in this program: a setting for one has no device.
  if (!graphics_device_) return;
  set_texture_loader(std::make_shared<CustomTextureLoader>(std::make_shared<particles::DeviceTextureLoader>(
      graphics_device_, is_srgb ? particles::ColorSpace::Linear : particles::ColorSpace::Gamma)));
  set_model_loader(std::make_shared<CustomModelLoader>(std::make_shared<particles::DeviceModelLoader>()));
  set_material_loader(std::make_shared<CustomMaterialLoader>(std::make_shared<particles::DeviceMaterialLoader>()));
  set_curve_loader(std::make_shared<particles::MemoryCurveLoader>());
}

// A living setting wins over the argument: after a manager is initialised with `is_srgb` 1, an
// effect load asking for false still gets the manager's setting and its linear textures.
std::shared_ptr<EffekseerSettingCore> EffekseerSettingCore::Create(bool is_srgb) {
  if (auto living = g_setting.lock()) return living;
  auto made = std::make_shared<EffekseerSettingCore>(is_srgb);
  // Returning before `g_setting` is assigned lets the failed setting die here, so a later call can
  // succeed once a device is present.
  if (!made->graphics_device()) return nullptr;
  // This reference is weak, so the caller has to keep the returned pointer or the setting is gone
  // at once.
  g_setting = made;
  return made;
}

std::shared_ptr<EffekseerSettingCore> EffekseerSettingCore::current() { return g_setting.lock(); }

}  // namespace effect_glue

using effect_glue::EffekseerBackendCore;
using effect_glue::EffekseerEffectCore;
using effect_glue::EffekseerManagerCore;
using effect_glue::EffekseerSettingCore;
namespace particles = effect_glue::particles;

extern "C" {

EffekseerBackendCore* EffekseerBackendCore_New() { return new EffekseerBackendCore(); }

void EffekseerBackendCore_Delete(EffekseerBackendCore* self) { delete self; }

// A null device still sets the kind to OpenGL, but the stored reference is empty, so `Create` then
// returns null. A setting already alive keeps the graphics device it was made with.
bool EffekseerBackendCore_InitializeOpenGL(particles::GraphicsBackend* device) {
  effect_glue::g_backend_kind = effect_glue::BackendKind::OpenGL;
  // `weak_from_this` yields a usable reference only when a `shared_ptr` owns the device; otherwise
  // locking it later gives null.
  effect_glue::g_device = device ? device->weak_from_this() : std::weak_ptr<particles::GraphicsBackend>();
  particles::set_logger(&effect_glue::print_log);
  return true;
}

void EffekseerBackendCore_Terminate() {}

EffekseerManagerCore* EffekseerManagerCore_New() { return new EffekseerManagerCore(); }

void EffekseerManagerCore_Delete(EffekseerManagerCore* self) {
  if (!self) return;
  // The explicit resets fix the order. Members are destroyed in reverse declaration order, so
  // `delete` alone would release the renderer first, while the manager still exists with the
  // sprite renderer made from it.
  self->manager.reset();
  self->renderer.reset();
  delete self;
}

bool EffekseerManagerCore_Initialize(EffekseerManagerCore* self, particles::GraphicsBackend* device,
                                     std::int32_t max_count, std::int32_t depth_comparison, std::int32_t is_srgb,
                                     std::int32_t is_msaa) {
  // Both members are empty after a failed attempt, so initialising may be tried again; after a
  // success it is refused and the running pair stays untouched.
  if (self->manager || self->renderer) return false;
  // The local pointer holds the setting during the call. If no renderer can be made and nothing
  // else holds the setting, it goes away on return.
  auto setting = EffekseerSettingCore::Create(is_srgb != 0);
  if (!setting) {
    particles::log(particles::LogType::Error, "Failed to initialize EffekseerManagerCore : GraphicsError");
    return false;
  }
  self->manager = particles::Manager::create(max_count, true);
  // The check on `max_count` comes before the cast, which would turn a negative count into a huge
  // one. A null device or a count of zero leaves the renderer empty and ends in RendererError.
  if (device && max_count > 0) {
    self->renderer = device->create_renderer(static_cast<std::size_t>(max_count), depth_comparison, is_msaa != 0);
  }
  if (self->manager && self->renderer) {
    self->manager->set_setting(setting);
    // Set only when both halves exist, so a manager that remains in the core has its setting and
    // sprite renderer.
    self->manager->set_sprite_renderer(self->renderer->create_sprite_renderer());
    return true;
  }
  self->manager.reset();
  self->renderer.reset();
  particles::log(particles::LogType::Error, "Failed to initialize EffekseerManagerCore : RendererError");
  return false;
}

void EffekseerManagerCore_Update(EffekseerManagerCore* self, float elapsed_frames) {
  if (!self->manager) return;
  // With 0.5 carried over, 2.6 elapsed frames make 3.1: the manager advances by 3 and about 0.1 is
  // carried on. The upper test uses >= because the largest 32-bit integer rounds up to 2147483648
  // as a float, which no longer fits the cast.
  const float total = elapsed_frames + self->frame_remainder;
  // Whole frames, saturated to the counter's range (a NaN counts none).
  const auto whole =
      std::isnan(total)                                                       ? 0
      : total >= static_cast<float>(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
      : total <= static_cast<float>(std::numeric_limits<std::int32_t>::min()) ? std::numeric_limits<std::int32_t>::min()
                                                                              : static_cast<std::int32_t>(total);
  // The cast cuts towards zero, so the remainder keeps the sign of the total: -1.5 gives -1 whole
  // and -0.5 carried.
  self->frame_remainder = total - static_cast<float>(whole);
  // A NaN or infinite reading would stay in the remainder and stop every later step: it is dropped instead.
  if (!std::isfinite(self->frame_remainder)) self->frame_remainder = 0.0f;
  // A negative count of whole frames takes neither branch: the manager is left as it is.
  if (whole > 0) {
    self->manager->advance(whole);
  } else if (whole == 0) {
    self->manager->update(0.0f);
  }
}

bool EffekseerManagerCore_BeginRendering(EffekseerManagerCore* self) {
  return self->renderer && self->renderer->begin_rendering();
}

void EffekseerManagerCore_SetCameraMatrix(EffekseerManagerCore* self, float v0, float v1, float v2, float v3, float v4,
                                          float v5, float v6, float v7, float v8, float v9, float v10, float v11,
                                          float v12, float v13, float v14, float v15) {
  // Needs the manager too, although only the renderer is used, so a core that isn't initialised
  // ignores the call.
  if (!self->manager || !self->renderer) return;
  self->renderer->set_camera_matrix(
      effect_glue::column_by_column({v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15}));
}

void EffekseerManagerCore_SetProjectionMatrix(EffekseerManagerCore* self, float v0, float v1, float v2, float v3,
                                              float v4, float v5, float v6, float v7, float v8, float v9, float v10,
                                              float v11, float v12, float v13, float v14, float v15) {
  if (!self->manager || !self->renderer) return;
  self->renderer->set_projection_matrix(
      effect_glue::column_by_column({v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15}));
}

void EffekseerManagerCore_DrawHandle(EffekseerManagerCore* self, std::int32_t handle) {
  if (!self->manager || !self->renderer) return;
  particles::DrawParameter parameter;
  // The combined matrix is read from the renderer at each draw, so camera and projection have to
  // be set before the draws they should affect.
  parameter.view_projection = self->renderer->camera_projection_matrix();
  parameter.z_near = 0.0f;
  parameter.z_far = 1.0f;
  self->manager->draw_handle(handle, parameter);
}

bool EffekseerManagerCore_EndRendering(EffekseerManagerCore* self) {
  return self->renderer && self->renderer->end_rendering();
}

std::int32_t EffekseerManagerCore_Play(EffekseerManagerCore* self, EffekseerEffectCore* effect, float x, float y,
                                       float z, std::int32_t start_frame) {
  if (!self->manager) return -1;
  // A null core and a core without an effect both reach the manager as a null effect. The copy
  // keeps the effect alive during the call.
  const std::shared_ptr<particles::Effect> played = effect ? effect->effect : nullptr;
  return self->manager->play(played, {x, y, z}, start_frame);
}

void EffekseerManagerCore_StopAllEffects(EffekseerManagerCore* self) {
  if (self->manager) self->manager->stop_all_effects();
}

EffekseerEffectCore* EffekseerEffectCore_New() { return new EffekseerEffectCore(); }

void EffekseerEffectCore_Delete(EffekseerEffectCore* self) { delete self; }

bool EffekseerEffectCore_Load(EffekseerEffectCore* self, const void* data, std::int32_t size, float magnification) {
  // Without a living setting this makes one with gamma textures, which a manager initialised later
  // would share as long as the effect lives.
  auto setting = EffekseerSettingCore::Create(false);
  // The old effect is replaced even when loading fails, so after false the core is empty.
  self->effect = setting ? particles::Effect::create(setting, data, size, magnification) : nullptr;
  return self->effect != nullptr;
}

std::int32_t EffekseerEffectCore_GetTextureCount(EffekseerEffectCore* self, std::int32_t type) {
  return self->effect->image_count(static_cast<particles::TextureType>(type));
}

const char16_t* EffekseerEffectCore_GetTexturePath(EffekseerEffectCore* self, std::int32_t index, std::int32_t type) {
  // The index and the type change places between the glue and the effect.
  return self->effect->image_path(static_cast<particles::TextureType>(type), index);
}

bool EffekseerEffectCore_LoadTexture(EffekseerEffectCore* self, const void* data, std::int32_t size, std::int32_t index,
                                     std::int32_t type) {
  // The loader comes from the setting the effect was made with, not from the current one.
  const auto& loader = self->effect->setting()->texture_loader();
  if (!loader) return false;
  const auto kind = static_cast<particles::TextureType>(type);
  auto texture = loader->load(data, size, kind, true);
  // When the bytes make no texture, `&&` stops before `set_texture`, so what the slot held stays.
  // An index out of range also gives false.
  return texture && self->effect->set_texture(index, kind, std::move(texture));
}

std::int32_t EffekseerEffectCore_GetModelCount(EffekseerEffectCore* self) { return self->effect->model_count(); }

const char16_t* EffekseerEffectCore_GetModelPath(EffekseerEffectCore* self, std::int32_t index) {
  return self->effect->model_path(index);
}

bool EffekseerEffectCore_LoadModel(EffekseerEffectCore* self, const void* data, std::int32_t size, std::int32_t index) {
  const auto& loader = self->effect->setting()->model_loader();
  if (!loader) return false;
  auto model = loader->load(data, size);
  // As with textures, a failed load leaves the slot as it was.
  return model && self->effect->set_model(index, std::move(model));
}

std::int32_t EffekseerEffectCore_GetMaterialCount(EffekseerEffectCore* self) { return self->effect->material_count(); }

const char16_t* EffekseerEffectCore_GetMaterialPath(EffekseerEffectCore* self, std::int32_t index) {
  return self->effect->material_path(index);
}

bool EffekseerEffectCore_LoadMaterial(EffekseerEffectCore* self, const void* data, std::int32_t size,
                                      std::int32_t index) {
  const auto& loader = self->effect->setting()->material_loader();
  if (!loader) return false;
  auto material = loader->load(data, size, 0);
  return material && self->effect->set_material(index, std::move(material));
}

std::int32_t EffekseerEffectCore_GetCurveCount(EffekseerEffectCore* self) { return self->effect->curve_count(); }

const char16_t* EffekseerEffectCore_GetCurvePath(EffekseerEffectCore* self, std::int32_t index) {
  return self->effect->curve_path(index);
}

bool EffekseerEffectCore_LoadCurve(EffekseerEffectCore* self, const void* data, std::int32_t size, std::int32_t index) {
  const auto& loader = self->effect->setting()->curve_loader();
  if (!loader) return false;
  auto curve = loader->load(data, size);
  // `set_curve` returns false for each index, so this gives false even when the loader makes a
  // curve.
  return curve && self->effect->set_curve(index, std::move(curve));
}

}  // extern "C"
