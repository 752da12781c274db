// Writes the program's icon in the icon theme's sizes: <folder>/<n>x<n>/apps/<name>.png.
// Usage: zorvan_icon_gen FOLDER NAME
#include <cstdio>
#include <filesystem>
#include <string>

#include <vxk/src/graphics/png_file.hpp>

#include "program_icon.hpp"

// Exits with 2 on a wrong argument count and 1 at the first icon that cannot be written; the sizes
// finished before that stay on disk.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zorvan_icon_gen FOLDER NAME\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string name = argv[2];
  for (const std::uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
    const auto icon = zorvan::program_icon(size);
    const auto dir = folder / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    // This error code is not looked at; only the result of the write below decides whether the run
    // goes on.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto path = dir / (name + ".png");
    // The last argument is the row length in bytes at four per pixel, so a 16-pixel row takes 64.
    if (auto written = vxk::graphics::write_png(path, icon.width, icon.height, icon.pixels, icon.width * 4); !written) {
      std::fprintf(stderr, "zorvan_icon_gen: %s: %s\n", path.c_str(), written.error().to_string().c_str());
      return 1;
    }
  }
  return 0;
}
