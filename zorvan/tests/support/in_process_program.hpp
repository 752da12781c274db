#pragma once
// The program run inside the test process, on the display (Xvfb): its folders under a throw-away root, and
// screenshots of what its window shows. Header only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <vxk/core/panic.hpp>
#include <vxk/graphics/graphics_system.hpp>
#include <vxk/graphics/png_file.hpp>
#include <vxk/graphics/render_target_texture2d.hpp>
#include <zorvan_core/app_context/app_context.hpp>

#include "program_root.hpp"

namespace zorvan::test {

/// A root folder of this test process's own: `name` and the process id under the test's temporary folder.
inline std::filesystem::path program_root(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
}

/// The program's folders under `root`, made afresh: the data folder as "$(AppData)", the root as the
/// program's own folder "$(Exe)", and a runtime folder of the user's own for the viewer channel; no sound
/// device and no message boxes. At tear-down the folders named in `scratch` go; the rest (screenshots) stays
/// for a person to look at. The configuration's path is fixed on first use: one root per test process.
class InProcessProgramEnvironment : public ::testing::Environment {
 public:
  InProcessProgramEnvironment(std::filesystem::path root, std::vector<std::string> scratch)
      : root_(std::move(root)), scratch_(std::move(scratch)) {}

  void SetUp() override { prepare_program_root(root_); }
  void TearDown() override {
    for (const auto& dir : scratch_) std::filesystem::remove_all(root_ / dir);
  }

 private:
  std::filesystem::path root_;
  std::vector<std::string> scratch_;
};

/// Writes the frame the back buffer holds as a PNG file at `path` and names it in the test log; the error's
/// text when that failed. Called on the frame thread between frames (the buffer then holds the last frame).
inline std::optional<std::string> save_back_buffer(const zorvan_core::app_context::AppContext& context,
                                                   const std::filesystem::path& path) {
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(graphics->back_buffer());
  auto pixels = target->read_pixels(*graphics);
  if (!pixels) return "read_pixels: " + pixels.error().to_string();
  const auto w = static_cast<std::uint32_t>(target->size.width), h = static_cast<std::uint32_t>(target->size.height);
  if (auto written = vxk::graphics::write_png(path, w, h, *pixels, w * 4); !written) {
    return "write_png: " + written.error().to_string();
  }
  std::cout << "screenshot: " << path.string() << std::endl;
  return std::nullopt;
}

}  // namespace zorvan::test
