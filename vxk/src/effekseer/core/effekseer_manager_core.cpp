/*
 * Passes each manager operation to the glue's object, fetching it through the handle every time so
 * that a disposed manager stops the program instead of reaching the glue. Vectors and matrices are
 * spread into single floats, and results come back unchanged, so callers must check them.
 */
#include "effekseer/core/effekseer_manager_core.hpp"

namespace vxk::effekseer::core {

bool EffekseerManagerCore::initialize(effect_glue::particles::GraphicsBackend& device, std::int32_t max_count,
                                      std::int32_t depth_comparison, bool srgb, bool msaa) {
  return EffekseerManagerCore_Initialize(handle_.get(), &device, max_count, depth_comparison, srgb ? 1 : 0,
                                         msaa ? 1 : 0);
}

void EffekseerManagerCore::update(float elapsed_frames) { EffekseerManagerCore_Update(handle_.get(), elapsed_frames); }

std::int32_t EffekseerManagerCore::play(const EffekseerEffectCore& effect, const math::Vector3& position,
                                        std::int32_t start_frame) {
  // Fetched on its own line because the order of evaluating arguments is unspecified: the
  // manager's check comes first, then the effect's in `glue()`.
  auto* core = handle_.get();
  return EffekseerManagerCore_Play(core, effect.glue(), position.x, position.y, position.z, start_frame);
}

bool EffekseerManagerCore::begin_rendering() { return EffekseerManagerCore_BeginRendering(handle_.get()); }

void EffekseerManagerCore::set_camera_matrix(const std::array<float, 16>& m) {
  // The values go out in index order with no transposing, so the caller must already have them in
  // the glue's order.
  EffekseerManagerCore_SetCameraMatrix(handle_.get(), m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10],
                                       m[11], m[12], m[13], m[14], m[15]);
}

void EffekseerManagerCore::set_projection_matrix(const std::array<float, 16>& m) {
  EffekseerManagerCore_SetProjectionMatrix(handle_.get(), m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
                                           m[10], m[11], m[12], m[13], m[14], m[15]);
}

void EffekseerManagerCore::draw_handle(std::int32_t handle) { EffekseerManagerCore_DrawHandle(handle_.get(), handle); }

bool EffekseerManagerCore::end_rendering() { return EffekseerManagerCore_EndRendering(handle_.get()); }

void EffekseerManagerCore::stop_all_effects() { EffekseerManagerCore_StopAllEffects(handle_.get()); }

}  // namespace vxk::effekseer::core
