#pragma once
// A test fixture with a hidden window and a graphics system on it (needs a display: Xvfb in CI), and helpers
// to read the back buffer. Header only, so that tests without a display do not link it.
#include <SDL.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <vxk/src/core/window_private.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/texture2d.hpp>

namespace vxk::test {

struct Bgra {
  int b = 0, g = 0, r = 0, a = 0;
};

class GraphicsFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(core::init_video());
    window_ = SDL_CreateWindow("vxk test", 0, 0, 480, 270, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    handle_ = core::register_window(window_);
    auto gs = graphics::GraphicsSystem::create_shared(handle_, 1920.0f, 1080.0f, true, 1);
    ASSERT_TRUE(gs) << gs.error().to_string();
    graphics_ = *gs;
  }

  static void TearDownTestSuite() {
    if (graphics_) graphics_->write()->dispose();
    graphics_.reset();
    core::unregister_window(handle_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(graphics_);
    back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  }

  static std::shared_ptr<graphics::RenderTargetTexture2D> back_buffer() {
    return graphics_->read()->back_buffer().lock();
  }

  /// Reads the back buffer (premultiplied BGRA, top row first) into `pixels_`.
  void read_back() {
    const auto gs = graphics_->read();
    auto p = back_buffer()->read_pixels(*gs);
    ASSERT_TRUE(p);
    pixels_ = std::move(*p);
  }

  Bgra at(int x, int y) const {
    const auto* p = pixels_.data() + (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  /// Writes the last read back buffer as a PNG and returns its path.
  std::filesystem::path write_png(const std::string& name) const {
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    std::vector<std::uint8_t> copy = pixels_;
    cairo_surface_t* s = cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_ARGB32, 1920, 1080, 1920 * 4);
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    return path;
  }

  /// A w × h texture of one premultiplied BGRA colour.
  static graphics::Texture2D solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> bgra) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(bgra.begin(), bgra.end(), pixels.begin() + i);
    auto t = graphics::Texture2D::from_pixels(*graphics_, w, h, pixels, w * 4);
    EXPECT_TRUE(t);
    return std::move(*t);
  }

  static inline SDL_Window* window_ = nullptr;
  static inline core::WindowHandle handle_;
  static inline std::shared_ptr<RwLockEx<graphics::GraphicsSystem>> graphics_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace vxk::test
