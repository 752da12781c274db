/*
 * Brings up the effect glue's OpenGL backend and routes the glue's messages into the program's log
 * at the matching level.
 */
#include "effekseer/core/effekseer_backend_core.hpp"

#include "core/log.hpp"

namespace vxk::effekseer::core {
namespace {

constexpr std::string_view kTarget = "effect_glue";

void to_program_log(effect_glue::particles::LogType type, std::string_view message) {
  using effect_glue::particles::LogType;
  switch (type) {
    case LogType::Error: log::error(kTarget, "{}", message); break;
    case LogType::Warning: log::warn(kTarget, "{}", message); break;
    case LogType::Debug: log::debug(kTarget, "{}", message); break;
    case LogType::Info: log::info(kTarget, "{}", message); break;
  }
}

}  // namespace

bool EffekseerBackendCore::initialize_opengl(effect_glue::particles::GraphicsBackend& device) {
  // The initialising call does not take the handle, so disposal is checked here, before the log
  // hook is set.
  handle_.check();
  effect_glue::set_program_log(&to_program_log);
  return EffekseerBackendCore_InitializeOpenGL(&device);
}

}  // namespace vxk::effekseer::core
