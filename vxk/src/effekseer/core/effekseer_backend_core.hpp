#pragma once
// The handle on the effect glue's backend core.
#include <effect_glue/src/effect_glue.hpp>
#include <vxk/src/effekseer/core/core_handle.hpp>

namespace vxk::effekseer::core {

class EffekseerBackendCore {
 public:
  /// A new backend core (`disposed` false, `owned` true).
  EffekseerBackendCore() : handle_(EffekseerBackendCore_New()) {}

  /// Brings the glue up on `device`; its owner keeps it alive while effects may be made. Always true.
  bool initialize_opengl(effect_glue::particles::GraphicsBackend& device);
  /// Changes nothing (the glue's backend state and log hook stay).
  static void terminate() { EffekseerBackendCore_Terminate(); }

  void dispose() { handle_.dispose(); }
  bool is_disposed() const noexcept { return handle_.is_disposed(); }

 private:
  CoreHandle<effect_glue::EffekseerBackendCore, &EffekseerBackendCore_Delete> handle_;
};

}  // namespace vxk::effekseer::core
