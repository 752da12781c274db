#include "core/platform.hpp"

#include <cstdlib>

#include <SDL.h>

#include "core/log.hpp"

namespace vxk {

Result<void> com_init_mta() { return {}; }

void com_uninit() {}

void allow_system_sleep(bool allow) {
  // The hint covers a video subsystem started later; the call covers the running one.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, allow ? "1" : "0");
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (allow) {
    SDL_EnableScreenSaver();
  } else {
    SDL_DisableScreenSaver();
  }
}

bool has_expanded_resources() { return false; }

namespace {

void write_trace_event(std::string_view event, std::string_view msg1, std::string_view msg2) {
  // Off unless tracing is on: raw input events carry keystrokes, which the persistent log must not keep.
  if (!log::trace_enabled()) return;
  log::trace_event(log::TraceEvent{
      std::string(VXK_Etw_Logger::kName),
      std::string(event),
      {{"msg1", std::string(msg1)}, {"msg2", std::string(msg2)}},
  });
}

}  // namespace

void VXK_Etw_Logger::rawinput(std::string_view msg1, std::string_view msg2) {
  write_trace_event("rawinput", msg1, msg2);
}

void VXK_Etw_Logger::wm_handle(std::string_view msg1, std::string_view msg2) {
  write_trace_event("wm_handle", msg1, msg2);
}

}  // namespace vxk
