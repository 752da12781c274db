/*
 * Converts a Cairo picture's premultiplied pixels to straight alpha and writes them through
 * libpng. save_straight fills a buffer with no padding between rows and passes it to save_rgba,
 * which expects width * height * 4 bytes. Neither returns a status: a failure is printed and
 * clears g_ok.
 */
#pragma once
// Straight-alpha RGBA PNG files for the picture generators that need them (Cairo leaves the alpha channel out
// of opaque pictures and writes premultiplied colours).
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cairo_picture.hpp"

namespace picture_gen {

/// Writes straight RGBA rows as an 8-bit RGBA PNG.
inline void save_rgba(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The null tests come first because png_jmpbuf needs a valid png. A later libpng error jumps
  // back to this setjmp with a nonzero result, so failed writes end in the same branch as a failed
  // open.
  if (file == nullptr || png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_ok = false;
  } else {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
    }
    png_write_end(png, nullptr);
  }
  if (png != nullptr) png_destroy_write_struct(&png, info ? &info : nullptr);
  if (file != nullptr) std::fclose(file);
}

/// Writes the picture as an 8-bit RGBA PNG with straight alpha.
inline void save_straight(Picture& p, const fs::path& path) {
  cairo_surface_flush(p.surface);
  const int stride = cairo_image_surface_get_stride(p.surface);
  const unsigned char* data = cairo_image_surface_get_data(p.surface);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
  for (int y = 0; y < p.height; ++y) {
    // Cairo may pad its rows, so the row start comes from the stride in bytes, not from the width.
    const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) * 4;
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t v = px[x];
      const unsigned a = v >> 24;
      // Divides the alpha out, rounding to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
      // 128. Alpha 0 would divide by zero and yields 0.
      auto straight = [a](unsigned c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
      };
      row[x * 4 + 0] = straight((v >> 16) & 0xFF);
      row[x * 4 + 1] = straight((v >> 8) & 0xFF);
      row[x * 4 + 2] = straight(v & 0xFF);
      row[x * 4 + 3] = static_cast<std::uint8_t>(a);
    }
  }
  save_rgba(path, p.width, p.height, rgba);
}

}  // namespace picture_gen
