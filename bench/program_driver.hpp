#pragma once
// Driving the real program from a benchmark: keys pressed on its window through SDL's event queue, and the
// program's own stages, each one's state handed to the benchmark right after every update of the stage.
#include <SDL.h>

#include <cstdint>
#include <utility>

#include <zorvan_core/src/app_context/app_context.hpp>

#include "stages.hpp"

namespace bench {

/// Presses and releases `key` on the program's window.
inline void press_key(const zorvan_core::app_context::AppContext& context, SDL_Scancode scancode, SDL_Keycode key) {
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = context.hwnd.id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }
}

/// The program's stages, every one real; each state the program reads from a stage goes through
/// `on_state(kind, state, context)`, which returns the state the program then sees (the benchmark may move a
/// stage on by it).
template <class OnState>
zorvan::StageFactory watched_stages(OnState on_state) {
  return
      [on_state = std::move(on_state)](
          zorvan::CurrentStage kind, zorvan_core::app_context::AppContext& context) -> vxk::Result<zorvan::StageSlot> {
        auto slot = zorvan::build_program_stage(kind, context);
        if (!slot || !slot->state) return slot;
        slot->state = [on_state, kind, read = slot->state, ctx = &context] { return on_state(kind, read(), *ctx); };
        return slot;
      };
}

}  // namespace bench
