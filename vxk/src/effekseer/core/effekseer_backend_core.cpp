#include "effekseer/core/effekseer_backend_core.hpp"

namespace vxk::effekseer::core {

bool EffekseerBackendCore::initialize_opengl(effect_glue::particles::GraphicsBackend& device) {
  handle_.check();
  return EffekseerBackendCore_InitializeOpenGL(&device);
}

}  // namespace vxk::effekseer::core
