// The GUI bridge without a display: SDL events to GUI input, and the lock around each component.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/window_private.hpp"
#include "graphics/gui_key_taps.hpp"
#include "graphics/gui_system.hpp"

namespace vxk::graphics {
namespace {

// SDL_Event is a union, so each block clears it with `e = {}` before filling in another member.
// Without that, bytes left from the previous event would be read as fields of the next one.
TEST(GuiEventFromSdl, ScalesPointerPositionsAndMapsButtonsKeysAndText) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 100;
  e.motion.y = 50;
  // The two factors scale x and y: 100 × 1.875 = 187.5 and 50 × 1.875 = 93.75.
  auto moved = gui_event_from_sdl(e, 1.875f, 1.875f);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, GuiEvent::Kind::PointerMoved);
  EXPECT_FLOAT_EQ(moved->x, 187.5f);
  EXPECT_FLOAT_EQ(moved->y, 93.75f);

  e = {};
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 10;
  e.button.y = 20;
  auto released = gui_event_from_sdl(e, 2.0f, 2.0f);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->kind, GuiEvent::Kind::PointerButton);
  // SDL numbers the right button 3; the GUI event carries 1, which is ImGui's index for it.
  EXPECT_EQ(released->button, 1);
  EXPECT_FALSE(released->pressed);
  EXPECT_FLOAT_EQ(released->y, 40.0f);

  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_BACKSPACE;
  // Only the left Ctrl bit is set, and that alone has to turn on the side-independent `ctrl` flag
  // while `shift` stays off.
  e.key.keysym.mod = KMOD_LCTRL;
  auto key = gui_event_from_sdl(e, 1.0f, 1.0f);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, GuiKey::Backspace);
  EXPECT_TRUE(key->pressed);
  EXPECT_TRUE(key->modifiers.ctrl);
  EXPECT_FALSE(key->modifiers.shift);

  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F5;  // not a key the GUI uses
  // A key without a mapping gives an empty optional, not an event with some placeholder key.
  EXPECT_FALSE(gui_event_from_sdl(e, 1.0f, 1.0f));

  e = {};
  e.type = SDL_TEXTINPUT;
  std::strcpy(e.text.text, "あ");
  auto text = gui_event_from_sdl(e, 1.0f, 1.0f);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "あ");

  e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  auto focus = gui_event_from_sdl(e, 1.0f, 1.0f);
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->kind, GuiEvent::Kind::Focus);
  // Focus events reuse `pressed` for the direction: false means the focus was lost.
  EXPECT_FALSE(focus->pressed);
}

TEST(GuiDisplayText, PictographsOutsideTheBasicPlaneBecomeTheirStandIns) {
  EXPECT_EQ(gui_display_text("ホーム"), "ホーム");
  // U+1F3E0 (the first) and U+1F39E (the seventh) become U+E000 and U+E006; others outside the plane stay.
  EXPECT_EQ(gui_display_text("\U0001F3E0ホーム"), "\uE000ホーム");
  // The replacement also works in the middle of a string, and it changes the length: the
  // pictograph's four UTF-8 bytes become the three of U+E006.
  EXPECT_EQ(gui_display_text("a\U0001F39E"), "a\uE006");
  EXPECT_EQ(gui_display_text("\U0001F600"), "\U0001F600");
  // A lead byte without its continuation bytes is left as it is.
  EXPECT_EQ(gui_display_text("x\xF0\x9F"), "x\xF0\x9F");
}

// `composing` belongs to the caller and carries the state from one event to the next. The first
// text, arriving while it is false, gives two messages (start and composition), the second gives
// one, the first empty text gives the end, and the second empty text gives nothing because no
// composition is open any more: 2 + 1 + 1 + 0 = 4.
TEST(CompositionEvents, BecomeTheImeMessagesOfTheWindow) {
  struct Case {
    Uint32 type;
    const char* text;
  };
  const Case cases[] = {{SDL_TEXTEDITING, "や"},
                        {SDL_TEXTEDITING_EXT, "やまだたろうやまだたろう"},
                        {SDL_TEXTEDITING, ""},
                        {SDL_TEXTEDITING, ""}};
  bool composing = false;
  std::vector<core::WindowMessage> messages;
  // The extended event holds a plain `char*`, so its text needs a writable buffer that outlives
  // the translate_event call.
  std::string long_text = cases[1].text;
  for (const auto& c : cases) {
    SDL_Event e{};
    e.type = c.type;
    if (c.type == SDL_TEXTEDITING) {
      std::strcpy(e.edit.text, c.text);
    } else {
      // The long text is 12 kana of 3 bytes each, 36 bytes, which does not fit the 32-byte array
      // inside SDL_TEXTEDITING; that is why it travels by pointer.
      e.editExt.text = long_text.data();
    }
    core::translate_event(e, composing, messages);
  }
  namespace wm = core::wm;
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].msg, wm::WM_IME_STARTCOMPOSITION);
  EXPECT_EQ(messages[1].msg, wm::WM_IME_COMPOSITION);
  EXPECT_EQ(messages[1].text, "や");
  EXPECT_EQ(messages[2].msg, wm::WM_IME_COMPOSITION);
  EXPECT_EQ(messages[2].text, "やまだたろうやまだたろう");
  EXPECT_EQ(messages[3].msg, wm::WM_IME_ENDCOMPOSITION);
  EXPECT_FALSE(composing);
}

struct Counter final : GuiComponent {
  int calls = 0;
  void ui(ImGuiContext&) override { ++calls; }
};

// The second ui() call and the lock() after it could not get the mutex if the first call had kept
// it. The count of 2 shows that both calls reached the component.
TEST(GuiComponentRef, LocksTheComponentOnlyWhileItsUiRuns) {
  ImGuiContext* context = ImGui::CreateContext();
  auto counter = std::make_shared<MutexEx<Counter>>();
  const GuiComponentRef ref = counter;
  ref.ui(*context);
  ref.ui(*context);
  EXPECT_EQ(counter->lock()->calls, 2);
  ImGui::DestroyContext(context);
}

TEST(GuiComponentRefDeathTest, AComponentHeldElsewhereStopsTheFrameAfterSixSeconds) {
  // The statement runs in a child process, so the abort and the stuck thread do not touch the
  // other tests. The pattern uses `(.|\n)*` because the source path may come on a later line than
  // "Timeout!".
  EXPECT_DEATH(
      {
        ImGuiContext* context = ImGui::CreateContext();
        auto counter = std::make_shared<MutexEx<Counter>>();
        std::thread holder([counter] {
          // The holder takes the lock at about 0 s and keeps it until 8 s. ui() starts at about
          // 0.1 s, so its six-second limit runs out near 6.1 s, while the lock is still held; a
          // hold shorter than the limit would let ui() succeed.
          auto held = counter->lock();
          std::this_thread::sleep_for(std::chrono::seconds(8));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const GuiComponentRef ref = counter;
        ref.ui(*context);
        holder.join();
      },
      "Timeout!(.|\n)*vxk/(src/)?graphics/gui_system.hpp");
}

// The keys a sequence of frames hands the GUI: "D+" a press of Down, "D-" its release.
std::vector<std::string> pressed_keys(const std::vector<GuiEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.kind != GuiEvent::Kind::Key) continue;
    // A key other than the two expected ones shows up as "?", so it fails the comparison instead
    // of vanishing from it.
    out.push_back(std::string(e.key == GuiKey::DownArrow ? "D"
                              : e.key == GuiKey::Enter   ? "E"
                                                         : "?") +
                  (e.pressed ? "+" : "-"));
  }
  return out;
}

TEST(GuiKeyTaps, OnePressIsOneTapWhateverItsLengthAndAHeldKeyRepeatsOnlyAfterTheDelay) {
  using Keys = std::vector<std::string>;
  const auto down = [](bool pressed) { return GuiEvent::key_event(GuiKey::DownArrow, pressed); };
  const std::vector<GuiEvent> none;
  struct Frame {
    double at;
    std::vector<GuiEvent> events;
    Keys expected;
  };
  // A press is handed on as "D+" and "D-" in the same frame, so the real release later adds
  // nothing, and a repeated press from the window system is ignored while the key counts as held.
  // In the third case no repeat is due at 0.45 and one is at 0.55. The frame at 2.0 comes 1.35 s
  // after the last one but yields only three taps, so a stall cannot turn into a burst of moves.
  const std::vector<std::pair<std::string, std::vector<Frame>>> cases{
      {"a 20 ms tap within one frame", {{0.0, {down(true), down(false)}, {"D+", "D-"}}, {0.1, none, {}}}},
      {"a 300 ms hold over slow frames, with the window system's repeats",
       {{0.0, {down(true)}, {"D+", "D-"}}, {0.1, {down(true)}, {}}, {0.3, {down(false)}, {}}, {0.9, none, {}}}},
      {"held past the delay: repeats at the rate, a few at most in a late frame",
       {{0.0, {down(true)}, {"D+", "D-"}},
        {0.45, none, {}},
        {0.55, none, {"D+", "D-"}},
        {0.65, none, {"D+", "D-"}},
        {2.0, none, {"D+", "D-", "D+", "D-", "D+", "D-"}},
        {2.05, {down(false)}, {}},
        {3.0, none, {}}}},
      {"a lost window focus lets go",
       {{0.0, {down(true)}, {"D+", "D-"}}, {0.1, {GuiEvent::focus(false)}, {}}, {1.0, none, {}}}},
  };
  for (const auto& [what, frames] : cases) {
    // GuiKeyTaps remembers held keys and their times between calls, and every case starts again at
    // 0.0, so each needs a fresh object.
    GuiKeyTaps taps;
    for (const auto& frame : frames) {
      EXPECT_EQ(pressed_keys(taps.take(frame.events, frame.at, {})), frame.expected) << what << " at " << frame.at;
    }
  }

  // Between two dialogs no GUI frame runs: a release there still lets go, and a key held into a new dialog
  // does not repeat in it.
  GuiKeyTaps taps;
  EXPECT_EQ(pressed_keys(taps.take(std::vector{down(true)}, 0.0, {})), (Keys{"D+", "D-"}));
  // Without this the key would still count as held, and the frame at 1.0, well past the repeat
  // delay, would produce taps.
  taps.take_releases(std::vector{down(false)});
  EXPECT_TRUE(pressed_keys(taps.take(none, 1.0, {})).empty());
  EXPECT_EQ(pressed_keys(taps.take(std::vector{down(true)}, 2.0, {})), (Keys{"D+", "D-"}));
  // After hold_back() the key stays known as held but silent: nothing comes at 3.0, and the press
  // at 3.1 is taken for a window-system repeat. Only a release followed by a press, handled in
  // that order within the frame at 3.2, makes a new tap.
  taps.hold_back();
  EXPECT_TRUE(pressed_keys(taps.take(none, 3.0, {})).empty());
  EXPECT_TRUE(pressed_keys(taps.take(std::vector{down(true)}, 3.1, {})).empty());
  EXPECT_EQ(pressed_keys(taps.take(std::vector{down(false), down(true)}, 3.2, {})), (Keys{"D+", "D-"}));
}

}  // namespace
}  // namespace vxk::graphics
