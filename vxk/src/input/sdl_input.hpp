#pragma once
// vxk-private: the SDL side of raw input (for vxk's input layer and its tests).
#include <cstdint>
#include <optional>

#include <SDL.h>

#include <vxk/src/input/rs_raw_input.hpp>

namespace vxk::input {

/// The Windows virtual-key code of a key: letters by the layout's symbol, as the system's virtual keys
/// follow the layout, every other key by its position; left and right Shift, Ctrl and Alt give the
/// generic codes (0x10, 0x11, 0x12). 0xFF for a key that has no code.
std::uint16_t virtual_key_of(SDL_Scancode scancode, SDL_Keycode keycode);

/// The owned record of one SDL event: keyboard and mouse buttons and wheel, game-device buttons (as a report
/// listing every button held after the event). Opens a game device when it is plugged in and closes it when
/// it goes, giving nothing for those events. Window thread only.
std::optional<RsRawInput> rs_raw_input_from_sdl(const SDL_Event& event);

}  // namespace vxk::input
