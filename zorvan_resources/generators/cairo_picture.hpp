#pragma once
// What the picture generators share: a colour, a Cairo ARGB picture, and writing PNG and text files. A failed
// write is reported on stderr and remembered in `g_ok`, which the generator's exit status follows.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace picture_gen {

namespace fs = std::filesystem;

struct Rgb {
  double r, g, b;
};

struct Picture {
  Picture(int w, int h) : width(w), height(h) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
  }
  ~Picture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  int width, height;
  cairo_surface_t* surface;
  cairo_t* cr;
};

inline bool g_ok = true;

inline void save(Picture& p, const fs::path& path) {
  cairo_surface_flush(p.surface);
  fs::create_directories(path.parent_path());
  if (cairo_surface_write_to_png(p.surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_ok = false;
  }
}

inline void save_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_ok = false;
  }
}

}  // namespace picture_gen
