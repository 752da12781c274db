// On a real display (Xvfb): text composed with an input method reaches the player-name dialog the way a
// player's does: SDL's text-editing and text-input events go through the window's message loop and the
// program's window procedure into the GUI input that the frame thread hands to the GUI each frame. The
// composition shows in the field until it is confirmed; a screenshot of it is named in the test log. Ctrl+X,
// Ctrl+C and Ctrl+V go the same way, through the desktop's clipboard.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <vxk/src/graphics/gui_system.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_stages/src/stage05_settings/player_name_edit_dialog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

#include <zorvan_core/tests/support/graphics_window.hpp>
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

using namespace std::chrono_literals;
using zorvan_stages::stage05_settings::PlayerNameEditDialog;

void push_text_event(Uint32 type, std::uint32_t window, const char* text) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_TEXTEDITING) {
    e.edit.windowID = window;
    std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
    e.edit.length = static_cast<Sint32>(std::strlen(text));
  } else {
    e.text.windowID = window;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  }
  EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void push_ctrl_key(std::uint32_t window, SDL_Keycode key) {
  for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = KMOD_LCTRL;
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
}

TEST(PlayerNameIme, ComposedTextAndTheClipboardReachTheField) {
  auto shared = std::make_shared<SharedContext>(zorvan_core::viewer::CommandLineOptions{});
  ZorvanLoader loader(shared);
  std::thread frame([&] {
    struct Closer {
      vxk::core::Window& window;
      ~Closer() { static_cast<void>(window.request_destroy()); }
    } closer{loader.window};
    const auto appeared = std::chrono::steady_clock::now() + 20s;
    while (!loader.window.handle() && std::chrono::steady_clock::now() < appeared) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(loader.window.handle());
    auto graphics = vxk::graphics::GraphicsSystem::create_shared(loader.window.handle(), 1920.0f, 1080.0f, false, 1);
    ASSERT_TRUE(graphics.has_value());
    {
      auto gui = vxk::graphics::GuiSystem::create(**graphics, zorvan_resources::asset_bytes("fonts/gui.ttf"),
                                                  zorvan_resources::asset_bytes("fonts/gui_symbols.ttf"));
      ASSERT_TRUE(gui.has_value());
      const auto catalog = std::make_shared<const zorvan_resources::MessageCatalog>();
      auto style = std::make_shared<vxk::MutexEx<zorvan_stages_common::GuiStyleSetter>>();
      auto dialog = std::make_shared<vxk::MutexEx<PlayerNameEditDialog>>("", "ja-JP", catalog);
      const vxk::graphics::GuiComponentRef components[] = {style, dialog};
      // Frames as the frame loop runs them, until `done` holds (at most 10 seconds).
      const auto frames_until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
          gui->set_raw_input(shared->take_raw_input(*(*graphics)->read()));
          if (const auto t = (*graphics)->read()->back_buffer().lock()) {
            t->clear(**graphics, std::array<float, 4>{0.02f, 0.05f, 0.15f, 1});
          }
          EXPECT_TRUE(gui->run(**graphics, components).has_value());
          // As the frame loop does: what a field copied goes to the desktop's clipboard.
          if (auto copied = gui->take_copied_text()) {
            EXPECT_TRUE(vxk::core::set_clipboard_text(loader.window.handle(), std::move(*copied)));
          }
          if (done()) return true;
          std::this_thread::sleep_for(10ms);
        }
        return false;
      };
      ASSERT_TRUE(frames_until([&] { return !dialog->lock()->focus_request; }));

      const std::uint32_t id = loader.window.handle().id;
      push_text_event(SDL_TEXTEDITING, id, "やまだ");
      ASSERT_TRUE(frames_until([&] { return vxk::graphics::gui_ime_preedit(gui->context()) == "やまだ"; }));
      EXPECT_EQ(dialog->lock()->name, "");
      if (const auto target = (*graphics)->read()->back_buffer().lock()) {
        zorvan_test::write_for_review(zorvan_test::read_pixels(*graphics, *target), "player_name_ime_composing.png");
      }

      // Confirming ends the composition and types the chosen characters.
      push_text_event(SDL_TEXTEDITING, id, "");
      push_text_event(SDL_TEXTINPUT, id, "山田");
      ASSERT_TRUE(frames_until([&] { return dialog->lock()->name == "山田"; }));
      EXPECT_EQ(vxk::graphics::gui_ime_preedit(gui->context()), "");

      // The name cut to the desktop's clipboard, pasted back, and another program's text pasted after it.
      push_ctrl_key(id, SDLK_a);
      push_ctrl_key(id, SDLK_x);
      ASSERT_TRUE(frames_until([&] { return dialog->lock()->name.empty(); }));
      push_ctrl_key(id, SDLK_v);
      ASSERT_TRUE(frames_until([&] { return dialog->lock()->name == "山田"; }));
      // The window's thread puts the text before it reads the keys that follow.
      ASSERT_TRUE(vxk::core::set_clipboard_text(loader.window.handle(), " Taro"));
      push_ctrl_key(id, SDLK_v);
      ASSERT_TRUE(frames_until([&] { return dialog->lock()->name == "山田 Taro"; }));
    }
    (*graphics)->write()->dispose();
  });
  const auto run = vxk::core::Windows::run(loader.window, "ClassOfZorvanTest", "ime test", 480.0f, 270.0f);
  frame.join();
  ASSERT_TRUE(run.has_value()) << run.error().to_string();
}

}  // namespace
}  // namespace zorvan
