// The GUI bridge without a display: SDL events to GUI input, and the lock around each component.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "graphics/gui_system.hpp"

namespace vxk::graphics {
namespace {

TEST(GuiEventFromSdl, ScalesPointerPositionsAndMapsButtonsKeysAndText) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 100;
  e.motion.y = 50;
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
  EXPECT_EQ(released->button, 1);
  EXPECT_FALSE(released->pressed);
  EXPECT_FLOAT_EQ(released->y, 40.0f);

  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_BACKSPACE;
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
  EXPECT_FALSE(focus->pressed);
}

struct Counter final : GuiComponent {
  int calls = 0;
  void ui(ImGuiContext&) override { ++calls; }
};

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
  EXPECT_DEATH(
      {
        ImGuiContext* context = ImGui::CreateContext();
        auto counter = std::make_shared<MutexEx<Counter>>();
        std::thread holder([counter] {
          auto held = counter->lock();
          std::this_thread::sleep_for(std::chrono::seconds(8));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const GuiComponentRef ref = counter;
        ref.ui(*context);
        holder.join();
      },
      "Timeout!(.|\n)*vxk/src/graphics/gui_system.hpp");
}

}  // namespace
}  // namespace vxk::graphics
