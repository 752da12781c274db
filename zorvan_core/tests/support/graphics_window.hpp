#pragma once
// Tests on a real display (Xvfb): a window whose message loop runs on the test's thread while the body runs on
// a frame thread that owns a 1920 × 1080 graphics system, as the program does; and the pixels read back from
// a render target.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace zorvan_test {

using Graphics = std::shared_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>>;

/// Runs the window's message loop on this thread and `body` on a frame thread that owns the graphics system;
/// the window is destroyed when the body ends, however it ends. `title` names the window.
inline void with_graphics_window(std::string_view title,
                                 const std::function<void(const Graphics&, vxk::core::WindowHandle)>& body) {
  using namespace std::chrono_literals;
  vxk::core::Window window;
  std::thread frame([&] {
    struct Closer {
      vxk::core::Window& window;
      ~Closer() { static_cast<void>(window.request_destroy()); }
    } closer{window};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!window.handle() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(window.handle()) << "the window never appeared";
    auto graphics = vxk::graphics::GraphicsSystem::create_shared(window.handle(), 1920.0f, 1080.0f, false, 1);
    ASSERT_TRUE(graphics.has_value()) << graphics.error().to_string();
    body(*graphics, window.handle());
    (*graphics)->write()->dispose();
  });
  const auto run = vxk::core::Windows::run(window, "ClassOfZorvanTest", title, 480.0f, 270.0f);
  frame.join();
  ASSERT_TRUE(run.has_value()) << run.error().to_string();
}

/// The same for a body that needs only the graphics system.
inline void with_graphics(std::string_view title, const std::function<void(const Graphics&)>& body) {
  with_graphics_window(title, [&](const Graphics& graphics, vxk::core::WindowHandle) { body(graphics); });
}

/// A target's pixels as read back: premultiplied BGRA, top row first.
struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  std::array<int, 4> rgba(int x, int y) const {
    const auto* p = bgra.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {p[2], p[1], p[0], p[3]};
  }
};

/// Reads the target back (an empty picture, and a failed expectation, when that fails).
inline Pixels read_pixels(const Graphics& graphics, const vxk::graphics::RenderTargetTexture2D& target) {
  auto pixels = target.read_pixels(*graphics->read());
  EXPECT_TRUE(pixels.has_value());
  return {static_cast<std::uint32_t>(target.size.width), static_cast<std::uint32_t>(target.size.height),
          pixels ? std::move(*pixels) : std::vector<std::uint8_t>{}};
}

/// Writes the pixels as a PNG named `name` in the test's temporary folder, for a person to look at; the path
/// goes to the log and to the test's properties.
inline std::filesystem::path write_for_review(const Pixels& p, const std::string& name) {
  const auto path = std::filesystem::path(::testing::TempDir()) / name;
  EXPECT_TRUE(vxk::graphics::write_png(path, p.width, p.height, p.bgra, p.width * 4).has_value());
  std::cout << "picture for review: " << path.string() << std::endl;
  ::testing::Test::RecordProperty(name, path.string());
  return path;
}

}  // namespace zorvan_test
