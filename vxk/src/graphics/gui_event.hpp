#pragma once
// The GUI's input events: keys, modifiers, pointer, text and input-method events, as the window thread
// collects them for the GUI system.
#include <cstdint>
#include <optional>
#include <string>

union SDL_Event;

namespace vxk::graphics {

/// Keys the GUI understands (text editing and navigation), in the toolkit's key order.
enum class GuiKey : std::uint8_t {
  Tab,
  LeftArrow,
  RightArrow,
  UpArrow,
  DownArrow,
  PageUp,
  PageDown,
  Home,
  End,
  Insert,
  Delete,
  Backspace,
  Space,
  Enter,
  Escape,
  KeypadEnter,
  A,
  C,
  V,
  X,
  Y,
  Z,
};

struct GuiModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const GuiModifiers&, const GuiModifiers&) = default;
};

/// What an input method (IME) reports while the player composes text.
enum class GuiImeKind : std::uint8_t {
  /// A composition begins.
  Enabled,
  /// The text being composed (empty: none any more).
  Preedit,
  /// The composed text is confirmed (it may be empty: the characters then arrive as `Text`).
  Commit,
};

/// One input event of a frame; positions are back-buffer pixels.
struct GuiEvent {
  enum class Kind : std::uint8_t {
    PointerMoved,
    PointerButton,
    PointerGone,
    Scroll,
    Key,
    Text,
    Focus,
    Ime,
    /// Ctrl+C and Ctrl+X: the text field with the focus hands its selection out (`GuiSystem::take_copied_text`).
    Copy,
    Cut,
    /// Ctrl+V with the desktop clipboard's text: the text field with the focus takes it in.
    Paste,
  };
  Kind kind = Kind::PointerMoved;
  float x = 0.0f;
  float y = 0.0f;
  /// PointerButton: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons.
  std::uint8_t button = 0;
  GuiKey key = GuiKey::Tab;
  /// PointerButton and Key: pressed (true) or released; Focus: gained (true) or lost.
  bool pressed = false;
  GuiModifiers modifiers;
  /// Text: UTF-8 characters typed; Ime: the preedit or committed text; Paste: the clipboard's text.
  std::string text;
  GuiImeKind ime = GuiImeKind::Enabled;

  static GuiEvent pointer_moved(float x, float y);
  static GuiEvent pointer_button(float x, float y, std::uint8_t button, bool pressed, GuiModifiers modifiers = {});
  static GuiEvent scroll(float dx, float dy);
  static GuiEvent key_event(GuiKey key, bool pressed, GuiModifiers modifiers = {});
  static GuiEvent text_input(std::string text);
  static GuiEvent focus(bool gained);
  static GuiEvent ime_event(GuiImeKind kind, std::string text = {});
  static GuiEvent copy();
  static GuiEvent cut();
  static GuiEvent paste(std::string text);
};

/// The input event of an SDL event, with window coordinates scaled by (scale_x, scale_y) to back-buffer
/// pixels; none for events the GUI does not use.
std::optional<GuiEvent> gui_event_from_sdl(const SDL_Event& event, float scale_x, float scale_y);

}  // namespace vxk::graphics
