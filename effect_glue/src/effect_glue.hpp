#pragma once
// The flat glue around the particle runtime: the only code that calls it. Owners hold the glue's objects
// (backend core, manager core, effect core) by the pointers the `_New` functions return and pass plain
// values only: pointers, 32-bit integers, floats, booleans and NUL-terminated UTF-16 texts. The classes
// behind the pointers are in `glue_objects.hpp`.
//
// Order of use: a backend core initialised on the program's graphics backend, then a manager core
// initialised on it; effect cores are made, loaded and filled afterwards; each frame the manager core is
// updated and effects are drawn between begin and end of rendering; at the end everything is stopped and
// deleted. All calls run on the frame thread; the glue takes no locks.
//
// Matrices cross the glue as 16 values in one order: v0 to v3 are the first row of the matrix that maps
// column vectors (as the framework builds its camera and projection), v4 to v7 the second row, and so on. The
// runtime multiplies row vectors, so it takes the same 16 values as the columns of its matrix: the same
// transform, nothing to transpose on either side.
#include <cstdint>
#include <string_view>

#include <effect_glue/src/particles/log.hpp>

namespace effect_glue {
class EffekseerBackendCore;
class EffekseerManagerCore;
class EffekseerEffectCore;
namespace particles {
class GraphicsBackend;
}  // namespace particles

/// Where the runtime's warnings and errors go: the program's log, which the program installs before it
/// brings a backend up (null: nowhere).
void set_program_log(particles::Logger log);
}  // namespace effect_glue

extern "C" {

// ---- backend ----
effect_glue::EffekseerBackendCore* EffekseerBackendCore_New();
void EffekseerBackendCore_Delete(effect_glue::EffekseerBackendCore* self);
/// Backend kind := OpenGL on `device` (which its owner keeps alive; the glue keeps no reference), and installs
/// the log hook that hands the runtime's messages but information ones to the program's log. Always true.
bool EffekseerBackendCore_InitializeOpenGL(effect_glue::particles::GraphicsBackend* device);
/// Changes nothing: the backend state and the log hook stay.
void EffekseerBackendCore_Terminate();

// ---- manager ----
effect_glue::EffekseerManagerCore* EffekseerManagerCore_New();
/// Null: nothing. Else releases the manager, then the renderer, and frees the object.
void EffekseerManagerCore_Delete(effect_glue::EffekseerManagerCore* self);
/// A manager of `max_count` instances with a renderer of as many quads on `device`, depth tested with
/// `depth_comparison` (4: less or equal); false when already initialised, or when no setting (logged
/// "… : GraphicsError") or no manager or renderer ("… : RendererError") can be made.
bool EffekseerManagerCore_Initialize(effect_glue::EffekseerManagerCore* self,
                                     effect_glue::particles::GraphicsBackend* device, std::int32_t max_count,
                                     std::int32_t depth_comparison, std::int32_t is_srgb, std::int32_t is_msaa);
/// Advances the manager by whole frames of `elapsed_frames`, carrying the fraction to the next call; a call
/// that completes no frame updates by zero.
void EffekseerManagerCore_Update(effect_glue::EffekseerManagerCore* self, float elapsed_frames);
bool EffekseerManagerCore_BeginRendering(effect_glue::EffekseerManagerCore* self);
/// The 16 values in the glue's matrix order (above).
void EffekseerManagerCore_SetCameraMatrix(effect_glue::EffekseerManagerCore* self, float v0, float v1, float v2,
                                          float v3, float v4, float v5, float v6, float v7, float v8, float v9,
                                          float v10, float v11, float v12, float v13, float v14, float v15);
void EffekseerManagerCore_SetProjectionMatrix(effect_glue::EffekseerManagerCore* self, float v0, float v1, float v2,
                                              float v3, float v4, float v5, float v6, float v7, float v8, float v9,
                                              float v10, float v11, float v12, float v13, float v14, float v15);
void EffekseerManagerCore_DrawHandle(effect_glue::EffekseerManagerCore* self, std::int32_t handle);
bool EffekseerManagerCore_EndRendering(effect_glue::EffekseerManagerCore* self);
/// The new instance's handle; −1 without a manager.
std::int32_t EffekseerManagerCore_Play(effect_glue::EffekseerManagerCore* self,
                                       effect_glue::EffekseerEffectCore* effect, float x, float y, float z,
                                       std::int32_t start_frame);
void EffekseerManagerCore_StopAllEffects(effect_glue::EffekseerManagerCore* self);

// ---- effect ----
effect_glue::EffekseerEffectCore* EffekseerEffectCore_New();
void EffekseerEffectCore_Delete(effect_glue::EffekseerEffectCore* self);
/// Replaces the core's effect by the one the bytes make (none when they make none); whether it holds one.
bool EffekseerEffectCore_Load(effect_glue::EffekseerEffectCore* self, const void* data, std::int32_t size,
                              float magnification);
/// Texture types: 0 colour, 1 normal, 2 distortion; any other gives the count 0 and a null path. Paths are
/// owned by the effect. The count, path and load functions need a core that holds an effect.
std::int32_t EffekseerEffectCore_GetTextureCount(effect_glue::EffekseerEffectCore* self, std::int32_t type);
const char16_t* EffekseerEffectCore_GetTexturePath(effect_glue::EffekseerEffectCore* self, std::int32_t index,
                                                   std::int32_t type);
bool EffekseerEffectCore_LoadTexture(effect_glue::EffekseerEffectCore* self, const void* data, std::int32_t size,
                                     std::int32_t index, std::int32_t type);
std::int32_t EffekseerEffectCore_GetModelCount(effect_glue::EffekseerEffectCore* self);
const char16_t* EffekseerEffectCore_GetModelPath(effect_glue::EffekseerEffectCore* self, std::int32_t index);
bool EffekseerEffectCore_LoadModel(effect_glue::EffekseerEffectCore* self, const void* data, std::int32_t size,
                                   std::int32_t index);
std::int32_t EffekseerEffectCore_GetMaterialCount(effect_glue::EffekseerEffectCore* self);
const char16_t* EffekseerEffectCore_GetMaterialPath(effect_glue::EffekseerEffectCore* self, std::int32_t index);
bool EffekseerEffectCore_LoadMaterial(effect_glue::EffekseerEffectCore* self, const void* data, std::int32_t size,
                                      std::int32_t index);
std::int32_t EffekseerEffectCore_GetCurveCount(effect_glue::EffekseerEffectCore* self);
const char16_t* EffekseerEffectCore_GetCurvePath(effect_glue::EffekseerEffectCore* self, std::int32_t index);
bool EffekseerEffectCore_LoadCurve(effect_glue::EffekseerEffectCore* self, const void* data, std::int32_t size,
                                   std::int32_t index);

}  // extern "C"
