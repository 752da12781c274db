/*
 * Turns raw key events into press-and-release pairs and adds timed repeats. take and take_releases
 * both update held_, one entry per key, so input that bypasses take must go through take_releases,
 * or a released key would go on repeating.
 */
#include "graphics/gui_key_taps.hpp"

#include <algorithm>

namespace vxk::graphics {

std::vector<GuiEvent> GuiKeyTaps::take(std::span<const GuiEvent> events, double now, const GuiModifiers& modifiers) {
  // Repeats due in one frame, at most: a frame that comes very late moves the focus a few steps, not many.
  constexpr int kMaxRepeatsPerFrame = 3;
  std::vector<GuiEvent> out;
  out.reserve(events.size() + 2);
  const auto tap = [&](GuiKey key, const GuiModifiers& held_with) {
    out.push_back(GuiEvent::key_event(key, true, held_with));
    out.push_back(GuiEvent::key_event(key, false, held_with));
  };
  for (const GuiEvent& e : events) {
    if (e.kind == GuiEvent::Kind::Focus && !e.pressed) held_.fill({});
    if (e.kind != GuiEvent::Kind::Key) {
      out.push_back(e);
      continue;
    }
    Held& held = held_[static_cast<std::size_t>(e.key)];
    if (!e.pressed) {
      // The other fields can stay as they are: the next press rewrites them.
      held.down = false;
      continue;
    }
    // The window system's repeat of a key already down: the repeats are ours.
    if (held.down) continue;
    held = {true, true, now + kRepeatDelay};
    tap(e.key, e.modifiers);
  }
  for (std::size_t k = 0; k < held_.size(); ++k) {
    Held& held = held_[k];
    int repeats = 0;
    if (!held.down || !held.repeats) continue;
    // A key pressed at 10.0 is first due at 10.5; a frame at 10.75 taps for 10.5, 10.6 and 10.7
    // and leaves 10.8.
    while (now >= held.next_repeat && repeats < kMaxRepeatsPerFrame) {
      tap(static_cast<GuiKey>(k), modifiers);
      held.next_repeat += kRepeatInterval;
      ++repeats;
    }
    // Still due after the cap: the backlog is discarded, or later frames would keep paying it out
    // three taps at a time.
    if (now >= held.next_repeat) held.next_repeat = now + kRepeatInterval;
  }
  return out;
}

void GuiKeyTaps::take_releases(std::span<const GuiEvent> events) {
  for (const GuiEvent& e : events) {
    if (e.kind == GuiEvent::Kind::Focus && !e.pressed) held_.fill({});
    if (e.kind == GuiEvent::Kind::Key && !e.pressed) held_[static_cast<std::size_t>(e.key)] = {};
  }
}

void GuiKeyTaps::hold_back() {
  // down stays set, so take still drops the window system's repeats of the key until its release.
  for (Held& held : held_) held.repeats = false;
}

bool is_navigation_key(GuiKey key) {
  switch (key) {
    case GuiKey::Tab:
    case GuiKey::LeftArrow:
    case GuiKey::RightArrow:
    case GuiKey::UpArrow:
    case GuiKey::DownArrow:
    case GuiKey::PageUp:
    case GuiKey::PageDown:
    case GuiKey::Home:
    case GuiKey::End:
    case GuiKey::Space:
    case GuiKey::Enter:
    case GuiKey::KeypadEnter:
    case GuiKey::Escape: return true;
    default: return false;
  }
}

}  // namespace vxk::graphics
