/*
 * Builds GuiEvent values and translates SDL events into them. gui_event_from_sdl switches on the
 * SDL event type, runs key, button and modifier codes through small lookup functions, and passes
 * the results to the static factories, which start from event_of and fill in the fields their kind
 * uses. An SDL event with no counterpart ends as nullopt. Nothing is stored here between calls.
 */
#include "graphics/gui_event.hpp"

#include <SDL.h>

#include <utility>

namespace vxk::graphics {

namespace {

// Fields the caller leaves alone keep their defaults, so check kind first: an untouched key reads
// as Tab and an untouched position as 0, 0.
GuiEvent event_of(GuiEvent::Kind kind) {
  GuiEvent e;
  e.kind = kind;
  return e;
}

}  // namespace

GuiEvent GuiEvent::pointer_moved(float x, float y) {
  auto e = event_of(Kind::PointerMoved);
  e.x = x;
  e.y = y;
  return e;
}

GuiEvent GuiEvent::pointer_button(float x, float y, std::uint8_t button, bool pressed, GuiModifiers modifiers) {
  auto e = pointer_moved(x, y);
  e.kind = Kind::PointerButton;
  e.button = button;
  e.pressed = pressed;
  e.modifiers = modifiers;
  return e;
}

GuiEvent GuiEvent::scroll(float dx, float dy) {
  // x and y carry the scroll amounts here, not a position.
  auto e = pointer_moved(dx, dy);
  e.kind = Kind::Scroll;
  return e;
}

GuiEvent GuiEvent::key_event(GuiKey key, bool pressed, GuiModifiers modifiers) {
  auto e = event_of(Kind::Key);
  e.key = key;
  e.pressed = pressed;
  e.modifiers = modifiers;
  return e;
}

GuiEvent GuiEvent::text_input(std::string text) {
  auto e = event_of(Kind::Text);
  e.text = std::move(text);
  return e;
}

GuiEvent GuiEvent::focus(bool gained) {
  auto e = event_of(Kind::Focus);
  e.pressed = gained;
  return e;
}

GuiEvent GuiEvent::ime_event(GuiImeKind kind, std::string text) {
  auto e = event_of(Kind::Ime);
  e.ime = kind;
  e.text = std::move(text);
  return e;
}

GuiEvent GuiEvent::copy() { return event_of(Kind::Copy); }

GuiEvent GuiEvent::cut() { return event_of(Kind::Cut); }

GuiEvent GuiEvent::paste(std::string text) {
  auto e = event_of(Kind::Paste);
  e.text = std::move(text);
  return e;
}

namespace {

// Matches keycodes, not scancodes, so the letters follow the keyboard layout. A key without a case
// yields nullopt and its SDL event is dropped.
std::optional<GuiKey> gui_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_TAB: return GuiKey::Tab;
    case SDLK_LEFT: return GuiKey::LeftArrow;
    case SDLK_RIGHT: return GuiKey::RightArrow;
    case SDLK_UP: return GuiKey::UpArrow;
    case SDLK_DOWN: return GuiKey::DownArrow;
    case SDLK_PAGEUP: return GuiKey::PageUp;
    case SDLK_PAGEDOWN: return GuiKey::PageDown;
    case SDLK_HOME: return GuiKey::Home;
    case SDLK_END: return GuiKey::End;
    case SDLK_INSERT: return GuiKey::Insert;
    case SDLK_DELETE: return GuiKey::Delete;
    case SDLK_BACKSPACE: return GuiKey::Backspace;
    case SDLK_SPACE: return GuiKey::Space;
    case SDLK_RETURN: return GuiKey::Enter;
    case SDLK_ESCAPE: return GuiKey::Escape;
    case SDLK_KP_ENTER: return GuiKey::KeypadEnter;
    case SDLK_a: return GuiKey::A;
    case SDLK_c: return GuiKey::C;
    case SDLK_v: return GuiKey::V;
    case SDLK_x: return GuiKey::X;
    case SDLK_y: return GuiKey::Y;
    case SDLK_z: return GuiKey::Z;
    default: return std::nullopt;
  }
}

GuiModifiers gui_modifiers(std::uint16_t mod) {
  // The initializer is positional and must keep the member order of GuiModifiers. Each KMOD mask
  // covers both the left and the right key.
  return GuiModifiers{(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

// SDL numbers left, middle, right as 1, 2, 3, but GuiEvent puts right before middle, so
// subtracting one would swap them: SDL's 3 becomes 1 and its 2 stays 2.
std::optional<std::uint8_t> gui_button(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<GuiEvent> gui_event_from_sdl(const SDL_Event& event, float scale_x, float scale_y) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      return GuiEvent::pointer_moved(static_cast<float>(event.motion.x) * scale_x,
                                     static_cast<float>(event.motion.y) * scale_y);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const auto button = gui_button(event.button.button);
      if (!button) return std::nullopt;
      // SDL's mouse button event carries no modifiers, so they are read from the keyboard state at
      // the time of this call.
      return GuiEvent::pointer_button(static_cast<float>(event.button.x) * scale_x,
                                      static_cast<float>(event.button.y) * scale_y, *button,
                                      event.type == SDL_MOUSEBUTTONDOWN, gui_modifiers(SDL_GetModState()));
    }
    // Wheel amounts are not window coordinates, so the scale is not applied.
    case SDL_MOUSEWHEEL: return GuiEvent::scroll(event.wheel.preciseX, event.wheel.preciseY);
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const auto key = gui_key(event.key.keysym.sym);
      if (!key) return std::nullopt;
      // SDL's repeats of a held key also come through as pressed; GuiKeyTaps::take drops them.
      return GuiEvent::key_event(*key, event.type == SDL_KEYDOWN, gui_modifiers(event.key.keysym.mod));
    }
    case SDL_TEXTINPUT: return GuiEvent::text_input(event.text.text);
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: return GuiEvent::focus(true);
        case SDL_WINDOWEVENT_FOCUS_LOST: return GuiEvent::focus(false);
        case SDL_WINDOWEVENT_LEAVE: return event_of(GuiEvent::Kind::PointerGone);
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

}  // namespace vxk::graphics
